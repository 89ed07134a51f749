// The display windows on the desktop backend, each shown once and photographed for a look.
#include "Screenshot.h"
#include "DesktopSession.h"
#include "XServer.h"

#include "display/DataBitmap.h"
#include "display/StructureBitmap.h"
#include "display/windows/PictureBox.h"
#include "display/windows/ProbeViewDlg.h"
#include "display/windows/ProbeViewOptionsDlg.h"
#include "display/windows/ScanFrameOverlay.h"
#include "display/windows/StructureDisplayWnd.h"
#include "display/windows/StructureViewOptionsDlg.h"
#include "params/DrawingLayout.h"
#include "params/MultiSliceParams.h"
#include "params/ProbeViewParams.h"
#include "params/STEMParams.h"
#include "params/StructureViewParams.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/UiSession.h"
#include "platform/ui/wx/WxBackend.h"
#include "tests/display/SrTiO3Grating.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Drives the display windows on the real desktop backend and checks what reaches the screen. Each
// test fills a parameter block or bitmap, attaches it to a window by pointer, creates and shows
// the window, and then runs the event loop until the native window is up. Where drawn content is
// checked or photographed, the wait usually also asks for a presentCount above 0. Native texts and
// screen pixels are read only after that wait. The viewer test takes its data from a static
// grating, filled once for its suite by a child process through a pipe.
class DisplayOnDesktop : public DesktopTest {
protected:
    DisplayOnDesktop() : DesktopTest({"display.dlg"}) {}
};

TEST_F(DisplayOnDesktop, DataOptionsWindowShowsItsSettings)
{
    CProbeViewParams params;
    params.m_bWrap = 1;
    params.m_nRangeMode = 0;
    params.m_fRangeMin = -0.5f;
    params.m_fRangeMax = 2.5f;
    params.m_nPalette = 1;
    params.m_fContrast = 1.5f;
    params.m_fGamma = 2.0f;
    CProbeViewOptionsDlg dlg;
    // The block is attached before Create, because this window hides itself when it is created
    // without one.
    dlg.m_pPVParams = &params;
    ASSERT_TRUE(dlg.Create(CProbeViewOptionsDlg::IDD));
    dlg.ShowWindow(SW_SHOW);
    ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(dlg.m_hWnd); }, 10000));
    EXPECT_EQ(wx->NativeText(dlg.m_hWnd), "Probe View Options");
    // The edit shows five significant digits without trailing zeros, so 2.5f reads back as "2.5".
    EXPECT_EQ(wx->NativeText(dlg.GetDlgItem(CProbeViewOptionsDlg::IDC_RANGE_MAX)->m_hWnd), "2.5");
    // A braced list in a range-for needs one common element type, hence the casts to int.
    for (int id : {int(CProbeViewOptionsDlg::IDC_PALETTE), int(CProbeViewOptionsDlg::IDC_CONTRAST), int(IDOK)})
        EXPECT_TRUE(wx->NativeShown(dlg.GetDlgItem(id)->m_hWnd)) << id;
    Photograph(dlg.m_hWnd, "display_wx_probe_view_options.png");
    dlg.DestroyWindow();
}

TEST_F(DisplayOnDesktop, StructureOptionsWindowShowsItsColours)
{
    CStructureViewParams view;
    // The colour tables, indexed by atomic number, must exist before ApplyColorScheme fills them;
    // the assertion ends the test if they do not.
    ASSERT_GT(view.Allocate(), 0);
    view.m_nScheme = 6;
    // The second argument goes into the top byte of each scheme colour, so 64 gives 0x40 in bits
    // 24..31. m_nAlpha is set to the same value to keep the transparency slider in step with the
    // colours.
    view.ApplyColorScheme(6, 64);
    view.m_nAlpha = 64;
    // The block holds red in bits 16..23, while a COLORREF holds it in the low byte. 0x00203040
    // must therefore appear on the screen as RGB(0x20, 0x30, 0x40), which is the number
    // 0x00403020.
    view.m_nBackColor = 0x00203040;
    view.m_nBorderColor = 0x00FFD700;
    CStructureViewOptionsDlg dlg;
    dlg.m_pSVParams = &view;
    for (int z : {8, 22, 38}) {
        CAtomType t;
        t.m_nZ = z;
        dlg.m_AtomTypes.push_back(t);
    }
    // An index into m_AtomTypes, not an atomic number: 2 picks the third entry, Z = 38.
    dlg.m_nAtomType = 2;
    ASSERT_TRUE(dlg.Create(CStructureViewOptionsDlg::IDD));
    dlg.ShowWindow(SW_SHOW);
    // A native window can be up before its content is drawn, so the wait also covers the swatch
    // whose pixel is read below.
    ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(dlg.m_hWnd) && dlg.m_BackColor.Data().presentCount > 0; }, 10000));
    EXPECT_EQ(wx->NativeText(dlg.m_hWnd), "Structure View Options");
    // The background swatch on the screen, in the middle of its button.
    wx->RunUntil([] { return false; }, 300);
    CRect r;
    ASSERT_TRUE(wx->NativeScreenRect(dlg.m_BackColor.m_hWnd, r));
    COLORREF c = 0;
    // The middle of the button lies well inside the swatch, away from the ring around it where the
    // focus rectangle is drawn.
    ASSERT_TRUE(wx->ScreenPixel(CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2), c));
    EXPECT_EQ(c, RGB(0x20, 0x30, 0x40));
    Photograph(dlg.m_hWnd, "display_wx_structure_view_options.png");
    dlg.DestroyWindow();
}

// A viewer stand-in: 0.01 nm per pixel.
class Viewer : public CPictureBoxOwner {
public:
    int GetStructureInfoAt(CPoint, float&, float&, std::string&) override { return 0; }
    // Reports success for every point with a constant value of 0; only the position varies, so
    // pixel (140, 156) gives x = 1.4 and y = 1.56.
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
    // The template is added at run time, and its number 711 must match the one given to the host
    // dialog below.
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
            // The spot peaks at column 70, row 50 and falls to 1/e about 14 pixels away (the
            // square root of 200). The ripple adds at most 0.1 either way; at the peak it adds
            // about 0.05, giving 1.05.
            data[size_t(y) * n + size_t(x)] =
                std::exp(-(dx * dx + dy * dy) / 200.0f) + 0.1f * std::cos(0.3f * float(x)) * std::cos(0.2f * float(y));
        }
    CDataBitmap bitmap;
    bitmap.m_nRangeMode = 1;
    bitmap.m_nPalette = 4;
    ASSERT_EQ(bitmap.SetData(data.data(), n, n, 2.0f), 1);

    Viewer viewer;
    // The marker sits on the spot once the picture is doubled and rows count upward: x = 2 * 70 =
    // 140, y = 256 - 2 * 50 = 156.
    CPoint marker(140, 156);
    DrawingSpec drawing;
    ScanFrameOverlay frame;
    frame.m_nPointsX = 12;
    frame.m_nPointsY = 8;
    frame.m_fOriginX = 40;
    frame.m_fOriginY = 30;
    frame.m_fSizeX = 160;
    frame.m_fSizeY = 120;
    frame.m_fRotation = 15;
    // Scale -1 and offset 255 turn the frame's y axis upward in the 256 pixel high picture: the
    // origin's y of 30 lands on row 255 - 30 = 225.
    frame.m_nScaleY = -1;
    frame.m_nOffsetY = 2 * n - 1;
    frame.m_crFrame = RGB(128, 128, 128);
    frame.m_bDrawFrame = frame.m_bDrawPoints = 1;
    int viewSize[2] = {2 * n, 2 * n};
    // The box keeps plain pointers to the objects above. It is declared after them, so it is
    // destroyed first.
    CPictureBox box;
    box.m_pOwner = &viewer;
    box.m_pDataBitmap = &bitmap;
    box.m_pMarker = &marker;
    box.m_pDrawSpec = &drawing;
    box.m_pScanFrame = &frame;
    box.m_pViewSize = viewSize;
    box.m_nPaintMode = 1;
    box.m_bMarker = 1;
    // The 2 extra pixels leave room for a one pixel border on each side, so the inside is exactly
    // the 256 by 256 of the doubled picture.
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
    // Positions are fractions of the cell: Sr in the corner, Ti in the body centre and three O on
    // the face centres, which gives the 1:1:3 of SrTiO3.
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
    // 0.781 is twice the cell edge of 0.3905, so two cells fill the 240 pixels in each direction.
    ASSERT_EQ(bitmap.PrepareStructureImageXYZ(1, 2, w, h, CV3D(0.781f, 0.781f, 0.781f), CV3D()), 1);

    CStructureDisplayWnd wnd;
    int scroll[3] = {0, 0, w};
    int size[2] = {w, h};
    wnd.m_pBitmap = &bitmap;
    wnd.m_pScroll = scroll;
    wnd.m_pImageSize = size;
    wnd.m_nCursorMode = 1;
    // These are fractions of the two-cell height, so the boundaries at 1/2 and 1 of one cell
    // become 0.25 and 0.5.
    const float lines[3] = {0.0f, 0.25f, 0.5f};
    wnd.SetLines(3, lines, RGB(255, 0, 0));
    ASSERT_TRUE(wnd.Create(nullptr, "Structure", WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(10, 10, 10 + w + 2, 10 + h + 2),
                           &host, 5000));
    host.ShowWindow(SW_SHOW);
    ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(host.m_hWnd) && wnd.Data().presentCount > 0; }, 10000));

    // The line at 1/4 of the height, read back from the screen.
    CRect r;
    ASSERT_TRUE(wx->NativeScreenRect(wnd.m_hWnd, r));
    // The condition is never true, so the event loop runs for the whole 300, giving the screen
    // time to catch up with what was drawn.
    wx->RunUntil([] { return false; }, 300);
    COLORREF c = 0;
    // The native rectangle includes the border: (242 - 240) / 2 = 1 pixel to skip on each side.
    const int inset = (r.Width() - w) / 2;
    // Line positions count from the bottom, so 0.25 lies 240 - 60 = 180 rows below the top of the
    // picture.
    ASSERT_TRUE(wx->ScreenPixel(CPoint(r.left + inset + w / 2, r.top + inset + h - h / 4), c));
    EXPECT_EQ(c, RGB(255, 0, 0));
    Photograph(host.m_hWnd, "display_wx_structure_window.png");
}

// The phase grating comes from the slice library run in a child process, before the toolkit starts:
// loading the library into this process makes the leak checker lose sight of where the toolkit keeps
// its start-up allocations.
class ViewerOnDesktop : public DisplayOnDesktop {
protected:
    // The pipe carries three floats (cell, thickness, n) and then 128 * 128 phase values, 65548
    // bytes in all. The size 128 is repeated in the child, in the checks and in the test, so all
    // of them must change together.
    static void SetUpTestSuite()
    {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            SrTiO3Phase g;
            MakeSrTiO3Phase(128, 300.0f, g);
            bool ok = g.phase.size() == 128u * 128u;
            const float head[3] = {g.cell, g.thickness, float(g.n)};
            ok = ok && write(fds[1], head, sizeof head) == ssize_t(sizeof head);
            const char* p = reinterpret_cast<const char*>(g.phase.data());
            // A write may take fewer bytes than offered, so the loop advances by what was taken. A
            // result of 0 or less clears ok and ends it.
            for (size_t left = g.phase.size() * sizeof(float); ok && left > 0;) {
                const ssize_t done = write(fds[1], p, left);
                ok = done > 0;
                p += ok ? done : 0;
                left -= ok ? size_t(done) : 0;
            }
            // _exit skips the exit handlers and stream buffers inherited from the parent, which
            // would otherwise run or be flushed a second time. The status tells the parent whether
            // all data was written.
            _exit(ok ? 0 : 1);
        }
        // The parent must give up its own write end; otherwise read never reports the end of the
        // data and the loop below hangs.
        close(fds[1]);
        std::string bytes;
        char buffer[65536];
        // Reading comes before waitpid: a child with more data than the pipe can hold blocks in
        // write, and both processes would wait for each other.
        for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, size_t(got));
        close(fds[0]);
        // If waitpid fails, the -1 left here does not count as a normal exit, so the assertion
        // below still fails.
        int status = -1;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the slice library run failed";
        // The exact length is required before the copies below, which read from fixed offsets.
        ASSERT_EQ(bytes.size(), 3 * sizeof(float) + 128u * 128u * sizeof(float));
        float head[3];
        std::memcpy(head, bytes.data(), sizeof head);
        s_grating.cell = head[0];
        s_grating.thickness = head[1];
        s_grating.n = int(head[2]);
        s_grating.phase.resize(128u * 128u);
        std::memcpy(s_grating.phase.data(), bytes.data() + sizeof head, s_grating.phase.size() * sizeof(float));
    }
    static inline SrTiO3Phase s_grating;
};

TEST_F(ViewerOnDesktop, ViewerShowsASrTiO3PhaseGratingWithScanFrameAndMarker)
{
    const SrTiO3Phase& grating = s_grating;
    // The grating stays empty when the suite's set-up stopped early; this ends the test before the
    // data is used.
    ASSERT_EQ(grating.phase.size(), 128u * 128u);
    std::string error;
    ASSERT_TRUE(session->AddDialogTemplates("dialog 712 \"Kestran\" 120 60 caption visible\nend\n", &error)) << error;
    CDialog owner(712);
    ASSERT_TRUE(owner.Create(712));

    CStructureViewParams structure;
    ASSERT_GT(structure.Allocate(), 0);
    CProbeViewParams params;
    params.m_pSVParams = &structure;
    params.m_nPalette = 4;
    params.m_nInfoBar = 2;
    params.m_nDataNX = params.m_nDataNY = grating.n;
    // Argument 1 stands for the magnification shown as "Zoom 2:1" below, not for 1:1.
    params.SetZoom(1);
    CSTEMParams stem;
    stem.m_fHighTension = 300.0f;
    CMultiSliceParams ms;
    ms.m_fScanOffsetX = 0.1f;
    ms.m_fScanOffsetY = 0.15f;
    ms.m_fScanSizeX = ms.m_fScanSizeY = 0.39f;
    ms.m_nScanColumns = ms.m_nScanRows = 12;
    ms.m_fScanRotation = 10.0f;

    CProbeViewDlg viewer(&owner);
    viewer.m_bZoomControls = 1;
    viewer.m_bRefreshButton = 1;
    viewer.m_pSTEMParams = &stem;
    viewer.m_pMSParams = &ms;
    viewer.SetViewParams(&params);
    // Length per data pixel: a cell of about 0.78 nm over 128 pixels gives roughly 0.006 nm. The
    // size text checked below is this sampling times 128 again.
    const float sampling = grating.cell / static_cast<float>(grating.n);
    viewer.SetSampling(sampling, sampling);
    ASSERT_TRUE(viewer.Create(CProbeViewDlg::IDD, &owner));
    viewer.SetWindowText("Object Data");
    viewer.UpdateLayout(TRUE);
    viewer.m_PictureBox.m_bMarker = 1;
    viewer.m_ScanFrame.m_bDrawFrame = viewer.m_ScanFrame.m_bDrawPoints = 1;
    ASSERT_EQ(viewer.SetBitmap(grating.phase.data()), 1);
    ASSERT_EQ(viewer.InitScanFrame(), 1);
    // The position is a length, not a pixel, so the sampling has to be set before. Half the cell
    // is the middle of the picture.
    viewer.SetMarkerPosition(0.5f * grating.cell, 0.5f * grating.cell);
    viewer.UpdateData(FALSE);
    viewer.ShowWindow(SW_SHOW);
    ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(viewer.m_hWnd) && viewer.m_PictureBox.Data().presentCount > 0; },
                             10000));
    EXPECT_EQ(wx->NativeText(viewer.m_hWnd), "Object Data");
    EXPECT_EQ(wx->NativeText(viewer.m_ZoomText.m_hWnd), "Zoom 2:1");
    EXPECT_EQ(wx->NativeText(viewer.m_InfoSize.m_hWnd), "0.78 nm");
    // The controls have different classes, so each is cast to CWnd* to give the list one element
    // type.
    for (CWnd* w : {static_cast<CWnd*>(&viewer.m_OptionsButton), static_cast<CWnd*>(&viewer.m_SaveButton),
                    static_cast<CWnd*>(&viewer.m_RefreshButton), static_cast<CWnd*>(&viewer.m_ZoomSpin),
                    static_cast<CWnd*>(&viewer.m_Info1), static_cast<CWnd*>(&viewer.m_Info2)})
        EXPECT_TRUE(wx->NativeShown(w->m_hWnd));
    for (CWnd* w : {static_cast<CWnd*>(&viewer.m_ZoomText), static_cast<CWnd*>(&viewer.m_ZoomSpin),
                    static_cast<CWnd*>(&viewer.m_Info1), static_cast<CWnd*>(&viewer.m_Info2)})
        ExpectOnScreenInside(w->m_hWnd, viewer.m_hWnd);

    // The marker's right arm on the screen, in the marker colour.
    wx->RunUntil([] { return false; }, 300);
    CRect box;
    ASSERT_TRUE(wx->NativeScreenRect(viewer.m_PictureBox.m_hWnd, box));
    const int inset = (box.Width() - viewer.m_nPictureW) / 2;
    COLORREF c = 0;
    // The marker is kept in picture coordinates; subtracting the scroll offsets gives its place in
    // the visible part. The 8 pixels to the right move the probe off the centre onto the arm.
    ASSERT_TRUE(wx->ScreenPixel(CPoint(box.left + inset + viewer.m_Marker.x - viewer.m_nScrollH + 8,
                                       box.top + inset + viewer.m_Marker.y - viewer.m_nScrollV), c));
    EXPECT_EQ(c, RGB(255, 255, 255));
    Photograph(viewer.m_hWnd, "display_wx_viewer_srtio3_phase.png");
}

}  // namespace
