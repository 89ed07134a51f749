// Kestran: the program starts the desktop, then the application object runs the main window.
#include "app/dialogs/KorvelApp.h"

#include "platform/ui/UiSession.h"

#ifdef KESTRAN_HAVE_WX
#include "platform/ui/wx/WxBackend.h"
#endif

#include <cstdio>
#include <memory>

// Constructed before main is entered, so its constructor runs before any session exists.
CKorvelApp theApp;

int main(int argc, char** argv)
{
#ifdef KESTRAN_HAVE_WX
    std::string why;
    if (!WxBackend::Initialise(&why)) {
        std::fprintf(stderr, "kestran: the desktop cannot be opened: %s\n", why.c_str());
        return 1;
    }
    // Made only after the desktop has opened and before InitInstance, so it spans the
    // application's whole run. As a local it ends when main returns, before the global theApp is
    // destroyed.
    UiSession session(std::make_unique<WxBackend>());
    theApp.m_Startup = KorvelStartup::FromProcess(argc, argv);
    theApp.InitInstance();
    return theApp.m_nExitCode;
#else
    std::fprintf(stderr, "kestran: this build has no desktop backend; install wxWidgets 3.2 (GTK3) with "
                         "scripts/setup and build again with KESTRAN_GUI=AUTO or ON.\n");
    return 1;
#endif
}
