// Feeds arbitrary bytes to the slice file readers as the load thread uses them, and checks that
// whatever they accept survives a write and a second read unchanged.
//   CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DKESTRAN_FUZZ=ON -DKESTRAN_BENCH=OFF
//   cmake --build build/fuzz --target fuzz_slice_file
//   build/fuzz/tests/fuzz/fuzz_slice_file -max_len=20000 corpus/
#include "params/SliceParams.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string TempPath(const char* name)
{
    return "/tmp/kestran_fuzz_" + std::to_string(::getpid()) + "_" + name;
}

void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

void SameStructure(const CStructureParams& a, const CStructureParams& b)
{
    Check(a.m_AtomTypes.size() == b.m_AtomTypes.size() && a.m_Atoms.size() == b.m_Atoms.size());
    for (size_t i = 0; i < a.m_AtomTypes.size(); ++i)
        Check(std::memcmp(&a.m_AtomTypes[i].m_nZ, &b.m_AtomTypes[i].m_nZ, 4) == 0 &&
              std::memcmp(&a.m_AtomTypes[i].m_fCharge, &b.m_AtomTypes[i].m_fCharge, 4) == 0 &&
              std::memcmp(&a.m_AtomTypes[i].m_fBiso, &b.m_AtomTypes[i].m_fBiso, 4) == 0 &&
              std::memcmp(&a.m_AtomTypes[i].m_fOccupancy, &b.m_AtomTypes[i].m_fOccupancy, 4) == 0);
    // The file groups atoms by type, so compare the positions of each type in list order.
    for (size_t t = 0; t < a.m_AtomTypes.size(); ++t) {
        std::vector<float> pa, pb;
        for (const CAtom& atom : a.m_Atoms)
            if (atom.m_nType == static_cast<int>(t))
                pa.insert(pa.end(), {atom.m_fX, atom.m_fY, atom.m_fZ});
        for (const CAtom& atom : b.m_Atoms)
            if (atom.m_nType == static_cast<int>(t))
                pb.insert(pb.end(), {atom.m_fX, atom.m_fY, atom.m_fZ});
        Check(pa.size() == pb.size() && (pa.empty() || std::memcmp(pa.data(), pb.data(), pa.size() * sizeof(float)) == 0));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // File errors would otherwise flood standard error.
    SetFileErrorHook([](const CFileException&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string input = TempPath("in.sli");
    static const std::string output = TempPath("out.sli");
    FILE* f = std::fopen(input.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    // The data reader on a record that did not come from this header.
    {
        CSliceParams fixed;
        if (fixed.Allocate(4, 4, 2))
            fixed.LoadSliceFileData(input, -1);
    }

    CSliceParams s;
    s.SetFileName(input);
    if (!s.LoadSliceFileHeader(input))
        return 0;
    // The header promised data the file holds, so this allocation is bounded by the input.
    Check(s.Allocate(s.m_nNX, s.m_nNY, s.m_nVariations) || s.m_nVariations == 0);
    if (!s.m_bAllocated || !s.LoadSliceFileData(input, -1))
        return 0;

    if (!s.SaveSliceFile(output))
        return 0;
    CSliceParams again;
    Check(again.LoadSliceFileHeader(output) == 1);
    Check(again.m_nNX == s.m_nNX && again.m_nNY == s.m_nNY && again.m_nVariations == s.m_nVariations);
    Check(std::strcmp(again.m_szTitle, s.m_szTitle) == 0);
    Check(std::memcmp(&again.m_fThickness, &s.m_fThickness, 4) == 0);
    Check(std::memcmp(&again.m_fHighTension, &s.m_fHighTension, 4) == 0);
    SameStructure(again.m_Structure, s.m_Structure);
    Check(again.Allocate(again.m_nNX, again.m_nNY, again.m_nVariations) == 1);
    Check(again.LoadSliceFileData(output, -1) == 1);
    Check(again.m_nDataSize == s.m_nDataSize && std::memcmp(again.m_pData, s.m_pData, s.m_nDataSize) == 0);
    return 0;
}
