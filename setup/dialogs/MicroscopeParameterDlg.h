// The microscope set-up dialog: works on its own copy of the microscope record, which the caller
// takes back after IDOK. The 24 aberrations are edited by typing, spins, zero buttons and a keyboard
// drive; illumination and detectors through their own dialogs; named presets of whole set-ups live in
// MicroscopePresets.prm in the data folder (read when the dialog opens, written when it ends with OK).
// A probe preview sits at the dialog's right edge and an aberration list window at its left edge.
#pragma once

#include "display/windows/ProbeViewDlg.h"
#include "engine/ProbeGen.h"
#include "params/STEMParams.h"
#include "params/dialogs/KVDialog.h"
#include "setup/dialogs/AberrationListWnd.h"

#include <string>
#include <vector>

class CMainParams;
class CProbeViewParams;

class CMicroscopeParameterDlg : public CKVDialog {
public:
    enum : UINT {
        IDD = 131,
        IDC_FUNCTION = 1010,
        IDC_ABERRATION = 1011,
        IDC_STEP = 1012,
        IDC_ABERRATION_X = 1013,
        IDC_ABERRATION_Y = 1014,
        IDC_ZERO_X = 1019,
        IDC_ZERO_Y = 1020,
        IDC_KEYBOARD_DRIVE = 1025,
        IDC_DETECTOR_SUMMARY = 1049,
        IDC_ZERO_ALL = 1098,
        IDC_SHOW_LIST = 1099,
        IDC_SPIN_X = 1100,
        IDC_SPIN_Y = 1101,
        IDC_PRESET_ADD = 1102,
        IDC_PRESET_DELETE = 1103,
        IDC_PRESET_MODIFY = 1104,
        IDC_SPIN_IMAGE_SIZE = 1105,
        IDC_SPIN_MAX_K = 1106,
        IDC_DISPLAY_DEFAULT = 1107,
        IDC_PRESET_APPLY = 1108,
        IDC_DETECTOR_SETUP = 1125,
        IDC_ILLUM_SETUP = 1126,
        IDC_PRESETS = 1137,
        IDC_ILLUM_SUMMARY = 1138,
        IDC_IMAGE_SIZE = 1139,
        IDC_MAX_K = 1140,
    };
    static constexpr const char* kPresetFileName = "MicroscopePresets.prm";
    static constexpr int kPresetFileVersion = 2013041001;
    // Aberrations without a y component and azimuth: defocus and the spherical aberrations.
    static constexpr int kRoundAberrations[] = {1, 5, 11, 19};
    static constexpr int kMinImageSize = 64, kMaxImageSize = 1024, kDefaultImageSize = 256;

    explicit CMicroscopeParameterDlg(CWnd* parent = nullptr);
    ~CMicroscopeParameterDlg() override;

    CSTEMParams m_STEMParams;               // working copy
    QProbeGen m_ProbeGen;
    CMainParams* m_pMainParams = nullptr;   // borrowed; null: no probe preview
    int m_nAberration = 0;
    int m_nProbeFunction = 0;
    float m_fAberrationStep = 0.0f;
    std::string m_strDataFolder;
    CProbeViewDlg m_ProbeView;
    std::vector<CSTEMParams> m_Presets;
    std::vector<std::string> m_PresetNames;  // same index as m_Presets
    std::string m_strIllumSummary;
    std::string m_strDetectorSummary;
    int m_bProbeChanged = 1;
    int m_bFirstPaint = 1;
    int m_nProbeNX = 0, m_nProbeNY = 0;
    float* m_pProbeData = nullptr;  // owned, m_nProbeNX x m_nProbeNY
    float m_fAberrationX = 0.0f, m_fAberrationY = 0.0f;
    std::string m_strMaxK;
    unsigned m_nImageSize = 0;
    int m_bKeyboardDrive = 0;
    int m_bShowAberrationList = 0;
    CAberrationListWnd m_AberrationList;
    CPoint m_ptLastPos{0, 0};
    int m_nPreset = 0;     // preset index of the selected name, -1 for none
    int m_nPresetSel = 0;  // position in the sorted name list

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL PreTranslateMessage(MSG* msg) override;

    // The refresh every handler runs: TRUE reads the controls before a change, FALSE shows the data after it.
    int SyncControls(int bRead);
    int SetupAberrationList();
    int CreateAberrationListWnd();
    void UpdateIlluminationSummary();
    void UpdateDetectorSummary();
    void UpdateControlStates();
    int PlaceChildWindows(const CRect* dialogRect);
    bool IsRoundAberration(int index) const;
    bool ValidSelection() const { return m_nAberration >= 0 && m_nAberration < m_STEMParams.m_nAberrations; }
    // The aberration edits while they hold typed text that leaving them did not take (it is no number
    // in the selected aberration's range), named by the aberration, and the step as typed.
    std::vector<NumberField> NumberFields() const override;
    // Largest scattering angle of the probe display in mrad, as edit 1140 shows it.
    float DisplayMaxK() const;
    // Probe-view block of a probe function in the caller's set; null without one.
    CProbeViewParams* ProbeBlock(int function) const;

    // Probe preview.
    void FreeProbeData();
    // The viewer lets go of the probe array without drawing (there is nothing left to draw).
    void DetachProbeView();
    int ResizeData(unsigned nx, unsigned ny);
    int CalculateProbe();
    int SetupFunctionList();

    // Presets.
    std::string PresetFilePath() const;
    int LoadPresets();
    int SavePresets();
    void FillPresetList();
    int FindPresetByName();

    // Handlers.
    void OnButtonDetectorSetup();
    void OnButtonIllumSetup();
    void OnButtonShowAberrationList();
    void OnButtonZeroAll();
    void OnButtonZeroX();
    void OnButtonZeroY();
    void OnDeltaposSpinX(NMHDR* header, LRESULT* result);
    void OnDeltaposSpinY(NMHDR* header, LRESULT* result);
    void OnSelchangeFunction();
    void OnSelchangeAberration();
    void OnDeltaposSpinImageSize(NMHDR* header, LRESULT* result);
    void OnDeltaposSpinMaxK(NMHDR* header, LRESULT* result);
    void OnKillfocusEditX();
    void OnKillfocusEditY();
    void OnButtonDisplayDefault();
    void OnSelchangePreset();
    void OnButtonApplyPreset();
    void OnButtonAddPreset();
    void OnButtonDeletePreset();
    void OnButtonModifyPreset();

protected:
    void OnPaint() override;
    void OnWindowPosChanged(WINDOWPOS* pos) override;
    void OnDropFiles(HDROP drop) override;

private:
    int ListedPresets() const;
    // The shown values from the selected pair (tiny values and NaN as 0), or 0, 0 without a selection.
    void ShowSelectedPair();
    void SpinAberration(int component, const NMHDR* header, LRESULT* result);
    void ZeroAberration(int component);
    void CommitEditValue(int id, int component);
    // The values of the selected aberration: by its order in the probe generator.
    NumberRange SelectedAberrationRange() const;
    // A moved aberration value or step, kept within its range.
    float KeepAberrationInRange(float value) const;
    void SetupProbeView();
    void DestroyProbeView();
    // Set when a presets file exists but could not be read: it is kept as a .bak before the first overwrite.
    bool m_bKeepPresetFile = false;
};
