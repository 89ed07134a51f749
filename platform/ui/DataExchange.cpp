#include "platform/ui/DataExchange.h"

#include "platform/Format.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Services.h"
#include "platform/ui/UiSession.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

// The whole text must be one integer, blanks around it allowed.
bool ParseInteger(const std::string& text, long long minimum, long long maximum, long long& value)
{
    const char* p = text.c_str();
    while (Blank(*p))
        ++p;
    if (minimum >= 0 && *p == '-')
        return false;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(p, &end, 10);
    if (end == p || errno == ERANGE)
        return false;
    while (Blank(*end))
        ++end;
    if (*end || v < minimum || v > maximum)
        return false;
    value = v;
    return true;
}

bool ParseReal(const std::string& text, double& value)
{
    const char* p = text.c_str();
    while (Blank(*p))
        ++p;
    char* end = nullptr;
    double v = StrToD(p, &end);
    if (end == p)
        return false;
    while (Blank(*end))
        ++end;
    if (*end)
        return false;
    value = v;
    return true;
}

std::string Substitute(std::string message, const std::string& a, const std::string& b)
{
    if (size_t i = message.find("%1"); i != std::string::npos)
        message.replace(i, 2, a);
    if (size_t i = message.find("%2"); i != std::string::npos)
        message.replace(i, 2, b);
    return message;
}

[[noreturn]] void FailWith(CDataExchange* pDX, const std::string& message)
{
    AfxMessageBox(message, MB_ICONEXCLAMATION);
    pDX->Fail();
}

template <class T>
void ExchangeInteger(CDataExchange* pDX, int id, T& value, long long minimum, long long maximum, const char* message)
{
    CWnd* edit = pDX->PrepareEditCtrl(id);
    if (pDX->m_bSaveAndValidate) {
        long long v = 0;
        if (!ParseInteger(edit->GetWindowText(), minimum, maximum, v))
            FailWith(pDX, message);
        value = T(v);
    } else {
        edit->SetWindowText(std::to_string(value));
    }
}

template <class T>
void ExchangeReal(CDataExchange* pDX, int id, T& value, int digits)
{
    CWnd* edit = pDX->PrepareEditCtrl(id);
    if (pDX->m_bSaveAndValidate) {
        double v = 0;
        if (!ParseReal(edit->GetWindowText(), v))
            FailWith(pDX, "Enter a number.");
        value = T(v);
    } else {
        edit->SetWindowText(Format("%.*g", digits, double(value)));
    }
}

}  // namespace

CWnd* CDataExchange::PrepareCtrl(int id)
{
    CWnd* control = m_pDlgWnd ? m_pDlgWnd->GetDlgItem(id) : nullptr;
    if (!control)
        Fail();
    m_lastControl = control->m_hWnd;
    m_lastIsEdit = false;
    return control;
}

CWnd* CDataExchange::PrepareEditCtrl(int id)
{
    CWnd* control = PrepareCtrl(id);
    m_lastIsEdit = true;
    return control;
}

void CDataExchange::Fail()
{
    // The user is taken to the control whose value was refused.
    if (m_bSaveAndValidate && m_lastControl && IsWindow(m_lastControl)) {
        CWnd* control = CWnd::FromHandle(m_lastControl);
        control->SetFocus();
        if (m_lastIsEdit && control->Data().kind == WndKind::Edit)
            static_cast<CEdit*>(control)->SetSel(0, -1);
    }
    throw CUserException();
}

void DDX_Text(CDataExchange* pDX, int id, std::string& value)
{
    CWnd* edit = pDX->PrepareEditCtrl(id);
    if (pDX->m_bSaveAndValidate)
        value = edit->GetWindowText();
    else
        edit->SetWindowText(value);
}

void DDX_Text(CDataExchange* pDX, int id, int& value) { ExchangeInteger(pDX, id, value, INT32_MIN, INT32_MAX, "Enter an integer."); }

void DDX_Text(CDataExchange* pDX, int id, unsigned& value) { ExchangeInteger(pDX, id, value, 0, UINT32_MAX, "Enter a positive integer."); }

void DDX_Text(CDataExchange* pDX, int id, long& value) { ExchangeInteger(pDX, id, value, LONG_MIN, LONG_MAX, "Enter an integer."); }

void DDX_Text(CDataExchange* pDX, int id, float& value) { ExchangeReal(pDX, id, value, 6); }

void DDX_Text(CDataExchange* pDX, int id, double& value) { ExchangeReal(pDX, id, value, 15); }

void DDX_Check(CDataExchange* pDX, int id, int& value)
{
    auto* button = static_cast<CButton*>(pDX->PrepareCtrl(id));
    if (pDX->m_bSaveAndValidate)
        value = button->Data().check;
    else
        pDX->m_pDlgWnd->CheckDlgButton(id, UINT(value));
}

void DDX_CBIndex(CDataExchange* pDX, int id, int& index)
{
    CWnd* control = pDX->PrepareCtrl(id);
    WndData& d = control->Data();
    if (pDX->m_bSaveAndValidate) {
        index = d.curSel;
    } else {
        d.curSel = index >= 0 && size_t(index) < d.items.size() ? index : -1;
        UiSession::Current().Changed(control->m_hWnd, WndChange::Content);
    }
}

void DDX_LBIndex(CDataExchange* pDX, int id, int& index) { DDX_CBIndex(pDX, id, index); }

void DDX_Slider(CDataExchange* pDX, int id, int& pos)
{
    CWnd* control = pDX->PrepareCtrl(id);
    WndData& d = control->Data();
    if (pDX->m_bSaveAndValidate) {
        pos = d.pos;
    } else {
        d.pos = std::clamp(pos, d.rangeMin, std::max(d.rangeMin, d.rangeMax));
        UiSession::Current().Changed(control->m_hWnd, WndChange::Content);
    }
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control)
{
    if (control.m_hWnd)
        return;
    CWnd* item = pDX->PrepareCtrl(id);
    UiSession::Current().Bind(item->m_hWnd, &control);
}

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minimum, int maximum)
{
    if (pDX->m_bSaveAndValidate && (value < minimum || value > maximum))
        FailWith(pDX, Substitute("Enter an integer between %1 and %2.", std::to_string(minimum), std::to_string(maximum)));
}

void DDV_MinMaxUInt(CDataExchange* pDX, unsigned value, unsigned minimum, unsigned maximum)
{
    if (pDX->m_bSaveAndValidate && (value < minimum || value > maximum))
        FailWith(pDX, Substitute("Enter an integer between %1 and %2.", std::to_string(minimum), std::to_string(maximum)));
}

void DDV_MinMaxFloat(CDataExchange* pDX, float value, float minimum, float maximum)
{
    if (pDX->m_bSaveAndValidate && !(value >= minimum && value <= maximum))
        FailWith(pDX, Substitute("Enter a number between %1 and %2.", Format("%.*g", 6, double(minimum)),
                                 Format("%.*g", 6, double(maximum))));
}

void DDV_MinMaxDouble(CDataExchange* pDX, double value, double minimum, double maximum)
{
    if (pDX->m_bSaveAndValidate && !(value >= minimum && value <= maximum))
        FailWith(pDX, Substitute("Enter a number between %1 and %2.", Format("%.*g", 15, minimum), Format("%.*g", 15, maximum)));
}

void DDV_MaxChars(CDataExchange* pDX, const std::string& value, int count)
{
    if (pDX->m_bSaveAndValidate && value.size() > size_t(std::max(count, 0)))
        FailWith(pDX, Substitute("Enter no more than %1 characters.", std::to_string(count), ""));
}
