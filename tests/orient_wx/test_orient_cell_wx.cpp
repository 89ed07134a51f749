// The structure modification dialog on the desktop backend: SrTiO3 seen along [110] from the side with
// its slice boundaries, the options window open beside it; and the refusal of an up axis along the
// projection axis on the smallest screen; photographed for a look.
#include "DesktopSession.h"
#include "XServer.h"

#include "params/LogFile.h"
#include "params/MainParams.h"
#include "params/dialogs/ValuePrompts.h"
#include "platform/ui/UiSession.h"
#include "platform/ui/UserInput.h"
#include "platform/ui/wx/WxBackend.h"
#include "sample/SliceLibrary.h"
#include "sample/dialogs/OrientCellDlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace {

// SrTiO3 in the slice library and the dialog with its records, on a desktop of the given size.
class OrientCellOnDesktop : public DesktopTest {
protected:
    explicit OrientCellOnDesktop(CSize screen = CSize(XServer::kDefaultWidth, XServer::kDefaultHeight))
        : DesktopTest({"sample.dlg", "display.dlg", "params.dlg"}, screen)
    {
    }
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(ms.Load(DOVRIN_LIBRARY_PATH, 1), 1);
        ASSERT_EQ(ms.LoadCell(KESTRAN_SOURCE_DIR "/data/SrTiO3.cif", 2), 0);
        ASSERT_EQ(params.AllocateViewParams(9), 1);
        dlg.m_pViewParams = &params.m_pObjPVParams[0];
        dlg.m_pSTEMParams = &params.m_STEM;
        dlg.m_pMSParams = &params.m_MSParams;
    }
    void TearDown() override
    {
        if (dlg.m_hWnd) {
            dlg.StopRefreshTimer();
            dlg.m_OptionsDlg.DestroyWindow();
            dlg.DestroyWindow();
        }
        DesktopTest::TearDown();
    }
    // Reads the library's structure into the dialog, opens it without a modal loop of its own and waits
    // until the toolkit shows it.
    void Open()
    {
        dlg.SetMultiSlice(&ms);
        ASSERT_TRUE(dlg.Create(COrientCellDlg::IDD));
        dlg.ShowWindow(SW_SHOW);
        ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(dlg.m_hWnd); }, 10000));
    }

    CMultiSlice ms;
    CMainParams params;
    COrientCellDlg dlg;
};

class OrientCellOnSmallScreen : public OrientCellOnDesktop {
protected:
    OrientCellOnSmallScreen() : OrientCellOnDesktop(CSize(1024, 768)) {}
};

TEST_F(OrientCellOnDesktop, SideViewWithSliceLinesAndTheOptionsWindow)
{
    params.m_pObjPVParams[0].SetZoom(-1);
    dlg.m_nSliceScheme = 0;
    dlg.m_nProjPlane = 1;
    dlg.m_bShowSlices = 1;
    dlg.m_vProjAxis = CV3D(1, 1, 0);
    Open();
    EXPECT_EQ(wx->NativeText(dlg.m_hWnd), "Structure Modification - Orientation, Orthogonalization, Size");
    EXPECT_EQ(wx->NativeText(dlg.GetDlgItem(COrientCellDlg::IDC_SIZE_A)->m_hWnd), "0.55225");
    EXPECT_EQ(dlg.m_nLines, 3);

    // "Options" opens the options window at the dialog's centre; its timer hands the lines to the preview.
    ASSERT_TRUE(wx->NativeClick(dlg.GetDlgItem(COrientCellDlg::IDC_OPTIONS)->m_hWnd));
    ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(dlg.m_OptionsDlg.m_hWnd) && dlg.m_PreviewWnd.m_nLines == 3; },
                             10000));
    EXPECT_EQ(dlg.m_nTimer, UINT_PTR(102));
    wx->RunUntil([] { return false; }, 600);

    CRect a, b;
    ASSERT_TRUE(wx->NativeScreenRect(dlg.m_hWnd, a));
    ASSERT_TRUE(wx->NativeScreenRect(dlg.m_OptionsDlg.m_hWnd, b));
    const int left = std::max(0, int(std::min(a.left, b.left)) - 8), top = std::max(0, int(std::min(a.top, b.top)) - 32);
    const int right = std::max(a.right, b.right) + 8, bottom = std::max(a.bottom, b.bottom) + 8;
    const std::string path = std::string(KESTRAN_BINARY_DIR) + "/orient_wx_dialog.png";
    std::filesystem::remove(path);
    char crop[64];
    std::snprintf(crop, sizeof crop, "%dx%d+%d+%d", right - left, bottom - top, left, top);
    const int rc = XServer::Run({"import", "-window", "root", "-crop", crop, "+repage", path}, 30000);
    if (rc >= 0) {
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(std::filesystem::exists(path));
        std::printf("screenshot: %s\n", path.c_str());
    }
}

// A window whose timer takes the test's steps in turn, each once its window is there: it goes on while
// a modal prompt or a box of the toolkit waits for the user.
class StepWindow : public CDialog {
public:
    enum : UINT { IDD = 9991, kTimer = 1 };
    static constexpr const char* kTemplate = "dialog 9991 \"Steps\" 40 20 caption\nend\n";

    void When(std::function<bool()> ready, std::function<void()> action)
    {
        m_steps.push_back({std::move(ready), std::move(action)});
    }
    bool Start() { return Create(IDD) && SetTimer(kTimer, 20) != 0; }
    bool Done() const { return m_steps.empty(); }

protected:
    void OnTimer(UINT_PTR) override
    {
        if (m_steps.empty() || !m_steps.front().first())
            return;
        const std::function<void()> action = std::move(m_steps.front().second);
        m_steps.pop_front();
        action();
    }

private:
    std::deque<std::pair<std::function<bool()>, std::function<void()>>> m_steps;
};

// On the smallest screen the program is made for: the prompt of the up axis given the projection axis
// [0 0 1] refuses it with a box that names the reason, over the prompt, which stays open; photographed.
TEST_F(OrientCellOnSmallScreen, TheUpPromptRefusesTheProjectionAxisNamingTheReason)
{
    ASSERT_TRUE(session->AddDialogTemplates(StepWindow::kTemplate));
    Open();

    const std::string reason = "Projection Orientation (Y) [uvw]: Enter a direction: the up direction cannot be "
                               "parallel to the projection axis [0 0 1].";
    StepWindow steps;
    ASSERT_TRUE(steps.Start());
    auto prompt = [] { return dynamic_cast<CSetV3DDlg*>(CWnd::GetActiveWindow()); };
    std::string boxText;
    bool stayedOpen = false;
    // In the prompt: 0 0 1 and OK; after the box, the prompt is still there and is cancelled.
    steps.When([&] { return prompt() && wx->NativeShown(prompt()->m_hWnd); }, [&] {
        CSetV3DDlg* p = prompt();
        const char* typed[3] = {"0", "0", "1"};
        const int ids[3] = {CSetV3DDlg::IDC_X, CSetV3DDlg::IDC_Y, CSetV3DDlg::IDC_Z};
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(wx->NativeTypeOver(p->GetDlgItem(ids[i])->m_hWnd, typed[i]));
        EXPECT_TRUE(wx->NativeClick(p->GetDlgItem(IDOK)->m_hWnd));
        stayedOpen = prompt() == p && wx->NativeShown(p->m_hWnd);
        EXPECT_TRUE(wx->NativeClick(p->GetDlgItem(IDCANCEL)->m_hWnd));
    });
    // The box, once it has shown a while: its text, its place on the screen, a picture; then its OK.
    steps.When(PromptShownFor(*wx, 600), [&] {
        boxText = wx->NativePromptText();
        CRect box, dialog, shown;
        ASSERT_TRUE(wx->NativePromptRect(box));
        EXPECT_TRUE(box.left >= 0 && box.top >= 0 && box.right <= 1024 && box.bottom <= 768)
            << "the box lies off the screen";
        ASSERT_TRUE(wx->NativeScreenRect(dlg.m_hWnd, dialog));
        ASSERT_TRUE(prompt() && wx->NativeScreenRect(prompt()->m_hWnd, shown));
        const CRect all(std::min({box.left, dialog.left, shown.left}), std::min({box.top, dialog.top, shown.top}),
                        std::max({box.right, dialog.right, shown.right}),
                        std::max({box.bottom, dialog.bottom, shown.bottom}));
        const std::string path = std::string(KESTRAN_BINARY_DIR) + "/orient_wx_parallel_up_refused.png";
        std::filesystem::remove(path);
        if (ImportScreenArea(all, path) == 0)
            std::printf("screenshot: %s\n", path.c_str());
        EXPECT_TRUE(wx->NativeEndPrompt());
    });
    const CV3D up = dlg.m_vUpAxis;
    ASSERT_TRUE(wx->NativeClick(dlg.GetDlgItem(COrientCellDlg::IDC_SET_UP)->m_hWnd));
    EXPECT_TRUE(steps.Done());
    std::erase(boxText, '\n');
    EXPECT_EQ(boxText, reason);
    EXPECT_TRUE(stayedOpen) << "the prompt closed with the refusal";
    EXPECT_TRUE(CV3D::IsEqual(dlg.m_vUpAxis, up));
    EXPECT_EQ(dlg.m_bPreviewValid, 1);
    steps.DestroyWindow();
}

}  // namespace
