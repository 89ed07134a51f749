// The Gaussian focal-spread kernel: n defocus samples evenly over -H .. H, H = |w s|, with the weights
// exp(-z^2 / s^2) for focus spread s and kernel half-width w (in multiples of s).
//
// The weights are formed relative to the largest sample and in double: a wide kernel with an even
// sample count has no sample near z = 0, and its absolute weights (exp(-88) and below for w about 9.4
// with two samples) underflow in float, so that a normalisation by their sum would divide by zero.
// Relative to the largest sample the sum is at least 1 for any finite width.
#pragma once

#include <cmath>

class QFocalKernel {
public:
    // Fewer than 2 samples, or a spread or width of 0 or not finite (a hand-edited parameter file), give
    // one sample at 0 with weight 1.
    QFocalKernel(float spread, float width, int samples)
    {
        const double s = std::fabs(static_cast<double>(spread)), w = std::fabs(static_cast<double>(width));
        if (samples < 2 || !(s > 0.0) || !(w > 0.0) || !std::isfinite(s) || !std::isfinite(w))
            return;
        m_n = samples;
        m_spread = s;
        m_width = w;
        // The sample nearest the centre (two of them for an even count) carries the largest weight.
        m_nearest = std::fabs(ScaledOffset(m_n / 2));
        double sum = 0.0;
        for (int k = 0; k < m_n; ++k)
            sum += Weight(k);
        m_norm = 1.0 / sum;
    }

    int Size() const { return m_n; }
    // Defocus of sample k [nm].
    double Offset(int k) const { return ScaledOffset(k) * m_spread; }
    // exp(-z_k^2 / s^2) divided by its largest value over the samples: 1 at the centre-most sample.
    double Weight(int k) const
    {
        const double u = std::fabs(ScaledOffset(k));
        // u^2 - nearest^2 as a product: no overflow and no cancellation for wide kernels.
        return std::exp(-(u - m_nearest) * (u + m_nearest));
    }
    // The weights scaled to add up to 1 over the samples.
    double NormalisedWeight(int k) const { return Weight(k) * m_norm; }

private:
    // z_k / s = -w + k * 2w / (n - 1).
    double ScaledOffset(int k) const
    {
        return m_n < 2 ? 0.0 : -m_width + static_cast<double>(k) * (2.0 * m_width / static_cast<double>(m_n - 1));
    }

    int m_n = 1;
    double m_spread = 0.0, m_width = 0.0, m_nearest = 0.0, m_norm = 1.0;
};
