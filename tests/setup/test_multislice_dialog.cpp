// The calculation dialog on the headless backend with a real control thread, real workers and the real
// engine: keys, Cancel with its question, pause and resume, the end of a run, a failed job and an
// unknown calculation type. The run here is a small one of the tests' own: jobs of one pass each over
// vacuum slices, read out by a detector that holds the whole probe.
#include "CalcFixtures.h"

#include "CalcDialogFixture.h"
#include "display/windows/ProbeViewDlg.h"
#include "params/LogFile.h"
#include "params/MultiSliceParams.h"
#include "params/ProbeViewParams.h"
#include "platform/Format.h"
#include "setup/dialogs/MultisliceDlg.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>

namespace {

using namespace calctest;
using namespace std::chrono_literals;

const char* const kQuestion = "Do you really want to cancel?";

class TestDlg;

// Every job one pass at its own probe position; the result is the detector reading over the job weight.
class TestRun : public CJobRun {
public:
    TestRun(TestDlg& dlg, int slots) : m_dlg(dlg), m_readout((size_t)slots, -1.f) {}
    const char* Name() const override { return "WavePropagation"; }
    void FillRecord(MultisliceJob& job, const PrecessionTilt& entry) override;
    int Collect(MultisliceJob& job, bool gpu) override;
    std::string ProgressText(int next, int total, const std::string& remaining) const override
    {
        return remaining.empty() ? Format("Job %d/%d.", next, total)
                                 : Format("Job %d/%d. Estimated remaining time %s.", next, total, remaining.c_str());
    }
    std::string PausedText() const override { return "Paused ..."; }
    std::string ResumingText() const override { return "Resuming ..."; }
    std::string CancelledText() const override { return "Cancelled ..."; }
    std::string IncompleteText() const override { return "Incomplete ..."; }
    std::string FinishingText() const override { return "Finishing."; }

private:
    TestDlg& m_dlg;
    std::vector<float> m_readout;  // one detector value per CPU slot
};

class TestDlg : public CMultisliceDlg {
public:
    TestDlg()
    {
        UseVacuum(ms, 64, 64, 2.f, 3, 0.2f);
        ms.m_nCalcType = CalcProbePropagation;
        ms.m_nMaxCPUThreads = 2;
        ms.m_nCPUThreadsMS = 2;
        stem.m_fAperture = 15.f;
        stem.m_Detectors = {Ring(0.f, 30.f)};
        stem.m_nAberrations = 0;
        m_pSTEMParams = &stem;
        m_pMSParams = &ms;
    }
    ~TestDlg() override { m_pThread.reset(); }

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

    // The states of a CPU run on the dispatch of the calculation.
    void WavePropagation() override
    {
        JobDispatch d;
        d.cpuSlots = std::min(ms.m_nCPUThreadsMS, m_nCPUSlots);
        TestRun run(*this, d.cpuSlots);
        m_MS.Cleanup();
        m_MS.SetHighTension(stem.m_fHighTension);
        m_MS.SetGridSize(ms.m_nNX, ms.m_nNY);
        m_MS.SetSupercellSize(ms.m_fCellX, ms.m_fCellY, ms.m_fCellZ);
        for (int i = 0; i < jobs; ++i) {
            PrecessionTilt e;
            e.m_nIndex = i;
            e.m_fPosX = 0.01f * (float)i;
            d.jobs.push_back(e);
        }
        SetProgressRange(0, jobs + 5);
        d.start = Now();
        while (m_nState != RunFailed) {
            switch (m_nState.load()) {
            case RunInitJobs:
                if (!IsWindowShown()) {
                    std::this_thread::sleep_for(10ms);
                    break;
                }
                SetStatusText("Initializing jobs ...");
                m_nState = RunObject;
                break;
            case RunObject:
                Advance(PrepareObjectAndPropagators(0, d.cpuSlots), RunDetectors, "object");
                break;
            case RunDetectors:
                Advance(PrepareDetectors(0, d.cpuSlots, DetIntegrated), RunCores, "detectors");
                break;
            case RunCores:
                Advance(m_MS.InitCore(CodeCPU, d.cpuSlots) == 0, RunIncidentWave, "cores");
                break;
            case RunIncidentWave:
                Advance(PrepareIncidentWave(0, d.cpuSlots), RunRunning, "wave");
                break;
            default:
                RunningTurn(d, run);
                break;
            }
            if (m_nState == RunFinishing)
                break;
        }
        if (m_nState == RunFinishing && !m_bCancel)
            PostEnd(IDOK);
        WaitForWorkers(d);
        m_MS.Cleanup();
        done = d.done;
        cpuJobs = d.cpuJobs;
        m_bRunning = 0;
    }

    // A preparation state's end: a progress step and the next state, or the stop.
    void Advance(bool ok, int next, const char* what)
    {
        if (!ok) {
            StopWith(std::string(what) + ": " + m_strMessage);
            return;
        }
        StepProgress();
        m_nState = next;
    }

    CSTEMParams stem;
    CMultiSliceParams ms;
    std::vector<float> result = std::vector<float>(200, -1.f);
    int jobs = 40;
    int failAt = -1;   // this job runs on a core the engine does not have
    std::atomic<int> done{0}, cpuJobs{0};
    std::vector<std::string> texts;

private:
    std::mutex m_lock;
};

void TestRun::FillRecord(MultisliceJob& job, const PrecessionTilt& entry)
{
    job.m_nIndex = entry.m_nIndex;
    job.m_fPosX = entry.m_fPosX;
    job.m_nReadout = ReadoutIntegrated;
    job.m_pfIntegrated = &m_readout[(size_t)job.m_nCPUCore];
    if (entry.m_nIndex == m_dlg.failAt)
        job.m_nCPUCore = 7;
}

int TestRun::Collect(MultisliceJob& job, bool gpu)
{
    m_dlg.result[(size_t)job.m_nIndex] = m_readout[(size_t)job.m_nCPUCore] / job.m_fWeight;
    return 1;
}

using MultisliceDialog = CalcDialogTest;

TEST_F(MultisliceDialog, RunsToTheEndAndClosesWithOK)
{
    TestDlg dlg;
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_bRunning, 0);
    EXPECT_EQ(dlg.m_nState, RunFinishing);
    EXPECT_EQ(dlg.done, dlg.jobs);
    EXPECT_EQ(dlg.cpuJobs, dlg.jobs);
    EXPECT_EQ(dlg.m_strMessage, "");
    for (int i = 0; i < dlg.jobs; ++i)
        EXPECT_NEAR(dlg.result[(size_t)i], 1.f, 2e-4f) << i;
    const auto texts = dlg.Texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "Initializing jobs ...");
    EXPECT_EQ(texts.back(), "Finishing.");
    // Once a job is done the progress text carries the remaining time as days:hours:minutes:seconds.
    const std::regex remaining(R"(Job \d+/40\. Estimated remaining time \d+:[0-2]\d:[0-5]\d:[0-5]\d\.)");
    EXPECT_NE(std::find_if(texts.begin(), texts.end(), [&](const std::string& t) { return std::regex_match(t, remaining); }),
              texts.end());
    // Both CPU records took jobs.
    EXPECT_EQ(dlg.m_pJobs[0].m_nState, JobIdle);
    EXPECT_EQ(dlg.m_nCPUSlots, 2);
}

// The run keeps the scan frame the record had when the dialog opened; the object view may move the
// record's frame (a click sets the offset) while the dialog is open.
TEST_F(MultisliceDialog, TheRunKeepsTheScanFrameOfItsStart)
{
    TestDlg dlg;
    dlg.jobs = 100;
    dlg.ms.m_fScanOffsetX = 1.5f;
    dlg.ms.m_fScanOffsetY = -0.25f;
    dlg.ms.m_fScanSizeX = 0.75f;
    dlg.ms.m_fScanSizeY = 0.5f;
    dlg.ms.m_fScanRotation = 12.f;
    ui->Then([&] {
        dlg.ms.m_fScanOffsetX = 9.f;
        dlg.ms.m_fScanOffsetY = 8.f;
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.ms.m_fScanOffsetX, 9.f) << "the click reached the record";
    EXPECT_EQ(dlg.m_ScanFrame.offsetX, 1.5f);
    EXPECT_EQ(dlg.m_ScanFrame.offsetY, -0.25f);
    EXPECT_EQ(dlg.m_ScanFrame.sizeX, 0.75f);
    EXPECT_EQ(dlg.m_ScanFrame.sizeY, 0.5f);
    EXPECT_EQ(dlg.m_ScanFrame.rotation, 12.f);
}

TEST_F(MultisliceDialog, EnterAndEscapeAreSwallowed)
{
    TestDlg dlg;
    dlg.jobs = 200;
    ui->Then([&] {
        for (HWND target : {dlg.m_hWnd, Item(dlg, CMultisliceDlg::IDC_STATUS), Item(dlg, IDCANCEL)})
            for (UINT key : {VK_RETURN, VK_ESCAPE})
                EXPECT_TRUE(UserInput::Key(target, key));
    });
    ui->Then([&] { EXPECT_FALSE(dlg.EndRequested()); });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(ui->MessageBoxes().empty());
}

TEST_F(MultisliceDialog, CancelAnsweredNoKeepsTheRun)
{
    TestDlg dlg;
    dlg.jobs = 100;
    ui->ExpectMessageBox(kQuestion, IDNO);
    ui->Then([&] { EXPECT_TRUE(Click(dlg, IDCANCEL)); });
    ui->Then([&] {
        EXPECT_EQ(dlg.m_bCancel, 0);
        EXPECT_EQ(dlg.m_bAskCancel, 1);
        EXPECT_EQ(dlg.m_GPUJob.m_bAbort, 0);
        EXPECT_FALSE(dlg.EndRequested());
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    ASSERT_EQ(ui->MessageBoxes().size(), 1u);
    EXPECT_EQ(ui->MessageBoxes()[0].text,
              "It will not be possible to resume the calculation.\n\n\tDo you really want to cancel?");
    EXPECT_EQ(ui->MessageBoxes()[0].caption, "Warning - possible data loss");
    EXPECT_EQ(ui->MessageBoxes()[0].type, UINT(MB_YESNO | MB_ICONWARNING));
    EXPECT_EQ(dlg.done, 100);
    EXPECT_EQ(dlg.m_strMessage, "");
}

TEST_F(MultisliceDialog, CancelRightAfterOpeningWaitsForTheRun)
{
    for (int round = 0; round < 5; ++round) {
        TestDlg dlg;
        ui->ExpectMessageBox(kQuestion, IDYES);
        ui->Then([&] { EXPECT_TRUE(Click(dlg, IDCANCEL)); });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_EQ(dlg.m_bRunning, 0);
        EXPECT_EQ(dlg.m_bAskCancel, 0);
        EXPECT_LT(dlg.done, dlg.jobs);  // no job is launched once a cancel is requested
        EXPECT_EQ(dlg.m_strMessage, " Calculation aborted by user.");
        EXPECT_EQ(dlg.Texts().back(), "Cancelled ...");
    }
    EXPECT_EQ(ui->MessageBoxes().size(), 5u);  // asked once each time, although Cancel was re-posted
}

// A run whose last text comes while its cancel waits: the cancel has posted itself again ahead of the
// text in the queue, and the dialog closes as soon as the run has let go of it.
class LastTextDlg : public CMultisliceDlg {
public:
    LastTextDlg()
    {
        ms.m_nCalcType = CalcProbePropagation;
        m_pSTEMParams = &stem;
        m_pMSParams = &ms;
    }
    ~LastTextDlg() override { m_pThread.reset(); }
    void WavePropagation() override
    {
        while (!m_bCancel.load())
            std::this_thread::sleep_for(1ms);
        // The cancel has posted itself again and sleeps its 5 ms.
        std::this_thread::sleep_for(2ms);
        m_nState = RunFinishing;
        SetStatusText("The run's last text.");
        m_bRunning = 0;
    }
    CSTEMParams stem;
    CMultiSliceParams ms;
};

// The headless backend noting every text the calculation dialog's status line shows.
class StatusWatching : public HeadlessBackend {
public:
    void WindowChanged(const WndData& wnd, WndChange change) override
    {
        HeadlessBackend::WindowChanged(wnd, change);
        if (change == WndChange::Text && wnd.id == CMultisliceDlg::IDC_STATUS)
            shown.push_back(wnd.text);
    }
    std::vector<std::string> shown;
};

class MultisliceDialogShown : public MultisliceDialog {
protected:
    std::unique_ptr<HeadlessBackend> MakeBackend() override
    {
        auto backend = std::make_unique<StatusWatching>();
        watch = backend.get();
        return backend;
    }
    StatusWatching* watch = nullptr;
};

TEST_F(MultisliceDialogShown, ACancelledRunsBoxClosesShowingItsLastText)
{
    for (int round = 0; round < 5; ++round) {
        LastTextDlg dlg;
        watch->shown.clear();
        ui->ExpectMessageBox(kQuestion, IDYES);
        ui->Then([&] { EXPECT_TRUE(Click(dlg, IDCANCEL)); });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        ASSERT_FALSE(watch->shown.empty());
        EXPECT_EQ(watch->shown.back(), "The run's last text.") << "round " << round;
    }
}

TEST_F(MultisliceDialog, PauseTwiceThenCancelWhilePausedClosesAbortedByUser)
{
    TestDlg dlg;
    dlg.jobs = 200;
    ui->ExpectMessageBox(kQuestion, IDYES);
    ui->Then([&] {
        EXPECT_TRUE(Click(dlg, CMultisliceDlg::IDC_PAUSE));
        EXPECT_EQ(dlg.m_bPause, 1);
        EXPECT_EQ(State(dlg, CMultisliceDlg::IDC_PAUSE).text, "Resume");
        EXPECT_TRUE(Click(dlg, CMultisliceDlg::IDC_PAUSE));  // already requested: nothing more
        EXPECT_EQ(dlg.m_bResume, 0);
        EXPECT_EQ(State(dlg, CMultisliceDlg::IDC_PAUSE).text, "Resume");
    });
    ThenWhen([&] { return dlg.m_nState == RunPaused; }, [&] {
        // Paused: no record is busy and none is handed a job.
        const int done = dlg.done;
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(dlg.m_nState, RunPaused);
        EXPECT_EQ(dlg.m_pJobs[0].m_bBusy, 0);
        EXPECT_EQ(dlg.m_pJobs[1].m_bBusy, 0);
        EXPECT_EQ(dlg.done, done);
        EXPECT_TRUE(Click(dlg, IDCANCEL));
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_LT(dlg.done, dlg.jobs);
    EXPECT_EQ(dlg.m_strMessage, " Calculation aborted by user.");
    const auto texts = dlg.Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Paused ..."), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Resuming ..."), texts.end());
    EXPECT_EQ(texts.back(), "Cancelled ...");
}

TEST_F(MultisliceDialog, PauseAndResumeFinishTheRun)
{
    TestDlg dlg;
    dlg.jobs = 60;
    ui->Then([&] {
        EXPECT_TRUE(Click(dlg, CMultisliceDlg::IDC_PAUSE));
    });
    // The run takes the request in its first paused turn.
    ThenWhen([&] { return dlg.m_nState == RunPaused && dlg.m_bPause == 0; }, [&] {
        EXPECT_TRUE(Click(dlg, CMultisliceDlg::IDC_PAUSE));
        EXPECT_EQ(dlg.m_bResume, 1);
        EXPECT_EQ(State(dlg, CMultisliceDlg::IDC_PAUSE).text, "Pause");
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.done, 60);
    for (int i = 0; i < dlg.jobs; ++i)
        EXPECT_NEAR(dlg.result[(size_t)i], 1.f, 2e-4f) << i;
}

TEST_F(MultisliceDialog, AFailedJobStopsTheRunWithoutAQuestion)
{
    testsupport::ScratchDir dir;
    CLogFile log;
    log.SetPath(dir.file("Log.txt"));
    TestDlg dlg;
    dlg.m_pLog = &log;
    dlg.jobs = 100;
    dlg.failAt = 5;
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(ui->MessageBoxes().empty());
    EXPECT_EQ(dlg.m_nState, RunFailed);
    // The reason, as the caller shows it: the job's failure and the engine's, without the log's function tags.
    EXPECT_TRUE(std::regex_match(dlg.m_strMessage,
                                 std::regex(R"(Error: The CPU thread has stopped with an error \(code 2\)\. )"
                                            R"(\(QMultiSlice::CPUMultislice\) failed on CPU \(code \d+\)\. )"
                                            R"(Calculation aborted due to an error\.)")))
        << dlg.m_strMessage;
    EXPECT_EQ(dlg.m_strError, "The CPU thread has stopped with an error (code 2).");
    EXPECT_LT(dlg.done, 100);
    // Every worker has ended and no record is left busy.
    EXPECT_EQ(dlg.m_pJobs[0].m_bBusy, 0);
    EXPECT_EQ(dlg.m_pJobs[1].m_bBusy, 0);
    EXPECT_EQ(dlg.m_pJobs[0].m_pThread, nullptr);
    EXPECT_EQ(dlg.m_pJobs[1].m_pThread, nullptr);
    const std::string text = testsupport::ReadBytes(dir.file("Log.txt"));
    EXPECT_NE(text.find("Error (CMultisliceDlg::WavePropagation): The CPU thread has stopped with an error (code 2)."),
              std::string::npos) << text;
    EXPECT_NE(text.find("Error info: (QMultiSlice::CPUMultislice) failed on CPU (code "), std::string::npos) << text;
    EXPECT_NE(text.find("Preparing incident probe function."), std::string::npos) << text;
}

TEST_F(MultisliceDialog, UnknownCalculationTypeClosesWithAMessage)
{
    TestDlg dlg;
    dlg.ms.m_nCalcType = 7;
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(ui->MessageBoxes().empty());
    EXPECT_EQ(dlg.m_strMessage, "Error: Unknown calculation type (7). Calculation aborted due to an error.");
    EXPECT_EQ(dlg.m_pThread, nullptr);  // joined before DoModal returned
}

// Until the run writes its first text the status line says what goes on, not where a thread object lies.
TEST_F(MultisliceDialog, TheStatusLineShowsNoAddressBeforeTheRunsFirstText)
{
    class Quiet : public TestDlg {
    public:
        void WavePropagation() override
        {
            while (!release.load())
                std::this_thread::sleep_for(1ms);
            m_nState = RunFailed;  // closes without the question
            PostEnd(IDCANCEL);
            m_bRunning = 0;
        }
        std::atomic<bool> release{false};
    } dlg;
    std::string shown;
    ui->Then([&] {
        shown = State(dlg, CMultisliceDlg::IDC_STATUS).text;
        dlg.release = true;
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(shown, "Starting the calculation ...");
    EXPECT_FALSE(std::regex_search(shown, std::regex("0x[0-9a-fA-F]+|^[0-9a-fA-F]{8,}$"))) << shown;
}

// A run that stops says why on its status line and leaves the reason for the caller, detail included.
TEST_F(MultisliceDialog, AStoppedRunLeavesItsReasonOnTheStatusLineAndForTheCaller)
{
    class Stopping : public TestDlg {
    public:
        void WavePropagation() override
        {
            m_strMessage = "Memory allocation failed (critical).";
            StopWith("Error (CMultisliceDlg::WavePropagation): Failed to prepare the detector functions.",
                     std::string(m_strMessage));
            m_bRunning = 0;
        }
    };
    testsupport::ScratchDir dir;
    CLogFile log;
    log.SetPath(dir.file("Log.txt"));
    Stopping dlg;
    dlg.m_pLog = &log;
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(ui->MessageBoxes().empty());
    const std::string reason = "Error: Failed to prepare the detector functions. Memory allocation failed (critical).";
    EXPECT_EQ(dlg.m_strMessage, reason + " Calculation aborted due to an error.");
    EXPECT_EQ(dlg.Texts().back(), reason);
    // The log keeps the full lines.
    const std::string text = testsupport::ReadBytes(dir.file("Log.txt"));
    EXPECT_NE(text.find("Error (CMultisliceDlg::WavePropagation): Failed to prepare the detector functions."),
              std::string::npos) << text;
    EXPECT_NE(text.find("Error Info: Memory allocation failed (critical)."), std::string::npos) << text;
}

TEST_F(MultisliceDialog, TemplateAndControls)
{
    TestDlg dlg;
    ui->ExpectMessageBox(kQuestion, IDYES);
    ui->Then([&] {
        EXPECT_EQ(dlg.GetWindowText(), "Multislice Calculation");
        EXPECT_EQ(State(dlg, CMultisliceDlg::IDC_PAUSE).text, "Pause");
        EXPECT_EQ(State(dlg, IDCANCEL).text, "Cancel");
        EXPECT_EQ(dlg.GetDlgItem(IDOK), nullptr);
        EXPECT_EQ(dlg.m_Progress.m_hWnd, Item(dlg, CMultisliceDlg::IDC_PROGRESS));
        EXPECT_EQ(dlg.m_Status.m_hWnd, Item(dlg, CMultisliceDlg::IDC_STATUS));
        EXPECT_EQ(dlg.m_ToolTip.GetToolCount(), 4);
        EXPECT_TRUE(Click(dlg, IDCANCEL));
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

}  // namespace

namespace {

// A main window whose client area is rows of buttons.
const char* const kMainTemplate = R"(dialog 9800 "Main" 200 300 caption
control 9801 button "A" 4 4 92 40
control 9802 button "B" 104 4 92 40
control 9803 button "C" 4 60 92 40
control 9804 button "D" 104 60 92 40
control 9805 button "E" 4 120 92 40
control 9806 button "F" 104 120 92 40
control 9807 button "G" 4 180 92 40
control 9808 button "H" 104 180 92 40
control 9809 button "I" 4 240 92 50
control 9810 button "J" 104 240 92 50
end
)";

std::vector<CRect> ControlRects(const CWnd& w)
{
    std::vector<CRect> rects;
    for (HWND h : w.Data().children)
        if (const CWnd* c = CWnd::FromHandle(h); c && c->IsWindowVisible()) {
            CRect r;
            c->GetWindowRect(&r);
            rects.push_back(r);
        }
    return rects;
}

bool CoversAny(const CRect& r, const std::vector<CRect>& rects)
{
    CRect both;
    return std::any_of(rects.begin(), rects.end(), [&](const CRect& c) { return both.IntersectRect(r, c); });
}

}  // namespace

// On a 1024 x 768 screen with the main window at the top left and a view beside it, the progress box
// opens where it covers no control of either (its usual place, centred on the main window, covers the
// main window's), and a view's options window opened during the run covers none of the box's controls
// ("Cancel" above all), nor those of the main window and the view.
TEST_F(MultisliceDialog, TheProgressBoxAndAnOptionsWindowOpenedDuringTheRunCoverNoControl)
{
    ui->SetDesktopSize(CSize(1024, 768));
    std::string error;
    ASSERT_TRUE(session->LoadDialogTemplateFile(KESTRAN_SOURCE_DIR "/resources/display.dlg", &error)) << error;
    AddTemplates(kMainTemplate);
    CDialog main(9800);
    ASSERT_TRUE(main.Create(9800));
    main.MoveWindow(0, 0, 306, 516, FALSE);
    main.ShowWindow(SW_SHOW);
    // A small picture: the progress box does not fit over it between the view's buttons and fields.
    CProbeViewParams block;
    block.m_nDataNX = block.m_nDataNY = block.m_nViewNX = block.m_nViewNY = 100;
    CProbeViewDlg view;
    view.m_nOptionsPlacement = 1;
    view.SetViewParams(&block);
    ASSERT_TRUE(view.Create(CProbeViewDlg::IDD, &main));
    view.UpdateLayout(TRUE);
    CRect v;
    view.GetWindowRect(&v);
    view.MoveWindow(316, 0, v.Width(), v.Height(), FALSE);
    view.ShowWindow(SW_SHOW);

    TestDlg dlg;
    dlg.jobs = 200;
    dlg.m_pParentWnd = &main;
    bool looked = false;
    ThenWhen([&] { return dlg.IsWindowShown(); }, [&] {
        CRect box, options;
        dlg.GetWindowRect(&box);
        const std::vector<CRect> mainControls = ControlRects(main), viewControls = view.GetControlRects();
        EXPECT_FALSE(CoversAny(box, mainControls)) << "the progress box covers the main window's controls";
        EXPECT_FALSE(CoversAny(box, viewControls)) << "the progress box covers the view's controls";
        EXPECT_TRUE(box.left >= 0 && box.top >= 0 && box.right <= 1024 && box.bottom <= 768);
        EXPECT_TRUE(Click(view, CProbeViewDlg::IDC_OPTIONS));
        ASSERT_TRUE(view.m_OptionsDlg.IsWindowVisible());
        view.m_OptionsDlg.GetWindowRect(&options);
        EXPECT_FALSE(CoversAny(options, ControlRects(dlg))) << "the options window covers the progress box's controls";
        EXPECT_FALSE(CoversAny(options, mainControls));
        EXPECT_FALSE(CoversAny(options, viewControls));
        EXPECT_TRUE(options.left >= 0 && options.top >= 0 && options.right <= 1024 && options.bottom <= 768);
        view.m_OptionsDlg.ShowWindow(SW_HIDE);
        view.StopRefreshTimer();
        looked = true;
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(looked);
    view.DestroyWindow();
    main.DestroyWindow();
}
