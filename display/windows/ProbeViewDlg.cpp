/*
 * Builds, sizes and refreshes a viewer window that shows either a data array or a stack of atomic
 * structures. ReadViewSize derives the picture size, scroll bars and fit zoom from the view
 * parameters and the dock area, and UpdateLayout places the window and its controls by them. The
 * scroll position, sampling and view size live in a draw spec that the picture box reads through a
 * pointer, so they have to be kept in step with the scroll bars. Zoom steps, refreshes and timer
 * ticks redraw the bitmap and lay the window out again. The marker is carried through changes of
 * zoom as a physical position, read before the change and set after it.
 */
#include "display/windows/ProbeViewDlg.h"

#include "params/MultiSliceParams.h"
#include "params/ProbeViewParams.h"
#include "params/StructureViewParams.h"
#include "platform/Format.h"
#include "platform/IntConvert.h"
#include "platform/ui/UiSession.h"
#include "platform/ui/ScreenObstacles.h"

#include <algorithm>
#include <cmath>

namespace {

// The info fields are wide enough for "Mean: 1.526e-05" in the desktop's font, and the window for all three.
constexpr int kButtonW = 70, kButtonH = 25, kBar = 18, kInfoW = 140, kInfoH = 20, kInfoStep = kInfoW + 5;
// The least client width holds the three info fields with their gaps: 5 + 3 * 145 = 440.
constexpr int kPictureX = 5, kPictureY = 35, kMinClientW = 5 + 3 * kInfoStep;
// Margins of the client area around the picture: 5 + 5 across, buttons above and info fields below;
// a note takes a line of its own under the info fields.
constexpr int kMarginW = 10, kMarginH = 65, kNoteStep = kInfoH + 5, kNoteW = 3 * kInfoStep - 5;
// The smallest picture a docked window shrinks to.
constexpr int kMinPicture = 64;

} // namespace

// The picture box gets pointers to this viewer's own members, so both work on the same marker,
// draw spec and scan frame. Bitmaps and view size follow in OnInitDialog.
CProbeViewDlg::CProbeViewDlg(CWnd* parent) : CKVDialog(IDD, parent), m_OptionsDlg(this), m_StructureOptionsDlg(this)
{
    m_PictureBox.m_pOwner = this;
    m_PictureBox.m_pMarker = &m_Marker;
    m_PictureBox.m_pDrawSpec = &m_DrawSpec;
    m_PictureBox.m_pScanFrame = &m_ScanFrame;
    m_PictureBox.m_nPaintMode = 0;
    m_PictureBox.m_bMarker = 0;
    m_PictureBox.m_bDetector = 0;
    m_PictureBox.m_nCursorMode = 1;
    m_DrawSpec.m_nViewWidth = m_DrawSpec.m_nViewHeight = 100;
    m_DrawSpec.m_nScaleX = 1;
    m_DrawSpec.m_nScaleY = -1;
    m_DrawSpec.m_fSamplingX = m_DrawSpec.m_fSamplingY = 1.0f;
    m_DrawSpec.m_fWavelength = 0.002f;

    ON_BN_CLICKED(IDC_REFRESH, &CProbeViewDlg::OnButtonRefresh);
    ON_BN_CLICKED(IDC_OPTIONS, &CProbeViewDlg::OnButtonOptions);
    ON_BN_CLICKED(IDC_SAVE, &CProbeViewDlg::OnButtonSave);
    ON_NOTIFY(UDN_DELTAPOS, IDC_ZOOM_SPIN, &CProbeViewDlg::OnZoomDelta);
}

CProbeViewDlg::~CProbeViewDlg()
{
    if (m_hWnd && m_nRefreshTimer)
        KillTimer(kRefreshTimer);
}

// Refreshes the info bar in both directions, after the dialog's own data exchange.
BOOL CProbeViewDlg::UpdateData(BOOL save)
{
    CDialog::UpdateData(save);
    UpdateInfoBar();
    return 1;
}

// Stores the pointer without taking ownership and hands the previous one back. Calling it with the
// current pointer is a way to refresh the options windows, as OnButtonOptions does.
CProbeViewParams* CProbeViewDlg::SetViewParams(CProbeViewParams* params)
{
    CProbeViewParams* old = m_pPVParams;
    m_pPVParams = params;
    m_OptionsDlg.m_pPVParams = params;
    if (m_OptionsDlg.m_hWnd) {
        m_OptionsDlg.UpdateSliders(0);
        m_OptionsDlg.UpdateData(FALSE);
    }
    if (params) {
        m_StructureOptionsDlg.m_pSVParams = params->m_pSVParams;
        if (m_StructureOptionsDlg.m_hWnd)
            m_StructureOptionsDlg.UpdateControls(0);
    }
    return old;
}

// Recomputes all the size state of the viewer: fit zoom, view size, scroll flags and the visible
// picture size. Whoever needs the old values must copy them first, as UpdateLayout does.
void CProbeViewDlg::ReadViewSize(int& viewW, int& viewH)
{
    viewW = m_pPVParams ? std::max(m_pPVParams->m_nViewNX, 0) : 256;
    viewH = m_pPVParams ? std::max(m_pPVParams->m_nViewNY, 0) : 256;
    int maxW = m_nMaxPictureW, maxH = m_nMaxPictureH;
    if (!m_DockArea.IsRectEmpty()) {
        // The picture shrinks to the dock area. A scroll bar takes room across its axis; bars only
        // come as the picture shrinks, so three rounds settle both. A fitted picture has none.
        CSize frame, border;
        Frames(frame, border);
        const int roomW = m_DockArea.Width() - frame.cx - border.cx - kMarginW;
        const int roomH = m_DockArea.Height() - frame.cy - border.cy - MarginH();
        bool barH = false, barV = false;
        // Example with 400 by 400 of room and a view of 390 by 500: round one asks for a vertical
        // bar, round two has 382 left across and so asks for a horizontal one, round three takes
        // 18 off the height too.
        for (int round = 0; round < (m_bFitPicture ? 1 : 3); ++round) {
            maxW = std::max(kMinPicture, std::min(m_nMaxPictureW, roomW - (barV ? kBar : 0)));
            maxH = std::max(kMinPicture, std::min(m_nMaxPictureH, roomH - (barH ? kBar : 0)));
            barH = viewW > maxW;
            barV = viewH > maxH;
        }
    }
    // Stays 1 unless fitting is on and has found a smaller zoom.
    m_fFitZoom = 1.0f;
    if (m_bFitPicture) {
        CSize shown;
        m_fFitZoom = FitZoom(viewW, viewH, maxW, maxH, shown);
        viewW = shown.cx;
        viewH = shown.cy;
    }
    // The picture box reads this array through its m_pViewSize, so it has to change together with
    // the draw spec's size.
    m_nViewSize[0] = viewW;
    m_nViewSize[1] = viewH;
    m_DrawSpec.m_nViewWidth = viewW;
    m_DrawSpec.m_nViewHeight = viewH;
    // A view that FitZoom could not shrink keeps its full size and gets bars here like an unfitted
    // one.
    m_bScrollH = viewW > maxW ? 1 : 0;
    m_bScrollV = viewH > maxH ? 1 : 0;
    m_nPictureW = m_bScrollH ? maxW : viewW;
    m_nPictureH = m_bScrollV ? maxH : viewH;
}

// Returns the factor to apply on top of the user's zoom and the picture size it makes. Data of
// 1024 by 512 at zoom 1 in a room of 768 by 768 gives 0.75 and 768 by 384.
float CProbeViewDlg::FitZoom(int viewW, int viewH, int maxW, int maxH, CSize& shown) const
{
    shown = CSize(viewW, viewH);
    // A view that already fits is left alone; fitting does not enlarge.
    if (m_pPVParams == nullptr || (viewW <= maxW && viewH <= maxH))
        return 1.0f;
    const CProbeViewParams& p = *m_pPVParams;
    const double w = double(p.m_nDataNX) * p.m_fZoom, h = double(p.m_nDataNY) * p.m_fZoom;
    // Refuses sizes under one pixel and NaN, which also keeps the divisions below from dividing by
    // zero.
    if (!(w >= 1.0) || !(h >= 1.0))
        return 1.0f;
    float fit = static_cast<float>(std::min(maxW / w, maxH / h));
    // The size the picture makes of its zoom, rounded as the data bitmap rounds it; a rounding past
    // the room takes the zoom a little further down.
    auto zoomed = [&](int n, float f) { return static_cast<int>(static_cast<float>(n) * (p.m_fZoom * f) + 0.5f); };
    // Up to eight tries, each 0.1 % smaller than the last. If none fits, the factor is 1 and the
    // size handed back is still the full view.
    for (int round = 0; round < 8; ++round) {
        const CSize s(zoomed(p.m_nDataNX, fit), zoomed(p.m_nDataNY, fit));
        if (s.cx <= maxW && s.cy <= maxH && s.cx >= 1 && s.cy >= 1) {
            shown = s;
            return fit;
        }
        fit *= 0.999f;
    }
    return 1.0f;
}

// The zoom the picture is really drawn at: a user zoom of 2 with a fit of 0.75 gives 1.5.
float CProbeViewDlg::ShownZoom() const
{
    return m_pPVParams ? m_pPVParams->m_fZoom * m_fFitZoom : m_fFitZoom;
}

// Without a fit the size comes straight from the parameters, so a new zoom counts before the next
// ReadViewSize. A fitted size is known only from the last ReadViewSize.
CSize CProbeViewDlg::ShownViewSize() const
{
    if (m_fFitZoom != 1.0f || m_pPVParams == nullptr)
        return CSize(m_nViewSize[0], m_nViewSize[1]);
    return CSize(m_pPVParams->m_nViewNX, m_pPVParams->m_nViewNY);
}

// Measures what the window and the picture box add around their client areas. Before they exist
// the frame counts as zero and the box border as one pixel a side, the 2 that OnInitDialog adds.
void CProbeViewDlg::Frames(CSize& frame, CSize& border) const
{
    frame = CSize(0, 0);
    border = CSize(2, 2);
    if (m_hWnd) {
        CRect window, client;
        GetWindowRect(&window);
        GetClientRect(&client);
        frame = CSize(window.Width() - client.Width(), window.Height() - client.Height());
    }
    if (m_PictureBox.m_hWnd) {
        CRect box, inner;
        m_PictureBox.GetWindowRect(&box);
        m_PictureBox.GetClientRect(&inner);
        border = CSize(box.Width() - inner.Width(), box.Height() - inner.Height());
    }
}

// The outer window size for a visible picture. A picture of 400 by 300 with a border of 2, no bars
// and no note needs 412 across, raised to 440 for the info fields, and 300 + 2 + 65 = 367 down,
// plus the window frame.
CSize CProbeViewDlg::WindowSizeFor(int pictureW, int pictureH, bool barH, bool barV) const
{
    CSize frame, border;
    Frames(frame, border);
    const int clientW = std::max(pictureW + border.cx + (barV ? kBar : 0) + kMarginW, kMinClientW);
    const int clientH = pictureH + border.cy + (barH ? kBar : 0) + MarginH();
    return CSize(clientW + frame.cx, clientH + frame.cy);
}

CSize CProbeViewDlg::GetLargestWindowSize() const
{
    return WindowSizeFor(m_nMaxPictureW, m_nMaxPictureH, false, false);
}

CSize CProbeViewDlg::GetSmallestWindowSize() const
{
    // An unfitted picture this small may need both scroll bars, so their room is included; a
    // fitted one is counted without them.
    return m_bFitPicture ? WindowSizeFor(kMinPicture, kMinPicture, false, false)
                         : WindowSizeFor(kMinPicture, kMinPicture, true, true);
}

// The size the window would take if no dock area limited it. It repeats the sizing of ReadViewSize
// without changing any state, so it can be asked at any time.
CSize CProbeViewDlg::GetWantedWindowSize() const
{
    const int viewW = m_pPVParams ? std::max(m_pPVParams->m_nViewNX, 0) : 256;
    const int viewH = m_pPVParams ? std::max(m_pPVParams->m_nViewNY, 0) : 256;
    if (m_bFitPicture) {
        CSize shown;
        FitZoom(viewW, viewH, m_nMaxPictureW, m_nMaxPictureH, shown);
        return WindowSizeFor(shown.cx, shown.cy, false, false);
    }
    return WindowSizeFor(std::min(viewW, m_nMaxPictureW), std::min(viewH, m_nMaxPictureH), viewW > m_nMaxPictureW,
                         viewH > m_nMaxPictureH);
}

// An unchanged area returns early, which leaves a window the user has moved where it is. Otherwise
// the pending flag makes the next layout put it against its edge once; without a window yet, the
// flag waits for that layout.
void CProbeViewDlg::SetDockArea(const CRect& area, int top, BOOL rightAligned)
{
    const int right = rightAligned ? 1 : 0;
    if (area == m_DockArea && top == m_nDockTop && right == m_bDockRight)
        return;
    m_DockArea = area;
    m_nDockTop = top;
    m_bDockRight = right;
    m_bDockPending = 1;
    UpdateLayout(TRUE);
}

// Screen rectangles of the visible child windows. The picture box is left out, so its area does
// not count as a control.
std::vector<CRect> CProbeViewDlg::GetControlRects() const
{
    std::vector<CRect> rects;
    if (!m_hWnd)
        return rects;
    for (HWND child : Data().children) {
        const CWnd* w = FromHandle(child);
        if (child == m_PictureBox.m_hWnd || !w || !w->IsWindowVisible())
            continue;
        CRect r;
        w->GetWindowRect(&r);
        rects.push_back(r);
    }
    return rects;
}

BOOL CProbeViewDlg::OnInitDialog()
{
    CKVDialog::OnInitDialog();
    const CSize desk = UiSession::Current().Backend().GetDesktopSize();
    // The largest picture is half the desktop across and two thirds down, at most 768: a desktop
    // of 1920 by 1080 gives 768 by 720. ReadViewSize needs both limits, so they come first.
    m_nMaxPictureW = std::min(desk.cx / 2, 768);
    m_nMaxPictureH = std::min(desk.cy * 2 / 3, 768);
    m_ToolTip.Create(this);

    const DWORD button = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    m_OptionsButton.Create("Options", button, At(5, 5, kButtonW, kButtonH), this, IDC_OPTIONS);
    m_SaveButton.Create("Save", button, At(80, 5, kButtonW, kButtonH), this, IDC_SAVE);
    m_ToolTip.AddTool(&m_OptionsButton, "Open the dialog to set display options.");
    m_ToolTip.AddTool(&m_SaveButton, "Save the display data or image to file.");
    int lastButton = 80;
    // The refresh button and the zoom controls exist only if their flags were set before the
    // window was created; the zoom controls move left when there is no refresh button.
    if (m_bRefreshButton) {
        m_RefreshButton.Create("Refresh", button, At(155, 5, kButtonW, kButtonH), this, IDC_REFRESH);
        m_ToolTip.AddTool(&m_RefreshButton, "Redraw the image.");
        lastButton = 155;
    }
    if (m_bZoomControls) {
        const int textX = lastButton + 75;
        m_ZoomText.Create(WS_CHILD | WS_VISIBLE | ES_READONLY | ES_RIGHT, At(textX, 10, 95, 20), this, IDC_ZOOM_TEXT);
        m_ZoomSpin.Create(WS_CHILD | WS_VISIBLE, At(textX + 100, 5, 18, 25), this, IDC_ZOOM_SPIN);
        // The range stays the control's default; the middle leaves room to press either arrow.
        m_ZoomSpin.SetPos(50);
        m_ToolTip.AddTool(&m_ZoomText, "Zoom factor.");
        m_ToolTip.AddTool(&m_ZoomSpin, "Change the display zoom factor.");
    }

    int viewW = 0, viewH = 0;
    // Has to run before the picture box and the scroll bars are created, as their sizes and ranges
    // come from it.
    ReadViewSize(viewW, viewH);
    m_PictureBox.m_pDataBitmap = &m_DataBitmap;
    m_PictureBox.m_pStructureBitmap = &m_StructureBitmap;
    m_PictureBox.m_nPaintMode = 0;
    m_PictureBox.m_pViewSize = m_nViewSize;
    // The shown part only: a back buffer of a whole large view would be allocated for nothing.
    m_PictureBox.Create(nullptr, "PictureBox", WS_CHILD | WS_VISIBLE | WS_BORDER,
                        At(kPictureX, kPictureY, m_nPictureW + 2, m_nPictureH + 2), this, IDC_PICTURE);
    m_nScrollH = m_nScrollV = 0;
    m_DrawSpec.m_nScrollX = m_DrawSpec.m_nScrollY = 0;
    // Takes up a sampling that was set before the window existed.
    m_DrawSpec.m_fSamplingX = m_fReqSamplingX;
    m_DrawSpec.m_fSamplingY = m_fReqSamplingY;
    m_DrawSpec.m_nScaleX = 1;
    m_DrawSpec.m_nScaleY = -1;
    m_DrawSpec.m_nOriginType = DrawOriginCenter;

    m_HScroll.Create(WS_CHILD, At(kPictureX, m_nPictureH + kPictureY, m_nPictureW, kBar), this, IDC_HSCROLL);
    m_VScroll.Create(WS_CHILD | SBS_VERT, At(m_nPictureW + kPictureX, kPictureY, kBar, m_nPictureH), this,
                     IDC_VSCROLL);
    // The range is the hidden part of the view: 1000 pixels shown through 768 scroll from 0 to
    // 232.
    m_HScroll.SetScrollRange(0, std::max(viewW - m_nPictureW, 0), FALSE);
    m_VScroll.SetScrollRange(0, std::max(viewH - m_nPictureH, 0), FALSE);
    m_HScroll.ShowScrollBar(m_bScrollH);
    m_VScroll.ShowScrollBar(m_bScrollV);

    const int infoY = ControlsBottom();
    const DWORD info = WS_CHILD | WS_VISIBLE | ES_READONLY | WS_BORDER;
    m_InfoSize.Create(info, At(5, infoY, kInfoW, kInfoH), this, IDC_INFO_SIZE);
    m_Info1.Create(info, At(5 + kInfoStep, infoY, kInfoW, kInfoH), this, IDC_INFO_1);
    m_Info2.Create(info, At(5 + 2 * kInfoStep, infoY, kInfoW, kInfoH), this, IDC_INFO_2);
    m_ToolTip.AddTool(&m_InfoSize, "Horizontal size of the displayed data.");
    // Created even without a note, only hidden, so that SetNote can show it later.
    m_InfoNote.Create(m_strNote.empty() ? info & ~WS_VISIBLE : info, At(5, infoY + kNoteStep, kNoteW, kInfoH), this,
                      IDC_INFO_NOTE);
    m_InfoNote.SetWindowText(m_strNote);
    m_ToolTip.AddTool(&m_InfoNote, "About the data shown: how much of an incomplete result was calculated.");
    UpdateInfoBar();

    // The options windows get their parameters before they are created.
    m_OptionsDlg.m_pPVParams = m_pPVParams;
    m_OptionsDlg.m_pLog = m_pLog;
    m_StructureOptionsDlg.m_pSVParams = m_pPVParams ? m_pPVParams->m_pSVParams : nullptr;
    m_StructureOptionsDlg.m_pLog = m_pLog;
    CRect own;
    GetWindowRect(&own);
    // Both start hidden at the left edge of the viewer. One that cannot be created is skipped,
    // which is why later code tests m_hWnd before using them.
    for (CKVDialog* options : {static_cast<CKVDialog*>(&m_OptionsDlg), static_cast<CKVDialog*>(&m_StructureOptionsDlg)}) {
        if (!options->Create(options->m_nIDTemplate, this))
            continue;
        CRect r;
        options->GetWindowRect(&r);
        options->MoveWindow(own.left - r.Width(), own.top, r.Width(), r.Height(), FALSE);
        options->ShowWindow(SW_HIDE);
    }
    m_ToolTip.Activate(TRUE);
    return TRUE;
}

// Top of the info fields: a picture 300 high puts them at 340, or at 358 with a horizontal bar.
int CProbeViewDlg::ControlsBottom() const
{
    return m_nPictureH + 40 + (m_bScrollH ? kBar : 0);
}

// 65 pixels, or 90 while there is a note.
int CProbeViewDlg::MarginH() const { return kMarginH + (m_strNote.empty() ? 0 : kNoteStep); }

// Before the window exists the text is just stored, and OnInitDialog shows it.
void CProbeViewDlg::SetNote(const std::string& note)
{
    if (note == m_strNote)
        return;
    m_strNote = note;
    if (!m_hWnd)
        return;
    m_InfoNote.SetWindowText(note);
    m_InfoNote.ShowWindow(note.empty() ? SW_HIDE : SW_SHOW);
    // The window grows or shrinks by the note's line.
    UpdateLayout(TRUE);
}

// Brings window, picture box, scroll bars and info fields in line with the current view
// parameters. It may be called repeatedly: if nothing changed, the scroll position is kept.
void CProbeViewDlg::UpdateLayout(BOOL repaint)
{
    if (!m_hWnd)
        return;
    // The old state has to be copied before ReadViewSize overwrites it; the scroll positions
    // further down are worked out from it.
    const int oldPictureW = m_nPictureW, oldPictureH = m_nPictureH;
    const int oldRangeH = m_bScrollH ? m_DrawSpec.m_nViewWidth - oldPictureW : 0;
    const int oldRangeV = m_bScrollV ? m_DrawSpec.m_nViewHeight - oldPictureH : 0;
    const int oldViewW = m_DrawSpec.m_nViewWidth, oldViewH = m_DrawSpec.m_nViewHeight;
    const bool scrolledH = m_bScrollH != 0, scrolledV = m_bScrollV != 0;
    const int oldOrigin = m_DrawSpec.m_nOriginType;
    const float oldFit = m_fFitZoom;
    float markerX = 0.0f, markerY = 0.0f;
    // Taken at the old zoom, in physical units, so that the marker can be put back on the same
    // place if the fit changes.
    GetMarkerPosition(markerX, markerY);
    int viewW = 0, viewH = 0;
    ReadViewSize(viewW, viewH);

    // Window: the client area around the picture, the info fields and the buttons.
    CRect window;
    GetWindowRect(&window);
    CSize frame, border;
    Frames(frame, border);
    const int borderW = border.cx, borderH = border.cy;
    const CSize size = WindowSizeFor(m_nPictureW, m_nPictureH, m_bScrollH != 0, m_bScrollV != 0);
    CPoint topLeft(window.left, window.top);
    // A child window is moved in its parent's client coordinates, a top-level one in screen
    // coordinates.
    if (CWnd* parent = GetParent(); parent && (GetStyle() & WS_CHILD)) {
        parent->ScreenToClient(&topLeft);
    } else if (!m_DockArea.IsRectEmpty()) {
        // Docking puts the window against its edge of the area; a later change of size keeps the edge
        // where it is (also where the user has moved the window since) and the window in the area's height.
        const CRect& a = m_DockArea;
        // First placement after SetDockArea; later layouts leave the left edge alone, or keep the
        // right edge fixed for a window docked right.
        if (m_bDockPending)
            topLeft = CPoint(m_bDockRight ? a.right - size.cx : a.left, m_nDockTop);
        else if (m_bDockRight)
            topLeft.x = window.right - size.cx;
        // The upper limit is raised to the area's top when the window is taller than the area,
        // since std::clamp needs its limits in order.
        topLeft.y = std::clamp(topLeft.y, a.top, std::max(a.top, a.bottom - size.cy));
        m_bDockPending = 0;
    }
    MoveWindow(topLeft.x, topLeft.y, size.cx, size.cy, repaint);
    m_PictureBox.MoveWindow(kPictureX, kPictureY, m_nPictureW + borderW, m_nPictureH + borderH, repaint);

    const int origin = (m_bReciprocal ? m_nOriginReciprocal : m_nOriginReal) == 1 ? DrawOriginCenter
                                                                                    : DrawOriginBottomLeft;
    // A position that keeps the same part of the picture in view when the view size changed.
    auto keep = [](double fraction, int view) { return TruncToInt(fraction * view + 0.5); };
    // The scroll position for one axis, or 0 without a bar. A changed origin drops the old
    // position and starts at the origin's own place.
    auto axis = [&](bool scrolls, bool scrolled, int view, int oldView, int picture, int oldPicture, int oldRange,
                    int oldPos, bool vertical) {
        if (!scrolls)
            return 0;
        const int range = view - picture;
        int pos = 0;
        // Nothing changed on this axis, so the position is kept exactly and no rounding can make
        // it creep.
        if (scrolled && oldOrigin == origin && view == oldView && picture == oldPicture) {
            pos = oldPos;
        } else if (origin == DrawOriginBottomLeft) {
            // Scroll position 0 shows the top of the picture, so a bottom-left origin starts at
            // the far end of the vertical range.
            pos = vertical ? range : 0;
            if (scrolled && oldOrigin == origin) {
                const double whole = static_cast<double>(oldPicture + oldRange);
                // Keeps the lower or left edge of the visible part. Vertically, a picture of 400
                // at position 200 in a view of 800 ends at 0.75 of it; in a view of 1600 that is
                // 1200, so the position becomes 800.
                pos = vertical ? keep((oldPicture + oldPos) / whole, view) - picture : keep(oldPos / whole, view);
            }
        } else {
            // A centred origin starts in the middle and keeps the centre of the visible part: 400
            // pixels at position 100 of 800 are centred on 0.375, which in a view of 1600 gives
            // 600 - 200 = 400.
            pos = range / 2;
            if (scrolled && oldOrigin == origin)
                pos = keep((0.5 * oldPicture + oldPos) / static_cast<double>(oldPicture + oldRange), view) -
                      picture / 2;
        }
        // Rounding may step outside the range by a little. With a bar the view is larger than the
        // picture, so the range is positive.
        return std::clamp(pos, 0, range);
    };
    // The member goes in as the old position and comes back as the new one.
    m_nScrollH = axis(m_bScrollH, scrolledH, viewW, oldViewW, m_nPictureW, oldPictureW, oldRangeH, m_nScrollH, false);
    m_nScrollV = axis(m_bScrollV, scrolledV, viewH, oldViewH, m_nPictureH, oldPictureH, oldRangeV, m_nScrollV, true);

    const int barY = kPictureY + m_nPictureH + borderH, barX = kPictureX + m_nPictureW + borderW;
    m_HScroll.MoveWindow(kPictureX, barY, m_nPictureW + borderW, kBar, repaint);
    m_VScroll.MoveWindow(barX, kPictureY, kBar, m_nPictureH + borderH, repaint);
    m_HScroll.SetScrollRange(0, m_bScrollH ? viewW - m_nPictureW : 0, FALSE);
    m_VScroll.SetScrollRange(0, m_bScrollV ? viewH - m_nPictureH : 0, FALSE);
    m_HScroll.SetScrollPos(m_nScrollH, repaint);
    m_VScroll.SetScrollPos(m_nScrollV, repaint);
    m_HScroll.ShowScrollBar(m_bScrollH);
    m_VScroll.ShowScrollBar(m_bScrollV);
    // The picture box draws from the draw spec, not from the scroll bars, so the positions are
    // copied over.
    m_DrawSpec.m_nScrollX = m_nScrollH;
    m_DrawSpec.m_nScrollY = m_nScrollV;
    m_DrawSpec.m_nOriginType = origin;

    const int infoY = ControlsBottom();
    m_InfoSize.MoveWindow(5, infoY, kInfoW, kInfoH, repaint);
    m_Info1.MoveWindow(5 + kInfoStep, infoY, kInfoW, kInfoH, repaint);
    m_Info2.MoveWindow(5 + 2 * kInfoStep, infoY, kInfoW, kInfoH, repaint);
    m_InfoNote.MoveWindow(5, infoY + kNoteStep, kNoteW, kInfoH, repaint);
    // A fitted picture of another size is made again at its new zoom-out, the marker and the scan
    // frame on the same places of it.
    if (m_fFitZoom != oldFit) {
        // Redraws only if there is an array or a structure image to make the picture from.
        if ((m_nContent == 1 && m_pData) || (m_nContent == 0 && m_StructureBitmap.m_bImage))
            Redraw();
        // Uses the new fit zoom, so it has to follow ReadViewSize.
        SetMarkerPosition(markerX, markerY);
        UpdateScanFrame();
    }
    if (repaint) {
        m_PictureBox.Invalidate(FALSE);
        Invalidate();
    }
}

// Keeps the pointer, not a copy: the array has to stay alive while the viewer may draw it or read
// values from it. The data size is noted at the same moment. With content other than 1 the
// argument is ignored and the picture is just redrawn.
int CProbeViewDlg::SetBitmap(const float* data)
{
    LogDebug("CProbeViewDlg::SetBitmap - begin", 4);
    if (m_pPVParams == nullptr) {
        Log("ERROR: CProbeViewDlg::SetBitmap: missing display parameters.");
        return 0;
    }
    if (m_nContent == 1) {
        m_pData = data;
        m_nShownDataNX = data ? m_pPVParams->m_nDataNX : 0;
        m_nShownDataNY = data ? m_pPVParams->m_nDataNY : 0;
    }
    return Redraw();
}

// To be called before the listed structures go away. The flag stops the read-outs under the mouse
// until FinishStructureList clears it.
void CProbeViewDlg::ReleaseStructureList()
{
    m_StructureBitmap.AllocateStructureList(0);
    m_bStructuresReleased = 1;
}

// Number of stack positions to show; m_pMSParams must not be null. A thickness of 12 over a stack
// of 10 entries counts as 10, a negative one as 0.
int CProbeViewDlg::ShownPositions() const
{
    // Without slices no stack position names a structure.
    const CMultiSliceParams& ms = *m_pMSParams;
    return ms.m_Slices.empty() ? 0 : std::clamp(ms.m_nObjectSlices, 0, static_cast<int>(ms.m_SliceStack.size()));
}

// Valid for positions below ShownPositions(), which also makes sure there is a slice at all; with
// none, the size minus one would wrap.
CSliceParams& CProbeViewDlg::SliceAt(int position) const
{
    // A stack entry past the last slice means the last one.
    CMultiSliceParams& ms = *m_pMSParams;
    return ms.m_Slices[std::min<size_t>(ms.m_SliceStack[static_cast<size_t>(position)], ms.m_Slices.size() - 1)];
}

// Lists the structures of the whole shown thickness, from its last position back to the first. A
// slice that occurs several times in the stack is added once for each occurrence.
int CProbeViewDlg::PrepareObjectStructure()
{
    if (m_pMSParams == nullptr) {
        Log("ERROR (CProbeViewDlg::PrepareObjectStructure) Failed due to missing MultiSliceParams.");
        return 0;
    }
    const int k = ShownPositions();
    m_StructureBitmap.AllocateStructureList(k);
    for (int i = k - 1; i >= 0; --i)
        m_StructureBitmap.AddStructure(&SliceAt(i).m_Structure);
    return FinishStructureList();
}

// Lists only the slice at the end of the shown thickness: 5 positions show stack entry 4, and none
// leave the list empty.
int CProbeViewDlg::PrepareSliceStructure()
{
    if (m_pMSParams == nullptr) {
        Log("ERROR (CProbeViewDlg::PrepareSliceStructure) Failed due to missing MultiSliceParams.");
        return 0;
    }
    // Position 0 of the thickness names no slice.
    const int k = ShownPositions();
    m_StructureBitmap.AllocateStructureList(k > 0 ? 1 : 0);
    if (k > 0)
        m_StructureBitmap.AddStructure(&SliceAt(k - 1).m_Structure);
    return FinishStructureList();
}

// Last step of both Prepare methods: allows read-outs again and gives the options window one entry
// per element in the list.
int CProbeViewDlg::FinishStructureList()
{
    m_bStructuresReleased = 0;
    // Indexed by atomic number, which is clamped so that an odd value cannot write outside the
    // array. Duplicates fall together, and the types come out in rising order.
    bool present[CAtomType::MaxZ + 1] = {};
    for (int i = 0; i < m_StructureBitmap.m_nStructures; ++i)
        if (const CStructureParams* s = m_StructureBitmap.m_ppStructureList[static_cast<size_t>(i)])
            for (const CAtomType& type : s->m_AtomTypes)
                present[std::clamp(type.m_nZ, 0, CAtomType::MaxZ)] = true;
    std::vector<CAtomType> types;
    for (int z = 0; z <= CAtomType::MaxZ; ++z)
        if (present[z]) {
            CAtomType t;
            t.m_nZ = z;
            // Charges are dropped, so differently charged ions of an element share one entry.
            t.m_fCharge = 0.0f;
            types.push_back(t);
        }
    m_StructureOptionsDlg.m_AtomTypes = std::move(types);
    if (m_StructureOptionsDlg.m_hWnd) {
        m_StructureOptionsDlg.FillAtomTypeList();
        m_StructureOptionsDlg.UpdateControls(0);
    }
    return 1;
}

// Writes the info fields for the current content; does nothing until they have been created.
void CProbeViewDlg::UpdateInfoBar()
{
    if (!m_InfoSize.m_hWnd)
        return;
    // The view size in the parameters belongs to the user's zoom, the bitmap's pixels to the shown
    // one, so each has its own use below.
    const float zoom = m_pPVParams ? m_pPVParams->m_fZoom : 1.0f, shownZoom = ShownZoom();
    const float sx = m_DrawSpec.m_fSamplingX;
    // Half of one over the sampling: 0.02 nm gives 25 1/nm. In real space it is the view width in
    // physical units: 1000 pixels at zoom 2 and 0.02 nm give 10 nm.
    if (m_bReciprocal)
        m_InfoSize.SetWindowText(sx > 0.0f ? Format("%.2f 1/nm", 0.5 / sx) : std::string());
    else if (m_pPVParams && zoom > 0.0f)
        m_InfoSize.SetWindowText(Format("%.2f nm", double(m_pPVParams->m_nViewNX) * sx / zoom));
    else
        m_InfoSize.SetWindowText(Format("%.2f nm", 100.0 * sx));
    if (m_nContent == 0) {
        m_Info1.SetWindowText(Format("%d species", m_StructureBitmap.GetSpeciesCount()));
        m_Info2.SetWindowText(Format("%d sites", m_StructureBitmap.GetSiteCount()));
    } else if (m_nContent == 1) {
        const CDataBitmap& b = m_DataBitmap;
        // Without parameters the default applies: mean and standard deviation.
        switch (m_pPVParams ? m_pPVParams->m_nInfoBar : 0) {
        case 1: {
            // A fitted picture's zoom-out need not divide the data evenly: its pixels hold the data's in
            // the ratio of the counts.
            double shrink = double(shownZoom) * shownZoom;
            if (m_fFitZoom != 1.0f && m_nShownDataNX > 0 && m_nShownDataNY > 0)
                shrink = double(b.m_nDisplayNX) * b.m_nDisplayNY / (double(m_nShownDataNX) * m_nShownDataNY);
            // The bitmap sums display pixels. At zoom 2 a data pixel fills four of them, so the
            // sum is divided by 4 to give the total of the data.
            m_Info1.SetWindowText(Format("Total: %.4g", double(b.m_fTotal) / shrink));
            m_Info2.SetWindowText(Format("Max: %.4g", double(b.m_fMax)));
            break;
        }
        case 2:
            m_Info1.SetWindowText(Format("Min: %.4g", double(b.m_fMin)));
            m_Info2.SetWindowText(Format("Max: %.4g", double(b.m_fMax)));
            break;
        default:
            m_Info1.SetWindowText(Format("Mean: %.4g", double(b.m_fMean)));
            m_Info2.SetWindowText(Format("SDev: %.4g", double(b.m_fSDev)));
            break;
        }
    }
    if (m_bZoomControls && m_ZoomText.m_hWnd) {
        // The text names the user's zoom and leaves out the zoom-out of a fitted picture.
        int num = 1, den = 1;
        if (zoom > 1.01f)
            num = TruncToInt(zoom);
        else if (zoom < 0.99f && zoom > 0.0f)
            den = TruncToInt(1.0 / zoom);
        m_ZoomText.SetWindowText(Format("Zoom %d:%d", num, den));
    }
}

// Changes the zoom by one step, within kMaxZoomStep either way, and redraws. A negative delta
// enlarges. At the limit nothing is redrawn.
void CProbeViewDlg::OnZoomDelta(NMHDR* header, LRESULT* result)
{
    *result = 0;
    if (m_pPVParams == nullptr || !m_bZoomControls)
        return;
    const auto* updown = reinterpret_cast<const NMUPDOWN*>(header);
    UpdateData(TRUE);
    int step = m_pPVParams->m_nZoomStep;
    if (updown->iDelta < 0 && step < kMaxZoomStep)
        ++step;
    else if (updown->iDelta > 0 && step > -kMaxZoomStep)
        --step;
    if (step != m_pPVParams->m_nZoomStep) {
        float x = 0.0f, y = 0.0f;
        // Read before SetZoom, since the conversion uses the current zoom.
        GetMarkerPosition(x, y);
        const int shown = m_pPVParams->m_nZoomStep;
        // Whether a picture is on show now. Without one a failed redraw is no refusal, and the new
        // step stands.
        const bool picture = m_nContent == 1   ? m_pData != nullptr && m_DataBitmap.m_bImage
                             : m_nContent == 0 ? m_StructureBitmap.m_bImage != 0
                                               : false;
        m_pPVParams->SetZoom(step);
        if (!Redraw() && picture) {
            // The picture at the new zoom was refused (too large, or not to be drawn now): the step is
            // undone, so that zoom text, read-outs, marker and scroll range stay those of the picture shown.
            m_pPVParams->SetZoom(shown);
            // A refused picture is usually left as it was; it is drawn again only when it went.
            const CProbeViewParams& p = *m_pPVParams;
            // With the old step restored, a bitmap that still has the old view size is the picture
            // from before.
            const bool kept = m_nContent == 1 ? m_DataBitmap.m_bImage && int(m_DataBitmap.m_nDisplayNX) == p.m_nViewNX &&
                                                    int(m_DataBitmap.m_nDisplayNY) == p.m_nViewNY
                                              : m_StructureBitmap.m_bImage && m_StructureBitmap.m_nImageW == p.m_nViewNX &&
                                                    m_StructureBitmap.m_nImageH == p.m_nViewNY;
            if (!kept)
                Redraw();
            UpdateData(FALSE);
            return;
        }
        // The layout sets the fit zoom that the marker and the scan frame are converted with, so
        // it comes before both.
        UpdateLayout(TRUE);
        SetMarkerPosition(x, y);
        UpdateScanFrame();
        RedrawWindow();
        m_PictureBox.RedrawWindow();
    }
    UpdateData(FALSE);
}

// Turns a scroll message into a position, one pixel for a line and ten for a page, kept within the
// bar's range. Codes not listed leave the position as it is.
int CProbeViewDlg::ScrollTo(CScrollBar& bar, UINT code, UINT trackPos, int current)
{
    int lo = 0, hi = 0;
    bar.GetScrollRange(&lo, &hi);
    int pos = current;
    switch (code) {
    case SB_LINEUP: pos = current - 1; break;
    case SB_LINEDOWN: pos = current + 1; break;
    case SB_PAGEUP: pos = current - 10; break;
    case SB_PAGEDOWN: pos = current + 10; break;
    case SB_THUMBTRACK: pos = static_cast<int>(trackPos); break;
    case SB_TOP: pos = lo; break;
    case SB_BOTTOM: pos = hi; break;
    default: break;
    }
    pos = std::clamp(pos, lo, hi);
    bar.SetScrollPos(pos);
    return pos;
}

void CProbeViewDlg::OnHScroll(UINT code, UINT pos, CWnd* scrollBar)
{
    // Messages of other bars, or of one not in use, go straight to the base class.
    if (scrollBar == &m_HScroll && m_bScrollH) {
        m_nScrollH = ScrollTo(m_HScroll, code, pos, m_nScrollH);
        m_DrawSpec.m_nScrollX = m_nScrollH;
        m_PictureBox.RedrawWindow();
    }
    CKVDialog::OnHScroll(code, pos, scrollBar);
}

void CProbeViewDlg::OnVScroll(UINT code, UINT pos, CWnd* scrollBar)
{
    if (scrollBar == &m_VScroll && m_bScrollV) {
        // The bar, the member and the draw spec take the new position before the picture box
        // repaints from it.
        m_nScrollV = ScrollTo(m_VScroll, code, pos, m_nScrollV);
        m_DrawSpec.m_nScrollY = m_nScrollV;
        m_PictureBox.RedrawWindow();
    }
    CKVDialog::OnVScroll(code, pos, scrollBar);
}

// Shows the options window that belongs to the content, hides the other one and keeps it refreshed
// by the timer while it is open.
void CProbeViewDlg::OnButtonOptions()
{
    if (m_pPVParams == nullptr)
        return;
    CKVDialog& current = m_nContent == 0 ? static_cast<CKVDialog&>(m_StructureOptionsDlg)
                                         : static_cast<CKVDialog&>(m_OptionsDlg);
    CKVDialog& other = m_nContent == 0 ? static_cast<CKVDialog&>(m_OptionsDlg)
                                       : static_cast<CKVDialog&>(m_StructureOptionsDlg);
    if (!current.m_hWnd)
        return;
    current.m_bToolTips = m_bToolTips;
    // Same parameters again: this brings the controls of both windows up to date before one is
    // shown.
    SetViewParams(m_pPVParams);
    CRect own, shown, size;
    GetWindowRect(&own);
    current.GetWindowRect(&shown);
    // Both windows take the size of the data options window if it exists, otherwise that of the
    // window about to be shown.
    if (m_OptionsDlg.m_hWnd)
        m_OptionsDlg.GetWindowRect(&size);
    else
        size = shown;
    // Preferred corner: from the viewer's centre, or to the left, right, above or below it.
    CPoint corner(0, 0);
    switch (m_nOptionsPlacement) {
    case 0: corner = CPoint((own.left + own.right) / 2, (own.top + own.bottom) / 2); break;
    case 1: corner = CPoint(own.left - shown.Width(), own.top); break;
    case 2: corner = CPoint(own.right, own.top); break;
    case 3: corner = CPoint(own.left, own.top - shown.Height()); break;
    case 4: corner = CPoint(own.left, own.bottom); break;
    default: break;
    }
    // From there to where it covers no control on the screen (the main window's, the views', a run's
    // progress box), whole on the screen.
    if (other.m_hWnd)
        other.ShowWindow(SW_HIDE);
    const CRect place = PlaceOnScreen({current.m_hWnd, other.m_hWnd}, own, corner, size.Size());
    // The hidden window is moved along, so both share one place and size.
    for (CKVDialog* options : {&current, &other})
        if (options->m_hWnd)
            options->MoveWindow(place.left, place.top, size.Width(), size.Height(), TRUE);
    current.ShowWindow(SW_SHOW);
    // A timer already running returns its id instead of 0; the flag then stays clear, and OnTimer
    // will not end that timer when the options windows close.
    if (StartRefreshTimer(100) == 0)
        m_bAutoStopTimer = 1;
}

// Returns the timer id only if the timer was already running, in which case the new period is
// ignored. It returns 0 both after starting it and on failure.
int CProbeViewDlg::StartRefreshTimer(UINT period)
{
    // Cleared first, so a caller that wants the automatic stop has to set the flag after this
    // call.
    m_bAutoStopTimer = 0;
    if (m_nRefreshTimer == kRefreshTimer) {
        LogDebug("CProbeViewDlg::StartRefreshTimer: No action, refresh timer is already running.", 3);
        return static_cast<int>(kRefreshTimer);
    }
    m_nRefreshTimer = m_hWnd ? SetTimer(kRefreshTimer, period) : 0;
    if (m_nRefreshTimer == 0) {
        Log("Error: Failed to start the refresh timer.");
        return 0;
    }
    m_nRefreshPeriod = period;
    LogDebug("CProbeViewDlg::StartRefreshTimer: Refresh timer started.", 3);
    return 0;
}

// Returns nonzero only if a running timer was really ended. The automatic stop is cleared with it.
int CProbeViewDlg::StopRefreshTimer()
{
    if (m_nRefreshTimer != kRefreshTimer)
        return 0;
    m_bAutoStopTimer = 0;
    const BOOL killed = m_hWnd ? KillTimer(kRefreshTimer) : FALSE;
    m_nRefreshTimer = 0;
    m_nRefreshPeriod = 0;
    if (killed)
        LogDebug("CProbeViewDlg::StartRefreshTimer: Refresh timer stopped.", 3);
    return killed;
}

void CProbeViewDlg::OnTimer(UINT_PTR id)
{
    if (id != kRefreshTimer)
        return;
    // A tick redraws only what changed since the last redraw: the array a calculation fills, or a
    // setting edited in an options window. Else it costs a look at the values, not a picture.
    if (!(CurrentState() == m_shown)) {
        // The first layout settles sizes and fit zoom for the redraw without repainting; the
        // second one repaints with the new picture in place.
        UpdateLayout(FALSE);
        Redraw();
        UpdateLayout(TRUE);
        UpdateData(FALSE);
    }
    const bool dataShown = m_OptionsDlg.m_hWnd && m_OptionsDlg.IsWindowVisible();
    const bool structureShown = m_StructureOptionsDlg.m_hWnd && m_StructureOptionsDlg.IsWindowVisible();
    if (dataShown)
        m_OptionsDlg.m_bToolTips = m_bToolTips;
    if (structureShown)
        m_StructureOptionsDlg.m_bToolTips = m_bToolTips;
    // Ends a timer that OnButtonOptions started once neither options window is visible.
    if (m_bAutoStopTimer && !dataShown && !structureShown)
        StopRefreshTimer();
}

// The same sequence as a timer tick, but without asking whether something changed.
void CProbeViewDlg::OnButtonRefresh()
{
    UpdateLayout(FALSE);
    Redraw();
    UpdateLayout(TRUE);
    UpdateData(FALSE);
}

BOOL CProbeViewDlg::PreTranslateMessage(MSG* msg)
{
    // The owner's keyboard commands work while the viewer has the focus; Enter and Escape never
    // reach this window's OK and Cancel.
    if (msg->message == WM_KEYDOWN) {
        // Posted to the parent and then swallowed here, also when there is no parent, so key
        // presses do not reach the viewer's own controls.
        if (CWnd* parent = GetParent())
            parent->PostMessage(msg->message, msg->wParam, msg->lParam);
        return TRUE;
    }
    return CKVDialog::PreTranslateMessage(msg);
}

// The windows go, the dialog objects stay as members; their m_hWnd is tested so that a second call
// is harmless.
void CProbeViewDlg::DestroyOptionsWindows()
{
    if (m_OptionsDlg.m_hWnd)
        m_OptionsDlg.DestroyWindow();
    if (m_StructureOptionsDlg.m_hWnd)
        m_StructureOptionsDlg.DestroyWindow();
}

// Takes in the control values and closes the options windows. The base class is not called, so the
// viewer window itself is not closed here.
void CProbeViewDlg::OnOK()
{
    StopRefreshTimer();
    UpdateData(TRUE);
    DestroyOptionsWindows();
}

// As OnOK, but without reading the controls.
void CProbeViewDlg::OnCancel()
{
    StopRefreshTimer();
    DestroyOptionsWindows();
}
