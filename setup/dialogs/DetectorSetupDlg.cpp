/*
 * Edits a list of detectors through a table and a set of fields. Three pieces of state are kept in
 * step: m_Detectors holds the list, m_nSelected the current row, and m_EditDetector the values
 * behind the fields. Field input reaches the list only through Add or Modify, which exchange the
 * fields, check them and then store the detector. Changes to the list end in the same sequence:
 * UpdateDetectorList rebuilds the rows, SetSelectionMark marks the current one and ShowSelected
 * copies it back into the fields.
 */
#include "setup/dialogs/DetectorSetupDlg.h"

#include "params/STEMParams.h"
#include "platform/Format.h"
#include "platform/ui/Services.h"
#include "platform/ui/UiSession.h"
#include "setup/dialogs/DetectorListFile.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The order must match the cells that UpdateDetectorList builds for a row. The k-space moment has
// no column and shows only in the fields.
const char* const kColumnTitles[CDetectorSetupDlg::kColumns] = {
    "Detector Name", "Inner Radius", "Outer Radius", "Start Azimuth", "End Azimuth", "Center X", "Center Y",
    "Sensitivity Profile"};
const char* const kListFilter = "Detector Parameters (*.prm)|*.prm||";
const char* const kNameTaken = "A detector with the specified name already exists, please use a different name.";

}  // namespace

CDetectorSetupDlg::CDetectorSetupDlg(CWnd* parent) : CKVDialog(IDD, parent)
{
    ON_NOTIFY(LVN_ITEMCHANGED, IDC_LIST, &CDetectorSetupDlg::OnItemchangedDetectorList);
    ON_BN_CLICKED(IDC_ADD, &CDetectorSetupDlg::OnButtonAdd);
    ON_BN_CLICKED(IDC_MODIFY, &CDetectorSetupDlg::OnButtonModify);
    ON_BN_CLICKED(IDC_DELETE, &CDetectorSetupDlg::OnButtonDelete);
    ON_BN_CLICKED(IDC_SELECTPROFILE, &CDetectorSetupDlg::OnButtonSelectProfile);
    ON_BN_CLICKED(IDC_LOAD, &CDetectorSetupDlg::OnButtonLoad);
    ON_BN_CLICKED(IDC_SAVE, &CDetectorSetupDlg::OnButtonSave);
}

CDetectorSetupDlg::~CDetectorSetupDlg() = default;

// Connects the fields with m_EditDetector in both directions; m_Detectors is not touched here, so
// an exchange alone never changes the list.
void CDetectorSetupDlg::DoDataExchange(CDataExchange* pDX)
{
    CKVDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_LIST, m_ListCtrl);
    DDX_Text(pDX, IDC_NAME, m_EditDetector.m_strName);
    DDX_FloatText(pDX, IDC_THETA1, m_EditDetector.m_fTheta1);
    DDX_FloatText(pDX, IDC_THETA2, m_EditDetector.m_fTheta2);
    DDX_FloatText(pDX, IDC_PHI0, m_EditDetector.m_fPhi0);
    DDX_FloatText(pDX, IDC_PHI1, m_EditDetector.m_fPhi1);
    DDX_FloatText(pDX, IDC_DCX, m_EditDetector.m_fDcx);
    DDX_FloatText(pDX, IDC_DCY, m_EditDetector.m_fDcy);
    DDX_Text(pDX, IDC_PROFILE, m_EditDetector.m_strProfile);
    DDX_CBIndex(pDX, IDC_MOMENT, m_EditDetector.m_nMoment);
    // A combo box without a selection yields the index -1, which is stored as 0, the entry "None".
    if (pDX->m_bSaveAndValidate && m_EditDetector.m_nMoment < 0)
        m_EditDetector.m_nMoment = 0;
}

BOOL CDetectorSetupDlg::OnInitDialog()
{
    // The moment list is filled before the first exchange selects the moment in it.
    if (auto* moments = static_cast<CComboBox*>(GetDlgItem(IDC_MOMENT)); moments && moments->GetCount() == 0)
        moments->SetStrings({"None", "kx", "ky"});
    CKVDialog::OnInitDialog();
    DragAcceptFiles(TRUE);

    CreateToolTips({
        {IDC_LIST, "Select a detector for manipulation by the controls below. Copies parameters to the controls."},
        {IDC_NAME, "Set the detector name (must be unique in the list)."},
        {IDC_THETA1, "Inner detection angle in mrad."},
        {IDC_THETA2, "Outer detection angle in mrad."},
        {IDC_PHI0, "Start azimuth of a detector segment in deg."},
        {IDC_PHI1, "Stop azimuth of a detector segment in deg."},
        {IDC_DCX, "Horizontal de-center of the detector in mrad."},
        {IDC_DCY, "Vertical decenter of the detector in mrad."},
        {IDC_PROFILE, "File name linking a relative radial sensitivity profile."},
        {IDC_SELECTPROFILE, "Select a file for linking a relative radial sensitivity profile."},
        {IDC_MOMENT, "Select k-space moment pattern of the detector. Select <None> for a default bucket detector."},
        {IDC_ADD, "Add a new detector to the lit with parameters as set on the right."},
        {IDC_MODIFY, "Modify the selected detector in the list with the parameters on the right."},
        {IDC_DELETE, "Delete the selected detector from the list."},
        {IDC_LOAD, "Load a detector list from file, replacing current detectors."},
        {IDC_SAVE, "Save current detector list to file."},
        {IDOK, "Close the dialog and apply the detector settings."},
        {IDCANCEL, "Close the dialog and discard any changes."},
    });

    // The table can be set up only now, as m_ListCtrl is bound to its control by the exchange.
    // Columns come before rows, because UpdateDetectorList refuses a table without its columns.
    SetupListColumns();
    if (!UpdateDetectorList())
        Log("Failed to update the detector list during initialization of the dialog.");
    // An empty list gets the edit detector as its first entry. That also keeps the upper bound of
    // the clamp below at 0 or more; std::clamp is undefined when the upper bound lies below the
    // lower one.
    if (m_Detectors.empty()) {
        m_Detectors.push_back(m_EditDetector);
        if (!UpdateDetectorList())
            Log("Failed to update the detector list during initialization of the dialog.");
    }
    m_nSelected = std::clamp(m_nSelected, 0, static_cast<int>(m_Detectors.size()) - 1);
    SetSelectionMark(m_nSelected);
    ShowSelected();
    return TRUE;
}

// Estimates the width as characters times the dialog base unit instead of measuring the text. With
// a unit of 8, "Inner Radius" has 12 characters and gives 96; callers add 20 as margin, making
// 116.
int CDetectorSetupDlg::ColumnTextWidth(const std::string& text) const
{
    const int charWidth = UiSession::Current().Backend().GetDialogBaseUnits().cx;
    return static_cast<int>(text.size()) * charWidth;
}

int CDetectorSetupDlg::SetupListColumns()
{
    m_ListCtrl.DeleteAllItems();
    // Column 0 is deleted until the call fails, since the remaining columns move down after each
    // deletion. Calling this method again therefore does not double the columns.
    while (m_ListCtrl.DeleteColumn(0)) {
    }
    m_ListCtrl.SetExtendedStyle(m_ListCtrl.GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    for (int c = 0; c < kColumns; ++c) {
        const int width = m_ListCtrl.m_hWnd ? ColumnTextWidth(kColumnTitles[c]) + 20 : 100;
        m_ListCtrl.InsertColumn(c, kColumnTitles[c], LVCFMT_LEFT, width);
    }
    return 1;
}

// Rebuilds all rows from m_Detectors, so callers must restore the selection afterwards. The
// present column widths are read first and serve as minimum widths.
int CDetectorSetupDlg::UpdateDetectorList()
{
    std::vector<int> widths;
    for (int c = 0;; ++c) {
        const int w = m_ListCtrl.GetColumnWidth(c);
        // A width below 1 is taken as the end of the columns, which is how the loop finds their
        // number.
        if (w < 1)
            break;
        widths.push_back(w);
    }
    if (widths.size() < static_cast<size_t>(kColumns)) {
        Log("Invalid list header setup. Failed to update the detector list.");
        return 0;
    }
    // A list file may hold many detectors: the rows go to the list in one piece.
    std::vector<std::vector<std::string>> rows(m_Detectors.size());
    for (size_t i = 0; i < m_Detectors.size(); ++i) {
        const CDetectorParams& d = m_Detectors[i];
        rows[i] = {
            d.m_strName,
            Format("%.2f", static_cast<double>(d.m_fTheta1)),
            Format("%.2f", static_cast<double>(d.m_fTheta2)),
            Format("%.2f", static_cast<double>(d.m_fPhi0)),
            Format("%.2f", static_cast<double>(d.m_fPhi1)),
            Format("%.2f", static_cast<double>(d.m_fDcx)),
            Format("%.2f", static_cast<double>(d.m_fDcy)),
            d.m_strProfile,
        };
        for (int c = 0; c < kColumns; ++c) {
            // Columns only grow.
            const int needed = ColumnTextWidth(rows[i][static_cast<size_t>(c)]) + 20;
            // With a base unit of 8, a name of 20 characters needs 180 and widens a column of 116;
            // one of 5 characters needs 60 and leaves it alone.
            if (needed >= widths[static_cast<size_t>(c)])
                widths[static_cast<size_t>(c)] = needed;
        }
    }
    m_ListCtrl.SetRows(rows);
    for (int c = 0; c < kColumns; ++c)
        m_ListCtrl.SetColumnWidth(c, widths[static_cast<size_t>(c)]);
    return 1;
}

int CDetectorSetupDlg::GetSelectionMark() const
{
    return m_ListCtrl.m_hWnd ? m_ListCtrl.GetNextItem(-1, LVNI_SELECTED) : -1;
}

void CDetectorSetupDlg::SetSelectionMark(int row)
{
    if (!m_ListCtrl.m_hWnd)
        return;
    // Index -1 addresses all rows, so the old selection is cleared before the new one is set. A
    // row out of range thus leaves the table without a selection.
    m_ListCtrl.SetItemState(-1, 0, LVIS_SELECTED);
    if (row >= 0 && row < m_ListCtrl.GetItemCount())
        m_ListCtrl.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void CDetectorSetupDlg::ShowSelected()
{
    // With an index outside the list m_EditDetector keeps its values, and the fields show those.
    if (m_nSelected >= 0 && m_nSelected < static_cast<int>(m_Detectors.size()))
        m_EditDetector = m_Detectors[static_cast<size_t>(m_nSelected)];
    UpdateData(FALSE);
}

void CDetectorSetupDlg::OnItemchangedDetectorList(NMHDR* hdr, LRESULT* result)
{
    const auto* nm = reinterpret_cast<const NMLISTVIEW*>(hdr);
    // The notification also arrives for rows that lose their selection or change only their focus.
    // Only a row that gains the selection becomes current; its index is checked against
    // m_Detectors before use.
    if ((nm->uNewState & LVIS_SELECTED) && nm->iItem >= 0 && nm->iItem < static_cast<int>(m_Detectors.size())) {
        m_nSelected = nm->iItem;
        m_EditDetector = m_Detectors[static_cast<size_t>(m_nSelected)];
    }
    UpdateData(FALSE);
    *result = 0;
}

bool CDetectorSetupDlg::EditFitsListFile(const char* caption)
{
    if (FitsDetectorListText(m_EditDetector.m_strName) && FitsDetectorListText(m_EditDetector.m_strProfile))
        return true;
    MessageBox("Detector names and sensitivity profile names cannot contain single quotes or line breaks, "
               "they would not read back from a detector list file.",
               caption, MB_OK | MB_ICONWARNING);
    return false;
}

std::vector<CKVDialog::NumberField> CDetectorSetupDlg::NumberFields() const
{
    namespace R = InputRange;
    // The outer angle lies above the inner one as typed; an unreadable inner angle is refused first.
    float inner = 0.0f;
    // The inner angle comes from the control's text, not from m_EditDetector, so the limit follows
    // what is typed now. With 20 typed, the outer angle is checked against OuterAngle(20); with
    // unreadable text the general outer range applies.
    const bool innerRead = ReadFloatText(GetDlgItemText(IDC_THETA1), inner, true) == NumberText::Number;
    return {
        {IDC_THETA1, R::DetectorInner},
        {IDC_THETA2, innerRead ? OuterAngle(inner) : R::DetectorOuter},
        {IDC_PHI0, R::AzimuthStart},
        {IDC_PHI1, R::AzimuthEnd},
        {IDC_DCX, R::DetectorCentreX},
        {IDC_DCY, R::DetectorCentreY},
    };
}

// Call it after UpdateData(TRUE), so that m_EditDetector holds the values being checked. On
// success it also records this dialog as the source of those values.
bool CDetectorSetupDlg::EditIsUsable()
{
    if (!CheckRanges())
        return false;
    // Every value of the edited detector has just passed the range table.
    m_EditDetector.m_strSource = ValueSource::Dialog(GetWindowText());
    return true;
}

void CDetectorSetupDlg::OnOK()
{
    // Checks the fields but does not store them: values typed without Add or Modify do not enter
    // m_Detectors.
    if (UpdateData(TRUE) && EditIsUsable())
        EndDialog(IDOK);
}

void CDetectorSetupDlg::OnButtonAdd()
{
    UpdateData(TRUE);
    if (!EditIsUsable())
        return;
    const char* caption = "Warning: Detector can't be added.";
    // Names are compared exactly, including case, so "adf" and "ADF" can stand side by side.
    for (const CDetectorParams& d : m_Detectors)
        if (d.m_strName == m_EditDetector.m_strName) {
            MessageBox(kNameTaken, caption, MB_OK | MB_ICONWARNING);
            return;
        }
    if (!EditFitsListFile(caption))
        return;
    // All checks have passed by now; a refusal above leaves the list, the selection and
    // m_bModified as they were.
    m_Detectors.push_back(m_EditDetector);
    m_nSelected = static_cast<int>(m_Detectors.size()) - 1;
    m_bModified = 1;
    if (!UpdateDetectorList())
        Log("Failed to update the detector after adding an item.");
    SetSelectionMark(m_nSelected);
    ShowSelected();
}

void CDetectorSetupDlg::OnButtonModify()
{
    UpdateData(TRUE);
    if (!EditIsUsable())
        return;
    // The target is the row marked in the table, not m_nSelected, so nothing is overwritten when
    // no row is marked.
    const int s = GetSelectionMark();
    if (s < 0 || s >= static_cast<int>(m_Detectors.size())) {
        UpdateData(FALSE);
        return;
    }
    const char* caption = "Warning: Detector can't be modified.";
    // The row being modified is left out of the comparison, otherwise a detector could not keep
    // its own name.
    for (size_t i = 0; i < m_Detectors.size(); ++i)
        if (static_cast<int>(i) != s && m_Detectors[i].m_strName == m_EditDetector.m_strName) {
            MessageBox(kNameTaken, caption, MB_OK | MB_ICONWARNING);
            return;
        }
    if (!EditFitsListFile(caption))
        return;
    m_nSelected = s;
    m_Detectors[static_cast<size_t>(s)] = m_EditDetector;
    m_bModified = 1;
    if (!UpdateDetectorList())
        Log("Failed to update the detector list after item modification.");
    SetSelectionMark(m_nSelected);
    ShowSelected();
}

void CDetectorSetupDlg::OnButtonDelete()
{
    // No range check is needed here, as ShowSelected replaces the field values at the end.
    UpdateData(TRUE);
    const int s = GetSelectionMark();
    if (s < 0 || m_Detectors.empty() || s >= static_cast<int>(m_Detectors.size())) {
        UpdateData(FALSE);
        return;
    }
    m_Detectors.erase(m_Detectors.begin() + s);
    m_Detectors.shrink_to_fit();
    m_bModified = 1;
    const int c = static_cast<int>(m_Detectors.size());
    // Of three detectors, deleting row 2 leaves c = 2 equal to s, so row 1 is selected. Deleting
    // row 0 keeps index 0, now held by the detector that moved up. Deleting the only one gives c =
    // 0 and index 0 for its replacement.
    if (c > 0 && s == c) {
        m_nSelected = s - 1;
    } else {
        m_nSelected = s;
        if (c == 0) {
            // The list never runs empty: a default detector takes the place of the last one.
            m_EditDetector.SetDefaults();
            m_Detectors.push_back(m_EditDetector);
        }
    }
    if (!UpdateDetectorList())
        Log("Failed to update the detector list after item modification.");
    SetSelectionMark(m_nSelected);
    ShowSelected();
}

void CDetectorSetupDlg::OnButtonSelectProfile()
{
    // Reads the fields first, so that showing them again after the choice keeps what was typed.
    // The chosen path goes to the fields only; Add or Modify carries it into the list.
    UpdateData(TRUE);
    CFileDialog dlg(TRUE, nullptr, m_EditDetector.m_strProfile.c_str(), OFN_FILEMUSTEXIST,
                    "Detector Sensitivity Profile (*.*)|*.*||", this);
    if (dlg.DoModal() != IDOK)
        return;
    m_EditDetector.m_strProfile = dlg.GetPathName();
    UpdateData(FALSE);
}

void CDetectorSetupDlg::LoadListFile(const std::string& path, bool dropped)
{
    // A local record receives the file, so a refused file leaves the dialog's list and file name
    // unchanged. Its form also suits CopyDetectorsFrom, which takes over dropped files.
    CSTEMParams read(m_pLog);
    read.m_Detectors.clear();
    bool opened = false;
    const int ok = ReadDetectorListFile(path, read.m_Detectors, m_pLog, &opened);
    if (!opened) {
        Log("Error: Failed to open file [" + path + "] for loading detector parameters.");
        return;
    }
    if (ok) {
        read.m_nDetectors = static_cast<int>(read.m_Detectors.size());
        read.m_strDetectorFile = path;
        if (dropped) {
            CopyDetectorsFrom(&read);
        } else {
            m_Detectors = read.m_Detectors;
            m_strListFile = path;
        }
        Log("Detector parameters loaded from file [" + m_strListFile + "]");
    } else {
        Log("Error: Failed to load detector parameters from file [" + path + "]");
    }
    const int count = static_cast<int>(m_Detectors.size());
    // The table still shows the old rows here. If row 7 was marked and three detectors were
    // loaded, row 2 becomes current; without a mark, -1 becomes 0. The inner max keeps the bounds
    // valid for an empty list.
    m_nSelected = std::clamp(GetSelectionMark(), 0, std::max(0, count - 1));
    if (!UpdateDetectorList())
        Log("Error: Failed to update the detector after loading parameter file.");
    SetSelectionMark(m_nSelected);
    ShowSelected();
}

void CDetectorSetupDlg::OnButtonLoad()
{
    UpdateData(TRUE);
    CFileDialog dlg(TRUE, "prm", m_strListFile.c_str(), OFN_FILEMUSTEXIST, kListFilter, this);
    if (dlg.DoModal() != IDOK)
        return;
    LoadListFile(dlg.GetPathName(), false);
}

void CDetectorSetupDlg::OnDropFiles(HDROP drop)
{
    // The index 0xFFFFFFFF asks for the number of dropped files. Only the first one, index 0, is
    // loaded.
    if (DragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0) < 1)
        return;
    // The whole path, however long.
    std::string path(DragQueryFile(drop, 0, nullptr, 0) + 1, '\0');
    // The buffer has one character more for the terminator, and the call returns the length
    // without it. A path of 30 characters gets a buffer of 31 and is cut back to 30.
    path.resize(DragQueryFile(drop, 0, path.data(), static_cast<UINT>(path.size())));
    Log("Try loading detector parameters from dropped file [" + path + "].");
    LoadListFile(path, true);
}

int CDetectorSetupDlg::CopyDetectorsFrom(const CSTEMParams* params)
{
    if (!params) {
        Log("NullPointerException - Failed to copy detector data to dialog data.");
        return -1;
    }
    m_Detectors.clear();
    m_Detectors.shrink_to_fit();
    m_Detectors = params->m_Detectors;
    m_strListFile = params->m_strDetectorFile;
    return static_cast<int>(m_Detectors.size());
}

void CDetectorSetupDlg::OnButtonSave()
{
    UpdateData(TRUE);
    // A list without detectors is not written, because ReadDetectorListFile refuses a count below
    // 1.
    if (m_Detectors.empty())
        return;
    CFileDialog dlg(FALSE, "prm", m_strListFile.c_str(), OFN_OVERWRITEPROMPT, kListFilter, this);
    if (dlg.DoModal() != IDOK)
        return;
    const std::string path = dlg.GetPathName();
    // Writes m_Detectors, not the fields, so edits not yet added or applied are left out. The file
    // name is taken over only after success and is then proposed by the next file dialog.
    if (WriteDetectorListFile(path, m_Detectors, m_pLog)) {
        m_strListFile = path;
        Log("Detector parameters saved to file [" + path + "]");
    } else {
        Log("Error: Failed to save detector parameters to file [" + path + "]");
    }
    UpdateData(FALSE);
}
