// The preferences dialog: CPU lists from the processor count, the GPU list from the device query,
// the tool-tip switch and what comes back on OK and Cancel.
#include "SetupDialogFixture.h"

#include "engine/MultiSlice.h"
#include "params/MainParams.h"
#include "setup/dialogs/PreferencesDlg.h"

#include <functional>

namespace {

using Dlg = CPreferencesDlg;

class PreferencesTest : public SetupDialogTest {
protected:
    // DoModal blocks until the dialog ends, so the steps are queued first and run while it is
    // open. They must end the dialog themselves. The log and the parameters have to be set before
    // it opens, since the list lengths depend on the parameters.
    intptr_t Run(Dlg& dlg, std::function<void()> steps)
    {
        dlg.m_pLog = &log;
        dlg.m_pParams = &params;
        ui->Then(std::move(steps));
        return dlg.DoModal();
    }
    // Gives n + 1 entries, for n = 2 "0", "1" and "2". The position of an entry equals its number,
    // so curSel can be compared with a process count directly.
    static std::vector<std::string> Numbers(int n)
    {
        std::vector<std::string> items;
        for (int i = 0; i <= n; ++i)
            items.push_back(std::to_string(i));
        return items;
    }

    CMainParams params;
};

TEST_F(PreferencesTest, CpuListsRunFromZeroToTheProcessorCountAndClampTheStoredValues)
{
    params.m_MSParams.m_nMaxCPUThreads = 8;
    struct Case {
        int slc, ms;
        int shownSlc, shownMs;
    };
    // With a limit of 8, a stored 12 shows as 8 and a stored -3 as 0; values inside the range stay
    // as they are.
    for (Case c : {Case{4, 2, 4, 2}, {12, 8, 8, 8}, {0, 12, 0, 8}, {-3, -1, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.slc) + " " + std::to_string(c.ms));
        Dlg dlg;
        // Replaces the device query, so the result does not depend on the graphics cards of the
        // machine.
        dlg.m_ListDevices = [] { return std::vector<GpuDeviceInfo>{}; };
        dlg.m_nCPUThreadsSlc = c.slc;
        dlg.m_nCPUThreadsMS = c.ms;
        // Without a GPU, multislice calculations need a CPU process: OK refuses 0.
        const bool refused = c.shownMs == 0;
        EXPECT_EQ(Run(dlg, [&] {
                      EXPECT_EQ(State(dlg, Dlg::IDC_CPU_SLC).items, Numbers(8));
                      EXPECT_EQ(State(dlg, Dlg::IDC_CPU_MS).items, Numbers(8));
                      EXPECT_EQ(State(dlg, Dlg::IDC_CPU_SLC).curSel, c.shownSlc);
                      EXPECT_EQ(State(dlg, Dlg::IDC_CPU_MS).curSel, c.shownMs);
                      // The answer has to be registered before the click on OK that raises the
                      // box.
                      if (refused)
                          ui->ExpectMessageBox("Processes on CPU: ", IDOK);
                      Click(dlg, IDOK);
                      // A refused OK leaves the dialog open, and Cancel is then needed for DoModal
                      // to return.
                      if (refused)
                          Click(dlg, IDCANCEL);
                  }),
                  refused ? IDCANCEL : IDOK);
        // Holds for the cancelled runs too: the clamped values are in the members even when OK was
        // refused.
        EXPECT_EQ(dlg.m_nCPUThreadsSlc, c.shownSlc);
        EXPECT_EQ(dlg.m_nCPUThreadsMS, c.shownMs);
    }
}

TEST_F(PreferencesTest, GpuListHoldsNoneAndOneEntryPerDevice)
{
    params.m_MSParams.m_nMaxCPUThreads = 2;
    // 25769803776 bytes are 24 * 2^30, shown as 24GB; the 8 and 6 appear as compute class 8.6.
    const GpuDeviceInfo big{"Quadro Z", 8, 6, 25769803776ull, true};
    // The empty name and the false flag lead to the "Unknown device" entry without figures. The
    // device still takes a place in the list, so the positions of others do not shift.
    const GpuDeviceInfo unreadable{"", 0, 0, 0, false};
    struct Case {
        const char* what;
        std::vector<GpuDeviceInfo> devices;
        int stored;
        std::vector<std::string> items;
        int selected;
    };
    // Position 0 is "None" and the first device is at 1. A stored 5 with two devices falls back to
    // 2, the last one, and a negative number to 0.
    const Case cases[] = {
        {"no device", {}, 2, {"None"}, 0},
        {"no device, negative", {}, -4, {"None"}, 0},
        {"one device", {big}, 1, {"None", "Quadro Z  24GB (compute class 8.6)"}, 1},
        {"beyond the devices", {big, unreadable}, 5,
         {"None", "Quadro Z  24GB (compute class 8.6)", "Unknown device  (statistics unavailable)"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dlg dlg;
        dlg.m_ListDevices = [&] { return c.devices; };
        dlg.m_nGPU = c.stored;
        // One CPU process lets OK pass in the cases that end up without a GPU.
        dlg.m_nCPUThreadsMS = 1;
        EXPECT_EQ(Run(dlg, [&] {
                      EXPECT_EQ(State(dlg, Dlg::IDC_GPU).items, c.items);
                      EXPECT_EQ(State(dlg, Dlg::IDC_GPU).curSel, c.selected);
                      Click(dlg, IDOK);
                  }),
                  IDOK);
        EXPECT_EQ(dlg.m_nGPU, c.selected);
    }
}

// "Processes on CPU:" 0 for multislice calculations with no GPU device: the run silently took one CPU.
// Refused by name on OK; with a GPU device 0 is a choice; what OK takes back names the dialog.
TEST_F(PreferencesTest, MultisliceWithoutACpuProcessNeedsAGpuDevice)
{
    params.m_MSParams.m_nMaxCPUThreads = 4;
    const GpuDeviceInfo device{"Quadro Z", 8, 6, 25769803776ull, true};
    struct Case {
        int cpus, gpu;
        bool refused;
    };
    // The device is present in all four cases; what decides is the selection. With 0 processes and
    // "None" selected OK is refused, while 0 with the device, or 1 without it, is accepted.
    for (Case c : {Case{0, 0, true}, {0, 1, false}, {1, 0, false}, {4, 1, false}}) {
        SCOPED_TRACE(std::to_string(c.cpus) + " CPUs, GPU " + std::to_string(c.gpu));
        Dlg dlg;
        dlg.m_ListDevices = [&] { return std::vector<GpuDeviceInfo>{device}; };
        dlg.m_nCPUThreadsMS = 2;
        EXPECT_EQ(Run(dlg, [&] {
                      EXPECT_TRUE(UserInput::SelectItem(Item(dlg, Dlg::IDC_CPU_MS), c.cpus));
                      EXPECT_TRUE(UserInput::SelectItem(Item(dlg, Dlg::IDC_GPU), c.gpu));
                      if (c.refused)
                          ui->ExpectMessageBox("Processes on CPU: Select at least 1 process on CPU, or a GPU device, "
                                               "for multislice calculations.",
                                               IDOK);
                      Click(dlg, IDOK);
                      if (c.refused) {
                          EXPECT_FALSE(dlg.EndRequested());
                          // The focus goes to the list that has to be changed.
                          EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(Dlg::IDC_CPU_MS));
                          Click(dlg, IDCANCEL);
                      }
                  }),
                  c.refused ? IDCANCEL : IDOK);
        // The source text is set by an accepted OK and stays empty after a refusal followed by
        // Cancel.
        EXPECT_EQ(dlg.m_strSource, c.refused ? "" : "typed in the dialog \"Kestran - Preferences\"");
    }
}

TEST_F(PreferencesTest, DeviceEntryShowsWholeGibibytesTruncated)
{
    struct Case {
        uint64_t bytes;
        const char* entry;
    };
    // One byte less than 24 * 2^30 already shows 23GB, and one less than 2^30 shows 0GB. Sizes of
    // a terabyte and more stay in GB: 3 * 1024 = 3072.
    for (Case c : {Case{25769803776ull, "RTX A  24GB (compute class 8.6)"},
                   {25769803775ull, "RTX A  23GB (compute class 8.6)"},
                   {1073741823ull, "RTX A  0GB (compute class 8.6)"},
                   {1099511627776ull * 3, "RTX A  3072GB (compute class 8.6)"}})
        EXPECT_EQ(Dlg::FormatGpuEntry({"RTX A", 8, 6, c.bytes, true}), c.entry) << c.bytes;
}

TEST_F(PreferencesTest, TheEngineQueryListsWhatTheEngineReports)
{
    QMultiSlice engine;
    const int devices = engine.GetGPUNum();
    params.m_MSParams.m_nMaxCPUThreads = 1;
    // The device query is not replaced here, so the dialog asks the engine itself and the
    // expectations follow from the number of devices it reports.
    Dlg dlg;
    dlg.m_nGPU = 2;
    // On a machine without a GPU the stored 2 drops to 0, and OK would be refused without this CPU
    // process.
    dlg.m_nCPUThreadsMS = 1;
    EXPECT_EQ(Run(dlg, [&] {
                  EXPECT_EQ(State(dlg, Dlg::IDC_GPU).items.size(), size_t(devices) + 1);
                  EXPECT_EQ(State(dlg, Dlg::IDC_GPU).items[0], "None");
                  Click(dlg, IDOK);
              }),
              IDOK);
    EXPECT_EQ(dlg.m_nGPU, std::min(2, devices));
}

TEST_F(PreferencesTest, ToolTipCheckSwitchesTheTipsAtOnceAndCancelReturnsNothing)
{
    params.m_MSParams.m_nMaxCPUThreads = 4;
    Dlg dlg;
    dlg.m_ListDevices = [] { return std::vector<GpuDeviceInfo>{}; };
    dlg.m_bShowToolTips = 1;
    dlg.m_bToolTips = 1;
    dlg.m_bWarnSampling = 1;
    dlg.m_bWarnResultLoss = 0;
    dlg.m_bWarnClose = 1;
    dlg.m_nCPUThreadsMS = 2;
    EXPECT_EQ(Run(dlg, [&] {
                  EXPECT_EQ(dlg.m_ToolTip.GetToolCount(), 9);
                  EXPECT_TRUE(UserInput::Mouse(Item(dlg, Dlg::IDC_GPU), WM_MOUSEMOVE, CPoint(3, 3)));
                  EXPECT_EQ(dlg.m_ToolTip.GetShownTip(), "Select the GPU to be used for multislice calculations.");
                  Click(dlg, Dlg::IDC_TOOLTIPS);
                  // This member follows the click while the dialog is open. The caller's setting,
                  // m_bShowToolTips, is checked after OK in the second dialog below.
                  EXPECT_EQ(dlg.m_bToolTips, 0);
                  // No tip follows the mouse any more.
                  EXPECT_TRUE(UserInput::Mouse(Item(dlg, Dlg::IDC_CPU_MS), WM_MOUSEMOVE, CPoint(4, 3)));
                  // The check is that the tip of the CPU list does not appear; which text is
                  // reported instead is left open.
                  EXPECT_NE(dlg.m_ToolTip.GetShownTip(), "Select the number of processes on CPU used for multislice calculations.");
                  Click(dlg, Dlg::IDC_TOOLTIPS);
                  EXPECT_EQ(dlg.m_bToolTips, 1);
                  EXPECT_TRUE(UserInput::Mouse(Item(dlg, Dlg::IDC_CPU_MS), WM_MOUSEMOVE, CPoint(5, 3)));
                  EXPECT_EQ(dlg.m_ToolTip.GetShownTip(), "Select the number of processes on CPU used for multislice calculations.");
                  // These clicks and the selection change the controls from 1, 0 and 2 to 0, 1 and
                  // 3, so a Cancel that read them back would show in all three members.
                  Click(dlg, Dlg::IDC_WARN_SAMPLING);
                  Click(dlg, Dlg::IDC_WARN_RESULTLOSS);
                  EXPECT_TRUE(UserInput::SelectItem(Item(dlg, Dlg::IDC_CPU_MS), 3));
                  Click(dlg, IDCANCEL);
              }),
              IDCANCEL);
    // Cancel reads no control: the values changed after the last exchange stay as the caller wrote them.
    EXPECT_EQ(dlg.m_bWarnSampling, 1);
    EXPECT_EQ(dlg.m_bWarnResultLoss, 0);
    EXPECT_EQ(dlg.m_nCPUThreadsMS, 2);

    // The same controls on the OK path. The sampling, closing and tool-tip settings are not
    // assigned, so the expected values rest on the constructor switching them on: one click makes
    // two of them 0, and the untouched one stays 1.
    Dlg ok;
    ok.m_ListDevices = [] { return std::vector<GpuDeviceInfo>{}; };
    ok.m_bWarnResultLoss = 0;
    ok.m_nCPUThreadsMS = 1;
    EXPECT_EQ(Run(ok, [&] {
                  EXPECT_EQ(State(ok, Dlg::IDC_WARN_RESULTLOSS).check, 0);
                  EXPECT_EQ(State(ok, Dlg::IDC_WARN_CLOSE).check, 1);
                  Click(ok, Dlg::IDC_WARN_SAMPLING);
                  Click(ok, Dlg::IDC_WARN_RESULTLOSS);
                  Click(ok, Dlg::IDC_TOOLTIPS);
                  Click(ok, IDOK);
              }),
              IDOK);
    EXPECT_EQ(ok.m_bWarnSampling, 0);
    EXPECT_EQ(ok.m_bWarnResultLoss, 1);
    EXPECT_EQ(ok.m_bWarnClose, 1);
    EXPECT_EQ(ok.m_bShowToolTips, 0);
}

}  // namespace
