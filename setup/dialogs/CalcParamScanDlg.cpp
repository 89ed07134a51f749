/*
 * Edits the scan frame and the number of probe positions, and shows the horizontal sampling that
 * follows from them, the frame width divided by the columns. Buttons and the spin control check
 * that the fields hold numbers, read the page into the set, alter the set and write the page back;
 * most of them do so through Change. Typing a column count or a width takes a lighter path without
 * an exchange, which refreshes the sampling read-out from the typed texts. The frame buttons
 * derive their sizes from the pixel counts and samplings of the object grid.
 */
#include "setup/dialogs/CalcParamScanDlg.h"

#include "params/MainParams.h"
#include "params/dialogs/ValuePrompts.h"
#include "platform/ClampedInt.h"
#include "platform/Format.h"
#include "platform/ui/DataExchange.h"

#include <cmath>

CCalcParamScanDlg::CCalcParamScanDlg(CWnd* parent) : CKVDialog(IDD, parent)
{
    ON_BN_CLICKED(IDC_MINIMUM, &CCalcParamScanDlg::OnButtonMinimum);
    ON_BN_CLICKED(IDC_TENPM, &CCalcParamScanDlg::OnButtonTenPm);
    ON_BN_CLICKED(IDC_SETSAMPLING, &CCalcParamScanDlg::OnButtonSetSampling);
    ON_BN_CLICKED(IDC_FULLSIZE, &CCalcParamScanDlg::OnButtonFullSize);
    ON_BN_CLICKED(IDC_CENTERHALF, &CCalcParamScanDlg::OnButtonCenterHalf);
    ON_BN_CLICKED(IDC_ORIGINHALF, &CCalcParamScanDlg::OnButtonOriginHalf);
    ON_NOTIFY(UDN_DELTAPOS, IDC_SPIN, &CCalcParamScanDlg::OnDeltaposSpinPixels);
    // Loading the page also reports its new texts as changes, so both handlers run then too.
    // Neither starts an exchange, so loading does not call itself again.
    ON_EN_CHANGE(IDC_COLUMNS, &CCalcParamScanDlg::OnChangeScanPixels);
    ON_EN_CHANGE(IDC_SIZEX, &CCalcParamScanDlg::ShowTypedSampling);
}

void CCalcParamScanDlg::DoDataExchange(CDataExchange* pDX)
{
    CKVDialog::DoDataExchange(pDX);
    if (!m_pParams)
        return;
    CMultiSliceParams& ms = m_pParams->m_MSParams;
    // Whatever the exchange ends with, the working copy never holds fewer than one position per axis.
    struct AtLeastOne {
        CMultiSliceParams& ms;
        // A destructor runs after the last exchange call below, and also when one of them ends in
        // an exception.
        ~AtLeastOne()
        {
            if (ms.m_nScanColumns <= 0)
                ms.m_nScanColumns = 1;
            if (ms.m_nScanRows <= 0)
                ms.m_nScanRows = 1;
        }
    } atLeastOne{ms};
    DDX_FloatText(pDX, IDC_OFFSETX, ms.m_fScanOffsetX);
    DDX_FloatText(pDX, IDC_OFFSETY, ms.m_fScanOffsetY);
    DDX_FloatText(pDX, IDC_SIZEX, ms.m_fScanSizeX);
    DDX_FloatText(pDX, IDC_SIZEY, ms.m_fScanSizeY);
    DDX_FloatText(pDX, IDC_ROTATION, ms.m_fScanRotation);
    // The sampling belongs to the page and not to the set; UpdateSampling derives it anew after
    // the set is altered.
    DDX_FloatText(pDX, IDC_SAMPLING, m_fSampling);
    DDX_IntText(pDX, IDC_COLUMNS, ms.m_nScanColumns);
    DDX_IntText(pDX, IDC_ROWS, ms.m_nScanRows);
}

BOOL CCalcParamScanDlg::OnInitDialog()
{
    // Comes before the base initialisation, so the sampling is ready when the page is first
    // filled.
    if (m_pParams)
        UpdateSampling();
    CKVDialog::OnInitDialog();
    CreateToolTips({
        {IDC_OFFSETX, "Horizontal offset of the scan frame from the lower left corner of object transmission functions in nm."},
        {IDC_OFFSETY, "Vertical offset of the scan frame from the lower left corner of object transmission functions in nm."},
        {IDC_SIZEX, "Horizontal size of the scan frame in nm."},
        {IDC_SIZEY, "Vertical size of the scan frame in nm."},
        {IDC_ROTATION, "Rotation of the fast scan direction with respect to the horizontal axis of object transmission functions in deg."},
        {IDC_SAMPLING, "Current horizontal scan sampling rate in nm/pixel."},
        {IDC_COLUMNS, "Horizontal number of scan probe positions."},
        {IDC_ROWS, "Vertical number of scan probe positions."},
        {IDC_FULLSIZE, "Set the scan frame size equal to the full size of the object transmission functions."},
        {IDC_CENTERHALF, "Set the scan frame size equal to the half the size of the object transmission functions and center it."},
        {IDC_ORIGINHALF, "Set the scan frame size equal to the half the size of the object transmission functions and place it in the lower left corner."},
        {IDC_MINIMUM, "Set the number of scan probe positions to a minimum for the current probe convergence and scan frame size."},
        {IDC_TENPM, "Set the number of scan probe positions realizing a 10 pm horizontal and vertical sampling rate."},
        {IDC_SETSAMPLING, "Set a specific sampling rate in nm/pixel."},
        {IDC_SPIN, "Step-wise increase or decrease the horizontal number of scan probe positions."},
    });
    return TRUE;
}

void CCalcParamScanDlg::UpdateSampling()
{
    if (!m_pParams)
        return;
    const CMultiSliceParams& ms = m_pParams->m_MSParams;
    // A count of 0 would divide by zero, so the last sampling is kept instead. A width of 5 nm
    // over 250 columns gives 0.02 nm per pixel.
    if (ms.m_nScanColumns > 0)
        m_fSampling = ms.m_fScanSizeX / static_cast<float>(ms.m_nScanColumns);
}

// True lets the caller go on to the exchange; Change and OnButtonSetSampling stop on false with
// the set untouched.
bool CCalcParamScanDlg::FieldsHoldNumbers()
{
    // The exchange would take "3abc" as 3 and show it so; the field is named as OK names it, and
    // keeps its text.
    return Refuse(FindUnreadable(this, NumberFields())) != FALSE;
}

// Runs change between reading and writing the page, and skips it without a parameter set, so the
// callbacks can use m_pParams untested. They need not update the sampling either, as that is done
// here after each of them.
void CCalcParamScanDlg::Change(const std::function<void(CMultiSliceParams&)>& change)
{
    if (!FieldsHoldNumbers())
        return;
    UpdateData(TRUE);
    if (m_pParams) {
        change(m_pParams->m_MSParams);
        UpdateSampling();
    }
    UpdateData(FALSE);
}

void CCalcParamScanDlg::OnButtonMinimum()
{
    Change([&](CMultiSliceParams& ms) {
        const float lambda = CSTEMParams::WavelengthFromHighTension(m_pParams->m_STEM.m_fHighTension);
        // No usable wavelength (high tension of 0 kV or less): nothing to derive the counts from.
        if (!(lambda > 0.0f) || !std::isfinite(lambda))
            return;
        // Positions per nm for a scan sampling of lambda / (4 alpha), alpha in rad.
        const float k = 0.004f * m_pParams->m_STEM.m_fAperture / lambda;
        // Adding 1 before truncating keeps the sampling from being coarser than the limit: at 50
        // per nm a width of 2.01 nm gives 101.5, hence 101 columns of about 0.0199 nm. An aperture
        // of 0 leaves one position.
        ms.m_nScanColumns = TruncToInt(static_cast<double>(k * ms.m_fScanSizeX) + 1.0, 1, kMaxPositions);
        ms.m_nScanRows = TruncToInt(static_cast<double>(k * ms.m_fScanSizeY) + 1.0, 1, kMaxPositions);
    });
}

void CCalcParamScanDlg::OnButtonTenPm()
{
    // No upper limit here: a count above the maximum is refused by the next exchange.
    Change([](CMultiSliceParams& ms) {
        // 100 positions per nm are 10 pm each, and the 0.5 rounds to the nearest count: 1.234 nm
        // gives 123 and 1.238 nm gives 124.
        ms.m_nScanColumns = TruncToInt(static_cast<double>(100.0f * ms.m_fScanSizeX + 0.5f), 1);
        ms.m_nScanRows = TruncToInt(static_cast<double>(100.0f * ms.m_fScanSizeY + 0.5f), 1);
    });
}

void CCalcParamScanDlg::OnButtonSetSampling()
{
    // The same steps as in Change, with the prompt between reading the page and altering the set.
    // Cancelling leaves the counts alone, and the page is still reloaded from the set.
    if (!FieldsHoldNumbers())
        return;
    UpdateData(TRUE);
    CSetFloatDlg prompt(this);
    // The exchange has just read the sampling back from the read-out, so the prompt opens with the
    // figure the user sees.
    prompt.m_fValue = m_fSampling;
    prompt.m_pRange = &InputRange::ScanSampling;
    if (prompt.DoModal() == IDOK && m_pParams) {
        CMultiSliceParams& ms = m_pParams->m_MSParams;
        const float v = prompt.m_fValue;
        // A sampling of 0 cannot be divided by; it falls to the other branch, which sets a single
        // position.
        if (v > 0.0f) {
            ms.m_nScanColumns = TruncToInt(static_cast<double>(ms.m_fScanSizeX / v + 0.5f), 1);
            ms.m_nScanRows = TruncToInt(static_cast<double>(ms.m_fScanSizeY / v + 0.5f), 1);
        } else {
            ms.m_nScanColumns = 1;
            ms.m_nScanRows = 1;
        }
        // Whole counts rarely meet the entered sampling exactly: 5 nm at 0.03 gives 167 columns,
        // and the page then shows about 0.02994.
        UpdateSampling();
    }
    UpdateData(FALSE);
}

// Does not test m_pParams; it is called from callbacks of Change, which run with a set attached.
void CCalcParamScanDlg::SetFrame(float offsetX, float offsetY, float sizeX, float sizeY)
{
    CMultiSliceParams& ms = m_pParams->m_MSParams;
    ms.m_fScanOffsetX = offsetX;
    ms.m_fScanOffsetY = offsetY;
    ms.m_fScanSizeX = sizeX;
    ms.m_fScanSizeY = sizeY;
}

void CCalcParamScanDlg::OnButtonFullSize()
{
    // The position counts stay, so a new width changes the sampling that Change computes next.
    Change([&](CMultiSliceParams&) {
        SetFrame(0.0f, 0.0f, static_cast<float>(m_nObjNX) * m_fObjSamplingX, static_cast<float>(m_nObjNY) * m_fObjSamplingY);
    });
}

void CCalcParamScanDlg::OnButtonCenterHalf()
{
    Change([&](CMultiSliceParams&) {
        const float sx = m_fObjSamplingX * 0.5f * static_cast<float>(m_nObjNX);
        const float sy = static_cast<float>(m_nObjNY) * m_fObjSamplingY * 0.5f;
        // An offset of half the frame size leaves equal margins: for an object 8 nm wide the frame
        // is 4 nm wide and runs from 2 to 6 nm.
        SetFrame(0.5f * sx, 0.5f * sy, sx, sy);
    });
}

void CCalcParamScanDlg::OnButtonOriginHalf()
{
    Change([&](CMultiSliceParams&) {
        const float sx = m_fObjSamplingX * 0.5f * static_cast<float>(m_nObjNX);
        const float sy = static_cast<float>(m_nObjNY) * m_fObjSamplingY * 0.5f;
        SetFrame(0.0f, 0.0f, sx, sy);
    });
}

void CCalcParamScanDlg::OnDeltaposSpinPixels(NMHDR* hdr, LRESULT* result)
{
    // Just the sign of the step is used, so one notification moves the count by one column,
    // whatever its size.
    const int delta = reinterpret_cast<const NMUPDOWN*>(hdr)->iDelta;
    Change([&](CMultiSliceParams& ms) {
        // The limits keep the count from dropping below 1 or overflowing an int.
        if (delta < 0 && ms.m_nScanColumns > 1)
            --ms.m_nScanColumns;
        else if (delta > 0 && ms.m_nScanColumns < INT_MAX)
            ++ms.m_nScanColumns;
        if (ms.m_nScanColumns <= 0)
            return;
        // Needed here already, before Change derives it again, because the rows depend on it. For
        // a frame of 4 by 3 nm, going from 100 to 101 columns gives a sampling of about 0.0396 and
        // 76 rows.
        m_fSampling = ms.m_fScanSizeX / static_cast<float>(ms.m_nScanColumns);
        // Rows follow at the same sampling; without a usable sampling (no frame) they stay.
        if (m_fSampling > 0.0f && std::isfinite(m_fSampling))
            ms.m_nScanRows = TruncToInt(static_cast<double>(ms.m_fScanSizeY / m_fSampling + 0.5f));
    });
    *result = 0;
}

void CCalcParamScanDlg::OnChangeScanPixels()
{
    CWnd* columns = GetDlgItem(IDC_COLUMNS);
    CWnd* sampling = GetDlgItem(IDC_SAMPLING);
    if (!columns || !sampling || !m_pParams)
        return;
    // Only a count as typed: "3abc" is none, and the read-out stays.
    int64_t n = 0;
    // The 64-bit value is checked against the int range before the cast, so a typed 3000000000 is
    // ignored and not wrapped.
    if (ReadIntegerText(columns->GetWindowText(), n, true) != NumberText::Number || n < INT_MIN || n > INT_MAX)
        return;
    // Stores this one count directly, so other fields that may be half typed are not read.
    m_pParams->m_MSParams.m_nScanColumns = static_cast<int>(n);
    ShowTypedSampling();
}

void CCalcParamScanDlg::ShowTypedSampling()
{
    CWnd* size = GetDlgItem(IDC_SIZEX);
    CWnd* columns = GetDlgItem(IDC_COLUMNS);
    CWnd* sampling = GetDlgItem(IDC_SAMPLING);
    if (!size || !columns || !sampling)
        return;
    // The read-out follows the size and count as typed; the exchange takes them on OK. A field that
    // holds no usable value yet leaves it.
    float x = 0.0f;
    int64_t n = 0;
    // Sets the text of the read-out and leaves m_fSampling alone. A width of 5 and a count of 250
    // show 0.020000.
    if (ReadFloatText(size->GetWindowText(), x, true) == NumberText::Number && x > 0.0f &&
        ReadIntegerText(columns->GetWindowText(), n, true) == NumberText::Number && n > 0 && n <= INT_MAX)
        sampling->SetWindowText(Format("%f", static_cast<double>(x) / static_cast<double>(n)));
}

std::vector<CKVDialog::NumberField> CCalcParamScanDlg::NumberFields() const
{
    namespace R = InputRange;
    // The sampling is left out because it is derived from the width and the columns.
    // FieldsHoldNumbers checks this same list, so a field added here is also checked before the
    // buttons and the spin control act.
    return {
        {IDC_OFFSETX, R::ScanOffsetX}, {IDC_OFFSETY, R::ScanOffsetY}, {IDC_SIZEX, R::ScanSizeX},
        {IDC_SIZEY, R::ScanSizeY},     {IDC_ROTATION, R::ScanRotation}, {IDC_COLUMNS, R::ScanColumns},
        {IDC_ROWS, R::ScanRows},
    };
}
