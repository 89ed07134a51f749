// Small modal prompts for one value. The caller writes the current value into the value member,
// calls DoModal and takes the member back only when it returned IDOK.
#pragma once

#include "params/InputRanges.h"
#include "params/V3D.h"
#include "platform/ui/Dialog.h"

#include <functional>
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

// A thickness in nm. OK takes only a number in the range (the table's entry, narrowed by the caller
// to what its slices can build); anything else is refused naming the field, and the prompt stays open.
class CSetSampleThickness : public CDialog {
public:
    enum : UINT { IDD = 175, IDC_THICKNESS = 1246 };
    explicit CSetSampleThickness(CWnd* parent = nullptr) : CDialog(IDD, parent) {}

    float m_fThickness = 0.0f;
    FieldRange m_Range = InputRange::SampleThickness;

    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
};

// Three components, each read tolerantly (unreadable text reads 0), unless the caller gives the
// components' entries in the range table: then OK takes only three numbers in their ranges (and, when
// asked, not all zero) and refuses anything else naming the component, and the prompt stays open.
class CSetV3DDlg : public CDialog {
public:
    enum : UINT { IDD = 162, IDC_X = 1226, IDC_Y = 1227, IDC_Z = 1229 };
    explicit CSetV3DDlg(CWnd* parent = nullptr) : CDialog(IDD, parent) {}

    CV3D m_vValue;
    // The components' fields, x, y and z; without them any text is taken.
    const FieldRange* m_pRanges[3] = {nullptr, nullptr, nullptr};
    // A direction: the zero vector is refused, named by this text ("Projection Axis (Z) [uvw]"); empty
    // for a vector that may be zero.
    std::string m_strDirection;
    // Asked about the three values once they passed the checks above: why they cannot be taken (shown
    // headed by m_strDirection, and the prompt stays open), empty when they can.
    std::function<std::string(const CV3D&)> m_Refusal;

    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
};
