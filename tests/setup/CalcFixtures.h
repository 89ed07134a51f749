// Objects for the calculation tests: SrTiO3 [001] slices cut by the slice library from
// data/SrTiO3.cif, vacuum slices, and a calculation whose window side only records what it is told.
#pragma once

#include "params/MultiSliceParams.h"
#include "params/STEMParams.h"
#include "setup/run/MultisliceCalc.h"
#include "tests/dovrin/DovrinTestLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <mutex>
#include <string>
#include <vector>

namespace calctest {

constexpr float kLattice = 0.3905f;  // nm, SrTiO3

// The slices of cx x cy cells of SrTiO3 along [001] on an nx x ny grid, one per atomic plane, made once.
struct SrTiO3Slices {
    int nx = 0, ny = 0;
    float ax = 0, ay = 0;
    std::vector<float> thickness;
    std::vector<std::vector<std::complex<float>>> gratings;
};

inline const SrTiO3Slices& SrTiO3(int cells, int n, float kV)
{
    static std::mutex lock;
    static std::vector<std::pair<std::array<int, 2>, SrTiO3Slices>> made;
    std::lock_guard<std::mutex> guard(lock);
    for (auto& m : made)
        if (m.first[0] == cells && m.first[1] == n)
            return m.second;
    using namespace dovrin_test;
    SrTiO3Slices s;
    s.nx = s.ny = n;
    s.ax = s.ay = kLattice * (float)cells;
    EXPECT_NE(Handle(), nullptr);
    EXPECT_EQ(LoadCell(Data("SrTiO3.cif"), DOVRIN_FILE_CIF), 0) << LastError();
    const float u = 0, v = 0, w = 1, uu = 0, uv = 1, uw = 0, c = kLattice;
    int err = -1;
    DOVRIN(TS_ORIENTCELL2)(&u, &v, &w, &uu, &uv, &uw, &s.ax, &s.ay, &c, &err);
    EXPECT_EQ(err, 0) << LastError();
    const float lambda = (float)Wavelength(kV), sampling = s.ax / (float)n, aperture = 30.f;
    DOVRIN(TS_SETWAVELENGTH)(&lambda, &err);
    DOVRIN(TS_SETSAMPLING)(&sampling, &sampling, &err);
    DOVRIN(TS_SETDIM)(&n, &n, &err);
    DOVRIN(TS_SETAPERTURE)(&aperture, &err);
    const int slices = Slice(0);
    EXPECT_EQ(slices, 2);
    Preparation p;
    p.nx = p.ny = n;
    p.wavelength = lambda;
    EXPECT_EQ(Prepare(p), 0) << LastError();
    GratingFlags f;
    f.wavelength = lambda;
    for (int i = 1; i <= slices; ++i) {
        float dz = 0;
        int unused1 = 0, unused2 = 0, atoms = 0;
        DOVRIN(TS_GETSLCINFO)(&i, &dz, &unused1, &unused2, &atoms, &err);
        s.thickness.push_back(dz);
        s.gratings.push_back(Grating(i, n, n, f));
    }
    made.push_back({{cells, n}, s});
    return made.back().second;
}

inline CSliceParams MakeSlice(int nx, int ny, float thickness, const std::complex<float>* data, const char* title)
{
    CSliceParams s;
    EXPECT_EQ(s.Allocate(nx, ny, 1), 1);
    std::copy(data, data + (size_t)nx * (size_t)ny, s.m_pData);
    s.m_fThickness = thickness;
    s.SetTitle(title);
    return s;
}

// `cells` unit cells of SrTiO3 [001] along the beam on the slice grid of `s`.
inline void UseSrTiO3(CMultiSliceParams& ms, const SrTiO3Slices& s, int cells)
{
    ms.m_Slices.clear();
    ms.m_SliceStack.clear();
    for (size_t d = 0; d < s.gratings.size(); ++d)
        ms.m_Slices.push_back(MakeSlice(s.nx, s.ny, s.thickness[d], s.gratings[d].data(), d ? "TiO2" : "SrO"));
    for (int i = 0; i < cells; ++i)
        for (unsigned d = 0; d < s.gratings.size(); ++d)
            ms.m_SliceStack.push_back(d);
    ms.m_nNX = s.nx;
    ms.m_nNY = s.ny;
    ms.m_fCellX = s.ax;
    ms.m_fCellY = s.ay;
    ms.m_fCellZ = kLattice;
    ms.m_nObjectSlices = (int)ms.m_SliceStack.size();
}

// `count` empty slices of equal thickness on an nx x ny grid of a cell x cell nm box.
inline void UseVacuum(CMultiSliceParams& ms, int nx, int ny, float cell, int count, float thickness)
{
    const std::vector<std::complex<float>> ones((size_t)nx * (size_t)ny, {1.f, 0.f});
    ms.m_Slices.assign(1, MakeSlice(nx, ny, thickness, ones.data(), "vacuum"));
    ms.m_SliceStack.assign((size_t)count, 0u);
    ms.m_nNX = nx;
    ms.m_nNY = ny;
    ms.m_fCellX = ms.m_fCellY = cell;
    ms.m_fCellZ = thickness * (float)count;
    ms.m_nObjectSlices = count;
}

// Starts a worker the way the control thread does: record filled, busy set, then resumed.
inline void StartWorker(MultisliceJob& job, bool gpu)
{
    job.m_bBusy = 1;
    job.m_pThread = CWinThread::Begin(
        gpu ? +[](void* j) { return DoMultisliceGPU(static_cast<MultisliceJob*>(j)); }
            : +[](void* j) { return DoMultisliceCPU(static_cast<MultisliceJob*>(j)); },
        &job, THREAD_PRIORITY_NORMAL, 1000000, CREATE_SUSPENDED);
    ASSERT_NE(job.m_pThread, nullptr);
    job.m_pThread->ResumeThread();
}

inline CDetectorParams Ring(float inner, float outer)
{
    CDetectorParams d;
    d.m_fTheta1 = inner;
    d.m_fTheta2 = outer;
    return d;
}

// A calculation whose window side records the texts, logged lines, progress steps and end requests.
class RecordingCalc : public CMultisliceCalc {
public:
    RecordingCalc()
    {
        m_pSTEMParams = &stem;
        m_pMSParams = &ms;
        stem.m_Detectors.clear();
        stem.m_nDetectors = 0;
        stem.m_nAberrations = 0;
    }
    ~RecordingCalc() override { m_pThread.reset(); }

    void SetStatusText(const std::string& text) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        status.push_back(text);
    }
    void SetProgressRange(int lower, int upper) override {}
    void StepProgress() override
    {
        std::lock_guard<std::mutex> g(m_lock);
        ++steps;
    }
    void PostEnd(int result) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        ends.push_back(result);
    }
    bool IsWindowShown() const override { return true; }
    int WriteLog(const std::string& message) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        log.push_back(message);
        return 1;
    }
    bool Logged(const std::string& line)
    {
        std::lock_guard<std::mutex> g(m_lock);
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    // Whether the status line has shown text so far.
    bool Said(const std::string& text)
    {
        std::lock_guard<std::mutex> g(m_lock);
        return std::find(status.begin(), status.end(), text) != status.end();
    }

    // The engine set up as a run's set-up does it: high tension, grid, supercell.
    void SetUpEngine()
    {
        m_MS.Cleanup();
        m_MS.SetHighTension(stem.m_fHighTension);
        m_MS.SetGridSize(ms.m_nRepeatX * ms.m_nNX, ms.m_nRepeatY * ms.m_nNY);
        m_MS.SetSupercellSize((float)ms.m_nRepeatX * ms.m_fCellX, (float)ms.m_nRepeatY * ms.m_fCellY, ms.m_fCellZ);
    }
    // Every preparation state of a CPU run on `cores` cores; asserts success.
    void PrepareCPU(int cores, int flags)
    {
        SetUpEngine();
        ASSERT_EQ(PrepareObjectAndPropagators(0, cores), 1) << m_strMessage;
        ASSERT_EQ(PrepareDetectors(0, cores, flags), 1) << m_strMessage;
        ASSERT_EQ(m_MS.InitCore(CodeCPU, cores), 0);
        ASSERT_EQ(PrepareIncidentWave(0, cores), 1) << m_strMessage;
    }

    // Runs the calculation type's run on this thread into a result array of `values` floats preset to -1.
    void Run(size_t values)
    {
        result.assign(values, -1.f);
        m_pfResult = result.data();
        m_nResultSize = result.size();
        InitJobRecords();
        TakeScanFrame();
        m_nState = RunInitJobs;
        CalculationThread(this);
    }

    CSTEMParams stem;
    CMultiSliceParams ms;
    std::vector<float> result;
    std::vector<std::string> status, log;
    std::vector<int> ends;
    int steps = 0;

private:
    std::mutex m_lock;
};

}  // namespace calctest
