// "Scanning" page of the calculation setup: the scan frame and the number of scan positions, with
// buttons that size the frame from the object and derive the positions from the probe convergence or
// a wanted sampling; the horizontal sampling is shown live.
#pragma once

#include "params/dialogs/KVDialog.h"

#include <functional>

class CMainParams;
class CMultiSliceParams;

class CCalcParamScanDlg : public CKVDialog {
public:
    enum : UINT {
        IDD = 181,
        IDC_OFFSETX = 1040,
        IDC_OFFSETY = 1041,
        IDC_SIZEX = 1042,
        IDC_SIZEY = 1043,
        IDC_COLUMNS = 1044,
        IDC_ROWS = 1045,
        IDC_ROTATION = 1046,
        IDC_MINIMUM = 1167,
        IDC_TENPM = 1178,
        IDC_FULLSIZE = 1234,
        IDC_CENTERHALF = 1235,
        IDC_ORIGINHALF = 1236,
        IDC_SAMPLING = 1238,
        IDC_SPIN = 1239,
        IDC_SETSAMPLING = 1240,
    };
    static constexpr int kMaxPositions = int(InputRange::kMaxPixels);

    explicit CCalcParamScanDlg(CWnd* parent = nullptr);

    CMainParams* m_pParams = nullptr;  // the frame's working copy
    float m_fSampling = 0.01f;         // nm per scan pixel, horizontal
    float m_fObjSamplingX = 0.001f;    // nm per object pixel
    float m_fObjSamplingY = 0.001f;
    int m_nObjNX = 0;                  // object grid
    int m_nObjNY = 0;

    BOOL OnInitDialog() override;
    std::vector<NumberField> NumberFields() const override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override {}
    void OnCancel() override {}

    void UpdateSampling();
    void OnButtonMinimum();
    void OnButtonTenPm();
    void OnButtonSetSampling();
    void OnButtonFullSize();
    void OnButtonCenterHalf();
    void OnButtonOriginHalf();
    void OnDeltaposSpinPixels(NMHDR* hdr, LRESULT* result);
    void OnChangeScanPixels();
    // The sampling read-out from the typed frame width and column count.
    void ShowTypedSampling();

private:
    // False, after naming the field, where one holds a text that is no number.
    bool FieldsHoldNumbers();
    // Reads the controls, changes the working copy, updates the sampling and shows the controls again.
    void Change(const std::function<void(CMultiSliceParams&)>& change);
    void SetFrame(float offsetX, float offsetY, float sizeX, float sizeY);
};
