/*
 * Edits the display settings of a data picture in place, through the block behind m_pPVParams;
 * without a block there is nothing to read or write. A changed switch, list or slider runs a pair
 * of steps: ReadControls takes the controls into the block, then WriteControls shows the block
 * again and enables the edits that apply. Number texts pass through a table that ties each edit to
 * its setting and allowed range. While a text is written by code, m_bWriting is raised so that the
 * change report it causes is ignored.
 */
#include "display/windows/ProbeViewOptionsDlg.h"

#include "display/DataBitmap.h"
#include "params/InputRanges.h"
#include "params/ProbeViewParams.h"
#include "platform/Format.h"
#include "platform/IntConvert.h"
#include "platform/ui/Services.h"

#include <algorithm>
#include <cfloat>

namespace {

constexpr float kPi = 3.1415927f;

// The number fields, their texts and the settings they give.
struct OptionField {
    int id;
    std::string CProbeViewOptionsDlg::*text;
    float CProbeViewParams::*value;
    NumberRange range;
};
// DoDataExchange and RefuseTexts both loop over this table, so a row here gives a field its check
// and its saving. The formatting of its text, its DDX_Text line and its ON_EN_CHANGE entry are
// separate places to extend.
const OptionField kOptionFields[] = {
    {CProbeViewOptionsDlg::IDC_MODULO, &CProbeViewOptionsDlg::m_strModulo, &CProbeViewParams::m_fModulo,
     InputRange::DisplayModulo},
    {CProbeViewOptionsDlg::IDC_RANGE_MIN, &CProbeViewOptionsDlg::m_strRangeMin, &CProbeViewParams::m_fRangeMin,
     InputRange::DisplayRangeMin},
    {CProbeViewOptionsDlg::IDC_RANGE_MAX, &CProbeViewOptionsDlg::m_strRangeMax, &CProbeViewParams::m_fRangeMax,
     InputRange::DisplayRangeMax},
};

// Parses into a local first, so `value` keeps its content when the text is no number or lies
// outside the range. DoDataExchange depends on this, as it passes the setting itself.
bool Usable(const std::string& text, const NumberRange& range, float& value)
{
    float v = 0.0f;
    if (ReadFloatText(text, v, true) != NumberText::Number || !range.Contains(v))
        return false;
    value = v;
    return true;
}

// Slider position 0 .. 1000 as a fraction 0 .. 1.
float Fraction(int pos)
{
    return std::clamp(static_cast<float>(pos) * 0.001f, 0.0f, 1.0f);
}

int Position(float scaled)
{
    return std::clamp(TruncToInt(static_cast<double>(scaled + 0.5f)), 0, 1000);
}

} // namespace

CProbeViewOptionsDlg::CProbeViewOptionsDlg(CWnd* parent) : CKVDialog(IDD, parent)
{
    ON_BN_CLICKED(IDC_WRAP, &CProbeViewOptionsDlg::OnSettingChange);
    ON_BN_CLICKED(IDC_MODULO_ONE, &CProbeViewOptionsDlg::OnModuloOne);
    ON_BN_CLICKED(IDC_MODULO_PI, &CProbeViewOptionsDlg::OnModuloPi);
    ON_CBN_SELCHANGE(IDC_RANGE_MODE, &CProbeViewOptionsDlg::OnSettingChange);
    ON_CBN_SELCHANGE(IDC_INFO_BAR, &CProbeViewOptionsDlg::OnSettingChange);
    ON_CBN_SELCHANGE(IDC_PALETTE, &CProbeViewOptionsDlg::OnSettingChange);
    ON_BN_CLICKED(IDC_CONTRAST_DEFAULT, &CProbeViewOptionsDlg::OnContrastDefault);
    ON_BN_CLICKED(IDC_GAMMA_DEFAULT, &CProbeViewOptionsDlg::OnGammaDefault);
    ON_BN_CLICKED(IDC_BRIGHTNESS_DEFAULT, &CProbeViewOptionsDlg::OnBrightnessDefault);
    ON_EN_CHANGE(IDC_MODULO, &CProbeViewOptionsDlg::OnTextChange);
    ON_EN_CHANGE(IDC_RANGE_MIN, &CProbeViewOptionsDlg::OnTextChange);
    ON_EN_CHANGE(IDC_RANGE_MAX, &CProbeViewOptionsDlg::OnTextChange);
}

void CProbeViewOptionsDlg::DoDataExchange(CDataExchange* pDX)
{
    CKVDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CONTRAST, m_Contrast);
    DDX_Control(pDX, IDC_GAMMA, m_Gamma);
    DDX_Control(pDX, IDC_BRIGHTNESS, m_Brightness);
    if (m_pPVParams == nullptr)
        return;
    CProbeViewParams& p = *m_pPVParams;
    // Writing a new text makes the edit report a change; that report must not read the controls that
    // are still to be written back into the settings.
    struct WritingScope {
        bool& flag;
        // The earlier value is put back instead of false, so an exchange that runs inside other
        // writing does not lower the flag too soon.
        bool old;
        ~WritingScope() { flag = old; }
    } scope{m_bWriting, m_bWriting};
    if (!pDX->m_bSaveAndValidate) {
        m_bWriting = true;
        // Five significant digits, so Pi shows as 3.1416. The strings have to be filled before the
        // DDX_Text lines below copy them into the edits.
        m_strModulo = Format("%.5G", double(p.m_fModulo));
        m_strRangeMin = Format("%.5G", double(p.m_fRangeMin));
        m_strRangeMax = Format("%.5G", double(p.m_fRangeMax));
    }
    // The check box and the lists exchange directly with the block, while the three texts stop in
    // strings so that they can be checked before a setting changes.
    DDX_Check(pDX, IDC_WRAP, p.m_bWrap);
    DDX_Text(pDX, IDC_MODULO, m_strModulo);
    DDX_CBIndex(pDX, IDC_RANGE_MODE, p.m_nRangeMode);
    DDX_Text(pDX, IDC_RANGE_MIN, m_strRangeMin);
    DDX_Text(pDX, IDC_RANGE_MAX, m_strRangeMax);
    DDX_CBIndex(pDX, IDC_INFO_BAR, p.m_nInfoBar);
    DDX_CBIndex(pDX, IDC_PALETTE, p.m_nPalette);
    // Only a usable number replaces a setting: while a number is being typed ("-", "1e") the picture
    // keeps the last one.
    if (pDX->m_bSaveAndValidate)
        for (const OptionField& f : kOptionFields)
            Usable(this->*f.text, f.range, p.*f.value);
    else
        EnableEdits();  // whichever block the viewer attached: its range mode and wrap switch
}

std::string CProbeViewOptionsDlg::FieldName(int id) const
{
    // The modulo edit has no label of its own: the check box before it names it.
    return id == IDC_MODULO ? GetDlgItemText(IDC_WRAP) : FieldLabel(GetDlgItem(id));
}

// Tests what stands in the edits now, not the strings of the last exchange. `skip` names a field
// whose setting the caller is about to replace, so a half-typed text there raises no message. The
// result is false after a refusal even though the field has been restored by then.
bool CProbeViewOptionsDlg::RefuseTexts(int skip)
{
    if (m_pPVParams == nullptr)
        return true;
    bool all = true;
    for (const OptionField& f : kOptionFields) {
        CWnd* edit = GetDlgItem(f.id);
        float value = 0.0f;
        if (f.id == skip || edit == nullptr || Usable(edit->GetWindowText(), f.range, value))
            continue;
        all = false;
        AfxMessageBox(NamedMessage(FieldName(f.id), RangeMessage(f.range)), MB_ICONEXCLAMATION);
        // The field shows the setting the picture uses again.
        const bool writing = m_bWriting;
        // Without the flag, SetWindowText would lead through OnTextChange to a read of all
        // controls in the middle of this loop.
        m_bWriting = true;
        this->*f.text = Format("%.5G", double(m_pPVParams->*f.value));
        edit->SetWindowText(this->*f.text);
        m_bWriting = writing;
    }
    return all;
}

void CProbeViewOptionsDlg::UpdateSliders(int read)
{
    // The sliders have no window until the first exchange has attached them.
    if (m_pPVParams == nullptr || !m_Contrast.m_hWnd)
        return;
    CProbeViewParams& p = *m_pPVParams;
    if (read) {
        // The positions map linearly to contrast 0.1 to 10, gamma 0.2 to 5 and brightness -1 to 1,
        // in steps of 0.0099, 0.0048 and 0.002.
        p.m_fContrast = 0.1f + 9.9f * Fraction(m_Contrast.GetPos());
        p.m_fGamma = 0.2f + 4.8f * Fraction(m_Gamma.GetPos());
        p.m_fBrightness = -1.0f + 2.0f * Fraction(m_Brightness.GetPos());
        return;
    }
    // Inverse of the reading above: each factor is 1000 divided by the span, such as 1000 / 9.9 =
    // 101.01 for contrast. A changed span has to be changed in both places.
    m_Contrast.SetPos(Position((p.m_fContrast - 0.1f) * 101.01011f));
    m_Gamma.SetPos(Position((p.m_fGamma - 0.2f) * 208.33333f));
    m_Brightness.SetPos(Position((p.m_fBrightness + 1.0f) * 500.0f));
}

BOOL CProbeViewOptionsDlg::OnInitDialog()
{
    CKVDialog::OnInitDialog();
    if (m_pPVParams == nullptr) {
        ShowWindow(SW_HIDE);
        return TRUE;
    }
    std::vector<std::string> palettes;
    for (int k = 0; k < CDataBitmap::PaletteCount; ++k)
        palettes.push_back(CDataBitmap::GetPaletteName(k));
    static_cast<CComboBox*>(GetDlgItem(IDC_PALETTE))->SetStrings(palettes);
    // The row index itself is stored as the setting, so the order of these texts matters:
    // EnableEdits takes row 0, the manual range, as the one that opens the two limit edits.
    static_cast<CComboBox*>(GetDlgItem(IDC_RANGE_MODE))
        ->SetStrings({"Manual data range", "Minimum to Maximum", "Symmetric around Zero"});
    static_cast<CComboBox*>(GetDlgItem(IDC_INFO_BAR))->SetStrings({"Mean & Std. Dev.", "Total & Maximum", "Minimum & Maximum"});
    for (CSliderCtrl* slider : {&m_Contrast, &m_Gamma, &m_Brightness})
        slider->SetRange(0, 1000);
    // Has to follow the filling of the lists and the slider ranges, because it selects rows by
    // index and sets positions up to 1000.
    WriteControls();

    m_ToolTip.Create(this);
    const struct {
        UINT id;
        const char* text;
    } tips[] = {
        {IDC_WRAP, "Check to apply the color map to values modulo a given range."},
        {IDC_MODULO, "Set the range for modulo operation."},
        {IDC_MODULO_ONE, "Set the modulo range to 1."},
        {IDC_MODULO_PI, "Set the modulo range to Pi."},
        {IDC_RANGE_MODE, "Set the way how a range of values is to be translated to a range of colors."},
        {IDC_RANGE_MIN, "Set the lower limit of the range of values to be mapped to colors."},
        {IDC_RANGE_MAX, "Set the upper limit of the range of values to be mapped to colors."},
        {IDC_INFO_BAR, "Chose which combination of values should be shown in the info bar."},
        {IDC_PALETTE, "Select a color map."},
        {IDC_CONTRAST_DEFAULT, "Reset to default contrast."},
        {IDC_GAMMA_DEFAULT, "Reset to default gamma value."},
        {IDC_BRIGHTNESS_DEFAULT, "Reset to default brightness."},
        {IDC_CONTRAST, "Change the image contrast."},
        {IDC_GAMMA, "Change the image gamma to amplify lower values."},
        {IDC_BRIGHTNESS, "Change the image brightness."},
    };
    for (const auto& t : tips)
        m_ToolTip.AddTool(GetDlgItem(int(t.id)), t.text);
    m_ToolTip.Activate(TRUE);
    return TRUE;
}

// With `keep` at 0 or more, unusable texts are refused first, except in the field of that id; a
// negative value skips the messages. Refusing precedes the exchange so that the exchange already
// reads the restored texts.
void CProbeViewOptionsDlg::ReadControls(int keep)
{
    if (keep >= 0)
        RefuseTexts(keep);
    UpdateData(TRUE);
    UpdateSliders(1);
}

void CProbeViewOptionsDlg::WriteControls()
{
    UpdateSliders(0);
    UpdateData(FALSE);
}

void CProbeViewOptionsDlg::EnableEdits()
{
    if (m_pPVParams == nullptr)
        return;
    GetDlgItem(IDC_MODULO)->EnableWindow(m_pPVParams->m_bWrap != 0);
    GetDlgItem(IDC_RANGE_MIN)->EnableWindow(m_pPVParams->m_nRangeMode == 0);
    GetDlgItem(IDC_RANGE_MAX)->EnableWindow(m_pPVParams->m_nRangeMode == 0);
}

void CProbeViewOptionsDlg::OnOK()
{
    // The window is only hidden, which keeps its controls for the next showing. After a refusal it
    // stays open with the restored number in view.
    if (RefuseTexts())
        ShowWindow(SW_HIDE);
}

// There is nothing to roll back, since the settings change while the controls are used; cancelling
// therefore closes under the same check.
void CProbeViewOptionsDlg::OnCancel() { OnOK(); }

void CProbeViewOptionsDlg::OnModuloOne()
{
    // The read has to come before the new value is set: afterwards it would take the old text from
    // the edit and overwrite the 1.
    ReadControls(IDC_MODULO);
    if (m_pPVParams)
        m_pPVParams->m_fModulo = 1.0f;
    WriteControls();
}

void CProbeViewOptionsDlg::OnModuloPi()
{
    ReadControls(IDC_MODULO);
    if (m_pPVParams)
        m_pPVParams->m_fModulo = kPi;
    WriteControls();
}

void CProbeViewOptionsDlg::OnSettingChange()
{
    ReadControls();
    // Writing back also refreshes the enabled state, so checking the wrap box opens the modulo
    // edit at once.
    WriteControls();
}

void CProbeViewOptionsDlg::OnHScroll(UINT code, UINT, CWnd* scrollBar)
{
    // The end of a drag brings no new position; the moves before it were already handled.
    if (code == TB_ENDTRACK || scrollBar == nullptr)
        return;
    if (scrollBar != &m_Contrast && scrollBar != &m_Gamma && scrollBar != &m_Brightness)
        return;
    ReadControls();
    WriteControls();
}

// Needs no read first, as the handlers of the other controls have already put their changes into
// the block. A half-typed number is replaced by its last usable setting without a message. The
// gamma and brightness resets work the same way.
void CProbeViewOptionsDlg::OnContrastDefault()
{
    if (m_pPVParams)
        m_pPVParams->m_fContrast = 1.0f;
    WriteControls();
}

void CProbeViewOptionsDlg::OnGammaDefault()
{
    if (m_pPVParams)
        m_pPVParams->m_fGamma = 1.0f;
    WriteControls();
}

void CProbeViewOptionsDlg::OnBrightnessDefault()
{
    if (m_pPVParams)
        m_pPVParams->m_fBrightness = 0.0f;
    WriteControls();
}

// Does not write back, because that would reformat the text under the caret: on the way to 1.505,
// the text "1.50" would turn into "1.5".
void CProbeViewOptionsDlg::OnTextChange()
{
    // Typing is never interrupted by a message: a text that is no number yet is refused when the
    // dialog is used otherwise or closed.
    if (!m_bWriting)
        ReadControls(-1);
}
