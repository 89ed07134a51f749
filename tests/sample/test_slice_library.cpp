// The slice library wrapper: loading and binding fake libraries and the real one, the failure
// results, the operations without a library, and the seed word shared by threads.
#include "../support/TestFiles.h"
#include "../ui/UiFixture.h"

#include "FakeRecord.h"
#include "params/LogFile.h"
#include "platform/Rand15.h"
#include "sample/SliceLibrary.h"

#include <dlfcn.h>
#include <algorithm>
#include <cmath>
#include <set>
#include <thread>
#include <vector>

namespace {

// True while the file is mapped into the process.
bool IsMapped(const char* path)
{
    // RTLD_NOLOAD maps nothing by itself: a handle comes back only if the file is already
    // resident, so asking does not change the answer.
    void* h = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    // A successful probe adds a reference to the library. Without this dlclose the file would stay
    // mapped after the wrapper let go of it, and every later check would see it.
    if (h)
        dlclose(h);
    return h != nullptr;
}

class SliceLibraryTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // The library calls are counted in this one record, so counts from an earlier test would
        // otherwise add to this one's.
        TheFakeRecord().Reset();
    }
    FakeRecord& fake = TheFakeRecord();
};

TEST_F(SliceLibraryTest, LoadsEveryNamingAndUnloadsAfterEveryFailure)
{
    // A row gives the file to load, the two answers the fake is to give while initialising, and
    // the result Load must return. For example csInitError 3 alone gives -3, but together with
    // initOk 0 the result is 0.
    struct Case {
        const char* what;
        const char* path;
        int csInitError, initOk;
        int result;
        // When false, all four init and uninit counters must stay at 0, yet the load still
        // succeeds.
        bool optional;  // the fake has the optional entry points
    };
    const Case cases[] = {
        {"upper case", FAKE_DOVRIN_UPPER, 0, 1, 1, true},
        {"lower case", FAKE_DOVRIN_LOWER, 0, 1, 1, true},
        {"underscore and lower case", FAKE_DOVRIN_UNDERSCORE, 0, 1, 1, true},
        {"optional entry points absent", FAKE_DOVRIN_PLAIN, 0, 1, 1, false},
        {"one export missing", FAKE_DOVRIN_MISSING, 0, 1, -5, true},
        {"initialisation failed", FAKE_DOVRIN_UPPER, 3, 1, -3, true},
        {"thread count refused", FAKE_DOVRIN_UPPER, 0, 0, 0, true},
        {"both failed: the refusal wins", FAKE_DOVRIN_LOWER, 3, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reset has to come before the two assignments below, which set up this row. It also
        // clears the previous row's counts, so that exactly one call can be expected each time.
        fake.Reset();
        fake.csInitError = c.csInitError;
        fake.initOk = c.initOk;
        {
            // The wrapper lives in its own block so that its destructor has run by the last check
            // of the row. A second cleanup there would raise uninitCalls to 2.
            CMultiSlice ms;
            EXPECT_EQ(ms.Load(c.path, 4), c.result);
            // This holds for the failing rows too: with an export missing the result is -5, but
            // initialisation has still run once and must be matched by one uninitialisation.
            EXPECT_EQ(fake.initCalls, c.optional ? 1 : 0);
            EXPECT_EQ(fake.csInitCalls, c.optional ? 1 : 0);
            if (c.result == 1) {
                EXPECT_TRUE(ms.IsLoaded());
                EXPECT_EQ(ms.IsReady(), 1);
                EXPECT_NE(ms.m_lpGetSliceAuto, nullptr);
                EXPECT_NE(ms.m_lpOrientCell2, nullptr);
                EXPECT_EQ(fake.csUninitCalls, 0);
                EXPECT_EQ(ms.Unload(), 1);
            }
            else {
                EXPECT_FALSE(ms.IsLoaded());
                EXPECT_FALSE(ms.m_hModule.IsLoaded());
                EXPECT_EQ(ms.IsReady(), 0);
                EXPECT_EQ(ms.m_lpGetStatus, nullptr);
                EXPECT_EQ(ms.m_lpInitData, nullptr);
            }
            // Checked while the wrapper is still alive, so the unmapping is the work of Unload or
            // of the failed Load, not of the destructor.
            EXPECT_FALSE(IsMapped(c.path));
            EXPECT_EQ(fake.csUninitCalls, c.optional ? 1 : 0);
            EXPECT_EQ(fake.uninitCalls, c.optional ? 1 : 0);
        }
        // The destructor found nothing more to clean up.
        EXPECT_EQ(fake.uninitCalls, c.optional ? 1 : 0);
    }
}

TEST_F(SliceLibraryTest, AMissingExportDoesNotStopTheLookupsAfterIt)
{
    // The binding step on its own, with the file loaded by hand.
    CMultiSlice ms;
    // Opening the module directly bypasses CMultiSlice::Load, which clears the pointers again when
    // an export is missing. Only this way can the partly bound state be looked at.
    ASSERT_TRUE(ms.m_hModule.Load(FAKE_DOVRIN_MISSING));
    EXPECT_FALSE(ms.ResolveExports());
    EXPECT_EQ(ms.m_lpSetDetSensProfile, nullptr);
    // Bound before and after the missing one (the last of the bind order included).
    EXPECT_NE(ms.m_lpInitData, nullptr);
    EXPECT_NE(ms.m_lpGetReadDetSeries, nullptr);
    EXPECT_NE(ms.m_lpApplyPSpatialCoh, nullptr);
    EXPECT_NE(ms.m_lpGetSliceAuto, nullptr);
    EXPECT_FALSE(ms.IsLoaded());  // not bound by Load
    // Unload goes by the open module, not by IsLoaded: it returns 1 here although IsLoaded is
    // false, whereas a wrapper with no module gets -1.
    EXPECT_EQ(ms.Unload(), 1);
    EXPECT_EQ(ms.m_lpGetSliceAuto, nullptr);
    EXPECT_FALSE(IsMapped(FAKE_DOVRIN_MISSING));
}

TEST_F(SliceLibraryTest, ThreadCountZeroReachesTheLibraryAsOne)
{
    // Counts below 1 are raised to 1 and others pass unchanged. The expected side is unsigned:
    // without the limit, -3 as a 32-bit unsigned number would be 4294967293.
    for (auto [given, passed] : {std::pair{0, 1u}, std::pair{-3, 1u}, std::pair{1, 1u}, std::pair{12, 12u}}) {
        CMultiSlice ms;
        ASSERT_EQ(ms.Load(FAKE_DOVRIN_UPPER, given), 1);
        EXPECT_EQ(fake.initThreads, passed) << given;
    }
}

TEST_F(SliceLibraryTest, LoadingAgainUnloadsTheFirstLibrary)
{
    CMultiSlice ms;
    ASSERT_EQ(ms.Load(FAKE_DOVRIN_UPPER, 2), 1);
    // No Unload in between: the second Load must release the first file itself. Both fakes count
    // in the same record, hence two initialisations but one uninitialisation, the second library
    // still being open.
    ASSERT_EQ(ms.Load(FAKE_DOVRIN_LOWER, 2), 1);
    EXPECT_FALSE(IsMapped(FAKE_DOVRIN_UPPER));
    EXPECT_TRUE(IsMapped(FAKE_DOVRIN_LOWER));
    EXPECT_EQ(fake.uninitCalls, 1);
    EXPECT_EQ(fake.initCalls, 2);
}

TEST_F(SliceLibraryTest, MissingFileAndAFileTheLoaderRefuses)
{
    CMultiSlice ms;
    // A path that cannot be found and an empty one both give -1 without a message box. A file that
    // exists but is no library gives -2 and one box.
    EXPECT_EQ(ms.Load("/nonexistent/folder/libDovrin.so", 1), -1);
    EXPECT_EQ(ms.Load("", 1), -1);
    EXPECT_EQ(ui->MessageBoxes().size(), 0u);

    testsupport::ScratchDir scratch;
    const std::string path = scratch.file("libDovrin.so");
    testsupport::WriteBytes(path, "not a library\n");
    CLogFile log;
    log.SetPath(scratch.file("Log.txt"));
    ms.m_pLog = &log;
    // Registered before the load because the box opens inside that call. The text given here is
    // only a part of the box's text, which starts with the loader prefix checked below.
    ui->ExpectMessageBox("libDovrin.so", IDOK);
    EXPECT_EQ(ms.Load(path, 1), -2);
    EXPECT_FALSE(ms.IsLoaded());
    ASSERT_EQ(ui->MessageBoxes().size(), 1u);
    // The loader's own text, in the box and in the log.
    const std::string shown = ui->MessageBoxes()[0].text;
    // With position 0, rfind compares at the very start only, so this is a starts-with test.
    EXPECT_EQ(shown.rfind("Loader error: ", 0), 0u);
    EXPECT_NE(testsupport::ReadBytes(scratch.file("Log.txt")).find(shown), std::string::npos);
}

TEST_F(SliceLibraryTest, EveryOperationWithoutALibraryHasItsFixedResult)
{
    CMultiSlice ms;
    // The number and the text are passed by reference. Their starting values show afterwards that
    // a refused call wrote to neither.
    int n = 5;
    std::string text = "unchanged";
    EXPECT_EQ(ms.IsReady(), 0);
    EXPECT_EQ(ms.ResetData(), 0);
    EXPECT_EQ(ms.ReleaseData(), 1);
    EXPECT_EQ(ms.Unload(), -1);
    // The name is not empty, so the -1 comes from the absent library and not from the check for
    // empty names.
    EXPECT_EQ(ms.LoadCell("x.cif", 2), -1);
    EXPECT_EQ(ms.SaveCell("x.cif", 2), -1);
    EXPECT_EQ(ms.SetSliceEquidistant(n, 0), -1);
    EXPECT_EQ(ms.SuggestSliceEquidistant(n), -1);
    EXPECT_EQ(ms.SetAbsorptionParameter(0.1f), -1);
    EXPECT_EQ(n, 5);
    EXPECT_FALSE(ms.GetLastErrorText(text));
    EXPECT_FALSE(ms.GetLastErrorTextCS(text));
    EXPECT_EQ(text, "unchanged");
    EXPECT_FALSE(ms.IsLoaded());

    // After an unload the same holds.
    ASSERT_EQ(ms.Load(FAKE_DOVRIN_UPPER, 1), 1);
    ASSERT_EQ(ms.Unload(), 1);
    // The count is taken after the unload. If it stays the same, none of the calls below went
    // through a status pointer left from the unloaded library.
    const int statusCalls = fake.statusCalls;
    EXPECT_EQ(ms.IsReady(), 0);
    EXPECT_EQ(ms.ResetData(), 0);
    EXPECT_EQ(ms.LoadCell("x.cif", 2), -1);
    EXPECT_EQ(fake.statusCalls, statusCalls);
}

TEST_F(SliceLibraryTest, CellFilesWithAnEmptyNameAreNotHandedToTheLibrary)
{
    CMultiSlice ms;
    ASSERT_EQ(ms.Load(FAKE_DOVRIN_UPPER, 1), 1);
    EXPECT_EQ(ms.LoadCell("", 2), -1);
    EXPECT_EQ(ms.SaveCell("", 1), -1);
    // This counter covers loads and saves together: 0 after the two refused calls, 2 after one
    // accepted load and one accepted save.
    EXPECT_EQ(fake.cellFileCalls, 0);
    EXPECT_EQ(ms.LoadCell("a.cel", 1), 0);
    EXPECT_EQ(ms.SaveCell("a.cel", 1), 0);
    EXPECT_EQ(fake.cellFileCalls, 2);
}

// A library without the stream entry point (an older one) still saves through the program's own
// temporary file, by its name: the file takes its name only after the library returned.
TEST_F(SliceLibraryTest, AStructureSaveWithoutTheStreamEntryGoesByTheTemporaryName)
{
    testsupport::ScratchDir dir;
    CMultiSlice ms;
    EXPECT_EQ(ms.SaveCellReplacing(dir.file("a.cel"), 1), -1);
    ASSERT_EQ(ms.Load(FAKE_DOVRIN_UPPER, 1), 1);
    // The stream is valid, so the refusal comes from this fake having no stream entry point.
    EXPECT_EQ(ms.SaveCellToStream(stdout, 1), -1);
    EXPECT_EQ(ms.SaveCellReplacing("", 1), -1);
    EXPECT_EQ(fake.cellFileCalls, 0);
    EXPECT_EQ(ms.SaveCellReplacing(dir.file("a.cel"), 1), 0);
    EXPECT_EQ(fake.cellFileCalls, 1);
    EXPECT_TRUE(std::filesystem::exists(dir.file("a.cel")));
    // The distance from the first directory entry to the end iterator is the number of entries.
    // Exactly one means the temporary file was renamed to a.cel and not left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST_F(SliceLibraryTest, DataStateAndSlicingThroughTheStatus)
{
    CMultiSlice ms;
    ASSERT_EQ(ms.Load(FAKE_DOVRIN_UPPER, 1), 1);
    // Status 1: nothing to release.
    EXPECT_EQ(ms.ReleaseData(), 1);
    EXPECT_EQ(fake.uninitDataCalls, 0);
    // The status goes from 1 to 2 here without a release. The second reset releases once and ends
    // at 2 again, and the final release brings the count to 2 and the status back to 1.
    EXPECT_EQ(ms.ResetData(), 1);
    EXPECT_EQ(fake.status, 2);
    EXPECT_EQ(fake.uninitDataCalls, 0);
    // Status 2: a reset releases first.
    EXPECT_EQ(ms.ResetData(), 1);
    EXPECT_EQ(fake.uninitDataCalls, 1);
    EXPECT_EQ(ms.ReleaseData(), 1);
    EXPECT_EQ(fake.uninitDataCalls, 2);
    EXPECT_EQ(fake.status, 1);

    // The slice count is both input and output: -3 goes in, the library is asked for 0, and the
    // number it chose comes back in n. A positive 4 is passed on as it is.
    int n = -3;
    EXPECT_EQ(ms.SetSliceEquidistant(n, 1), 0);
    EXPECT_EQ(fake.lastSliceRequest, 0);  // negative asks for automatic slicing
    EXPECT_EQ(fake.lastReverse, 1);
    EXPECT_EQ(n, fake.slices);
    n = 4;
    EXPECT_EQ(ms.SetSliceEquidistant(n, 0), 0);
    EXPECT_EQ(fake.lastSliceRequest, 4);
    EXPECT_EQ(n, 4);

    n = 3;
    EXPECT_EQ(ms.SuggestSliceEquidistant(n), 0);
    EXPECT_EQ(n, 7);
    // The failing suggestion returns the library's code 2 and leaves n at 3, so callers keep their
    // own number unless the result is 0.
    fake.slices = 0;  // the fake fails its suggestion then
    n = 3;
    EXPECT_EQ(ms.SuggestSliceEquidistant(n), 2);
    EXPECT_EQ(n, 3);

    EXPECT_EQ(ms.SetAbsorptionParameter(0.25f), 0);
    // Exact comparison is fine because 0.25 has an exact binary float representation.
    EXPECT_EQ(fake.lastAbsorption, 0.25f);
}

TEST_F(SliceLibraryTest, ErrorTextsAreTakenByTheirReportedLength)
{
    CMultiSlice ms;
    ASSERT_EQ(ms.Load(FAKE_DOVRIN_UPPER, 1), 1);
    // The reported length decides the outcome: 0 and -5 give false and leave the caller's string
    // alone, and 5000 is limited to the 1024 characters of the buffer.
    struct Case {
        std::string text;
        int reported;
        bool result;
        size_t expectedSize;
    };
    const Case cases[] = {
        {std::string(1024, 'x'), -1, true, 1024},  // exactly the buffer, not terminated
        {std::string(2000, 'y'), -1, true, 1024},  // cut by the library to the buffer
        {"Failed to read file", -1, true, 19},
        {"abc", 0, false, 0},
        {"abc", -5, false, 0},
        {std::string(1024, 'z'), 5000, true, 1024},  // an over-long report takes the buffer only
    };
    for (const Case& c : cases) {
        fake.errorText = c.text;
        fake.errorLength = c.reported;
        // Both error text getters must treat every row alike, and each pass starts from a fresh
        // string so that an untouched one can be recognised.
        for (bool cs : {false, true}) {
            std::string text = "before";
            const bool got = cs ? ms.GetLastErrorTextCS(text) : ms.GetLastErrorText(text);
            EXPECT_EQ(got, c.result) << c.text.size() << " " << c.reported;
            EXPECT_EQ(text, c.result ? c.text.substr(0, c.expectedSize) : "before");
        }
    }
}

TEST_F(SliceLibraryTest, RealLibraryReadsSlicesAndReportsErrors)
{
    CMultiSlice ms;
    ASSERT_EQ(ms.Load(DOVRIN_LIBRARY_PATH, 2), 1);
    ASSERT_EQ(ms.IsReady(), 1);
    ASSERT_EQ(ms.LoadCell(KESTRAN_SOURCE_DIR "/data/SrTiO3.cif", 2), 0);

    float lengths[3] = {}, angles[3] = {};
    // The error starts at -1, so a 0 afterwards must have been written by the library.
    int atoms = 0, error = -1;
    ms.m_lpGetCellInfo(lengths, angles, &atoms, &error);
    ASSERT_EQ(error, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(lengths[i], 0.3905f, 1e-6f);
        EXPECT_NEAR(angles[i], 90.0f, 1e-4f);
    }
    EXPECT_EQ(atoms, 5);  // Sr, Ti, 3 O

    // Atomic planes at z = 0 (Sr, O) and z = 1/2 (Ti, 2 O): two slices of c/2.
    int n = -3;
    // A negative count asks for automatic slicing, and n returns the number the library found.
    EXPECT_EQ(ms.SetSliceEquidistant(n, 0), 0);
    EXPECT_EQ(n, 2);
    float thickness = 0;
    int unused1 = 0, unused2 = 0, sliceAtoms = 0;
    int slice = 1;
    // Set back to -1 because the earlier call left 0 here, which would hide a call that reports
    // nothing.
    error = -1;
    ms.m_lpGetSlcInfo(&slice, &thickness, &unused1, &unused2, &sliceAtoms, &error);
    EXPECT_EQ(error, 0);
    // Half the cell length: 0.3905 / 2 = 0.19525.
    EXPECT_NEAR(thickness, 0.19525f, 1e-6f);

    EXPECT_EQ(ms.ResetData(), 1);
    int status = 0;
    ms.m_lpGetStatus(&status);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(ms.ReleaseData(), 1);
    ms.m_lpGetStatus(&status);
    EXPECT_EQ(status, 1);

    EXPECT_NE(ms.LoadCell(KESTRAN_SOURCE_DIR "/data/no-such-file.cif", 2), 0);
    std::string text;
    EXPECT_TRUE(ms.GetLastErrorTextCS(text));
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(ms.Unload(), 1);
}

TEST_F(SliceLibraryTest, SeedStepsOfConcurrentThreadsAreDistinctLinksOfOneChain)
{
    constexpr int kThreads = 8;
    constexpr int kStart = 4711;
    // The chain one thread takes from the same start.
    std::vector<int> chain;
    {
        CMultiSlice one;
        one.SetSeedWord(kStart);
        for (int i = 0; i < kThreads; ++i)
            chain.push_back(one.TakeSeed());
    }

    // The first pass shows that seeding works without a library. The cast gives both list entries
    // the type const char*, without which the list's type could not be deduced.
    for (const char* library : {static_cast<const char*>(nullptr), FAKE_DOVRIN_UPPER}) {
        fake.Reset();
        CMultiSlice ms;
        if (library) {
            ASSERT_EQ(ms.Load(library, kThreads), 1);
        }
        ms.SetSeedWord(kStart);
        std::vector<int> taken(kThreads), firstDraw(kThreads);
        // A start gate: each thread counts itself in and spins until all eight have arrived, so
        // that they take their seeds as nearly at once as possible.
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                ++ready;
                while (ready < kThreads) {
                }
                // Each thread writes only its own element, and the vectors are read after the
                // joins, so they need no lock.
                taken[t] = ms.SeedThreadRandom();
                firstDraw[t] = Rand15();
            });
        for (auto& th : threads)
            th.join();
        // Which thread gets which link is up to the scheduler, so both sides are sorted. Two
        // threads reading the same word would show as one seed twice and another missing.
        std::vector<int> sorted = taken, expected = chain;
        std::sort(sorted.begin(), sorted.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted, expected);
        // Each thread's generator starts from its own seed.
        for (int t = 0; t < kThreads; ++t) {
            // Seeding again on the main thread replays the first draw. A generator shared between
            // the threads could have been reseeded by another one between a thread's seeding and
            // its draw.
            SeedRand15(static_cast<unsigned>(taken[t]));
            EXPECT_EQ(firstDraw[t], Rand15());
        }
        // The library's generator of each thread got the same seed.
        std::vector<int> librarySeeds = fake.Seeds();
        std::sort(librarySeeds.begin(), librarySeeds.end());
        // Without a library nothing may have been recorded, so the list must be empty.
        EXPECT_EQ(librarySeeds, library ? expected : std::vector<int>{});
    }
}

// The seed word never falls into a short cycle: a million seeds in a row are all distinct, from any
// start, and a fixed start repeats its chain.
TEST(SeedWord, AMillionSeedsInARowAreDistinct)
{
    for (int start : {0, 1, -1, 4711, 32767}) {
        CMultiSlice ms;
        ms.SetSeedWord(start);
        std::vector<int> seeds(1000000);
        for (int& s : seeds)
            s = ms.TakeSeed();
        CMultiSlice again;
        again.SetSeedWord(start);
        // This comparison needs the seeds in the order they were taken, so it must come before the
        // sort.
        for (size_t i = 0; i < 1000; ++i)
            ASSERT_EQ(again.TakeSeed(), seeds[i]) << start;
        std::sort(seeds.begin(), seeds.end());
        // After sorting, equal seeds are neighbours, so one pass finds any repeat. A chain with
        // only 32768 different values would have to repeat by its 32769th seed.
        EXPECT_EQ(std::adjacent_find(seeds.begin(), seeds.end()), seeds.end()) << "a repeated seed from " << start;
    }
}

}  // namespace
