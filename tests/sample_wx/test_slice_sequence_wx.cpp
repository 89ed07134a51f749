// The slice sequence on the desktop backend at its limit: "Set ..." with 1e5 nm fills the sequence list
// with 100000 entries, and the window answers right after (row by row it froze for half an hour).
#include "DesktopSession.h"
#include "SrTiO3SliceStack.h"
#include "SteppingWxBackend.h"

#include "params/LogFile.h"
#include "params/MainParams.h"
#include "params/dialogs/ValuePrompts.h"
#include "platform/ui/UiSession.h"
#include "platform/ui/UserInput.h"
#include "platform/ui/wx/WxBackend.h"
#include "sample/SliceLibrary.h"
#include "sample/dialogs/MultisliceOptionsDlg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The sample dialog on its "Slice Data Setup" page over two slices of 0.19525 nm (SrO and TiO2 of SrTiO3),
// sequenced once.
class SliceSequenceOnDesktop : public DesktopTestOf<SteppingWxBackend> {
protected:
    SliceSequenceOnDesktop() : DesktopTestOf({"params.dlg", "sample.dlg"}) {}
    void SetUp() override
    {
        DesktopTestOf::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;

        params.m_MSParams.m_nNX = params.m_MSParams.m_nNY = 48;
        UseSrTiO3SliceStack(params);
        dlg = std::make_unique<CMultisliceOptionsDlg>();
        dlg->m_pLog = &log;
        dlg->m_pParams = &params;
        dlg->m_pMultiSlice = &lib;
        ASSERT_TRUE(dlg->Create(CMultisliceOptionsDlg::IDD));
        dlg->ShowWindow(SW_SHOW);
        CMSSetupSetupSlcDlg& page = dlg->m_SetupPage;
        ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(page.m_SequenceList.m_hWnd); }, 10000));
        ASSERT_EQ(page.m_SequenceList.GetCount(), 2);
    }
    void TearDown() override
    {
        if (dlg && dlg->m_hWnd)
            dlg->DestroyWindow();
        dlg.reset();
        DesktopTestOf::TearDown();
    }
    // "Set ..." clicked on the desktop, with the prompt answered by typing text and pressing OK. A prompt
    // that refuses the text stays open: it is then cancelled.
    void SetThickness(const std::string& text)
    {
        wx->steps.push_back([this, text] {
            CWnd* prompt = CWnd::GetActiveWindow();
            ASSERT_NE(prompt, nullptr);
            CWnd* field = prompt->GetDlgItem(CSetSampleThickness::IDC_THICKNESS);
            ASSERT_NE(field, nullptr);
            EXPECT_TRUE(UserInput::Type(field->m_hWnd, text));
            ok = Clock::now();
            const size_t boxes = wx->boxes.size();
            EXPECT_TRUE(wx->NativeClick(prompt->GetDlgItem(IDOK)->m_hWnd));
            wx->RunUntil([&] { return wx->boxes.size() > boxes || !wx->NativeShown(prompt->m_hWnd); }, 3000);
            refusedOpen = wx->NativeShown(prompt->m_hWnd);
            if (refusedOpen) {
                EXPECT_TRUE(wx->NativeClick(prompt->GetDlgItem(IDCANCEL)->m_hWnd));
            }
        });
        CWnd* set = dlg->m_SetupPage.GetDlgItem(CMSSetupSetupSlcDlg::IDC_SET_THICKNESS);
        ASSERT_NE(set, nullptr);
        ASSERT_TRUE(wx->NativeClick(set->m_hWnd));
        ASSERT_TRUE(wx->steps.empty());
    }

    CLogFile log;
    CMainParams params;
    CMultiSlice lib;
    std::unique_ptr<CMultisliceOptionsDlg> dlg;
    Clock::time_point ok;
    bool refusedOpen = false;  // the last prompt refused its text and stayed open
};

TEST_F(SliceSequenceOnDesktop, HundredThousandEntriesFillAtOnceAndTheWindowAnswers)
{
    CMSSetupSetupSlcDlg& page = dlg->m_SetupPage;
    // The user types the largest thickness the prompt takes and presses OK; the limit's warning is answered.
    SetThickness("1e5");
    const double fillMs = MsSince(ok);
    ASSERT_TRUE(wx->steps.empty());
    ASSERT_EQ(wx->boxes.size(), 1u);
    EXPECT_NE(wx->boxes[0].find("limited to 100000 entries"), std::string::npos);
    ASSERT_EQ(page.m_SequenceList.GetCount(), 100000);

    // Right after: the toolkit shows it and a click in the list is taken.
    const Clock::time_point after = Clock::now();
    wx->RunUntil([] { return false; }, 50);
    ASSERT_TRUE(wx->NativeSelect(page.m_SequenceList.m_hWnd, 99998));
    ASSERT_TRUE(wx->RunUntil([&] { return page.m_SequenceList.GetSel(99998) == 1; }, 10000));
    const double answerMs = MsSince(after);
    std::printf("100000 sequence entries: filled %.0f ms after OK, the window answered %.0f ms after that\n", fillMs,
                answerMs);
    // Generous bounds: the sanitised build on a busy machine is slow; row by row took half an hour.
    EXPECT_LT(fillMs, 20000.0);
    EXPECT_LT(answerMs, 3000.0);
    // 100000 x 0.19525 nm, summed in single precision.
    EXPECT_NEAR(std::stod(wx->NativeText(page.GetDlgItem(CMSSetupSetupSlcDlg::IDC_MAX_THICKNESS)->m_hWnd)), 19525.0,
                50.0);
}

// A thickness above 0 but below the first slice's would leave no slice in the sequence: the prompt refuses
// it by the range from the least thickness that keeps one and stays open, and the user's sequence stays as
// it was.
TEST_F(SliceSequenceOnDesktop, AThicknessBelowTheFirstSlicesIsRefusedAndTheSequenceStays)
{
    CMSSetupSetupSlcDlg& page = dlg->m_SetupPage;
    SetThickness("0.1");
    ASSERT_EQ(wx->boxes.size(), 1u);
    EXPECT_EQ(wx->boxes[0], "Maximum Sample Thickness: Enter a number between 0.19525 and 100000.");
    EXPECT_TRUE(refusedOpen);
    EXPECT_EQ(params.m_MSParams.m_SliceStack, (std::vector<unsigned>{0, 1}));
    EXPECT_EQ(page.m_SequenceList.GetCount(), 2);
    // The thickness named is taken as typed: one slice.
    SetThickness("0.19525");
    EXPECT_EQ(wx->boxes.size(), 1u);
    EXPECT_EQ(params.m_MSParams.m_SliceStack, (std::vector<unsigned>{0}));
    wx->RunUntil([] { return false; }, 200);
    EXPECT_EQ(wx->NativeText(page.GetDlgItem(CMSSetupSetupSlcDlg::IDC_MAX_THICKNESS)->m_hWnd), "0.19525");
}

}  // namespace
