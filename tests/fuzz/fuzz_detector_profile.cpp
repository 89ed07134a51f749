// Feeds arbitrary bytes to the engine's reader of detector sensitivity profiles (a count and a
// reference sample on the first line, one sample per line after it) and samples the profile
// over and beyond its whole radius range, as the ring detector does.
//   cmake --build build/fuzz --target fuzz_detector_profile make_param_seeds
//   build/fuzz/tests/fuzz/fuzz_detector_profile corpus/ seeds/profiles
#include "engine/MultiSlice.h"

#include "ParamFuzz.h"

#include <cmath>

using namespace paramfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input = InputFile("profile.txt", data, size);
    if (input.empty())
        return 0;

    int count = -1;
    float reference = 0.0f;
    float* values = nullptr;
    const int result = QMultiSlice::LoadSensitivityProfile(input, count, reference, values);
    // 0 read, 1 to 4 file, line and memory failures, 5 a count beyond the file, 6 a count that is no
    // positive number ("ssssss8 3" reads as 0).
    Check(result >= 0 && result <= 6);
    if (result != 0) {
        Check(values == nullptr && count == 0);
        return 0;
    }
    // A profile holds at most one sample per byte of its file.
    Check(values != nullptr && count <= static_cast<int64_t>(size));
    for (float kref : {0.0f, 1e-30f, 0.5f, 1.0f, 37.0f, 1e30f, NAN, -1.0f}) {
        for (float k : {-1.0f, 0.0f, 0.25f, 1.0f, 2.5f, 1e3f, 1e30f, INFINITY, NAN}) {
            const float v = QMultiSlice::GetSensitivityValue(k, values, count, reference, kref);
            (void)v;
        }
    }
    QMultiSlice::FreeMem_h(values);
    return 0;
}
