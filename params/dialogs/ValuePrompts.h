// Small modal prompts for one value. The caller writes the current value into the value member,
// calls DoModal and takes the member back only when it returned IDOK.
#pragma once

#include "params/InputRanges.h"
#include "params/V3D.h"
#include "platform/ui/Dialog.h"

#include <string>

// One float, shown with "%.6G"; text that is not a number reads 0 without a message, unless the
// caller gives the prompt the value's entry in the range table: then OK takes only a number in its
// range and refuses anything else naming the value.
class CSetFloatDlg : public CDialog {
public:
    enum : UINT { IDD = 164, IDC_VALUE = 1232 };
    explicit CSetFloatDlg(CWnd* parent = nullptr) : CDialog(IDD, parent) {}

    float m_fValue = 0.0f;
    std::string m_strValue = "0";
    const FieldRange* m_pRange = nullptr;  // borrowed, usually a table entry

    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
};

// A thickness in nm; text that is not a number is refused and keeps the dialog open.
class CSetSampleThickness : public CDialog {
public:
    enum : UINT { IDD = 175, IDC_THICKNESS = 1246 };
    explicit CSetSampleThickness(CWnd* parent = nullptr) : CDialog(IDD, parent) {}

    float m_fThickness = 0.0f;

    void DoDataExchange(CDataExchange* pDX) override;
};

// Three components, each read tolerantly (unreadable text reads 0).
class CSetV3DDlg : public CDialog {
public:
    enum : UINT { IDD = 162, IDC_X = 1226, IDC_Y = 1227, IDC_Z = 1229 };
    explicit CSetV3DDlg(CWnd* parent = nullptr) : CDialog(IDD, parent) {}

    CV3D m_vValue;

    void DoDataExchange(CDataExchange* pDX) override;
};
