// "Start Calculation ..." after typing into the quick row, on the desktop backend at 1024 x 768: what
// runs is what the row shows. Each text a user may leave half typed ("0", "", "-", "1e", ".") in each
// edit of each quantity either is refused at the start, naming the quantity, the text and its range, or
// runs with exactly the value the row shows, as the run's own snapshot holds it.
#include "BoxRecordingWxBackend.h"
#include "DesktopSession.h"

#include "MainWindowOnDesktop.h"

#include "../app/QuickRowValues.h"
#include "../support/TestFiles.h"
#include "platform/Format.h"
#include "platform/ui/UiSession.h"
#include "platform/ui/wx/WxBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace {

class QuickRowStartOnDesktop : public DesktopTestOf<BoxRecordingWxBackend> {
protected:
    QuickRowStartOnDesktop() : DesktopTestOf({"params.dlg", "app.dlg", "display.dlg", "setup.dlg"}, CSize(1024, 768)) {}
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

}  // namespace
