// Feeds arbitrary bytes to the reader of Setup.prm and user parameter files (the main block, the
// display lists, the structure display block, the microscope block with its detectors and the
// multislice block), then checks the property the settings file lives by: what the program
// writes after any read reads back with result 1 and is written again byte for byte.
//   CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DKESTRAN_FUZZ=ON -DKESTRAN_BENCH=OFF
//   cmake --build build/fuzz --target fuzz_setup_file make_param_seeds
//   build/fuzz/tests/fuzz/make_param_seeds seeds/ && build/fuzz/tests/fuzz/fuzz_setup_file corpus/ seeds/setup
#include "params/MainParams.h"

#include "ParamFuzz.h"

using namespace paramfuzz;

namespace {

// The set as the main window holds it.
std::unique_ptr<CMainParams> NewSet()
{
    auto set = std::make_unique<CMainParams>();
    set->AllocateViewParams(9);
    set->m_MSParams.m_nMaxCPUThreads = 8;
    return set;
}

bool ReadFile(CMainParams& set, const std::string& path)
{
    CStdioFile file;
    return file.Open(path, CFile::modeRead) && set.Read(&file) == 1;
}

bool WriteFile(CMainParams& set, const std::string& path)
{
    return set.WriteFile(path) == 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input = InputFile("in.prm", data, size);
    if (input.empty())
        return 0;
    std::unique_ptr<CMainParams> set = NewSet();
    ReadFile(*set, input);
    set->CheckHighTension();
    {
        static const std::string tessel = TempPath("tessel.prm");
        CStdioFile out;
        if (out.Open(tessel, CFile::modeCreate | CFile::modeWrite | CFile::typeText))
            set->WriteTesselFile(&out);
    }
    CheckWrittenReadsBack(*set, NewSet, ReadFile, WriteFile);
    return 0;
}
