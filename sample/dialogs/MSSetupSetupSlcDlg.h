// CMSSetupSetupSlcDlg: the "Slice Data Setup" page of the sample dialog. Lists the slice records
// (phase gratings) and the object slice sequence built from them, and edits both in place: insert,
// move, duplicate, remove, reverse, import and export the sequence, a periodic sequence up to a
// thickness, deleting records, the periodic repetition, and loading and saving slice file series
// (SliceSeriesIO.cpp).
#pragma once

#include "params/dialogs/HeldNumberTexts.h"
#include "params/dialogs/KVDialog.h"
#include "params/dialogs/WaitDlg.h"

#include <string>
#include <vector>

class CMainParams;
class ISliceDataObserver;

class CMSSetupSetupSlcDlg : public CKVDialog {
public:
    enum : UINT {
        IDD = 149,
        IDC_REPEAT_X = 1061,
        IDC_REPEAT_Y = 1062,
        IDC_NX = 1080,
        IDC_NY = 1081,
        IDC_SEQUENCE = 1093,
        IDC_INSERT = 1094,
        IDC_REMOVE = 1095,
        IDC_CLEAR_SEQUENCE = 1096,
        IDC_DUPLICATE = 1097,
        IDC_DUPLICATE_ALL = 1098,
        IDC_MOVE_UP = 1099,
        IDC_MOVE_DOWN = 1100,
        IDC_INSERT_ALL = 1101,
        IDC_EXPORT = 1102,
        IDC_IMPORT = 1103,
        IDC_INVERT = 1104,
        IDC_SLICES = 1105,
        IDC_LOAD = 1106,
        IDC_SAVE = 1107,
        IDC_DELETE = 1109,
        IDC_DELETE_ALL = 1110,
        IDC_SET_THICKNESS = 1178,
        IDC_MAX_THICKNESS = 1241,
    };
    // "Set ..." builds at most this many stack entries (a sample of 100000 slices is far beyond any
    // electron-transparent thickness).
    static constexpr size_t kMaxStackEntries = 100000;
    // Worker statuses of loading and saving besides -1 (running) and 0 (done).
    enum : int { LoadHeaderFailed = 1, LoadNoMemory = 2, LoadCancelled = 3, SaveFailed = 2 };

    explicit CMSSetupSetupSlcDlg(CWnd* parent = nullptr);
    ~CMSSetupSetupSlcDlg() override;

    // Saving records the sequence list's selected rows after the exchange; loading selects the
    // recorded rows again before it.
    BOOL UpdateData(BOOL save = TRUE);
    // The periodic repetition.
    std::vector<NumberField> NumberFields() const override;
    // 0 without parameters or list window; otherwise refills the sequence list and the maximum thickness.
    int UpdateSequenceList();
    int SetupSliceListColumns();
    // 1 without parameters; 0 when the list has fewer than four columns; otherwise one row per record.
    int UpdateSliceList();
    // Smallest recorded row (never above the row count), largest recorded row; -1 without selection.
    int GetFirstSelection() const;
    int GetLastSelection() const;
    // The message of a loading status.
    static const char* LoadStatusMessage(int status);

    // Workers of loading and saving (the page is the argument); the result is the status.
    static unsigned LoadSliceThread(void* page);
    static unsigned SaveSliceThread(void* page);

    CMainParams* m_pParams = nullptr;  // borrowed
    ISliceDataObserver* m_pSliceObserver = nullptr;  // borrowed, optional
    CWaitDlg m_WaitDlg;
    CListBox m_SequenceList;
    CListCtrl m_SliceList;
    std::vector<int> m_Selection;  // recorded selected rows of the sequence list, ascending
    float m_fMaxThickness = 0.0f;  // nm
    // Texts of the repetition fields that are no number in their range, typed or read from a file.
    CHeldNumberTexts m_Held;
    // The slice files the loading worker reads, chosen on the GUI thread before it starts.
    std::vector<std::string> m_LoadFiles;
    // What the worker tells the user once it has ended: the files it left out, each with why, and the
    // file and reason that ended a failed load.
    std::vector<std::string> m_LoadLeftOut;
    std::string m_strLoadFailure;

    void OnButtonMoveUp();
    void OnButtonMoveDown();
    void OnButtonDuplicate();
    void OnButtonDuplicateAll();
    void OnButtonRemove();
    void OnButtonInvertSelection();
    void OnButtonInsert();
    void OnButtonInsertAll();
    void OnButtonExportSequence();
    void OnButtonImportSequence();
    void OnButtonDelete();
    void OnButtonDeleteAll();
    void OnButtonSetThickness();
    void OnButtonClearSequence();
    void OnButtonLoad();
    void OnButtonSave();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    // Whether every stack entry names an existing slice, so rows and stack positions coincide;
    // logs the mismatch when not.
    bool RowsMatchStack();
    // Inserts the slice indices at the selected position (Insert and Insert All).
    void InsertSlices(const std::vector<unsigned>& slices);
    // The rows of the slice list that are selected, ascending.
    std::vector<int> SelectedSliceRows() const;
    // Starts a worker behind the wait dialog; the dialog's result.
    intptr_t RunWorker(unsigned (*procedure)(void*), const std::string& message);
    int LoadSlices();
    // Notes a file the load leaves out, with why, in the log and for the box after the load.
    void LeaveOut(const std::string& path, const std::string& why);
    void WidenColumn(int column, const std::string& text);
};
