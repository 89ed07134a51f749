// The quick parameter row of the main window on the desktop backend: the texts a user may type, key
// by key over the selected value, into each of its five quantities. The row takes a number in the
// quantity's range at once and waits while the text is the start of one; every other keystroke is
// refused in a box that names the quantity. What the row stores is always in its range.
#include "BoxRecordingWxBackend.h"
#include "DesktopSession.h"
#include "MainWindowOnDesktop.h"

#include "../app/QuickRowValues.h"
#include "../support/TestFiles.h"
#include "app/dialogs/KorvelDlg.h"
#include "params/InputRanges.h"
#include "platform/ui/UiSession.h"
#include "platform/ui/wx/WxBackend.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

class QuickRowOnDesktop : public DesktopTestOf<BoxRecordingWxBackend> {
protected:
    QuickRowOnDesktop() : DesktopTestOf({"params.dlg", "app.dlg", "display.dlg"}) {}
};

TEST_F(QuickRowOnDesktop, TypedTextIsRefusedByTheQuantitysNameOrStoredInItsRange)
{
    testsupport::ScratchDir scratch;
    KorvelStartup startup;
    startup.executablePath = std::filesystem::path(DOVRIN_LIBRARY_PATH).parent_path().string() + "/Kestran.exe";
    startup.dataRoot = scratch.path().string();

    CKorvelDlg dlg(startup);
    ASSERT_TRUE(dlg.Create(CKorvelDlg::IDD));
    dlg.KillTimer(CKorvelDlg::kSplashTimer);
    dlg.ShowWindow(SW_SHOW);
    ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(dlg.m_hWnd); }, 10000)) << "the window did not appear";

    CSTEMParams& stem = dlg.m_Params.m_STEM;
    CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
    // What typing ends with, worked out key by key: a key that makes the text unusable is refused, the
    // quantity goes back to what it held before the typing began and is shown selected, so that the next
    // key replaces it. "1e30": 1, "1e" waits, 1000 is taken or refused (then "0" replaces "1"), and 1e30 is
    // refused after a taken 1000, which does not stay. "-12.5": "-" waits, -1 is taken or refused (then 2,
    // "2." and 2.5 are taken).
    struct Ends {
        int boxes;
        float value;
        bool before = false;  // the value held before the typing, in place of `value`
    };
    struct Quantity {
        const char* name;  // as the row's list names it
        NumberRange range;
        float* targets[2];
        Ends e1e30, minus12;
    };
    namespace R = InputRange;
    const Quantity quantities[] = {
        {"Source size (HWHM) [nm]", R::SourceSize.range, {&stem.m_fSourceRadius, nullptr}, {1, 0.0f}, {1, 2.5f}},
        {"Illumination aperture [mrad]", R::Aperture.range, {&stem.m_fAperture, nullptr}, {1, 0.0f, true}, {1, 2.5f}},
        {"Defocus [nm]", AberrationRange(2), {&stem.m_afAberrations[1][0], nullptr}, {1, 0.0f, true}, {0, -12.5f}},
        {"Sample mistilt [deg]", R::SampleTiltX.range, {&ms.m_fTiltX, &ms.m_fTiltY}, {1, 0.0f}, {0, -12.5f}},
        {"Beam tilt [mrad]", R::BeamTiltX.range, {&stem.m_fTiltX, &stem.m_fTiltY}, {1, 0.0f, true}, {0, -12.5f}},
    };
    HWND list = dlg.GetDlgItem(CKorvelDlg::IDC_QUICK_PARAM)->m_hWnd;
    const HWND edits[2] = {dlg.GetDlgItem(CKorvelDlg::IDC_QUICK_VALUE1)->m_hWnd,
                           dlg.GetDlgItem(CKorvelDlg::IDC_QUICK_VALUE2)->m_hWnd};
    int refusals = 0, stores = 0;
    for (int q = 0; q < 5; ++q) {
        const Quantity& quantity = quantities[q];
        for (int e = 0; e < (quantity.targets[1] ? 2 : 1); ++e) {
            const std::string name =
                std::string(quantity.name) + (quantity.targets[1] ? (e == 0 ? " (x)" : " (y)") : "");
            for (const char* text : {"nan", "inf", "1e30", "-12.5", "", "abc"}) {
                SCOPED_TRACE(name + " <- \"" + text + "\"");
                // Values in range to start from, shown by choosing the quantity.
                SetQuickRowValues(dlg.m_Params);
                ASSERT_TRUE(wx->NativeSelect(list, q));
                wx->RunUntil([] { return false; }, 30);
                float* target = quantity.targets[e];
                const float before = *target;
                const size_t boxes = wx->boxes.size();
                ASSERT_TRUE(wx->NativeTypeOver(edits[e], text));
                wx->RunUntil([] { return false; }, 50);
                // Nothing outside the range is ever stored.
                EXPECT_TRUE(quantity.range.Contains(*target)) << *target;
                const std::string shown = wx->NativeText(edits[e]);
                float value = 0.0f;
                const bool number = ReadFloatText(shown, value, true) == NumberText::Number;
                // Letters are refused one by one and leave the value; the rest ends as worked out above.
                const std::string typed = text;
                const Ends ends = typed == "1e30"    ? quantity.e1e30
                                  : typed == "-12.5" ? quantity.minus12
                                  : typed.empty()    ? Ends{0, before}
                                                     : Ends{3, before};
                EXPECT_EQ(wx->boxes.size() - boxes, size_t(ends.boxes));
                EXPECT_EQ(*target, ends.before ? before : ends.value);
                if (wx->boxes.size() == boxes) {
                    // Taken as typed, or a start of a number that waits and stores nothing.
                    EXPECT_EQ(shown, text);
                    if (number)
                        EXPECT_EQ(*target, value);
                    else
                        EXPECT_TRUE(IsNumberPrefix(shown) && *target == before) << *target;
                    stores += number;
                    continue;
                }
                // Each refused keystroke names the quantity; the row then shows what it holds.
                ++refusals;
                for (size_t b = boxes; b < wx->boxes.size(); ++b)
                    EXPECT_EQ(wx->boxes[b].rfind(name + ": Enter ", 0), 0u) << wx->boxes[b];
                EXPECT_TRUE((number && value == *target) || IsNumberPrefix(shown)) << "shows \"" << shown << "\"";
            }
        }
    }
    // -12.5 is a defocus and a tilt; no aperture or source size.
    EXPECT_GT(stores, 0);
    EXPECT_GT(refusals, 0);
    dlg.DestroyWindow();
}

// "1e30" typed key by key over an aperture of 25: "1e3" is taken as 1000 on the way, the final "0" is
// refused by name, and the record, the row and the microscope summary are back at 25 (they kept 1000).
TEST_F(QuickRowOnDesktop, ARefusedTextLeavesTheValueHeldBeforeTheTypingBegan)
{
    testsupport::ScratchDir scratch;
    CKorvelDlg dlg(DesktopStartup(scratch.path()));
    ASSERT_TRUE(dlg.Create(CKorvelDlg::IDD));
    dlg.KillTimer(CKorvelDlg::kSplashTimer);
    dlg.m_Params.m_STEM.m_fAperture = 25.0f;
    ShowOnDesktop(*wx, dlg, 0);
    const HWND edit = dlg.GetDlgItem(CKorvelDlg::IDC_QUICK_VALUE1)->m_hWnd;
    const HWND summary = dlg.GetDlgItem(CKorvelDlg::IDC_MICROSCOPE)->m_hWnd;
    ASSERT_TRUE(wx->NativeSelect(dlg.GetDlgItem(CKorvelDlg::IDC_QUICK_PARAM)->m_hWnd, 1));
    wx->RunUntil([] { return false; }, 30);
    ASSERT_EQ(wx->NativeText(edit), "25");
    ASSERT_TRUE(wx->NativeTypeOver(edit, "1e3"));
    wx->RunUntil([] { return false; }, 50);
    EXPECT_EQ(dlg.m_Params.m_STEM.m_fAperture, 1000.0f);
    EXPECT_NE(wx->NativeText(summary).find("alpha = 1000.0 mrad"), std::string::npos) << wx->NativeText(summary);
    ASSERT_TRUE(wx->NativeType(edit, "0"));
    wx->RunUntil([] { return false; }, 50);
    ASSERT_EQ(wx->boxes.size(), 1u);
    EXPECT_EQ(wx->boxes[0], "Illumination aperture [mrad]: Enter a number above 0 and at most 1500.");
    EXPECT_EQ(dlg.m_Params.m_STEM.m_fAperture, 25.0f);
    EXPECT_EQ(wx->NativeText(edit), "25");
    EXPECT_NE(wx->NativeText(summary).find("alpha = 25.0 mrad"), std::string::npos) << wx->NativeText(summary);
    Photograph(dlg.m_hWnd, "app_wx_quick_row_refused.png");
    dlg.DestroyWindow();
}

}  // namespace
