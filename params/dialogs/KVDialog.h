// CKVDialog: base of the program's dialogs (log relay and switchable tool tips), and the tolerant
// number exchange of edit controls: an empty or unreadable text reads 0 without a message. Values a
// calculation cannot use are refused when the dialog's values are taken (CheckRanges), never while typing.
#pragma once

#include "platform/ui/Controls.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Dialog.h"

#include <initializer_list>
#include <string>
#include <utility>

class CLogFile;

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

    using FieldRanges = std::initializer_list<std::pair<int, NumberRange>>;
    // The first of the edits, in the order given, whose text is not a number in its range.
    FieldRefusal FindRangeRefusal(FieldRanges fields) const;
    // As FindRangeRefusal; the refused field is named in a message and gets the focus (FALSE then).
    BOOL CheckRanges(FieldRanges fields);
    // Shows the refusal's message naming its field and gives that field the focus; FALSE with one.
    BOOL Refuse(const FieldRefusal& refusal);

    CLogFile* m_pLog = nullptr;  // borrowed
    int m_bToolTips = 1;
    CToolTipCtrl m_ToolTip;      // created and filled by each derived dialog in OnInitDialog
};

// A double narrowed to float; values beyond the float range become the largest float of their sign.
// NaN stays NaN.
float ClampToFloat(double value);

void DDX_IntText(CDataExchange* pDX, int id, int& value);
// Always edit control 1113 of the dialog.
void DDX_UIntText(CDataExchange* pDX, unsigned& value);
// Reads the number at the start of the text; text without a finite float there reads as 0.
void DDX_FloatText(CDataExchange* pDX, int id, float& value);
