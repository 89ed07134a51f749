// Message and error boxes on the smallest screen the program is made for: while a run's progress box
// "Multislice Calculation" is open, a box opens above it and above every other window of the program
// (the main window, the views, a view's options window), also a second box that opens while the
// first is still there (the disk fills under the 4D-STEM files, one file after another) and a box the
// main window asks; no window of the program comes up over the progress box meanwhile, and each box
// belongs to the window it opened over (what keeps it above under a window manager). A box under the
// progress box makes the run look stuck.
#include "DesktopSession.h"
#include "MainWindowOnDesktop.h"
#include "XStacking.h"

#include "../app/EndToEnd.h"
#include "../support/TestFiles.h"
#include "app/dialogs/KorvelDlg.h"
#include "platform/File.h"
#include "platform/ui/FileErrorBox.h"
#include "setup/dialogs/MultisliceDlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using endtoend::Top;

class BoxesOnDesktop : public DesktopTest {
protected:
    BoxesOnDesktop() : DesktopTest({"params.dlg", "app.dlg", "display.dlg", "setup.dlg"}, CSize(1024, 768)) {}

    testsupport::ScratchDir scratch;
};

std::string Show(const CRect& r)
{
    char text[96];
    std::snprintf(text, sizeof text, "(%d, %d, %d, %d)", int(r.left), int(r.top), int(r.right), int(r.bottom));
    return text;
}

// The disk fills under a pattern file: the run reports it from a thread of its own.
void DiskFull(const std::string& file)
{
    std::thread([&file] { ReportFileError(CFileException(CFileException::diskFull, ENOSPC, file)); }).join();
}

TEST_F(BoxesOnDesktop, BoxesDuringARunOpenAboveTheProgressBoxAndEveryOtherWindow)
{
    ASSERT_TRUE(session->AddDialogTemplates(endtoend::Script::kTemplate));
    // As the program has it: file errors of any thread come to a box on the GUI thread.
    std::vector<std::string> logged;
    CFileErrorBox fileErrors([&logged](const std::string& line) { logged.push_back(line); });
    CKorvelDlg dlg(DesktopStartup(scratch.path()));
    OpenMainWindowWithBothViews(*wx, dlg, 256);
    ASSERT_TRUE(UserInput::Click(dlg.m_ResultView.m_OptionsButton.m_hWnd));
    ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(dlg.m_ResultView.m_OptionsDlg.m_hWnd); }, 10000));
    // A scan long enough to be paused while it runs.
    UseVacuumScan(dlg);
    dlg.m_Params.m_MSParams.m_nScanColumns = dlg.m_Params.m_MSParams.m_nScanRows = 64;
    dlg.SyncControls(0);
    const std::string folder = (scratch.path() / "out").string() + "/";

    struct Case {
        const char* name;
        // The boxes, each opened once the one before shows (the first once the progress box shows).
        std::vector<std::function<void(CMultisliceDlg&)>> boxes;
        const char* shot;
    };
    const Case cases[] = {
        {"a file error of the run", {[&](CMultisliceDlg&) { DiskFull(folder + "scan_0012_0034.dat"); }},
         "app_wx_error_box_over_run_1024x768.png"},
        {"a second file error while the first box is open",
         {[&](CMultisliceDlg&) { DiskFull(folder + "scan_0012_0034.dat"); },
          [&](CMultisliceDlg&) { DiskFull(folder + "scan_0012_0035.dat"); }},
         "app_wx_two_error_boxes_over_run_1024x768.png"},
        {"a box the main window asks",
         {[&](CMultisliceDlg&) { dlg.MessageBox("The main window asks during the run.", "Kestran", MB_OK); }},
         "app_wx_main_window_box_over_run_1024x768.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        endtoend::Script walk;
        ASSERT_TRUE(walk.Start());
        HWND progress = nullptr;
        walk.When("the progress box shows", [&] {
            const CMultisliceDlg* run = Top<CMultisliceDlg>();
            return run && wx->NativeShown(run->m_hWnd);
        }, [&] {
            CMultisliceDlg& run = *Top<CMultisliceDlg>();
            progress = run.m_hWnd;
            EXPECT_TRUE(UserInput::Click(run.GetDlgItem(CMultisliceDlg::IDC_PAUSE)->m_hWnd));
            c.boxes.front()(run);
        });
        // Each box is looked at once it has shown for a while (the toolkit paints it meanwhile); the
        // next one opens over it, and the last one is looked at with all of them open.
        for (size_t b = 0; b < c.boxes.size(); ++b) {
            const size_t open = b + 1;
            const auto shown = PromptShownFor(*wx, 600);
            walk.When("box " + std::to_string(open) + " shows",
                      [&, shown, open] { return wx->NativePromptXWindows().size() == open && shown(); }, [&, b] {
                if (b + 1 < c.boxes.size()) {
                    c.boxes[b + 1](*static_cast<CMultisliceDlg*>(CWnd::FromHandle(progress)));
                    return;
                }
                ASSERT_TRUE(IsWindow(progress)) << "the run ended before its boxes showed";
                const std::vector<XStacking::Window> screen = XStacking::Screen();
                std::vector<int> boxPlaces;
                for (unsigned long id : wx->NativePromptXWindows()) {
                    boxPlaces.push_back(XStacking::Place(screen, XStacking::TopLevelOf(id)));
                    ASSERT_GE(boxPlaces.back(), 0) << "a box is not on the screen";
                }
                ASSERT_EQ(boxPlaces.size(), c.boxes.size());
                // What keeps a box above under a window manager: it belongs to the progress box, a
                // later box to the box before it.
                unsigned long below = wx->NativeXWindow(progress);
                for (unsigned long id : wx->NativePromptXWindows()) {
                    EXPECT_EQ(XStacking::TransientFor(id), below)
                        << "a box belongs to another window than the one it opened over";
                    below = id;
                }
                EXPECT_TRUE(std::is_sorted(boxPlaces.begin(), boxPlaces.end())) << "a later box lies under an earlier one";
                // Each box above each window of the program, and the progress box above the windows
                // it was above before the boxes came.
                const struct {
                    const char* name;
                    HWND hwnd;
                } windows[] = {
                    {"the progress box", progress},
                    {"the main window", dlg.m_hWnd},
                    {"the results view", dlg.m_ResultView.m_hWnd},
                    {"the object view", dlg.m_ObjectView.m_hWnd},
                    {"the results view's options", dlg.m_ResultView.m_OptionsDlg.m_hWnd},
                };
                int progressPlace = -1;
                for (const auto& w : windows) {
                    const int place = XStacking::Place(screen, XStacking::TopLevelOf(wx->NativeXWindow(w.hwnd)));
                    ASSERT_GE(place, 0) << w.name << " is not on the screen";
                    for (size_t k = 0; k < boxPlaces.size(); ++k)
                        EXPECT_GT(boxPlaces[k], place) << "box " << k + 1 << " lies under " << w.name;
                    if (w.hwnd == progress)
                        progressPlace = place;
                    else
                        EXPECT_GT(progressPlace, place) << w.name << " came up over the progress box";
                }
                // Where the first box overlaps the progress box, the screen shows a box.
                const CRect first = screen[size_t(boxPlaces.front())].rect;
                const CRect run = screen[size_t(progressPlace)].rect;
                CRect overlap;
                ASSERT_TRUE(overlap.IntersectRect(first, run))
                    << "the box " << Show(first) << " and the progress box " << Show(run) << " do not overlap";
                int covered = 0, points = 0;
                for (int y = overlap.top; y < overlap.bottom; y += 5)
                    for (int x = overlap.left; x < overlap.right; x += 5) {
                        ++points;
                        const int top = XStacking::Place(screen, XStacking::OnTopAt(screen, CPoint(x, y)));
                        covered += std::find(boxPlaces.begin(), boxPlaces.end(), top) == boxPlaces.end();
                    }
                EXPECT_EQ(covered, 0) << "of " << points << " points where the box " << Show(first)
                                      << " overlaps the progress box " << Show(run);
                CRect all = run;
                for (int place : boxPlaces) {
                    const CRect& r = screen[size_t(place)].rect;
                    all = CRect(std::min(all.left, r.left), std::min(all.top, r.top), std::max(all.right, r.right),
                                std::max(all.bottom, r.bottom));
                }
                const std::string path = std::string(KESTRAN_BINARY_DIR) + "/" + c.shot;
                std::filesystem::remove(path);
                if (ImportScreenArea(all, path) == 0)
                    std::printf("screenshot: %s\n", path.c_str());
            });
        }
        // The boxes close from the last one down.
        for (size_t b = c.boxes.size(); b > 0; --b)
            walk.When("box " + std::to_string(b) + " closes",
                      [&, b] { return wx->NativePromptXWindows().size() == b; },
                      [&] { EXPECT_TRUE(wx->NativeEndPrompt()); });
        walk.In<CMultisliceDlg>("the run resumes", [](CMultisliceDlg& run) {
            EXPECT_TRUE(UserInput::Click(run.GetDlgItem(CMultisliceDlg::IDC_PAUSE)->m_hWnd));
        });
        ASSERT_TRUE(wx->NativeClick(dlg.GetDlgItem(CKorvelDlg::IDC_BUTTON_CALCULATE)->m_hWnd));
        EXPECT_TRUE(wx->RunUntil([&] { return walk.Done() && Top<CMultisliceDlg>() == nullptr; }, 120000))
            << walk.Waiting();
        walk.DestroyWindow();
    }
    // The file errors went to the log as well.
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_NE(logged.back().find("scan_0012_0035.dat"), std::string::npos) << logged.back();
}

}  // namespace
