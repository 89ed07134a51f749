// The wait dialog with real worker threads: progress texts, the end on the worker's status, Abort.
#include "DialogFixture.h"
#include "../support/WaitUntil.h"

#include "params/dialogs/WaitDlg.h"

#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

using testsupport::WaitUntil;

// A worker that does one step each time the test allows it: a progress text per step, then its
// status. It never polls the abort request, as a worker started without Abort would not.
class ScriptedWorker {
public:
    ScriptedWorker(CWaitDlg& dlg, std::vector<std::string> texts, int status)
        : m_dlg(dlg), m_texts(std::move(texts)), m_status(status) {}
    // The thread uses this object: let it run to its end and wait for it.
    ~ScriptedWorker()
    {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            // INT_MAX exceeds each step index, so the remaining waits all pass at once and Run
            // finishes its loop without further Step calls.
            m_allowed = INT_MAX;
        }
        m_cv.notify_all();
        m_dlg.m_pThread.reset();
    }

    void Start()
    {
        // Set before the thread exists, so it cannot overwrite a status from the worker. While it
        // stays -1, a tick does not end the dialog.
        m_dlg.m_nStatus = -1;
        m_dlg.m_pThread = CWinThread::Begin(&ScriptedWorker::Run, this);
        ASSERT_NE(m_dlg.m_pThread, nullptr);
        // Run clears m_bAbort before it raises m_started. Without this wait, a late clear could
        // wipe out an Abort click made by the test.
        ASSERT_TRUE(WaitUntil([&] { return m_started.load(); }));
    }
    // Lets the worker take its next step and waits until it has.
    bool Step()
    {
        // A worker with n texts takes n + 1 steps, the last one setting the status: with two
        // texts, the third call ends the work.
        int target = m_done + 1;
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_allowed = target;
        }
        m_cv.notify_all();
        return WaitUntil([&] { return m_done >= target; });
    }
    bool Ended() const { return m_dlg.m_pThread && m_dlg.m_pThread->GetExitCode() != STILL_ACTIVE; }

private:
    static unsigned Run(void* param)
    {
        auto* w = static_cast<ScriptedWorker*>(param);
        w->m_dlg.m_bAbort = 0;
        w->m_started = true;
        for (size_t i = 0; i <= w->m_texts.size(); ++i) {
            std::unique_lock<std::mutex> lock(w->m_mutex);
            // Step i needs m_allowed of at least i + 1, so the first Step call, which sets it to
            // 1, releases only i = 0. The predicate also covers a notify sent before this wait
            // began.
            if (!w->m_cv.wait_for(lock, 20s, [&] { return w->m_allowed > int(i); }))
                return 1;  // the test gave up; end anyway
            // Released before the dialog is touched, so Step and the destructor can take the mutex
            // meanwhile.
            lock.unlock();
            if (i < w->m_texts.size())
                w->m_dlg.SetMessage(w->m_texts[i]);
            else
                w->m_dlg.m_nStatus = w->m_status;
            // Counted after the text or status is written, so once Step returns true the next tick
            // can already find it.
            ++w->m_done;
        }
        return 0;
    }

    // The destructor still uses the dialog, so a test must declare it before the worker; locals
    // are destroyed in reverse order.
    CWaitDlg& m_dlg;
    std::vector<std::string> m_texts;
    int m_status;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    // Guarded by m_mutex because the wait predicate reads it; the two atomics below are polled
    // without the lock.
    int m_allowed = 0;
    std::atomic<int> m_done{0};
    std::atomic<bool> m_started{false};
};

class WaitDialogTest : public DialogTest {
protected:
    std::string Shown(const CWaitDlg& dlg) { return State(dlg, CWaitDlg::IDC_MESSAGE).text; }
    void Tick() { ui->Advance(CWaitDlg::kTimerPeriod); }
};

TEST_F(WaitDialogTest, ShowsProgressTextsAndEndsOnTheWorkersStatus)
{
    struct Case {
        int status;
        intptr_t result;
    };
    for (Case c : {Case{0, IDOK}, Case{2, IDCANCEL}}) {
        CWaitDlg dlg;
        dlg.m_strMessage = "Creating slices ...";
        ScriptedWorker worker(dlg, {"Slice 1 of 2", "Slice 2 of 2"}, c.status);
        worker.Start();

        // The Then blocks are queued here and run in order while DoModal below is blocking, which
        // is why they can inspect the open dialog.
        ui->Then([&] {
            EXPECT_EQ(Shown(dlg), "Creating slices ...");
            EXPECT_TRUE(State(dlg, CWaitDlg::IDC_ABORT).Enabled());
            ASSERT_TRUE(worker.Step());
            // Stops one unit short of the timer period; the Advance(1) in the next block completes
            // it. The new text must appear only then.
            ui->Advance(CWaitDlg::kTimerPeriod - 1);
        });
        ui->Then([&] {
            EXPECT_EQ(Shown(dlg), "Creating slices ...");  // not before the tick
            ui->Advance(1);
        });
        ui->Then([&] {
            EXPECT_EQ(Shown(dlg), "Slice 1 of 2");
            EXPECT_EQ(dlg.m_bRedraw, 0);
            ASSERT_TRUE(worker.Step());
            Tick();
        });
        ui->Then([&] {
            EXPECT_EQ(Shown(dlg), "Slice 2 of 2");
            EXPECT_FALSE(dlg.EndRequested());
            ASSERT_TRUE(worker.Step());
            Tick();
        });
        EXPECT_EQ(dlg.DoModal(), c.result) << c.status;
        EXPECT_EQ(dlg.m_nStatus, c.status);
        // The last text had its own tick before the status arrived, so it was shown and survives
        // under both results.
        EXPECT_EQ(dlg.m_strMessage, "Slice 2 of 2");
        EXPECT_EQ(dlg.m_bAbort, 0);
    }
}

TEST_F(WaitDialogTest, AbortSetsTheRequestAndEndsWithCancelOnlyAfterTheWorkerHasEnded)
{
    CWaitDlg dlg;
    dlg.m_strMessage = "Creating slices ...";
    ScriptedWorker worker(dlg, {"Finishing the current slice"}, 0);
    worker.Start();

    ui->Then([&] { EXPECT_TRUE(UserInput::Click(Item(dlg, CWaitDlg::IDC_ABORT))); });
    ui->Then([&] {
        EXPECT_EQ(dlg.m_bAbort, 1);
        // The click only records the request: the worker is still running and uses the dialog, so
        // closing has to wait.
        EXPECT_FALSE(dlg.EndRequested());
        EXPECT_FALSE(State(dlg, CWaitDlg::IDC_ABORT).Enabled());
        // The GUI thread goes on while the worker, which does not poll, still runs.
        ASSERT_TRUE(worker.Step());
        Tick();
    });
    ui->Then([&] {
        EXPECT_EQ(Shown(dlg), "Finishing the current slice");
        EXPECT_FALSE(dlg.EndRequested());
        ASSERT_TRUE(worker.Step());  // reports success, too late: the user aborted
        // Step returns once m_done is raised, slightly before Run returns. Waiting for the exit
        // code makes sure the tick finds a thread that has ended.
        ASSERT_TRUE(WaitUntil([&] { return worker.Ended(); }));
        Tick();
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(worker.Ended());
    EXPECT_EQ(dlg.m_bAbort, 1);
}

TEST_F(WaitDialogTest, AbortWithoutARunningWorkerEndsAtOnce)
{
    CWaitDlg dlg;
    // No thread is started, so m_pThread stays unset and the click alone ends the dialog, with no
    // Tick needed.
    dlg.m_nStatus = -1;
    ui->Then([&] { EXPECT_TRUE(UserInput::Click(Item(dlg, CWaitDlg::IDC_ABORT))); });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.m_bAbort, 1);
}

TEST_F(WaitDialogTest, WithoutAbortOnlyTheWorkerEndsItAndEnterAndEscapeDoNothing)
{
    CWaitDlg dlg;
    dlg.m_bAbortEnabled = 0;
    dlg.m_nStatus = -1;
    ui->Then([&] {
        EXPECT_FALSE(State(dlg, CWaitDlg::IDC_ABORT).Enabled());
        EXPECT_FALSE(UserInput::Click(Item(dlg, CWaitDlg::IDC_ABORT)));
        // Key returns true for all four combinations of target and key, so the keys are delivered;
        // the next block checks that they still did not request an end.
        for (HWND target : {dlg.m_hWnd, Item(dlg, CWaitDlg::IDC_MESSAGE)})
            for (UINT key : {VK_RETURN, VK_ESCAPE})
                EXPECT_TRUE(UserInput::Key(target, key));
        Tick();
    });
    ui->Then([&] {
        EXPECT_FALSE(dlg.EndRequested());
        // The test plays the worker's part here by writing the final status itself.
        dlg.m_nStatus = 0;
        Tick();
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_bAbort, 0);
}

TEST_F(WaitDialogTest, StatusSetBeforeTheDialogShowsEndsItAtTheFirstTick)
{
    CWaitDlg dlg;
    dlg.m_nStatus = 0;
    ui->Then([&] {
        EXPECT_TRUE(dlg.IsWindowVisible());
        EXPECT_FALSE(dlg.EndRequested());
        // A finished status does not stop the dialog from appearing; it is looked at only when the
        // timer fires.
        Tick();
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

TEST_F(WaitDialogTest, TextUpdatedTogetherWithTheFinalStatusIsNotShownAgain)
{
    CWaitDlg dlg;
    dlg.m_strMessage = "Writing files ...";
    dlg.m_nStatus = -1;
    ui->Then([&] {
        // Text and status reach the same tick, and the end wins: the new text never gets to the
        // control, so reading the control back on OK restores the old one.
        dlg.SetMessage("All files written");
        dlg.m_nStatus = 0;
        Tick();
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // OK takes the shown text back.
    EXPECT_EQ(dlg.m_strMessage, "Writing files ...");
}

}  // namespace
