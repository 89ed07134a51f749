// COrientCellDlg: the structure modification dialog. It works on the structure the slice library holds:
// the user picks the projection axis (z of the output cell), the up axis (y), the size of an orthogonal
// output cell, a shift of all atoms, Biso per atom type and the dicing of partial occupancies; the
// library builds each preview and gets the input structure back after every step. "Accept" leaves the
// output structure in the library, "Cancel" the input one.
#pragma once

#include "display/StructureBitmap.h"
#include "display/windows/StructureDisplayWnd.h"
#include "display/windows/StructureViewOptionsDlg.h"
#include "params/StructureParams.h"
#include "params/V3D.h"
#include "params/dialogs/KVDialog.h"
#include "platform/ui/Controls.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CMultiSlice;
class CMultiSliceParams;
class CProbeViewParams;
class CSTEMParams;

class COrientCellDlg : public CKVDialog {
public:
    enum : UINT {
        IDD = 161,
        IDC_SET_PROJ = 1178, IDC_SET_UP = 1180, IDC_SET_SHIFT = 1181, IDC_SET_SIZE = 1182, IDC_AUTO_SIZE = 1183,
        IDC_DEFAULT_PROJ = 1184, IDC_DEFAULT_UP = 1185, IDC_DEFAULT_SHIFT = 1186, IDC_MULTIPLY = 1187,
        IDC_SET_BISO = 1188,
        IDC_PROJ_U = 1195, IDC_PROJ_V = 1196, IDC_PROJ_W = 1197,
        IDC_UP_U = 1199, IDC_UP_V = 1200, IDC_UP_W = 1201,
        IDC_SHIFT_U = 1203, IDC_SIZE_A = 1204, IDC_SIZE_B = 1205, IDC_SIZE_C = 1206, IDC_SHIFT_V = 1207,
        IDC_PREVIEW_GROUP = 1208, IDC_SHIFT_W = 1209,
        IDC_OPTIONS = 1210, IDC_SAVE = 1211, IDC_ZOOM = 1212, IDC_SPIN_ZOOM = 1213, IDC_BISO = 1214,
        IDC_SPECIES = 1215, IDC_SITES = 1216,
        IDC_SPIN_PROJ_U = 1217, IDC_SPIN_PROJ_V = 1218, IDC_SPIN_PROJ_W = 1219,
        IDC_SPIN_UP_U = 1220, IDC_SPIN_UP_V = 1221, IDC_SPIN_UP_W = 1222,
        IDC_PREVIEW_AREA = 1223, IDC_AUTO_ORIENT = 1224, IDC_COMPOSITION = 1225,
        IDC_PROJ_PLANE = 1228, IDC_SLICES = 1229, IDC_RANDOM_OCC = 1230, IDC_ATOM_TYPE = 1231,
        IDC_REFRESH = 1234, IDC_SHOW_SLICES = 1251,
        IDC_PREVIEW = 5103, IDC_HSCROLL = 5109, IDC_VSCROLL = 5110,
        ID_REFRESH_TIMER = 102, REFRESH_INTERVAL = 100,
    };

    explicit COrientCellDlg(CWnd* parent = nullptr);
    ~COrientCellDlg() override;

    // Saving (0) loads the info texts first, then the controls; 1.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    // The axes, the cell size and the shift (read-only edits), checked on "Accept".
    std::vector<NumberField> NumberFields() const override;

    // Orientation search (OrientSuggestion.cpp).
    // Chooses the up axis and the size (a, b, c) [nm] for a projection axis. 1 when a perpendicular
    // pair was found; 0 for an invalid basis (outputs untouched) or without a pair (size c set and a
    // usable fallback written into up and size).
    int SuggestOrientSize(const CV3D& projection, CV3D& up, CV3D& size);
    // Keeps the requested up direction and finds the periodic lengths along it. 1 when found (up replaced
    // by the shortest lattice vector along it); 0 otherwise (size c set for a valid basis, up and a, b
    // unchanged). An up axis parallel to the projection gives SuggestOrientSize's answer.
    int SuggestSize(const CV3D& projection, CV3D& up, CV3D& size);
    // True when two lattice directions [uvw] of the input cell are parallel or antiparallel, judged by the
    // angle between them in the cell's Cartesian frame; a zero direction counts as parallel to any.
    bool AxesParallel(const CV3D& a, const CV3D& b) const;

    // Structure data path (OrientCellPreview.cpp).
    // Hands a structure to the library: its first nonzero error, else 0.
    int SendStructure(const CStructureParams& structure);
    // Replaces the structure by the library's cell and atoms; 1/0.
    int ReadStructure(CStructureParams& structure);
    // Reads the library's structure and sets the default orientation; called before DoModal.
    void SetMultiSlice(CMultiSlice* multiSlice);
    // Rebuilds m_OutStruct through the library; 1/0. The library holds m_InStruct afterwards unless a
    // hand-over failed.
    int UpdateObjectPreview();
    int UpdateBisoList();
    int FillAtomTypeList();
    void UpdateInfoLine();
    void FillSliceList(int initial);
    int UpdateSlicePartition();
    // Image pixel (top-down) to nm from the picture's bottom-left corner and the atoms drawn there; 1/0.
    int GetAtomInfoAt(int x, int y, float& xNm, float& yNm, std::string& text);
    // type 1 CEL, 2 CIF; 1/0.
    int SavePreviewStructure(const std::string& path, int type);

    // Preview display (OrientCellView.cpp).
    int SetBitmap();
    // A hash of what SetBitmap draws from: the view settings, zoom, projection, cell, area and lines.
    std::uint64_t PreviewInputs() const;
    void UpdateScrollBars(int repaint);
    UINT_PTR StartRefreshTimer();
    BOOL StopRefreshTimer();

    CStructureParams m_InStruct;
    CStructureParams m_OutStruct;
    std::vector<CAtomType> m_BisoList;
    std::vector<int64_t> m_BisoIndex;
    CV3D m_vProjAxis{0.0f, 0.0f, 1.0f};
    CV3D m_vUpAxis{0.0f, 1.0f, 0.0f};
    CV3D m_vShift{0.0f, 0.0f, 0.0f};
    CV3D m_vCellSize{1.0f, 1.0f, 1.0f};
    CStructureViewOptionsDlg m_OptionsDlg;
    CStructureDisplayWnd m_PreviewWnd;
    CScrollBar m_HScroll, m_VScroll;
    HCURSOR m_hCrossCursor = nullptr;
    HCURSOR m_hArrowCursor = nullptr;
    CStructureBitmap m_Bitmap;
    CPoint m_ptCursor{0, 0};
    int m_nScrollX = 0, m_nScrollY = 0;
    int m_rcArea[4] = {0, 0, 0, 0};  // left, top, width, height
    int m_szImage[2] = {0, 0};
    int m_bHScroll = 0, m_bVScroll = 0;
    int m_ScrollRec[4] = {0, 0, 0, 0};  // scroll x, scroll y, image width, image height
    int m_nScrollMode = 0;
    float m_fNmPerPixelX = 0.005f, m_fNmPerPixelY = 0.005f;
    CProbeViewParams* m_pViewParams = nullptr;  // borrowed
    int m_bAutoStopTimer = 0;
    float m_fZoom = 1.0f;
    int m_nLines = 0;
    unsigned m_nLineCapacity = 0;
    std::unique_ptr<float[]> m_pfLines;
    CSTEMParams* m_pSTEMParams = nullptr;      // borrowed, not read
    CMultiSliceParams* m_pMSParams = nullptr;  // borrowed; the preview is drawn only with it
    CMultiSlice* m_pMultiSlice = nullptr;      // borrowed
    UINT_PTR m_nTimer = 0;
    int m_nTimerInterval = 0;
    std::uint64_t m_nShownPreview = 0;  // what the preview shown was drawn from, by its hash
    std::unique_ptr<CToolTipCtrl> m_pPreviewTip;
    std::string m_strPreviewTip;
    int m_nSliceScheme = 1;
    int m_bReverseSlicing = 0;
    std::string m_strZoom, m_strSpecies, m_strSites, m_strComposition;
    CStatic m_PreviewArea;
    int m_nProjPlane = 0;
    int m_nSliceSel = 0;
    int m_nAtomType = -1;
    float m_fBisoShown = 0.0f;
    int m_bShowSlices = 0;
    int m_bRandomOcc = 0;
    int m_nSaveType = 1;
    // Set by a successful UpdateObjectPreview, cleared by a failed one: "Accept" hands over only a
    // preview the library built completely.
    int m_bPreviewValid = 0;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnHScroll(UINT code, UINT pos, CWnd* scrollBar) override;
    void OnVScroll(UINT code, UINT pos, CWnd* scrollBar) override;
    void OnMouseMove(UINT flags, CPoint point) override;
    void OnTimer(UINT_PTR id) override;

private:
    enum class Search { OrientAndSize, SizeOnly };
    int Suggest(Search mode, const CV3D& projection, CV3D& up, CV3D& size);

    // Refresh steps after a change, in this order: P preview, L slice list, S partition, B bitmap,
    // R scroll bars and repaint, U controls.
    enum : unsigned { P = 1, L = 2, S = 4, B = 8, R = 16, U = 32 };
    void Refresh(unsigned steps);
    // One spin press on a component of an axis: up arrow +1, down arrow -1, held in the component's range;
    // a position where the axis is zero or parallel to the other axis is stepped over. False when the press
    // changes nothing.
    bool StepAxis(CV3D& axis, const CV3D& other, int component, int delta) const;
    void OnDeltaposSpinAxis(NMHDR* header, LRESULT* result);
    void OnDeltaposSpinZoom(NMHDR* header, LRESULT* result);
    // A value prompt for three components, each in its field's range (a direction, named, is never the
    // zero vector), refused for the reason `refusal` gives; true when it ended with OK.
    bool PromptVector(CV3D& value, const std::array<FieldRange, 3>& fields, const char* direction = nullptr,
                      std::function<std::string(const CV3D&)> refusal = {});
    // The prompt for one axis, which refuses a direction parallel to the other axis.
    bool PromptAxis(CV3D& axis, const CV3D& other, bool projection);
    void OnSetProjection();
    void OnDefaultProjection();
    void OnSetUp();
    void OnDefaultUp();
    void OnSetSize();
    void OnMultiplySize();
    void OnSetShift();
    void OnDefaultShift();
    void OnAutoOrientSize();
    void OnAutoSize();
    void OnSelchangeProjectionPlane();
    void OnSliceDisplay();
    void OnSelchangeAtomType();
    void OnSetBiso();
    void OnRandomOccupancy();
    void OnOptions();
    void OnSave();
    void HandleScroll(CScrollBar& bar, UINT code, int& position, int recordIndex);
    // Shows the point read-out of the preview pixel under the cursor in the preview tool tip.
    void ShowPointReadout(UINT flags);
};
