/*
 * Edits the colours, border width, transparency and scheme of a structure view directly in the
 * parameters behind m_pSVParams. The change handlers share one cycle: UpdateControls(1) reads the
 * controls into the parameters, the handler makes its own change, and UpdateControls(0) shows the
 * result. The order matters, because the last step reloads the colour boxes and sliders from the
 * parameters and would overwrite a choice not yet stored. Without parameters the dialog still
 * opens, but the handlers change no view settings.
 */
#include "display/windows/StructureViewOptionsDlg.h"

#include "params/StructureViewParams.h"
#include "platform/Format.h"
#include "platform/IntConvert.h"

#include <algorithm>

CStructureViewOptionsDlg::CStructureViewOptionsDlg(CWnd* parent) : CKVDialog(IDD, parent)
{
    ON_BN_CLICKED(IDC_BACK_COLOR, &CStructureViewOptionsDlg::OnBackColor);
    ON_BN_CLICKED(IDC_BORDER_COLOR, &CStructureViewOptionsDlg::OnBorderColor);
    ON_BN_CLICKED(IDC_ATOM_COLOR, &CStructureViewOptionsDlg::OnAtomColor);
    ON_CBN_SELCHANGE(IDC_ATOM_TYPE, &CStructureViewOptionsDlg::OnAtomType);
    ON_CBN_SELCHANGE(IDC_SCHEME, &CStructureViewOptionsDlg::OnScheme);
    ON_BN_CLICKED(IDC_RESET_SELECTED, &CStructureViewOptionsDlg::OnResetSelected);
    ON_BN_CLICKED(IDC_RESET_ALL, &CStructureViewOptionsDlg::OnResetAll);
}

void CStructureViewOptionsDlg::DoDataExchange(CDataExchange* pDX)
{
    CKVDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_BACK_COLOR, m_BackColor);
    DDX_Control(pDX, IDC_BORDER_COLOR, m_BorderColor);
    DDX_Control(pDX, IDC_ATOM_COLOR, m_AtomColor);
    DDX_Control(pDX, IDC_BORDER_WIDTH, m_BorderWidth);
    DDX_Control(pDX, IDC_TRANSPARENCY, m_Transparency);
    DDX_CBIndex(pDX, IDC_ATOM_TYPE, m_nAtomType);
    // Scheme and transparency go straight into the view parameters, while the atom type index
    // belongs to the dialog and is exchanged even without them.
    if (m_pSVParams) {
        DDX_Text(pDX, IDC_TRANSPARENCY_VALUE, m_pSVParams->m_nAlpha);
        DDX_CBIndex(pDX, IDC_SCHEME, m_pSVParams->m_nScheme);
    }
}

const CAtomType* CStructureViewOptionsDlg::SelectedType() const
{
    if (m_nAtomType < 0 || static_cast<size_t>(m_nAtomType) >= m_AtomTypes.size())
        return nullptr;
    return &m_AtomTypes[static_cast<size_t>(m_nAtomType)];
}

// Returns the selected type's index into the colour tables, with Z limited to the table: in a
// table of 100 entries, Z = 120 gives 99. The result is -1 without a selection, parameters or
// table, so a caller that gets 0 or more may use m_pSVParams unchecked.
int CStructureViewOptionsDlg::SelectedTableIndex() const
{
    const CAtomType* type = SelectedType();
    if (type == nullptr || m_pSVParams == nullptr || m_pSVParams->m_nTableSize == 0)
        return -1;
    return std::clamp(type->m_nZ, 0, static_cast<int>(m_pSVParams->m_nTableSize - 1));
}

void CStructureViewOptionsDlg::UpdateSliders(int read)
{
    if (!m_hWnd || m_pSVParams == nullptr || !m_BorderWidth.m_hWnd)
        return;
    CStructureViewParams& v = *m_pSVParams;
    if (read) {
        v.m_nAlpha = m_Transparency.GetPos();
        // The factor is 1/36, so slider positions 0 to 36 give widths 0.4 to 4.0 in steps of 0.1;
        // position 18 gives 2.2.
        const float t = std::clamp(static_cast<float>(m_BorderWidth.GetPos()) * 0.027777778f, 0.0f, 1.0f);
        v.m_fBorderWidth = 0.4f + 3.6f * t;
        return;
    }
    // Inverse of the read above, where 0.5 rounds to the nearest step: 2.2 gives 18.5 and so
    // position 18. A width outside 0.4 to 4.0 shows at the end of the slider, and the next read
    // stores that end value.
    m_BorderWidth.SetPos(std::clamp(TruncToInt(static_cast<double>((v.m_fBorderWidth - 0.4f) * 10.0f + 0.5f)), 0, 36));
    m_Transparency.SetPos(std::clamp(v.m_nAlpha, 0, 255));
}

int CStructureViewOptionsDlg::UpdateControls(int read)
{
    if (read) {
        UpdateData(TRUE);
        // Runs after UpdateData, so the slider position replaces the transparency number just
        // taken from the text field.
        UpdateSliders(1);
        return 1;
    }
    if (m_pSVParams) {
        m_BackColor.m_crColor = PixelToColorRef(m_pSVParams->m_nBackColor);
        m_BorderColor.m_crColor = PixelToColorRef(m_pSVParams->m_nBorderColor);
        const CAtomType* type = SelectedType();
        // With no type selected the box keeps its previous colour.
        if (type != nullptr)
            m_AtomColor.m_crColor = PixelToColorRef(m_pSVParams->GetAtomColor(type->m_nZ));
        for (CColorBox* box : {&m_BackColor, &m_BorderColor, &m_AtomColor})
            if (box->m_hWnd)
                box->Invalidate(FALSE);
    }
    UpdateSliders(0);
    UpdateData(FALSE);
    return 1;
}

void CStructureViewOptionsDlg::FillAtomTypeList()
{
    if (!m_hWnd)
        return;
    auto* list = static_cast<CComboBox*>(GetDlgItem(IDC_ATOM_TYPE));
    std::vector<std::string> entries;
    entries.reserve(m_AtomTypes.size());
    for (const CAtomType& type : m_AtomTypes)
        entries.push_back(Format("%s (Z=%d)", type.GetLabel().c_str(), type.m_nZ));
    list->SetStrings(entries);
    // One past the last entry would select nothing and leave the index pointing outside the list.
    const int count = list->GetCount();
    // An empty list is handled apart because clamp needs an upper bound not below the lower one.
    // With three entries, an index of 5 becomes 2.
    m_nAtomType = count == 0 ? -1 : std::clamp(m_nAtomType, 0, count - 1);
    list->SetCurSel(m_nAtomType);
}

BOOL CStructureViewOptionsDlg::OnInitDialog()
{
    CKVDialog::OnInitDialog();
    for (CColorBox* box : {&m_BackColor, &m_BorderColor, &m_AtomColor})
        box->PreSubclassWindow();
    if (m_pSVParams) {
        auto* schemes = static_cast<CComboBox*>(GetDlgItem(IDC_SCHEME));
        std::vector<std::string> names;
        for (int k = 0; k < CStructureViewParams::SchemeCount; ++k)
            names.push_back(CStructureViewParams::GetSchemeName(k));
        schemes->SetStrings(names);
        schemes->SetCurSel(std::clamp(m_pSVParams->m_nScheme, 0, 7));
        FillAtomTypeList();
        // The ranges must be set before UpdateControls(0) positions the sliders: a trackbar limits
        // its position to its current range, which is 0 to 100 by default, so a transparency of
        // 255 would be cut.
        m_BorderWidth.SetRange(0, 36);
        m_Transparency.SetRange(0, 255);
        UpdateControls(0);
    }

    m_ToolTip.Create(this);
    const struct {
        UINT id;
        const char* text;
    } tips[] = {
        {IDC_BACK_COLOR, "Choose the background color of the display."},
        {IDC_BORDER_COLOR, "Choose the color of borders around atoms."},
        {IDC_BORDER_WIDTH, "Change the width of borders around atoms."},
        {IDC_SCHEME, "Select a preset scheme for coloring atom types."},
        {IDC_TRANSPARENCY, "Change the transparency of the color filling for the atom drawing."},
        {IDC_TRANSPARENCY_VALUE, "Transparency (alpha channel) of the atom drawing."},
        {IDC_ATOM_TYPE, "Select an atom type to change specific drawing settings."},
        {IDC_ATOM_COLOR, "Choose the filling color used for drawing the selected atom type."},
        {IDC_RESET_SELECTED, "Reset the filling color of the selecte atom type to that of the chosen preset scheme."},
        {IDC_RESET_ALL, "Reset all filling colors of atom types to the chosen preset scheme."},
    };
    for (const auto& t : tips)
        m_ToolTip.AddTool(GetDlgItem(int(t.id)), t.text);
    m_ToolTip.Activate(TRUE);
    return TRUE;
}

// OK and Cancel both just hide the window. Changes are already in the parameters by then, so
// Cancel does not undo them.
void CStructureViewOptionsDlg::OnOK() { ShowWindow(SW_HIDE); }

void CStructureViewOptionsDlg::OnCancel() { ShowWindow(SW_HIDE); }

void CStructureViewOptionsDlg::OnHScroll(UINT code, UINT, CWnd* scrollBar)
{
    if (code == TB_ENDTRACK || (scrollBar != &m_BorderWidth && scrollBar != &m_Transparency))
        return;
    // Reading and writing back brings the transparency number in line with the slider while it is
    // still being dragged.
    UpdateControls(1);
    UpdateControls(0);
}

void CStructureViewOptionsDlg::OnBackColor()
{
    m_BackColor.OnClicked();
    UpdateControls(1);
    // UpdateControls(1) does not touch the colour boxes, so the picked colour is still in the box
    // here. Boxes hold a COLORREF and the parameters a pixel value, hence the conversion on
    // storing.
    if (m_pSVParams)
        m_pSVParams->m_nBackColor = SwapRedBlue(m_BackColor.m_crColor);
    UpdateControls(0);
}

void CStructureViewOptionsDlg::OnBorderColor()
{
    m_BorderColor.OnClicked();
    UpdateControls(1);
    if (m_pSVParams)
        m_pSVParams->m_nBorderColor = SwapRedBlue(m_BorderColor.m_crColor);
    UpdateControls(0);
}

void CStructureViewOptionsDlg::OnAtomColor()
{
    m_AtomColor.OnClicked();
    UpdateControls(1);
    const int z = SelectedTableIndex();
    if (z >= 0) {
        CStructureViewParams& v = *m_pSVParams;
        const std::uint32_t color = SwapRedBlue(m_AtomColor.m_crColor);
        // The scheme entry carries the transparency it was applied with: a colour picked equal to it
        // is an override only while that transparency is not 0.
        if (color == v.m_pSchemeColors[static_cast<size_t>(z)]) {
            v.ClearOverride(z);
        } else {
            v.m_pUserColors[static_cast<size_t>(z)] = color;
            v.m_pUserColorSet[static_cast<size_t>(z)] = 1;
        }
    }
    UpdateControls(0);
}

void CStructureViewOptionsDlg::OnAtomType()
{
    // The read takes the new list index into m_nAtomType, and the write then loads that type's
    // colour into the box.
    UpdateControls(1);
    UpdateControls(0);
}

void CStructureViewOptionsDlg::OnScheme()
{
    UpdateControls(1);
    // The read above has already stored the newly chosen scheme and the current transparency, so
    // both are passed on from the parameters.
    if (m_pSVParams)
        m_pSVParams->ApplyColorScheme(m_pSVParams->m_nScheme, m_pSVParams->m_nAlpha);
    UpdateControls(0);
}

void CStructureViewOptionsDlg::OnResetSelected()
{
    UpdateControls(1);
    const int z = SelectedTableIndex();
    // The check matters beyond the null case: -1 stands for no selection here, but OnResetAll
    // passes -1 to ClearOverride to reset every type.
    if (z >= 0)
        m_pSVParams->ClearOverride(z);
    UpdateControls(0);
}

void CStructureViewOptionsDlg::OnResetAll()
{
    UpdateControls(1);
    if (m_pSVParams)
        m_pSVParams->ClearOverride(-1);
    UpdateControls(0);
}
