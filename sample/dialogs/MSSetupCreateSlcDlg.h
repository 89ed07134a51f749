// CMSSetupCreateSlcDlg: the "Slice Creation" page of the sample dialog. Loads a CEL or CIF structure
// into the slice library, tells whether it can be sliced (orthorhombic, with a volume), suggests a
// sampling sufficient for the detectors, keeps the slice options consistent, checks grid and memory,
// and then has the sample dialog create the slices.
#pragma once

#include "params/dialogs/HeldNumberTexts.h"
#include "params/dialogs/KVDialog.h"

#include <cstdint>
#include <functional>
#include <string>

class CLogFile;
class CMainParams;
class CMultiSlice;

class CMSSetupCreateSlcDlg : public CKVDialog {
public:
    enum : UINT {
        IDD = 148,
        IDC_ABSORPTION = 1064,
        IDC_DEBYE_WALLER = 1065,
        IDC_FROZEN_LATTICE = 1066,
        IDC_FIX_ABSORPTION = 1067,
        IDC_CELL_FILE = 1082,
        IDC_SELECT_FILE = 1078,
        IDC_INFO = 1085,
        IDC_NX = 1086,
        IDC_NY = 1087,
        IDC_SLICES = 1088,
        IDC_ABSORPTION_FACTOR = 1089,
        IDC_VARIANTS = 1103,
        IDC_START = 1104,
        IDC_SUGGEST = 1127,
        IDC_REVERSE = 1177,
        IDC_MODIFY = 1178,
        IDC_RELOAD_FILE = 1233,
        IDC_SLICING_SCHEME = 1242,
    };
    // Structure states.
    enum : int { NoStructure = 0, Loaded = 1, LoadedReady = 2, Modified = 3, ModifiedReady = 4 };

    explicit CMSSetupCreateSlcDlg(CWnd* parent = nullptr);

    // Loading with the page shown sets the enabled states first.
    BOOL UpdateData(BOOL save = TRUE);
    // Grid, variants, and the slice count and absorption factor while they are used (enabled).
    std::vector<NumberField> NumberFields() const override;
    // Refills the structure information text from the library (no data exchange).
    void UpdateStructureInfo();

    // The library's cell: true with lengths [nm], angles [deg] and atom count when the query succeeded.
    static bool QueryCell(CMultiSlice* library, float lengths[3], float angles[3], int& atoms);
    // Orthorhombic (each angle within 0.5 deg of 90) with a positive volume and at least one atom.
    static bool IsOrthorhombic(const float angles[3]);
    static float CellVolume(const float lengths[3], const float angles[3]);
    static bool IsReadyCell(const float lengths[3], const float angles[3], int atoms);
    static bool IsReady(CMultiSlice* library);
    // Loads a structure file into the library with the page's log lines: Loaded or LoadedReady, or
    // NoStructure with the reason of the failure (the library keeps its previous cell then).
    static int LoadStructureFile(CMultiSlice* library, const std::string& path, int fileType, CLogFile* log,
                                 std::string& reason);
    // At start-up: loads the structure file the settings name, so that the page opens on it ready for
    // slice creation. 1 when loaded; 0 when none is named or the load failed (logged with the reason,
    // which also goes to *reason when given).
    static int LoadSettingsStructure(CMultiSlice* library, const CMainParams& params, CLogFile* log,
                                     std::string* reason = nullptr);
    // The smallest size >= minimum whose prime factors are at most 5, but not above the next power of
    // two over minimum; sizes below 2 stay.
    static int64_t SufficientGridSize(int64_t minimum);

    CMainParams* m_pParams = nullptr;      // borrowed
    CMultiSlice* m_pMultiSlice = nullptr;  // borrowed
    int m_nStructureState = NoStructure;
    std::string m_strStructureInfo;
    int m_nNX = 128;
    int m_nNY = 128;
    int m_nSlices = 0;
    int m_nVariants = 1;
    // Texts of the number fields that are no number in their range, typed or read from a file.
    CHeldNumberTexts m_Held;
    // Available physical memory in bytes, 0 when unknown; the system's by default.
    std::function<uint64_t()> m_AvailableMemory;

    void OnButtonSelectFile();
    void OnButtonReloadFile();
    void OnButtonModifyCell();
    void OnButtonSuggestSampling();
    void OnButtonStartSliceCreation();
    void OnCheckFrozenLattice();
    void OnCheckDebyeWaller();
    void OnCheckAbsorption();
    void OnCheckFixAbsorption();
    void OnSelchangeSlicingScheme();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    // Enter and Escape inside the page do nothing.
    void OnOK() override {}
    void OnCancel() override {}

private:
    void SetEnabledStates();
    // Loads the structure file; the state becomes 1 or 2 on success, a failure is shown with its
    // reason and keeps the state. True when loaded.
    bool LoadStructure(const std::string& path, int fileType);
    // After a load or a cancelled choice: information text, controls, sampling suggestion.
    void ShowLoadedStructure();
    // The automatic slice count of the library (1 without it), with the thin-slice warning when the
    // cell height c is known.
    int AutomaticSliceCount(const float* cellHeight);
    void SetStateAfterLoad(int loaded, int ready);
};
