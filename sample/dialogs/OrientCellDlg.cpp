/*
 * Runs the dialog that reorients, resizes and shifts the current structure model into a new cell,
 * with a picture of the result. A typical handler reads the controls into the members, changes one
 * setting and calls Refresh with the steps that depend on it, from rebuilding the preview
 * structure to writing the controls back. The spins, prompts and default buttons keep the
 * projection and up axes from becoming parallel, which the slice library cannot handle. The result
 * is kept only when OK hands m_OutStruct to the library; Cancel and a failed OK send m_InStruct
 * back.
 */
#include "sample/dialogs/OrientCellDlg.h"

#include "params/ProbeViewParams.h"
#include "params/dialogs/ValuePrompts.h"
#include "platform/Format.h"
#include "platform/ui/Services.h"
#include "sample/SliceLibrary.h"

namespace {

// The directions of the two axes, named when the zero vector is refused.
const char* const kProjectionAxis = "Projection Axis (Z) [uvw]";
const char* const kUpAxis = "Projection Orientation (Y) [uvw]";

}  // namespace

// Wires the preview window to members of this dialog by address, so later changes to the scroll
// record and cursor point need no further call. The handlers are registered here too, before any
// window exists.
COrientCellDlg::COrientCellDlg(CWnd* parent) : CKVDialog(IDD, parent)
{
    m_bToolTips = 1;
    m_PreviewWnd.m_pScroll = m_ScrollRec;
    m_PreviewWnd.m_pPoint = &m_ptCursor;
    m_PreviewWnd.m_nCursorMode = 1;
    m_hArrowCursor = LoadStandardCursor(IDC_ARROW);
    m_hCrossCursor = LoadStandardCursor(IDC_CROSS);

    // The six axis spins share one handler, which tells axis and component apart by the control
    // id.
    for (UINT id : {IDC_SPIN_PROJ_U, IDC_SPIN_PROJ_V, IDC_SPIN_PROJ_W, IDC_SPIN_UP_U, IDC_SPIN_UP_V, IDC_SPIN_UP_W})
        ON_NOTIFY(UDN_DELTAPOS, id, &COrientCellDlg::OnDeltaposSpinAxis);
    ON_NOTIFY(UDN_DELTAPOS, IDC_SPIN_ZOOM, &COrientCellDlg::OnDeltaposSpinZoom);
    ON_BN_CLICKED(IDC_SET_PROJ, &COrientCellDlg::OnSetProjection);
    ON_BN_CLICKED(IDC_DEFAULT_PROJ, &COrientCellDlg::OnDefaultProjection);
    ON_BN_CLICKED(IDC_SET_UP, &COrientCellDlg::OnSetUp);
    ON_BN_CLICKED(IDC_DEFAULT_UP, &COrientCellDlg::OnDefaultUp);
    ON_BN_CLICKED(IDC_SET_SIZE, &COrientCellDlg::OnSetSize);
    ON_BN_CLICKED(IDC_MULTIPLY, &COrientCellDlg::OnMultiplySize);
    ON_BN_CLICKED(IDC_SET_SHIFT, &COrientCellDlg::OnSetShift);
    ON_BN_CLICKED(IDC_DEFAULT_SHIFT, &COrientCellDlg::OnDefaultShift);
    ON_BN_CLICKED(IDC_AUTO_ORIENT, &COrientCellDlg::OnAutoOrientSize);
    ON_BN_CLICKED(IDC_AUTO_SIZE, &COrientCellDlg::OnAutoSize);
    ON_CBN_SELCHANGE(IDC_PROJ_PLANE, &COrientCellDlg::OnSelchangeProjectionPlane);
    ON_CBN_SELCHANGE(IDC_SLICES, &COrientCellDlg::OnSliceDisplay);
    ON_BN_CLICKED(IDC_SHOW_SLICES, &COrientCellDlg::OnSliceDisplay);
    ON_CBN_SELCHANGE(IDC_ATOM_TYPE, &COrientCellDlg::OnSelchangeAtomType);
    ON_BN_CLICKED(IDC_SET_BISO, &COrientCellDlg::OnSetBiso);
    // The check box and the refresh button share a handler, so pressing the button rebuilds the
    // preview with the box's setting unchanged.
    ON_BN_CLICKED(IDC_RANDOM_OCC, &COrientCellDlg::OnRandomOccupancy);
    ON_BN_CLICKED(IDC_REFRESH, &COrientCellDlg::OnRandomOccupancy);
    ON_BN_CLICKED(IDC_OPTIONS, &COrientCellDlg::OnOptions);
    ON_BN_CLICKED(IDC_SAVE, &COrientCellDlg::OnSave);
}

// The tooltip was given the preview window as its tool, so it is released here, while that member
// still exists.
COrientCellDlg::~COrientCellDlg()
{
    m_pPreviewTip.reset();
    m_pfLines.reset();
}

// Exchanges the controls and members, and can be called before the window exists: the exchange is
// then skipped, while a load still updates the info line. The result is TRUE in every case, so it
// says nothing about whether a text could be read.
BOOL COrientCellDlg::UpdateData(BOOL saveAndValidate)
{
    // The info line is updated before the load, so that the load already shows its result.
    if (!saveAndValidate)
        UpdateInfoLine();
    if (m_hWnd)
        CKVDialog::UpdateData(saveAndValidate);
    return TRUE;
}

void COrientCellDlg::DoDataExchange(CDataExchange* pDX)
{
    CKVDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PREVIEW_AREA, m_PreviewArea);
    DDX_FloatText(pDX, IDC_PROJ_U, m_vProjAxis.x);
    DDX_FloatText(pDX, IDC_PROJ_V, m_vProjAxis.y);
    DDX_FloatText(pDX, IDC_PROJ_W, m_vProjAxis.z);
    DDX_FloatText(pDX, IDC_UP_U, m_vUpAxis.x);
    DDX_FloatText(pDX, IDC_UP_V, m_vUpAxis.y);
    DDX_FloatText(pDX, IDC_UP_W, m_vUpAxis.z);
    DDX_FloatText(pDX, IDC_SHIFT_U, m_vShift.x);
    DDX_FloatText(pDX, IDC_SHIFT_V, m_vShift.y);
    DDX_FloatText(pDX, IDC_SHIFT_W, m_vShift.z);
    DDX_FloatText(pDX, IDC_SIZE_A, m_vCellSize.x);
    DDX_FloatText(pDX, IDC_SIZE_B, m_vCellSize.y);
    DDX_FloatText(pDX, IDC_SIZE_C, m_vCellSize.z);
    // This is the displayed copy in square Angstroms; the stored value sits in m_BisoList and is
    // written by OnSetBiso, not by this exchange.
    DDX_FloatText(pDX, IDC_BISO, m_fBisoShown);
    DDX_Text(pDX, IDC_ZOOM, m_strZoom);
    DDX_Text(pDX, IDC_SPECIES, m_strSpecies);
    DDX_Text(pDX, IDC_SITES, m_strSites);
    DDX_Text(pDX, IDC_COMPOSITION, m_strComposition);
    DDX_CBIndex(pDX, IDC_PROJ_PLANE, m_nProjPlane);
    DDX_CBIndex(pDX, IDC_SLICES, m_nSliceSel);
    DDX_CBIndex(pDX, IDC_ATOM_TYPE, m_nAtomType);
    DDX_Check(pDX, IDC_SHOW_SLICES, m_bShowSlices);
    DDX_Check(pDX, IDC_RANDOM_OCC, m_bRandomOcc);
}

// Builds the dialog in dependent steps: the placeholder control gives the picture's rectangle, the
// preview window and scroll bars are created from it, then the first preview is built and drawn,
// and the slice controls are filled last. A failure to create the options dialog or the tooltip is
// tolerated, and the dialog opens without it.
BOOL COrientCellDlg::OnInitDialog()
{
    LogDebug("COrientCellDlg::OnInitDialog: init", 2);
    m_Bitmap.m_pLog = m_pLog;
    UpdateInfoLine();
    // The entries are added before the first load, since the plane is exchanged as an index into
    // this list.
    if (auto* planes = static_cast<CComboBox*>(GetDlgItem(IDC_PROJ_PLANE)))
        planes->SetStrings({"x-y", "x-z", "y-z"});
    CKVDialog::OnInitDialog();

    CRect area;
    if (CWnd* marker = GetDlgItem(IDC_PREVIEW_AREA)) {
        marker->GetWindowRect(&area);
        // The marker's rectangle comes in screen coordinates, but child windows are placed in
        // client coordinates of this dialog.
        ScreenToClient(&area);
    }
    // The stored area is left, top, width and height, not right and bottom. A marker from (10, 20)
    // to (410, 320) gives 10, 20, 400, 300, and the image size and scroll record start at 400 by
    // 300.
    m_rcArea[0] = area.left, m_rcArea[1] = area.top, m_rcArea[2] = area.Width(), m_rcArea[3] = area.Height();
    m_szImage[0] = m_ScrollRec[2] = area.Width();
    m_szImage[1] = m_ScrollRec[3] = area.Height();

    m_PreviewWnd.m_bTransparent = 1;
    m_PreviewWnd.m_pBitmap = &m_Bitmap;
    if (m_pViewParams)
        m_PreviewWnd.m_pImageSize = m_szImage;
    m_PreviewWnd.Create(nullptr, "PictureBox", WS_CHILD | WS_VISIBLE | WS_BORDER, area, this, IDC_PREVIEW);

    m_nScrollMode = 1;
    // Both bars lie just outside the picture, 18 pixels thick, and are created without WS_VISIBLE,
    // so they stay hidden until they are explicitly shown.
    m_HScroll.Create(WS_CHILD, CRect(area.left, area.bottom, area.right, area.bottom + 18), this, IDC_HSCROLL);
    m_VScroll.Create(WS_CHILD | SBS_VERT, CRect(area.right, area.top, area.right + 18, area.bottom), this, IDC_VSCROLL);

    LogDebug("COrientCellDlg::OnInitDialog: creating options dialog", 2);
    if (m_pViewParams)
        m_OptionsDlg.m_pSVParams = m_pViewParams->m_pSVParams;
    m_OptionsDlg.m_bToolTips = m_bToolTips;
    // The options window is created once and kept hidden, placed so that its right edge touches
    // this dialog's left edge.
    if (m_OptionsDlg.Create(CStructureViewOptionsDlg::IDD, this)) {
        m_OptionsDlg.m_pLog = m_pLog;
        CRect dialog, options;
        GetWindowRect(&dialog);
        m_OptionsDlg.GetWindowRect(&options);
        m_OptionsDlg.MoveWindow(dialog.left - options.Width(), dialog.top, options.Width(), options.Height(), FALSE);
        m_OptionsDlg.ShowWindow(SW_HIDE);
    }

    LogDebug("COrientCellDlg::OnInitDialog: creating structure preview", 2);
    // The structure must be rebuilt before it is drawn, and the scroll bars follow the drawing;
    // Refresh keeps the same order.
    UpdateObjectPreview();
    SetBitmap();
    UpdateScrollBars(1);

    m_pPreviewTip = std::make_unique<CToolTipCtrl>();
    if (m_pPreviewTip->Create(this)) {
        m_pPreviewTip->SetDelayTime(0);
        m_pPreviewTip->AddTool(&m_PreviewWnd, m_strPreviewTip);
        m_pPreviewTip->Activate(TRUE);
    }

    CreateToolTips({
        {IDOK, "Close and apply changes."},
        {IDCANCEL, "Close and disregard any changes."},
        {IDC_PROJ_U, "Component of the [100] input structure axis in the output structure [001] axis."},
        {IDC_PROJ_V, "Component of the [010] input structure axis in the output structure [001] axis."},
        {IDC_PROJ_W, "Component of the [001] input structure axis in the output structure [001] axis."},
        {IDC_UP_U, "Component of the [100] input structure axis in the output structure [010] axis."},
        {IDC_UP_V, "Component of the [010] input structure axis in the output structure [010] axis."},
        {IDC_UP_W, "Component of the [001] input structure axis in the output structure [010] axis."},
        {IDC_SIZE_A, "Length of the output structure along the [100] axis in nm."},
        {IDC_SIZE_B, "Length of the output structure along the [010] axis in nm."},
        {IDC_SIZE_C, "Length of the output structure along the [001] axis in nm."},
        {IDC_SHIFT_U, "Shift of the origin of the output structure with respect to the input structure in units of "
                      "the input X axis."},
        {IDC_SHIFT_V, "Shift of the origin of the output structure with respect to the input structure in units of "
                      "the input Y axis."},
        {IDC_SHIFT_W, "Shift of the origin of the output structure with respect to the input structure in units of "
                      "the input Z axis."},
        {IDC_SET_SIZE, "Set the size of the output structure model to specific values in nm."},
        {IDC_MULTIPLY, "Multiply the current size of the output structure along its axes."},
        {IDC_AUTO_ORIENT, "Find a short projection Y-axis for the selected projection Z-axis and set the size of the "
                          "output cell accordingly."},
        {IDC_AUTO_SIZE, "Set the minimum size of the output structure from current projection Z and Y axes."},
        {IDC_SET_SHIFT, "Set the origin of the output structure with respect to the input structure in units of the "
                        "input structure size."},
        {IDC_DEFAULT_SHIFT, "Reset the origin of the output structure to the origin of the input structure."},
        {IDC_ATOM_TYPE, "Select an atom type to show its thermal vobration Biso parameter."},
        {IDC_BISO, "Biso parameter of the selected atom type in square Angstroms."},
        {IDC_SET_BISO, "Set the Biso parameter of the selected atom type in square Angstroms."},
        {IDC_SHOW_SLICES, "Check to display partitioning into slices (for z-plane projections only)."},
        {IDC_RANDOM_OCC, "Check to dice partial occupancies to full occupancies by a random number generator."},
        {IDC_REFRESH, "Refresh and randomize the partial occupations again."},
        {IDC_OPTIONS, "Open the structure view options dialog and change the appearance of the structure display."},
        {IDC_SAVE, "Save the current structure model to a CIF or CEL structure file."},
        {IDC_ZOOM, "Zoom factor of the structure display."},
        {IDC_SPIN_ZOOM, "Change the zoom factor of the structure display up or down."},
        {IDC_PROJ_PLANE, "Select the displayed projection plane."},
        {IDC_SLICES, "Select how many slices should be displays (for z-plane projections only)."},
        {IDC_SPECIES, "Number of atomic types in the structure."},
        {IDC_SITES, "Number of atomic sites in the structure."},
        {IDC_COMPOSITION, "Atomic composition of the structure."},
    });

    FillSliceList(1);
    UpdateSlicePartition();
    UpdateData(FALSE);
    LogDebug("COrientCellDlg::OnInitDialog: successful", 2);
    return TRUE;
}

// Runs the requested steps in a fixed order, whatever order the caller combined the flags in,
// because later steps use what earlier ones produce. Callers must name every step their change
// affects: nothing is added here, so a change of the structure without P would redraw the old
// preview.
void COrientCellDlg::Refresh(unsigned steps)
{
    if (steps & P)
        UpdateObjectPreview();
    if (steps & L)
        FillSliceList(0);
    if (steps & S)
        UpdateSlicePartition();
    if (steps & B)
        SetBitmap();
    if (steps & R) {
        UpdateScrollBars(1);
        // Refresh may run without a preview window, in which case only the redraw is left out.
        if (m_PreviewWnd.m_hWnd)
            m_PreviewWnd.RedrawWindow();
    }
    // The controls are loaded last, so that they show the values the steps before have left.
    if (steps & U)
        UpdateData(FALSE);
}

// Moves one component of an axis by one and returns true only when the axis really changed, so
// that the caller can skip the costly refresh. A forbidden position is jumped over: with the other
// axis at [0 1 0], lowering w of [0 1 1] first gives the parallel [0 1 0], and the second try
// gives [0 1 -1]. The other axis is never altered.
bool COrientCellDlg::StepAxis(CV3D& axis, const CV3D& other, int component, int delta) const
{
    if (delta == 0)
        return false;
    const CV3D before = axis;
    float& value = component == 0 ? axis.x : component == 1 ? axis.y : axis.z;
    // Both axes take the components of the prompts' range.
    const NumberRange& range = InputRange::Direction;
    // The sign is reversed: a negative delta raises the component and a positive one lowers it.
    // Only the sign counts, so a larger delta still moves by one.
    const double step = delta < 0 ? 1.0 : -1.0;
    // With the axes apart before the press, at most one position on the way is zero or parallel.
    for (int tries = 0; tries < 2; ++tries) {
        // At the end of the range the clamp leaves the value where it is. The axis then equals its
        // old state and the step reports no change.
        value = static_cast<float>(std::clamp(static_cast<double>(value) + step, range.minimum, range.maximum));
        if (!AxesParallel(axis, other))
            return !CV3D::IsEqual(axis, before);
    }
    // Both tries were refused, for example when the range ends at the forbidden position, so the
    // axis goes back to its value before the press.
    axis = before;
    return false;
}

void COrientCellDlg::OnDeltaposSpinAxis(NMHDR* header, LRESULT* result)
{
    *result = 0;
    UpdateData(TRUE);
    const auto* updown = reinterpret_cast<NMUPDOWN*>(header);
    const UINT id = static_cast<UINT>(header->idFrom);
    // The ids of each spin group must be consecutive in the order u, v, w, because the component
    // index 0 to 2 is the distance from the group's first id.
    const bool projection = id >= IDC_SPIN_PROJ_U && id <= IDC_SPIN_PROJ_W;
    const int component = static_cast<int>(projection ? id - IDC_SPIN_PROJ_U : id - IDC_SPIN_UP_U);
    // Each axis is stepped against the other one. Only a change of the projection axis also renews
    // the slice partition (S).
    if (projection ? StepAxis(m_vProjAxis, m_vUpAxis, component, updown->iDelta)
                   : StepAxis(m_vUpAxis, m_vProjAxis, component, updown->iDelta))
        Refresh(projection ? (P | S | B | R | U) : (P | B | R | U));
}

// Shows a three-value prompt on a copy, so value changes only on OK. The prompt keeps pointers
// into fields, which is sound because it is closed before this call returns and the caller's array
// lives that long. Sizes and shifts pass no direction; for the axes it names the vector in the
// message that refuses zero.
bool COrientCellDlg::PromptVector(CV3D& value, const std::array<FieldRange, 3>& fields, const char* direction,
                                  std::function<std::string(const CV3D&)> refusal)
{
    CSetV3DDlg prompt(this);
    prompt.m_vValue = value;
    for (int k = 0; k < 3; ++k)
        prompt.m_pRanges[k] = &fields[size_t(k)];
    if (direction)
        prompt.m_strDirection = direction;
    prompt.m_Refusal = std::move(refusal);
    if (prompt.DoModal() != IDOK)
        return false;
    value = prompt.m_vValue;
    return true;
}

// Adds the parallel test to PromptVector, so a bad direction is refused inside the prompt and the
// axis can still be corrected there. The callback captures by reference, which relies on the
// prompt ending before this method does.
bool COrientCellDlg::PromptAxis(CV3D& axis, const CV3D& other, bool projection)
{
    namespace IR = InputRange;
    // The library cannot turn the cell onto two parallel axes.
    const auto parallel = [&](const CV3D& v) {
        if (!AxesParallel(v, other))
            return std::string();
        // Entering [0 0 2] as up direction with projection axis [0 0 1] names the up direction
        // first, then the projection axis with its values.
        return Format("Enter a direction: the %s cannot be parallel to the %s [%g %g %g].",
                      projection ? "projection axis" : "up direction", projection ? "up direction" : "projection axis",
                      double(other.x), double(other.y), double(other.z));
    };
    if (projection)
        return PromptVector(axis, {IR::ProjectionU, IR::ProjectionV, IR::ProjectionW}, kProjectionAxis, parallel);
    return PromptVector(axis, {IR::UpU, IR::UpV, IR::UpW}, kUpAxis, parallel);
}

// Uses the same ranges as the prompts, so both places agree on what is valid. The Biso value is
// not listed; its range is applied by the prompt in OnSetBiso.
std::vector<CKVDialog::NumberField> COrientCellDlg::NumberFields() const
{
    namespace IR = InputRange;
    // Read-only: their values come from the prompts, the spins and the suggestions.
    return {
        {IDC_PROJ_U, IR::ProjectionU}, {IDC_PROJ_V, IR::ProjectionV}, {IDC_PROJ_W, IR::ProjectionW},
        {IDC_UP_U, IR::UpU},           {IDC_UP_V, IR::UpV},           {IDC_UP_W, IR::UpW},
        {IDC_SIZE_A, IR::CellA},       {IDC_SIZE_B, IR::CellB},       {IDC_SIZE_C, IR::CellC},
        {IDC_SHIFT_U, IR::ShiftU},     {IDC_SHIFT_V, IR::ShiftV},     {IDC_SHIFT_W, IR::ShiftW},
    };
}

void COrientCellDlg::OnSetProjection()
{
    // The controls are read first because the refresh ends by writing all members back; without
    // this, a selection or check mark not yet read would be overwritten.
    UpdateData(TRUE);
    if (PromptAxis(m_vProjAxis, m_vUpAxis, true))
        Refresh(P | S | B | R | U);
}

// Resets the projection axis to [0 0 1]. An up axis such as [0 0 3] would now be parallel, so it
// is replaced by [0 1 0]; any other up axis is kept.
void COrientCellDlg::OnDefaultProjection()
{
    UpdateData(TRUE);
    m_vProjAxis = CV3D(0.0f, 0.0f, 1.0f);
    // Also an up axis against it: the library takes neither.
    if (AxesParallel(m_vUpAxis, m_vProjAxis))
        m_vUpAxis = CV3D(0.0f, 1.0f, 0.0f);
    Refresh(P | S | B | R | U);
}

void COrientCellDlg::OnSetUp()
{
    UpdateData(TRUE);
    if (PromptAxis(m_vUpAxis, m_vProjAxis, false))
        Refresh(P | B | R | U);
}

// Resets the up axis to [0 1 0], or to [1 0 0] when the projection axis itself runs along y. The
// projection axis is left alone, unlike the up axis in OnDefaultProjection.
void COrientCellDlg::OnDefaultUp()
{
    UpdateData(TRUE);
    m_vUpAxis = CV3D(0.0f, 1.0f, 0.0f);
    if (AxesParallel(m_vUpAxis, m_vProjAxis))
        m_vUpAxis = CV3D(1.0f, 0.0f, 0.0f);
    Refresh(P | B | R | U);
}

void COrientCellDlg::OnSetSize()
{
    namespace IR = InputRange;
    UpdateData(TRUE);
    // A new cell size also rebuilds the slice list (L), which changes of axis or shift leave as it
    // is.
    if (PromptVector(m_vCellSize, {IR::CellA, IR::CellB, IR::CellC}))
        Refresh(P | L | S | B | R | U);
}

void COrientCellDlg::OnMultiplySize()
{
    namespace IR = InputRange;
    UpdateData(TRUE);
    // Factors start at 1, so confirming the prompt untouched keeps the size. The limits of each
    // factor are derived from the current length, and a length of 4 nm with factor 2 becomes 8 nm.
    CV3D factors(1.0f, 1.0f, 1.0f);
    // The products are cell sizes again.
    if (!PromptVector(factors, {CellFactor(IR::FactorA, m_vCellSize.x), CellFactor(IR::FactorB, m_vCellSize.y),
                                CellFactor(IR::FactorC, m_vCellSize.z)}))
        return;
    m_vCellSize.x *= factors.x;
    m_vCellSize.y *= factors.y;
    m_vCellSize.z *= factors.z;
    Refresh(P | L | S | B | R | U);
}

void COrientCellDlg::OnSetShift()
{
    namespace IR = InputRange;
    UpdateData(TRUE);
    if (PromptVector(m_vShift, {IR::ShiftU, IR::ShiftV, IR::ShiftW}))
        Refresh(P | S | B | R | U);
}

void COrientCellDlg::OnDefaultShift()
{
    UpdateData(TRUE);
    m_vShift = CV3D(0.0f, 0.0f, 0.0f);
    Refresh(P | S | B | R | U);
}

// Works on copies, so a failed suggestion leaves the members and the preview as they were and is
// only logged. The projection axis is an input here: whatever the call does to its copy is
// dropped.
void COrientCellDlg::OnAutoOrientSize()
{
    CV3D projection = m_vProjAxis, up = m_vUpAxis, size = m_vCellSize;
    if (!SuggestOrientSize(projection, up, size)) {
        Log("ERROR: (COrientCellDlg) Failed to auto-determine cell orientation and size.");
        return;
    }
    m_vUpAxis = up;
    m_vCellSize = size;
    Refresh(P | L | S | B | R | U);
}

// Follows the same pattern as OnAutoOrientSize, and takes over the up axis as well as the size, so
// the up direction can change here too.
void COrientCellDlg::OnAutoSize()
{
    CV3D projection = m_vProjAxis, up = m_vUpAxis, size = m_vCellSize;
    if (!SuggestSize(projection, up, size)) {
        Log("ERROR: (COrientCellDlg) Failed to auto-determine cell size.");
        return;
    }
    m_vUpAxis = up;
    m_vCellSize = size;
    Refresh(P | L | S | B | R | U);
}

// Only the view of the structure changes, so the preview is not rebuilt (no P), but the slice list
// and partition are.
void COrientCellDlg::OnSelchangeProjectionPlane()
{
    UpdateData(TRUE);
    Refresh(L | S | B | R | U);
}

void COrientCellDlg::OnSliceDisplay()
{
    UpdateData(TRUE);
    Refresh(S | B | R | U);
}

// Shows the stored Biso of the selected type. The list position is translated through m_BisoIndex
// into an entry of m_BisoList; with no selection or an index outside either list, the value shown
// before stays.
void COrientCellDlg::OnSelchangeAtomType()
{
    UpdateData(TRUE);
    if (!m_BisoList.empty() && m_nAtomType >= 0 && static_cast<size_t>(m_nAtomType) < m_BisoIndex.size()) {
        const int64_t entry = m_BisoIndex[static_cast<size_t>(m_nAtomType)];
        // The stored value is multiplied by 100 for display in square Angstroms: 0.005 appears as
        // 0.5.
        if (entry >= 0 && static_cast<size_t>(entry) < m_BisoList.size())
            m_fBisoShown = 100.0f * m_BisoList[static_cast<size_t>(entry)].m_fBiso;
    }
    UpdateData(FALSE);
}

// Edits the Biso of the selected type through a prompt that starts from the stored value, not from
// the text in the control. Cancelling changes nothing in the list. The parameter belongs to the
// type's entry, so the preview is rebuilt from it.
void COrientCellDlg::OnSetBiso()
{
    UpdateData(TRUE);
    if (m_nAtomType >= 0 && static_cast<size_t>(m_nAtomType) < m_BisoIndex.size()) {
        const int64_t entry = m_BisoIndex[static_cast<size_t>(m_nAtomType)];
        if (entry >= 0 && static_cast<size_t>(entry) < m_BisoList.size()) {
            CAtomType& type = m_BisoList[static_cast<size_t>(entry)];
            m_fBisoShown = 100.0f * type.m_fBiso;
            CSetFloatDlg prompt(this);
            prompt.m_fValue = m_fBisoShown;
            prompt.m_pRange = &InputRange::Biso;
            if (prompt.DoModal() == IDOK) {
                m_fBisoShown = prompt.m_fValue;
                // Undoes the display factor, so an entered 0.6 is stored as 0.006. This must
                // happen before the refresh, which rebuilds the preview.
                type.m_fBiso = prompt.m_fValue * 0.01f;
                // The preview read anew holds no projection until it is drawn, and its sites are counted there.
                Refresh(P | B | R);
            }
        }
    }
    // Writes the controls on every path, which is why the refresh above goes without U.
    UpdateData(FALSE);
}

void COrientCellDlg::OnRandomOccupancy()
{
    UpdateData(TRUE);
    Refresh(P | S | B | R | U);
}

// Closes only after three hurdles: all values in range, the user's confirmation, and the library's
// acceptance of the new structure. Failing any of them returns early with the dialog open and its
// refresh timer untouched. Without a library there is nothing to hand over and the dialog simply
// closes.
void COrientCellDlg::OnOK()
{
    // Values the spins or a suggestion brought beyond their ranges are refused by their labels.
    if (!CheckRanges())
        return;
    if (MessageBox("The current structure model will be replaced by the modified structure.\nThe change cannot be "
                   "undone.\n\nAre you sure?",
                   "Modifying the structure?", MB_YESNO) != IDYES)
        return;
    if (m_pMultiSlice != nullptr) {
        // Only a preview the library built completely may replace the structure, and only when the library
        // took all of it; otherwise the input goes back and the dialog stays open.
        const int err = m_bPreviewValid ? SendStructure(m_OutStruct) : -1;
        if (err != 0) {
            Log(Format("ERROR: (COrientCellDlg) Failed to hand the modified structure to the slice library (%d).", err));
            // The input structure is sent back even when the preview was never sent, because the
            // library also builds the previews.
            if (SendStructure(m_InStruct) != 0)
                Log("ERROR: (COrientCellDlg) Failed to restore the input structure in the slice library.");
            MessageBox("Failed to replace the structure by the modified structure.\nThe structure model is unchanged.",
                       "Error", MB_OK | MB_ICONERROR);
            return;
        }
    }
    StopRefreshTimer();
    CKVDialog::OnOK();
}

// Sends the input structure back to the library before closing. A failure is logged but does not
// keep the dialog open.
void COrientCellDlg::OnCancel()
{
    if (m_pMultiSlice != nullptr && SendStructure(m_InStruct) != 0)
        Log("ERROR: (COrientCellDlg) Failed to restore the input structure in the slice library.");
    StopRefreshTimer();
    CKVDialog::OnCancel();
}
