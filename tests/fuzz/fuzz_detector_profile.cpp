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
    QMultiSlice::ProfileLine where{-1, "unset"};
    const int result = QMultiSlice::LoadSensitivityProfile(input, count, reference, values, &where);
    // 0 read, 1 to 4 file, line and memory failures, 5 a count beyond the file, 6 no samples, 7 a line
    // that is no decimal number with blanks around it ("ssssss8 3", "0x10", "3abc", "0.5 abc"), 9 a
    // line beyond the longest a profile holds (8, no regular file, is no input of bytes).
    Check(result >= 0 && result <= 9 && result != 8);
    // A line too long is cut just past the limit, never read whole.
    Check(result != 9 || (where.number >= 1 && where.text.size() == QMultiSlice::kMaxProfileLine + 1));
    if (result != 0) {
        Check(values == nullptr && count == 0);
        // The failing line lies in the file (a file has no more lines than bytes, plus the last one),
        // its text is one of the file's lines.
        Check(where.number >= 0 && where.number <= static_cast<int64_t>(size) + 1);
        Check(where.text.size() <= size);
        Check(result != 7 || where.number >= 1);
        return 0;
    }
    Check(where.number == -1);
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
