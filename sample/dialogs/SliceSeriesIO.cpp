// Loading slice files into the slice records and saving the records as a slice series, each on a
// worker behind the page's wait dialog. The files to load are chosen on the GUI thread first: windows
// belong to it.
#include "sample/dialogs/MSSetupSetupSlcDlg.h"

#include "params/MainParams.h"
#include "params/SliceMade.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/ui/Services.h"
#include "sample/SliceDataObserver.h"
#include "sample/SliceValues.h"
#include "sample/dialogs/SaveSliceDataDlg.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr size_t kWorkerStack = 100000;
constexpr int kUnknownFailure = 4;
const char* const kLoadingText = "Loading slice data from files. Please, be patient!";
const char* const kSavingText = "Saving slice data to files. Please, be patient!";

// A box names at most this many files left out of a load; the log names every one.
constexpr size_t kLeftOutShown = 10;

// The files a load left out, each with why, as the box after the load lists them.
std::string LeftOutText(const std::vector<std::string>& leftOut)
{
    if (leftOut.empty())
        return {};
    std::string text = "Slice files left out of the load:";
    for (size_t i = 0; i < leftOut.size() && i < kLeftOutShown; ++i)
        text += "\n" + leftOut[i];
    if (leftOut.size() > kLeftOutShown)
        text += Format("\nand %zu more (see the log).", leftOut.size() - kLeftOutShown);
    return text;
}

// A long path as its first 10 and last 60 characters.
std::string ShortPath(const std::string& path)
{
    if (path.size() <= 80)
        return path;
    return path.substr(0, 10) + " ... " + path.substr(path.size() - 60);
}

// Folder and name proposed for a series from the structure file path.
void ProposeSeries(const std::string& path, std::string& folder, std::string& name)
{
    folder.clear();
    name.clear();
    if (path.empty())
        return;
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (slash != std::string::npos && slash > 0) {
        folder = path.substr(0, slash);
        name = dot != std::string::npos && dot > slash ? path.substr(slash + 1, dot - slash - 1) : path.substr(slash + 1);
    } else {
        name = dot != std::string::npos && dot > 0 ? path.substr(0, dot) : path;
    }
}

}  // namespace

const char* CMSSetupSetupSlcDlg::LoadStatusMessage(int status)
{
    switch (status) {
    case LoadHeaderFailed:
        return "Slice loading failed. Failed to load EMS slice parameters.";
    case LoadNoMemory:
        return "Slice loading failed. Failed to allocate memory.";
    case LoadCancelled:
        return "Slice loading aborted by user.";
    default:
        return "Slice loading failed. Unknown Error";
    }
}

intptr_t CMSSetupSetupSlcDlg::RunWorker(unsigned (*procedure)(void*), const std::string& message)
{
    m_WaitDlg.m_pThread.reset();
    m_WaitDlg.m_strMessage = message + "\r\n";
    m_WaitDlg.m_bAbortEnabled = 0;
    m_WaitDlg.m_bAbort = 0;
    m_WaitDlg.m_nStatus = -1;
    m_WaitDlg.m_pThread = CWinThread::Begin(procedure, this, THREAD_PRIORITY_NORMAL, kWorkerStack);
    if (!m_WaitDlg.m_pThread) {
        // Without a worker nothing would end the wait dialog.
        m_WaitDlg.m_nStatus = kUnknownFailure;
        return IDCANCEL;
    }
    const intptr_t result = m_WaitDlg.DoModal();
    // The dialog ends after the worker's last write; joining makes its writes ours.
    m_WaitDlg.m_pThread->Join();
    return result;
}

void CMSSetupSetupSlcDlg::OnButtonLoad()
{
    if (!m_pParams)
        return;
    UpdateData(TRUE);
    CFileDialog files(TRUE, "sli", nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT | OFN_EXPLORER,
                      "Slice File (*.sli)|*.sli|", this);
    int status = LoadCancelled;
    intptr_t result = IDCANCEL;
    m_LoadFiles.clear();
    m_LoadLeftOut.clear();
    m_strLoadFailure.clear();
    if (files.DoModal() == IDOK) {
        for (POSITION pos = files.GetStartPosition(); pos;)
            m_LoadFiles.push_back(files.GetNextPathName(pos));
        CSliceChangeNotice notice(m_pSliceObserver);
        result = RunWorker(&CMSSetupSetupSlcDlg::LoadSliceThread, kLoadingText);
        status = m_WaitDlg.m_nStatus;
    }
    m_LoadFiles.clear();
    const std::string leftOut = LeftOutText(m_LoadLeftOut);
    if (result == IDOK) {
        UpdateSliceList();
        UpdateSequenceList();
        UpdateData(FALSE);
        if (!leftOut.empty())
            MessageBox(leftOut, "Warning", MB_OK | MB_ICONWARNING);
        m_pParams->CheckHighTension();
        return;
    }
    const std::string message = LoadStatusMessage(status);
    Log("ERROR: " + message);
    // The box names the file and the reason the worker logged, and the files left out before it.
    std::string shown = message;
    if (!m_strLoadFailure.empty())
        shown += "\n" + m_strLoadFailure;
    if (!leftOut.empty())
        shown += "\n\n" + leftOut;
    MessageBox(shown, "Error", MB_OK);
    UpdateSliceList();
    UpdateSequenceList();
    UpdateData(FALSE);
}

unsigned CMSSetupSetupSlcDlg::LoadSliceThread(void* page)
{
    auto* self = static_cast<CMSSetupSetupSlcDlg*>(page);
    int status = kUnknownFailure;
    try {
        status = self->LoadSlices();
    } catch (const std::bad_alloc&) {
        status = LoadNoMemory;
    }
    // The one final write: the wait dialog ends on it.
    self->m_WaitDlg.m_nStatus = status;
    return unsigned(status);
}

int CMSSetupSetupSlcDlg::LoadSlices()
{
    m_WaitDlg.m_bAbort = 0;
    m_WaitDlg.SetMessage(std::string(kLoadingText) + "\r\n");
    if (!m_pParams)
        return kUnknownFailure;
    CMultiSliceParams& ms = m_pParams->m_MSParams;
    CSliceParams blank(m_pLog);
    blank.m_fHighTension = 0.0f;
    blank.m_fSamplingX = blank.m_fSamplingY = 0.001f;
    blank.m_fThickness = 0.1f;
    blank.SetFileName("");
    blank.SetTitle("");
    blank.FreeData();
    blank.m_nDataOffset = 8192;
    blank.m_nStructureOffset = 4352;
    blank.m_Structure.Clear();

    // Files load in ascending byte-wise name order, whatever order they were chosen in.
    std::vector<std::string> paths = m_LoadFiles;
    std::sort(paths.begin(), paths.end());
    const int files = int(std::min<size_t>(paths.size(), INT32_MAX));
    for (int k = 1; k <= files; ++k) {
        const std::string& path = paths[size_t(k - 1)];
        // Each file's header goes into a fresh record: an older header that holds no structure
        // must not inherit the atoms of the file before it.
        CSliceParams slice = blank;
        slice.SetFileName(path);
        uint64_t bytes = 0;
        {
            CFile file;
            if (file.Open(path, CFile::modeRead | CFile::typeBinary)) {
                bytes = file.GetLength();
                file.Close();
            }
        }
        const long megaBytes = long(double(bytes) * 9.536743e-7);
        m_WaitDlg.SetMessage(Format("%s\r\nCurrent file: (%d/%d) %ld MB\r\n%s", kLoadingText, k, files, megaBytes,
                                    ShortPath(path).c_str()));

        std::string reason;
        if (!slice.LoadSliceFileHeader(path, &reason)) {
            Log(Format("Warning: Failed to load EMS slice parameters from (%s).", path.c_str()));
            m_strLoadFailure = Format("Failed to read the slice file header of (%s): %s", path.c_str(), reason.c_str());
            return LoadHeaderFailed;
        }
        // What the header states is what a run and the lists would take as the slice: checked here.
        if (const ValueRefusal refusal = FindSliceFileRefusal(slice, ValueSource::File(path))) {
            Log(Format("Warning: Failed to load EMS slice parameters from (%s).", path.c_str()));
            m_strLoadFailure = Format("The slice file header of (%s) is refused: %s", path.c_str(),
                                      SliceFileRefusalReason(refusal).c_str());
            Log("ERROR: " + m_strLoadFailure);
            return LoadHeaderFailed;
        }
        if (ms.m_Slices.empty()) {
            ms.m_nNX = slice.m_nNX;
            ms.m_nNY = slice.m_nNY;
            ms.m_fSamplingX = slice.m_fSamplingX;
            ms.m_fSamplingY = slice.m_fSamplingY;
            ms.m_fCellX = float(ms.m_nNX) * ms.m_fSamplingX;
            ms.m_fCellY = float(ms.m_nNY) * ms.m_fSamplingY;
        } else {
            const bool sameGrid = slice.m_nNX == ms.m_nNX && slice.m_nNY == ms.m_nNY;
            // Written so that a NaN or zero sampling fails.
            const bool sameSampling =
                sameGrid && std::fabs(1.0f - slice.m_fSamplingX / ms.m_fSamplingX) <= 0.5f / float(ms.m_nNX) &&
                std::fabs(1.0f - slice.m_fSamplingY / ms.m_fSamplingY) <= 0.5f / float(ms.m_nNY);
            if (!sameSampling) {
                Log(Format("Warning: Mismatch between existing stack parameters and new slice parameters, file (%s) "
                           "skipped.",
                           path.c_str()));
                LeaveOut(path, sameGrid ? Format("its sampling of %g x %g nm per pixel differs from the %g x %g nm of "
                                                 "the slices loaded before.",
                                                 double(slice.m_fSamplingX), double(slice.m_fSamplingY),
                                                 double(ms.m_fSamplingX), double(ms.m_fSamplingY))
                                          : Format("its grid of %d x %d pixels differs from the %d x %d pixels of the "
                                                   "slices loaded before.",
                                                   slice.m_nNX, slice.m_nNY, ms.m_nNX, ms.m_nNY));
                continue;
            }
        }
        ms.m_Slices.push_back(slice);
        CSliceParams& record = ms.m_Slices.back();
        if (!record.Allocate(record.m_nNX, record.m_nNY, record.m_nVariations)) {
            // A record without data must not reach a calculation.
            ms.m_Slices.pop_back();
            Log("ERROR: Memory allocation failed while adding new slices.");
            return LoadNoMemory;
        }
        if (!record.LoadSliceFileData(path, -1, &reason)) {
            // Allocate does not clear: a record whose data failed to read holds garbage. Drop it.
            ms.m_Slices.pop_back();
            Log(Format("Warning: Failed to load EMS slice data from file (%s).", path.c_str()));
            LeaveOut(path, "its phase-grating data cannot be read: " + reason);
        }
    }
    return 0;
}

void CMSSetupSetupSlcDlg::LeaveOut(const std::string& path, const std::string& why)
{
    const std::string line = "(" + path + "): " + why;
    Log("Warning: Slice file left out " + line);
    m_LoadLeftOut.push_back(line);
}

void CMSSetupSetupSlcDlg::OnButtonSave()
{
    if (!m_pParams)
        return;
    UpdateData(TRUE);
    CMultiSliceParams& ms = m_pParams->m_MSParams;
    // A slice file of a slice that was not made would pass its zero gratings off as made ones.
    if (const std::string unmade = UnmadeSlicesText(ms.m_Slices); !unmade.empty()) {
        const std::string message = unmade + " No slice series is saved.";
        Log("ERROR: " + message);
        MessageBox(message, "Error", MB_OK | MB_ICONERROR);
        UpdateSliceList();
        UpdateData(FALSE);
        return;
    }
    CSaveSliceDataDlg dlg(this);
    dlg.m_pLog = m_pLog;
    dlg.m_bToolTips = m_bToolTips;
    ProposeSeries(ms.m_strStructureFile, dlg.m_strFolder, dlg.m_strName);
    Log(Format("Saving slice data to folder [%s] with file name [%s].", dlg.m_strFolder.c_str(), dlg.m_strName.c_str()));
    if (dlg.DoModal() == IDOK) {
        ms.m_strSliceFolder = dlg.m_strFolder;
        ms.m_strSliceName = dlg.m_strName;
        if (RunWorker(&CMSSetupSetupSlcDlg::SaveSliceThread, kSavingText) == IDOK) {
            UpdateSliceList();
            Log("Slice data successfully saved.");
            UpdateData(FALSE);
            MessageBox("Slice data successfully saved.", "Info", MB_OK);
            return;
        }
        const std::string message =
            m_WaitDlg.m_nStatus == LoadCancelled ? "Slice saving aborted by user." : "Failed to save slice data to files.";
        MessageBox(message, "Error", MB_OK);
        Log("ERROR: " + message);
    }
    UpdateSliceList();
    UpdateData(FALSE);
}

unsigned CMSSetupSetupSlcDlg::SaveSliceThread(void* page)
{
    auto* self = static_cast<CMSSetupSetupSlcDlg*>(page);
    self->m_WaitDlg.m_bAbort = 0;
    self->m_WaitDlg.SetMessage(std::string(kSavingText) + "\r\n");
    int status = SaveFailed;
    if (self->m_pParams) {
        CMultiSliceParams& ms = self->m_pParams->m_MSParams;
        try {
            status = ms.SaveSliceData(ms.m_strSliceFolder, ms.m_strSliceName) ? 0 : SaveFailed;
        } catch (const std::bad_alloc&) {
            status = SaveFailed;
        }
    }
    self->m_WaitDlg.m_nStatus = status;
    return unsigned(status);
}
