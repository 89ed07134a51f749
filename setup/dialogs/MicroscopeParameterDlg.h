// The microscope set-up dialog: works on its own copy of the microscope record, which the caller
// takes back after IDOK, and keeps named presets of whole set-ups in MicroscopePresets.prm in the
// data folder (read when the dialog opens, written when it ends with OK).
#pragma once

#include "params/STEMParams.h"
#include "params/dialogs/KVDialog.h"

#include <string>
#include <vector>

class CMainParams;

class CMicroscopeParameterDlg : public CKVDialog {
public:
    enum : UINT {
        IDD = 131,
        IDC_PRESET_ADD = 1102,
        IDC_PRESET_DELETE = 1103,
        IDC_PRESET_MODIFY = 1104,
        IDC_PRESET_APPLY = 1108,
        IDC_PRESETS = 1137,
    };
    static constexpr const char* kPresetFileName = "MicroscopePresets.prm";
    static constexpr int kPresetFileVersion = 2013041001;

    explicit CMicroscopeParameterDlg(CWnd* parent = nullptr);
    ~CMicroscopeParameterDlg() override;

    CSTEMParams m_STEMParams;               // working copy
    CMainParams* m_pMainParams = nullptr;   // borrowed
    int m_nAberration = 0;
    int m_nProbeFunction = 0;
    float m_fAberrationStep = 0.0f;
    std::string m_strDataFolder;
    std::vector<CSTEMParams> m_Presets;
    std::vector<std::string> m_PresetNames;  // same index as m_Presets
    int m_bProbeChanged = 1;
    int m_nPreset = 0;     // preset index of the selected name, -1 for none
    int m_nPresetSel = 0;  // position in the sorted name list

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void DoDataExchange(CDataExchange* pDX) override;

    // The refresh every handler runs: TRUE reads the controls before a change, FALSE shows the data after it.
    int SyncControls(int bRead);
    void UpdateControlStates();

    // Presets.
    std::string PresetFilePath() const;
    int LoadPresets();
    int SavePresets();
    void FillPresetList();
    int FindPresetByName();

    void OnSelchangePreset();
    void OnButtonApplyPreset();
    void OnButtonAddPreset();
    void OnButtonDeletePreset();
    void OnButtonModifyPreset();

private:
    int ListedPresets() const;
    // Set when a presets file exists but could not be read: it is kept as a .bak before the first overwrite.
    bool m_bKeepPresetFile = false;
};
