// Feeds arbitrary bytes to the microscope block reader as the presets file MicroscopePresets.prm
// holds it: a header, a count, and per preset a name line and a microscope block with its
// detector blocks. Whatever was read is written again; that file must read back completely and
// be written again byte for byte.
//   cmake --build build/fuzz --target fuzz_microscope_presets make_param_seeds
//   build/fuzz/tests/fuzz/fuzz_microscope_presets corpus/ seeds/microscope
#include "ParamFuzz.h"
#include "ParamFuzzFormats.h"

#include <vector>

using namespace paramfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input = InputFile("presets.prm", data, size);
    if (input.empty())
        return 0;
    std::vector<Preset> presets;
    ReadPresets(input, presets);
    for (Preset& p : presets) {
        Check(p.stem.m_nDetectors == static_cast<int>(p.stem.m_Detectors.size()) && p.stem.m_nDetectors >= 1);
        float inner = 0.0f, outer = 0.0f;
        p.stem.GetDetectorAngleRange(inner, outer);
        CSTEMParams copy(p.stem);
        copy.IsEqual(p.stem);
    }
    CheckWrittenReadsBack(
        presets, [] { return std::make_unique<std::vector<Preset>>(); },
        [](std::vector<Preset>& list, const std::string& path) { return ReadPresets(path, list); },
        [](std::vector<Preset>& list, const std::string& path) { return WritePresets(path, list); });
    return 0;
}
