// Slice creation: the real library's SrTiO3 slices and gratings on one and on four threads, the
// worker's failure statuses through a fake library, grating order and progress, abort behind the wait
// dialog, and the reoriented [110] cell.
#include "../support/TestFiles.h"
#include "../support/WaitUntil.h"
#include "../ui/UiFixture.h"

#include "FakeRecord.h"
#include "SliceSetFile.h"
#include "params/LogFile.h"
#include "params/MainParams.h"
#include "sample/dialogs/MultisliceOptionsDlg.h"
#include "sample/dialogs/OrientCellDlg.h"
#include "sample/SliceLibrary.h"
#include "tests/support/ParamFileText.h"

#include <dlfcn.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

using testsupport::WaitUntil;

// Wavelength [nm] of electrons accelerated by U kV: hc / sqrt(eU (eU + 2 m c^2)), hc = 1.239842447 nm keV
// and 2 m c^2 = 1022 keV (the program's rounding).
float Wavelength(float kV)
{
    return static_cast<float>(1.239842447 / std::sqrt(static_cast<double>((kV + 1022.0f) * kV)));
}

class SliceCreationTest : public UiTest {
public:
    void SetUp() override
    {
        UiTest::SetUp();
        std::string error;
        for (const char* file : {"/resources/params.dlg", "/resources/sample.dlg"})
            ASSERT_TRUE(session->LoadDialogTemplateFile(std::string(KESTRAN_SOURCE_DIR) + file, &error)) << error;
        fake.Reset();
        log.SetPath(scratch.file("Log.txt"));
        params.SetLog(&log);
        params.m_STEM.m_fHighTension = 300.0f;
        params.m_nSlicingScheme = 0;
        MS().m_nNX = MS().m_nNY = 8;
        MS().m_nVariants = 1;
        MS().m_nCPUThreadsSlc = 1;
        MS().m_nMaxCPUThreads = 8;
        MS().m_strStructureFile = "/data/cells/SrTiO3.cif";
        dlg.m_pLog = &log;
        dlg.m_pMultiSlice = &lib;
        dlg.m_pParams = &params;
    }
    CMultiSliceParams& MS() { return params.m_MSParams; }
    // The worker run on this thread, as it runs once the wait dialog is up; its final status.
    int RunWorker(bool windowUp = true)
    {
        dlg.m_WaitDlg.m_bWindowReady = windowUp ? 1 : 0;
        dlg.m_WaitDlg.m_bAbort = 0;
        dlg.m_WaitDlg.m_nStatus = -1;
        CMultisliceOptionsDlg::SliceCreationThread(&dlg);
        return dlg.m_WaitDlg.m_nStatus;
    }
    std::string LogText() { return testsupport::ReadBytes(scratch.file("Log.txt")); }
    void LoadSrTiO3()
    {
        ASSERT_EQ(lib.Load(DOVRIN_LIBRARY_PATH, 4), 1);
        ASSERT_EQ(lib.LoadCell(KESTRAN_SOURCE_DIR "/data/SrTiO3.cif", 2), 0);
    }
    // The loaded library seeds its generator of a thread through its optional entry point.
    static bool LibrarySeeds()
    {
        void* handle = dlopen(DOVRIN_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
        const bool seeding = handle && dlsym(handle, "TS_SEEDRAND") != nullptr;
        if (handle)
            dlclose(handle);
        return seeding;
    }
    // Element numbers of a slice record's atoms, sorted.
    static std::vector<int> Elements(const CSliceParams& slice)
    {
        std::vector<int> z;
        for (const CAtom& atom : slice.m_Structure.m_Atoms)
            z.push_back(slice.m_Structure.m_AtomTypes[static_cast<size_t>(atom.m_nType)].m_nZ);
        std::sort(z.begin(), z.end());
        return z;
    }
    // Each record holds what a direct grating call for its slice returns (static lattice: repeatable).
    void ExpectRecordsEqualDirectGratings()
    {
        const int nx = MS().m_nNX, ny = MS().m_nNY, one = 1, zero = 0;
        const float lambda = Wavelength(params.m_STEM.m_fHighTension);
        std::vector<float> direct(static_cast<size_t>(nx * ny * 2));
        for (int j = 1; j <= MS().m_nSlices; ++j) {
            int error = -1;
            lib.m_lpGetSlcPgr(&j, &nx, &ny, &one, &one, &zero, &zero, &zero, &lambda, direct.data(), &error);
            ASSERT_EQ(error, 0);
            CSliceParams& record = MS().m_Slices[static_cast<size_t>(j - 1)];
            ASSERT_NE(record.GetVariation(0), nullptr);
            EXPECT_EQ(std::memcmp(record.GetVariation(0), direct.data(), direct.size() * sizeof(float)), 0) << j;
        }
    }
    // Runs the worker on one and on four threads: each run passes check, its records hold the direct
    // gratings, and the two runs agree bit for bit.
    void OnOneAndFourThreads(const std::function<void()>& check)
    {
        std::vector<std::vector<float>> single;
        for (int threads : {1, 4}) {
            SCOPED_TRACE(threads);
            MS().m_nCPUThreadsSlc = threads;
            ASSERT_EQ(RunWorker(), 0);
            check();
            ExpectRecordsEqualDirectGratings();
            if (threads == 1)
                single = Gratings();
            else
                EXPECT_TRUE(Gratings() == single) << "four threads differ from one";
        }
    }
    // After a creation that stopped: a record counts as made exactly when every grating of it was computed
    // (the fake marks each with its call number, from 1), and each other one carries the reason.
    void ExpectMadeExactlyWhenComputed(SliceMade reason)
    {
        for (size_t k = 0; k < MS().m_Slices.size(); ++k) {
            CSliceParams& record = MS().m_Slices[k];
            bool computed = record.m_bAllocated != 0;
            for (unsigned v = 0; computed && v < record.m_nVariations; ++v)
                computed = reinterpret_cast<const float*>(record.GetVariation(static_cast<int>(v)))[1] != 0.0f;
            EXPECT_EQ(record.m_Made, computed ? SliceMade::Made : reason) << "slice " << k;
        }
    }
    // Copies of every record's gratings.
    std::vector<std::vector<float>> Gratings()
    {
        std::vector<std::vector<float>> all;
        for (CSliceParams& record : MS().m_Slices)
            for (unsigned v = 0; v < record.m_nVariations; ++v) {
                const float* data = reinterpret_cast<const float*>(record.GetVariation(static_cast<int>(v)));
                all.emplace_back(data, data + record.m_nVariationSize / 4);
            }
        return all;
    }

    FakeRecord& fake = TheFakeRecord();
    testsupport::ScratchDir scratch;
    CLogFile log;
    CMainParams params;
    CMultiSlice lib;
    CMultisliceOptionsDlg dlg;
};

TEST_F(SliceCreationTest, SrTiO3SlicesAndGratingsOnOneAndOnFourThreads)
{
    LoadSrTiO3();
    MS().m_nNX = MS().m_nNY = 64;
    MS().m_nSlices = 5;  // ignored by automatic slicing
    OnOneAndFourThreads([&] {
        // Atomic planes at z = 0 (Sr O) and z = c/2 (Ti O2).
        ASSERT_EQ(MS().m_nSlices, 2);
        ASSERT_EQ(MS().m_Slices.size(), 2u);
        EXPECT_EQ(MS().m_SliceStack, (std::vector<unsigned>{0, 1}));
        EXPECT_FLOAT_EQ(MS().m_fCellX, 0.3905f);
        EXPECT_FLOAT_EQ(MS().m_fCellY, 0.3905f);
        EXPECT_FLOAT_EQ(MS().m_fCellZ, 0.3905f);
        EXPECT_FLOAT_EQ(MS().m_fSamplingX, 0.3905f / 64);
        EXPECT_FLOAT_EQ(MS().m_fSamplingY, 0.3905f / 64);
        for (const CSliceParams& record : MS().m_Slices) {
            EXPECT_NEAR(record.m_fThickness, 0.19525f, 1e-6f);
            EXPECT_EQ(record.m_fHighTension, 300.0f);
            EXPECT_EQ(record.m_nNX, 64);
            EXPECT_EQ(record.m_nVariations, 1u);
            EXPECT_STREQ(record.m_szFileName, "/data/cells/SrTiO3.cif");
            EXPECT_NEAR(record.m_Structure.m_fCellC, 0.19525f, 1e-6f);
        }
        EXPECT_EQ(Elements(MS().m_Slices[0]), (std::vector<int>{8, 38}));
        EXPECT_EQ(Elements(MS().m_Slices[1]), (std::vector<int>{8, 8, 22}));
    });
    const std::string text = LogText();
    EXPECT_NE(text.find("- The super-cell was partitioned into 2 slices along z."), std::string::npos);
    EXPECT_NE(text.find("  - Phase grating size (64 x 64) pixels."), std::string::npos);
}

TEST_F(SliceCreationTest, SrTiO3Along110GivesFourSlicesThatAlternateSrTiOAndO2)
{
    LoadSrTiO3();
    COrientCellDlg orient;
    float lengths[3], angles[3];
    int atoms = 0, error = -1;
    lib.m_lpGetCellInfo(lengths, angles, &atoms, &error);
    ASSERT_EQ(error, 0);
    orient.m_InStruct.m_fCellA = lengths[0];
    orient.m_InStruct.m_fCellB = lengths[1];
    orient.m_InStruct.m_fCellC = lengths[2];
    orient.m_InStruct.m_fAlpha = angles[0];
    orient.m_InStruct.m_fBeta = angles[1];
    orient.m_InStruct.m_fGamma = angles[2];
    const CV3D projection(1, 1, 0);
    CV3D up, size;
    ASSERT_EQ(orient.SuggestOrientSize(projection, up, size), 1);
    EXPECT_TRUE(CV3D::IsEqual(up, CV3D(0, 0, 1)));
    const float a = 0.3905f, diagonal = a * std::sqrt(2.0f);
    EXPECT_NEAR(size.x, diagonal, 1e-6f);
    EXPECT_NEAR(size.y, a, 1e-6f);
    EXPECT_NEAR(size.z, diagonal, 1e-6f);
    error = -1;
    lib.m_lpOrientCell2(&projection.x, &projection.y, &projection.z, &up.x, &up.y, &up.z, &size.x, &size.y, &size.z,
                        &error);
    ASSERT_EQ(error, 0);

    MS().m_nNX = 48;
    MS().m_nNY = 32;
    OnOneAndFourThreads([&] {
        ASSERT_EQ(MS().m_nSlices, 4);
        EXPECT_NEAR(MS().m_fCellZ, diagonal, 1e-5f);
        // (110) planes a√2/4 apart: Sr Ti O and O2 in turn (10 atoms in the doubled cell).
        const std::vector<int> srTiO{8, 22, 38}, o2{8, 8};
        const bool srTiOFirst = Elements(MS().m_Slices[0]) == srTiO;
        for (size_t j = 0; j < 4; ++j) {
            const CSliceParams& record = MS().m_Slices[j];
            EXPECT_NEAR(record.m_fThickness, diagonal / 4, 1e-5f);
            EXPECT_EQ(Elements(record), ((j % 2 == 0) == srTiOFirst) ? srTiO : o2) << j;
        }
    });
}

TEST_F(SliceCreationTest, FailureStatuses)
{
    struct Case {
        const char* what;
        std::function<void(SliceCreationTest&)> arrange;
        int status;
        const char* logged;  // a line the log must hold, or null
        bool windowUp = true;
    };
    const Case cases[] = {
        {"no parameters", [](SliceCreationTest& t) { t.dlg.m_pParams = nullptr; }, 2, nullptr},
        {"no library", [](SliceCreationTest& t) { t.lib.Unload(); }, 2, nullptr},
        {"high tension 0", [](SliceCreationTest& t) { t.params.m_STEM.m_fHighTension = 0; }, 3, nullptr},
        {"high tension negative", [](SliceCreationTest& t) { t.params.m_STEM.m_fHighTension = -5; }, 3, nullptr},
        {"grid 0", [](SliceCreationTest& t) { t.MS().m_nNX = 0; }, 5, nullptr},
        {"grid negative", [](SliceCreationTest& t) { t.MS().m_nNY = -4; }, 5, nullptr},
        {"no slice made", [](SliceCreationTest& t) { t.fake.slices = 0; }, 5, nullptr},
        {"scattering amplitudes refused",
         [](SliceCreationTest& t) {
             t.fake.scatteringError = 4;
             t.fake.errorText = "no scattering factor for element 119";
         },
         8, "ERROR: no scattering factor for element 119"},
        {"cell information refused", [](SliceCreationTest& t) { t.fake.cellInfoError = 2; }, 10, nullptr},
        {"slice information refused", [](SliceCreationTest& t) { t.fake.sliceInfoError = 1; }, 10, nullptr},
        {"slice atoms refused",
         [](SliceCreationTest& t) {
             t.fake.atomsPerSlice = 3;
             t.fake.sliceAtomsError = 5;
         },
         14, "ERROR: Failed to retreive atom list."},
        {"grating failed on the worker",
         [](SliceCreationTest& t) {
             t.fake.failGrating = 2;
             t.fake.errorText = "grating out of memory";
         },
         11, "ERROR: grating out of memory"},
        {"grating failed on a sub-thread",
         [](SliceCreationTest& t) {
             t.MS().m_nCPUThreadsSlc = 3;
             t.MS().m_nVariants = 4;
             t.fake.failGrating = 5;
             t.fake.errorText = "grating out of memory";
         },
         11, " Sub-thread failed."},
        {"last grating failed on a sub-thread",
         [](SliceCreationTest& t) {
             t.MS().m_nCPUThreadsSlc = 2;
             t.fake.failGrating = 2;
         },
         11, " Sub-thread failed."},
        {"third thread start refused",
         [](SliceCreationTest& t) {
             t.MS().m_nCPUThreadsSlc = 4;
             t.MS().m_nVariants = 3;
             auto starts = std::make_shared<int>(0);
             t.dlg.m_BeginThread = [starts](CWinThread::Procedure p, void* arg, int priority, size_t stack) {
                 return ++*starts == 3 ? nullptr : CWinThread::Begin(p, arg, priority, stack);
             };
         },
         11, "ERROR: Failed to start a phase-grating thread."},
        {"the wait dialog never appeared", [](SliceCreationTest& t) { t.dlg.m_nWindowWaitMs = 30; }, 12, nullptr,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.Reset();
        lib.Unload();
        ASSERT_EQ(lib.Load(FAKE_DOVRIN_UPPER, 4), 1);
        params.m_STEM.m_fHighTension = 300.0f;
        MS().m_nNX = MS().m_nNY = 8;
        MS().m_nVariants = 1;
        MS().m_nCPUThreadsSlc = 1;
        dlg.m_pParams = &params;
        dlg.m_BeginThread = [](CWinThread::Procedure p, void* arg, int priority, size_t stack) {
            return CWinThread::Begin(p, arg, priority, stack);
        };
        c.arrange(*this);
        EXPECT_EQ(RunWorker(c.windowUp), c.status);
        EXPECT_EQ(fake.gratingsRunning, 0);
        EXPECT_TRUE(MS().m_SliceStack.empty());
        ExpectMadeExactlyWhenComputed(SliceMade::CreationFailed);
        if (c.logged) {
            EXPECT_NE(LogText().find(c.logged), std::string::npos) << c.logged;
        }
    }
}

TEST_F(SliceCreationTest, OneThreadComputesTheVariantsOfEachSliceInTurnAndCountsToTheLast)
{
    ASSERT_EQ(lib.Load(FAKE_DOVRIN_UPPER, 1), 1);
    fake.slices = 2;
    MS().m_nVariants = 3;
    fake.holdFrom = 6;
    fake.holdGratings = 1;
    std::thread worker([&] { RunWorker(); });
    ASSERT_TRUE(WaitUntil([&] { return fake.gratingCalls == 6; }));
    // The last grating is under way: the text names it.
    EXPECT_EQ(dlg.m_WaitDlg.GetMessage(),
              " Creation of slice data. Please wait!\r\n Currently: Calculation of phase grating 6 of 6 (83%) ...");
    fake.holdGratings = 0;
    worker.join();
    ASSERT_EQ(dlg.m_WaitDlg.m_nStatus, 0);
    EXPECT_EQ(fake.GratingOrder(), (std::vector<int>{1, 1, 1, 2, 2, 2}));
    for (const CSliceParams& record : MS().m_Slices)
        EXPECT_EQ(record.m_Made, SliceMade::Made);
    // The fake marks each grating with its slice and call number: call k is slice (k-1)/3+1, variant (k-1)%3+1.
    for (int j = 0; j < 2; ++j)
        for (int v = 0; v < 3; ++v) {
            const float* g = reinterpret_cast<const float*>(MS().m_Slices[static_cast<size_t>(j)].GetVariation(v));
            EXPECT_EQ(g[0], float(j + 1));
            EXPECT_EQ(g[1], float(j * 3 + v + 1));
            EXPECT_EQ(g[2 * 63 + 1], float(j * 3 + v + 1));
        }
    EXPECT_STREQ(MS().m_Slices[0].m_szTitle, "fake slice 1");
}

TEST_F(SliceCreationTest, SlicingSchemeTitlesAndAtomLists)
{
    ASSERT_EQ(lib.Load(FAKE_DOVRIN_UPPER, 1), 1);
    // Equidistant: the page's count is passed; automatic: 0.
    params.m_nSlicingScheme = 1;
    MS().m_nSlices = 3;
    MS().m_bSliceReversed = 1;
    fake.titleError = 1;
    fake.atomsPerSlice = 4;
    fake.atomsReported = 9;  // more than the arrays hold
    ASSERT_EQ(RunWorker(), 0);
    EXPECT_EQ(fake.lastSliceRequest, 3);
    EXPECT_EQ(fake.lastReverse, 1);
    ASSERT_EQ(MS().m_Slices.size(), 3u);
    EXPECT_STREQ(MS().m_Slices[1].m_szTitle, "slice 002 - SrTiO3.cif");
    EXPECT_EQ(MS().m_Slices[1].m_Structure.m_Atoms.size(), 4u);
    EXPECT_EQ(MS().m_SliceStack, (std::vector<unsigned>{0, 1, 2}));

    fake.Reset();
    params.m_nSlicingScheme = 0;
    fake.slices = 2;
    ASSERT_EQ(RunWorker(), 0);
    EXPECT_EQ(fake.lastSliceRequest, 0);
    EXPECT_EQ(MS().m_nSlices, 2);
    EXPECT_TRUE(MS().m_Slices[0].m_Structure.m_Atoms.empty());
}

TEST_F(SliceCreationTest, AbortWithFourThreadsEndsAfterTheRunningGratings)
{
    ASSERT_EQ(lib.Load(FAKE_DOVRIN_UPPER, 4), 1);
    MS().m_nCPUThreadsSlc = 4;
    // The smallest grid the start takes.
    dlg.m_CreatePage.m_nNX = dlg.m_CreatePage.m_nNY = 32;
    dlg.m_CreatePage.m_nVariants = 10;
    fake.holdGratings = 1;
    ui->SetAutoAdvance(true);
    ui->Then([&] {
        ASSERT_TRUE(WaitUntil([&] { return fake.gratingsRunning == 4; }));
        EXPECT_TRUE(UserInput::Click(Item(dlg.m_WaitDlg, CWaitDlg::IDC_ABORT)));
    });
    ui->Then([&] {
        EXPECT_FALSE(dlg.m_WaitDlg.EndRequested());
        fake.holdGratings = 0;
    });
    EXPECT_EQ(dlg.StartSliceCreation(), 0);
    // Nothing runs once the dialog has closed; the four gratings under way were the last ones.
    EXPECT_EQ(dlg.m_WaitDlg.m_nStatus, 1);
    EXPECT_EQ(fake.gratingsRunning, 0);
    EXPECT_EQ(fake.gratingCalls, 4);
    EXPECT_TRUE(MS().m_SliceStack.empty());
    EXPECT_EQ(ui->MessageBoxes().size(), 0u);
    // Four of the ten gratings of the first slice, none of the second: neither was made.
    ASSERT_EQ(MS().m_Slices.size(), 2u);
    ExpectMadeExactlyWhenComputed(SliceMade::CreationAborted);
    EXPECT_EQ(MS().m_Slices[0].m_Made, SliceMade::CreationAborted);
}

TEST_F(SliceCreationTest, StartShowsTheFailureAndCopiesThePageValues)
{
    ASSERT_EQ(lib.Load(FAKE_DOVRIN_UPPER, 4), 1);
    dlg.m_CreatePage.m_nNX = 48;
    dlg.m_CreatePage.m_nNY = 36;
    dlg.m_CreatePage.m_nVariants = 2;
    dlg.m_CreatePage.m_nSlices = 3;
    MS().m_nRepeatZ = 5;
    fake.scatteringError = 4;
    ui->SetAutoAdvance(true);
    ui->ExpectMessageBox("Slice creation failed. Failed to prepare scattering amplitudes.", IDOK);
    EXPECT_EQ(dlg.StartSliceCreation(), 0);
    EXPECT_EQ(MS().m_nNX, 48);
    EXPECT_EQ(MS().m_nNY, 36);
    EXPECT_EQ(MS().m_nVariants, 2);
    EXPECT_EQ(MS().m_nRepeatZ, 1);
    EXPECT_NE(LogText().find("ERROR: Slice creation failed. Failed to prepare scattering amplitudes."),
              std::string::npos);

    // Success closes the dialog with OK.
    fake.scatteringError = 0;
    EXPECT_EQ(dlg.StartSliceCreation(), 1);
    EXPECT_EQ(MS().m_Slices.size(), 2u);  // automatic slicing of the fake
    EXPECT_EQ(MS().m_Slices[0].m_nVariations, 2u);
}

TEST_F(SliceCreationTest, AWorkerThatCannotStartOpensNoDialog)
{
    ASSERT_EQ(lib.Load(FAKE_DOVRIN_UPPER, 4), 1);
    dlg.m_BeginThread = [](CWinThread::Procedure, void*, int, size_t) { return std::unique_ptr<CWinThread>(); };
    ui->ExpectMessageBox("Slice creation failed. Thread communication failed.", IDOK);
    EXPECT_EQ(dlg.StartSliceCreation(), 0);
    EXPECT_EQ(ui->MessageBoxes().size(), 1u);
}

TEST_F(SliceCreationTest, AFixedSeedWordRepeatsAFrozenLatticeCreation)
{
    LoadSrTiO3();
    if (!LibrarySeeds())
        GTEST_SKIP() << "the slice library has no seeding entry point";
    MS().m_nNX = MS().m_nNY = 32;
    MS().m_nVariants = 3;
    MS().m_bFrozenLattice = 1;
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        MS().m_nCPUThreadsSlc = threads;
        lib.SetSeedWord(1234);
        ASSERT_EQ(RunWorker(), 0);
        const auto first = Gratings();
        lib.SetSeedWord(1234);
        ASSERT_EQ(RunWorker(), 0);
        EXPECT_TRUE(Gratings() == first);
        lib.SetSeedWord(4321);
        ASSERT_EQ(RunWorker(), 0);
        EXPECT_FALSE(Gratings() == first);
    }
}

// Frozen-lattice variants on several creation threads: every grating of a creation is seeded with a
// seed of its own, so no two of 600 variants x 2 slices are equal; a second creation in the same
// session continues the seed word and repeats none of the first's gratings.
TEST_F(SliceCreationTest, FrozenLatticeGratingsOfACreationAndOfTheNextAreAllDistinct)
{
    LoadSrTiO3();
    if (!LibrarySeeds())
        GTEST_SKIP() << "the slice library has no seeding entry point";
    MS().m_nNX = MS().m_nNY = 8;
    MS().m_nVariants = 600;
    MS().m_bFrozenLattice = 1;
    MS().m_nCPUThreadsSlc = 4;
    ASSERT_EQ(RunWorker(), 0);
    ASSERT_EQ(MS().m_Slices.size(), 2u);
    auto all = Gratings();
    ASSERT_EQ(all.size(), 1200u);
    ASSERT_EQ(RunWorker(), 0);
    const auto second = Gratings();
    ASSERT_EQ(second.size(), 1200u);
    all.insert(all.end(), second.begin(), second.end());
    std::sort(all.begin(), all.end());
    const auto same = std::adjacent_find(all.begin(), all.end());
    EXPECT_EQ(same, all.end()) << "found " << all.end() - std::unique(all.begin(), all.end())
                               << " repeated gratings among two creations";
}

}  // namespace

// Every value slice creation uses is checked where it starts, whatever its source: one that Setup.prm
// or a parameter file holds outside its range, or that is no number there, is refused naming the field,
// the value and the file before anything changes; the slices made before stay, no grating is computed.
// The same file with the value in range creates.
TEST_F(SliceCreationTest, AValueFromSetupOrAParameterFileOutsideItsRangeIsRefusedAtTheStart)
{
    struct Case {
        const char* what;
        slicesetfile::Lines lines;
        const char* refusal;  // "<field> is <value>", "it takes ..."; null: none
        const char* range;
    };
    const Case cases[] = {
        {"nothing outside", {}, nullptr, nullptr},
        {"grid 0", {{43, "0"}}, "Horizontally (X) is 0", "an integer between 32 and 8192"},
        {"repetition 100000", {{33, "100000"}}, "Periodic repetition for larger wave function (X) is 100000",
         "an integer between 1 and 100"},
        // With the fixed absorption on: -1 gave a brighter column than the beam, -5 more than the
        // beam itself, 1e30 nothing at all.
        {"absorption -1", {{20, "1"}, {21, "-1"}}, "Fix absorption parameter is -1", "a number between 0 and 1"},
        {"absorption -5", {{20, "1"}, {21, "-5"}}, "Fix absorption parameter is -5", "a number between 0 and 1"},
        {"absorption 1e30", {{20, "1"}, {21, "1e30"}}, "Fix absorption parameter is 1e+30",
         "a number between 0 and 1"},
        {"absorption unused", {{20, "0"}, {21, "-5"}}, nullptr, nullptr},
        {"variants 0", {{40, "0"}}, "Atomic configurations is 0", "an integer between 1 and 1000"},
        {"a Debye-Waller switch that is no number", {{18, "nan"}}, "Apply Debye-Waller factors is nan",
         "an integer between 0 and 1"},
        {"a grid that is no number", {{44, "0x10"}}, "Vertically (Y) is 0x10", "an integer between 32 and 8192"},
        {"processes that are no number", {{38, "abc"}},
         "Processes on CPU (Slice Transmission Function Calculations) is abc", "an integer between 0 and 8"},
    };
    const std::string sound = slicesetfile::SoundText(scratch);
    for (bool setupFile : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (setupFile ? " in Setup.prm" : " in a parameter file"));
            fake.Reset();
            lib.Unload();
            ASSERT_EQ(lib.Load(FAKE_DOVRIN_UPPER, 4), 1);
            const std::string path = scratch.file(setupFile ? "Setup.prm" : "my set.prm");
            const std::string source = setupFile ? ValueSource::kSetupFile : ValueSource::ParameterFile(path);
            CMainParams read;
            slicesetfile::Read(sound, c.lines, path, source, log, read);
            ASSERT_FALSE(HasFatalFailure());

            CMultisliceOptionsDlg start;
            start.m_pLog = &log;
            start.m_pMultiSlice = &lib;
            start.m_pParams = &read;
            ASSERT_TRUE(start.Create(CMultisliceOptionsDlg::IDD));
            ui->SetAutoAdvance(true);
            const size_t boxes = ui->MessageBoxes().size();
            const std::string message = c.refusal ? std::string("Error: ") + c.refusal + " (" + source +
                                                        "), it takes " + c.range + ". The slice creation is not started."
                                                  : std::string();
            if (c.refusal)
                ui->ExpectMessageBox(message, IDOK);
            const int result = start.StartSliceCreation();
            if (!c.refusal) {
                EXPECT_EQ(result, 1);
                EXPECT_EQ(read.m_MSParams.m_Slices.size(), 2u);
                EXPECT_EQ(ui->MessageBoxes().size(), boxes);
            } else {
                EXPECT_EQ(result, -1);
                ASSERT_EQ(ui->MessageBoxes().size(), boxes + 1);
                EXPECT_EQ(ui->MessageBoxes().back().text, message);
                EXPECT_NE(LogText().find(message), std::string::npos);
                EXPECT_EQ(fake.gratingCalls, 0);
                EXPECT_EQ(fake.lastSliceRequest, -99) << "the library's cell was not sliced";
                ASSERT_EQ(read.m_MSParams.m_Slices.size(), 1u);
                EXPECT_STREQ(read.m_MSParams.m_Slices[0].m_szTitle, "made before");
                EXPECT_EQ(read.m_MSParams.m_SliceStack, (std::vector<unsigned>{0}));
            }
            start.DestroyWindow();
        }
    }
}

// A slice whose transmission function, thickness or cell the library gives as no finite number ends
// the creation as failed with its reason, on the worker and on sub-threads; no slice record is left
// for a run to take (the calculation start refuses a sample without slices).
TEST_F(SliceCreationTest, ASliceWithValuesThatAreNoNumbersFailsTheCreationWithItsReason)
{
    struct Case {
        const char* what;
        std::function<void(SliceCreationTest&)> arrange;
        const char* message;
    };
    const Case cases[] = {
        {"a grating with a NaN on the worker", [](SliceCreationTest& t) { t.fake.nanSlice = 1; },
         "Slice creation failed. The transmission function of slice 1 (variant 1) holds values that are no finite "
         "number."},
        {"a grating with a NaN on a sub-thread",
         [](SliceCreationTest& t) {
             t.MS().m_nCPUThreadsSlc = 3;
             t.dlg.m_CreatePage.m_nVariants = 1;
             t.fake.nanSlice = 2;
         },
         "Slice creation failed. The transmission function of slice 2 (variant 1) holds values that are no finite "
         "number."},
        {"a slice of no thickness", [](SliceCreationTest& t) { t.fake.sliceThickness = std::nanf(""); },
         "Slice creation failed. Slice 1 has a thickness of nan nm."},
        {"a slice of thickness 0", [](SliceCreationTest& t) { t.fake.sliceThickness = 0.0f; },
         "Slice creation failed. Slice 1 has a thickness of 0 nm."},
        {"a cell without length", [](SliceCreationTest& t) { t.fake.cell[0] = std::nanf(""); },
         "Slice creation failed. The cell of the structure measures nan x 0.5 x 0.6 nm."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.Reset();
        lib.Unload();
        ASSERT_EQ(lib.Load(FAKE_DOVRIN_UPPER, 4), 1);
        MS().m_nCPUThreadsSlc = 1;
        dlg.m_CreatePage.m_nNX = dlg.m_CreatePage.m_nNY = 32;
        dlg.m_CreatePage.m_nVariants = 2;
        c.arrange(*this);
        ui->SetAutoAdvance(true);
        const size_t boxes = ui->MessageBoxes().size();
        ui->ExpectMessageBox(c.message, IDOK);
        EXPECT_EQ(dlg.StartSliceCreation(), 0);
        EXPECT_EQ(dlg.m_WaitDlg.m_nStatus, CMultisliceOptionsDlg::StatusSliceValues);
        ASSERT_EQ(ui->MessageBoxes().size(), boxes + 1);
        EXPECT_EQ(ui->MessageBoxes().back().text, c.message);
        EXPECT_NE(LogText().find("ERROR: " + std::string(c.message)), std::string::npos);
        EXPECT_EQ(fake.gratingsRunning, 0);
        EXPECT_TRUE(MS().m_Slices.empty());
        EXPECT_TRUE(MS().m_SliceStack.empty());
    }
}
