// A program that the tests start and kill in the middle of a save, as a user's program can be killed,
// or hold there while a second copy runs, as two copies of a user's program can.
//   save <path> <bytes> [<stall>]  writes a file of that many bytes; with stall, the save stops for
//                                  good once <stall> bytes are in its temporary file
//   hold <path> <bytes> <marker>   writes half of a file of that many bytes, makes the file marker and
//                                  waits until it is gone, then writes the rest
//   scan <folder> <stall> [<marker>]  a 64 x 64 scan with 4D-STEM pattern files into folder through the
//                                  calculation dialog; the pattern save number <stall> (from 1) stops
//                                  for good half-way, or with marker waits at its start as hold does
//   dump <folder> <step>           a scan dump and its description into folder; with step above 0 the
//                                  program kills itself just before the step-th step that changes a
//                                  final name (1 set the old description aside, 2 rename the data, 3 rename
//                                  the description)
//   structure <file> <target> <stall>  loads a structure file through the slice library and saves it
//                                  as target; the save stops for good once <stall> bytes are written
//   set <folder> <columns> <rows> <aperture> [kill=<n>] [hold=<dir>] [mark=<dir>]
//                                  a scan of columns x rows pixels (32 x 32 grid, probe aperture in mrad)
//                                  with 4D-STEM pattern files, their average and description named
//                                  "set" into folder, through the calculation dialog; prints the status
//                                  note of its 4D-STEM output. kill: ends itself just before the n-th
//                                  step of the data set's commit (from 1); mark: makes dir/finishing as it writes
//                                  the description and dir/committing at the first step of the commit;
//                                  hold: at that step makes dir/held and waits until dir/go is there
// Prints "saving" once the first save began; exits 0 when everything was saved.
#include "app/KorvelResults.h"
#include "params/MainParams.h"
#include "params/MultiSliceParams.h"
#include "params/STEMParams.h"
#include "platform/ReplaceFile.h"
#include "platform/ui/UiSession.h"
#include "platform/ui/headless/HeadlessBackend.h"
#include "sample/SliceLibrary.h"
#include "setup/dialogs/MultisliceDlg.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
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

// Makes the marker and waits until the test removes it.
void HoldAt(const std::string& marker)
{
    std::ofstream(marker) << "caught\n";
    while (std::filesystem::exists(marker))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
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

int Hold(const std::string& path, uint64_t bytes, const std::string& marker)
{
    const std::vector<char> half(bytes / 2, 'h'), rest(bytes - bytes / 2, 'r');
    return WriteFileReplacing(
               path,
               [&](CStdioFile* file) {
                   SayStarted();
                   file->Write(half.data(), half.size());
                   file->Flush();
                   HoldAt(marker);
                   file->Write(rest.data(), rest.size());
                   return 1;
               },
               CFile::typeBinary)
               ? 0
               : 1;
}

// A scan over a weak phase object of one slice on a grid of grid x grid pixels, columns x rows
// pixels, with 4D-STEM pattern files named name in folder (and their average): the calculation
// dialog's result, its 4D-STEM note in *note.
int RunScan(const std::string& folder, const std::string& name, int grid, int columns, int rows, float aperture,
            bool average, std::string* note)
{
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
    slice.Allocate(grid, grid, 1);
    for (int i = 0; i < grid * grid; ++i)
        slice.m_pData[i] = std::polar(1.f, 0.3f * std::sin(0.1f * float(i)));
    slice.m_fThickness = 0.2f;
    slice.SetTitle("phase");
    ms.m_Slices.push_back(std::move(slice));
    ms.m_SliceStack.assign(4, 0u);
    ms.m_nObjectSlices = 4;
    ms.m_nNX = ms.m_nNY = grid;
    ms.m_fCellX = ms.m_fCellY = 0.02f * float(grid);
    ms.m_fCellZ = 0.8f;
    ms.m_nCalcType = CalcScanImage;
    ms.m_nMaxCPUThreads = ms.m_nCPUThreadsMS = 2;
    ms.m_nGPU = 0;
    ms.m_nScanColumns = columns;
    ms.m_nScanRows = rows;
    ms.m_fScanSizeX = ms.m_fScanSizeY = 0.4f;
    ms.m_b4dStemPatterns = 1;
    ms.m_b4dStemAverage = average ? 1 : 0;
    ms.m_strOutFolder = folder + "/";
    ms.m_strOutName = name;
    stem.m_fHighTension = 300.f;
    stem.m_fWavelength = CSTEMParams::WavelengthFromHighTension(300.f);
    stem.m_fAperture = aperture;
    stem.m_nAberrations = 0;
    CDetectorParams annular;
    annular.m_fTheta1 = 30.f;
    annular.m_fTheta2 = 100.f;
    stem.m_Detectors = {annular};
    stem.m_nDetectors = 1;
    std::vector<float> result(size_t(columns) * size_t(rows));
    CMultisliceDlg dlg;
    dlg.m_pSTEMParams = &stem;
    dlg.m_pMSParams = &ms;
    dlg.m_pfResult = result.data();
    dlg.m_nResultSize = result.size();
    const int ended = dlg.DoModal();
    if (note)
        *note = dlg.m_strOutputNote;
    return ended == IDOK ? 0 : 1;
}

int Scan(const std::string& folder, int stall, const std::string& marker)
{
    const uint64_t half = uint64_t(kGrid) * kGrid * sizeof(float) / 2;
    auto saves = std::make_shared<std::atomic<int>>(0);
    const std::string patterns = folder + "/scan_";
    SetSaveFaultHook([saves, stall, half, patterns, marker](const std::string& target) -> std::optional<SaveWriteFault> {
        if (target.rfind(patterns, 0) != 0)
            return std::nullopt;
        SayStarted();
        if (++*saves != stall)
            return std::nullopt;
        if (marker.empty())
            return SaveWriteFault{half, 0};
        HoldAt(marker);
        return std::nullopt;
    });
    return RunScan(folder, "scan", kGrid, kScan, kScan, 20.f, false, nullptr);
}

// The value of the option name=value among args, or "".
std::string Option(int argc, char** argv, int first, const std::string& name)
{
    for (int i = first; i < argc; ++i)
        if (std::string(argv[i]).rfind(name + "=", 0) == 0)
            return argv[i] + name.size() + 1;
    return {};
}

int Set(const std::string& folder, int columns, int rows, float aperture, int kill, const std::string& hold,
        const std::string& mark)
{
    const std::string description = folder + "/set.json";
    SetSaveFaultHook([description, mark](const std::string& target) -> std::optional<SaveWriteFault> {
        if (target == description && !mark.empty())
            std::ofstream(mark + "/finishing") << "finishing\n";
        return std::nullopt;
    });
    auto steps = std::make_shared<std::atomic<int>>(0);
    const std::string files = folder + "/set";
    SetSaveStepHook([steps, files, kill, hold, mark](const char*, const std::string& target) {
        // Only the data set's: other saves (the FFT plans kept for the next start) go on.
        if (target.rfind(files, 0) != 0)
            return 0;
        const int n = ++*steps;
        if (n == kill)
            std::_Exit(9);
        if (n == 1 && !mark.empty())
            std::ofstream(mark + "/committing") << "committing\n";
        if (n == 1 && !hold.empty()) {
            std::ofstream(hold + "/held") << "held\n";
            while (!std::filesystem::exists(hold + "/go"))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    });
    std::string note;
    const int result = RunScan(folder, "set", 32, columns, rows, aperture, true, &note);
    std::printf("%s\n", note.c_str());
    std::fflush(stdout);
    return result;
}

// The main window's results without a window: a scan result of 8 x 6 points, 2 planes, 1 detector.
class Results : public CKorvelResults {
public:
    explicit Results(std::string folder) : CKorvelResults(m_Main), m_strFolder(std::move(folder)) {}

protected:
    int AddStatusMessage(const std::string& message) override
    {
        std::fprintf(stderr, "%s\n", message.c_str());
        return 1;
    }
    std::string ResultDataFolder() const override { return m_strFolder; }

private:
    CMainParams m_Main;
    std::string m_strFolder;
};

int Dump(const std::string& folder, int step)
{
    auto steps = std::make_shared<std::atomic<int>>(0);
    SetSaveStepHook([steps, step](const char*, const std::string&) {
        SayStarted();
        if (++*steps == step)
            std::raise(SIGKILL);
        return 0;
    });
    Results results(folder);
    if (!results.ResizeMSScan(8, 6, 2, 1))
        return 2;
    for (int i = 0; i < 8 * 6 * 2; ++i)
        results.m_pScanData[i] = results.m_pScanRaw[i] = 0.5f + float(i);
    return results.SaveRawBackup(CKorvelResults::kDumpScan) ? 0 : 1;
}

int Structure(const std::string& file, const std::string& target, uint64_t stall)
{
    CMultiSlice library;
    if (library.Load(DOVRIN_LIBRARY_PATH, 1) != 1 || library.LoadCell(file, CMultiSlice::StructureFileType(file, 2)) != 0)
        return 2;
    SetSaveFaultHook([target, stall](const std::string& path) -> std::optional<SaveWriteFault> {
        if (path != target)
            return std::nullopt;
        SayStarted();
        return SaveWriteFault{stall, 0};
    });
    return library.SaveCellReplacing(target, CMultiSlice::StructureFileType(target, 2)) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "save" && argc >= 4)
        return Save(argv[2], std::strtoull(argv[3], nullptr, 10), argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 0);
    if (mode == "hold" && argc >= 5)
        return Hold(argv[2], std::strtoull(argv[3], nullptr, 10), argv[4]);
    if (mode == "scan" && argc >= 4)
        return Scan(argv[2], std::atoi(argv[3]), argc > 4 ? argv[4] : "");
    if (mode == "dump" && argc >= 4)
        return Dump(argv[2], std::atoi(argv[3]));
    if (mode == "structure" && argc >= 5)
        return Structure(argv[2], argv[3], std::strtoull(argv[4], nullptr, 10));
    if (mode == "set" && argc >= 6)
        return Set(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::strtof(argv[5], nullptr),
                   std::atoi(Option(argc, argv, 6, "kill").c_str()), Option(argc, argv, 6, "hold"),
                   Option(argc, argv, 6, "mark"));
    std::fprintf(stderr,
                 "usage: %s save <path> <bytes> [<stall>] | hold <path> <bytes> <marker> | scan <folder> <stall> "
                 "[<marker>] | dump <folder> <step> | structure <file> <target> <stall> | set <folder> <columns> <rows> "
                 "<aperture> [kill=<n>] [hold=<dir>] [mark=<dir>]\n",
                 argv[0]);
    return 2;
}
