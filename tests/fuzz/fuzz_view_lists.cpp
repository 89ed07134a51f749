// Feeds arbitrary bytes to the readers of the display settings as parameter files hold them: the
// first byte picks a probe-view block list (count line and blocks) or a structure-view block
// with its colour list. What was read is written again; that must read back with result 1 and
// be written again byte for byte, and the structure view must draw every atom in the same colour.
//   cmake --build build/fuzz --target fuzz_view_lists make_param_seeds
//   build/fuzz/tests/fuzz/fuzz_view_lists corpus/ seeds/views
#include "params/ProbeViewParams.h"
#include "params/StructureViewParams.h"

#include "ParamFuzz.h"

#include <array>

using namespace paramfuzz;

namespace {

// Five blocks, as the object displays of the main window, sharing one structure view.
struct Blocks {
    Blocks()
    {
        shared.Allocate();
        for (CProbeViewParams& b : blocks)
            b.m_pSVParams = &shared;
    }
    CStructureViewParams shared;
    std::array<CProbeViewParams, 5> blocks;
};

bool ReadList(Blocks& b, const std::string& path)
{
    CStdioFile file;
    CProbeViewParams lister;
    return file.Open(path, CFile::modeRead) && lister.ReadList(&file, b.blocks.data(), 5) == 1;
}

bool WriteList(Blocks& b, const std::string& path)
{
    CStdioFile file;
    CProbeViewParams lister;
    return file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::typeText) &&
           lister.WriteList(&file, b.blocks.data(), 5) == 1;
}

// The colour list of a block read into a block of the same settings.
std::unique_ptr<CStructureViewParams> SameSettings(const CStructureViewParams& from)
{
    auto to = std::make_unique<CStructureViewParams>();
    to->Allocate();
    to->CopyFrom(from);
    to->ClearOverride(-1);
    return to;
}

bool ReadColours(CStructureViewParams& sv, const std::string& path)
{
    CStdioFile file;
    return file.Open(path, CFile::modeRead) && sv.ReadColorList(&file) == 1;
}

bool WriteColours(CStructureViewParams& sv, const std::string& path)
{
    CStdioFile file;
    return file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::typeText) && sv.WriteColorList(&file) == 1;
}

void StructureView(const std::string& input)
{
    CStructureViewParams sv;
    sv.Allocate();
    {
        CStdioFile file;
        if (!file.Open(input, CFile::modeRead))
            return;
        sv.Read(&file);
    }
    for (int z : {-5, 0, 1, 64, 128, 1000})
        sv.GetAtomRadius(z);
    CheckWrittenReadsBack(sv, [&sv] { return SameSettings(sv); }, ReadColours, WriteColours);
    // The colours a block draws with, one per atomic number and beyond the table at both ends.
    static const std::string list = TempPath("colours.prm");
    std::unique_ptr<CStructureViewParams> back = SameSettings(sv);
    Check(WriteColours(sv, list) && ReadColours(*back, list));
    for (int z = -1; z <= 130; ++z)
        Check(back->GetAtomColor(z) == sv.GetAtomColor(z));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string input = InputFile("views.prm", data + 1, size - 1);
    if (input.empty())
        return 0;
    if (data[0] & 1) {
        StructureView(input);
    } else {
        Blocks read;
        ReadList(read, input);
        CheckWrittenReadsBack(read, [] { return std::make_unique<Blocks>(); }, ReadList, WriteList);
    }
    return 0;
}
