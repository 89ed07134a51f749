// The display windows on the desktop backend, each shown once and photographed for a look.
#include "Screenshot.h"
#include "XServer.h"

#include "display/DataBitmap.h"
#include "display/StructureBitmap.h"
#include "display/windows/PictureBox.h"
#include "display/windows/ProbeViewOptionsDlg.h"
#include "display/windows/ScanFrameOverlay.h"
#include "display/windows/StructureDisplayWnd.h"
#include "display/windows/StructureViewOptionsDlg.h"
#include "params/DrawingLayout.h"
#include "params/MultiSliceParams.h"
#include "params/ProbeViewParams.h"
#include "params/StructureViewParams.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/UiSession.h"
#include "platform/ui/wx/WxBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

    void Photograph(HWND hwnd, const std::string& name) { ::Photograph(*wx, hwnd, name); }

    void LoadTemplates()
    {
        std::string error;
        ASSERT_TRUE(session->LoadDialogTemplateFile(KESTRAN_SOURCE_DIR "/resources/display.dlg", &error)) << error;
    }

    WxBackend* wx = nullptr;
    std::unique_ptr<UiSession> session;
};

TEST_F(DisplayOnDesktop, DataOptionsWindowShowsItsSettings)
{
    LoadTemplates();
    CProbeViewParams params;
    params.m_bWrap = 1;
    params.m_nRangeMode = 0;
    params.m_fRangeMin = -0.5f;
    params.m_fRangeMax = 2.5f;
    params.m_nPalette = 1;
    params.m_fContrast = 1.5f;
    params.m_fGamma = 2.0f;
    CProbeViewOptionsDlg dlg;
    dlg.m_pPVParams = &params;
    ASSERT_TRUE(dlg.Create(CProbeViewOptionsDlg::IDD));
    dlg.ShowWindow(SW_SHOW);
    ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(dlg.m_hWnd); }, 10000));
    EXPECT_EQ(wx->NativeText(dlg.m_hWnd), "Probe View Options");
    EXPECT_EQ(wx->NativeText(dlg.GetDlgItem(CProbeViewOptionsDlg::IDC_RANGE_MAX)->m_hWnd), "2.5");
    for (int id : {int(CProbeViewOptionsDlg::IDC_PALETTE), int(CProbeViewOptionsDlg::IDC_CONTRAST), int(IDOK)})
        EXPECT_TRUE(wx->NativeShown(dlg.GetDlgItem(id)->m_hWnd)) << id;
    Photograph(dlg.m_hWnd, "display_wx_probe_view_options.png");
    dlg.DestroyWindow();
}

TEST_F(DisplayOnDesktop, StructureOptionsWindowShowsItsColours)
{
    LoadTemplates();
    CStructureViewParams view;
    ASSERT_GT(view.Allocate(), 0);
    view.m_nScheme = 6;
    view.ApplyColorScheme(6, 64);
    view.m_nAlpha = 64;
    view.m_nBackColor = 0x00203040;
    view.m_nBorderColor = 0x00FFD700;
    CStructureViewOptionsDlg dlg;
    dlg.m_pSVParams = &view;
    for (int z : {8, 22, 38}) {
        CAtomType t;
        t.m_nZ = z;
        dlg.m_AtomTypes.push_back(t);
    }
    dlg.m_nAtomType = 2;
    ASSERT_TRUE(dlg.Create(CStructureViewOptionsDlg::IDD));
    dlg.ShowWindow(SW_SHOW);
    ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(dlg.m_hWnd) && dlg.m_BackColor.Data().presentCount > 0; }, 10000));
    EXPECT_EQ(wx->NativeText(dlg.m_hWnd), "Structure View Options");
    // The background swatch on the screen, in the middle of its button.
    wx->RunUntil([] { return false; }, 300);
    CRect r;
    ASSERT_TRUE(wx->NativeScreenRect(dlg.m_BackColor.m_hWnd, r));
    COLORREF c = 0;
    ASSERT_TRUE(wx->ScreenPixel(CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2), c));
    EXPECT_EQ(c, RGB(0x20, 0x30, 0x40));
    Photograph(dlg.m_hWnd, "display_wx_structure_view_options.png");
    dlg.DestroyWindow();
}

// A viewer stand-in: 0.01 nm per pixel.
class Viewer : public CPictureBoxOwner {
public:
    int GetStructureInfoAt(CPoint, float&, float&, std::string&) override { return 0; }
    int GetDataValueAt(CPoint p, float& x, float& y, float& value) override
    {
        x = 0.01f * static_cast<float>(p.x);
        y = 0.01f * static_cast<float>(p.y);
        value = 0;
        return 1;
    }
    CMultiSliceParams* GetScanParams() override { return nullptr; }
    void UpdateScanFrame() override {}
};

TEST_F(DisplayOnDesktop, PictureBoxShowsDataWithScanFrameAndMarker)
{
    std::string error;
    ASSERT_TRUE(session->AddDialogTemplates("dialog 711 \"Calculation Results\" 200 190 caption visible\nend\n", &error))
        << error;
    CDialog host(711);
    ASSERT_TRUE(host.Create(711));

    // A probe-like spot: a Gaussian over a weak ripple, through the Fire palette.
    const int n = 128;
    std::vector<float> data(n * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float dx = float(x - 70), dy = float(y - 50);
            data[size_t(y) * n + size_t(x)] =
                std::exp(-(dx * dx + dy * dy) / 200.0f) + 0.1f * std::cos(0.3f * float(x)) * std::cos(0.2f * float(y));
        }
    CDataBitmap bitmap;
    bitmap.m_nRangeMode = 1;
    bitmap.m_nPalette = 4;
    ASSERT_EQ(bitmap.SetData(data.data(), n, n, 2.0f), 1);

    Viewer viewer;
    CPoint marker(140, 156);
    DrawingSpec spec;
    ScanFrameOverlay frame;
    frame.m_nPointsX = 12;
    frame.m_nPointsY = 8;
    frame.m_fOriginX = 40;
    frame.m_fOriginY = 30;
    frame.m_fSizeX = 160;
    frame.m_fSizeY = 120;
    frame.m_fRotation = 15;
    frame.m_nScaleY = -1;
    frame.m_nOffsetY = 2 * n - 1;
    frame.m_crFrame = RGB(128, 128, 128);
    frame.m_bDrawFrame = frame.m_bDrawPoints = 1;
    int viewSize[2] = {2 * n, 2 * n};
    CPictureBox box;
    box.m_pOwner = &viewer;
    box.m_pDataBitmap = &bitmap;
    box.m_pMarker = &marker;
    box.m_pDrawSpec = &spec;
    box.m_pScanFrame = &frame;
    box.m_pViewSize = viewSize;
    box.m_nPaintMode = 1;
    box.m_bMarker = 1;
    ASSERT_TRUE(box.Create(nullptr, "PictureBox", WS_CHILD | WS_VISIBLE | WS_BORDER,
                           CRect(5, 5, 5 + 2 * n + 2, 5 + 2 * n + 2), &host, 5003));
    host.ShowWindow(SW_SHOW);
    ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(host.m_hWnd) && box.Data().presentCount > 0; }, 10000));
    Photograph(host.m_hWnd, "display_wx_picture_box.png");
}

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
