// "Start Calculation ..." after typing into the quick row, on the desktop backend at 1024 x 768: what
// runs is what the row shows. Each text a user may leave half typed ("0", "", "-", "1e", ".") in each
// edit of each quantity either is refused at the start, naming the quantity, the text and its range, or
// runs with exactly the value the row shows, as the run's own snapshot holds it.
#include "BoxRecordingWxBackend.h"
#include "DesktopSession.h"
#include "UserClick.h"

#include "MainWindowOnDesktop.h"

#include "../app/QuickRowValues.h"
#include "../support/TestFiles.h"
#include "platform/Format.h"
#include "platform/ui/UiSession.h"
#include "platform/ui/wx/WxBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

class QuickRowStartOnDesktop : public DesktopTestOf<BoxRecordingWxBackend> {
protected:
    QuickRowStartOnDesktop() : DesktopTestOf({"params.dlg", "app.dlg", "display.dlg", "setup.dlg"}, CSize(1024, 768)) {}

    // The main window over this test's data folder, set up for the vacuum scan and shown.
    std::unique_ptr<CKorvelDlg> OpenForVacuumScan()
    {
        auto dlg = std::make_unique<CKorvelDlg>(DesktopStartup(m_scratch.path()));
        CreateForVacuumScan(*dlg);
        if (!HasFatalFailure())
            ShowOnDesktop(*wx, *dlg, 0);
        return dlg;
    }

private:
    testsupport::ScratchDir m_scratch;
};

TEST_F(QuickRowStartOnDesktop, EachTextRunsAsShownOrTheStartIsRefusedNamingTheQuantity)
{
    testsupport::ScratchDir scratch;
    CKorvelDlg dlg(DesktopStartup(scratch.path()));
    CreateForVacuumScan(dlg);
    ASSERT_FALSE(HasFatalFailure());
    dlg.m_Params.m_STEM.m_nAberrations = 24;  // the defocus reaches the probe
    dlg.m_Params.m_bWarnSampling = 0;
    ShowOnDesktop(*wx, dlg, 0);

    struct Quantity {
        const char* name;  // as the row lists it
        const char* range;
        int components;
    };
    const Quantity quantities[] = {
        {"Source size (HWHM) [nm]", "a number between 0 and 100", 1},
        {"Illumination aperture [mrad]", "a number above 0 and at most 1500", 1},
        {"Defocus [nm]", "a number between -100000 and 100000", 1},
        {"Sample mistilt [deg]", "a number between -80 and 80", 2},
        {"Beam tilt [mrad]", "a number between -1500 and 1500", 2},
    };
    const HWND list = dlg.GetDlgItem(CKorvelDlg::IDC_QUICK_PARAM)->m_hWnd;
    const HWND edits[2] = {dlg.GetDlgItem(CKorvelDlg::IDC_QUICK_VALUE1)->m_hWnd,
                           dlg.GetDlgItem(CKorvelDlg::IDC_QUICK_VALUE2)->m_hWnd};
    CWnd* start = dlg.GetDlgItem(CKorvelDlg::IDC_BUTTON_CALCULATE);
    int runs = 0, refusals = 0;
    bool photographed = false;
    for (int q = 0; q < 5; ++q) {
        const Quantity& quantity = quantities[q];
        for (int e = 0; e < quantity.components; ++e) {
            const std::string name = std::string(quantity.name) + (quantity.components == 2 ? (e == 0 ? " (x)" : " (y)") : "");
            for (const char* text : {"0", "", "-", "1e", "."}) {
                SCOPED_TRACE(name + " <- \"" + text + "\"");
                SetQuickRowValues(dlg.m_Params);
                ASSERT_TRUE(wx->NativeSelect(list, q));
                wx->RunUntil([] { return false; }, 30);
                float* live = QuickRowValue(dlg.m_Params, q, e);
                const float before = *live;
                ASSERT_TRUE(wx->NativeTypeOver(edits[e], text));
                wx->RunUntil([] { return false; }, 50);
                ASSERT_EQ(wx->NativeText(edits[e]), text);
                // A press of the button, as the mouse gives it: the button takes the focus, then the click.
                dlg.FreeScanData();
                dlg.m_StatusHistory.clear();  // it keeps the last ten lines only
                start->SetFocus();
                ASSERT_TRUE(wx->NativeClick(start->m_hWnd));
                const auto& h = dlg.m_StatusHistory;
                const auto ended = [&] {
                    return !h.empty() &&
                           (h.back().rfind("Error: ", 0) == 0 || h.back().rfind("- calculation finished", 0) == 0);
                };
                ASSERT_TRUE(wx->RunUntil(ended, 60000)) << (h.empty() ? "" : h.back());
                wx->RunUntil([] { return false; }, 50);
                const bool started = std::find(h.begin(), h.end(), "- starting multislice calculation.") != h.end();
                const std::string shown = wx->NativeText(edits[e]);
                if (!started) {
                    // Refused by the quantity's name, with the text and the range; the row shows what it held.
                    ++refusals;
                    EXPECT_EQ(h.back(), "Error: " + name + " is \"" + text + "\" (typed in the quick row), it takes " +
                                            quantity.range + ". The calculation is not started.");
                    EXPECT_EQ(*live, before);
                    EXPECT_EQ(shown, Format("%.5G", double(before)));
                    EXPECT_EQ(dlg.m_pScanData, nullptr);
                    if (!photographed && q == 1) {
                        Photograph(dlg.m_hWnd, "app_wx_quick_row_start_refused.png");
                        photographed = true;
                    }
                    continue;
                }
                // Ran: with the value the row shows, in the run's own snapshot.
                ++runs;
                EXPECT_EQ(h.back().rfind("- calculation finished (", 0), 0u) << h.back();
                float value = 0.0f;
                ASSERT_EQ(ReadFloatText(shown, value, true), NumberText::Number) << shown;
                EXPECT_EQ(shown, text);
                EXPECT_EQ(*QuickRowValue(dlg.m_ScanSTEM, dlg.m_ScanMS, q, e), value);
                EXPECT_EQ(*live, value);
                ASSERT_NE(dlg.m_pScanData, nullptr);
            }
        }
    }
    // "0" runs for every quantity but the aperture, which must be above 0; every other text is refused.
    EXPECT_EQ(runs, 6);
    EXPECT_EQ(refusals, 29);
    EXPECT_TRUE(wx->boxes.empty()) << wx->boxes.front();
    dlg.DestroyWindow();
}

// "1e30" typed key by key and "Start Calculation ..." clicked at once: the click comes from the X server,
// queued before the last key is handled, as a quick user's would be. Over an aperture of 25, "1e3" is taken
// as 1000 on the way; over a source size of 0.04 nm (at most 100) it is not. Nothing is named while typing,
// the text stays, and the record and the summary hold the value before the typing after "1e30" (the
// summary shows what the row holds after every key, the earlier value also while "1e" waits). No box takes
// the click: the button takes the focus, the leaving names "1e30", and the start is refused in the status
// box naming the quantity, the text and the range.
TEST_F(QuickRowStartOnDesktop, ATextTypedAndClickedAtOnceIsRefusedInTheStatusBox)
{
    const std::unique_ptr<CKorvelDlg> owner = OpenForVacuumScan();
    ASSERT_FALSE(HasFatalFailure());
    CKorvelDlg& dlg = *owner;
    const HWND edit = dlg.GetDlgItem(CKorvelDlg::IDC_QUICK_VALUE1)->m_hWnd;
    const HWND summary = dlg.GetDlgItem(CKorvelDlg::IDC_MICROSCOPE)->m_hWnd;
    struct Quantity {
        int index;
        const char* name;
        const char* range;
        float held;
        const char* shown[4];  // in the summary after each key of "1e30"
    };
    const Quantity quantities[] = {
        {1, "Illumination aperture [mrad]", "a number above 0 and at most 1500", 25.0f,
         {"alpha = 1.0 mrad", "alpha = 25.0 mrad", "alpha = 1000.0 mrad", "alpha = 25.0 mrad"}},
        {0, "Source size (HWHM) [nm]", "a number between 0 and 100", 0.04f,
         {"r-source = 1.000 nm", "r-source = 0.040 nm", "r-source = 0.040 nm", "r-source = 0.040 nm"}},
    };
    const auto& h = dlg.m_StatusHistory;
    for (const Quantity& q : quantities) {
        SCOPED_TRACE(q.name);
        SetQuickRowValues(dlg.m_Params);
        ChooseQuickQuantity(*wx, dlg, q.index);
        ASSERT_FALSE(HasFatalFailure());
        float* value = QuickRowValue(dlg.m_Params, q.index, 0);
        ASSERT_EQ(wx->NativeText(edit), Format("%.5G", double(q.held)));
        dlg.m_StatusHistory.clear();
        std::string typed;
        for (int k = 0; k < 4; ++k) {
            const std::string key(1, "1e30"[k]);
            typed += key;
            SCOPED_TRACE(typed);
            if (k == 0) {
                ASSERT_TRUE(wx->NativeTypeOver(edit, key));
            } else if (k < 3) {
                ASSERT_TRUE(wx->NativeType(edit, key));
            } else {
                std::string why;
                ASSERT_TRUE(UserClick(wx, dlg.GetDlgItem(CKorvelDlg::IDC_BUTTON_CALCULATE)->m_hWnd, &why)) << why;
                ASSERT_TRUE(wx->NativeType(edit, key));
            }
            EXPECT_EQ(wx->NativeText(edit), typed);
            EXPECT_NE(wx->NativeText(summary).find(q.shown[k]), std::string::npos) << wx->NativeText(summary);
            EXPECT_TRUE(h.empty()) << h.front();
        }
        // The click is still queued.
        EXPECT_EQ(*value, q.held);
        EXPECT_TRUE(wx->boxes.empty()) << wx->boxes.front();
        const std::string refusal = "Error: " + std::string(q.name) + " is \"1e30\" (typed in the quick row), it takes " +
                                    q.range + ".";
        const std::string notStarted = refusal + " The calculation is not started.";
        ASSERT_TRUE(wx->RunUntil([&] { return !h.empty() && h.back().find("calculation") != std::string::npos; }, 60000))
            << (h.empty() ? "" : h.back());
        EXPECT_EQ(h, (std::vector<std::string>{refusal + Format(" The value stays %.5G.", double(q.held)), notStarted}));
        EXPECT_TRUE(wx->boxes.empty()) << wx->boxes.front();
        EXPECT_EQ(dlg.m_pScanData, nullptr);
        // The row shows what it holds again, the summary still the value before the typing.
        EXPECT_EQ(*value, q.held);
        EXPECT_EQ(wx->NativeText(edit), Format("%.5G", double(q.held)));
        EXPECT_NE(wx->NativeText(summary).find(q.shown[3]), std::string::npos) << wx->NativeText(summary);
        if (q.index == 0)
            Photograph(dlg.m_hWnd, "app_wx_quick_row_typed_and_clicked.png");
    }
    dlg.DestroyWindow();
}

// "1e30" typed key by key as the source size (at most 100 nm) with the keyboard, through the X server,
// passes "1e3", 1000, which is not taken: nothing is named while typing. The text is named as it stands,
// once, when the typing ends: Tab leaves the field, Enter stays in it (pressed twice: named once). The text
// stays as typed, the size at 0.04 nm.
TEST_F(QuickRowStartOnDesktop, ATextTypedOnTheKeyboardIsNamedOnceAsItStandsWhenTheTypingEnds)
{
    const std::unique_ptr<CKorvelDlg> owner = OpenForVacuumScan();
    ASSERT_FALSE(HasFatalFailure());
    CKorvelDlg& dlg = *owner;
    auto* edit = static_cast<CEdit*>(dlg.GetDlgItem(CKorvelDlg::IDC_QUICK_VALUE1));
    const std::string named = "Error: Source size (HWHM) [nm] is \"1e30\" (typed in the quick row), it takes a number "
                              "between 0 and 100. The value stays 0.04.";
    const struct {
        const char* ending;
        const char* keys;
        bool left;  // the focus left the field
    } endings[] = {{"Tab", "\t", true}, {"Enter", "\r\r", false}};
    const auto& h = dlg.m_StatusHistory;
    for (const auto& e : endings) {
        SCOPED_TRACE(e.ending);
        SetQuickRowValues(dlg.m_Params);
        ChooseQuickQuantity(*wx, dlg, 0);
        ASSERT_FALSE(HasFatalFailure());
        // Into the field with the mouse, its text selected to type over.
        std::string why;
        ASSERT_TRUE(UserClick(wx, edit->m_hWnd, &why)) << why;
        ASSERT_TRUE(wx->RunUntil([&] { return UiSession::Current().m_focus == edit->m_hWnd; }, 5000));
        edit->SetSel(0, -1);
        wx->RunUntil([] { return false; }, 30);
        dlg.m_StatusHistory.clear();
        std::string typed;
        for (char key : std::string("1e30")) {
            typed += key;
            SCOPED_TRACE(typed);
            ASSERT_TRUE(UserKeys(wx, edit->m_hWnd, std::string(1, key), &why)) << why;
            ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeText(edit->m_hWnd) == typed; }, 5000))
                << wx->NativeText(edit->m_hWnd);
            EXPECT_TRUE(h.empty()) << h.front();
        }
        EXPECT_EQ(dlg.m_Params.m_STEM.m_fSourceRadius, 0.04f);
        ASSERT_TRUE(UserKeys(wx, edit->m_hWnd, e.keys, &why)) << why;
        ASSERT_TRUE(wx->RunUntil([&] { return !h.empty(); }, 5000)) << "the typing's end did not reach the row";
        wx->RunUntil([] { return false; }, 100);
        EXPECT_EQ(h, std::vector<std::string>{named});
        EXPECT_EQ(UiSession::Current().m_focus == edit->m_hWnd, !e.left);
        EXPECT_EQ(wx->NativeText(edit->m_hWnd), "1e30");
        EXPECT_EQ(dlg.m_Params.m_STEM.m_fSourceRadius, 0.04f);
        if (e.left)
            Photograph(dlg.m_hWnd, "app_wx_quick_row_named_on_leaving.png");
    }
    EXPECT_TRUE(wx->boxes.empty()) << wx->boxes.front();
    dlg.DestroyWindow();
}

// "Apply Source Profile" after a scan, with a source size typed into the quick row and the button clicked at
// once: a text the row waits on (".") or refused ("-1") is refused in the status box and nothing is
// convolved; a size in range is taken and applied, and the scan's snapshot carries it.
TEST_F(QuickRowStartOnDesktop, ApplySourceProfileTakesOrRefusesTheSizeTheRowShows)
{
    testsupport::ScratchDir scratch;
    CKorvelDlg dlg(DesktopStartup(scratch.path()));
    CreateForVacuumScan(dlg);
    ASSERT_FALSE(HasFatalFailure());
    CSTEMParams& stem = dlg.m_Params.m_STEM;
    stem.m_fSourceRadius = 0.04f;
    stem.m_nSourceProfile = 1;  // Gaussian
    ShowOnDesktop(*wx, dlg, 0);
    const auto& h = dlg.m_StatusHistory;
    ASSERT_TRUE(wx->NativeClick(dlg.GetDlgItem(CKorvelDlg::IDC_BUTTON_CALCULATE)->m_hWnd));
    ASSERT_TRUE(wx->RunUntil([&] { return !h.empty() && h.back().rfind("- calculation finished", 0) == 0; }, 60000))
        << (h.empty() ? "" : h.back());
    ASSERT_NE(dlg.m_pScanRaw, nullptr);
    const HWND apply = dlg.GetDlgItem(CKorvelDlg::IDC_BUTTON_SOURCE_PROFILE)->m_hWnd;
    ASSERT_TRUE(dlg.GetDlgItem(CKorvelDlg::IDC_BUTTON_SOURCE_PROFILE)->IsWindowEnabled());
    const HWND edit = dlg.GetDlgItem(CKorvelDlg::IDC_QUICK_VALUE1)->m_hWnd;
    ChooseQuickQuantity(*wx, dlg, 0);
    ASSERT_FALSE(HasFatalFailure());
    const struct {
        const char* typed;
        float applied;  // the size in the scan's snapshot afterwards
        const char* line;
    } cases[] = {
        {".", 0.0f,
         "Error: Source size (HWHM) [nm] is \".\" (typed in the quick row), it takes a number between 0 and 100. The "
         "source profile is not applied."},
        {"-1", 0.0f,
         "Error: Source size (HWHM) [nm] is \"-1\" (typed in the quick row), it takes a number between 0 and 100. The "
         "source profile is not applied."},
        {"0.05", 0.05f, "Partial spatial coherence applied successfully."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        dlg.m_ScanSTEM.m_fSourceRadius = 0.0f;  // no size applied yet
        ASSERT_TRUE(wx->NativeTypeOver(edit, c.typed));
        dlg.m_StatusHistory.clear();
        std::string why;
        ASSERT_TRUE(UserClick(wx, apply, &why)) << why;
        ASSERT_TRUE(wx->RunUntil([&] { return !h.empty() && h.back().find("Applying") == std::string::npos; }, 60000))
            << (h.empty() ? "" : h.back());
        EXPECT_EQ(h.back(), c.line);
        EXPECT_EQ(dlg.m_ScanSTEM.m_fSourceRadius, c.applied);
        // Refused: the row shows the size it holds, and nothing was convolved.
        const bool refused = c.applied == 0.0f;
        EXPECT_EQ(std::find(h.begin(), h.end(), "Applying partial spatial coherence ...") != h.end(), !refused);
        EXPECT_EQ(stem.m_fSourceRadius, refused ? 0.04f : c.applied);
        EXPECT_EQ(wx->NativeText(edit), refused ? "0.04" : c.typed);
        if (refused && c.typed[0] == '.') {
            Photograph(dlg.m_hWnd, "app_wx_source_profile_refused.png");
        }
    }
    EXPECT_TRUE(wx->boxes.empty()) << wx->boxes.front();
    dlg.DestroyWindow();
}

}  // namespace
