/*
 * Offers the choice of CPU process counts, CUDA device, warnings and tool tips, and hands it back
 * through the dialog's public members. When the dialog opens, the lists are filled and the stored
 * selections are forced into what the lists offer. DoDataExchange then carries values between
 * controls and members, using each list index directly as the value. OnOK reads the controls,
 * refuses a multislice process count outside the permitted range, and notes where the choice came
 * from before it closes the dialog.
 */
#include "setup/dialogs/PreferencesDlg.h"

#include "engine/MultiSlice.h"
#include "params/MainParams.h"
#include "platform/Format.h"

#include <algorithm>

CPreferencesDlg::CPreferencesDlg(CWnd* parent) : CKVDialog(IDD, parent)
{
    ON_BN_CLICKED(IDC_TOOLTIPS, &CPreferencesDlg::OnCheckToolTips);
}

void CPreferencesDlg::DoDataExchange(CDataExchange* pDX)
{
    CKVDialog::DoDataExchange(pDX);
    // The list index is the stored value itself: CPU entries start at "0" and the GPU list at
    // "None". Reordering or sorting entries would change the meaning of saved settings.
    DDX_CBIndex(pDX, IDC_CPU_SLC, m_nCPUThreadsSlc);
    DDX_CBIndex(pDX, IDC_CPU_MS, m_nCPUThreadsMS);
    DDX_CBIndex(pDX, IDC_GPU, m_nGPU);
    DDX_Check(pDX, IDC_WARN_SAMPLING, m_bWarnSampling);
    DDX_Check(pDX, IDC_WARN_RESULTLOSS, m_bWarnResultLoss);
    DDX_Check(pDX, IDC_WARN_CLOSE, m_bWarnClose);
    DDX_Check(pDX, IDC_TOOLTIPS, m_bShowToolTips);
}

BOOL CPreferencesDlg::OnInitDialog()
{
    CKVDialog::OnInitDialog();
    FillCpuLists();
    FillGpuList();

    CreateToolTips({
        {IDC_CPU_SLC, "Select the number of processes on CPU used for the calculation of structure slice functions."},
        {IDC_CPU_MS, "Select the number of processes on CPU used for multislice calculations."},
        {IDC_GPU, "Select the GPU to be used for multislice calculations."},
        {IDC_WARN_SAMPLING, "Check to warn on insufficient potential sampling to calculate scattering to maximum detection angles."},
        {IDC_WARN_RESULTLOSS, "Check to warn on possible loss of previous calculation results."},
        {IDC_WARN_CLOSE, "Check to warn on possible loss setting when closing the program with the [X] from the title bar."},
        {IDC_TOOLTIPS, "Check to activate tool tips when the mouse hovers over controls of the user interface."},
        {IDOK, "Close and apply changes."},
        {IDCANCEL, "Close and disregard any changes."},
    });
    return TRUE;
}

int CPreferencesDlg::FillCpuLists()
{
    // Without linked parameters, or with a count below 1, the lists still offer 0 and 1. With 8
    // processors they hold nine entries, "0" to "8".
    const int n = m_pParams ? std::max(1, m_pParams->m_MSParams.m_nMaxCPUThreads) : 1;
    int found = 0;
    // A stored count outside 0..N would select nothing and come back as -1.
    for (auto [id, value] : {std::pair<int, int*>{IDC_CPU_MS, &m_nCPUThreadsMS}, {IDC_CPU_SLC, &m_nCPUThreadsSlc}}) {
        auto* combo = static_cast<CComboBox*>(GetDlgItem(id));
        if (!combo)
            continue;
        ++found;
        std::vector<std::string> counts;
        for (int i = 0; i <= n; ++i)
            counts.push_back(Format("%d", i));
        combo->SetStrings(counts);
        *value = std::clamp(*value, 0, n);
        combo->SetCurSel(*value);
    }
    return found > 0 ? 1 : 0;
}

std::vector<GpuDeviceInfo> CPreferencesDlg::ListCudaDevices()
{
    std::vector<GpuDeviceInfo> devices;
    QMultiSlice engine;
    const int n = engine.GetGPUNum();
    for (int i = 0; i < n; ++i) {
        GpuDeviceInfo d;
        char name[257] = {};
        // When the name can't be read it stays empty, and FormatGpuEntry puts "Unknown device" in
        // its place.
        if (engine.GetGPUName(i, name) == 0)
            d.name = name;
        int threads = 0;
        uint64_t freeMem = 0;
        // A failed query only clears statsKnown. The device is still added, because skipping it
        // would shift the numbers of those after it.
        d.statsKnown = engine.GetGPUStats(i, d.major, d.minor, threads, d.totalMemory, freeMem) == 0;
        devices.push_back(d);
    }
    engine.ResetCurrentGPU();
    engine.Cleanup();
    return devices;
}

std::string CPreferencesDlg::FormatGpuEntry(const GpuDeviceInfo& device)
{
    const std::string name = device.name.empty() ? "Unknown device" : device.name;
    if (!device.statsKnown)
        return name + "  (statistics unavailable)";
    // The shift by 30 drops the fraction: 25757220864 bytes, just under 24 GiB, is shown as 23GB.
    return Format("%s  %dGB (compute class %d.%d)", name.c_str(), static_cast<int>(device.totalMemory >> 30),
                  device.major, device.minor);
}

int CPreferencesDlg::FillGpuList()
{
    auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_GPU));
    if (!combo)
        return 0;
    // An empty m_ListDevices is allowed and leaves "None" as the single entry.
    const std::vector<GpuDeviceInfo> devices = m_ListDevices ? m_ListDevices() : std::vector<GpuDeviceInfo>{};
    // Every device gets an entry, so entry k stays device k - 1.
    std::vector<std::string> entries = {"None"};
    for (const GpuDeviceInfo& d : devices)
        entries.push_back(FormatGpuEntry(d));
    combo->SetStrings(entries);
    // A stored device beyond the list falls back to the last entry, not to "None": with one device
    // present, a stored 3 becomes 1.
    m_nGPU = std::clamp(m_nGPU, 0, static_cast<int>(devices.size()));
    combo->SetCurSel(m_nGPU);
    return 1;
}

void CPreferencesDlg::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    const int processors = m_pParams ? m_pParams->m_MSParams.m_nMaxCPUThreads : 1;
    // The permitted range depends on whether a GPU is selected, so m_nGPU must already have been
    // read from its control. The slice process count is not checked here.
    const FieldRange processes = CpuProcesses(processors, m_nGPU > 0);
    if (!processes.range.Contains(m_nCPUThreadsMS)) {
        RefuseControl(this, IDC_CPU_MS, "Select at least 1 process on CPU, or a GPU device, for multislice calculations.",
                      processes.label);
        return;
    }
    m_strSource = ValueSource::Dialog(GetWindowText());
    EndDialog(IDOK);
}

void CPreferencesDlg::OnCheckToolTips()
{
    // The full exchange first picks up unsaved edits in the other controls, so writing everything
    // back afterwards does not reset them.
    UpdateData(TRUE);
    m_bToolTips = m_bShowToolTips;
    UpdateData(FALSE);
}
