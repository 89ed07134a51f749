// The modeless viewer window: a float image colour-mapped through the data bitmap, or the projected
// atoms of slices through the structure bitmap, in a scrolled and zoomed picture box with a marker,
// a scan-frame overlay, info fields, the two options windows, saving, and a refresh timer that redraws
// an array a calculation is still filling. It borrows the data and every parameter block from its owner.
#pragma once

#include "display/DataBitmap.h"
#include "display/StructureBitmap.h"
#include "display/windows/PictureBox.h"
#include "display/windows/ProbeViewOptionsDlg.h"
#include "display/windows/ScanFrameOverlay.h"
#include "display/windows/StructureViewOptionsDlg.h"
#include "params/DrawingLayout.h"
#include "params/dialogs/KVDialog.h"

#include <cstdint>
#include <string>
#include <vector>

class CProbeViewParams;
class CSTEMParams;
class CMultiSliceParams;
class CSliceParams;

class CProbeViewDlg : public CKVDialog, public CPictureBoxOwner {
public:
    enum : UINT {
        IDD = 103,
        IDC_OPTIONS = 5001,
        IDC_REFRESH = 5002,
        IDC_PICTURE = 5003,
        IDC_INFO_SIZE = 5004,
        IDC_INFO_1 = 5006,
        IDC_INFO_2 = 5007,
        IDC_SAVE = 5008,
        IDC_HSCROLL = 5009,
        IDC_VSCROLL = 5010,
        IDC_ZOOM_SPIN = 5011,
        IDC_ZOOM_TEXT = 5012,
        IDC_INFO_NOTE = 5013,
    };
    static constexpr UINT_PTR kRefreshTimer = 101;
    static constexpr int kMaxZoomStep = 4;

    explicit CProbeViewDlg(CWnd* parent = nullptr);
    ~CProbeViewDlg() override;

    // Attaches display settings (null detaches) and hands them to both options windows; returns the
    // previous block.
    CProbeViewParams* SetViewParams(CProbeViewParams* params);
    // Renders the content. For data the pointer is kept for redraws, read-outs and saving together
    // with the data size the settings give now; null detaches the data (the owner's step before it
    // frees the array). For structures the pointer is ignored. 1 on success, else 0 (logged).
    int SetBitmap(const float* data);
    // Sizes the window, the picture and the scroll bars to the view size of the settings.
    void UpdateLayout(BOOL repaint);
    // Docking: the window is laid out inside `area` (screen pixels), against its right edge when
    // `rightAligned`, else its left one, and as near `top` as the area allows; the picture shrinks so
    // that the window fits (the scroll bars show the rest, or, with m_bFitPicture, the picture is
    // zoomed out to show whole). An empty area lifts the limit.
    void SetDockArea(const CRect& area, int top, BOOL rightAligned);
    // The window's size at the largest picture without scroll bars, and at the smallest picture.
    CSize GetLargestWindowSize() const;
    CSize GetSmallestWindowSize() const;
    // The window's size for the view size of the settings where nothing limits it but the largest picture.
    CSize GetWantedWindowSize() const;
    // Screen rectangles of the shown controls (buttons, zoom, info fields, scroll bars): what a window
    // placed over this one must leave free. The picture is not among them.
    std::vector<CRect> GetControlRects() const;
    // The structures of stack positions k - 1 down to 0 (object), or of position k - 1 alone (slice),
    // k = the object's thickness in stack positions. 1, or 0 without multislice parameters.
    int PrepareObjectStructure();
    int PrepareSliceStructure();
    // Forgets the listed structures: the owner calls it before slices are created, loaded or deleted
    // (the list points into the slice array) and prepares the structures again afterwards.
    void ReleaseStructureList();
    // 101 when the timer ran already, else 0 (also when it could not be set, which is logged).
    int StartRefreshTimer(UINT period);
    int StopRefreshTimer();
    void OnButtonRefresh();
    void OnButtonSave();
    void UpdateInfoBar();
    // A line under the info fields about what is shown, such as how much of an incomplete result was
    // calculated; empty: no line (the window is as tall as without it).
    void SetNote(const std::string& note);
    const std::string& GetNote() const { return m_strNote; }
    // The framework's exchange, then the info fields; 1.
    BOOL UpdateData(BOOL save = TRUE);

    // Coordinates, marker and scan frame.
    void SetSampling(float sx, float sy);
    int InitScanFrame();
    void UpdateScanFrame() override;
    void GetMarkerPosition(float& x, float& y) const;
    void SetMarkerPosition(float x, float y);
    int GetStructureInfoAt(CPoint point, float& x, float& y, std::string& label) override;
    int GetDataValueAt(CPoint point, float& x, float& y, float& value) override;
    CMultiSliceParams* GetScanParams() override;
    void PreparePicture(const CRect& part) override;
    // The whole zoomed picture into the bitmap of the content, as shown (for saving it); 1, or 0 when
    // there is no picture. KeepVisiblePart makes the bitmap hold the part in view only again.
    int MakeWholePicture();
    void KeepVisiblePart();

    // Borrowed from the owner.
    CProbeViewParams* m_pPVParams = nullptr;
    CSTEMParams* m_pSTEMParams = nullptr;
    CMultiSliceParams* m_pMSParams = nullptr;
    const float* m_pData = nullptr;
    int m_nContent = 1;  // 0 structure, 1 data
    unsigned char m_bReciprocal = 0;
    int m_nOriginReciprocal = 1;  // 1 centre of the view, otherwise the bottom-left corner
    int m_nOriginReal = 0;
    int m_bRefreshButton = 0;
    int m_bZoomControls = 0;
    int m_nOptionsPlacement = 0;  // 0 centre, 1 left, 2 right, 3 above, 4 below, else screen origin
    // A picture larger than the room there is shows whole, zoomed out by the viewer beyond the zoom of
    // the settings (which keep theirs), instead of in part with scroll bars.
    int m_bFitPicture = 0;

    // Owned.
    CProbeViewOptionsDlg m_OptionsDlg;
    CStructureViewOptionsDlg m_StructureOptionsDlg;
    CPictureBox m_PictureBox;
    CButton m_RefreshButton, m_OptionsButton, m_SaveButton;
    CSpinButtonCtrl m_ZoomSpin;
    CEdit m_InfoSize, m_Info1, m_Info2, m_ZoomText, m_InfoNote;
    CScrollBar m_HScroll, m_VScroll;
    CDataBitmap m_DataBitmap;
    CStructureBitmap m_StructureBitmap;
    ScanFrameOverlay m_ScanFrame;
    DrawingSpec m_DrawSpec;

    int m_nMaxPictureW = 768, m_nMaxPictureH = 768;
    int m_nPictureW = 0, m_nPictureH = 0;
    int m_bScrollH = 0, m_bScrollV = 0;
    int m_nScrollH = 0, m_nScrollV = 0;
    float m_fReqSamplingX = 0.005f, m_fReqSamplingY = 0.005f;
    CPoint m_Marker{0, 0};
    UINT_PTR m_nRefreshTimer = 0;
    UINT m_nRefreshPeriod = 0;
    int m_bAutoStopTimer = 0;
    // Size of the array behind m_pData, taken when the pointer was handed over.
    int m_nShownDataNX = 0, m_nShownDataNY = 0;
    int m_bStructuresReleased = 0;
    int m_nViewSize[2] = {256, 256};  // the picture box's wrap period: the size of the picture shown
    float m_fFitZoom = 1.0f;  // the viewer's own zoom-out of a fitted picture, 1 when it shows at its zoom
    CRect m_DockArea;  // empty: not docked
    int m_nDockTop = 0;
    int m_bDockRight = 0;
    int m_bDockPending = 0;  // the next layout puts the window against its edge of the area
    unsigned long m_nRenders = 0;  // pictures (or parts of them) made from the data or the structures

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnTimer(UINT_PTR id) override;
    void OnHScroll(UINT code, UINT pos, CWnd* scrollBar) override;
    void OnVScroll(UINT code, UINT pos, CWnd* scrollBar) override;

private:
    // What a redraw shows: the settings, the content and, for data, the array's values by their hash.
    struct Shown {
        int content = -1;
        const float* data = nullptr;
        int nx = 0, ny = 0;
        std::uint64_t values = 0;
        std::uint32_t settings[12] = {};
        int structures = 0;
        bool released = false;
        std::uint64_t structureView = 0;  // the structure view settings by their hash
        bool operator==(const Shown& other) const;
    };
    Shown CurrentState() const;
    Shown m_shown;  // what the last redraw was asked to show
    // The part of the picture in view.
    CRect VisiblePart() const;

    void OnButtonOptions();
    void OnZoomDelta(NMHDR* header, LRESULT* result);
    // Renders what is shown again: the kept array at its kept size, or the structures.
    int Redraw();
    int RenderData();
    int RenderStructure();
    // Stack positions of the shown object: the thickness limited to the stack, 0 without slices.
    int ShownPositions() const;
    CSliceParams& SliceAt(int position) const;
    // Rebuilds the structure options' atom types from the list; 1.
    int FinishStructureList();
    // View size from the settings into the drawing layout and the scroll switches; a fitted picture's
    // zoom-out with it.
    void ReadViewSize(int& viewW, int& viewH);
    // The zoom-out that shows a view of that size whole in a picture of at most maxW x maxH (1 where it
    // fits as it is), and the size it then shows at.
    float FitZoom(int viewW, int viewH, int maxW, int maxH, CSize& shown) const;
    // The zoom and the size of the picture as shown: the settings' own, or those of a fitted picture.
    float ShownZoom() const;
    CSize ShownViewSize() const;
    // The window's size around a picture of the given size, with or without the scroll bars.
    CSize WindowSizeFor(int pictureW, int pictureH, bool barH, bool barV) const;
    // Frame of the window and border of the picture box (both sides together).
    void Frames(CSize& frame, CSize& border) const;
    int ScrollTo(CScrollBar& bar, UINT code, UINT trackPos, int current);
    void DestroyOptionsWindows();
    // Units of a view pixel (nm or 1/nm) and the origin in view pixels; false when a size or sampling
    // is missing.
    bool ViewUnits(float& ux, float& uy, float& x0, float& y0, float& zoom) const;
    bool ReadOutPosition(CPoint point, float& x, float& y, int& row) const;
    // Rectangle of a new control in client pixels.
    static CRect At(int x, int y, int w, int h) { return CRect(x, y, x + w, y + h); }
    int ControlsBottom() const;
    // Client height below and above the picture, with the note's line when there is one.
    int MarginH() const;

    std::string m_strNote;
};
