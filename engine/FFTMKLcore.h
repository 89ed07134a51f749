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

    // Slice passes: the 2-D transform split into its row and its column half, with the products of a
    // multislice slice applied while a row or a block of columns is in cache, so that a slice costs two
    // passes over the array instead of six. Only on cores with measured planning. The pass uses them
    // when HasSlicePasses(): where they were timed faster than the whole transforms with their separate
    // products (once per grid size and process, the same choice and plans for every core, so that all
    // slots give the same bits). SetSlicePasses switches that use on or off (on only where the plans
    // exist) and returns the state.
    bool HasSlicePasses() const { return m_bSlicePasses; }
    bool SetSlicePasses(bool on);
    // The halves of IFT and FT; a whole transform is both halves in either order. 0, 1 not
    // initialised, 2 no slice plans.
    int RowsIFT();
    int RowsFT();
    int ColumnsIFT();
    int ColumnsFT();
    // Per row: inverse row transform, product with the mx x my array c repeated periodically (as
    // MultiplySub2dC), forward row transform. 2 also for a null c, mx or my below 1.
    int RowsIFTMultiplyFT(const fcmplx* c, int mx, int my);
    // Per block of columns: forward column transform, product with the nx*ny array c, and with inverse
    // set the inverse column transform. 2 also for a null c.
    int ColumnsFTMultiply(const fcmplx* c, bool inverse);
    // Columns per block of the column passes (0 without slice plans).
    int GetSliceBlock() const { return m_nBlock; }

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
    int SliceReady() const;
    int MakeSlicePlans(int block);
    void FreeSlicePlans();
    int ChooseSliceBlock();
    double SecondsOfSlice(bool fused, const fcmplx* grating, const fcmplx* propagator);
    void RowPass(bool inverse, const fcmplx* c, int mx, int my, bool forward);
    void ColumnPass(bool forward, const fcmplx* c, bool inverse);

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
    // Slice passes: one-row plans on the array; column plans on a block buffer holding m_nBlock
    // columns transposed, each contiguous and a little longer than ny apart; [1] for a narrower last
    // block.
    fftwf_plan_s* m_sliceRowFwd = nullptr;
    fftwf_plan_s* m_sliceRowBwd = nullptr;
    fftwf_plan_s* m_sliceColFwd[2] = {nullptr, nullptr};
    fftwf_plan_s* m_sliceColBwd[2] = {nullptr, nullptr};
    fcmplx* m_pBlock = nullptr;
    int m_nBlock = 0;
    bool m_bSlicePasses = false;
    fcmplx* m_pData = nullptr;
    int64_t m_nData = 0;  // element count of m_pData
};
