// The sample in the object view: what it shows (structure of the object or a slice, summed phase,
// amplitude or phase of one slice), the maximum thickness trackbar, and the scan frame switches.
#include "app/dialogs/KorvelDlg.h"

#include "app/ObjectData.h"
#include "platform/Format.h"

#include <algorithm>

namespace {

const char* kSetupPrefix = "CKorvelDlg::SetupSliceList: ";
const char* kUpdatePrefix = "CKorvelDlg::UpdateObjViewContent: ";

}  // namespace

// Fits the thickness slider to the slice stack. Position k means the plane after k slices: 0 is
// the entrance plane, s the whole stack. On the first fill, or the first after an empty stack,
// oldMax is 0 and the slider goes to s; later fills keep the chosen position and only cut it to s.
// With 25 of 40 slices chosen, a new stack of 10 gives 10, and going back to 40 leaves it at 10.
int CKorvelDlg::SetupObjectSliceList()
{
    LogDebug(std::string(kSetupPrefix) + "initializing object thickness slider control.", 3);
    CMultiSliceParams& ms = m_Params.m_MSParams;
    const int s = int(ms.m_SliceStack.size());
    auto* slider = dynamic_cast<CSliderCtrl*>(GetDlgItem(IDC_OBJ_THICKNESS));
    const int oldMax = m_nObjThicknessMax;
    m_nObjThicknessMax = s;
    if (slider)
        slider->SetRange(0, s);
    int position = oldMax != 0 ? ms.m_nObjectSlices : s;
    position = std::min(position, s);
    ms.m_nObjectSlices = position;
    if (slider)
        slider->SetPos(position);
    if (CWnd* w = GetDlgItem(IDC_OBJ_THICKNESS))
        w->EnableWindow(s > 0);
    if (CWnd* w = GetDlgItem(IDC_BUTTON_CALCULATE))
        w->EnableWindow(s > 0);
    m_strObjThickness = position <= 0 ? "0.00 nm, Entrance" : ms.GetStackLabel(position - 1);
    if (CWnd* w = GetDlgItem(IDC_OBJ_THICKNESS_TEXT))
        w->SetWindowText(m_strObjThickness);
    return 1;
}

// Gives the view the display block of this type, stamped with the buffer's size, so m_nObjNX and
// m_nObjNY must be current; UpdateObjViewContent therefore calls it after its resize. A type past
// the last block shares that block: with 3 blocks, type 4 uses block 2.
void CKorvelDlg::AttachObjectBlock(int type)
{
    // Zero blocks must leave here: std::clamp with an upper bound of -1 under a lower bound of 0
    // is undefined.
    if (!m_Params.m_pObjPVParams || m_Params.m_nObjPVParams == 0)
        return;
    CProbeViewParams& block = m_Params.m_pObjPVParams[size_t(std::clamp(type, 0, int(m_Params.m_nObjPVParams) - 1))];
    block.m_nDataNX = int(m_nObjNX);
    block.m_nDataNY = int(m_nObjNY);
    m_ObjectView.SetViewParams(&block);
}

void CKorvelDlg::SetObjectScanFrameSwitches()
{
    const CMultiSliceParams& ms = m_Params.m_MSParams;
    const unsigned char on = ms.m_nCalcType == CalcScanImage && !ms.m_Slices.empty() ? 1 : 0;
    m_ObjectView.m_ScanFrame.m_bDrawFrame = on;
    m_ObjectView.m_ScanFrame.m_bDrawPoints = on;
}

// Types 0 and 1 have the view prepare a structure drawing and set m_nContent to 0; types 2 to 4
// use values computed into m_pObjData and set it to 1. The buffer is sized first, then filled,
// then handed to the view with its display block. A failed resize returns 0 before the view is
// touched.
int CKorvelDlg::UpdateObjViewContent()
{
    LogDebug(std::string(kUpdatePrefix) + "init.", 2);
    CMultiSliceParams& ms = m_Params.m_MSParams;
    const int type = std::clamp(m_Params.m_nObjectDisplay, 0, 4);
    const int s = int(ms.m_SliceStack.size());
    // Slider position 0 still selects slice 1; only an empty stack gives 0.
    const int d = s < 1 ? s : std::clamp(ms.m_nObjectSlices, 1, s);
    GridSampling(ms, ms.m_fSamplingX, ms.m_fSamplingY);

    // A stack entry naming no slice record counts as a missing slice.
    CSliceParams* slice = objectdata::CurrentSlice(ms, d);
    unsigned w = 0, h = 0;
    objectdata::DataSize(ms, slice, w, h);
    // A size of 0 x 0 leaves the buffer as it is; any other size resizes it only if a side
    // differs.
    if (!(w == m_nObjNX && h == m_nObjNY) && !(w == 0 && h == 0)) {
        if (!ResizeObjData(w, h) || (!m_pObjData && w != 0 && h != 0)) {
            AddStatusMessage(Format("Error: Failed to allocate memory for new object data size (%d x %d).", int(w),
                                    int(h)));
            return 0;
        }
    }

    const bool current = d >= 1 && d <= s && slice != nullptr;
    switch (type) {
    case 0:
        LogDebug(std::string(kUpdatePrefix) + "preparing object structure image.", 3);
        if (m_ObjectView.m_hWnd)
            m_ObjectView.PrepareObjectStructure();
        m_ObjectView.m_nContent = 0;
        break;
    case 1:
        LogDebug(std::string(kUpdatePrefix) + "preparing slice structure image.", 3);
        if (m_ObjectView.m_hWnd)
            m_ObjectView.PrepareSliceStructure();
        m_ObjectView.m_nContent = 0;
        break;
    case 2:
        if (s >= 1) {
            LogDebug(std::string(kUpdatePrefix) + "calculating sum of phase gratings.", 3);
            objectdata::SumPhaseGratings(ms, m_pObjData, m_nObjNX, m_nObjNY, m_pLog);
        }
        m_ObjectView.m_nContent = 1;
        break;
    default:
        // The slice is dereferenced for the call, so a stack position without a record skips the
        // fill.
        if (current) {
            LogDebug(std::string(kUpdatePrefix) + (type == 3 ? "calculating current slice amplitude function."
                                                             : "calculating current slice phase function."),
                     3);
            objectdata::FillSliceFunction(ms, *slice, type, m_pObjData, m_nObjNX, m_nObjNY);
        }
        m_ObjectView.m_nContent = 1;
        break;
    }

    AttachObjectBlock(type);
    if (m_ObjectView.m_hWnd) {
        m_ObjectView.SetSampling(ms.m_fSamplingX, ms.m_fSamplingY);
        m_ObjectView.SetMarkerPosition(ms.m_fScanOffsetX, ms.m_fScanOffsetY);
        m_ObjectView.m_ScanFrame.m_crFrame = 0x808080;
        m_ObjectView.m_ScanFrame.m_crPoints = 0xFFFFFF;
        m_ObjectView.UpdateScanFrame();
        SetObjectScanFrameSwitches();
        m_ObjectView.SetBitmap(m_pObjData);
        m_ObjectView.UpdateLayout(TRUE);
        m_ObjectView.Invalidate();
        m_ObjectView.UpdateWindow();
        RedockViews();
    } else {
        SetObjectScanFrameSwitches();
    }
    Log("Object data view updated.");
    return 1;
}

void CKorvelDlg::OnSelchangeCalculationType()
{
    // The new choice has to reach m_nCalcType before the switches are derived from it. The picture
    // is then set again from the data the view already holds, without recalculating it.
    SyncControls(1);
    SetObjectScanFrameSwitches();
    if (m_ObjectView.m_hWnd) {
        m_ObjectView.UpdateLayout(FALSE);
        m_ObjectView.SetBitmap(m_ObjectView.m_pData);
        m_ObjectView.UpdateLayout(TRUE);
        m_ObjectView.UpdateData(FALSE);
    }
    SyncControls(0);
}

void CKorvelDlg::OnSelchangeObjectType()
{
    SyncControls(1);
    AttachObjectBlock(m_Params.m_nObjectDisplay);
    UpdateObjViewContent();
    SyncControls(0);
}

// The members are read first because both the label and the picture depend on the new
// m_nObjectSlices.
void CKorvelDlg::OnObjectThicknessScroll()
{
    SyncControls(1);
    const int k = m_Params.m_MSParams.m_nObjectSlices;
    m_strObjThickness = k <= 0 ? "0.00 nm, Entrance plane" : m_Params.m_MSParams.GetStackLabel(k - 1);
    UpdateObjViewContent();
    SyncControls(0);
}

// Runs before the slice records change and drops the view's structure list; SlicesChanged builds
// it again from the new records.
void CKorvelDlg::SliceObserver::SlicesChanging()
{
    if (m_owner.m_ObjectView.m_hWnd)
        m_owner.m_ObjectView.ReleaseStructureList();
}

void CKorvelDlg::SliceObserver::SlicesChanged()
{
    const int type = std::clamp(m_owner.m_Params.m_nObjectDisplay, 0, 4);
    // Types 2 to 4 show no structure. Switching to type 0 or 1 later prepares it through
    // UpdateObjViewContent.
    if (!m_owner.m_ObjectView.m_hWnd || type > 1)
        return;
    if (type == 0)
        m_owner.m_ObjectView.PrepareObjectStructure();
    else
        m_owner.m_ObjectView.PrepareSliceStructure();
}
