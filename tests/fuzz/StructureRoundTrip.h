// Shared body of the structure-file fuzz targets: arbitrary bytes go through the slice library's exports as the
// program uses them (load, cell and atoms, save as CEL and as CIF, load again), and whatever the library accepts
// must come back from its own files.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "dovrin/Dovrin.h"

namespace structurefuzz {

// The failing line is printed, so a finding says which promise broke.
inline void Check(bool ok, int line = __builtin_LINE())
{
    if (!ok) {
        std::fprintf(stderr, "StructureRoundTrip.h:%d: check failed\n", line);
        __builtin_trap();
    }
}

inline std::string TempPath(const char* name)
{
    return "/tmp/kestran_fuzz_" + std::to_string(::getpid()) + "_" + name;
}

inline int Load(const std::string& path, int type)
{
    int length = static_cast<int>(path.size()), err = -1;
    TS_LOADCELL(&length, path.data(), &type, &err);
    return err;
}

inline int Save(const std::string& path, int type)
{
    int length = static_cast<int>(path.size()), err = -1;
    TS_SAVECELL(&length, path.data(), &type, &err);
    return err;
}

struct Structure {
    float lengths[3] {}, angles[3] {};
    std::vector<int> z;
    std::vector<float> t, p;
};

// The current cell through the exports; every value handed out is finite and in its documented range.
inline Structure Current()
{
    Structure s;
    int atoms = 0, err = -1;
    TS_GETCELLINFO(s.lengths, s.angles, &atoms, &err);
    Check(err == 0 && atoms >= 0);
    for (int d = 0; d < 3; ++d)
        Check(std::isfinite(s.lengths[d]) && s.lengths[d] > 0 && s.angles[d] > 0 && s.angles[d] < 180);
    s.z.resize(static_cast<size_t>(atoms));
    s.t.resize(3 * s.z.size());
    s.p.resize(3 * s.z.size());
    int capacity = atoms, count = atoms;
    TS_GETCELLATOMS(&capacity, &count, s.z.data(), s.t.data(), s.p.data(), &err);
    Check(err == 0 && count == atoms);
    for (size_t i = 0; i < s.z.size(); ++i) {
        Check(s.z[i] >= 1 && s.z[i] <= 118);
        Check(std::isfinite(s.t[3 * i]) && s.t[3 * i + 1] >= 0 && std::isfinite(s.t[3 * i + 1]));
        Check(s.t[3 * i + 2] >= 0 && s.t[3 * i + 2] <= 1);
        for (int d = 0; d < 3; ++d)
            Check(std::isfinite(s.p[3 * i + d]));
    }
    return s;
}

// Distance of two fractional coordinates on the unit circle, with the rounding of large values in text allowed for.
inline bool SameFraction(float a, float b)
{
    const double d = std::fabs(static_cast<double>(a) - std::floor(a) - (static_cast<double>(b) - std::floor(b)));
    return std::min(d, 1.0 - d) <= 1e-6 + 1e-6 * std::max(std::fabs(a), std::fabs(b));
}

inline int RoundTrip(const uint8_t* data, size_t size, int type)
{
    static const std::string input = TempPath("in");
    static const std::string cel = TempPath("out.cel");
    static const std::string cif = TempPath("out.cif");
    FILE* f = std::fopen(input.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    if (Load(input, type) != 0)
        return 0;
    const Structure first = Current();

    // CEL keeps every float as it is.
    Check(Save(cel, DOVRIN_FILE_CEL) == 0);
    Check(Load(cel, DOVRIN_FILE_CEL) == 0);
    const Structure cel1 = Current();
    for (int d = 0; d < 3; ++d)
        Check(cel1.lengths[d] == first.lengths[d] && cel1.angles[d] == first.angles[d]);
    Check(cel1.z == first.z && cel1.t == first.t && cel1.p == first.p);

    // CIF is in A and A^2 and wraps the coordinates; a structure whose values do not fit is refused, not written.
    const int saved = Save(cif, DOVRIN_FILE_CIF);
    if (saved == DOVRIN_ERR_TOO_LARGE)
        return 0;
    Check(saved == 0);
    Check(Load(cif, DOVRIN_FILE_CIF) == 0);
    const Structure cif1 = Current();
    for (int d = 0; d < 3; ++d)
        Check(std::fabs(cif1.lengths[d] - first.lengths[d]) <= 1e-6f * first.lengths[d]
            && cif1.angles[d] == first.angles[d]);
    Check(cif1.z == first.z);
    for (size_t i = 0; i < first.z.size(); ++i) {
        Check(cif1.t[3 * i] == first.t[3 * i] && cif1.t[3 * i + 2] == first.t[3 * i + 2]);
        Check(std::fabs(cif1.t[3 * i + 1] - first.t[3 * i + 1]) <= 1e-6f * first.t[3 * i + 1] + 1e-30f);
        for (int d = 0; d < 3; ++d)
            Check(SameFraction(cif1.p[3 * i + d], first.p[3 * i + d]));
    }
    return 0;
}

} // namespace structurefuzz
