/*
 * Exchanges the precession tilt range and step, and derives two info texts from the parameter set:
 * the angular size of one Fourier pixel and the number of beam tilts. A change to the range or
 * step is first read into the set, then the texts are recomputed and written straight to their
 * controls. m_bExchanging keeps those change handlers quiet while an exchange is running.
 */
#include "setup/dialogs/CalcParamPDifDlg.h"

#include "params/MainParams.h"
#include "platform/Format.h"
#include "setup/run/PrecessionTilt.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

CCalcParamPDifDlg::CCalcParamPDifDlg(CWnd* parent) : CKVDialog(IDD, parent)
{
    ON_EN_CHANGE(IDC_PRECESSION_MIN, &CCalcParamPDifDlg::OnChangeTiltParams);
    ON_EN_CHANGE(IDC_PRECESSION_MAX, &CCalcParamPDifDlg::OnChangeTiltParams);
    ON_CBN_SELCHANGE(IDC_PRECESSION_STEP, &CCalcParamPDifDlg::OnChangeTiltParams);
}

CCalcParamPDifDlg::~CCalcParamPDifDlg() = default;

void CCalcParamPDifDlg::DoDataExchange(CDataExchange* pDX)
{
    CKVDialog::DoDataExchange(pDX);
    if (!m_pParams)
        return;
    // Puts back the earlier value instead of clearing the flag, so an exchange nested in another
    // does not lift the outer one's guard. The destructor also does this when an exception ends
    // the exchange.
    struct Busy {
        bool& flag;
        bool was;
        explicit Busy(bool& f) : flag(f), was(f) { flag = true; }
        ~Busy() { flag = was; }
    } busy(m_bExchanging);
    CMultiSliceParams& ms = m_pParams->m_MSParams;
    DDX_FloatText(pDX, IDC_PRECESSION_MIN, ms.m_fPrecessionMin);
    DDX_FloatText(pDX, IDC_PRECESSION_MAX, ms.m_fPrecessionMax);
    // The set holds the list index, not the step: 0 is the entry "1" and 9 the entry "10".
    DDX_CBIndex(pDX, IDC_PRECESSION_STEP, ms.m_nPrecessionStep);
    DDX_Text(pDX, IDC_SAMPLING_INFO, m_strSamplingInfo);
    DDX_Text(pDX, IDC_TILT_COUNT, m_strTiltCountInfo);
}

BOOL CCalcParamPDifDlg::OnInitDialog()
{
    auto* steps = static_cast<CComboBox*>(GetDlgItem(IDC_PRECESSION_STEP));
    // Done before the base initialisation, so the entries exist when an index is to be selected. A
    // list that already has entries keeps them.
    if (steps && steps->GetCount() == 0) {
        std::vector<std::string> entries;
        for (int i = 1; i <= 10; ++i)
            entries.push_back(Format("%d", i));
        steps->SetStrings(entries);
    }
    // A step outside the list (an older or edited parameter file) is shown as the nearest one.
    if (steps && m_pParams)
        m_pParams->m_MSParams.m_nPrecessionStep = std::clamp(m_pParams->m_MSParams.m_nPrecessionStep, 0, steps->GetCount() - 1);
    // Passes 0 because the exchange carries the texts to the controls when the page is loaded.
    UpdateTiltInfo(0);
    CKVDialog::OnInitDialog();
    CreateToolTips({
        {IDC_PRECESSION_MIN, "Set the minimum angle of precession tilts [mrad]"},
        {IDC_PRECESSION_MAX, "Set the maximum angle of precession tilts [mrad]"},
        {IDC_PRECESSION_STEP, "Tilt precession step size in Fourier pixels. (1=accuracy ... 10=speed)"},
        {IDC_SAMPLING_INFO, "Smallest numerical tilt sampling rate (step 1) [mrad]"},
        {IDC_TILT_COUNT, "Estimated number of beam tilts used in precession calculations"},
    });
    return TRUE;
}

void CCalcParamPDifDlg::UpdateTiltInfo(int refresh)
{
    m_strSamplingInfo = "Unknown. Setup sample first.";
    m_strTiltCountInfo = "Unknown.";
    if (m_pParams) {
        const CMultiSliceParams& ms = m_pParams->m_MSParams;
        // The calculation's grid and supercell: the repeated slice grid and cell.
        const int64_t gx = static_cast<int64_t>(ms.m_nRepeatX) * ms.m_nNX;
        // The products are formed in 64 bits: 50000 repeats of 50000 pixels give 2500000000, which
        // fails the INT32_MAX test below instead of overflowing an int.
        const int64_t gy = static_cast<int64_t>(ms.m_nRepeatY) * ms.m_nNY;
        const float lx = static_cast<float>(ms.m_nRepeatX) * ms.m_fCellX;
        const float ly = static_cast<float>(ms.m_nRepeatY) * ms.m_fCellY;
        const float lambda = CSTEMParams::WavelengthFromHighTension(m_pParams->m_STEM.m_fHighTension);
        if (gx > 0 && gy > 0 && gx <= INT32_MAX && gy <= INT32_MAX && lx > 0.0f && ly > 0.0f && lambda > 0.0f &&
            std::isfinite(lambda)) {
            const unsigned n = CountPrecessionTilts(m_pParams->m_STEM, ms, static_cast<int>(gx), static_cast<int>(gy), lx, ly);
            // lambda / l is the angle of one Fourier pixel in rad, and the factor 1000 makes it
            // mrad: a lambda of 0.002 and a cell of 4 in the same length unit give 0.50.
            m_strSamplingInfo = Format("(%7.2f, %7.2f)", static_cast<double>(1000.0f * lambda / lx),
                                       static_cast<double>(1000.0f * lambda / ly));
            m_strTiltCountInfo = Format("%u", n);
        }
    }
    // Writes just the two info controls; a full UpdateData(FALSE) would also rewrite the edit the
    // user is typing in.
    if (refresh && m_hWnd && IsWindowVisible()) {
        SetDlgItemText(IDC_SAMPLING_INFO, m_strSamplingInfo);
        SetDlgItemText(IDC_TILT_COUNT, m_strTiltCountInfo);
        for (int id : {IDC_SAMPLING_INFO, IDC_TILT_COUNT})
            if (CWnd* w = GetDlgItem(id))
                w->RedrawWindow();
    }
}

void CCalcParamPDifDlg::OnChangeTiltParams()
{
    if (m_bExchanging)
        return;
    // UpdateTiltInfo works on the set, so the page is read first. The exchange also reads the old
    // info texts into their members, which the recomputation then replaces.
    UpdateData(TRUE);
    UpdateTiltInfo(1);
}

std::vector<CKVDialog::NumberField> CCalcParamPDifDlg::NumberFields() const
{
    // A range ending below its start as typed holds no tilt.
    float minimum = 0.0f;
    // The typed minimum becomes the lower end for the maximum; an unreadable one leaves the
    // maximum its fixed range.
    const bool read = ReadFloatText(GetDlgItemText(IDC_PRECESSION_MIN), minimum, true) == NumberText::Number;
    return {
        {IDC_PRECESSION_MIN, InputRange::PrecessionMin},
        {IDC_PRECESSION_MAX, read ? RangeFrom(InputRange::PrecessionMax, minimum) : InputRange::PrecessionMax},
    };
}
