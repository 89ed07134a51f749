// The check before a calculation and the engine preparation of a run's states, on SrTiO3 and vacuum
// slices with the real slice library and engine.
#include "CalcFixtures.h"

#include "engine/MultiSlice.h"
#include "sample/SliceLibrary.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

using namespace calctest;
constexpr double kPi = 3.14159265358979323846;

// A calculation of the type over the precession ring from `inner` to 15 mrad in steps of 10 grid pixels, at 300 kV,
// averaged over the ring's tilts where it is a scan.
void EmptyRing(RecordingCalc& c, int type, float inner)
{
    c.stem.m_fHighTension = 300.f;
    c.ms.m_nCalcType = type;
    c.ms.m_b4dStemTiltAverage = 1;
    c.ms.m_fPrecessionMin = inner;
    c.ms.m_fPrecessionMax = 15.f;
    c.ms.m_nPrecessionStep = 9;
}

TEST(CalcPreparation, PrepareCalculationRefusesWhatCannotRun)
{
    CMultiSlice library;
    ASSERT_EQ(library.Load(DOVRIN_LIBRARY_PATH, 1), 1);
    CMultiSlice unloaded;
    float result = 0;
    const std::string incomplete =
        "Slice data is incomplete. Use the \"Create Slice Data\" function in the \"Setup Multislice Parameters\" dialog!";
    struct Case {
        const char* name;
        void (*change)(RecordingCalc&, CMultiSlice& unloaded);
        std::string message;
    };
    const Case cases[] = {
        {"no microscope", [](RecordingCalc& c, CMultiSlice&) { c.m_pSTEMParams = nullptr; }, "Incomplete parameter sets."},
        {"no calculation", [](RecordingCalc& c, CMultiSlice&) { c.m_pMSParams = nullptr; }, "Incomplete parameter sets."},
        {"no library", [](RecordingCalc& c, CMultiSlice&) { c.m_pMultiSlice = nullptr; }, "Incomplete parameter sets."},
        {"no result", [](RecordingCalc& c, CMultiSlice&) { c.m_pfResult = nullptr; }, "Unprepared buffer for calculation results."},
        {"not loaded", [](RecordingCalc& c, CMultiSlice& u) { c.m_pMultiSlice = &u; }, "Multislice functions not linked."},
        {"no slices", [](RecordingCalc& c, CMultiSlice&) { c.ms.m_Slices.clear(); }, "No slice data supplied."},
        {"no stack", [](RecordingCalc& c, CMultiSlice&) { c.ms.m_SliceStack.clear(); }, "No slice data supplied."},
        {"last slice empty", [](RecordingCalc& c, CMultiSlice&) { c.ms.m_Slices.back().FreeData(); }, incomplete},
        {"slice grid", [](RecordingCalc& c, CMultiSlice&) { c.ms.m_Slices[1].Allocate(32, 16, 1); },
         "Slice no. 1 (b) has 32 x 16 pixels, but the slice grid is 32 x 32 pixels. Create the slice data again!"},
        // The thickness at the entrance plane: no slice to pass. A negative one is the whole stack.
        {"no object", [](RecordingCalc& c, CMultiSlice&) { c.ms.m_nObjectSlices = 0; }, "No object. Check slice parameters!"},
        {"whole stack", [](RecordingCalc& c, CMultiSlice&) { c.ms.m_nObjectSlices = -1; }, ""},
        // Grid pixels 1.97 mrad apart (300 kV, 1 nm); every tenth (step 9) in frequency order gives tilts
        // of 0, 3.9, 5.6, 19.7, 20.1 ... mrad, each listed within half a pixel: none reaches 8 to 15 mrad.
        {"ring without tilts", [](RecordingCalc& c, CMultiSlice&) { EmptyRing(c, CalcPrecession, 8.f); },
         "Setup failure, invalid precession parameters. Reduce step size and/or increase angular range."},
        {"tilt average without tilts", [](RecordingCalc& c, CMultiSlice&) { EmptyRing(c, CalcScanImage, 8.f); },
         "Setup failure, invalid precession parameters for the tilt average. Reduce step size and/or increase angular "
         "range."},
        // The same ring from 0 mrad holds the untilted beam; a propagation uses no ring.
        {"ring with the untilted beam", [](RecordingCalc& c, CMultiSlice&) { EmptyRing(c, CalcPrecession, 0.f); }, ""},
        {"propagation beside a ring without tilts",
         [](RecordingCalc& c, CMultiSlice&) { EmptyRing(c, CalcProbePropagation, 8.f); }, ""},
        {"ready", [](RecordingCalc&, CMultiSlice&) {}, ""},
    };
    for (const Case& k : cases) {
        RecordingCalc c;
        UseVacuum(c.ms, 32, 32, 1.f, 3, 0.2f);
        c.ms.m_Slices.push_back(c.ms.m_Slices[0]);
        c.ms.m_Slices[1].SetTitle("b");
        c.m_pMultiSlice = &library;
        c.m_pfResult = &result;
        k.change(c, unloaded);
        c.m_strMessage = "old";
        EXPECT_EQ(c.PrepareCalculation(), k.message.empty() ? 1 : 0) << k.name;
        EXPECT_EQ(c.m_strMessage, k.message.empty() ? "old" : k.message) << k.name;
    }
    // A successful check leaves the library holding fresh calculation data.
    int status = 0;
    library.m_lpGetStatus(&status);
    EXPECT_EQ(status, DOVRIN_STATUS_DATA);
}

TEST(CalcPreparation, ObjectStackAndOnePropagatorPerDistinctThickness)
{
    struct Case {
        std::vector<float> thickness;
        int objectSlices;
        int propagators, objSlices;
        const char* message;
    };
    const Case cases[] = {
        {{0.2f, 0.2004f, 0.1996f}, 6, 1, 6, ""},  // equal within 0.001 nm
        {{0.2f, 0.3f, 0.2f}, 6, 2, 6, ""},
        {{0.2f, 0.3f, 0.4f}, 4, 3, 4, ""},
        {{0.2f, 0.3f}, 100, 2, 6, ""},            // more than the stack: the whole stack
        {{0.2f, 0.3f}, -1, 2, 6, ""},             // negative: the whole stack
        {{0.2f, 0.3f}, 0, 0, 0, "No object. Check slice parameters!"},
    };
    for (const Case& k : cases) {
        RecordingCalc c;
        UseVacuum(c.ms, 32, 32, 1.f, 6, 0.2f);
        c.ms.m_Slices.resize(k.thickness.size(), c.ms.m_Slices[0]);
        for (size_t i = 0; i < k.thickness.size(); ++i)
            c.ms.m_Slices[i].m_fThickness = k.thickness[i];
        for (size_t i = 0; i < c.ms.m_SliceStack.size(); ++i)
            c.ms.m_SliceStack[i] = unsigned(i % k.thickness.size());
        c.ms.m_nObjectSlices = k.objectSlices;
        c.SetUpEngine();
        const int r = c.PrepareObjectAndPropagators(0, 1);
        EXPECT_EQ(c.m_strMessage, k.message);
        EXPECT_EQ(r, *k.message ? 0 : 1);
        if (r) {
            EXPECT_EQ(c.m_MS.GetNumPropagators(), k.propagators);
            EXPECT_EQ(c.m_pfPropagators.size(), size_t(k.propagators) * 32 * 32);
            EXPECT_EQ(c.m_MS.GetNumObjSlices(), k.objSlices);
        }
        EXPECT_TRUE(c.Logged("Preparing object transmission functions."));
    }
}

TEST(CalcPreparation, ObjectPreparationRefusesASliceOffTheGridAndDoesNothingWithoutAPath)
{
    RecordingCalc c;
    UseVacuum(c.ms, 32, 32, 1.f, 2, 0.2f);
    c.ms.m_Slices[0].Allocate(16, 32, 1);
    c.SetUpEngine();
    EXPECT_EQ(c.PrepareObjectAndPropagators(0, 0), 1);
    EXPECT_EQ(c.m_MS.GetNumObjSlices(), 0);
    EXPECT_EQ(c.PrepareObjectAndPropagators(0, 1), 0);
    EXPECT_EQ(c.m_strMessage, "Slice no. 0 (vacuum) has 16 x 32 pixels, but the slice grid is 32 x 32 pixels. Create "
                              "the slice data again!");
}

TEST(CalcPreparation, DetectorFunctionsOnlyForIntegratingDetectors)
{
    RecordingCalc c;
    UseVacuum(c.ms, 64, 64, 2.f, 2, 0.2f);
    c.SetUpEngine();
    ASSERT_EQ(c.PrepareObjectAndPropagators(0, 1), 1);
    c.stem.m_Detectors = {Ring(0.f, 10.f), Ring(15.f, 25.f)};  // the grid reaches 31 mrad
    EXPECT_EQ(c.PrepareDetectors(0, 1, DetDiffractionAvg | DetImageAvg), 1);
    EXPECT_TRUE(c.m_pfDetFunctions.empty());
    EXPECT_EQ(c.PrepareDetectors(0, 1, DetIntegrated), 1) << c.m_strMessage;
    ASSERT_EQ(c.m_pfDetFunctions.size(), 2u * 64 * 64);
    EXPECT_EQ(c.m_MS.GetNumDetectors(), 2);
    // Pixels inside each ring: the ring's area over the area of a frequency pixel.
    const double lambda = c.m_MS.GetWavelength(), dk = 1.0 / 2.0;  // 1/nm
    for (int d = 0; d < 2; ++d) {
        int inside = 0;
        for (int i = 0; i < 64 * 64; ++i)
            inside += c.m_pfDetFunctions[size_t(d) * 64 * 64 + size_t(i)] > 0.5f;
        const double k1 = (d ? 15 : 0) * 1e-3 / lambda, k2 = (d ? 25 : 10) * 1e-3 / lambda;
        EXPECT_NEAR(inside / (kPi * (k2 * k2 - k1 * k1) / (dk * dk)), 1.0, 0.05) << d;
    }
    c.stem.m_Detectors.clear();
    EXPECT_EQ(c.PrepareDetectors(0, 1, DetIntegrated), 0);
    EXPECT_EQ(c.m_strMessage, "Found no detector definitions. Setup detectors in the microscope parameters!");
    c.m_MS.SetGridSize(0, 64);
    EXPECT_EQ(c.PrepareDetectors(0, 1, DetIntegrated), 0);
    EXPECT_EQ(c.m_strMessage, "Invalid grid size setup in QMS core.");
    c.m_pMSParams = nullptr;
    EXPECT_EQ(c.PrepareDetectors(0, 1, DetIntegrated), 0);
    EXPECT_EQ(c.m_strMessage, "Internal link error: Multislice parameters not found.");
}

// A detector's sensitivity profile is the table the start read, checked and handed on: the run reads
// no file (the one named holds other samples by then), and a detector whose profile no table was
// handed on for stops the preparation, naming it, instead of reading the file or running at
// sensitivity 1.
TEST(CalcPreparation, DetectorProfilesAreTheTablesHandedOnNeverTheFiles)
{
    RecordingCalc c;
    UseVacuum(c.ms, 64, 64, 2.f, 2, 0.2f);
    c.SetUpEngine();
    ASSERT_EQ(c.PrepareObjectAndPropagators(0, 1), 1);
    testsupport::ScratchDir dir;
    const std::string path = dir.file("profile.txt");
    testsupport::WriteBytes(path, "2 1\n1\n1\n");
    c.stem.m_Detectors = {Ring(0.f, 10.f), Ring(15.f, 25.f)};
    c.stem.m_Detectors[1].m_strProfile = path;
    QMultiSlice::SensitivityTable half;
    half.file = path;
    half.count = 2;
    half.reference = 1.f;
    half.samples = 2;
    half.values.assign(12, 0.f);
    half.values[0] = half.values[1] = 0.5f;
    c.m_DetectorProfiles = {QMultiSlice::SensitivityTable{}, half};
    ASSERT_EQ(c.PrepareDetectors(0, 1, DetIntegrated), 1) << c.m_strMessage;
    for (int d = 0; d < 2; ++d) {
        int inside = 0;
        for (int i = 0; i < 64 * 64; ++i) {
            const float v = c.m_pfDetFunctions[size_t(d) * 64 * 64 + size_t(i)];
            ASSERT_TRUE(v == 0.f || v == (d ? 0.5f : 1.f)) << d << " " << i << " " << v;
            inside += v > 0.f;
        }
        EXPECT_GT(inside, 0) << d;
    }
    // No table for the profile named, or one of another file.
    for (const auto& tables : {std::vector<QMultiSlice::SensitivityTable>{},
                               std::vector<QMultiSlice::SensitivityTable>{half, QMultiSlice::SensitivityTable{}},
                               std::vector<QMultiSlice::SensitivityTable>{{}, {dir.file("other.txt"), 2, 1.f, 2,
                                                                               half.values}}}) {
        c.m_DetectorProfiles = tables;
        EXPECT_EQ(c.PrepareDetectors(0, 1, DetIntegrated), 0);
        EXPECT_EQ(c.m_strMessage, "The sensitivity profile of detector # 1 (" + path +
                                      ") was not read where the calculation started.");
    }
}

// The incident wave as a pass starts from it: offset to the origin without defocus or tilt.
std::vector<fcmplx> StartWave(RecordingCalc& c)
{
    EXPECT_EQ(c.m_MS.OffsetIncomingWave(CodeCPU, 0.f, 0.f, 0.f, 0, 0, 0), 0);
    int nx = 0, ny = 0;
    c.m_MS.GetGridSize(nx, ny);
    const fcmplx* w = c.m_MS.GetIncomingWave_h(0);
    return std::vector<fcmplx>(w, w + size_t(nx) * size_t(ny));
}

class IncidentWave : public testing::Test {
protected:
    void SetUp() override
    {
        UseVacuum(c.ms, 64, 64, 2.f, 2, 0.2f);
        c.ms.m_nRepeatX = 2;  // 128 x 64 pixels over 4 x 2 nm
        c.stem.m_fAperture = 25.f;
        c.stem.m_fApertureSmoothness = 0.f;
        c.stem.m_Detectors = {Ring(0.f, 50.f)};
        c.PrepareCPU(1, DetIntegrated);
    }
    RecordingCalc c;
};

TEST_F(IncidentWave, HasUnitIntensityInsideTheAperture)
{
    EXPECT_FLOAT_EQ(c.ms.m_fSamplingX, 2.f / 64);
    EXPECT_FLOAT_EQ(c.ms.m_fSamplingY, 2.f / 64);
    const std::vector<fcmplx> w = StartWave(c);
    double total = 0;
    int lit = 0;
    for (const fcmplx& v : w) {
        total += std::norm(v);
        lit += std::norm(v) > 0.f;
    }
    EXPECT_NEAR(total, 1.0, 1e-5);
    // Lit pixels: the aperture disc of radius alpha / lambda over pixels of 1/4 x 1/2 nm^-1.
    const double lambda = 1.239842447 / std::sqrt((300.0 + 1022.0) * 300.0), k = 25e-3 / lambda;
    EXPECT_NEAR(lit / (kPi * k * k / (0.25 * 0.5)), 1.0, 0.03);
    EXPECT_TRUE(c.Logged("Preparing incident probe function."));
}

TEST_F(IncidentWave, UsesOnlyTheFirst24Aberrations)
{
    const std::vector<fcmplx> plain = StartWave(c);
    // Aberrations beyond the probe generator's 24 are not read, however many the record names.
    c.stem.m_nAberrations = 30;
    for (int i = 24; i < 30; ++i)
        c.stem.m_afAberrations[i][0] = c.stem.m_afAberrations[i][1] = 1e5f;
    ASSERT_EQ(c.PrepareIncidentWave(0, 1), 1);
    EXPECT_EQ(StartWave(c), plain);
    // Pair 1, the defocus, counts only when the record names at least two.
    c.stem.m_afAberrations[1][0] = 50.f;
    c.stem.m_nAberrations = 1;
    ASSERT_EQ(c.PrepareIncidentWave(0, 1), 1);
    EXPECT_EQ(StartWave(c), plain);
    c.stem.m_nAberrations = 30;
    ASSERT_EQ(c.PrepareIncidentWave(0, 1), 1);
    const std::vector<fcmplx> defocused = StartWave(c);
    ASSERT_EQ(defocused.size(), plain.size());
    // A defocus changes only phases: the intensities stay, and the phase at k is pi lambda z k^2 apart.
    const double lambda = 1.239842447 / std::sqrt((300.0 + 1022.0) * 300.0);
    int compared = 0;
    for (int j = 0; j < 64; ++j)
        for (int i = 0; i < 128; ++i) {
            const size_t p = size_t(j) * 128 + size_t(i);
            EXPECT_NEAR(std::norm(defocused[p]), std::norm(plain[p]), 1e-7f);
            if (std::norm(plain[p]) == 0.f)
                continue;
            const double kx = QMultiSlice::FrequencyIndex(i, 128) / 4.0, ky = QMultiSlice::FrequencyIndex(j, 64) / 2.0;
            const double expected = std::remainder(kPi * lambda * 50.0 * (kx * kx + ky * ky), 2 * kPi);
            const double d = std::remainder(std::arg(defocused[p] / plain[p]) - expected, 2 * kPi);
            const double dm = std::remainder(std::arg(defocused[p] / plain[p]) + expected, 2 * kPi);
            EXPECT_LT(std::min(std::fabs(d), std::fabs(dm)), 2e-3) << i << "," << j;
            ++compared;
        }
    EXPECT_GT(compared, 100);
}

TEST_F(IncidentWave, RefusesAnEmptySliceGridAndATiltedWaveWithoutTheGPUPath)
{
    c.ms.m_nNX = 0;
    EXPECT_EQ(c.PrepareIncidentWave(0, 1), 0);
    EXPECT_EQ(c.m_strMessage, "Slices have zero size. Check slice definitions!");
    EXPECT_EQ(c.ms.m_fSamplingX, 0.f);
    c.ms.m_nNX = 64;
    QProbeParams p;
    c.GetProbeParams(p, c.m_MS.GetWavelength());
    EXPECT_EQ(c.PrepareTiltedWave(&p), 0);
    EXPECT_EQ(c.m_strMessage, "Failed to transfer wave function to QMS module (code 101).");
    EXPECT_EQ(c.PrepareTiltedWave(nullptr), 0);
    EXPECT_EQ(c.m_strMessage, "Parameter objects not found.");
}

TEST(CalcPreparation, GPUMemoryDemandByHand)
{
    RecordingCalc c;
    UseVacuum(c.ms, 64, 64, 2.f, 4, 0.2f);
    c.ms.m_Slices.push_back(c.ms.m_Slices[0]);
    c.ms.m_Slices[1].m_fThickness = 0.3f;
    c.ms.m_Slices[1].SetVariationCount(2);
    c.stem.m_nDetectors = 2;
    c.SetUpEngine();
    uint64_t full = 1, onDemand = 1;
    // a = 4096 points: 64a base, 8a per detector, 8a per distinct thickness (2), 8a per variant (3).
    ASSERT_EQ(c.GetGPUMemoryDemand(DetIntegrated, full, onDemand), 1);
    EXPECT_EQ(full, 540672u);      // 120a * 1.1
    EXPECT_EQ(onDemand, 468582u);  // 104a * 1.1
    // Planes at 0, 2 and 4 of the four slices, 4 + 4 + 8 bytes per point for the three outputs.
    c.ms.m_nReadoutPeriod = 2;
    ASSERT_EQ(c.GetGPUMemoryDemand(DetImage | DetDiffractionAvg | DetWaveReal, full, onDemand), 1);
    EXPECT_EQ(full, 684851u);      // (64 + 48 + 16 + 24)a * 1.1 = 152a * 1.1
    EXPECT_EQ(onDemand, 612761u);  // 136a * 1.1
    c.m_MS.SetGridSize(0, 0);
    EXPECT_EQ(c.GetGPUMemoryDemand(DetIntegrated, full, onDemand), 0);
    EXPECT_EQ(full, 0u);
    EXPECT_TRUE(c.Logged("(CMultisliceDlg::GetGPUMemoryDemand): Error: Invalid grid size."));
    c.m_pSTEMParams = nullptr;
    EXPECT_EQ(c.GetGPUMemoryDemand(DetIntegrated, full, onDemand), 0);
    EXPECT_TRUE(c.Logged("(CMultisliceDlg::GetGPUMemoryDemand): Error: Invalid parameter object pointers."));
}

}  // namespace
