// Probe-slices per second of a whole scan through the calculation dialog (headless backend, control
// thread, one worker per slot fed job by job, collection and progress) against the bare CPU pass on
// the same grid, slices and slots (one plain thread per slot taking the next free position, as the
// road hands them out, so that neither side waits on a straggler of a fixed share). Road and
// bare scans are timed in alternation (in turn first), so that both see the same load of the shared
// machine; besides the ratio of the summed times the median of the per-pair ratios is reported, and
// the process CPU time of both (the road's includes its control and window threads), which a loaded
// machine disturbs less than the wall time.
//
// The object is one distinct slice of random phase, repeated; the detectors are a bright field and
// an annular dark field. The "full" case has the size of SrTiO3 [001] 10 x 10 cells: 512 x 512
// pixels, 100 slices of 0.19525 nm, 300 kV, 20 mrad, 32 x 32 scan pixels on all slots.
#include "engine/MultiSlice.h"
#include "params/MultiSliceParams.h"
#include "params/STEMParams.h"
#include "platform/ReplaceFile.h"
#include "platform/ui/UiSession.h"
#include "platform/ui/headless/HeadlessBackend.h"
#include "setup/dialogs/MultisliceDlg.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// CPU seconds of the whole process so far.
double ProcessCPU()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (double)(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * (double)(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t h = v.size() / 2;
    return v.size() % 2 ? v[h] : 0.5 * (v[h - 1] + v[h]);
}

struct Problem {
    int n = 64;          // grid
    int slices = 20;     // stack
    int scan = 8;        // scan edge in pixels
    int slots = 1;
    float cell = 1.28f;  // nm
    float dz = 0.2f;     // nm
    std::string patterns;  // with 4D-STEM pattern files: their folder
};

CDetectorParams Ring(float inner, float outer)
{
    CDetectorParams d;
    d.m_fTheta1 = inner;
    d.m_fTheta2 = outer;
    return d;
}

std::vector<std::complex<float>> RandomGrating(int n)
{
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> phase(0.f, 0.5f);
    std::vector<std::complex<float>> g((size_t)n * n);
    for (auto& t : g)
        t = std::polar(1.f, phase(gen));
    return g;
}

// The dialog, timing its running state: from the first progress text to the finishing text.
class TimedDlg : public CMultisliceDlg {
public:
    void SetStatusText(const std::string& text) override
    {
        if (text.rfind("Scan pixel", 0) == 0 && !m_started) {
            m_start = Clock::now();
            m_cpuStart = ProcessCPU();
            m_started = true;
        }
        if (text == "Finishing scan image calculation.") {
            m_end = Clock::now();
            m_cpuEnd = ProcessCPU();
        }
        CMultisliceDlg::SetStatusText(text);
    }
    double Running() const { return Seconds(m_start, m_end); }
    double RunningCPU() const { return m_cpuEnd - m_cpuStart; }

private:
    bool m_started = false;
    Clock::time_point m_start, m_end;
    double m_cpuStart = 0.0, m_cpuEnd = 0.0;
};

// The scan through the dialog: seconds of the running state, its process CPU seconds in `cpu`, and
// the seconds of the whole DoModal in `total`.
double RoadScan(const Problem& p, const std::vector<std::complex<float>>& grating, double& total, double& cpu)
{
    auto backend = std::make_unique<HeadlessBackend>();
    backend->SetStallTimeout(3600 * 1000);
    UiSession session(std::move(backend));
    std::string error;
    if (!session.LoadDialogTemplateFile(KESTRAN_SOURCE_DIR "/resources/setup.dlg", &error))
        return -1.0;
    TimedDlg dlg;
    CSTEMParams stem;
    CMultiSliceParams ms;
    CSliceParams s;
    s.Allocate(p.n, p.n, 1);
    std::copy(grating.begin(), grating.end(), s.m_pData);
    s.m_fThickness = p.dz;
    s.SetTitle("random");
    ms.m_Slices.push_back(std::move(s));
    ms.m_SliceStack.assign((size_t)p.slices, 0u);
    ms.m_nObjectSlices = p.slices;
    ms.m_nNX = ms.m_nNY = p.n;
    ms.m_fCellX = ms.m_fCellY = p.cell;
    ms.m_fCellZ = p.dz * (float)p.slices;
    ms.m_nCalcType = CalcScanImage;
    ms.m_nMaxCPUThreads = p.slots;
    ms.m_nCPUThreadsMS = p.slots;
    ms.m_nGPU = 0;
    ms.m_nScanColumns = ms.m_nScanRows = p.scan;
    ms.m_fScanSizeX = ms.m_fScanSizeY = 0.39f;
    if (!p.patterns.empty()) {
        ms.m_b4dStemPatterns = 1;
        ms.m_strOutFolder = p.patterns + "/";
        ms.m_strOutName = "scan";
    }
    stem.m_fHighTension = 300.f;
    stem.m_fWavelength = CSTEMParams::WavelengthFromHighTension(300.f);
    stem.m_fAperture = 20.f;
    stem.m_nAberrations = 0;
    stem.m_Detectors = {Ring(70.f, 200.f), Ring(0.f, 20.f)};
    stem.m_nDetectors = 2;
    std::vector<float> result((size_t)2 * p.scan * p.scan);
    dlg.m_pSTEMParams = &stem;
    dlg.m_pMSParams = &ms;
    dlg.m_pfResult = result.data();
    dlg.m_nResultSize = result.size();
    const auto t0 = Clock::now();
    const intptr_t r = dlg.DoModal();
    total = Seconds(t0, Clock::now());
    cpu = dlg.RunningCPU();
    return r == IDOK ? dlg.Running() : -1.0;
}

// The same positions as plain threads over the engine: offset, pass, detector read-back.
struct Bare {
    QMultiSlice ms;
    std::vector<fcmplx> grating, propagator, incident;
    std::vector<std::vector<float>> det;
    std::vector<std::vector<int>> mask;

    bool Build(const Problem& p, const std::vector<std::complex<float>>& g)
    {
        const uint64_t nxy = (uint64_t)p.n * p.n;
        ms.SetHighTension(300.f);
        ms.SetGridSize(p.n, p.n);
        ms.SetSupercellSize(p.cell, p.cell, p.dz * (float)p.slices);
        const int variants[] = {1};
        grating.assign(g.begin(), g.end());
        propagator.resize(nxy);
        const std::vector<int> ids((size_t)p.slices, 0);
        const int prop[] = {0};
        if (ms.PhaseGratingSetup(CodeCPU, p.n, p.n, 1, 1, variants) != 0 ||
            ms.SetPhaseGratingData(CodeCPU, 0, 1, grating.data()) != 0)
            return false;
        ms.SetSliceThickness(0, p.dz);
        if (ms.ObjectSliceSetup(p.slices, ids.data()) != 0 || ms.PropagatorSetup(CodeCPU, 1, prop) != 0 ||
            ms.CalculatePropagator(p.dz, 0.f, 0.f, propagator.data()) != 0 ||
            ms.SetPropagatorData(CodeCPU, 0, propagator.data()) != 0)
            return false;
        if (ms.DetectorSetup(CodeCPU, 0, 2, DetIntegrated, p.slots) != 0)
            return false;
        const float rings[2][2] = {{70.f, 200.f}, {0.f, 20.f}};
        det.assign(2, std::vector<float>(nxy));
        mask.assign(2, std::vector<int>(nxy));
        for (int i = 0; i < 2; ++i) {
            int length = 0;
            ms.CalculateRingDetector(rings[i][0], rings[i][1], 0.f, 360.f, 0.f, 0.f, "", det[i].data(), length,
                                     mask[i].data(), 0);
            ms.SetDetectorData(CodeCPU, i, det[i].data(), length, mask[i].data());
        }
        if (ms.InitCore(CodeCPU, p.slots) != 0)
            return false;
        incident.assign(nxy, fcmplx(0.f, 0.f));
        const float kmax = 0.020f / ms.GetWavelength();
        int count = 0;
        for (int pass = 0; pass < 2; ++pass)
            for (int y = 0; y < p.n; ++y)
                for (int x = 0; x < p.n; ++x) {
                    const float kx = (float)QMultiSlice::FrequencyIndex(x, p.n) / p.cell;
                    const float ky = (float)QMultiSlice::FrequencyIndex(y, p.n) / p.cell;
                    if (std::hypot(kx, ky) > kmax)
                        continue;
                    if (pass == 0)
                        ++count;
                    else
                        incident[(size_t)y * p.n + x] = fcmplx(1.f / std::sqrt((float)count), 0.f);
                }
        return ms.SetIncidentWave(CodeCPU, incident.data()) == 0;
    }

    // Seconds of the scan; its process CPU seconds in `cpu`.
    double Scan(const Problem& p, double& cpu)
    {
        const int positions = p.scan * p.scan;
        const double c0 = ProcessCPU();
        const auto t0 = Clock::now();
        std::vector<std::thread> workers;
        std::atomic<int> next{0};
        for (int s = 0; s < p.slots; ++s)
            workers.emplace_back([this, &p, s, positions, &next]() {
                float out[2];
                for (int i = next++; i < positions; i = next++) {
                    const float x = 0.39f / p.scan * (float)(i % p.scan), y = 0.39f / p.scan * (float)(i / p.scan);
                    ms.OffsetIncomingWave(CodeCPU, x, y, 0.f, s, 0, 0);
                    ms.CPUMultislice(0, 1.f, s);
                    ms.GetResult(CodeCPU, DetIntegrated, out, s);
                }
            });
        for (auto& w : workers)
            w.join();
        const double seconds = Seconds(t0, Clock::now());
        cpu = ProcessCPU() - c0;
        return seconds;
    }
};

// Arguments: grid, slices, scan edge, slots (0 all).
Problem FromArgs(const benchmark::State& state)
{
    Problem p;
    p.n = (int)state.range(0);
    p.slices = (int)state.range(1);
    p.scan = (int)state.range(2);
    p.slots = (int)state.range(3);
    if (p.slots <= 0)
        p.slots = (int)std::max(1u, std::thread::hardware_concurrency());
    p.cell = 0.02f * (float)p.n;
    return p;
}

void BM_ScanRoad(benchmark::State& state)
{
    Problem p = FromArgs(state);
    if (p.n == 512) {  // SrTiO3 [001] 10 x 10 cells
        p.cell = 3.905f;
        p.dz = 0.19525f;
    }
    const auto grating = RandomGrating(p.n);
    auto bare = std::make_unique<Bare>();
    if (!bare->Build(p, grating)) {
        state.SkipWithError("set-up failed");
        return;
    }
    double road = 0.0, plain = 0.0, whole = 0.0, roadCPU = 0.0, plainCPU = 0.0;
    std::vector<double> ratios;
    bool roadFirst = true;
    for (auto _ : state) {
        double total = 0.0, rc = 0.0, bc = 0.0, b = 0.0;
        if (!roadFirst)
            b = bare->Scan(p, bc);
        const double r = RoadScan(p, grating, total, rc);
        whole += total;
        if (r < 0.0) {
            state.SkipWithError("the dialog's run failed");
            return;
        }
        if (roadFirst)
            b = bare->Scan(p, bc);
        roadFirst = !roadFirst;
        road += r;
        plain += b;
        roadCPU += rc;
        plainCPU += bc;
        ratios.push_back(r / b);
        state.SetIterationTime(r);
    }
    const double probeSlices = (double)state.iterations() * p.scan * p.scan * p.slices;
    state.counters["slots"] = p.slots;
    state.counters["road_probe_slices_per_s"] = probeSlices / road;
    state.counters["bare_probe_slices_per_s"] = probeSlices / plain;
    state.counters["road_overhead_pct"] = 100.0 * (road / plain - 1.0);
    state.counters["road_overhead_median_pct"] = 100.0 * (Median(ratios) - 1.0);
    state.counters["road_cpu_overhead_pct"] = 100.0 * (roadCPU / plainCPU - 1.0);
    // With the preparation states and the end phase of the dialog's run.
    state.counters["dialog_probe_slices_per_s"] = probeSlices / whole;
}

// A scan with 4D-STEM pattern files against the same scan without them, in alternation; the whole
// DoModal is timed, since the files take their names and reach the disk at the end of the run.
// Arguments: grid, slices, scan edge, slots (0 all). Each run writes new files into a fresh folder
// under $TMPDIR (or /tmp), as a first run does; all are removed at the end, so that no removal falls
// inside a timed run. The run's two syncs (before and after the files take their names) wait for
// whatever the file system holds unwritten, also other programs' data: "sync_before_s" is a sync of
// the same file system just before each run with files, for comparison.
void BM_ScanPatternFiles(benchmark::State& state)
{
    Problem p = FromArgs(state);
    const auto grating = RandomGrating(p.n);
    std::string root = (std::filesystem::temp_directory_path() / "kestran_patterns_XXXXXX").string();
    if (!mkdtemp(root.data())) {
        state.SkipWithError("no scratch folder");
        return;
    }
    double with = 0.0, without = 0.0, ambient = 0.0;
    std::vector<double> ratios;
    bool patternsFirst = true;
    int run = 0;
    for (auto _ : state) {
        double times[2] = {0.0, 0.0};
        for (int k = 0; k < 2; ++k) {
            const bool patterns = (k == 0) == patternsFirst;
            p.patterns = patterns ? root + "/" + std::to_string(run++) : std::string();
            if (patterns) {
                std::filesystem::create_directory(p.patterns);
                const auto t0 = Clock::now();
                SyncFileSystem(root);
                ambient += Seconds(t0, Clock::now());
            }
            double total = 0.0, cpu = 0.0;
            if (RoadScan(p, grating, total, cpu) < 0.0) {
                std::filesystem::remove_all(root);
                state.SkipWithError("the dialog's run failed");
                return;
            }
            times[patterns ? 0 : 1] = total;
            // The pixels' files and the description.
            if (patterns && std::distance(std::filesystem::directory_iterator(p.patterns),
                                          std::filesystem::directory_iterator()) != (std::ptrdiff_t)p.scan * p.scan + 1) {
                std::filesystem::remove_all(root);
                state.SkipWithError("pattern files missing");
                return;
            }
        }
        patternsFirst = !patternsFirst;
        with += times[0];
        without += times[1];
        ratios.push_back(times[0] / times[1]);
        state.SetIterationTime(times[0]);
    }
    std::filesystem::remove_all(root);
    const double n = (double)state.iterations();
    state.counters["with_patterns_s"] = with / n;
    state.counters["without_patterns_s"] = without / n;
    state.counters["sync_before_s"] = ambient / n;
    state.counters["ratio"] = with / without;
    state.counters["ratio_median"] = Median(ratios);
}

}  // namespace

// 4D-STEM output of a 64 x 64 scan: 4096 pattern files of 64 x 64 floats. A file costs the disk what
// it costs whatever the pixel's work (here some 40 us to create and rename, and the run's syncs of
// 64 MB): 20 slices on all slots is a pixel of about 60 us, 100 slices one of about 250 us.
BENCHMARK(BM_ScanPatternFiles)
    ->Args({64, 20, 64, 0})
    ->Args({64, 20, 64, 4})
    ->Args({64, 100, 64, 0})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kSecond);

// The 64^2 scans take a tenth of a second: more pairs for the median.
BENCHMARK(BM_ScanRoad)
    ->Args({64, 20, 16, 1})
    ->Args({64, 20, 16, 4})
    ->UseManualTime()
    ->Iterations(21)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_ScanRoad)
    ->Args({256, 20, 8, 1})
    ->Args({256, 20, 8, 4})
    ->UseManualTime()
    ->Iterations(9)
    ->Unit(benchmark::kSecond);
// The full-size problem on all slots, 32 x 32 scan pixels.
void BM_ScanRoadFull(benchmark::State& state) { BM_ScanRoad(state); }
BENCHMARK(BM_ScanRoadFull)->Args({512, 100, 32, 0})->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
