// The list of STEM detectors of a microscope set-up: a table of all detectors, the fields of the
// selected one, Add, Modify and Delete, and detector list files (Load, Save and a dropped file).
// The caller fills m_Detectors, m_strListFile and m_bModified and takes them back after IDOK.
#pragma once

#include "params/DetectorParams.h"
#include "params/dialogs/KVDialog.h"

#include <string>
#include <vector>

class CSTEMParams;

class CDetectorSetupDlg : public CKVDialog {
public:
    enum : UINT {
        IDD = 153,
        IDC_LIST = 1118,
        IDC_SAVE = 1119,
        IDC_ADD = 1120,
        IDC_MODIFY = 1121,
        IDC_DELETE = 1122,
        IDC_LOAD = 1123,
        IDC_NAME = 1124,
        IDC_THETA1 = 1125,
        IDC_THETA2 = 1126,
        IDC_PHI0 = 1127,
        IDC_PHI1 = 1128,
        IDC_DCX = 1129,
        IDC_DCY = 1130,
        IDC_SELECTPROFILE = 1178,
        IDC_PROFILE = 1241,
        IDC_MOMENT = 1260,
    };
    static constexpr int kColumns = 8;

    explicit CDetectorSetupDlg(CWnd* parent = nullptr);
    ~CDetectorSetupDlg() override;

    CListCtrl m_ListCtrl;
    int m_bModified = 0;
    CDetectorParams m_EditDetector;
    std::vector<CDetectorParams> m_Detectors;
    std::string m_strListFile = "detectors.prm";
    int m_nSelected = 0;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    std::vector<NumberField> NumberFields() const override;

    int SetupListColumns();
    // 0 when the table has fewer than eight columns.
    int UpdateDetectorList();
    // The record's detectors and file name; -1 without a record.
    int CopyDetectorsFrom(const CSTEMParams* params);

    void OnItemchangedDetectorList(NMHDR* hdr, LRESULT* result);
    void OnButtonAdd();
    void OnButtonModify();
    void OnButtonDelete();
    void OnButtonSelectProfile();
    void OnButtonLoad();
    void OnButtonSave();
    // Refused while the fields hold a detector a calculation cannot use.
    void OnOK() override;

protected:
    void OnDropFiles(HDROP drop) override;

private:
    // The current row of the table (first selected row), -1 for none; setting it selects that row.
    int GetSelectionMark() const;
    void SetSelectionMark(int row);
    // Copies detector m_nSelected into the fields and shows them.
    void ShowSelected();
    // A name or profile the list file could not carry back refuses the edit with a message.
    bool EditFitsListFile(const char* caption);
    // The fields as read by the last exchange: angles below a right angle, an outer angle beyond the
    // inner one; a refused field gets a message naming it and the focus.
    bool EditIsUsable();
    // Load and drop: reads the file, takes it over when accepted, then refreshes.
    void LoadListFile(const std::string& path, bool dropped);
    int ColumnTextWidth(const std::string& text) const;
};
