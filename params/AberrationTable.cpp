// Aberration tables: which word of the table goes to which coefficient.
#include "params/AberrationTable.h"

#include "params/STEMParams.h"

#include <bit>
#include <cstdint>

namespace {

// 28 words of 4 bytes; the highest index in kTableWords is 27, which ends exactly at byte 112.
constexpr int kTableBytes = 112;
constexpr int kTablePairs = 15;

// Word of the table for x and y of each pair; -1 where the table holds nothing.
constexpr int8_t kTableWords[kTablePairs][2] = {
    {-1, -1}, {0, -1},  {2, 4},   {6, 7},   {8, 9},   {10, -1}, {11, 12}, {13, 14},
    {15, 16}, {17, 18}, {19, 20}, {21, -1}, {22, 23}, {24, 25}, {26, 27},
};

float TableWord(const unsigned char* bytes, int word)
{
    const unsigned char* b = bytes + 4 * word;
    // Assembled byte by byte, so the result does not depend on the host's byte order. Bytes 00 00
    // 80 3F give 0x3F800000, which is 1.0f.
    const uint32_t bits = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                          static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    return std::bit_cast<float>(bits);
}

} // namespace

int ReadAberrationTable(CSTEMParams& stem, CFile* file)
{
    const int count = stem.m_nAberrations;
    // A count of 8 gives 8 pairs; -1 or 20 gives all 15, the limit that keeps the index inside
    // kTableWords.
    const int pairs = count >= 0 && count <= kTablePairs ? count : kTablePairs;
    if (!file) {
        stem.Log("ERROR: Internal interface error while reading aberration set from VARNO file.");
        return 0;
    }
    // Returns before reading, so the file position does not move.
    if (pairs == 0)
        return 0;
    unsigned char bytes[kTableBytes] = {};
    uint64_t got = 0;
    try {
        // If Read throws, got stays 0 and the length check below ends the call before any
        // coefficient is touched.
        got = file->Read(bytes, kTableBytes);
    } catch (const CFileException& e) {
        ReportFileError(e);
    }
    // A short table would load zeros as if they were measured coefficients.
    if (got < kTableBytes)
        return 0;
    for (int i = 0; i < pairs; ++i) {
        for (int c = 0; c < 2; ++c) {
            // An entry of -1 leaves the coefficient as it was. Pair 0 has no words at all, so a
            // count of 1 succeeds without changing anything.
            if (kTableWords[i][c] >= 0)
                stem.m_afAberrations[i][c] = TableWord(bytes, kTableWords[i][c]);
        }
    }
    return 1;
}

int ReadAberrationTableFile(CSTEMParams& stem, const std::string& path)
{
    CFile file;
    CFileException error;
    if (!file.Open(path, CFile::modeRead | CFile::typeBinary, &error)) {
        stem.Log("ERROR: Failed to open file [" + path + "].");
        return 0;
    }
    const int result = ReadAberrationTable(stem, &file);
    // Adds the path, which ReadAberrationTable does not know.
    if (!result)
        stem.Log("ERROR: Failed to read aberration table from file [" + path + "].");
    file.Abort();
    return result;
}
