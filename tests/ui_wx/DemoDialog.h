// A dialog with one control of each kind and a window that paints a colour gradient; the desktop
// backend's tests and its screenshot use it.
#pragma once

#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

#include <vector>

// Builds a dialog from a text template and records what reaches it, so that a test can act on the
// controls and read the outcome from public fields. The constructor ties control ids to handlers,
// and OnInitDialog then attaches the two custom controls and gives the others known starting
// values. From there the handlers count, append or store what arrives. Two flags work the other
// way: set from outside, they make the dialog refuse a cancel or a tab change.
enum : UINT {
    IDD_DEMO = 500, IDC_DEMO_TENSION = 1001, IDC_DEMO_PRECESSION = 1002, IDC_DEMO_DEVICE = 1003,
    IDC_DEMO_SLIDER = 1004, IDC_DEMO_SPIN = 1005, IDC_DEMO_PROGRESS = 1006, IDC_DEMO_LIST = 1007,
    IDC_DEMO_REPORT = 1008, IDC_DEMO_TAB = 1009, IDC_DEMO_GRADIENT = 1010, IDC_DEMO_SCROLL = 1011,
    IDC_DEMO_SWATCH = 1012, IDC_DEMO_APPLY = 1013, IDC_DEMO_LABEL = 1014,
};

// The raw string cannot use the enum, so its ids must be kept equal to it by hand: 1005 here is
// IDC_DEMO_SPIN. Ids 1 and 2 are the standard IDOK and IDCANCEL. The four numbers after a caption
// are x, y, width and height.
inline const char* kDemoTemplate = R"(
dialog 500 "Kestran controls" 330 200 caption sysmenu modalframe
font 8 "MS Shell Dlg"
control 65535 group "Settings" 6 4 150 98
control 1014 static "High tension (kV):" 12 18 70 10
control 1001 edit "" 84 16 66 13 tabstop autohscroll border
control 1002 check "Precession" 12 34 80 12 tabstop
control 1003 combo "" 84 50 66 60 tabstop
control 1004 slider "" 12 68 110 15 tabstop
control 1005 spin "" 130 66 12 16
control 1006 progress "" 12 88 138 8
control 1007 listbox "" 162 6 70 52 tabstop vscroll border
control 1008 listview "" 238 6 86 52 tabstop border
control 1009 tab "" 162 64 162 38 tabstop
control 1010 custom:Gradient "" 6 108 226 70 border
control 1011 scrollbar "" 6 182 226 10
control 1012 ownerdraw "" 238 108 86 20
control 1013 button "Apply" 238 132 86 16 tabstop
control 1 defbutton "OK" 238 180 40 16 tabstop
control 2 button "Cancel" 284 180 40 16 tabstop
end
)";

// Red grows to the right, blue downwards.
class GradientWnd : public CWnd {
public:
    // Being static, it gives the expected colour of a pixel without a window. x and y must lie
    // inside the size, or a channel spills into its neighbour's bits.
    static uint32_t Colour(int x, int y, int width, int height)
    {
        // The last column reaches exactly 255: with width 101, x = 50 gives 127 and x = 100 gives
        // 255. The max avoids a division by zero when the width is 1.
        uint32_t r = uint32_t(255 * x / std::max(1, width - 1));
        uint32_t b = uint32_t(255 * y / std::max(1, height - 1));
        // Packed as alpha, red, green, blue from the top byte down; the top right corner is
        // 0xFFFF4000.
        return 0xFF000000u | (r << 16) | (0x40u << 8) | b;
    }

    std::vector<CPoint> downs, passed;

protected:
    void OnLButtonDown(UINT, CPoint point) override { downs.push_back(point); }
    void OnMousePassedThrough(UINT message, CPoint point) override
    {
        // Other messages passed through are dropped, so each entry stands for one left press.
        if (message == WM_LBUTTONDOWN)
            passed.push_back(point);
    }
    void OnPaint() override
    {
        CPaintDC dc(this);
        CRect client;
        GetClientRect(&client);
        for (int y = 0; y < client.Height(); ++y)
            for (int x = 0; x < client.Width(); ++x)
                dc.SetPixel(x, y, PixelToColorRef(Colour(x, y, client.Width(), client.Height())));
    }
};

// An owner-drawn button that shows a colour swatch.
class SwatchButton : public CButton {
public:
    void DrawItem(DRAWITEMSTRUCT* dis) override
    {
        CDC* dc = CDC::FromHandle(dis->hDC);
        CRect r = dis->rcItem;
        dc->FillSolidRect(r, RGB(0x20, 0x20, 0x20));
        // Shrinking by a pixel on each side leaves the first fill visible as a thin dark frame.
        r.DeflateRect(1, 1);
        dc->FillSolidRect(r, RGB(0x2E, 0x8B, 0x57));
        ++draws;
    }
    int draws = 0;
};

class DemoDialog : public CDialog {
public:
    explicit DemoDialog(CWnd* parent = nullptr) : CDialog(IDD_DEMO, parent)
    {
        ON_BN_CLICKED(IDC_DEMO_APPLY, &DemoDialog::OnApply);
        ON_BN_CLICKED(IDC_DEMO_SWATCH, &DemoDialog::OnSwatch);
        ON_EN_CHANGE(IDC_DEMO_TENSION, &DemoDialog::OnTensionChange);
        ON_CBN_SELCHANGE(IDC_DEMO_DEVICE, &DemoDialog::OnDeviceChange);
        ON_NOTIFY(TCN_SELCHANGING, IDC_DEMO_TAB, &DemoDialog::OnTabChanging);
        ON_NOTIFY(TCN_SELCHANGE, IDC_DEMO_TAB, &DemoDialog::OnTabChange);
        ON_MESSAGE(WM_APP + 1, &DemoDialog::OnWorkerMessage);
    }

    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        // The control must already exist from the template, since this attaches the member object
        // to it.
        gradient.SubclassDlgItem(IDC_DEMO_GRADIENT, this);
        swatch.SubclassDlgItem(IDC_DEMO_SWATCH, this);
        SetDlgItemText(IDC_DEMO_TENSION, "300");
        auto* device = static_cast<CComboBox*>(GetDlgItem(IDC_DEMO_DEVICE));
        device->AddString("CPU threads");
        device->AddString("GPU");
        device->SetCurSel(0);
        auto* list = static_cast<CListBox*>(GetDlgItem(IDC_DEMO_LIST));
        for (const char* s : {"Si [110]", "SrTiO3 [001]", "Au [111]", "GaN [11-20]"})
            list->AddString(s);
        list->SetCurSel(1);
        auto* report = static_cast<CListCtrl*>(GetDlgItem(IDC_DEMO_REPORT));
        report->InsertColumn(0, "Detector", LVCFMT_LEFT, 70);
        report->InsertColumn(1, "mrad", LVCFMT_LEFT, 50);
        report->InsertItem(0, "HAADF");
        // InsertItem fills column 0 only, and the row must exist before its second column is set.
        report->SetItemText(0, 1, "80-200");
        report->InsertItem(1, "BF");
        report->SetItemText(1, 1, "0-10");
        auto* tab = static_cast<CTabCtrl*>(GetDlgItem(IDC_DEMO_TAB));
        tab->InsertItem(0, "Probe");
        tab->InsertItem(1, "Sample");
        tab->InsertItem(2, "Output");
        tab->SetCurSel(0);
        auto* slider = static_cast<CSliderCtrl*>(GetDlgItem(IDC_DEMO_SLIDER));
        // The range comes first so that the position lies inside it when set.
        slider->SetRange(0, 50);
        slider->SetPos(20);
        static_cast<CSpinButtonCtrl*>(GetDlgItem(IDC_DEMO_SPIN))->SetRange(0, 10);
        auto* progress = static_cast<CProgressCtrl*>(GetDlgItem(IDC_DEMO_PROGRESS));
        progress->SetRange32(0, 100);
        progress->SetPos(60);
        auto* scroll = static_cast<CScrollBar*>(GetDlgItem(IDC_DEMO_SCROLL));
        scroll->SetScrollRange(0, 100);
        scroll->SetScrollPos(30);
        CheckDlgButton(IDC_DEMO_PRECESSION, 1);
        return TRUE;
    }

    // Keys are noted before the base class sees them, so those it consumes for dialog navigation
    // are recorded too.
    BOOL PreTranslateMessage(MSG* msg) override
    {
        if (msg->message == WM_KEYDOWN)
            keys.push_back({msg->hwnd, UINT(msg->wParam)});
        return CDialog::PreTranslateMessage(msg);
    }

    void OnCancel() override
    {
        // Counted before the check, so a refused attempt shows as well.
        ++cancels;
        if (!refuseClose)
            CDialog::OnCancel();
    }

    void OnLButtonDown(UINT, CPoint point) override { downs.push_back(point); }
    void OnApply() { ++applies; }
    void OnSwatch() { ++swatchClicks; }
    void OnTensionChange() { tensionChanges.push_back(GetDlgItemText(IDC_DEMO_TENSION)); }
    void OnDeviceChange() { deviceSel = static_cast<CComboBox*>(GetDlgItem(IDC_DEMO_DEVICE))->GetCurSel(); }
    // A nonzero result to TCN_SELCHANGING keeps the current tab.
    void OnTabChanging(NMHDR*, LRESULT* result) { *result = lockTabs ? 1 : 0; }
    void OnTabChange(NMHDR*, LRESULT*) { ++tabChanges; }
    LRESULT OnWorkerMessage(WPARAM w, LPARAM)
    {
        workerValue = int(w);
        return 0;
    }

    struct Key {
        HWND hwnd;
        UINT vk;
    };
    GradientWnd gradient;
    SwatchButton swatch;
    std::vector<Key> keys;
    std::vector<CPoint> downs;
    std::vector<std::string> tensionChanges;
    // deviceSel stays -1 until OnDeviceChange first runs.
    int applies = 0, swatchClicks = 0, cancels = 0, deviceSel = -1, tabChanges = 0, workerValue = 0;
    bool refuseClose = false, lockTabs = false;
};
