// Feeds arbitrary bytes to the slice library as a CEL file and checks that what it accepts survives its own
// CEL and CIF files.
//   CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DKESTRAN_FUZZ=ON -DKESTRAN_BENCH=OFF
//   cmake --build build/fuzz --target fuzz_dovrin_cel
//   build/fuzz/tests/fuzz/fuzz_dovrin_cel -max_len=8192 -timeout=30 corpus/ data/
#include "tests/fuzz/StructureRoundTrip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return structurefuzz::RoundTrip(data, size, DOVRIN_FILE_CEL);
}
