// Two-dimensional single-precision complex FFT on the CPU (FFTW behind it), with the element-wise
// operations the multislice pass, the host readouts and the probe calculators apply between
// transforms. In place, unnormalised, forward sign -1; row-major with x fastest, element (x, y) at
// index y*nx + x. A core is used by one thread at a time; cores on different threads run
// concurrently. Failures are return codes with one line on standard error.
#pragma once

#include <complex>
#include <cstdint>

// Interleaved (real, imaginary) pair of 32-bit floats, layout-compatible with float[2].
using fcmplx = std::complex<float>;

struct fftwf_plan_s;

// How a core plans its transforms. Measured: the planner times candidate algorithms (seconds for a
// new large size, once per size and process), for cores that transform many times, such as the
// worker slots'. Quick: a measured plan when the planner already knows the size, else estimated
// plans (milliseconds), for one-off cores such as the probe previews'.
enum class FFTPlanning { Measured, Quick };

class QFFTMKLcore {
public:
    QFFTMKLcore();
    ~QFFTMKLcore();

    QFFTMKLcore(const QFFTMKLcore&) = delete;
    QFFTMKLcore& operator=(const QFFTMKLcore&) = delete;

    // dims = {nx, ny}. Same sizes as the current ones: returns 0 at once and keeps the data.
    // Otherwise rebuilds and zeroes. 0 success, 3 allocation failed, 4 invalid size or planning
    // failed (forward), 5 planning failed (backward).
    int Init(const int* dims, FFTPlanning planning = FFTPlanning::Measured);
    void Deinit();

    // 0 success, 1 not initialised, 2 library failure.
    int FT();
    int IFT();

    // nx*ny, 0 when not initialised.
    int64_t GetDataSize() const;
    int GetNx() const { return m_pDims ? m_pDims[0] : 0; }
    int GetNy() const { return m_pDims ? m_pDims[1] : 0; }

    // 0 success, 1 not initialised, 2 null array (nothing touched).
    int Zero();
    int SetDataC(const fcmplx* src);
    int SetDataRe(const float* src);
    int GetDataC(fcmplx* dst) const;
    int GetDataRe(float* dst) const;
    int GetDataIm(float* dst) const;
    int GetDataArg(float* dst) const;
    int GetDataPow(float* dst) const;
    int MultiplyC(const fcmplx* c);
    int MultiplyF(const float* f);
    // Multiplies by an mx x my array repeated periodically over the grid; 2 also for mx or my below 1.
    int MultiplySub2dC(const fcmplx* c, int mx, int my);
    int Scale(float s);
    int Conjugate();
    // Cyclic shift: out((x + dx) mod nx, (y + dy) mod ny) = in(x, y). (0, 0) returns 0 in any state.
    int CShift2d(int dx, int dy);

    // Sums in double precision, rounded to float; 0 when not initialised.
    float GetDataTotalRe() const;
    float GetDataTotalPow() const;

    // Releases what the library keeps between calculations; live cores stay valid. FFTW keeps
    // nothing worth releasing, so this changes nothing.
    static void FreeMKLBuffers();

private:
    bool Ready(const char* what) const;
    void FreePlans();
    int MakeBufferedPlans();
    void RunBuffered(bool forward);

    int m_nStatus = 0;    // status of the latest library call (0 success)
    int m_nInit = 0;      // 1 after a successful Init
    int m_nRank = 0;      // 2 after any Init
    int* m_pDims = nullptr;  // nx, ny
    fftwf_plan_s* m_planFwd = nullptr;
    fftwf_plan_s* m_planBwd = nullptr;
    // Estimated plans walk the strided columns of a large grid slowly (seven times the measured
    // transform at 2048); without a measured plan the columns go through a small contiguous buffer
    // in blocks: row plans on the array, column plans on the buffer.
    fftwf_plan_s* m_rowFwd = nullptr;
    fftwf_plan_s* m_rowBwd = nullptr;
    fftwf_plan_s* m_colFwd = nullptr;
    fftwf_plan_s* m_colBwd = nullptr;
    fcmplx* m_pColumns = nullptr;
    fcmplx* m_pData = nullptr;
    int64_t m_nData = 0;  // element count of m_pData
};
