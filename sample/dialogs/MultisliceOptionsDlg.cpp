#include "sample/dialogs/MultisliceOptionsDlg.h"

#include "params/MainParams.h"
#include "platform/Format.h"
#include "platform/ui/Services.h"
#include "sample/SliceValues.h"

#include <tuple>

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
    TakeRecordTexts();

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

void CMultisliceOptionsDlg::TakeRecordTexts()
{
    if (!m_pParams)
        return;
    const CMultiSliceParams& ms = m_pParams->m_MSParams;
    using P = CMSSetupCreateSlcDlg;
    using D = CMSSetupSetupSlcDlg;
    const auto take = [&ms](CKVDialog& page, CHeldNumberTexts& held, int id, const void* member) {
        if (!page.m_hWnd)
            return;
        // A text that was no number names the file it came from.
        const CParamBlock::UnreadValue* note = ms.FindUnread(member);
        held.TakeRecordText(id, page.GetDlgItemText(id),
                            note && !note->source.empty() ? note->source : ms.m_strSampleSource);
    };
    take(m_CreatePage, m_CreatePage.m_Held, P::IDC_NX, &ms.m_nNX);
    take(m_CreatePage, m_CreatePage.m_Held, P::IDC_NY, &ms.m_nNY);
    take(m_CreatePage, m_CreatePage.m_Held, P::IDC_SLICES, &ms.m_nSlices);
    take(m_CreatePage, m_CreatePage.m_Held, P::IDC_VARIANTS, &ms.m_nVariants);
    take(m_CreatePage, m_CreatePage.m_Held, P::IDC_ABSORPTION_FACTOR, &ms.m_fAbsorption);
    take(m_SetupPage, m_SetupPage.m_Held, D::IDC_REPEAT_X, &ms.m_nRepeatX);
    take(m_SetupPage, m_SetupPage.m_Held, D::IDC_REPEAT_Y, &ms.m_nRepeatY);
}

void CMultisliceOptionsDlg::TakeCreationValues()
{
    if (!m_pParams)
        return;
    CMultiSliceParams& ms = m_pParams->m_MSParams;
    using P = CMSSetupCreateSlcDlg;
    for (auto [id, member, value] : {std::tuple{P::IDC_NX, &ms.m_nNX, m_CreatePage.m_nNX},
                                     std::tuple{P::IDC_NY, &ms.m_nNY, m_CreatePage.m_nNY},
                                     std::tuple{P::IDC_VARIANTS, &ms.m_nVariants, m_CreatePage.m_nVariants},
                                     std::tuple{P::IDC_SLICES, &ms.m_nSlices, m_CreatePage.m_nSlices}}) {
        *member = value;
        if (!m_CreatePage.m_Held.Holds(id))
            ms.ForgetUnread(member);
    }
    ms.m_nRepeatZ = 1;
}

ValueRefusal CMultisliceOptionsDlg::FindFieldRefusal(CKVDialog*& page, int& id)
{
    const std::string typed = ValueSource::Dialog(GetWindowText());
    const auto find = [&](CKVDialog& p, const CHeldNumberTexts& held, const std::vector<NumberField>& fields) {
        ValueRefusal refusal;
        if (!p.m_hWnd)
            return refusal;
        for (const NumberField& f : fields) {
            if (!CheckNumberField(&p, f.id, f.range))
                continue;
            const std::string text = p.GetDlgItemText(f.id);
            const std::string* source = held.RecordSource(f.id, text);
            page = &p;
            id = f.id;
            // The record's value as it stood; a typed text in quotes, as typed.
            refusal = {f.label, source ? text : "\"" + text + "\"", RangeText(f.range), source ? *source : typed};
            break;
        }
        return refusal;
    };
    if (ValueRefusal refusal = find(m_CreatePage, m_CreatePage.m_Held, m_CreatePage.NumberFields()))
        return refusal;
    // The repetition makes the wave of the grid the creation page sets.
    std::vector<NumberField> repetition = m_SetupPage.NumberFields();
    for (NumberField& f : repetition) {
        const bool x = f.id == CMSSetupSetupSlcDlg::IDC_REPEAT_X;
        f.range = RepetitionRange(x ? InputRange::RepeatX : InputRange::RepeatY,
                                  x ? m_CreatePage.m_nNX : m_CreatePage.m_nNY).range;
    }
    return find(m_SetupPage, m_SetupPage.m_Held, repetition);
}

void CMultisliceOptionsDlg::RefuseCreation(const ValueRefusal& refusal)
{
    const std::string message = SliceRefusalMessage(refusal);
    Log(message);
    MessageBox(message, "Error", MB_OK | MB_ICONERROR);
}

bool CMultisliceOptionsDlg::CheckCreationValues()
{
    if (!m_pParams)
        return false;
    CKVDialog* page = nullptr;
    int id = 0;
    // The record takes the fields' values only when the creation starts.
    ValueRefusal refusal = FindFieldRefusal(page, id);
    if (!refusal)
        refusal = FindSliceValueRefusal(*m_pParams, false);
    if (!refusal)
        return true;
    RefuseCreation(refusal);
    if (page) {
        // The refused field's page in front, its text selected to be typed over.
        const int tab = page == &m_SetupPage ? 1 : 0;
        if (m_Tab.m_hWnd && m_Tab.GetCurSel() != tab) {
            m_Tab.SetCurSel(tab);
            OnSelchangeTab(nullptr, nullptr);
        }
        page->GotoDlgCtrl(page->GetDlgItem(id));
    }
    return false;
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
