#include "engine/FFTMKLcore.h"
#include "engine/ComplexMultiply.h"
#include "engine/gpu/CyclicShift.h"
#include "platform/ReplaceFile.h"
#include "platform/SystemInfo.h"

#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace {

// The FFTW planner (plan creation and destruction, wisdom) is not thread-safe; execution is. It is
// one per process and shared with everything else that links libfftw3f (the slice library plans
// too), so a lock of our own would guard only our half: FFTW's own planner lock guards every plan
// made or destroyed in the process. This mutex keeps the engine's planning steps in one piece.
std::mutex g_plannerMutex;

void UseThreadSafePlanner()
{
    static std::once_flag once;
    std::call_once(once, [] { fftwf_make_planner_thread_safe(); });
}

// The planner's measurements (FFTW wisdom) live in the user's cache folder, so that a size is measured
// once per machine rather than once per run. Read before planning, rewritten whole after a new
// measurement; a damaged file is ignored (FFTW keeps what it had when a text does not parse) and
// replaced by the next write. Both under g_plannerMutex.
std::string WisdomFile()
{
    const std::string folder = GetCacheFolder();
    return folder.empty() ? std::string() : folder + "fftwf-wisdom";
}

std::string g_wisdomRead; // the file whose wisdom the planner holds

void ReadWisdom()
{
    const std::string path = WisdomFile();
    if (path.empty() || path == g_wisdomRead)
        return;
    g_wisdomRead = path;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return;
    std::string text;
    char buffer[65536];
    size_t got = 0;
    // Wisdom for every grid size a user will meet is a few kilobytes; a huge file is not ours.
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < (16u << 20))
        text.append(buffer, got);
    std::fclose(f);
    if (text.size() < (16u << 20))
        fftwf_import_wisdom_from_string(text.c_str());
}

void WriteWisdom()
{
    const std::string path = WisdomFile();
    if (path.empty() || !CreateFolder(GetCacheFolder()))
        return;
    char* text = fftwf_export_wisdom_to_string();
    if (!text)
        return;
    WriteFileReplacing(path, [text](CStdioFile* file) {
        file->Write(text, std::strlen(text));
        return 1;
    });
    std::free(text);
    g_wisdomRead = path;
}

// Per grid size, whether estimated plans beat measured ones on this machine: timed once per size and
// process by the first core that measures it, then the same for every core, so that all slots
// transform alike and give the same bits.
std::map<std::pair<int, int>, bool> g_estimateWins;

double SecondsOfPairs(fftwf_plan fwd, fftwf_plan bwd)
{
    const auto t0 = std::chrono::steady_clock::now();
    fftwf_execute(fwd);
    fftwf_execute(bwd);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Estimated plans of the size timed against the measured pair, in turn, best of up to three, on zeros:
// both kinds see the same load. Once per size and process, a second or so at 2048 x 2048.
bool EstimateWins(int nx, int ny, fftwf_complex* data, fftwf_plan fwd, fftwf_plan bwd)
{
    fftwf_plan efwd = fftwf_plan_dft_2d(ny, nx, data, data, FFTW_FORWARD, FFTW_ESTIMATE);
    fftwf_plan ebwd = fftwf_plan_dft_2d(ny, nx, data, data, FFTW_BACKWARD, FFTW_ESTIMATE);
    bool wins = false;
    if (efwd && ebwd) {
        std::memset(static_cast<void*>(data), 0, sizeof(fftwf_complex) * (size_t)nx * (size_t)ny);
        double measured = 1e300, estimated = 1e300;
        for (int round = 0; round < 3; ++round) {
            measured = std::min(measured, SecondsOfPairs(fwd, bwd));
            estimated = std::min(estimated, SecondsOfPairs(efwd, ebwd));
            // Clearly slower (seven times at 2048 here): no need to spend more rounds on it.
            if (estimated > 1.5 * measured)
                break;
        }
        wins = estimated < measured;
    }
    if (efwd)
        fftwf_destroy_plan(efwd);
    if (ebwd)
        fftwf_destroy_plan(ebwd);
    return wins;
}

// Worker-slot plans of an ny x nx array, in place: measured ones (from wisdom when the size was
// measured before), or estimated ones where they were timed faster. The caller holds g_plannerMutex.
void MakeMeasuredPlans(int nx, int ny, fftwf_complex* data, fftwf_plan& fwd, fftwf_plan& bwd)
{
    fwd = fftwf_plan_dft_2d(ny, nx, data, data, FFTW_FORWARD, FFTW_MEASURE | FFTW_WISDOM_ONLY);
    bwd = fwd ? fftwf_plan_dft_2d(ny, nx, data, data, FFTW_BACKWARD, FFTW_MEASURE | FFTW_WISDOM_ONLY) : nullptr;
    if (!fwd || !bwd) {
        if (fwd)
            fftwf_destroy_plan(fwd);
        fwd = fftwf_plan_dft_2d(ny, nx, data, data, FFTW_FORWARD, FFTW_MEASURE);
        bwd = fwd ? fftwf_plan_dft_2d(ny, nx, data, data, FFTW_BACKWARD, FFTW_MEASURE) : nullptr;
        if (fwd && bwd)
            WriteWisdom();
    }
    if (!fwd || !bwd)
        return;
    auto known = g_estimateWins.find({nx, ny});
    if (known == g_estimateWins.end())
        known = g_estimateWins.emplace(std::make_pair(nx, ny), EstimateWins(nx, ny, data, fwd, bwd)).first;
    if (known->second) {
        fftwf_destroy_plan(fwd);
        fftwf_destroy_plan(bwd);
        fwd = fftwf_plan_dft_2d(ny, nx, data, data, FFTW_FORWARD, FFTW_ESTIMATE);
        bwd = fwd ? fftwf_plan_dft_2d(ny, nx, data, data, FFTW_BACKWARD, FFTW_ESTIMATE) : nullptr;
    }
}

// Columns per block of the buffered column pass: 16 complex values are two cache lines of a row.
constexpr int kColumnBlock = 16;

// Per grid size, the column block of the slice passes and whether they beat the whole transforms with
// separate products on this machine: timed once per size and process by the first core that measures
// it, then the same for every core (same plans, same bits on every slot).
struct SliceChoice {
    int block = 0;
    bool fused = false;
};
std::map<std::pair<int, int>, SliceChoice> g_sliceChoice;

// Block widths tried (complex values; 8 fill a cache line), the wider ones while the block stays in L2.
constexpr int kSliceBlocks[] = {4, 8, 16, 32};
constexpr size_t kSliceBlockBytes = 512u << 10;

void Message(const char* text)
{
    std::fprintf(stderr, "Error(QFFTMKLcore): %s\n", text);
}

float* Floats(fcmplx* p)
{
    return reinterpret_cast<float*>(p);
}

} // namespace

QFFTMKLcore::QFFTMKLcore() = default;

QFFTMKLcore::~QFFTMKLcore()
{
    Deinit();
}

void QFFTMKLcore::FreePlans()
{
    fftwf_plan_s** plans[] = {&m_planFwd, &m_planBwd, &m_rowFwd, &m_rowBwd, &m_colFwd, &m_colBwd};
    std::lock_guard<std::mutex> lock(g_plannerMutex);
    for (fftwf_plan_s** p : plans) {
        if (*p)
            fftwf_destroy_plan(*p);
        *p = nullptr;
    }
    FreeSlicePlans();
}

// The caller holds g_plannerMutex.
void QFFTMKLcore::FreeSlicePlans()
{
    fftwf_plan_s** plans[] = {&m_sliceRowFwd, &m_sliceRowBwd, &m_sliceColFwd[0], &m_sliceColFwd[1],
                              &m_sliceColBwd[0], &m_sliceColBwd[1]};
    for (fftwf_plan_s** p : plans) {
        if (*p)
            fftwf_destroy_plan(*p);
        *p = nullptr;
    }
    if (m_pBlock)
        fftwf_free(m_pBlock);
    m_pBlock = nullptr;
    m_nBlock = 0;
    m_bSlicePasses = false;
}

// Columns in the block buffer lie a cache line more than their length apart: at lengths of a power of
// two they would otherwise share the few cache sets of one address stride.
static int BlockColumnLength(int ny)
{
    return ny + 8;
}

// Measured one-row plans on the array and column plans on a block buffer of `block` columns. Planning
// overwrites the array. 0, or 1 when the planner or the buffer fails (the core then has none). The
// caller holds g_plannerMutex.
int QFFTMKLcore::MakeSlicePlans(int block)
{
    FreeSlicePlans();
    const int nx = m_pDims[0], ny = m_pDims[1];
    block = std::min(block, nx);
    m_pBlock = static_cast<fcmplx*>(fftwf_malloc(sizeof(fcmplx) * (size_t)block * (size_t)BlockColumnLength(ny)));
    if (!m_pBlock)
        return 1;
    auto* data = reinterpret_cast<fftwf_complex*>(m_pData);
    auto* buffer = reinterpret_cast<fftwf_complex*>(m_pBlock);
    // Every row is transformed with the plan of row 0: rows of another alignment need plans that
    // assume none.
    const unsigned rowFlags = FFTW_MEASURE | (fftwf_alignment_of(reinterpret_cast<float*>(m_pData + nx)) !=
                                                      fftwf_alignment_of(reinterpret_cast<float*>(m_pData))
                                                  ? FFTW_UNALIGNED
                                                  : 0u);
    m_sliceRowFwd = fftwf_plan_dft_1d(nx, data, data, FFTW_FORWARD, rowFlags);
    m_sliceRowBwd = fftwf_plan_dft_1d(nx, data, data, FFTW_BACKWARD, rowFlags);
    const int widths[2] = {block, nx % block};
    const int ld = BlockColumnLength(ny);
    bool ok = m_sliceRowFwd && m_sliceRowBwd;
    for (int k = 0; k < 2 && ok; ++k) {
        const int w = widths[k];
        if (w == 0)
            continue;
        m_sliceColFwd[k] = fftwf_plan_many_dft(1, &ny, w, buffer, nullptr, 1, ld, buffer, nullptr, 1, ld, FFTW_FORWARD,
                                               FFTW_MEASURE);
        m_sliceColBwd[k] = fftwf_plan_many_dft(1, &ny, w, buffer, nullptr, 1, ld, buffer, nullptr, 1, ld,
                                               FFTW_BACKWARD, FFTW_MEASURE);
        ok = m_sliceColFwd[k] && m_sliceColBwd[k];
    }
    if (!ok) {
        FreeSlicePlans();
        return 1;
    }
    m_nBlock = block;
    return 0;
}

// Processor time of the calling thread: a shared machine that preempts the thread does not count.
static double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// One slice's transforms and products (grating, propagator: two arrays as in a pass) on zeros (no slow
// arithmetic).
double QFFTMKLcore::SecondsOfSlice(bool fused, const fcmplx* grating, const fcmplx* propagator)
{
    std::memset(static_cast<void*>(m_pData), 0, sizeof(fcmplx) * (size_t)m_nData);
    const double t0 = ThreadSeconds();
    if (fused) {
        RowPass(true, grating, m_pDims[0], m_pDims[1], true);
        ColumnPass(true, propagator, true);
    } else {
        fftwf_execute(m_planBwd);
        ComplexMultiplyInPlace(m_pData, grating, m_nData);
        fftwf_execute(m_planFwd);
        ComplexMultiplyInPlace(m_pData, propagator, m_nData);
    }
    return ThreadSeconds() - t0;
}

// Times a steady-state slice (row pass, column pass with the next inverse) for each block width against
// the whole transforms with their two products, in processor time, best of three, and returns the
// fastest width, stored with the verdict for the grid size. A second or so at 2048 x 2048 on a busy
// machine. The caller holds g_plannerMutex and has the whole-transform plans.
int QFFTMKLcore::ChooseSliceBlock()
{
    const int nx = m_pDims[0], ny = m_pDims[1];
    auto known = g_sliceChoice.find({nx, ny});
    if (known != g_sliceChoice.end())
        return known->second.block;
    SliceChoice choice;
    auto* factor = static_cast<fcmplx*>(fftwf_malloc(2 * sizeof(fcmplx) * (size_t)m_nData));
    if (factor) {
        std::fill(factor, factor + 2 * m_nData, fcmplx(1.f, 0.f));
        // Several slices per sample on small grids, so that a sample is not all clock resolution.
        const int repeats = (int)std::clamp<int64_t>((1 << 16) / std::max<int64_t>(m_nData, 1), 1, 64);
        auto sample = [&](bool fused) {
            double best = 1e300;
            for (int round = 0; round < 3; ++round) {
                double t = 0.0;
                for (int k = 0; k < repeats; ++k)
                    t += SecondsOfSlice(fused, factor, factor + m_nData);
                best = std::min(best, t);
            }
            return best;
        };
        const double whole = sample(false);
        double seconds[std::size(kSliceBlocks)] = {};
        int widths[std::size(kSliceBlocks)] = {};
        size_t tried = 0;
        for (int block : kSliceBlocks) {
            if (block > kSliceBlocks[0] &&
                ((size_t)block * (size_t)ny * sizeof(fcmplx) > kSliceBlockBytes || block / 2 >= nx))
                break;
            if (MakeSlicePlans(block) != 0)
                continue;
            seconds[tried] = sample(true);
            widths[tried++] = m_nBlock;
        }
        // The widest block within the timing's scatter of the fastest: fewer, longer column batches.
        const double best = tried > 0 ? *std::min_element(seconds, seconds + tried) : 1e300;
        double chosen = 1e300;
        for (size_t k = 0; k < tried; ++k)
            if (seconds[k] <= 1.02 * best) {
                choice.block = widths[k];
                chosen = seconds[k];
            }
        choice.fused = choice.block > 0 && chosen < whole;
        fftwf_free(factor);
    }
    if (choice.block == 0)
        choice.block = std::min(kSliceBlocks[0], nx);
    g_sliceChoice[{nx, ny}] = choice;
    return choice.block;
}

// Row plans on the array (ny rows of nx) and column plans on the buffer (kColumnBlock contiguous
// columns of ny), both estimated. 0, or 4 (forward) / 5 (backward) when the planner gives none.
int QFFTMKLcore::MakeBufferedPlans()
{
    const int nx = m_pDims[0], ny = m_pDims[1];
    m_pColumns = static_cast<fcmplx*>(fftwf_malloc(sizeof(fcmplx) * (size_t)kColumnBlock * (size_t)ny));
    if (!m_pColumns)
        return 4;
    auto* data = reinterpret_cast<fftwf_complex*>(m_pData);
    auto* cols = reinterpret_cast<fftwf_complex*>(m_pColumns);
    const int n[2] = {nx, ny};
    std::lock_guard<std::mutex> lock(g_plannerMutex);
    m_rowFwd = fftwf_plan_many_dft(1, &n[0], ny, data, nullptr, 1, nx, data, nullptr, 1, nx, FFTW_FORWARD, FFTW_ESTIMATE);
    m_colFwd = fftwf_plan_many_dft(1, &n[1], kColumnBlock, cols, nullptr, 1, ny, cols, nullptr, 1, ny, FFTW_FORWARD,
                                   FFTW_ESTIMATE);
    if (!m_rowFwd || !m_colFwd)
        return 4;
    m_rowBwd = fftwf_plan_many_dft(1, &n[0], ny, data, nullptr, 1, nx, data, nullptr, 1, nx, FFTW_BACKWARD, FFTW_ESTIMATE);
    m_colBwd = fftwf_plan_many_dft(1, &n[1], kColumnBlock, cols, nullptr, 1, ny, cols, nullptr, 1, ny, FFTW_BACKWARD,
                                   FFTW_ESTIMATE);
    return m_rowBwd && m_colBwd ? 0 : 5;
}

void QFFTMKLcore::RunBuffered(bool forward)
{
    const int nx = m_pDims[0], ny = m_pDims[1];
    fftwf_execute(forward ? m_rowFwd : m_rowBwd);
    fftwf_plan columns = forward ? m_colFwd : m_colBwd;
    for (int c0 = 0; c0 < nx; c0 += kColumnBlock) {
        const int w = std::min(kColumnBlock, nx - c0);
        for (int y = 0; y < ny; ++y) {
            const fcmplx* row = m_pData + (int64_t)y * nx + c0;
            for (int b = 0; b < w; ++b)
                m_pColumns[(int64_t)b * ny + y] = row[b];
        }
        // A last, narrower block transforms zeros in the columns it does not use.
        if (w < kColumnBlock)
            std::fill(m_pColumns + (int64_t)w * ny, m_pColumns + (int64_t)kColumnBlock * ny, fcmplx(0.f, 0.f));
        fftwf_execute(columns);
        for (int y = 0; y < ny; ++y) {
            fcmplx* row = m_pData + (int64_t)y * nx + c0;
            for (int b = 0; b < w; ++b)
                row[b] = m_pColumns[(int64_t)b * ny + y];
        }
    }
}

void QFFTMKLcore::Deinit()
{
    FreePlans();
    delete[] m_pDims;
    m_pDims = nullptr;
    if (m_pColumns)
        fftwf_free(m_pColumns);
    m_pColumns = nullptr;
    if (m_pData)
        fftwf_free(m_pData);
    m_pData = nullptr;
    m_nData = 0;
    m_nInit = 0;
    m_nRank = 0;
}

int QFFTMKLcore::Init(const int* dims, FFTPlanning planning)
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

    UseThreadSafePlanner();
    {
        std::lock_guard<std::mutex> lock(g_plannerMutex);
        auto* data = reinterpret_cast<fftwf_complex*>(m_pData);
        // Lengths {ny, nx}: rows, then the fast dimension. FFTW has no separate commit step: the
        // forward plan stands for creation, the backward plan for commitment.
        ReadWisdom();
        if (planning == FFTPlanning::Measured) {
            MakeMeasuredPlans(nx, ny, data, m_planFwd, m_planBwd);
            if (m_planFwd && m_planBwd) {
                const bool known = g_sliceChoice.count({nx, ny}) > 0;
                // Without slice plans the pass uses the whole transforms: no failure of the core.
                if (MakeSlicePlans(ChooseSliceBlock()) == 0)
                    m_bSlicePasses = g_sliceChoice[{nx, ny}].fused;
                if (!known)
                    WriteWisdom();
            }
        } else {
            // Quick: a measured plan only when the planner knows the size already (no cost); else
            // the core plans in blocks.
            m_planFwd = fftwf_plan_dft_2d(ny, nx, data, data, FFTW_FORWARD, FFTW_MEASURE | FFTW_WISDOM_ONLY);
            if (m_planFwd)
                m_planBwd = fftwf_plan_dft_2d(ny, nx, data, data, FFTW_BACKWARD, FFTW_MEASURE | FFTW_WISDOM_ONLY);
        }
    }
    int rc = 0;
    if (planning == FFTPlanning::Quick && !(m_planFwd && m_planBwd)) {
        FreePlans();
        rc = MakeBufferedPlans();
    } else {
        rc = !m_planFwd ? 4 : !m_planBwd ? 5 : 0;
    }
    if (rc != 0) {
        m_nStatus = 1;
        Message(rc == 4 ? "Failed to create fft descriptor." : "Failed to commit fft descriptor.");
        std::fprintf(stderr, "-> FFTW: the planner returned no plan for %d x %d\n", nx, ny);
        return rc;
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
    if (m_planFwd)
        fftwf_execute(m_planFwd);
    else
        RunBuffered(true);
    m_nStatus = 0;
    return 0;
}

int QFFTMKLcore::IFT()
{
    if (!Ready("transform"))
        return 1;
    if (m_planBwd)
        fftwf_execute(m_planBwd);
    else
        RunBuffered(false);
    m_nStatus = 0;
    return 0;
}

bool QFFTMKLcore::SetSlicePasses(bool on)
{
    m_bSlicePasses = on && m_nInit >= 1 && m_nBlock > 0;
    return m_bSlicePasses;
}

// Fetches a row into cache, one hint per cache line, while the row before it is transformed.
static void FetchRow(const fcmplx* row, int n)
{
    const char* p = reinterpret_cast<const char*>(row);
    for (size_t k = 0; k < sizeof(fcmplx) * (size_t)n; k += 64)
        __builtin_prefetch(p + k);
}

void QFFTMKLcore::RowPass(bool inverse, const fcmplx* c, int mx, int my, bool forward)
{
    const int nx = m_pDims[0], ny = m_pDims[1];
    for (int y = 0; y < ny; ++y) {
        fcmplx* row = m_pData + static_cast<int64_t>(y) * nx;
        auto* z = reinterpret_cast<fftwf_complex*>(row);
        if (y + 1 < ny) {
            FetchRow(row + nx, nx);
            if (c)
                FetchRow(c + static_cast<int64_t>((y + 1) % my) * mx, std::min(mx, nx));
        }
        if (inverse)
            fftwf_execute_dft(m_sliceRowBwd, z, z);
        if (c) {
            const fcmplx* frow = c + static_cast<int64_t>(y % my) * mx;
            for (int x0 = 0; x0 < nx; x0 += mx)
                ComplexMultiplyInPlace(row + x0, frow, std::min(mx, nx - x0));
        }
        if (forward)
            fftwf_execute_dft(m_sliceRowFwd, z, z);
    }
}

// Per block: the columns transposed into the buffer (contiguous transforms), worked on there and put
// back, while the next block's rows are fetched into cache.
void QFFTMKLcore::ColumnPass(bool forward, const fcmplx* c, bool inverse)
{
    const int nx = m_pDims[0], ny = m_pDims[1], ld = BlockColumnLength(ny);
    for (int x0 = 0; x0 < nx; x0 += m_nBlock) {
        const int w = std::min(m_nBlock, nx - x0);
        const int k = w == m_nBlock ? 0 : 1;
        const bool more = x0 + w < nx;
        GatherColumns(m_pData, nx, ny, x0, w, m_pBlock, ld);
        if (forward)
            fftwf_execute(m_sliceColFwd[k]);
        if (c)
            MultiplyColumns(m_pBlock, ld, c, nx, ny, x0, w, more ? c + x0 + w : nullptr);
        if (inverse)
            fftwf_execute(m_sliceColBwd[k]);
        ScatterColumns(m_pData, nx, ny, x0, w, m_pBlock, ld, more ? m_pData + x0 + w : nullptr);
    }
}

int QFFTMKLcore::SliceReady() const
{
    if (!Ready("transform"))
        return 1;
    return m_nBlock > 0 ? 0 : 2;
}

int QFFTMKLcore::RowsIFT()
{
    const int r = SliceReady();
    if (r == 0)
        RowPass(true, nullptr, 1, 1, false);
    return r;
}

int QFFTMKLcore::RowsFT()
{
    const int r = SliceReady();
    if (r == 0)
        RowPass(false, nullptr, 1, 1, true);
    return r;
}

int QFFTMKLcore::ColumnsIFT()
{
    const int r = SliceReady();
    if (r == 0)
        ColumnPass(false, nullptr, true);
    return r;
}

int QFFTMKLcore::ColumnsFT()
{
    const int r = SliceReady();
    if (r == 0)
        ColumnPass(true, nullptr, false);
    return r;
}

int QFFTMKLcore::RowsIFTMultiplyFT(const fcmplx* c, int mx, int my)
{
    if (!c || mx < 1 || my < 1)
        return 2;
    const int r = SliceReady();
    if (r == 0)
        RowPass(true, c, mx, my, true);
    return r;
}

int QFFTMKLcore::ColumnsFTMultiply(const fcmplx* c, bool inverse)
{
    if (!c)
        return 2;
    const int r = SliceReady();
    if (r == 0)
        ColumnPass(true, c, inverse);
    return r;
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

int QFFTMKLcore::MultiplyC(const fcmplx* c)
{
    if (!c)
        return 2;
    if (!Ready("multiply data"))
        return 1;
    ComplexMultiplyInPlace(m_pData, c, m_nData);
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
    for (int y = 0; y < ny; ++y) {
        fcmplx* row = m_pData + static_cast<int64_t>(y) * nx;
        const fcmplx* frow = c + static_cast<int64_t>(y % my) * mx;
        // The small array's row, repeated along the row.
        for (int x0 = 0; x0 < nx; x0 += mx)
            ComplexMultiplyInPlace(row + x0, frow, std::min(mx, nx - x0));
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
    cyclicshift::ShiftInPlace(m_pData, m_pDims[0], m_pDims[1], dx, dy);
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
