#include "setup/dialogs/CalculationParameterDlg.h"

#include <algorithm>

namespace {

const char* const kTabCaptions[CCalculationParameterDlg::kPages] = {"General Multislice", "Precession Diffraction",
                                                                     "Scanning", "4D-STEM"};

}  // namespace

CCalculationParameterDlg::CCalculationParameterDlg(CWnd* parent) : CKVDialog(IDD, parent)
{
    ON_NOTIFY(TCN_SELCHANGE, IDC_TAB, &CCalculationParameterDlg::OnSelchangeTab);
}

CCalculationParameterDlg::~CCalculationParameterDlg()
{
    // The pages go before the frame's window takes their windows with it.
    for (int i = 0; i < kPages; ++i)
        if (CKVDialog* page = Page(i); page->m_hWnd)
            page->DestroyWindow();
}

CKVDialog* CCalculationParameterDlg::Page(int tab)
{
    switch (tab) {
    case 0: return &m_GeneralPage;
    case 1: return &m_PDifPage;
    case 2: return &m_ScanPage;
    case 3: return &m_4dStemPage;
    default: return nullptr;
    }
}

BOOL CCalculationParameterDlg::OnInitDialog()
{
    m_GeneralPage.m_pParams = &m_Params;
    m_PDifPage.m_pParams = &m_Params;
    m_ScanPage.m_pParams = &m_Params;
    m_4dStemPage.m_pParams = &m_Params;
    // The pages follow the frame's log and tool-tip preference.
    for (int i = 0; i < kPages; ++i) {
        Page(i)->m_pLog = m_pLog;
        Page(i)->m_bToolTips = m_bToolTips;
    }

    // The pages lie over the tab control's display area as children of the frame, created in tab order.
    for (int i = 0; i < kPages; ++i) {
        CKVDialog* page = Page(i);
        page->Create(page->m_nIDTemplate, this);
        page->ShowWindow(SW_HIDE);
    }
    auto* tab = static_cast<CTabCtrl*>(GetDlgItem(IDC_TAB));
    if (tab) {
        tab->DeleteAllItems();
        for (int i = 0; i < kPages; ++i)
            tab->InsertItem(i, kTabCaptions[i]);
    }
    PlacePages();
    UpdateData(FALSE);

    m_Params.m_nCalcSetupTab = std::clamp(m_Params.m_nCalcSetupTab, 0, kPages - 1);
    if (tab)
        tab->SetCurSel(m_Params.m_nCalcSetupTab);
    ShowPage(m_Params.m_nCalcSetupTab);

    CKVDialog::OnInitDialog();
    CreateToolTips({
        {IDOK, "Close and apply changes."},
        {IDCANCEL, "Close and disregard any changes."},
    });
    return TRUE;
}

void CCalculationParameterDlg::PlacePages()
{
    CWnd* tab = GetDlgItem(IDC_TAB);
    if (!tab)
        return;
    CRect area;
    tab->GetWindowRect(&area);
    ScreenToClient(&area);
    static_cast<CTabCtrl*>(tab)->AdjustRect(FALSE, &area);
    for (int i = 0; i < kPages; ++i)
        if (CKVDialog* page = Page(i); page->m_hWnd) {
            page->MoveWindow(area.left - 1, area.top, area.Width(), area.Height(), FALSE);
            page->ShowWindow(SW_HIDE);
        }
}

void CCalculationParameterDlg::ShowPage(int tab)
{
    for (int i = 0; i < kPages; ++i)
        if (CKVDialog* page = Page(i); page->m_hWnd)
            page->ShowWindow(i == tab ? SW_SHOW : SW_HIDE);
}

BOOL CCalculationParameterDlg::UpdateData(BOOL save)
{
    bool ok[kPages + 1];
    if (save) {
        ok[kPages] = CKVDialog::UpdateData(TRUE) != 0;
        ok[0] = m_GeneralPage.m_hWnd ? m_GeneralPage.UpdateData(TRUE) != 0 : true;
        for (int i = 1; i < kPages; ++i)
            ok[i] = Page(i)->m_hWnd ? Page(i)->UpdateData(TRUE) != 0 : true;
    } else {
        ok[0] = m_GeneralPage.m_hWnd ? m_GeneralPage.UpdateData(FALSE) != 0 : true;
        for (int i = 1; i < kPages; ++i)
            ok[i] = Page(i)->m_hWnd ? Page(i)->UpdateData(FALSE) != 0 : true;
        ok[kPages] = CKVDialog::UpdateData(FALSE) != 0;
    }
    m_nFailedPage = -1;
    for (int i = kPages - 1; i >= 0; --i)
        if (!ok[i])
            m_nFailedPage = i;
    return std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; }) ? TRUE : FALSE;
}

FieldRefusal CCalculationParameterDlg::PageRefusal(int page)
{
    CKVDialog* p = Page(page);
    return p && p->m_hWnd ? p->FindRangeRefusal() : FieldRefusal{};
}

void CCalculationParameterDlg::OnSelchangeTab(NMHDR*, LRESULT* result)
{
    *result = 0;
    // A page is left only with values a calculation can use: the exchange would turn unreadable
    // text into 0 behind the user's back.
    const int left = m_Params.m_nCalcSetupTab;
    if (const FieldRefusal refusal = PageRefusal(left)) {
        BringPageToFront(left);
        Page(left)->Refuse(refusal);
        return;
    }
    UpdateData(TRUE);
    auto* tab = static_cast<CTabCtrl*>(GetDlgItem(IDC_TAB));
    const int selected = tab ? tab->GetCurSel() : -1;
    ShowPage(selected);
    if (selected >= 0 && selected < kPages)
        m_Params.m_nCalcSetupTab = selected;
    UpdateData(FALSE);
    *result = 0;
}

void CCalculationParameterDlg::BringPageToFront(int page)
{
    if (page < 0 || page >= kPages)
        return;
    if (auto* tab = static_cast<CTabCtrl*>(GetDlgItem(IDC_TAB)))
        tab->SetCurSel(page);
    ShowPage(page);
    m_Params.m_nCalcSetupTab = page;
}

void CCalculationParameterDlg::OnOK()
{
    // Values a calculation cannot use, as typed: the page comes to the front before its field is
    // named and focused.
    for (int page = 0; page < kPages; ++page)
        if (const FieldRefusal refusal = PageRefusal(page)) {
            BringPageToFront(page);
            Page(page)->Refuse(refusal);
            return;
        }
    if (!UpdateData(TRUE)) {
        // The page with the refused value comes to the front, its control already holding the focus.
        BringPageToFront(m_nFailedPage);
        return;
    }
    // Every field the dialog hands back has just passed the range table.
    m_Params.m_MSParams.m_strSource = ValueSource::Dialog(GetWindowText());
    EndDialog(IDOK);
}
