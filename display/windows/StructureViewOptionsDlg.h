// The modeless "Structure View Options" window: background and border colours, border width, colour
// scheme, transparency, and individual colours per element over the scheme, edited in place.
#pragma once

#include "display/windows/ColorBox.h"
#include "params/StructureParams.h"
#include "params/dialogs/KVDialog.h"

#include <vector>

class CStructureViewParams;

class CStructureViewOptionsDlg : public CKVDialog {
public:
    enum : UINT {
        IDD = 159,
        IDC_BACK_COLOR = 1178,
        IDC_BORDER_COLOR = 1179,
        IDC_ATOM_COLOR = 1180,
        IDC_BORDER_WIDTH = 1184,
        IDC_ATOM_TYPE = 1185,
        IDC_SCHEME = 1186,
        IDC_TRANSPARENCY = 1190,
        IDC_RESET_SELECTED = 1192,
        IDC_RESET_ALL = 1193,
        IDC_TRANSPARENCY_VALUE = 1194,
    };

    explicit CStructureViewOptionsDlg(CWnd* parent = nullptr);

    // read != 0: controls and sliders into the settings; 0: colour buttons, sliders and controls from
    // them. 1.
    int UpdateControls(int read);
    // Refills the atom type list from m_AtomTypes and keeps the selection on an entry that exists.
    void FillAtomTypeList();
    void UpdateSliders(int read);

    CStructureViewParams* m_pSVParams = nullptr;  // borrowed
    CColorBox m_BackColor, m_BorderColor, m_AtomColor;
    CSliderCtrl m_BorderWidth, m_Transparency;
    int m_nAtomType = 0;
    std::vector<CAtomType> m_AtomTypes;  // filled by the owner

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnHScroll(UINT code, UINT pos, CWnd* scrollBar) override;

private:
    void OnBackColor();
    void OnBorderColor();
    void OnAtomColor();
    void OnAtomType();
    void OnScheme();
    void OnResetSelected();
    void OnResetAll();
    // The selected atom type, null when the selection lies outside the list.
    const CAtomType* SelectedType() const;
    // Its atomic number as an index of the colour tables, -1 without selection or tables.
    int SelectedTableIndex() const;
};
