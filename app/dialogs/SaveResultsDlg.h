// "Save Results": writes the result the main window shows (one image, a thickness series, one or all
// detectors) as raw, 3-D raw, MRC or colour-mapped image files. The owner fills the export members
// and runs the dialog modally; the files are written on a worker thread behind the wait dialog.
#pragma once

#include "app/ResultExport.h"
#include "params/dialogs/KVDialog.h"
#include "params/dialogs/WaitDlg.h"

#include <string>

class CSaveResultsDlg : public CKVDialog, public CResultExport {
public:
    enum : UINT {
        IDD = 157,
        IDC_RESULT_TYPE = 1144,
        IDC_NX = 1145,
        IDC_NY = 1146,
        IDC_NZ = 1147,
        IDC_SEL_Z = 1148,
        IDC_FOLDER = 1149,
        IDC_SELECT_FOLDER = 1150,
        IDC_TITLE = 1151,
        IDC_NDET = 1152,
        IDC_DETECTOR = 1153,
        IDC_ALL_Z = 1154,
        IDC_FORMAT = 1155,
        IDC_WRITE_FILES = 1156,
        IDC_ALL_DETECTORS = 1157,
        IDC_SPIN_Z = 1158,
        IDC_SPIN_DETECTOR = 1159,
        IDC_OUTPUT = 1160,
    };
    static constexpr const char* kDefaultTitle = "img";

    explicit CSaveResultsDlg(CWnd* parent = nullptr);
    ~CSaveResultsDlg() override;

    // z and detector are 0-based.
    void SetSelection(const std::string& resultType, int z, int detector, const std::string& detectorName);
    void FillFormatList();
    // The stored title, or "img" when it is empty.
    static std::string ProposedTitle(const std::string& storedTitle);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnDeltaposSpinZ(NMHDR* hdr, LRESULT* result);
    void OnDeltaposSpinDetector(NMHDR* hdr, LRESULT* result);
    void OnButtonSelectFolder();
    void OnButtonWriteFiles();
    // Worker procedure; the argument is the dialog. Stores and returns the wait status.
    static unsigned SaveThread(void* dialog);

    // The save loop logs to the dialog's log and shows its progress in the wait dialog.
    int Log(const std::string& message) override { return CKVDialog::Log(message); }
    int LogDebug(const std::string& message, unsigned level) override { return CKVDialog::LogDebug(message, level); }
    void ReportSaveProgress(const std::string& text) override { m_WaitDlg.SetMessage(text); }

    std::string m_strResultType;
    std::string m_strDetector;
    CWaitDlg m_WaitDlg;

private:
    std::string DetectorName(int selection) const;
    // Before a write: a title is given, and files the write would replace are replaced only when the
    // user agrees. False when nothing is to be written.
    bool ConfirmWrite();
};
