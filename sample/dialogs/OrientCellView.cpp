// The structure modification dialog's view side: the projected preview picture, its scroll bars, zoom,
// point read-out, the options window with its refresh timer, and saving.
#include "sample/dialogs/OrientCellDlg.h"

#include "params/MultiSliceParams.h"
#include "params/ProbeViewParams.h"
#include "params/StructureViewParams.h"
#include "platform/Fingerprint.h"
#include "platform/Format.h"
#include "platform/gfx/Color.h"
#include "platform/ui/ScreenObstacles.h"
#include "platform/ui/Services.h"
#include "sample/SliceLibrary.h"

#include <algorithm>
#include <cmath>

namespace {

// In pixels. The bars lie outside the preview area, below it and to its right, so this much room
// has to be free there.
constexpr int kScrollBarThickness = 18;
// Zoom steps run from -3 to 3.
constexpr int kMostZoomStep = 3;

// trunc(v + 0.5) for a finite v, held inside the int range first.
int RoundToInt(double v)
{
    // The clamp comes before the cast, which is undefined beyond the int range. For values from 0
    // up a half is rounded up: 99.5 becomes 100.
    return static_cast<int>(std::trunc(std::clamp(v, -2.0e9, 2.0e9) + 0.5));
}

// Shows the bar at `where` with the range 0 .. range and the position clamped into it when needed, else
// hides it at 0. The position it took.
int PlaceScrollBar(CScrollBar& bar, bool needed, const CRect& where, int range, int position)
{
    // The range of a hidden bar is set back to 0 because UpdateScrollBars reads it on its next run
    // to work out the old image size.
    if (!needed) {
        bar.ShowWindow(SW_HIDE);
        bar.SetScrollRange(0, 0, FALSE);
        bar.SetScrollPos(0, FALSE);
        return 0;
    }
    bar.MoveWindow(where, TRUE);
    // The range is set before the position, since a scroll bar holds its position within the range
    // it has at that moment.
    bar.SetScrollRange(0, range, FALSE);
    position = std::clamp(position, 0, range);
    bar.SetScrollPos(position, TRUE);
    bar.ShowWindow(SW_SHOW);
    return position;
}

} // namespace

// SetBitmap stores this value and OnTimer compares it with a fresh one to decide on a redraw. A
// new setting that affects the picture has to be added here, or an edit of it would not show by
// itself. The atoms are not part of it, so a changed structure needs its own call of SetBitmap.
std::uint64_t COrientCellDlg::PreviewInputs() const
{
    const CStructureViewParams* view = m_pViewParams ? m_pViewParams->m_pSVParams : nullptr;
    Fingerprint h;
    h.Add(view ? CStructureBitmap::Fingerprint(*view) : std::uint64_t(0));
    // The same condition under which SetBitmap draws lines. Hidden lines count as none, so a
    // change in them causes no redraw.
    const bool lines = m_nProjPlane != 0 && m_bShowSlices && m_pfLines;
    for (float f : {m_pViewParams ? m_pViewParams->m_fZoom : 0.0f, m_vCellSize.x, m_vCellSize.y, m_vCellSize.z})
        h.Add(f);
    for (int v : {m_nProjPlane, lines ? m_nLines : 0, m_rcArea[0], m_rcArea[1], m_rcArea[2], m_rcArea[3]})
        h.Add(v);
    // The positions matter as well as the number: an automatic and an equidistant partition can
    // have equally many lines in different places.
    for (int k = 0; lines && k < m_nLines; ++k)
        h.Add(m_pfLines[static_cast<size_t>(k)]);
    return h.Value();
}

// Chooses the view from the projection plane, passes on the slice lines, derives the scale from
// the zoom and has the bitmap draw the structure. Image size, scale and scroll record change only
// after the drawing has succeeded, so after a 0 they still describe the previous picture.
int COrientCellDlg::SetBitmap()
{
    LogDebug("COrientCellDlg::SetBitmap - begin", 3);
    if (m_pViewParams == nullptr) {
        Log("ERROR: COrientCellDlg::SetBitmap: missing display parameters.");
        return 0;
    }
    LogDebug("COrientCellDlg::SetBitmap - init", 3);
    const float z = m_pViewParams->m_fZoom;
    m_fZoom = z;
    const float a = m_vCellSize.x, b = m_vCellSize.y, c = m_vCellSize.z;
    // The codes number the cell axes a, b, c as 1, 2, 3, with a sign for the direction. In each
    // view, horizontal times vertical axis as a cross product gives the projection axis: a x b =
    // c, a x c = -b, b x c = a. A new view has to keep this, or the picture would be mirrored.
    int projection = 3, horizontal = 1;
    float width = a, height = b, depth = c;
    if (m_nProjPlane == 1) {
        projection = -2, horizontal = 1, width = a, height = c, depth = b;
    } else if (m_nProjPlane == 2) {
        projection = 1, horizontal = 2, width = b, height = c, depth = a;
    }
    CStructureViewParams* view = m_pViewParams->m_pSVParams;
    // Without lines to show, a count of 0 is passed, which takes away those of an earlier side
    // view; the line colour stays as it is.
    if (m_nProjPlane != 0 && m_bShowSlices && m_pfLines)
        m_PreviewWnd.SetLines(static_cast<unsigned>(std::max(m_nLines, 0)), m_pfLines.get(),
                              view ? PixelToColorRef(view->m_nBorderColor) : 0);
    else
        m_PreviewWnd.SetLines(0, nullptr, m_PreviewWnd.m_crLines);
    if (m_pMSParams == nullptr) {
        Log("ERROR: COrientCellDlg::SetBitmap: missing MultiSliceParams.");
        return 0;
    }
    if (view == nullptr) {
        Log("ERROR: COrientCellDlg::SetBitmap: missing SVParams.");
        return 0;
    }

    // nm per image pixel; zoom 1 fits the whole cell face into the area. A face or an area without a
    // usable size gives no scale and keeps the previous picture.
    const double areaW = m_rcArea[2], areaH = m_rcArea[3];
    // Protects the divisions below: a zero width, area or zoom would give a scale of 0 or
    // infinity.
    const bool usable = std::isfinite(width) && std::isfinite(height) && width > 0.0f && height > 0.0f &&
                        areaW > 0.0 && areaH > 0.0 && std::isfinite(z) && z > 0.0f;
    if (!usable) {
        Log("ERROR: COrientCellDlg::SetBitmap: Failed to create bitmap from structure data.");
        return 0;
    }
    // The direction that needs more nm per pixel sets the scale for both. A face of 2 x 1 nm in an
    // area of 400 x 400 pixels gives 0.005 nm per pixel at zoom 1 and an image of 400 x 200; zoom
    // 2 halves the scale and gives 800 x 400.
    const double s = (width / areaW >= height / areaH) ? width / (areaW * z) : (height / areaH) / z;
    const int w = RoundToInt(width / s), h = RoundToInt(height / s);

    LogDebug("COrientCellDlg::SetBitmap - structure bitmap creation", 3);
    m_Bitmap.SetViewParams(*view);
    // Stored only once the checks above have passed. If one of them fails, the old value stays, so
    // the timer still sees the change and tries again.
    m_nShownPreview = PreviewInputs();
    if (!m_Bitmap.PrepareStructureImageXYZ(projection, horizontal, w, h, CV3D(width, height, depth), CV3D(0, 0, 0))) {
        Log("ERROR: COrientCellDlg::SetBitmap: Failed to create bitmap from structure data.");
        return 0;
    }
    LogDebug("COrientCellDlg::SetBitmap - redrawing child windows", 3);
    m_szImage[0] = m_Bitmap.m_bImage ? m_Bitmap.m_nImageW : 0;
    m_szImage[1] = m_Bitmap.m_bImage ? m_Bitmap.m_nImageH : 0;
    m_pViewParams->m_nViewNX = m_szImage[0];
    m_pViewParams->m_nViewNY = m_szImage[1];
    m_ScrollRec[2] = m_szImage[0];
    m_ScrollRec[3] = m_szImage[1];
    // One scale serves both directions; GetAtomInfoAt turns pixels into nm with it.
    m_fNmPerPixelX = m_fNmPerPixelY = static_cast<float>(s);
    if (m_PreviewWnd.m_hWnd)
        m_PreviewWnd.Invalidate(FALSE);
    UpdateInfoLine();
    LogDebug("COrientCellDlg::SetBitmap - success", 3);
    return 1;
}

// Fits the preview window and both scroll bars to the current image and keeps the visible part at
// its relative place when the image size changes. It has to run after SetBitmap, which gives the
// new image size.
void COrientCellDlg::UpdateScrollBars(int repaint)
{
    const int imageW = m_Bitmap.m_bImage ? m_Bitmap.m_nImageW : 0;
    const int imageH = m_Bitmap.m_bImage ? m_Bitmap.m_nImageH : 0;
    m_szImage[0] = m_ScrollRec[2] = imageW;
    m_szImage[1] = m_ScrollRec[3] = imageH;
    // Before the windows exist only the image size is recorded.
    if (!m_hWnd || !m_PreviewWnd.m_hWnd || !m_HScroll.m_hWnd || !m_VScroll.m_hWnd)
        return;

    // The old state is saved first: the positions below are worked out from the old client size,
    // ranges and positions, which the calls in between overwrite.
    const int oldMode = m_nScrollMode;
    const int oldH = m_bHScroll, oldV = m_bVScroll;
    const int oldX = m_nScrollX, oldY = m_nScrollY;
    CRect client;
    m_PreviewWnd.GetClientRect(&client);
    int minimum = 0, oldRangeX = 0, oldRangeY = 0;
    m_HScroll.GetScrollRange(&minimum, &oldRangeX);
    m_VScroll.GetScrollRange(&minimum, &oldRangeY);
    m_bHScroll = m_bVScroll = 0;

    const int left = m_rcArea[0], top = m_rcArea[1], areaW = m_rcArea[2], areaH = m_rcArea[3];
    // As the bars lie outside the area, showing one takes no room from the image, and each
    // direction can be decided by itself.
    const bool needH = areaW < imageW, needV = areaH < imageH;
    const int visibleW = std::min(areaW, imageW), visibleH = std::min(areaH, imageH);

    // The preview window keeps its frame around the visible part.
    CRect window;
    m_PreviewWnd.GetWindowRect(&window);
    // Adding the frame to the visible size makes the client area exactly as large as the visible
    // part of the image.
    const int frameW = window.Width() - client.Width(), frameH = window.Height() - client.Height();
    m_PreviewWnd.MoveWindow(left, top, visibleW + frameW, visibleH + frameH, repaint ? TRUE : FALSE);

    // The horizontal bar keeps the left edge of the view at its relative place, the vertical one the
    // bottom edge; a bar that appears starts at the left and at the bottom of the picture.
    const int rangeX = std::max(imageW - visibleW, 0), rangeY = std::max(imageH - visibleH, 0);
    int x = 0, y = rangeY;
    // Mode 2 is set at the end of the first full run; before that there is no earlier position to
    // keep.
    if (oldMode == 2 && oldH) {
        // Client width plus range is the old image width. With a client of 400, a range of 400 and
        // position 200 the view began at a quarter of the image; in a new image 1600 wide it
        // begins at 400.
        const double span = static_cast<double>(client.Width()) + oldRangeX;
        x = span > 0.0 ? RoundToInt(static_cast<double>(oldX) / span * imageW) : 0;
    }
    if (oldMode == 2 && oldV) {
        const double span = static_cast<double>(oldRangeY) + client.Height();
        // Here the bottom edge is kept. Position 400 with range 400 and a client of 400 is the
        // very bottom; for a new height of 1600 this gives 1600 - 400 = 1200, the bottom again.
        y = span > 0.0 ? RoundToInt((oldY + client.Height()) / span * imageH) - visibleH : rangeY;
    }
    m_nScrollX = PlaceScrollBar(m_HScroll, needH, CRect(left, top + areaH, left + areaW, top + areaH + kScrollBarThickness),
                                rangeX, x);
    m_nScrollY = PlaceScrollBar(m_VScroll, needV, CRect(left + areaW, top, left + areaW + kScrollBarThickness, top + areaH),
                                rangeY, y);
    m_bHScroll = needH ? 1 : 0;
    m_bVScroll = needV ? 1 : 0;
    m_ScrollRec[0] = m_nScrollX;
    m_ScrollRec[1] = m_nScrollY;
    m_nScrollMode = 2;
}

// A negative delta zooms in one step, a positive one zooms out.
void COrientCellDlg::OnDeltaposSpinZoom(NMHDR* header, LRESULT* result)
{
    *result = 0;
    LogDebug("COrientCellDlg::OnDeltaposSpinZoom", 3);
    if (m_pViewParams == nullptr)
        return;
    // Takes over what the user typed, since the UpdateData(FALSE) at the end writes the members
    // back into the controls.
    UpdateData(TRUE);
    LogDebug("COrientCellDlg::OnDeltaposSpinZoom - getting new zoom factor", 3);
    const int delta = reinterpret_cast<NMUPDOWN*>(header)->iDelta;
    const int step = m_pViewParams->m_nZoomStep;
    int next = step;
    if (delta > 0 && step > -kMostZoomStep)
        next = step - 1;
    else if (delta < 0 && step < kMostZoomStep)
        next = step + 1;
    // At either end of the range the step stays the same and nothing is drawn.
    if (next != step) {
        LogDebug("COrientCellDlg::OnDeltaposSpinZoom - zooming display", 3);
        m_pViewParams->SetZoom(next);
        // Zooming does not change the structure, so only bitmap and scroll bars are refreshed and
        // the library is not called.
        Refresh(B | R);
    }
    UpdateData(FALSE);
}

// Computes the new position from the bar's own state and stores it in three places that must
// agree: the control, the scroll member and the scroll record.
void COrientCellDlg::HandleScroll(CScrollBar& bar, UINT code, int& position, int recordIndex)
{
    SCROLLINFO info;
    bar.GetScrollInfo(&info, SIF_ALL);
    int pos = info.nPos;
    switch (code) {
    case SB_LINEUP: pos -= 1; break;
    case SB_LINEDOWN: pos += 1; break;
    case SB_PAGEUP: pos -= 10; break;
    case SB_PAGEDOWN: pos += 10; break;
    // While the thumb is dragged, nPos keeps the old position; only nTrackPos follows the mouse.
    case SB_THUMBTRACK: pos = info.nTrackPos; break;
    case SB_TOP: pos = info.nMin; break;
    case SB_BOTTOM: pos = info.nMax; break;
    default: break;
    }
    // std::clamp requires a lower limit not above the upper one, which the inner max ensures.
    pos = std::clamp(pos, info.nMin, std::max(info.nMin, info.nMax));
    bar.SetScrollPos(pos, TRUE);
    position = pos;
    m_ScrollRec[recordIndex] = pos;
    // Redraws at once and with the child windows, so that the picture follows the thumb during a
    // drag.
    RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void COrientCellDlg::OnHScroll(UINT code, UINT pos, CWnd* scrollBar)
{
    // Only the preview's own bar is handled, and only while it is shown; the base class gets the
    // message in either case.
    if (scrollBar == &m_HScroll && m_bHScroll)
        HandleScroll(m_HScroll, code, m_nScrollX, 0);
    CKVDialog::OnHScroll(code, pos, scrollBar);
}

void COrientCellDlg::OnVScroll(UINT code, UINT pos, CWnd* scrollBar)
{
    if (scrollBar == &m_VScroll && m_bVScroll)
        HandleScroll(m_VScroll, code, m_nScrollY, 1);
    CKVDialog::OnVScroll(code, pos, scrollBar);
}

// The point is in the dialog's client coordinates, so the preview's screen rectangle is converted
// to them before the test.
void COrientCellDlg::OnMouseMove(UINT flags, CPoint point)
{
    CRect client;
    GetClientRect(&client);
    if (m_PreviewWnd.m_hWnd && client.PtInRect(point)) {
        CRect preview;
        m_PreviewWnd.GetWindowRect(&preview);
        ScreenToClient(&preview);
        if (preview.PtInRect(point)) {
            SetCursor(m_hCrossCursor);
            ShowPointReadout(flags);
        }
    }
    CKVDialog::OnMouseMove(flags, point);
}

void COrientCellDlg::ShowPointReadout(UINT flags)
{
    float x = 0.0f, y = 0.0f;
    std::string atoms;
    // Adding the scroll position turns a pixel of the visible part into a pixel of the whole
    // image, which GetAtomInfoAt expects.
    const int ok = GetAtomInfoAt(m_ptCursor.x + m_nScrollX, m_ptCursor.y + m_nScrollY, x, y, atoms);
    const UINT held = MK_LBUTTON | MK_RBUTTON | MK_MBUTTON | MK_SHIFT | MK_CONTROL;
    // The tip is left alone while a mouse button, Shift or Ctrl is held, and outside the picture.
    if (!m_pPreviewTip || (flags & held) != 0 || !ok)
        return;
    const std::string text = Format("x = %.4g, y = %.4g, %s", x, y, atoms.c_str());
    if (text != m_pPreviewTip->GetToolText(&m_PreviewWnd))
        m_pPreviewTip->UpdateTipText(text, &m_PreviewWnd);
    // The preview lets the mouse through, so the tip learns of the move on the preview's behalf.
    MSG move;
    move.hwnd = m_PreviewWnd.m_hWnd;
    move.message = WM_MOUSEMOVE;
    m_pPreviewTip->RelayEvent(&move);
}

void COrientCellDlg::OnOptions()
{
    if (m_pViewParams == nullptr || !m_OptionsDlg.m_hWnd)
        return;
    // The options window edits the same parameters that SetBitmap reads. Nothing reports an edit;
    // the timer started below finds it through PreviewInputs.
    m_OptionsDlg.m_pSVParams = m_pViewParams->m_pSVParams;
    CRect dialog, options;
    GetWindowRect(&dialog);
    m_OptionsDlg.GetWindowRect(&options);
    // From the dialog's centre to where it covers none of the dialog's controls (Accept above all) nor
    // those of the windows around it, whole on the screen.
    const CPoint centre((dialog.left + dialog.right) / 2, (dialog.top + dialog.bottom) / 2);
    const CRect place = PlaceOnScreen({m_OptionsDlg.m_hWnd}, dialog, centre, options.Size());
    m_OptionsDlg.MoveWindow(place.left, place.top, place.Width(), place.Height(), TRUE);
    m_OptionsDlg.UpdateControls(0);
    m_OptionsDlg.ShowWindow(SW_SHOW);
    // A return of 0 means that no timer was running before, so this one serves the options window
    // alone and OnTimer may stop it once that window is hidden.
    if (StartRefreshTimer() == 0)
        m_bAutoStopTimer = 1;
}

// The return value does not tell success: it is the timer's id when the timer was already running
// and 0 otherwise, after a fresh start as well as after a failure. The automatic stop is switched
// off in each case, so a caller that wants it has to set it afterwards.
UINT_PTR COrientCellDlg::StartRefreshTimer()
{
    m_bAutoStopTimer = 0;
    if (m_nTimer == ID_REFRESH_TIMER) {
        LogDebug("COrientCellDlg::StartRefreshTimer: No action, refresh timer is already running.", 3);
        return ID_REFRESH_TIMER;
    }
    if (SetTimer(ID_REFRESH_TIMER, REFRESH_INTERVAL, nullptr) != 0) {
        LogDebug("COrientCellDlg::StartRefreshTimer: Refresh timer started.", 3);
        m_nTimer = ID_REFRESH_TIMER;
        m_nTimerInterval = REFRESH_INTERVAL;
    } else {
        Log("Error: Failed to start the refresh timer.");
        m_nTimer = 0;
        m_nTimerInterval = 0;
    }
    return 0;
}

// FALSE when no timer was running; the automatic stop is then left as it was.
BOOL COrientCellDlg::StopRefreshTimer()
{
    if (m_nTimer != ID_REFRESH_TIMER)
        return FALSE;
    m_bAutoStopTimer = 0;
    const BOOL killed = KillTimer(ID_REFRESH_TIMER);
    m_nTimer = 0;
    m_nTimerInterval = 0;
    if (killed)
        LogDebug("COrientCellDlg::StartRefreshTimer: Refresh timer stopped.", 3);
    return killed;
}

void COrientCellDlg::OnTimer(UINT_PTR id)
{
    if (id != ID_REFRESH_TIMER) {
        CKVDialog::OnTimer(id);
        return;
    }
    // A tick draws the preview again only when what it is drawn from changed since (an edit in the
    // options window): an idle tick draws nothing, as a picture may cost more than the period.
    if (m_hWnd && !(m_Bitmap.m_bImage && PreviewInputs() == m_nShownPreview)) {
        UpdateScrollBars(0);
        SetBitmap();
        // Now that the new image size is known, the bars are fitted to it; the pass before the
        // drawing still worked with the old image.
        UpdateScrollBars(1);
        if (m_PreviewWnd.m_hWnd)
            m_PreviewWnd.RedrawWindow();
        UpdateData(FALSE);
    }
    // Tested after the drawing, so an edit made just before the options window was closed still
    // reaches the picture.
    if (m_bAutoStopTimer && !m_OptionsDlg.IsWindowVisible())
        StopRefreshTimer();
}

void COrientCellDlg::OnSave()
{
    UpdateData(TRUE);
    CFileDialog dialog(FALSE, nullptr, "", OFN_HIDEREADONLY | OFN_EXPLORER,
                       "CEL structure data (*.cel)|*.cel|CIF structure data (*.cif)|*.cif|JPEG image (*.jpg)|*.jpg|"
                       "TIFF image (*.tif)|*.tif|BMP image (*.bmp)|*.bmp|PNG image (*.png)|*.png||",
                       this);
    // The filter index counts from 1 in the order of the list above: 1 CEL, 2 CIF, 3 to 6 the
    // pictures. The last one used is offered first.
    dialog.m_ofn.nFilterIndex = static_cast<DWORD>(m_nSaveType);
    if (dialog.DoModal() != IDOK) {
        UpdateData(FALSE);
        return;
    }
    std::string path = dialog.GetPathName();
    const int index = static_cast<int>(dialog.m_ofn.nFilterIndex);
    struct Picture {
        const char* upper;
        const char* lower;
        ImageFileType type;
        const char* name;
    };
    // The order must match filters 3 to 6, since the entry is picked by index - 3.
    static const Picture pictures[] = {
        {".JPG", ".jpg", ImageFormatJPEG, "JPEG"},
        {".TIF", ".tif", ImageFormatTIFF, "TIFF"},
        {".BMP", ".bmp", ImageFormatBMP, "BMP"},
        {".PNG", ".png", ImageFormatPNG, "PNG"},
    };
    // The ending is added before the question about replacing a file, so the question concerns the
    // name that is really written: "cell" with filter 6 is asked about and saved as "cell.png".
    if (index >= 3 && index <= 6) {
        const Picture& p = pictures[index - 3];
        if (path.find(p.upper) == std::string::npos && path.find(p.lower) == std::string::npos)
            path += p.lower;
    }
    // An existing file is replaced only when the user agrees.
    const bool save = index >= 1 && index <= 6 && ConfirmReplaceFiles(this, {path}, "Save");
    if (save && (index == 1 || index == 2)) {
        // The name tells the format, whatever filter was chosen: a structure saved as x.cif reads back.
        const int type = CMultiSlice::StructureFileType(path, index);
        if (SavePreviewStructure(path, type))
            Log(std::string("The current structure preview was saved in ") + (type == 1 ? "CEL" : "CIF") +
                " format to file [" + path + "].");
    } else if (save) {
        // The index is known to be 3 to 6 here: the save flag limits it to 1 to 6, and the branch
        // above took 1 and 2.
        const Picture& p = pictures[index - 3];
        // A picture that was never drawn or that the encoder refused is logged as the failure it is.
        if (!m_Bitmap.m_bImage || FAILED(m_Bitmap.m_Image.Save(path, p.type)))
            Log(std::string("ERROR: (COrientCellDlg) Failed to save the current image as ") + p.name + " to file [" +
                path + "].");
        else
            Log(std::string("The current image was saved as ") + p.name + " to file [" + path + "].");
    }
    // The chosen filter is remembered even when the user declined to replace a file or the saving
    // failed.
    if (index >= 1 && index <= 6)
        m_nSaveType = index;
    UpdateData(FALSE);
}
