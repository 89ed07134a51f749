// CKVDialog: base of the program's dialogs (log relay and switchable tool tips), and the tolerant
// number exchange of edit controls: an empty or unreadable text reads 0 without a message. That is
// why every number field a dialog declares (NumberFields) is checked as typed when the dialog's values
// are taken (CheckRanges), never while typing: an empty or unreadable text, or a value outside the
// field's range in the one range table (params/InputRanges.h), is refused naming the field.
#pragma once

#include "params/InputRanges.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Dialog.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

class CLogFile;

// A dialog's tool-tip switch: 1 shows the tips, 0 shows none. Owners copy the preference in as an int;
// taking one tells the dialog's tip control at once, also while the dialog is on the screen, where the
// desktop shows tips without any relay.
class ToolTipSwitch {
public:
    explicit ToolTipSwitch(CToolTipCtrl& tips) : m_tips(tips) {}
    ToolTipSwitch(const ToolTipSwitch&) = delete;
    ToolTipSwitch& operator=(const ToolTipSwitch& other) { return *this = int(other); }
    ToolTipSwitch& operator=(int on)
    {
        m_on = on;
        m_tips.SetRelayed(on != 0);
        return *this;
    }
    operator int() const { return m_on; }

private:
    CToolTipCtrl& m_tips;
    int m_on = 1;
};

class CKVDialog : public CDialog {
public:
    explicit CKVDialog(UINT templateId, CWnd* parent = nullptr);
    ~CKVDialog() override;

    // 0 without a log.
    int Log(const std::string& message);
    int LogDebug(const std::string& message, unsigned level);

    // Tips are relayed only while m_bToolTips is set; the control itself stays active.
    BOOL PreTranslateMessage(MSG* msg) override;

    struct ToolTipText {
        int id;
        const char* text;
    };
    // Creates the tip control when there is none, registers one tip per control the dialog has and activates it.
    void CreateToolTips(std::initializer_list<ToolTipText> tips);

    // A number field: its edit and its entry in the range table, narrowed where another field bounds
    // it (an outer angle above the inner one).
    struct NumberField {
        NumberField(int control, const FieldRange& field) : id(control), label(field.label), range(field.range) {}
        NumberField(int control, std::string name, const NumberRange& values)
            : id(control), label(std::move(name)), range(values)
        {
        }
        int id;
        std::string label;
        NumberRange range;
    };
    // The dialog's number fields in the order they are checked, as the dialog stands now: a field
    // that is disabled because nothing uses it is left out. None by default.
    virtual std::vector<NumberField> NumberFields() const { return {}; }
    // The first of the fields whose text is not one number in its range; the refusal's message is
    // headed by the field's label.
    static FieldRefusal FindRangeRefusal(const CWnd* dialog, const std::vector<NumberField>& fields);
    FieldRefusal FindRangeRefusal() const { return FindRangeRefusal(this, NumberFields()); }
    // The first of the fields whose text is no number of its kind at all ("3abc", "", "1e39"), which
    // the tolerant exchange would read as its leading number or 0; the range is not looked at. The
    // refusal is the one FindRangeRefusal gives.
    static FieldRefusal FindUnreadable(const CWnd* dialog, const std::vector<NumberField>& fields);
    // As FindRangeRefusal; the refused field is named in a message and gets the focus (FALSE then).
    BOOL CheckRanges() { return Refuse(FindRangeRefusal()); }
    // Shows the refusal's message and gives its field the focus; FALSE with one.
    BOOL Refuse(const FieldRefusal& refusal);

    CLogFile* m_pLog = nullptr;  // borrowed
    CToolTipCtrl m_ToolTip;      // created and filled by each derived dialog in OnInitDialog
    ToolTipSwitch m_bToolTips{m_ToolTip};
};

// A double narrowed to float; values beyond the float range become the largest float of their sign.
// NaN stays NaN.
float ClampToFloat(double value);

void DDX_IntText(CDataExchange* pDX, int id, int& value);
// Always edit control 1113 of the dialog.
void DDX_UIntText(CDataExchange* pDX, unsigned& value);
// Reads the number at the start of the text; text without a finite float there reads as 0.
void DDX_FloatText(CDataExchange* pDX, int id, float& value);
