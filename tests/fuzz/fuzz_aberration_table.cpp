// Feeds arbitrary bytes to the aberration table reader as a dropped .aat file is loaded: the
// first 112 bytes are mapped onto pairs 1 to 14, bit for bit; pair 0 and pairs from 15 on never
// change, and a file that is not loaded changes nothing.
//   cmake --build build/fuzz --target fuzz_aberration_table make_param_seeds
//   build/fuzz/tests/fuzz/fuzz_aberration_table corpus/ seeds/aberrations
#include "params/STEMParams.h"

#include "ParamFuzz.h"

#include <cstring>

using namespace paramfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input = InputFile("table.aat", data, size);
    if (input.empty())
        return 0;

    // Counts below, at and above the 15 pairs the table can fill, and negative.
    for (int count : {0, 4, 15, 24, 200, -3}) {
        CSTEMParams stem;
        stem.m_nAberrations = count;
        for (int i = 0; i < kMaxAberrations; ++i) {
            stem.m_afAberrations[i][0] = static_cast<float>(1000 + i);
            stem.m_afAberrations[i][1] = static_cast<float>(-1000 - i);
        }
        const CSTEMParams before(stem);
        float pairs[kMaxAberrations][2];
        std::memcpy(pairs, stem.m_afAberrations, sizeof pairs);
        const int loaded = stem.LoadAberrationFile(input);
        Check(loaded == 0 || loaded == 1);
        Check(loaded == 0 || count != 0);
        Check(stem.m_nAberrations == count);
        Check(loaded || stem.IsEqual(before));
        const int filled = count < 0 || count > 15 ? 15 : count;
        for (int i = 0; i < kMaxAberrations; ++i) {
            if (i == 0 || i >= filled || !loaded)
                Check(std::memcmp(stem.m_afAberrations[i], pairs[i], sizeof pairs[i]) == 0);
        }
        // Defocus is word 0 of the table, as it stands in the file (little-endian floats).
        if (loaded && filled > 1) {
            uint8_t word[4] = {};
            std::memcpy(word, data, size < 4 ? size : 4);
            Check(std::memcmp(&stem.m_afAberrations[1][0], word, 4) == 0);
        }
    }
    return 0;
}
