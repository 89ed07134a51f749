// Dialog data exchange: DDX_ moves values between members and controls (towards the members when
// saving), DDV_ checks them after saving. A failed exchange shows its message, headed by the field's
// label, puts the focus on the control and makes UpdateData return FALSE.
#pragma once

#include "platform/NumberRange.h"
#include "platform/NumberText.h"
#include "platform/ui/Wnd.h"

#include <cfloat>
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
    // The control prepared last (null before the first).
    HWND LastControl() const { return m_lastControl; }

private:
    HWND m_lastControl = nullptr;
    bool m_lastIsEdit = false;
};

// The name a user sees for a control: its label in the dialog (the static text, or a check box ending
// in a colon, left of it on its row, with a column heading above it), without accelerator marks and
// the closing colon; empty without one.
std::string FieldLabel(const CWnd* control);
// `message` headed by the field's name: "Name: message"; the message alone without a name.
std::string NamedMessage(const std::string& field, const std::string& message);
// Shows `message` headed by the label of control `id`, then gives that control the focus with its
// text selected, so the user is taken to the field that was refused.
void RefuseControl(CWnd* dialog, int id, const std::string& message);
// The same with the message headed by `field` (nothing when empty).
void RefuseControl(CWnd* dialog, int id, const std::string& message, const std::string& field);
// A field whose value cannot be taken, with the message that says why (id 0: none). CheckNumberField
// leaves the message without the field's name; the dialogs head it with the name before showing it.
struct FieldRefusal {
    int id = 0;
    std::string message;
    explicit operator bool() const { return id != 0; }
};
// The text of edit `id` must be one number within `range` and nothing else (an integer without a
// fraction or exponent for an integer range); an empty text is refused too. The refusal carries the
// range message.
FieldRefusal CheckNumberField(const CWnd* dialog, int id, const NumberRange& range);

void DDX_Text(CDataExchange* pDX, int id, std::string& value);
void DDX_Text(CDataExchange* pDX, int id, int& value);
void DDX_Text(CDataExchange* pDX, int id, unsigned& value);
void DDX_Text(CDataExchange* pDX, int id, long& value);
void DDX_Text(CDataExchange* pDX, int id, float& value);   // six significant digits; finite floats only
void DDX_Text(CDataExchange* pDX, int id, double& value);  // fifteen significant digits; finite only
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
