// Start-up and shutdown of the main window: command line, folders, log, system report, slice library.
#include "app/dialogs/KorvelDlg.h"

#include "engine/MultiSlice.h"
#include "platform/Format.h"
#include "platform/Rand15.h"
#include "platform/SystemInfo.h"
#include "platform/ui/Services.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <ctime>
#include <filesystem>

namespace {

// On Linux this link names the running executable. When it cannot be read the path is empty, which
// later leaves the program without a base name and so without a data folder.
std::string ProcessExecutablePath()
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

// The clock counts whole seconds, so two starts within one second get the same seed.
void SeedFromClock() { SeedRand15(unsigned(std::time(nullptr))); }

}  // namespace

// Argument 0, the program name, is skipped, and an argc of 0 gives an empty command line.
// Arguments are joined without quoting, so one that contains a blank looks like two afterwards.
KorvelStartup KorvelStartup::FromProcess(int argc, char** argv)
{
    KorvelStartup s;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            s.commandLine += ' ';
        s.commandLine += argv[i];
    }
    s.executablePath = ProcessExecutablePath();
    s.dataRoot = GetDataRoot();
    return s;
}

// Cuts at the last dot only: "/opt/k/App.v2.bin" gives "App.v2". A name whose only dot comes
// first, such as "/opt/.app", gives an empty string, which callers treat like a missing name.
std::string GetExeBaseName(const std::string& executablePath)
{
    const size_t slash = executablePath.rfind('/');
    if (slash == std::string::npos || slash + 1 >= executablePath.size())
        return {};
    const std::string name = executablePath.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string GetExeBaseName() { return GetExeBaseName(ProcessExecutablePath()); }

unsigned DebugLevelFromCommandLine(const std::string& commandLine)
{
    unsigned level = 0;
    if (commandLine.find("--debug") != std::string::npos)
        level = 2;
    const size_t at = commandLine.find("--dbgl ");
    if (at != std::string::npos) {
        // The search text is 7 characters long, so the number starts at at + 7; at the very end of
        // the line substr returns an empty string. Two characters limit the level to 99: "--dbgl
        // 123" gives 12, "--dbgl 3 x" gives 3.
        const std::string digits = commandLine.substr(at + 7, 2);
        // Drops the 2 from "--debug", so "--debug --dbgl x" ends at 0.
        level = 0;
        for (char c : digits) {
            if (!std::isdigit(static_cast<unsigned char>(c)))
                break;
            level = level * 10 + unsigned(c - '0');
        }
    }
    return level;
}

CKorvelDlg::CKorvelDlg() : CKorvelDlg(KorvelStartup::FromProcess(0, nullptr)) {}

// Bases are built before members, so m_Params is not yet constructed when CKorvelResults receives
// it; that constructor must not read it. Startup runs last, once the members and the message map
// are in place.
CKorvelDlg::CKorvelDlg(const KorvelStartup& startup) : CKVDialog(IDD, nullptr), CKorvelResults(m_Params)
{
    m_bToolTips = 1;
    m_pLog = &m_Log;
    // Records the constructing thread as the GUI thread, so the window has to be built on the
    // thread that runs it. It is set before Startup, which already issues status messages.
    m_guiThread = std::this_thread::get_id();

    ON_BN_CLICKED(IDC_SHOW_SAMPLE, &CKorvelDlg::OnCheckShowSampleData);
    ON_BN_CLICKED(IDC_BUTTON_MICROSCOPE, &CKorvelDlg::OnButtonMicroscopeSetup);
    ON_COMMAND(ID_SETUP_MICROSCOPE, &CKorvelDlg::OnButtonMicroscopeSetup);
    ON_COMMAND(ID_FILE_EXIT, &CKorvelDlg::OnOK);
    ON_BN_CLICKED(IDC_BUTTON_ABOUT, &CKorvelDlg::OnButtonAbout);
    ON_COMMAND(ID_HELP_ABOUT, &CKorvelDlg::OnButtonAbout);
    ON_BN_CLICKED(IDC_BUTTON_SAVE_RESULTS, &CKorvelDlg::OnButtonSaveResults);
    MapCommand(IDC_BUTTON_SOURCE_PROFILE, BN_CLICKED, [this] { ApplySourceProfile(); });
    ON_COMMAND(ID_FILE_SAVE_RESULTS, &CKorvelDlg::OnButtonSaveResults);
    ON_BN_CLICKED(IDC_BUTTON_CALCULATE, &CKorvelDlg::OnButtonMscalculate);
    ON_MESSAGE(WM_STATUS_POSTED, &CKorvelDlg::OnStatusPosted);
    ON_MESSAGE(WM_LOG_VIEWER_ENDED, &CKorvelDlg::OnLogViewerEnded);
    ON_MESSAGE(WM_MOVE, &CKorvelDlg::OnWindowPosChanged);
    ON_CBN_SELCHANGE(IDC_RESULT_TYPE, &CKorvelDlg::OnSelchangeResultType);
    ON_CBN_SELCHANGE(IDC_DETECTOR, &CKorvelDlg::OnSelchangeDetector);
    ON_CBN_SELCHANGE(IDC_QUICK_PARAM, &CKorvelDlg::OnSelchangeQuickParameter);
    ON_EN_CHANGE(IDC_QUICK_VALUE1, &CKorvelDlg::OnChangeQuickValue);
    ON_EN_CHANGE(IDC_QUICK_VALUE2, &CKorvelDlg::OnChangeQuickValue);
    ON_EN_KILLFOCUS(IDC_QUICK_VALUE1, &CKorvelDlg::OnKillfocusQuickValue);
    ON_EN_KILLFOCUS(IDC_QUICK_VALUE2, &CKorvelDlg::OnKillfocusQuickValue);

    RegisterSetupCommands();
    Startup(startup);
}

// The order of steps matters: the data folder decides the log path, the log path must stand before
// the first status message, and WriteSystemReport must set the thread count before
// LoadSliceLibrary passes it on. Failures are reported and start-up continues; none of them leaves
// this method early.
void CKorvelDlg::Startup(const KorvelStartup& startup)
{
    SeedFromClock();

    m_strCommandLine = startup.commandLine;
    m_nDebugLevel = int(DebugLevelFromCommandLine(m_strCommandLine));

    // Folders: the program's own, and the data folder named after the executable.
    const size_t slash = startup.executablePath.rfind('/');
    // Keeps the trailing '/', so file names can be appended directly: "/opt/k/app" gives
    // "/opt/k/".
    m_strProgramFolder = slash == std::string::npos ? std::string() : startup.executablePath.substr(0, slash + 1);
    const std::string baseName = GetExeBaseName(startup.executablePath);
    std::string dataFolder;
    // Never the root folder or the working directory: without a place of its own the program keeps no files.
    if (!startup.dataRoot.empty() && startup.dataRoot.front() == '/' && !baseName.empty()) {
        // A root of "/home/u/data" and the base name "App" give "/home/u/data/App/". If the folder
        // cannot be made the name is emptied again, and an empty name is the sign used everywhere
        // below that no files are kept.
        dataFolder = startup.dataRoot;
        if (dataFolder.back() != '/')
            dataFolder += '/';
        dataFolder += baseName + "/";
        if (!CreateFolder(dataFolder))
            dataFolder.clear();
    }
    m_strDataFolder = dataFolder;

    m_Log.SetPath(LogFilePath());
    m_Log.m_nDebugLevel = unsigned(m_nDebugLevel);
    // Checked before the first message, so that the lines of this start are written after any
    // erasing.
    if (!m_strDataFolder.empty())
        EraseLogWhenTooLong(m_Log);

    AddStatusMessage("");
    AddStatusMessage(Format("Kestran - Version %s started.", kVersionText));
    if (m_strDataFolder.empty())
        AddStatusMessage(Format("ERROR: No data folder could be found or made in [%s]; the log and the parameter file "
                                "are not kept.",
                                startup.dataRoot.c_str()));

    if (!m_strDataFolder.empty())
        RemoveInterruptedSaves(m_strDataFolder);

    // Comes before WriteSystemReport, which writes part of its report through the log pointer of
    // m_MSParams.
    m_Params.SetLog(&m_Log);
    // Warnings of the parameter records (high tension, Tessel files) are shown in a box; they log themselves.
    m_Params.m_ShowWarning = [](const std::string& text) { AfxMessageBox(text, MB_OK | MB_ICONWARNING); };
    WriteSystemReport();
    LoadSliceLibrary();

    // Asks for one display block per probe function. On failure the rest of start-up still runs;
    // CKorvelApp::InitInstance tests m_bCritical and does not open the window.
    if (!m_Params.AllocateViewParams(unsigned(QProbeGen::kNumProbeFunctions))) {
        AddStatusMessage("ERROR: Failed to allocate memory for all display functions. Critical!");
        m_bCritical = 1;
    }
    m_Params.SetLog(&m_Log);
    UseKnownAberrations();
    SetResultLog(&m_Log);
    m_ptLastPos = CPoint(0, 0);
    m_bFirstPaint = 1;

    SeedFromClock();
}

void CKorvelDlg::WriteSystemReport()
{
    CMultiSliceParams& ms = m_Params.m_MSParams;
    Log(Format("CPU brand: %s.", GetCPUBrand().c_str()));
    const unsigned cpus = GetCPUCount();
    AddStatusMessage(Format("- number of CPUs: %u.", cpus));
    ms.m_nCPUCount = int(cpus);
    // At least one thread is allowed even when the CPU count comes back as 0; m_nCPUCount keeps
    // the count as reported.
    ms.m_nMaxCPUThreads = int(std::max(cpus, 1u));
    // Rounds up to whole MiB: 1048576 bytes give 1, and 1048577 give 2.
    const uint64_t memoryMiB = (GetAvailableMemory() + (uint64_t(1) << 20) - 1) >> 20;
    if (ms.m_pLog)
        ms.m_pLog->Write(Format("- available CPUs: %u, available physical memory: %" PRIu64 " MB", cpus, memoryMiB));
    Log(Format("- max. number of CPU threads: %u.", unsigned(ms.m_nMaxCPUThreads)));

    // A local engine object serves the device queries, so the GPU list does not depend on
    // m_MultiSlice, which is loaded later.
    QMultiSlice engine;
    const int devices = engine.GetGPUNum();
    if (devices > 0) {
        AddStatusMessage(Format("- number of GPU devices: %d.", devices));
        for (int i = 0; i < devices; ++i) {
            char name[256] = {};
            if (engine.GetGPUName(i, name) != 0)
                name[0] = 0;
            // Forces a terminator into the last byte, so a name that fills the buffer can still be
            // printed as a string.
            name[sizeof name - 1] = 0;
            int major = 0, minor = 0, threads = 0;
            uint64_t total = 0, free = 0;
            engine.GetGPUStats(i, major, minor, threads, total, free);
            // The shift rounds down to whole GiB, unlike the memory figure above: one byte less
            // than 8 GiB is shown as 7.
            Log(Format("  #%d: %s (%d.%d) %" PRIu64 "GB", i, name, major, minor, total >> 30));
        }
    } else {
        AddStatusMessage("- no supported GPU device.");
    }
}

// Loads the library from the program folder; without a program folder the path is the bare file
// name. The result stays in m_nLibraryLoadResult, where 1 alone means success. A failure adds a
// status line and the program goes on without the library.
void CKorvelDlg::LoadSliceLibrary()
{
    const std::string path = m_strProgramFolder + kLibraryFile;
    m_nLibraryLoadResult = m_MultiSlice.Load(path, m_Params.m_MSParams.m_nMaxCPUThreads);
    if (m_nLibraryLoadResult == 1) {
        Log(Format("Library (%s) loaded.", path.c_str()));
        return;
    }
    const char* reason = "";
    switch (m_nLibraryLoadResult) {
    case 0: reason = "Unknown error."; break;
    case -1: reason = "Unable to locate DLL file."; break;
    case -2: reason = "Failed to load DLL."; break;
    case -3: reason = "Failed to initialise DLL code."; break;
    case -4: reason = "DLL already in use."; break;
    case -5: reason = "Failed to link to DLL functions."; break;
    // A code outside the list leaves the reason empty, and the message then ends after "failed."
    default: break;
    }
    AddStatusMessage(Format("ERROR: Loading library (%s) failed. %s", path.c_str(), reason));
}

CKorvelDlg::~CKorvelDlg()
{
    // Cleared before anything is torn down; the handle is atomic because threads other than the
    // GUI thread may read it.
    m_hStatusWnd.store(nullptr);
    m_MultiSlice.Unload();
    // The data is released in this body because m_Params and m_Log still exist here; by the time
    // the base class destructors run, the members are gone.
    FreeWaveData();
    FreePDifData();
    FreeScanData();
    FreeObjData();
}

// An empty path means that no parameter file is kept. Adding the file name to an empty folder
// would instead name a file in the working directory; LogFilePath follows the same rule.
std::string CKorvelDlg::SetupFilePath() const { return m_strDataFolder.empty() ? std::string() : m_strDataFolder + kSetupFile; }

std::string CKorvelDlg::LogFilePath() const { return m_strDataFolder.empty() ? std::string() : m_strDataFolder + "Log.txt"; }
