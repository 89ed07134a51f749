// The illumination part of a microscope record: high tension, source profile and size, probe-forming
// aperture, illumination tilt and the focus-spread kernel. Edits the attached record in place; the
// caller hands in a copy and takes it back only after IDOK.
#pragma once

#include "params/dialogs/KVDialog.h"

class CSTEMParams;

class CMicroscopeIllumParamDlg : public CKVDialog {
public:
    enum : UINT {
        IDD = 155,
        IDC_HIGHTENSION = 1007,
        IDC_APERTURE = 1008,
        IDC_SOURCERADIUS = 1009,
        IDC_FOCUSSPREAD = 1010,
        IDC_KERNELSIZE = 1011,
        IDC_KERNELWIDTH = 1012,
        IDC_APERTUREEDGE = 1013,
        IDC_APERTURESHIFTX = 1014,
        IDC_APERTURESHIFTY = 1015,
        IDC_TILTX = 1016,
        IDC_TILTY = 1017,
        IDC_ASYMMETRY = 1018,
        IDC_ASYMMETRYDIR = 1019,
        IDC_DEFAULT = 1141,
        IDC_SOURCEPROFILE = 1165,
    };

    explicit CMicroscopeIllumParamDlg(CWnd* parent = nullptr);

    CSTEMParams* m_pSTEMParams = nullptr;  // edited in place, not owned

    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(CDataExchange* pDX) override;
    std::vector<NumberField> NumberFields() const override;

    void OnButtonDefault();
};
