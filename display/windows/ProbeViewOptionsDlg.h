// The modeless "Probe View Options" window: wrap modulo, data range, info bar, palette, and contrast,
// gamma and brightness sliders of one viewer's display settings, edited in place.
#pragma once

#include "params/dialogs/KVDialog.h"

#include <string>

class CProbeViewParams;

class CProbeViewOptionsDlg : public CKVDialog {
public:
    enum : UINT {
        IDD = 129,
        IDC_WRAP = 1026,
        IDC_MODULO = 1027,
        IDC_MODULO_ONE = 1163,
        IDC_MODULO_PI = 1159,
        IDC_RANGE_MODE = 1008,
        IDC_RANGE_MIN = 1005,
        IDC_RANGE_MAX = 1006,
        IDC_INFO_BAR = 1009,
        IDC_PALETTE = 1004,
        IDC_CONTRAST = 1160,
        IDC_GAMMA = 1161,
        IDC_BRIGHTNESS = 1162,
        IDC_CONTRAST_DEFAULT = 1164,
        IDC_GAMMA_DEFAULT = 1165,
        IDC_BRIGHTNESS_DEFAULT = 1166,
    };

    explicit CProbeViewOptionsDlg(CWnd* parent = nullptr);

    // Reading (read != 0) takes the slider positions into the settings, writing sets them from there.
    void UpdateSliders(int read);

    CProbeViewParams* m_pPVParams = nullptr;  // borrowed, set by the viewer
    std::string m_strRangeMin, m_strRangeMax, m_strModulo;
    CSliderCtrl m_Contrast, m_Gamma, m_Brightness;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnHScroll(UINT code, UINT pos, CWnd* scrollBar) override;

private:
    void OnModuloOne();
    void OnModuloPi();
    // The wrap switch and the three lists: read, and written back with the edits they enable.
    void OnSettingChange();
    void OnContrastDefault();
    void OnGammaDefault();
    void OnBrightnessDefault();
    void OnTextChange();
    // Controls and sliders into the settings, and back. Reading first refuses the number texts that
    // are no usable number, except field `keep` (which is about to be set); -1 refuses none.
    void ReadControls(int keep = 0);
    void WriteControls();
    // Each number field whose text is no usable number is named in a message and shows its setting
    // again; false when one was refused. Field `skip` is left out.
    bool RefuseTexts(int skip = 0);
    std::string FieldName(int id) const;
    // The modulo edit with wrapping on, the manual range edits in the manual range mode.
    void EnableEdits();

    bool m_bWriting = false;  // set while the controls are written from the settings
};
