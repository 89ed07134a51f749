/*
 * Runs one dialog in two roles, picked by m_bSplash, which must be set before the dialog opens
 * because OnInitDialog reads it once to choose buttons and timers. In the splash role OnInitDialog
 * starts a first timer, OnTimer then sets m_bArmed and starts a second one, and that one ends the
 * dialog. PreTranslateMessage, OnOK and OnCancel consult m_bArmed, so early input cannot dismiss
 * the splash box. The About role starts no timer and ends through its button or OnCancel. In both
 * roles a subclassed control paints a computed diffraction pattern.
 */
#include "app/dialogs/AboutDlg.h"

#include "platform/Version.h"
#include "platform/ui/UiSession.h"

#include <algorithm>
#include <cmath>

namespace {

// The box's picture: the intensity of an aberration-free probe (an Airy pattern), drawn on a square
// root scale so that its first rings show.
class ProbePicture : public CWnd {
protected:
    void OnPaint() override
    {
        CPaintDC dc(this);
        CRect r;
        GetClientRect(&r);
        const int w = r.Width(), h = r.Height();
        const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
        // 3.8317 is the first zero of the Bessel function J1, so v reaches about 9.96 at the
        // nearer edge. The lower bound of 1.0 keeps the divisor positive when the control is tiny
        // or empty.
        const double ringScale = 3.8317 * 2.6 / std::max(1.0, std::min(cx, cy));  // third dark ring at the edge
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double v = std::hypot(x - cx, y - cy) * ringScale;
                // 2*J1(v)/v tends to 1 as v goes to 0; the branch avoids 0/0 at the centre pixel,
                // which is hit exactly when width and height are both odd.
                const double a = v < 1e-6 ? 1.0 : 2.0 * std::cyl_bessel_j(1.0, v) / v;
                const double level = std::sqrt(a * a);
                // The level lies in 0..1, so every channel stays within 0..255. The rising powers
                // let blue fade last and red first: level 1 gives white, 0.5 gives (32, 90, 158),
                // and 0 leaves the dark blue (0, 0, 60).
                const int blue = int(std::lround(60 + 195 * level));
                const int green = int(std::lround(255 * std::pow(level, 1.5)));
                const int red = int(std::lround(255 * std::pow(level, 3.0)));
                dc.SetPixel(x, y, RGB(red, green, blue));
            }
    }
};

}  // namespace

CAboutDlg::CAboutDlg() : CKVDialog(IDD, nullptr)
{
    ON_BN_CLICKED(IDC_CLOSE_OK, &CAboutDlg::OnCloseOk);
    ON_BN_CLICKED(IDC_CLOSE_CANCEL, &CAboutDlg::OnCloseCancel);
}

CAboutDlg::~CAboutDlg() = default;

// The tests run in sequence and each match overwrites the text, so the last match wins and the
// hour beats the date: 24 December at 12:30 gives the lunch text, at 21:00 the office one. Without
// a match the text stays ".".
std::string CAboutDlg::Greeting(const std::tm& t)
{
    // tm_mon counts from 0, tm_mday from 1.
    const int month = t.tm_mon + 1, day = t.tm_mday;
    std::string text = ".";
    if (month == 1 && day <= 9)
        text = "   ---*X]  Happy New Year  [X*---";
    if (month == 2 && day == 14)
        text = "   *** Got a Valentine ?";
    if (month == 3 && day == 8)
        text = "   *** International Women's Day ***";
    if (month == 5 && day == 1)
        text = "   *** Working on (EU) Labour Day ?";
    if (month == 6 && day == 1)
        text = "   *** Children's Day ***";
    if (month == 9 && day <= 6 && t.tm_wday == 1)
        text = "   *** Working on (US) Labor Day ?";
    if (month == 10 && day == 3)
        text = "   *** It's German Unity Day ***";
    if (month == 10 && day == 31)
        text = "   + + + Buuuuh - Trick or Treat ?  + + +";
    if (month == 12 && day == 24)
        text = "   * * * Merry Christmas * * *";
    if (t.tm_hour == 12 || t.tm_hour == 13)
        text = "   *** I'm hungry. Get me lunch ! *** ";
    if (t.tm_hour < 6 || t.tm_hour >= 20)
        text = "   *** Office time is over. Go to sleep ! ***";
    return text;
}

std::string CAboutDlg::VersionLine() { return std::string("Kestran GUI - Version ") + KESTRAN_VERSION + " - 64-bit"; }

void CAboutDlg::DoDataExchange(CDataExchange* pDX)
{
    CKVDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_GREETING, m_strGreeting);
}

BOOL CAboutDlg::OnInitDialog()
{
    std::tm local{};
    if (m_Date) {
        local = *m_Date;
    } else {
        const std::time_t now = std::time(nullptr);
        localtime_r(&now, &local);
    }
    // Must be set before the base class call below: as in MFC, that call runs the first data
    // exchange, which copies this member into its control.
    m_strGreeting = Greeting(local);

    if (GetDlgItem(IDC_PICTURE)) {
        // Held in a member because the object has to outlive this method: once subclassed, the
        // control sends its paint messages to ProbePicture::OnPaint.
        m_pPicture = std::make_unique<ProbePicture>();
        m_pPicture->SubclassDlgItem(IDC_PICTURE, this);
        m_pPicture->Invalidate();
    }

    CKVDialog::OnInitDialog();
    if (CWnd* version = GetDlgItem(IDC_VERSION))
        version->SetWindowText(VersionLine());
    m_ToolTip.Create(this);
    CWnd* closeOk = GetDlgItem(IDC_CLOSE_OK);
    CWnd* closeCancel = GetDlgItem(IDC_CLOSE_CANCEL);
    if (m_bSplash) {
        if (closeOk)
            closeOk->ShowWindow(SW_HIDE);
        if (closeCancel)
            closeCancel->ShowWindow(SW_HIDE);
        // Both buttons are hidden in the splash role, so the dialog depends on this timer to
        // become closable.
        SetTimer(kArmTimer, kArmDelay);
        m_ToolTip.AddTool(this, "Click to close.");
    } else {
        if (closeCancel)
            closeCancel->ShowWindow(SW_HIDE);
        if (closeOk)
            closeOk->ShowWindow(SW_SHOW);
    }
    m_ToolTip.Activate(TRUE);
    return TRUE;
}

void CAboutDlg::OnTimer(UINT_PTR id)
{
    if (id == kArmTimer) {
        m_bArmed = 1;
        // Windows timers repeat until killed, so each one is stopped when it first fires. The
        // close delay starts counting here: 1000 ms + 4000 ms make 5 s in total.
        KillTimer(kArmTimer);
        SetTimer(kCloseTimer, kCloseDelay);
    } else if (id == kCloseTimer) {
        m_bArmed = 1;
        KillTimer(kCloseTimer);
        EndDialog(IDOK);
    } else {
        CKVDialog::OnTimer(id);
    }
}

BOOL CAboutDlg::PreTranslateMessage(MSG* msg)
{
    if (m_bArmed && m_hWnd) {
        const bool input = msg->message == WM_KEYDOWN || msg->message == WM_LBUTTONDOWN || msg->message == WM_RBUTTONDOWN;
        // A click or key on a child control carries the child's handle, so its top-level parent is
        // compared as well; input meant for other windows leaves the box open.
        const bool inBox = msg->hwnd == m_hWnd || (CWnd::FromHandle(msg->hwnd) &&
                                                   CWnd::FromHandle(msg->hwnd)->GetTopLevelParent() == this);
        if (input && inBox)
            EndDialog(IDOK);
    }
    return CKVDialog::PreTranslateMessage(msg);
}

void CAboutDlg::OnOK()
{
    // Enter neither closes the About box (its Close button does) nor the splash box before it is armed.
    if (m_bSplash && m_bArmed)
        CKVDialog::OnOK();
}

void CAboutDlg::OnCancel()
{
    // The splash box ignores input, Escape included, until it is armed.
    if (m_bSplash && !m_bArmed)
        return;
    CKVDialog::OnCancel();
}

// Calls EndDialog directly, because OnOK does nothing in the About role.
void CAboutDlg::OnCloseOk() { EndDialog(IDOK); }

void CAboutDlg::OnCloseCancel() { EndDialog(IDCANCEL); }
