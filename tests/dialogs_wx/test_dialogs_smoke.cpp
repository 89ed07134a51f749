// Each shared dialog opened once on the desktop backend: built from its template and shown natively.
#include "DesktopSession.h"

#include "params/dialogs/ValuePrompts.h"
#include "params/dialogs/WaitDlg.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Holds a factory instead of a dialog, so each test builds its own fresh instance.
struct Shared {
    const char* caption;
    std::function<std::unique_ptr<CDialog>()> make;
    std::vector<int> controls;
};

std::vector<Shared> SharedDialogs()
{
    return {
        {"Calculations running ...", [] { return std::make_unique<CWaitDlg>(); }, {CWaitDlg::IDC_MESSAGE, CWaitDlg::IDC_ABORT}},
        {"Set Value", [] { return std::make_unique<CSetFloatDlg>(); }, {CSetFloatDlg::IDC_VALUE, IDOK, IDCANCEL}},
        {"Set Sample Thickness", [] { return std::make_unique<CSetSampleThickness>(); }, {CSetSampleThickness::IDC_THICKNESS, IDOK, IDCANCEL}},
        {"Set 3D Vector", [] { return std::make_unique<CSetV3DDlg>(); }, {CSetV3DDlg::IDC_X, CSetV3DDlg::IDC_Y, CSetV3DDlg::IDC_Z, IDOK, IDCANCEL}},
    };
}

class DialogsOnDesktop : public DesktopTest {
protected:
    DialogsOnDesktop() : DesktopTest({"params.dlg"}) {}

    // Opens the dialog modeless and runs the event loop until the native window is up. The caller
    // owns the result and destroys its window. The checks are EXPECT because ASSERT needs a
    // function returning void; after a failure the dialog is still returned.
    std::unique_ptr<CDialog> Show(const Shared& c)
    {
        std::unique_ptr<CDialog> dlg = c.make();
        EXPECT_TRUE(dlg->Create(dlg->m_nIDTemplate)) << c.caption;
        dlg->ShowWindow(SW_SHOW);
        EXPECT_TRUE(wx->RunUntil([&] { return wx->NativeShown(dlg->m_hWnd); }, 10000)) << c.caption << " did not appear";
        return dlg;
    }
};

TEST_F(DialogsOnDesktop, EachDialogOpensWithItsCaptionAndControls)
{
    for (const Shared& c : SharedDialogs()) {
        std::unique_ptr<CDialog> dlg = Show(c);
        EXPECT_EQ(wx->NativeText(dlg->m_hWnd), c.caption);
        for (int id : c.controls) {
            CWnd* item = dlg->GetDlgItem(id);
            // ASSERT because the next line dereferences the item; a missing control therefore ends
            // the whole test, including the dialogs still to come.
            ASSERT_NE(item, nullptr) << c.caption << " " << id;
            EXPECT_TRUE(wx->NativeShown(item->m_hWnd)) << c.caption << " " << id;
        }
        dlg->DestroyWindow();
    }
}

// Every one-line label shows whole in the desktop's font: none is cut short ("Maximum Sample" of
// "Maximum Sample Thickness:" once).
TEST_F(DialogsOnDesktop, EveryLabelIsWhole)
{
    for (const Shared& c : SharedDialogs()) {
        std::unique_ptr<CDialog> dlg = Show(c);
        for (HWND child : dlg->Data().children) {
            const CWnd* label = CWnd::FromHandle(child);
            // Skips children without a CWnd, controls other than labels, empty labels and
            // multi-line ones, whose extent is not that of a single line.
            if (!label || label->Data().kind != WndKind::Static || label->Data().text.empty() ||
                label->Data().text.find('\n') != std::string::npos)
                continue;
            CRect shown;
            CSize needed;
            // Both calls fill their argument, so a failure stops here before unset sizes are
            // compared.
            ASSERT_TRUE(wx->NativeScreenRect(child, shown));
            ASSERT_TRUE(wx->NativeTextExtent(child, needed));
            // The control may be larger than its text but not smaller: a text 150 wide in a label
            // 140 wide fails.
            EXPECT_GE(shown.Width(), needed.cx) << c.caption << ": \"" << label->Data().text << "\"";
            EXPECT_GE(shown.Height(), needed.cy) << c.caption << ": \"" << label->Data().text << "\"";
        }
        // The template id tells the dialogs apart behind the CDialog pointer. The picture has to
        // be taken before DestroyWindow removes the window.
        if (dlg->m_nIDTemplate == CSetSampleThickness::IDD)
            Photograph(dlg->m_hWnd, "dialogs_wx_set_sample_thickness.png");
        dlg->DestroyWindow();
    }
}

}  // namespace
