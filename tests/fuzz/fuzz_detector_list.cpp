// Feeds arbitrary bytes to the detector list line reader as the detector set-up dialog loads a
// list file (a header line, the version, the count, one line per detector). A list that was read
// is saved in the same format; the saved file must load completely and save again byte for byte.
//   cmake --build build/fuzz --target fuzz_detector_list make_param_seeds
//   build/fuzz/tests/fuzz/fuzz_detector_list corpus/ seeds/detectors
#include "ParamFuzz.h"
#include "ParamFuzzFormats.h"

#include <vector>

using namespace paramfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input = InputFile("detectors.prm", data, size);
    std::vector<CDetectorParams> list;
    int version = 0;
    if (input.empty() || !LoadList(input, list, version))
        return 0;
    // Names and profiles end at a quote, so whatever was parsed can be saved as it stands.
    CheckWrittenReadsBack(
        list, [] { return std::make_unique<std::vector<CDetectorParams>>(); },
        [](std::vector<CDetectorParams>& into, const std::string& path) {
            int saved = 0;
            return LoadList(path, into, saved) && saved == kDetectorListVersion;
        },
        [](std::vector<CDetectorParams>& from, const std::string& path) { return SaveList(path, from); });
    return 0;
}
