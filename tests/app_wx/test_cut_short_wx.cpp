// A scan cancelled part-way, on the desktop backend at 1024 x 768, as the user meets it: "Cancel" in the
// progress box answered Yes; the progress box never says the calculation finished; the results view
// keeps the half-made image and says under it how much of it was calculated, inside its window and on
// the screen; "Save Results to File ..." names the part too, and so do the MRC file and the note beside
// it. Pictures go to build/test/app_wx_cut_short_*.png.
#include "DesktopSession.h"
#include "MainWindowOnDesktop.h"
#include "SteppingWxBackend.h"

#include "../support/TestFiles.h"
#include "app/dialogs/SaveResultsDlg.h"
#include "platform/Format.h"
#include "setup/dialogs/MultisliceDlg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The stepping user, who answers Yes to the question before a cancel; every text the progress box's
// status line showed is noted.
class CancellingWxBackend : public ProgressWatching<SteppingWxBackend> {
public:
    int MessageBox(HWND hwnd, const std::string& text, const std::string& caption, UINT type) override
    {
        SteppingWxBackend::MessageBox(hwnd, text, caption, type);
        return text.find("Do you really want to cancel?") != std::string::npos ? IDYES : IDOK;
    }
};

class CutShortOnDesktop : public DesktopTestOf<CancellingWxBackend> {
protected:
    CutShortOnDesktop() : DesktopTestOf({"params.dlg", "app.dlg", "display.dlg", "setup.dlg"}, CSize(1024, 768)) {}

    HWND Item(const CWnd& parent, int id) { return parent.GetDlgItem(id)->m_hWnd; }

    testsupport::ScratchDir scratch;
};

TEST_F(CutShortOnDesktop, ACancelledScanIsNamedIncompleteInTheViewTheSaveDialogAndTheFiles)
{
    const fs::path out = scratch.path() / "out";
    fs::create_directories(out);
    CKorvelDlg dlg(DesktopStartup(scratch.path()));
    CreateForVacuumScan(dlg);
    ASSERT_FALSE(HasFatalFailure());
    CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
    // As long as the user meets it: 128 x 128 pixels of two runs each, cancelled after a few seconds.
    ms.m_nScanColumns = ms.m_nScanRows = 128;
    ms.m_fScanSizeX = ms.m_fScanSizeY = 1.28f;
    ms.m_nRepeatsPerPixel = 2;
    dlg.m_Params.m_strSaveFolder = out.string() + "/";
    dlg.m_Params.m_strSaveTitle = "cut";
    dlg.m_Params.m_nSaveFormat = CResultExport::FormatMrc;
    dlg.SyncControls(0);
    ShowOnDesktop(*wx, dlg, 400);

    // In the progress box, once it shows pixel 1500 or a later one: "Cancel", Yes.
    wx->steps.push_back([&] {
        auto* run = dynamic_cast<CMultisliceDlg*>(CWnd::GetActiveWindow());
        ASSERT_NE(run, nullptr);
        const std::string prefix = "Scan pixel ";
        ASSERT_TRUE(wx->RunUntil(
            [&] {
                const std::string text = wx->NativeText(Item(*run, CMultisliceDlg::IDC_STATUS));
                // A run that ends first fails the test at once.
                return (text.rfind(prefix, 0) == 0 && std::atoi(text.c_str() + prefix.size()) >= 1500) ||
                       text.find("finished") != std::string::npos;
            },
            120000));
        EXPECT_TRUE(wx->NativeClick(Item(*run, IDCANCEL)));
    });
    ASSERT_TRUE(wx->NativeClick(Item(dlg, CKorvelDlg::IDC_BUTTON_CALCULATE)));
    const std::string said = "- the scan result is incomplete (calculation cancelled): pixels ";
    const auto& history = dlg.m_StatusHistory;
    ASSERT_TRUE(wx->RunUntil([&] { return !history.empty() && history.back().rfind(said, 0) == 0; }, 120000))
        << (history.empty() ? "" : history.back());
    wx->RunUntil([] { return false; }, 500);
    EXPECT_TRUE(wx->steps.empty());

    const ResultPart& part = dlg.Part(CalcScanImage);
    ASSERT_EQ(part.end, ResultPart::Cancelled);
    EXPECT_GE(part.done, 1500);
    EXPECT_LT(part.done, 128 * 128);
    const std::string count = Format("pixels %lld of 16384", (long long)part.done);
    EXPECT_EQ(history.back(), said + std::to_string(part.done) + " of 16384.");
    // The progress box ended naming the part, never "finished".
    ASSERT_FALSE(wx->progress.empty());
    for (const std::string& text : wx->progress)
        EXPECT_EQ(text.find("finished"), std::string::npos) << text;
    EXPECT_EQ(wx->progress.back(), "Scan image calculation cancelled ... (" + count + " done)");
    const std::string status = wx->NativeText(Item(dlg, CKorvelDlg::IDC_STATUS));
    EXPECT_NE(status.find(" Calculation aborted by user."), std::string::npos) << status;
    EXPECT_EQ(status.find("calculation finished"), std::string::npos) << status;

    // The results view: the note under the info fields, whole in its window, the window on the screen.
    CProbeViewDlg& view = dlg.m_ResultView;
    const HWND note = Item(view, CProbeViewDlg::IDC_INFO_NOTE);
    EXPECT_TRUE(wx->NativeShown(note));
    EXPECT_EQ(wx->NativeText(note), "Result incomplete (calculation cancelled): " + count);
    ExpectOnScreenInside(note, view.m_hWnd);
    CRect noteRect, infoRect, viewRect;
    ASSERT_TRUE(wx->NativeScreenRect(note, noteRect));
    ASSERT_TRUE(wx->NativeScreenRect(Item(view, CProbeViewDlg::IDC_INFO_SIZE), infoRect));
    ASSERT_TRUE(wx->NativeScreenRect(view.m_hWnd, viewRect));
    EXPECT_GE(noteRect.top, infoRect.bottom);
    EXPECT_LE(viewRect.bottom, 768);
    CSize extent;
    ASSERT_TRUE(wx->NativeTextExtent(note, extent));
    EXPECT_LE(extent.cx, noteRect.Width()) << "the note is cut off";
    Photograph({dlg.m_hWnd, view.m_hWnd}, "app_wx_cut_short_results_1024x768.png");
    Photograph(view.m_hWnd, "app_wx_cut_short_view_1024x768.png");

    // "Save Results to File ...": the dialog names the part; MRC written, Exit.
    std::string shownType, shownOutput;
    SaveResultsWithMouse(*wx, dlg, [&](CSaveResultsDlg& save) {
        wx->RunUntil([] { return false; }, 100);
        shownType = wx->NativeText(Item(save, CSaveResultsDlg::IDC_RESULT_TYPE));
        shownOutput = wx->NativeText(Item(save, CSaveResultsDlg::IDC_OUTPUT));
        Photograph(save.m_hWnd, "app_wx_cut_short_save_1024x768.png");
    });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(shownType, "Scan image (incomplete: " + count + ")");
    const std::string described = "Scan image, incomplete (calculation cancelled): " + count;
    EXPECT_NE(shownOutput.find("- initialized: " + described + ". The files say so."), std::string::npos) << shownOutput;
    const std::string mrc = testsupport::ReadBytes(out / "cut.mrc");
    ASSERT_GE(mrc.size(), 1024u + 4u * 128u * 128u);
    EXPECT_EQ(mrc.substr(304, described.size()), described);
    EXPECT_NE(testsupport::ReadBytes(out / "cut_incomplete.txt").find("[cut.mrc] " + described), std::string::npos);
    dlg.DestroyWindow();
}

}  // namespace
