// Dialog data exchange: DDX_ moves values between members and controls (towards the members when
// saving), DDV_ checks them after saving. A failed exchange shows its message, puts the focus on the
// control and makes UpdateData return FALSE.
#pragma once

#include "platform/ui/Wnd.h"

#include <exception>
#include <string>

class CUserException : public std::exception {
public:
    const char* what() const noexcept override { return "data exchange stopped"; }
};

class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}

    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;

    // The control with this id; fails the exchange when the dialog has none.
    CWnd* PrepareCtrl(int id);
    CWnd* PrepareEditCtrl(int id);
    [[noreturn]] void Fail();

private:
    HWND m_lastControl = nullptr;
    bool m_lastIsEdit = false;
};

void DDX_Text(CDataExchange* pDX, int id, std::string& value);
void DDX_Text(CDataExchange* pDX, int id, int& value);
void DDX_Text(CDataExchange* pDX, int id, unsigned& value);
void DDX_Text(CDataExchange* pDX, int id, long& value);
void DDX_Text(CDataExchange* pDX, int id, float& value);   // six significant digits
void DDX_Text(CDataExchange* pDX, int id, double& value);  // fifteen significant digits
void DDX_Check(CDataExchange* pDX, int id, int& value);
void DDX_CBIndex(CDataExchange* pDX, int id, int& index);
void DDX_LBIndex(CDataExchange* pDX, int id, int& index);
void DDX_Slider(CDataExchange* pDX, int id, int& pos);
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minimum, int maximum);
void DDV_MinMaxUInt(CDataExchange* pDX, unsigned value, unsigned minimum, unsigned maximum);
void DDV_MinMaxFloat(CDataExchange* pDX, float value, float minimum, float maximum);
void DDV_MinMaxDouble(CDataExchange* pDX, double value, double minimum, double maximum);
void DDV_MaxChars(CDataExchange* pDX, const std::string& value, int count);
