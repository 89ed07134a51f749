// Each shared dialog opened once on the desktop backend: built from its template and shown natively.
#include "DesktopSession.h"

#include "params/dialogs/ValuePrompts.h"
#include "params/dialogs/WaitDlg.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

TEST(DialogsOnDesktop, EachDialogOpensWithItsCaptionAndControls)
{
    std::string why;
    WxBackend* wx = nullptr;
    auto session = StartDesktopSession(KESTRAN_SOURCE_DIR "/resources/params.dlg", wx, why);
    if (!wx)
        GTEST_SKIP() << why;
    ASSERT_NE(session, nullptr) << why;

    struct Case {
        const char* caption;
        std::function<std::unique_ptr<CDialog>()> make;
        std::vector<int> controls;
    };
    const Case cases[] = {
        {"Calculations running ...", [] { return std::make_unique<CWaitDlg>(); }, {CWaitDlg::IDC_MESSAGE, CWaitDlg::IDC_ABORT}},
        {"Set Value", [] { return std::make_unique<CSetFloatDlg>(); }, {CSetFloatDlg::IDC_VALUE, IDOK, IDCANCEL}},
        {"Set Sample Thickness", [] { return std::make_unique<CSetSampleThickness>(); }, {CSetSampleThickness::IDC_THICKNESS, IDOK, IDCANCEL}},
        {"Set 3D Vector", [] { return std::make_unique<CSetV3DDlg>(); }, {CSetV3DDlg::IDC_X, CSetV3DDlg::IDC_Y, CSetV3DDlg::IDC_Z, IDOK, IDCANCEL}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CDialog> dlg = c.make();
        ASSERT_TRUE(dlg->Create(dlg->m_nIDTemplate)) << c.caption;
        dlg->ShowWindow(SW_SHOW);
        ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(dlg->m_hWnd); }, 10000)) << c.caption << " did not appear";
        EXPECT_EQ(wx->NativeText(dlg->m_hWnd), c.caption);
        for (int id : c.controls) {
            CWnd* item = dlg->GetDlgItem(id);
            ASSERT_NE(item, nullptr) << c.caption << " " << id;
            EXPECT_TRUE(wx->NativeShown(item->m_hWnd)) << c.caption << " " << id;
        }
        dlg->DestroyWindow();
    }
}

}  // namespace
