// The quick parameter row of the main window on the desktop backend: the texts a user may type, key
// by key over the selected value, into each of its five quantities. The row takes a number in the
// quantity's range at once; any other text stays as typed, leaves the value held before the typing and
// is named once in the status box with the quantity when Enter ends the typing (a start of a number too,
// which no start takes). No box comes while typing. What the row stores is always in its range.
#include "BoxRecordingWxBackend.h"
#include "DesktopSession.h"
#include "MainWindowOnDesktop.h"

#include "../app/QuickRowValues.h"
#include "../support/TestFiles.h"
#include "app/dialogs/KorvelDlg.h"
#include "params/InputRanges.h"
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
    struct Quantity {
        const char* name;  // as the row's list names it
        NumberRange range;
        float* targets[2];
    };
    namespace R = InputRange;
    const Quantity quantities[] = {
        {"Source size (HWHM) [nm]", R::SourceSize.range, {&stem.m_fSourceRadius, nullptr}},
        {"Illumination aperture [mrad]", R::Aperture.range, {&stem.m_fAperture, nullptr}},
        {"Defocus [nm]", AberrationRange(2), {&stem.m_afAberrations[1][0], nullptr}},
        {"Sample mistilt [deg]", R::SampleTiltX.range, {&ms.m_fTiltX, &ms.m_fTiltY}},
        {"Beam tilt [mrad]", R::BeamTiltX.range, {&stem.m_fTiltX, &stem.m_fTiltY}},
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
                dlg.m_StatusHistory.clear();  // it keeps the last ten lines only
                ASSERT_TRUE(wx->NativeTypeOver(edits[e], text));
                wx->RunUntil([] { return false; }, 50);
                // Nothing outside the range is ever stored, and the text stays as typed.
                EXPECT_TRUE(quantity.range.Contains(*target)) << *target;
                EXPECT_EQ(wx->NativeText(edits[e]), text);
                float value = 0.0f;
                const bool number = ReadFloatText(text, value, true) == NumberText::Number;
                const bool taken = number && quantity.range.Contains(value);
                const auto& h = dlg.m_StatusHistory;
                // Nothing is named while typing.
                EXPECT_TRUE(h.empty()) << h.front();
                ASSERT_TRUE(wx->NativeKey(edits[e], VK_RETURN));
                wx->RunUntil([] { return false; }, 30);
                if (taken) {
                    ++stores;
                    EXPECT_EQ(*target, value);
                    EXPECT_TRUE(h.empty()) << h.front();
                    continue;
                }
                EXPECT_EQ(*target, before);
                EXPECT_EQ(wx->NativeText(edits[e]), text);
                // Named once by the quantity's name and the whole text, however many keys it took.
                ++refusals;
                ASSERT_EQ(h.size(), 1u);
                EXPECT_EQ(h[0].rfind("Error: " + name + " is \"" + text + "\" (typed in the quick row)", 0), 0u) << h[0];
                const std::string end = Format(" The value stays %.5G.", double(before));
                EXPECT_EQ(h[0].compare(h[0].size() - std::min(h[0].size(), end.size()), end.size(), end), 0) << h[0];
            }
        }
    }
    // Six texts into seven edits: -12.5 is a defocus and a tilt (no aperture or source size), every other
    // one is named, the empty text too.
    EXPECT_EQ(stores, 5);
    EXPECT_EQ(refusals, 6 * 7 - 5);
    EXPECT_TRUE(wx->boxes.empty()) << wx->boxes.front();
    dlg.DestroyWindow();
}

}  // namespace
