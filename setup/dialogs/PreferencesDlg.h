// The user's preferences: CPU processes for slice creation and for multislice calculations, the
// CUDA device, the warnings and the tool tips. The caller fills the values and takes them back
// after IDOK.
#pragma once

#include "params/dialogs/KVDialog.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CMainParams;

// What the device list shows of one CUDA device; statsKnown is false when its statistics could not be read.
struct GpuDeviceInfo {
    std::string name;
    int major = 0;
    int minor = 0;
    uint64_t totalMemory = 0;
    bool statsKnown = true;
};

class CPreferencesDlg : public CKVDialog {
public:
    enum : UINT {
        IDD = 169,
        IDC_CPU_MS = 1193,
        IDC_GPU = 1194,
        IDC_CPU_SLC = 1195,
        IDC_WARN_SAMPLING = 1243,
        IDC_WARN_RESULTLOSS = 1244,
        IDC_WARN_CLOSE = 1245,
        IDC_TOOLTIPS = 1251,
    };

    explicit CPreferencesDlg(CWnd* parent = nullptr);

    CMainParams* m_pParams = nullptr;  // borrowed; only the number of logical processors is read
    int m_nCPUThreadsSlc = 0;
    int m_nCPUThreadsMS = 0;
    int m_nGPU = 0;  // 0 none, k the CUDA device k - 1
    int m_bWarnSampling = 1;
    int m_bWarnResultLoss = 1;
    int m_bWarnClose = 1;
    int m_bShowToolTips = 1;
    // Where the CPU and GPU choice comes from after OK (ValueSource).
    std::string m_strSource;

    // Lists the CUDA devices through a temporary engine object; replaceable for machines without one.
    std::function<std::vector<GpuDeviceInfo>()> m_ListDevices = ListCudaDevices;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    // Refuses multislice calculations without a CPU process and without a GPU device.
    void OnOK() override;

    int FillCpuLists();
    int FillGpuList();
    void OnCheckToolTips();

    static std::vector<GpuDeviceInfo> ListCudaDevices();
    // "<name>  <n>GB (compute class <major>.<minor>)" with whole GiB, truncated.
    static std::string FormatGpuEntry(const GpuDeviceInfo& device);
};
