// CKorvelApp: the application object. It loads the window resources found beside the executable,
// builds the main window on its own stack and runs it; when the main window ends, the program ends.
#pragma once

#include "app/dialogs/KorvelDlg.h"

#include <string>

class CKorvelApp {
public:
    // Loads every dialog and menu template (*.dlg) of the folder; false with the reason when there is
    // none or one cannot be read.
    static bool LoadResources(const std::string& folder, std::string& why);

    // FALSE always: the program ends after the main window has closed.
    BOOL InitInstance();

    KorvelStartup m_Startup;
    std::string m_strResourceFolder;  // empty: "resources/" beside the executable
    int m_nExitCode = 0;              // non-zero when the main window could not be opened
};

extern CKorvelApp theApp;
