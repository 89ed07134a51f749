// The scan image run inside the calculation dialog on the headless backend: pause with busy jobs,
// resume with the paused time left out of the estimate, and a cancel that keeps the pixels done.
#include "CalcFixtures.h"

#include "CalcDialogFixture.h"
#include "platform/Format.h"
#include "platform/SaveTemporaries.h"
#include "setup/dialogs/MultisliceDlg.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <thread>

namespace {

using namespace calctest;
using namespace std::chrono_literals;

// A scan of vacuum in the dialog, on a clock that moves only when the test moves it.
class ScanDlg : public CMultisliceDlg {
public:
    ScanDlg()
    {
        UseVacuum(ms, 64, 64, 2.f, 12, 0.2f);
        ms.m_nCalcType = CalcScanImage;
        ms.m_nMaxCPUThreads = 2;
        ms.m_nCPUThreadsMS = 2;
        ms.m_nGPU = 0;
        ms.m_nScanColumns = 12;
        ms.m_nScanRows = 10;
        stem.m_fAperture = 15.f;
        stem.m_Detectors = {Ring(0.f, 30.f)};
        stem.m_nDetectors = 1;
        stem.m_nAberrations = 0;
        m_pSTEMParams = &stem;
        m_pMSParams = &ms;
        result.assign(120, -1.f);
        m_pfResult = result.data();
        m_nResultSize = result.size();
    }
    ~ScanDlg() override { m_pThread.reset(); }

    int64_t Now() const override { return clock.load(); }
    void SetStatusText(const std::string& text) override
    {
        {
            std::lock_guard<std::mutex> g(m_lock);
            texts.push_back(text);
        }
        CMultisliceDlg::SetStatusText(text);
    }
    std::vector<std::string> Texts()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return texts;
    }
    // 4D-STEM pattern files and their average, named name, into folder.
    void WritePatterns(const std::filesystem::path& folder, const char* name)
    {
        ms.m_b4dStemPatterns = 1;
        ms.m_b4dStemAverage = 1;
        ms.m_strOutFolder = folder.string();
        ms.m_strOutName = name;
    }
    // Pixels written so far, read as the viewer reads them.
    int Written()
    {
        int n = 0;
        for (float& v : result)
            n += std::atomic_ref<float>(v).load(std::memory_order_relaxed) != -1.f;
        return n;
    }

    CSTEMParams stem;
    CMultiSliceParams ms;
    std::vector<float> result;
    std::atomic<int64_t> clock{1000};

private:
    std::mutex m_lock;
    std::vector<std::string> texts;
};

using ScanDialog = CalcDialogTest;

TEST_F(ScanDialog, PauseCollectsBusyJobsFirstAndItsTimeStaysOutOfTheEstimate)
{
    ScanDlg dlg;
    int written = 0;
    ThenWhen([&] { return dlg.Written() >= 4; }, [&] { EXPECT_TRUE(Click(dlg, CMultisliceDlg::IDC_PAUSE)); });
    ThenWhen([&] { return dlg.m_nState == RunPaused; }, [&] {
        // Paused only once no record is busy and every job handed out has been collected.
        for (MultisliceJob* job : {&dlg.m_pJobs[0], &dlg.m_pJobs[1]}) {
            EXPECT_EQ(job->m_bBusy, 0);
            EXPECT_EQ(job->m_nState, JobIdle);
        }
        written = dlg.Written();
        dlg.clock += 100000;  // a long pause
        std::this_thread::sleep_for(30ms);
        EXPECT_EQ(dlg.Written(), written);
        EXPECT_EQ(dlg.m_nState, RunPaused);
        EXPECT_TRUE(Click(dlg, CMultisliceDlg::IDC_PAUSE));
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_GT(written, 0);
    EXPECT_LT(written, 120);
    EXPECT_EQ(dlg.Written(), 120);
    const auto texts = dlg.Texts();
    const auto resumed = std::find(texts.begin(), texts.end(), "Resuming scan image calculation ...");
    ASSERT_NE(resumed, texts.end());
    EXPECT_NE(std::find(texts.begin(), resumed, "Scan image calculation paused ..."), resumed);
    // No time passed outside the pause: every estimate after it is zero.
    const std::regex estimate(R"(Scan pixel (\d+)/120\. Estimated remaining time (.*)\.)");
    int estimates = 0;
    for (auto t = resumed; t != texts.end(); ++t) {
        std::smatch m;
        if (std::regex_match(*t, m, estimate)) {
            EXPECT_EQ(m[2], "0:00:00:00") << *t;
            ++estimates;
        }
    }
    EXPECT_GT(estimates, 0);
    EXPECT_EQ(texts.back(), "Scan image calculation finished.");
}

// A cancel keeps the pixels done and writes no average or description; their pattern files stay only
// where no file of the name from an earlier run stands (a description of one would describe other
// files), and such files stay as they were.
TEST_F(ScanDialog, CancelKeepsTheDonePixelsAndWritesNoAverageOrDescription)
{
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "an earlier description of the name" : "no earlier file of the name");
        testsupport::ScratchDir dir;
        ScanDlg dlg;
        dlg.WritePatterns(dir.path(), "cut");
        if (earlier)
            testsupport::WriteBytes(dir.file("cut.json"), "{ an earlier run }");
        ui->ExpectMessageBox("Do you really want to cancel?", IDYES);
        ThenWhen([&] { return dlg.Written() >= 10; }, [&] { EXPECT_TRUE(Click(dlg, IDCANCEL)); });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_EQ(dlg.m_strMessage, " Calculation aborted by user.");
        const auto texts = dlg.Texts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), "Scan image calculation cancelled ..."), texts.end());
        int done = 0;
        for (int i = 0; i < 120; ++i) {
            const float v = dlg.result[(size_t)i];
            const bool file = std::filesystem::exists(dir.file(Format("cut_%04d_%04d.dat", i / 12, i % 12)));
            if (v == -1.f) {
                EXPECT_FALSE(file) << i;
                continue;
            }
            ++done;
            EXPECT_EQ(file, !earlier) << i;
            EXPECT_NEAR(v, 1.f, 1e-3f) << i;  // the whole probe inside the detector
        }
        EXPECT_GE(done, 10);
        EXPECT_LT(done, 120);
        // The progress box ends naming the pixels done, and the run hands the same part to its caller.
        EXPECT_EQ(texts.back(), Format("Scan image calculation cancelled ... (pixels %d of 120 done)", done));
        EXPECT_EQ(dlg.m_ResultPart.Note(), Format("incomplete (calculation cancelled): pixels %d of 120", done));
        EXPECT_FALSE(std::filesystem::exists(dir.file("cut_avg.dat")));
        const size_t entries =
            (size_t)std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator());
        // Nothing temporary is left.
        if (earlier) {
            EXPECT_EQ(testsupport::ReadBytes(dir.file("cut.json")), "{ an earlier run }");
            EXPECT_EQ(entries, 1u);
            EXPECT_EQ(dlg.m_strOutputNote,
                      Format("- 4D-STEM: the scan is not complete, and none of the %d pattern files of this run were "
                             "kept, as files of the name [%s] from an earlier run stand there (the description); those "
                             "are unchanged.",
                             done, dir.file("cut").c_str()));
        } else {
            EXPECT_FALSE(std::filesystem::exists(dir.file("cut.json")));
            EXPECT_EQ(entries, (size_t)done);
            EXPECT_EQ(dlg.m_strOutputNote,
                      Format("- 4D-STEM: the %d pattern files of the pixels done were written [%s_...]; no average or "
                             "description, as the scan is not complete.",
                             done, dir.file("cut").c_str()));
        }
    }
}

// The question of a Cancel is open while the scan ends, and "Yes" comes only after that: once after the
// run has ended altogether, once while the finished run puts its files in place. The run finished, and
// says so once: the dialog ends with OK, nothing says "aborted", the data set is whole.
TEST_F(ScanDialog, ACancelConfirmedAfterTheRunEndedLeavesItFinished)
{
    for (const bool whilePlacing : {false, true}) {
        SCOPED_TRACE(whilePlacing ? "Yes while the files take their names" : "Yes after the run ended");
        testsupport::ScratchDir dir;
        ScanDlg dlg;
        dlg.WritePatterns(dir.path(), "end");
        // The run stops at its first rename until the Cancel has been answered and handled.
        std::atomic<bool> placing{false};
        const SaveStepHook previous = SetSaveStepHook([&](const char* step, const std::string&) {
            if (whilePlacing && std::string(step) == "rename" && !placing.exchange(true))
                while (!dlg.m_bCancel.load())
                    std::this_thread::sleep_for(1ms);
            return 0;
        });
        ui->ExpectMessageBox("Do you really want to cancel?", IDYES, [&] {
            while (whilePlacing ? !placing.load() : dlg.m_bRunning.load() != 0)
                std::this_thread::sleep_for(1ms);
        });
        ThenWhen([&] { return dlg.Written() >= 100; }, [&] { EXPECT_TRUE(Click(dlg, IDCANCEL)); });
        EXPECT_EQ(dlg.DoModal(), IDOK);
        SetSaveStepHook(previous);
        EXPECT_EQ(dlg.m_strMessage, "");
        EXPECT_EQ(dlg.Written(), 120);
        const auto texts = dlg.Texts();
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "Scan image calculation finished."), 1);
        EXPECT_EQ(std::find(texts.begin(), texts.end(), "Scan image calculation cancelled ..."), texts.end());
        EXPECT_EQ(dlg.m_strOutputNote,
                  Format("- 4D-STEM data set written: 120 pattern files, the averaged pattern and the description [%s.json].",
                         dir.file("end").c_str()));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
                  122);
    }
    EXPECT_EQ(ui->MessageBoxes().size(), 2u);
}

TEST_F(ScanDialog, FourSlotsKeepTheirWorkersOverAPauseAndEndThemOnCancel)
{
    ScanDlg dlg;
    dlg.ms.m_nMaxCPUThreads = dlg.ms.m_nCPUThreadsMS = 4;
    dlg.ms.m_nScanColumns = 40;
    dlg.ms.m_nScanRows = 30;
    dlg.result.assign(1200, -1.f);
    dlg.m_pfResult = dlg.result.data();
    dlg.m_nResultSize = dlg.result.size();
    int written = 0;
    ui->ExpectMessageBox("Do you really want to cancel?", IDYES);
    ThenWhen([&] { return dlg.Written() >= 8; }, [&] { EXPECT_TRUE(Click(dlg, CMultisliceDlg::IDC_PAUSE)); });
    ThenWhen([&] { return dlg.m_nState == RunPaused; }, [&] {
        written = dlg.Written();
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(dlg.m_pJobs[i].m_bBusy, 0) << i;
            // A slot that took a job keeps its worker, idle, through the pause.
            if (dlg.m_pJobs[i].m_pThread) {
                EXPECT_TRUE(dlg.m_pJobs[i].m_pThread->IsRunning()) << i;
            }
        }
        EXPECT_NE(dlg.m_pJobs[0].m_pThread, nullptr);
        EXPECT_TRUE(Click(dlg, CMultisliceDlg::IDC_PAUSE));
    });
    ThenWhen([&] { return dlg.m_nState == RunRunning && dlg.Written() >= written + 8; },
             [&] { EXPECT_TRUE(Click(dlg, IDCANCEL)); });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.m_strMessage, " Calculation aborted by user.");
    EXPECT_EQ(dlg.m_bRunning, 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(dlg.m_pJobs[i].m_pThread, nullptr) << i;  // every worker ended and joined
        EXPECT_EQ(dlg.m_pJobs[i].m_bBusy, 0) << i;
    }
    int done = 0;
    for (float& v : dlg.result)
        if (v != -1.f) {
            ++done;
            EXPECT_NEAR(v, 1.f, 1e-3f);
        }
    EXPECT_GE(done, written + 8);
    EXPECT_LT(done, 1200);
}

}  // namespace
