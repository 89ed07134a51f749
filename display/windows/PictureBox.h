// The picture of a viewer: a data or structure picture scrolled by the viewer's scroll position, with a
// detector outline, the scan frame and a draggable marker drawn over it, and a tool tip that reads out
// the position and the value or atoms under the mouse. Everything it draws belongs to the viewer.
#pragma once

#include "params/DetectorParams.h"
#include "platform/ui/Controls.h"

#include <memory>
#include <string>

class CDataBitmap;
class CStructureBitmap;
class CMultiSliceParams;
struct DrawingSpec;
struct ScanFrameOverlay;

// What the picture box asks of the viewer that owns it.
class CPictureBoxOwner {
public:
    virtual ~CPictureBoxOwner() = default;
    // Physical position of a view pixel and the atoms there; 1 when the pixel lies in the view.
    virtual int GetStructureInfoAt(CPoint point, float& x, float& y, std::string& label) = 0;
    // Physical position of a view pixel and the data value there; 1 when the pixel lies in the view.
    virtual int GetDataValueAt(CPoint point, float& x, float& y, float& value) = 0;
    // The parameters whose scan offset follows the marker; null unless the owner has them and its
    // display settings.
    virtual CMultiSliceParams* GetScanParams() = 0;
    // Recomputes the scan frame after the scan offset changed.
    virtual void UpdateScanFrame() = 0;
    // The picture box is about to show `part` of the picture (view pixels): the owner makes its bitmap
    // hold that part.
    virtual void PreparePicture(const CRect& part) {}
};

class CPictureBox : public CWnd {
public:
    CPictureBox();
    ~CPictureBox() override;

    // Creates the window with its read-out tool tip (one tool over the client area, no delay).
    BOOL Create(const char* className, const char* windowName, DWORD style, const CRect& rect, CWnd* parent,
                UINT id) override;
    BOOL PreTranslateMessage(MSG* msg) override;

    CPictureBoxOwner* m_pOwner = nullptr;
    CDataBitmap* m_pDataBitmap = nullptr;
    CStructureBitmap* m_pStructureBitmap = nullptr;
    CPoint* m_pMarker = nullptr;           // view pixels of the whole zoomed picture
    DrawingSpec* m_pDrawSpec = nullptr;    // its scroll position is the picture's
    ScanFrameOverlay* m_pScanFrame = nullptr;
    int* m_pViewSize = nullptr;            // width and height of the whole picture
    std::unique_ptr<CToolTipCtrl> m_pToolTip;
    int m_nCursorMode = 1;                 // 0 arrow, 1 cross, others leave the cursor alone
    int m_nPaintMode = 0;                  // 0 structure, 1 data
    unsigned char m_bMarker = 0;
    unsigned char m_bMarkerMoved = 0;
    int m_bDetector = 0;
    std::string m_strTip = "no data";
    COLORREF m_crMarker = RGB(255, 255, 255);
    COLORREF m_crDetector = RGB(255, 255, 255);
    HCURSOR m_hCursorArrow;
    HCURSOR m_hCursorCross;
    CDetectorParams m_Detector;

    // The four arrowheads pointing at (x, y) in client pixels.
    void DrawMarker(CDC* pDC, int x, int y) const;

protected:
    void OnPaint() override;
    void OnLButtonDown(UINT flags, CPoint point) override;
    void OnMouseMove(UINT flags, CPoint point) override;

private:
    CPoint Scroll() const;
    // The view pixel under a client point; false outside the client area.
    bool ViewPoint(CPoint client, CPoint& view) const;
    // The owner's read-out for the paint mode; the text is the tool tip's.
    bool ReadOut(CPoint view, float& x, float& y, std::string& tip);
    void MoveMarker(CPoint view, bool found, float x, float y, bool dragging);
};
