/*
 * Brings the program up and runs it to its end: it finds the resource folder, loads the window
 * templates, builds the main window and stays in its modal loop. Templates come first, since a
 * dialog cannot be created without its template. InitInstance returns FALSE on every path, so
 * success or failure is told by m_nExitCode alone.
 */
#include "app/dialogs/KorvelApp.h"

#include "platform/ui/FileErrorBox.h"

#include "platform/ui/Services.h"
#include "platform/ui/UiSession.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

bool CKorvelApp::LoadResources(const std::string& folder, std::string& why)
{
    // With an error code, opening a missing folder yields an empty range instead of an exception.
    std::error_code ec;
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.path().extension() == ".dlg")
            files.push_back(entry.path().string());
    if (ec || files.empty()) {
        why = "no window resources (*.dlg) in [" + folder + "]";
        return false;
    }
    // Directory order is unspecified; sorting fixes the load order and which bad file is reported
    // first.
    std::sort(files.begin(), files.end());
    for (const std::string& file : files)
        if (!UiSession::Current().LoadDialogTemplateFile(file, &why))
            return false;
    return true;
}

BOOL CKorvelApp::InitInstance()
{
    AfxSetAppName("Kestran");
    std::string folder = m_strResourceFolder;
    if (folder.empty()) {
        const size_t slash = m_Startup.executablePath.rfind('/');
        // "/opt/k/app" gives "/opt/k/resources"; a path without '/' gives "resources" in the
        // working directory.
        folder = (slash == std::string::npos ? std::string() : m_Startup.executablePath.substr(0, slash + 1)) + "resources";
    }
    std::string why;
    if (!LoadResources(folder, why)) {
        std::fprintf(stderr, "kestran: %s\n", why.c_str());
        AfxMessageBox("Kestran cannot start: " + why, MB_OK | MB_ICONERROR);
        m_nExitCode = 1;
        return FALSE;
    }
    CKorvelDlg dlg(m_Startup);
    // A constructor cannot return a failure, so it leaves this flag.
    if (dlg.m_bCritical) {
        m_nExitCode = 1;
        return FALSE;
    }
    // File errors and failed handlers reach the user in a box and the log, not standard error only;
    // what became of an interrupted save, in the status box.
    const auto logLine = [&dlg](const std::string& line) { dlg.m_Log.Write(line); };
    CFileErrorBox fileErrors(logLine, [&dlg](const std::string& line) { dlg.AddStatusMessage(line); });
    UiSession& session = UiSession::Current();
    session.m_onHandlerError = [logLine](const std::string& message) { logLine("ERROR: " + message); };
    if (dlg.DoModal() == -1) {
        std::fprintf(stderr, "kestran: the main window could not be opened\n");
        m_nExitCode = 1;
    }
    // The handler refers to dlg, which dies on return, while the session lives on.
    session.m_onHandlerError = nullptr;
    return FALSE;
}
