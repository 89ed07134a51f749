// Helpers of the slice tests: a log that can be read back, and slice files
// assembled byte by byte from the documented layout (independent of the writer under test).
#pragma once

#include "params/LogFile.h"
#include "params/SliceParams.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace slicetest {

namespace fs = std::filesystem;

inline std::string ReadAll(const fs::path& p)
{
    return testsupport::ReadBytes(p);
}

inline void WriteAll(const fs::path& p, const std::string& bytes)
{
    testsupport::WriteBytes(p, bytes);
}

// A log in a temporary folder whose text the test can inspect.
struct TestLog {
    explicit TestLog(const fs::path& dir) : path(dir / "Log.txt") { log.SetPath(path.string()); }
    std::string Text() const { return ReadAll(path); }
    fs::path path;
    CLogFile log;
};

// Value k of variation v: distinct for every position, exactly representable.
inline float Pattern(uint64_t v, uint64_t k, int part)
{
    return static_cast<float>((v * 7919 + k * 2 + static_cast<uint64_t>(part)) % 65521) - 30000.0f;
}

inline void FillPattern(CSliceParams& s)
{
    const uint64_t values = static_cast<uint64_t>(s.m_nNX) * static_cast<uint64_t>(s.m_nNY);
    for (unsigned v = 0; v < s.m_nVariations; ++v) {
        CSliceParams::Complex* d = s.GetVariation(static_cast<int>(v));
        for (uint64_t k = 0; k < values; ++k)
            d[k] = {Pattern(v, k, 0), Pattern(v, k, 1)};
    }
}

inline bool HasPattern(CSliceParams& s, int v, unsigned patternOf)
{
    const CSliceParams::Complex* d = s.GetVariation(v);
    for (int64_t k = 0; k < static_cast<int64_t>(s.m_nNX) * s.m_nNY; ++k)
        if (d[k] != CSliceParams::Complex(Pattern(patternOf, static_cast<uint64_t>(k), 0),
                                          Pattern(patternOf, static_cast<uint64_t>(k), 1)))
            return false;
    return true;
}

inline bool IsZero(CSliceParams& s, int v)
{
    const CSliceParams::Complex* d = s.GetVariation(v);
    for (int64_t k = 0; k < static_cast<int64_t>(s.m_nNX) * s.m_nNY; ++k)
        if (d[k] != CSliceParams::Complex(0, 0))
            return false;
    return true;
}

// A slice file in the documented layout, built value by value in either byte order.
class SliceFileImage {
public:
    explicit SliceFileImage(bool bigEndian = false) : m_bBig(bigEndian), m_bytes(8192, 0) {}

    void Int(size_t offset, int32_t v) { PutWord(offset, static_cast<uint32_t>(v)); }
    void Float(size_t offset, float v)
    {
        uint32_t w;
        std::memcpy(&w, &v, 4);
        PutWord(offset, w);
    }
    void Title(const std::string& t)
    {
        Ensure(76 + 40);
        std::memset(&m_bytes[76], 0, 40);
        std::memcpy(&m_bytes[76], t.data(), std::min<size_t>(40, t.size()));
    }
    // nx, ny, version, variations, thickness, high tension, slice size.
    void Header(int nx, int ny, int version, int variations, float thickness, float highTension, float sizeX,
                float sizeY)
    {
        Int(0, nx);
        Int(4, ny);
        Int(16, 1);
        Int(116, version);
        Int(120, variations);
        Float(4148, thickness);
        Float(4160, highTension);
        Float(4164, sizeX);
        Float(4168, sizeY);
    }
    // Appends 4-byte values at the end; used for structure blocks and data.
    size_t Size() const { return m_bytes.size(); }
    void Resize(size_t n) { m_bytes.resize(n, 0); }
    void AppendInt(int32_t v) { Int(m_bytes.size(), v); }
    void AppendFloat(float v) { Float(m_bytes.size(), v); }
    // Data of nv variations of nx x ny with the test pattern, starting at the given offset.
    void PatternData(size_t offset, int nx, int ny, unsigned nv)
    {
        Resize(offset);
        const uint64_t values = static_cast<uint64_t>(nx) * static_cast<uint64_t>(ny);
        for (unsigned v = 0; v < nv; ++v)
            for (uint64_t k = 0; k < values; ++k) {
                AppendFloat(Pattern(v, k, 0));
                AppendFloat(Pattern(v, k, 1));
            }
    }
    void Save(const fs::path& p) const
    {
        WriteAll(p, std::string(reinterpret_cast<const char*>(m_bytes.data()), m_bytes.size()));
    }

private:
    void Ensure(size_t n)
    {
        if (m_bytes.size() < n)
            m_bytes.resize(n, 0);
    }
    void PutWord(size_t offset, uint32_t w)
    {
        Ensure(offset + 4);
        for (int i = 0; i < 4; ++i) {
            const int shift = m_bBig ? 8 * (3 - i) : 8 * i;
            m_bytes[offset + static_cast<size_t>(i)] = static_cast<unsigned char>(w >> shift);
        }
    }

    bool m_bBig;
    std::vector<unsigned char> m_bytes;
};

// Reads a little-endian 32-bit value from a byte string.
inline int32_t IntAt(const std::string& bytes, size_t offset)
{
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i)
        w |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[offset + static_cast<size_t>(i)])) << (8 * i);
    return static_cast<int32_t>(w);
}

inline float FloatAt(const std::string& bytes, size_t offset)
{
    const int32_t w = IntAt(bytes, offset);
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

} // namespace slicetest
