/*
 * Runs the save dialog: the user picks images, detector, folder, title and format, and a worker
 * thread writes the files while a modal wait dialog stands in front. Each button and arrow handler
 * first pulls the controls into the members with UpdateData(TRUE), changes the members, then shows
 * them with UpdateData(FALSE). The worker gets the dialog itself as its argument and works on the
 * same members, so the write handler joins it before it goes on, and the destructor joins it too.
 * Image and detector selections are 1-based here.
 */
#include "app/dialogs/SaveResultsDlg.h"

#include "params/dialogs/BrowseForFolder.h"
#include "platform/Format.h"
#include "platform/Thread.h"
#include "platform/ui/Services.h"

#include <algorithm>

CSaveResultsDlg::CSaveResultsDlg(CWnd* parent) : CKVDialog(IDD, parent)
{
    ON_NOTIFY(UDN_DELTAPOS, IDC_SPIN_Z, &CSaveResultsDlg::OnDeltaposSpinZ);
    ON_NOTIFY(UDN_DELTAPOS, IDC_SPIN_DETECTOR, &CSaveResultsDlg::OnDeltaposSpinDetector);
    ON_BN_CLICKED(IDC_SELECT_FOLDER, &CSaveResultsDlg::OnButtonSelectFolder);
    ON_BN_CLICKED(IDC_WRITE_FILES, &CSaveResultsDlg::OnButtonWriteFiles);
}

// A worker still running ends before the members it reads go.
CSaveResultsDlg::~CSaveResultsDlg()
{
    if (m_WaitDlg.m_pThread)
        m_WaitDlg.m_pThread->Join();
}

// Turns the 0-based indices into the 1-based numbers the dialog shows: z 4 becomes 5. Nothing is
// checked here; OnInitDialog clamps both numbers and takes the detector's name from
// m_DetectorNames, replacing the one given here.
void CSaveResultsDlg::SetSelection(const std::string& resultType, int z, int detector, const std::string& detectorName)
{
    m_strResultType = resultType;
    m_nSelZ = z + 1;
    m_nSelDet = detector + 1;
    m_strDetector = detectorName;
}

// Only a title without any character is replaced; one of blanks is returned as it is and
// ConfirmWrite turns it down later.
std::string CSaveResultsDlg::ProposedTitle(const std::string& storedTitle)
{
    return storedTitle.empty() ? std::string(kDefaultTitle) : storedTitle;
}

void CSaveResultsDlg::FillFormatList()
{
    FillExtensions();
    auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_FORMAT));
    if (combo == nullptr)
        return;
    std::vector<std::string> entries;
    // An entry's place in the list is its format index, because DDX_CBIndex stores that place in
    // m_nFormat. Sorting or skipping entries here would select the wrong format.
    for (int f = 0; f < OfferedFormatCount(); ++f)
        entries.push_back(FormatEntry(f));
    combo->SetStrings(entries);
}

// Takes a 1-based selection: with two names, 2 gives the second, while 0 and 3 give an empty
// string. The test against 1 comes first, so a negative number never reaches the cast to an
// unsigned size.
std::string CSaveResultsDlg::DetectorName(int selection) const
{
    return selection >= 1 && std::size_t(selection) <= m_DetectorNames.size() ? m_DetectorNames[std::size_t(selection) - 1]
                                                                               : std::string();
}

BOOL CSaveResultsDlg::OnInitDialog()
{
    FillFormatList();
    // Fills up missing names and keeps those given. The numbers in them are 0-based: with one name
    // and three detectors, Det001 and Det002 are added.
    for (int i = static_cast<int>(m_DetectorNames.size()); i < m_nNDet; ++i)
        m_DetectorNames.push_back(Format("Det%03d", i));
    // The arrows move within the counts; a selection handed in beyond them starts at the last.
    m_nSelZ = std::clamp(m_nSelZ, 1, std::max(m_nNZ, 1));
    // The inner max keeps the upper bound at 1 when there are no detectors, as std::clamp needs
    // its bounds in order.
    m_nSelDet = std::clamp(m_nSelDet, 1, std::max(m_nNDet, 1));
    // Looked up after the clamping, so that name and number belong together.
    m_strDetector = DetectorName(m_nSelDet);
    m_strOutput = m_strPartNote.empty() ? std::string("- initialized: Nothing saved yet.")
                                        : "- initialized: " + m_strPartNote + ". The files say so. Nothing saved yet.";
    CKVDialog::OnInitDialog();
    CreateToolTips({
        {IDC_RESULT_TYPE, "Current results selected for saving"},
        {IDC_NX, "Number of samples along the X direction, horizontal image size"},
        {IDC_NY, "Number of samples along the Y direction, vertical image size"},
        {IDC_NZ, "Number of samples/images along the Z direction, size of the thickness series"},
        {IDC_SEL_Z, "Selected image in the thickness series."},
        {IDC_SPIN_Z, "Change the selected image of the thickness series."},
        {IDC_NDET, "Number of detectors"},
        {IDC_DETECTOR, "Name of the selected detector"},
        {IDC_SPIN_DETECTOR, "Change the selected detector."},
        {IDC_FOLDER, "Output disk folder"},
        {IDC_SELECT_FOLDER, "Select a disk folder for output."},
        {IDC_TITLE, "Output file title (prefix)"},
        {IDC_FORMAT, "Select the output format."},
        {IDC_ALL_Z, "Check to save all images of a thickness series (ignore selected thickness)."},
        {IDC_ALL_DETECTORS, "Check to save images of all detectors (ignore selected detector)."},
        {IDC_OUTPUT, "Status messages"},
        {IDC_WRITE_FILES, "Save files to disk."},
        {IDOK, "Close the dialog."},
    });
    return TRUE;
}

// Serves both directions. The counts pass through it as well, so the limits the arrows use are
// read back from the dialog each time.
void CSaveResultsDlg::DoDataExchange(CDataExchange* pDX)
{
    CKVDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_RESULT_TYPE, m_strResultType);
    DDX_Text(pDX, IDC_NX, m_nNX);
    DDX_Text(pDX, IDC_NY, m_nNY);
    DDX_Text(pDX, IDC_NZ, m_nNZ);
    DDX_Text(pDX, IDC_NDET, m_nNDet);
    DDX_Text(pDX, IDC_SEL_Z, m_nSelZ);
    DDX_Text(pDX, IDC_DETECTOR, m_strDetector);
    DDX_Text(pDX, IDC_FOLDER, m_strFolder);
    DDX_Text(pDX, IDC_TITLE, m_strTitle);
    DDX_Text(pDX, IDC_OUTPUT, m_strOutput);
    DDX_Check(pDX, IDC_ALL_Z, m_bAllZ);
    DDX_Check(pDX, IDC_ALL_DETECTORS, m_bAllDetectors);
    DDX_CBIndex(pDX, IDC_FORMAT, m_nFormat);
}

// Only the sign of the delta counts: negative steps one image up, positive one down, whatever its
// size. With 5 images, a negative delta moves 4 to 5 and then leaves it there. The result 0 lets
// the control accept the change.
void CSaveResultsDlg::OnDeltaposSpinZ(NMHDR* hdr, LRESULT* result)
{
    UpdateData(TRUE);
    const int delta = reinterpret_cast<const NMUPDOWN*>(hdr)->iDelta;
    if (delta < 0 && m_nSelZ < m_nNZ)
        ++m_nSelZ;
    else if (delta > 0 && m_nSelZ > 1)
        --m_nSelZ;
    UpdateData(FALSE);
    *result = 0;
}

void CSaveResultsDlg::OnDeltaposSpinDetector(NMHDR* hdr, LRESULT* result)
{
    UpdateData(TRUE);
    const int delta = reinterpret_cast<const NMUPDOWN*>(hdr)->iDelta;
    if (delta < 0 && m_nSelDet < m_nNDet)
        ++m_nSelDet;
    else if (delta > 0 && m_nSelDet > 1)
        --m_nSelDet;
    // The name has to follow the number, since the two are shown in separate fields.
    m_strDetector = DetectorName(m_nSelDet);
    UpdateData(FALSE);
    *result = 0;
}

void CSaveResultsDlg::OnButtonSelectFolder()
{
    // Takes in what was typed in the other fields; otherwise the UpdateData(FALSE) below would put
    // the old values back. A cancelled choice leaves the folder as it was.
    UpdateData(TRUE);
    std::string folder;
    if (BrowseForFolder(this, m_strFolder, "Please select a folder!", &folder)) {
        m_strFolder = folder + "/";
        AddOutputLine(m_strOutput, Format("- changed the output folder to [%s]\r\n", m_strFolder.c_str()));
    }
    UpdateData(FALSE);
}

// Works on the members, so the caller must have called UpdateData(TRUE). The title is checked
// before the file list is built, so nobody is asked about replacing files under a title that is
// then refused.
bool CSaveResultsDlg::ConfirmWrite()
{
    // An empty title would write hidden files named by the extension alone.
    if (m_strTitle.find_first_not_of(" \t") == std::string::npos) {
        MessageBox("Please enter a file title: it starts the name of every file written.", "Save Results",
                   MB_OK | MB_ICONWARNING);
        if (CWnd* title = GetDlgItem(IDC_TITLE))
            GotoDlgCtrl(title);
        return false;
    }
    if (ConfirmReplaceFiles(this, FilesToWrite(), "Save Results"))
        return true;
    AddOutputLine(m_strOutput, "- Nothing saved: the files exist already.\r\n");
    return false;
}

void CSaveResultsDlg::OnButtonWriteFiles()
{
    UpdateData(TRUE);
    if (!ConfirmWrite()) {
        // Shows the line that ConfirmWrite may have added to the output.
        UpdateData(FALSE);
        return;
    }
    m_WaitDlg.m_pThread.reset();  // the previous worker has ended
    m_WaitDlg.m_strMessage = "Saving data to files. Please, be patient!\r\n";
    m_WaitDlg.m_bAbortEnabled = 0;
    // Set before the thread starts: a quick worker could be done before the next statement here,
    // and a later -1 would overwrite its status.
    m_WaitDlg.m_nStatus = -1;
    m_WaitDlg.m_pThread = CWinThread::Begin(&CSaveResultsDlg::SaveThread, this, THREAD_PRIORITY_NORMAL);
    if (!m_WaitDlg.m_pThread) {
        // Without a worker no wait dialog opens: nothing would end it.
        Log("Error: Failed to start the thread that saves the data.");
        AddOutputLine(m_strOutput, "- Error: the data could not be saved.\r\n");
        UpdateData(FALSE);
        return;
    }
    const auto answer = m_WaitDlg.DoModal();
    // The worker has set its status as its last step; joining makes its output log ours.
    m_WaitDlg.m_pThread->Join();
    // Both are needed: the wait dialog closed with IDOK and the worker reported 0. After a failed
    // save the status is 2 and this message is left out.
    if (answer == IDOK && m_WaitDlg.m_nStatus == 0)
        Log("Data successfully saved.");
    UpdateData(FALSE);
}

// Runs on the worker thread. The status, 0 for success and 2 for failure, is stored only after
// SaveData has returned, because the handler takes it as the sign that the work is over.
unsigned CSaveResultsDlg::SaveThread(void* dialog)
{
    auto* dlg = static_cast<CSaveResultsDlg*>(dialog);
    // Cleared before the save loop, so that a request left from an earlier write does not carry
    // over.
    dlg->m_WaitDlg.m_bAbort = 0;
    dlg->m_WaitDlg.SetMessage("Saving data to files. Please, be patient!\r\n");
    const int status = dlg->SaveData() ? 0 : 2;
    dlg->m_WaitDlg.m_nStatus = status;
    return static_cast<unsigned>(status);
}
