#include "sample/dialogs/MultisliceOptionsDlg.h"

#include "params/MainParams.h"
#include "platform/Format.h"
#include "platform/ui/Services.h"

intptr_t CMultisliceOptionsDlg::DoModal()
{
    if (!m_pMultiSlice || !m_pParams)
        return IDCANCEL;
    return CKVDialog::DoModal();
}

void CMultisliceOptionsDlg::DoDataExchange(CDataExchange* pDX)
{
    CKVDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_TAB, m_Tab);
}

BOOL CMultisliceOptionsDlg::UpdateData(BOOL save)
{
    BOOL any = FALSE;
    if (save) {
        any |= CKVDialog::UpdateData(TRUE);
        if (m_CreatePage.m_hWnd)
            any |= m_CreatePage.UpdateData(TRUE);
        if (m_SetupPage.m_hWnd)
            any |= m_SetupPage.UpdateData(TRUE);
    } else {
        if (m_CreatePage.m_hWnd)
            any |= m_CreatePage.UpdateData(FALSE);
        if (m_SetupPage.m_hWnd)
            any |= m_SetupPage.UpdateData(FALSE);
        any |= CKVDialog::UpdateData(FALSE);
    }
    return any;
}

BOOL CMultisliceOptionsDlg::OnInitDialog()
{
    m_CreatePage.m_pLog = m_SetupPage.m_pLog = m_pLog;
    m_CreatePage.m_bToolTips = m_SetupPage.m_bToolTips = m_bToolTips;
    m_CreatePage.m_pMultiSlice = m_pMultiSlice;
    m_CreatePage.m_pParams = m_pParams;
    m_SetupPage.m_pParams = m_pParams;
    m_SetupPage.m_pSliceObserver = m_pSliceObserver;
    if (m_pParams) {
        const CMultiSliceParams& ms = m_pParams->m_MSParams;
        CMSSetupCreateSlcDlg& page = m_CreatePage;
        page.m_nNX = ms.m_nNX;
        page.m_nNY = ms.m_nNY;
        // The library's slice count replaces the one asked for, so 0 is no setting yet. A variant count
        // stays as it is: 0 is refused, never made 1 without a word.
        page.m_nSlices = ms.m_nSlices > 0 ? ms.m_nSlices : 1;
        page.m_nVariants = ms.m_nVariants;
        // What a file held that is no number shows as it stood, to be refused by the field's label.
        using P = CMSSetupCreateSlcDlg;
        page.m_Held.HoldUnread(P::IDC_NX, ms, &ms.m_nNX, page.m_nNX);
        page.m_Held.HoldUnread(P::IDC_NY, ms, &ms.m_nNY, page.m_nNY);
        page.m_Held.HoldUnread(P::IDC_SLICES, ms, &ms.m_nSlices, page.m_nSlices);
        page.m_Held.HoldUnread(P::IDC_VARIANTS, ms, &ms.m_nVariants, page.m_nVariants);
        page.m_Held.HoldUnread(P::IDC_ABSORPTION_FACTOR, ms, &ms.m_fAbsorption, ms.m_fAbsorption);
        using D = CMSSetupSetupSlcDlg;
        m_SetupPage.m_Held.HoldUnread(D::IDC_REPEAT_X, ms, &ms.m_nRepeatX, ms.m_nRepeatX);
        m_SetupPage.m_Held.HoldUnread(D::IDC_REPEAT_Y, ms, &ms.m_nRepeatY, ms.m_nRepeatY);
    }

    CWnd* tab = GetDlgItem(IDC_TAB);
    if (tab && !m_Tab.m_hWnd)
        m_Tab.SubclassDlgItem(IDC_TAB, this);
    if (m_Tab.m_hWnd) {
        // The window layer's tab control only carries the tabs; its pages are windows of the dialog
        // that lie over its display area.
        m_CreatePage.Create(CMSSetupCreateSlcDlg::IDD, this);
        m_CreatePage.ShowWindow(SW_HIDE);
        m_SetupPage.Create(CMSSetupSetupSlcDlg::IDD, this);
        m_SetupPage.ShowWindow(SW_HIDE);
        m_Tab.DeleteAllItems();
        m_Tab.InsertItem(0, "Slice Creation");
        m_Tab.InsertItem(1, "Slice Data Setup");
    }
    if (m_CreatePage.m_hWnd)
        m_CreatePage.UpdateData(FALSE);
    if (m_SetupPage.m_hWnd)
        m_SetupPage.UpdateData(FALSE);

    int tabIndex = 0;
    if (m_pParams) {
        m_pParams->m_nSampleSetupTab = m_pParams->m_nSampleSetupTab > 0 ? 1 : 0;
        tabIndex = m_pParams->m_nSampleSetupTab;
    }
    if (m_Tab.m_hWnd)
        m_Tab.SetCurSel(tabIndex);
    // The window system would place the pages when the dialog first shows; its size is final now.
    PlacePages();

    CKVDialog::OnInitDialog();
    CreateToolTips({{IDOK, "Close and apply the changes."}});
    return TRUE;
}

void CMultisliceOptionsDlg::PlacePages()
{
    if (!m_Tab.m_hWnd)
        return;
    CRect area;
    m_Tab.GetWindowRect(&area);
    ScreenToClient(&area);
    m_Tab.AdjustRect(FALSE, &area);
    area.left -= 1;
    area.right -= 1;
    for (CDialog* page : {static_cast<CDialog*>(&m_CreatePage), static_cast<CDialog*>(&m_SetupPage)})
        if (page->m_hWnd) {
            page->MoveWindow(area);
            page->ShowWindow(SW_HIDE);
        }
    ShowSelectedPage();
}

void CMultisliceOptionsDlg::ShowSelectedPage()
{
    if (!m_Tab.m_hWnd)
        return;
    CDialog& shown = m_Tab.GetCurSel() == 1 ? static_cast<CDialog&>(m_SetupPage) : static_cast<CDialog&>(m_CreatePage);
    if (shown.m_hWnd)
        shown.ShowWindow(SW_SHOW);
}

void CMultisliceOptionsDlg::OnSelchangeTab(NMHDR* /*header*/, LRESULT* result)
{
    UpdateData(TRUE);
    if (m_CreatePage.m_hWnd)
        m_CreatePage.ShowWindow(SW_HIDE);
    if (m_SetupPage.m_hWnd)
        m_SetupPage.ShowWindow(SW_HIDE);
    const int selected = m_Tab.GetCurSel();
    if (selected == 1 && m_SetupPage.m_hWnd) {
        m_SetupPage.UpdateSequenceList();
        m_SetupPage.UpdateSliceList();
        m_SetupPage.ShowWindow(SW_SHOW);
    } else if (selected == 0 && m_CreatePage.m_hWnd) {
        m_CreatePage.ShowWindow(SW_SHOW);
    }
    if (m_pParams && selected >= 0)
        m_pParams->m_nSampleSetupTab = selected;
    UpdateData(FALSE);
    if (result)
        *result = 0;
}

void CMultisliceOptionsDlg::OnOK()
{
    // Every number field of both pages goes through the range table: one that is no number in its
    // range is refused by its label, on its page, and the dialog stays open.
    for (int tab = 0; tab < 2; ++tab) {
        CKVDialog& page = tab == 0 ? static_cast<CKVDialog&>(m_CreatePage) : static_cast<CKVDialog&>(m_SetupPage);
        if (!page.m_hWnd)
            continue;
        if (const FieldRefusal refusal = page.FindRangeRefusal()) {
            if (m_Tab.m_hWnd && m_Tab.GetCurSel() != tab) {
                m_Tab.SetCurSel(tab);
                OnSelchangeTab(nullptr, nullptr);
            }
            page.Refuse(refusal);
            return;
        }
    }
    if (!CKVDialog::UpdateData(TRUE) || (m_CreatePage.m_hWnd && !m_CreatePage.UpdateData(TRUE)) ||
        (m_SetupPage.m_hWnd && !m_SetupPage.UpdateData(TRUE)))
        return;
    if (m_pParams) {
        const CMultiSliceParams& ms = m_pParams->m_MSParams;
        // 64 bits: a repetition of up to 100 times a grid near the int limit must not wrap.
        const int64_t width = int64_t(ms.m_nNX) * ms.m_nRepeatX, height = int64_t(ms.m_nNY) * ms.m_nRepeatY;
        if (width > kMaxWaveSize || height > kMaxWaveSize) {
            MessageBox(Format("Supercell repetition causes too large slices.\nMaximum allowed slice size is (%d x %d).",
                              kMaxWaveSize, kMaxWaveSize),
                       "Error", MB_OK);
            return;
        }
        // Every value the dialog shows has passed the range table: they are the dialog's now.
        m_pParams->m_MSParams.m_strSampleSource = ValueSource::Dialog(GetWindowText());
    }
    EndDialog(IDOK);
}
