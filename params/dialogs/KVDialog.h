// CKVDialog: base of the program's dialogs (log relay and switchable tool tips), and the tolerant
// number exchange of edit controls: an empty or unreadable text reads 0 without a message.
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

    CLogFile* m_pLog = nullptr;  // borrowed
    int m_bToolTips = 1;
    CToolTipCtrl m_ToolTip;      // created and filled by each derived dialog in OnInitDialog
};

// A double narrowed to float; values beyond the float range become the largest float of their sign.
float ClampToFloat(double value);

void DDX_IntText(CDataExchange* pDX, int id, int& value);
// Always edit control 1113 of the dialog.
void DDX_UIntText(CDataExchange* pDX, unsigned& value);
void DDX_FloatText(CDataExchange* pDX, int id, float& value);
