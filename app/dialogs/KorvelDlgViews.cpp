// The two viewer windows beside the main window: the results view on its right, the object view on
// its left (on screens too narrow for three, both in one column, the object view above), made at
// initialisation and kept docked while the main window moves.
#include "app/dialogs/KorvelDlg.h"

#include "app/dialogs/ViewDocking.h"
#include "platform/ui/UiSession.h"

#include <algorithm>

namespace {

constexpr int kDockGap = 10;

}  // namespace

void CKorvelDlg::CreateViews()
{
    LogDebug("CKorvelDlg::OnInitDialog(): creating data display windows.", 2);
    CMultiSliceParams& ms = m_Params.m_MSParams;
    GridSampling(ms, ms.m_fSamplingX, ms.m_fSamplingY);
    CRect main;
    GetWindowRect(&main);

    struct ViewSetup {
        CProbeViewDlg* view;
        CProbeViewParams* block;
        const char* caption;
        const char* failure;
        int refresh, placement, marker;
    };
    CProbeViewParams* resultBlock = nullptr;
    if (ms.m_pPVParams && ms.m_nPVParams > 0)
        resultBlock = &ms.m_pPVParams[size_t(std::clamp(m_Params.m_nResultType, 0, int(ms.m_nPVParams) - 1))];
    CProbeViewParams* objectBlock = nullptr;
    if (m_Params.m_pObjPVParams && m_Params.m_nObjPVParams > 0)
        objectBlock = &m_Params.m_pObjPVParams[size_t(
            std::clamp(m_Params.m_nObjectDisplay, 0, int(m_Params.m_nObjPVParams) - 1))];
    const ViewSetup setups[2] = {
        {&m_ResultView, resultBlock, "Calculation Results",
         "ERROR: Creation of the multislice results view window failed.", 1, 1, 0},
        {&m_ObjectView, objectBlock, "Object Data", "ERROR: Creation of the object data view window failed.", 0, 2,
         1},
    };
    for (const ViewSetup& s : setups) {
        CProbeViewDlg& v = *s.view;
        v.m_pLog = m_pLog;
        v.m_bToolTips = m_bToolTips;
        v.m_pSTEMParams = &m_Params.m_STEM;
        v.m_pMSParams = &ms;
        v.SetViewParams(s.block);
        v.SetSampling(ms.m_fSamplingX, ms.m_fSamplingY);
        v.m_nOriginReciprocal = 1;
        v.m_nOriginReal = 0;
        v.m_bZoomControls = 1;
        v.m_bRefreshButton = s.refresh;
        v.m_nOptionsPlacement = s.placement;
        v.m_PictureBox.m_crMarker = RGB(255, 255, 255);
        v.m_PictureBox.m_bMarker = static_cast<unsigned char>(s.marker);
        if (!v.Create(CProbeViewDlg::IDD, this)) {
            AddStatusMessage(s.failure);
            continue;
        }
        v.SetWindowText(s.caption);
        // Both views have options windows of the same kind: each names the view it belongs to.
        CKVDialog* const options[] = {&v.m_OptionsDlg, &v.m_StructureOptionsDlg};
        for (CKVDialog* o : options)
            if (o->m_hWnd)
                o->SetWindowText(o->GetWindowText() + " - " + s.caption);
        v.ShowWindow(SW_HIDE);
        CRect r;
        v.GetWindowRect(&r);
        // The first paint docks them; until then they wait hidden beside the main window.
        const int x = s.view == &m_ResultView ? main.right + 60 : main.right + 20;
        const int y = s.view == &m_ResultView ? (main.top + main.bottom) / 2 : main.top;
        v.MoveWindow(x, y, r.Width(), r.Height(), FALSE);
    }
    if (m_ObjectView.m_hWnd) {
        m_ObjectView.InitScanFrame();
        const bool frame = ms.m_nCalcType == CalcScanImage && !ms.m_Slices.empty();
        m_ObjectView.m_ScanFrame.m_bDrawFrame = frame ? 1 : 0;
        m_ObjectView.m_ScanFrame.m_bDrawPoints = frame ? 1 : 0;
    }
}

void CKorvelDlg::DestroyViews()
{
    for (CProbeViewDlg* v : {&m_ResultView, &m_ObjectView})
        if (v->m_hWnd) {
            v->StopRefreshTimer();
            v->DestroyWindow();
        }
}

int CKorvelDlg::DockViews(const CRect* rect)
{
    if (!rect || !m_hWnd || !IsWindow(m_hWnd))
        return 0;
    DockViewsBeside(*rect, false);
    return 1;
}

void CKorvelDlg::DockViewsBeside(const CRect& main, bool moveMain)
{
    const ViewDockPlan plan = PlanDocking(main, moveMain);
    // The move's notification docks again, to the same columns.
    if (plan.main != main)
        MoveWindow(plan.main.left, plan.main.top, plan.main.Width(), plan.main.Height(), TRUE);
    if (m_ResultView.m_hWnd)
        m_ResultView.SetDockArea(plan.right.area, plan.right.top, plan.right.rightAligned ? TRUE : FALSE);
    if (m_ObjectView.m_hWnd)
        m_ObjectView.SetDockArea(plan.left.area, plan.left.top, plan.left.rightAligned ? TRUE : FALSE);
}

void CKorvelDlg::RedockViews()
{
    // Before the first paint the views wait for their first docking.
    if (m_bFirstPaint || !m_hWnd)
        return;
    CRect r;
    GetWindowRect(&r);
    DockViewsBeside(r, false);
}

ViewDockPlan CKorvelDlg::PlanDocking(const CRect& main, bool moveMain) const
{
    auto sizes = [](const CProbeViewDlg& view) {
        ViewDockSizes s;
        if (view.m_hWnd) {
            s.largest = view.GetLargestWindowSize();
            s.smallest = view.GetSmallestWindowSize();
            s.wanted = view.GetWantedWindowSize();
            s.shown = view.IsWindowVisible() != 0;
        }
        return s;
    };
    return PlanViewDocking(UiSession::Current().Backend().GetWorkArea(), main, sizes(m_ObjectView),
                           sizes(m_ResultView), kDockGap, moveMain);
}

void CKorvelDlg::OnPaint()
{
    CKVDialog::OnPaint();
    if (m_bFirstPaint) {
        m_bFirstPaint = 0;
        // The first docking may shift the main window sideways to make room for both views; later
        // ones follow wherever the user puts it.
        CRect r;
        GetWindowRect(&r);
        DockViewsBeside(r, true);
    }
}

LRESULT CKorvelDlg::OnWindowPosChanged(WPARAM, LPARAM)
{
    if (!m_hWnd || !IsWindow(m_hWnd))
        return 0;
    CRect r;
    GetWindowRect(&r);
    if (IsWindowVisible() && CPoint(r.left, r.top) != m_ptLastPos)
        DockViews(&r);
    m_ptLastPos = CPoint(r.left, r.top);
    return 0;
}

void CKorvelDlg::OnResultReleasing(const float* array, uint64_t count)
{
    const auto begin = reinterpret_cast<uintptr_t>(array);
    const auto end = begin + count * sizeof(float);
    for (CProbeViewDlg* v : {&m_ResultView, &m_ObjectView}) {
        const auto shown = reinterpret_cast<uintptr_t>(v->m_pData);
        if (v->m_pData && shown >= begin && shown < end) {
            v->StopRefreshTimer();
            v->m_pData = nullptr;
            v->m_nShownDataNX = v->m_nShownDataNY = 0;
        }
    }
}
