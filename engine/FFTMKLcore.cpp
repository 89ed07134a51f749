#include "engine/FFTMKLcore.h"

#include <fftw3.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// The FFTW planner (plan creation and destruction, wisdom) is not thread-safe; execution is.
std::mutex g_plannerMutex;

// Planner flag, chosen by measurement (bench/bench_fft.cpp, 256 to 2048 grids, FT+IFT): FFTW_MEASURE
// transforms ran 6 to 12 times faster than FFTW_ESTIMATE ones (256: 0.41 against 3.4 ms, 2048: 60
// against 430 ms). Measuring costs 0.3 s (256) to 3.5 s (2048) once per size and process; later
// cores of a planned size reuse the wisdom (0.1 to 0.3 ms up to 1024).
unsigned PlannerFlags()
{
    return FFTW_MEASURE;
}

void Message(const char* text)
{
    std::fprintf(stderr, "Error(QFFTMKLcore): %s\n", text);
}

float* Floats(fcmplx* p)
{
    return reinterpret_cast<float*>(p);
}

const float* Floats(const fcmplx* p)
{
    return reinterpret_cast<const float*>(p);
}

} // namespace

QFFTMKLcore::QFFTMKLcore() = default;

QFFTMKLcore::~QFFTMKLcore()
{
    Deinit();
}

void QFFTMKLcore::FreePlans()
{
    if (!m_planFwd && !m_planBwd)
        return;
    std::lock_guard<std::mutex> lock(g_plannerMutex);
    if (m_planFwd)
        fftwf_destroy_plan(m_planFwd);
    if (m_planBwd)
        fftwf_destroy_plan(m_planBwd);
    m_planFwd = nullptr;
    m_planBwd = nullptr;
}

void QFFTMKLcore::Deinit()
{
    FreePlans();
    delete[] m_pDims;
    m_pDims = nullptr;
    if (m_pData)
        fftwf_free(m_pData);
    m_pData = nullptr;
    m_nData = 0;
    m_nInit = 0;
    m_nRank = 0;
}

int QFFTMKLcore::Init(const int* dims)
{
    if (m_nInit >= 1 && m_nRank == 2 && dims && m_pDims && dims[0] == m_pDims[0] && dims[1] == m_pDims[1])
        return 0;

    Deinit();
    m_nRank = 2;
    if (!dims || dims[0] <= 0 || dims[1] <= 0) {
        Message("Failed to create fft descriptor.");
        if (dims)
            std::fprintf(stderr, "-> FFTW: invalid transform size %d x %d\n", dims[0], dims[1]);
        else
            std::fprintf(stderr, "-> FFTW: no transform size given\n");
        m_nStatus = 1;
        return 4;
    }
    const int nx = dims[0], ny = dims[1];
    m_pDims = new int[2]{nx, ny};

    const int64_t n = static_cast<int64_t>(nx) * ny;
    if (static_cast<uint64_t>(n) <= SIZE_MAX / sizeof(fcmplx))
        m_pData = static_cast<fcmplx*>(fftwf_malloc(static_cast<size_t>(n) * sizeof(fcmplx)));
    if (!m_pData) {
        Message("Failed to allocate transformation array.");
        return 3;
    }
    m_nData = n;

    {
        std::lock_guard<std::mutex> lock(g_plannerMutex);
        auto* data = reinterpret_cast<fftwf_complex*>(m_pData);
        // Lengths {ny, nx}: rows, then the fast dimension. FFTW has no separate commit step: the
        // forward plan stands for creation, the backward plan for commitment.
        m_planFwd = fftwf_plan_dft_2d(ny, nx, data, data, FFTW_FORWARD, PlannerFlags());
        if (m_planFwd)
            m_planBwd = fftwf_plan_dft_2d(ny, nx, data, data, FFTW_BACKWARD, PlannerFlags());
    }
    if (!m_planFwd) {
        m_nStatus = 1;
        Message("Failed to create fft descriptor.");
        std::fprintf(stderr, "-> FFTW: the planner returned no plan for %d x %d\n", nx, ny);
        return 4;
    }
    if (!m_planBwd) {
        m_nStatus = 1;
        Message("Failed to commit fft descriptor.");
        std::fprintf(stderr, "-> FFTW: the planner returned no plan for %d x %d\n", nx, ny);
        return 5;
    }
    m_nStatus = 0;
    m_nInit = 1;
    std::memset(static_cast<void*>(m_pData), 0, static_cast<size_t>(n) * sizeof(fcmplx));
    return 0;
}

bool QFFTMKLcore::Ready(const char* what) const
{
    if (m_nInit >= 1)
        return true;
    std::fprintf(stderr, "Error(QFFTMKLcore): Cannot %s, not initialized.\n", what);
    return false;
}

int QFFTMKLcore::FT()
{
    if (!Ready("transform"))
        return 1;
    fftwf_execute(m_planFwd);
    m_nStatus = 0;
    return 0;
}

int QFFTMKLcore::IFT()
{
    if (!Ready("transform"))
        return 1;
    fftwf_execute(m_planBwd);
    m_nStatus = 0;
    return 0;
}

int64_t QFFTMKLcore::GetDataSize() const
{
    return m_nInit >= 1 ? m_nData : 0;
}

int QFFTMKLcore::Zero()
{
    if (!Ready("zero data"))
        return 1;
    std::memset(static_cast<void*>(m_pData), 0, static_cast<size_t>(m_nData) * sizeof(fcmplx));
    return 0;
}

int QFFTMKLcore::SetDataC(const fcmplx* src)
{
    if (!src)
        return 2;
    if (!Ready("transfer data"))
        return 1;
    std::memcpy(m_pData, src, static_cast<size_t>(m_nData) * sizeof(fcmplx));
    return 0;
}

int QFFTMKLcore::SetDataRe(const float* src)
{
    if (!src)
        return 2;
    if (!Ready("transfer data"))
        return 1;
    float* z = Floats(m_pData);
    for (int64_t i = 0; i < m_nData; ++i) {
        z[2 * i] = src[i];
        z[2 * i + 1] = 0.f;
    }
    return 0;
}

int QFFTMKLcore::GetDataC(fcmplx* dst) const
{
    if (!dst)
        return 2;
    if (!Ready("transfer data"))
        return 1;
    std::memcpy(dst, m_pData, static_cast<size_t>(m_nData) * sizeof(fcmplx));
    return 0;
}

int QFFTMKLcore::GetDataRe(float* dst) const
{
    if (!dst)
        return 2;
    if (!Ready("transfer data"))
        return 1;
    const float* z = Floats(m_pData);
    for (int64_t i = 0; i < m_nData; ++i)
        dst[i] = z[2 * i];
    return 0;
}

int QFFTMKLcore::GetDataIm(float* dst) const
{
    if (!dst)
        return 2;
    if (!Ready("transfer data"))
        return 1;
    const float* z = Floats(m_pData);
    for (int64_t i = 0; i < m_nData; ++i)
        dst[i] = z[2 * i + 1];
    return 0;
}

int QFFTMKLcore::GetDataArg(float* dst) const
{
    if (!dst)
        return 2;
    if (!Ready("transfer data"))
        return 1;
    const float* z = Floats(m_pData);
    for (int64_t i = 0; i < m_nData; ++i)
        dst[i] = atan2f(z[2 * i + 1], z[2 * i]);
    return 0;
}

int QFFTMKLcore::GetDataPow(float* dst) const
{
    if (!dst)
        return 2;
    if (!Ready("transfer data"))
        return 1;
    const float* z = Floats(m_pData);
    for (int64_t i = 0; i < m_nData; ++i) {
        const float re = z[2 * i], im = z[2 * i + 1];
        dst[i] = re * re + im * im;
    }
    return 0;
}

namespace {

// Written out rather than std::complex's operator*, which takes a slow path for inf/NaN checks.
inline void MulInPlace(float* z, const float* c)
{
    const float re = z[0] * c[0] - z[1] * c[1];
    const float im = z[0] * c[1] + z[1] * c[0];
    z[0] = re;
    z[1] = im;
}

} // namespace

int QFFTMKLcore::MultiplyC(const fcmplx* c)
{
    if (!c)
        return 2;
    if (!Ready("multiply data"))
        return 1;
    float* z = Floats(m_pData);
    const float* f = Floats(c);
    for (int64_t i = 0; i < m_nData; ++i)
        MulInPlace(z + 2 * i, f + 2 * i);
    return 0;
}

int QFFTMKLcore::MultiplyF(const float* f)
{
    if (!f)
        return 2;
    if (!Ready("multiply data"))
        return 1;
    float* z = Floats(m_pData);
    for (int64_t i = 0; i < m_nData; ++i) {
        z[2 * i] *= f[i];
        z[2 * i + 1] *= f[i];
    }
    return 0;
}

int QFFTMKLcore::MultiplySub2dC(const fcmplx* c, int mx, int my)
{
    if (!c || mx < 1 || my < 1)
        return 2;
    if (!Ready("multiply data"))
        return 1;
    const int nx = m_pDims[0], ny = m_pDims[1];
    float* z = Floats(m_pData);
    const float* f = Floats(c);
    for (int y = 0; y < ny; ++y) {
        float* row = z + 2 * static_cast<int64_t>(y) * nx;
        const float* frow = f + 2 * static_cast<int64_t>(y % my) * mx;
        int fx = 0;
        for (int x = 0; x < nx; ++x) {
            MulInPlace(row + 2 * x, frow + 2 * fx);
            if (++fx == mx)
                fx = 0;
        }
    }
    return 0;
}

int QFFTMKLcore::Scale(float s)
{
    if (!Ready("scale data"))
        return 1;
    float* z = Floats(m_pData);
    for (int64_t i = 0; i < 2 * m_nData; ++i)
        z[i] *= s;
    return 0;
}

int QFFTMKLcore::Conjugate()
{
    if (!Ready("conjugate data"))
        return 1;
    float* z = Floats(m_pData);
    for (int64_t i = 0; i < m_nData; ++i)
        z[2 * i + 1] = -z[2 * i + 1];
    return 0;
}

int QFFTMKLcore::CShift2d(int dx, int dy)
{
    if (dx == 0 && dy == 0)
        return 0;
    if (!Ready("shift data"))
        return 1;
    const int nx = m_pDims[0], ny = m_pDims[1];
    int sx = dx % nx, sy = dy % ny;
    if (sx < 0)
        sx += nx;
    if (sy < 0)
        sy += ny;
    // In place by rotations instead of a temporary copy: the shift runs inside the multislice pass,
    // which must not allocate. Rotating right by s is rotating left by n - s.
    if (sx > 0) {
        for (int y = 0; y < ny; ++y) {
            fcmplx* row = m_pData + static_cast<int64_t>(y) * nx;
            std::rotate(row, row + (nx - sx), row + nx);
        }
    }
    if (sy > 0)
        std::rotate(m_pData, m_pData + static_cast<int64_t>(ny - sy) * nx, m_pData + m_nData);
    return 0;
}

float QFFTMKLcore::GetDataTotalRe() const
{
    if (m_nInit < 1 || !m_pData)
        return 0.f;
    const float* z = Floats(m_pData);
    double sum = 0.0;
    for (int64_t i = 0; i < m_nData; ++i)
        sum += static_cast<double>(z[2 * i]);
    return static_cast<float>(sum);
}

float QFFTMKLcore::GetDataTotalPow() const
{
    if (m_nInit < 1 || !m_pData)
        return 0.f;
    const float* z = Floats(m_pData);
    double sum = 0.0;
    for (int64_t i = 0; i < m_nData; ++i) {
        const double re = z[2 * i], im = z[2 * i + 1];
        sum += re * re + im * im;
    }
    return static_cast<float>(sum);
}

void QFFTMKLcore::FreeMKLBuffers()
{
    // FFTW keeps no buffer pool: the memory behind a plan belongs to the plan and goes with its
    // core. What remains is the wisdom (a few kilobytes); it is kept on purpose, since forgetting it
    // would make the next calculation measure every grid size again, and fftwf_cleanup would
    // invalidate live plans.
}
