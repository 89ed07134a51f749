// A program that the tests start and kill in the middle of a save, as a user's program can be killed.
//   save <path> <bytes> [<stall>]  writes a file of that many bytes; with stall, the save stops for
//                                  good once <stall> bytes are in its temporary file
//   scan <folder> <stall>          a 64 x 64 scan with 4D-STEM pattern files into folder through the
//                                  calculation dialog; the pattern save number <stall> (from 1) stops
//                                  for good half-way
// Prints "saving" once the first save began; exits 0 when everything was saved.
#include "params/MultiSliceParams.h"
#include "params/STEMParams.h"
#include "platform/ReplaceFile.h"
#include "platform/ui/UiSession.h"
#include "platform/ui/headless/HeadlessBackend.h"
#include "setup/dialogs/MultisliceDlg.h"

#include <atomic>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kGrid = 64, kScan = 64;

void SayStarted()
{
    static std::atomic<bool> said{false};
    if (!said.exchange(true)) {
        std::fputs("saving\n", stdout);
        std::fflush(stdout);
    }
}

int Save(const std::string& path, uint64_t bytes, uint64_t stall)
{
    if (stall > 0)
        SetSaveFaultHook([path, stall](const std::string& target) {
            return target == path ? std::optional<SaveWriteFault>(SaveWriteFault{stall, 0}) : std::nullopt;
        });
    const std::vector<char> piece(1 << 16, 'k');
    return WriteFileReplacing(
               path,
               [&](CStdioFile* file) {
                   SayStarted();
                   for (uint64_t done = 0; done < bytes; done += piece.size())
                       file->Write(piece.data(), std::min<uint64_t>(piece.size(), bytes - done));
                   return 1;
               },
               CFile::typeBinary)
               ? 0
               : 1;
}

int Scan(const std::string& folder, int stall)
{
    const uint64_t half = uint64_t(kGrid) * kGrid * sizeof(float) / 2;
    auto saves = std::make_shared<std::atomic<int>>(0);
    const std::string patterns = folder + "/scan_";
    SetSaveFaultHook([saves, stall, half, patterns](const std::string& target) -> std::optional<SaveWriteFault> {
        if (target.rfind(patterns, 0) != 0)
            return std::nullopt;
        SayStarted();
        if (++*saves == stall)
            return SaveWriteFault{half, 0};
        return std::nullopt;
    });
    auto backend = std::make_unique<HeadlessBackend>();
    backend->SetStallTimeout(3600 * 1000);
    UiSession session(std::move(backend));
    std::string error;
    if (!session.LoadDialogTemplateFile(KESTRAN_SOURCE_DIR "/resources/setup.dlg", &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    CSTEMParams stem;
    CMultiSliceParams ms;
    // A weak phase object of one slice, repeated.
    CSliceParams slice;
    slice.Allocate(kGrid, kGrid, 1);
    for (int i = 0; i < kGrid * kGrid; ++i)
        slice.m_pData[i] = std::polar(1.f, 0.3f * std::sin(0.1f * float(i)));
    slice.m_fThickness = 0.2f;
    slice.SetTitle("phase");
    ms.m_Slices.push_back(std::move(slice));
    ms.m_SliceStack.assign(4, 0u);
    ms.m_nObjectSlices = 4;
    ms.m_nNX = ms.m_nNY = kGrid;
    ms.m_fCellX = ms.m_fCellY = 1.28f;
    ms.m_fCellZ = 0.8f;
    ms.m_nCalcType = CalcScanImage;
    ms.m_nMaxCPUThreads = ms.m_nCPUThreadsMS = 2;
    ms.m_nGPU = 0;
    ms.m_nScanColumns = ms.m_nScanRows = kScan;
    ms.m_fScanSizeX = ms.m_fScanSizeY = 0.4f;
    ms.m_b4dStemPatterns = 1;
    ms.m_strOutFolder = folder + "/";
    ms.m_strOutName = "scan";
    stem.m_fHighTension = 300.f;
    stem.m_fWavelength = CSTEMParams::WavelengthFromHighTension(300.f);
    stem.m_fAperture = 20.f;
    stem.m_nAberrations = 0;
    CDetectorParams annular;
    annular.m_fTheta1 = 30.f;
    annular.m_fTheta2 = 100.f;
    stem.m_Detectors = {annular};
    stem.m_nDetectors = 1;
    std::vector<float> result(size_t(kScan) * kScan);
    CMultisliceDlg dlg;
    dlg.m_pSTEMParams = &stem;
    dlg.m_pMSParams = &ms;
    dlg.m_pfResult = result.data();
    dlg.m_nResultSize = result.size();
    return dlg.DoModal() == IDOK ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "save" && argc >= 4)
        return Save(argv[2], std::strtoull(argv[3], nullptr, 10), argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 0);
    if (mode == "scan" && argc >= 4)
        return Scan(argv[2], std::atoi(argv[3]));
    std::fprintf(stderr, "usage: %s save <path> <bytes> [<stall>] | scan <folder> <stall>\n", argv[0]);
    return 2;
}
