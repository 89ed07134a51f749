// The display windows on the desktop backend, each shown once and photographed for a look.
#include "XServer.h"

#include "display/StructureBitmap.h"
#include "display/windows/StructureDisplayWnd.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/UiSession.h"
#include "platform/ui/wx/WxBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace {

class DisplayOnDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        if (!XServer::Start(why))
            GTEST_SKIP() << "no X server for the desktop backend: " << why;
        if (!WxBackend::Initialise(&why))
            GTEST_SKIP() << "the desktop toolkit cannot start: " << why;
        auto backend = std::make_unique<WxBackend>();
        wx = backend.get();
        session = std::make_unique<UiSession>(std::move(backend));
    }
    void TearDown() override { session.reset(); }

    // A screenshot of the window's screen rectangle with a small margin, saved under build/test.
    void Photograph(HWND hwnd, const std::string& name)
    {
        wx->RunUntil([] { return false; }, 400);
        CRect r;
        ASSERT_TRUE(wx->NativeScreenRect(hwnd, r));
        const std::string path = std::string(KESTRAN_BINARY_DIR) + "/" + name;
        std::filesystem::remove(path);
        char crop[64];
        std::snprintf(crop, sizeof crop, "%dx%d+%d+%d", int(r.Width()) + 16, int(r.Height()) + 40,
                      std::max(0, int(r.left) - 8), std::max(0, int(r.top) - 32));
        const int rc = XServer::Run({"import", "-window", "root", "-crop", crop, "+repage", path}, 30000);
        if (rc < 0)
            GTEST_SKIP() << "ImageMagick import could not run";
        ASSERT_EQ(rc, 0);
        EXPECT_GT(std::filesystem::file_size(path), 1000u);
        std::printf("screenshot: %s\n", path.c_str());
    }

    WxBackend* wx = nullptr;
    std::unique_ptr<UiSession> session;
};

TEST_F(DisplayOnDesktop, StructureWindowShowsTheProjectedCellWithSliceLines)
{
    std::string error;
    ASSERT_TRUE(session->AddDialogTemplates("dialog 710 \"Structure preview\" 200 170 caption visible\nend\n", &error))
        << error;
    CDialog host(710);
    ASSERT_TRUE(host.Create(710));

    // SrTiO3, two by two cells seen along [001] and along [100] with the slice boundaries at 0, 1/2 and 1.
    CStructureParams cell;
    cell.m_fCellA = cell.m_fCellB = cell.m_fCellC = 0.3905f;
    const struct {
        int z;
        float x, y, w;
    } atoms[] = {{38, 0, 0, 0}, {22, 0.5f, 0.5f, 0.5f}, {8, 0.5f, 0.5f, 0}, {8, 0.5f, 0, 0.5f}, {8, 0, 0.5f, 0.5f}};
    for (const auto& a : atoms)
        ASSERT_EQ(cell.AddAtom(a.z, 0, 0.005f, 1, a.x, a.y, a.w), 1);
    CStructureBitmap bitmap;
    bitmap.AllocateStructureList(1);
    bitmap.AddStructure(&cell);
    const int w = 240, h = 240;
    ASSERT_EQ(bitmap.PrepareStructureImageXYZ(1, 2, w, h, CV3D(0.781f, 0.781f, 0.781f), CV3D()), 1);

    CStructureDisplayWnd wnd;
    int scroll[3] = {0, 0, w};
    int size[2] = {w, h};
    wnd.m_pBitmap = &bitmap;
    wnd.m_pScroll = scroll;
    wnd.m_pImageSize = size;
    wnd.m_nCursorMode = 1;
    const float lines[3] = {0.0f, 0.25f, 0.5f};
    wnd.SetLines(3, lines, RGB(255, 0, 0));
    ASSERT_TRUE(wnd.Create(nullptr, "Structure", WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(10, 10, 10 + w + 2, 10 + h + 2),
                           &host, 5000));
    host.ShowWindow(SW_SHOW);
    ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(host.m_hWnd) && wnd.Data().presentCount > 0; }, 10000));

    // The line at 1/4 of the height, read back from the screen.
    CRect r;
    ASSERT_TRUE(wx->NativeScreenRect(wnd.m_hWnd, r));
    wx->RunUntil([] { return false; }, 300);
    COLORREF c = 0;
    const int inset = (r.Width() - w) / 2;
    ASSERT_TRUE(wx->ScreenPixel(CPoint(r.left + inset + w / 2, r.top + inset + h - h / 4), c));
    EXPECT_EQ(c, RGB(255, 0, 0));
    Photograph(host.m_hWnd, "display_wx_structure_window.png");
}

}  // namespace
