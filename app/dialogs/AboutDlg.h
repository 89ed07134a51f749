// CAboutDlg: the splash box shortly after start (closes itself after 5 s, or at the first key press or
// click once it is armed after 1 s) and the About box (closes by its Close button).
#pragma once

#include "params/dialogs/KVDialog.h"

#include <ctime>
#include <memory>
#include <optional>
#include <string>

class CAboutDlg : public CKVDialog {
public:
    enum : UINT {
        IDD = 100,
        IDC_PICTURE = 1147,
        IDC_GREETING = 1170,
        IDC_VERSION = 1171,
        IDC_CLOSE_OK = 1117,
        IDC_CLOSE_CANCEL = 1116,
        kArmTimer = 200,
        kCloseTimer = 201,
        kArmDelay = 1000,
        kCloseDelay = 4000,
    };

    CAboutDlg();
    ~CAboutDlg() override;

    // The greeting of the day for a local date and time.
    static std::string Greeting(const std::tm& local);
    // "Kestran GUI - Version <the program's version> - 64-bit".
    static std::string VersionLine();

    int m_bSplash = 1;
    int m_bArmed = 0;
    std::string m_strGreeting;
    // The local date and time the greeting is chosen for; the clock's when unset.
    std::optional<std::tm> m_Date;

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnOK() override;
    void OnCancel() override;

protected:
    void OnTimer(UINT_PTR id) override;

private:
    void OnCloseOk();
    void OnCloseCancel();

    std::unique_ptr<CWnd> m_pPicture;
};
