/*
 * Manages one slice record whose variations lie one after another in a single malloc block, and
 * reads and writes its text block. m_bAllocated tells whether the block exists; the sizes set by
 * Allocate and SetVariationCount describe it only while that flag is set, so the accessors test it
 * first. Copying takes the plain fields, then the block by value, then the structure. Read drops
 * the block, and the values are loaded afterwards through the slice file functions.
 */
#include "params/SliceParams.h"

#include "params/LogFile.h"
#include "params/SliceFile.h"
#include "platform/Rand15.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr int kSliceBlockVersion = 2011033001;

// Looks at no more than capacity - 1 bytes, which leaves room for the terminator: a 40-byte field
// keeps at most 39. A null text empties the field, and memmove allows the two to overlap.
void CopyText(char* field, size_t capacity, const char* text)
{
    const size_t n = text ? strnlen(text, capacity - 1) : 0;
    if (n > 0)
        std::memmove(field, text, n);
    field[n] = '\0';
}

// Bytes for the block of n variations, 0 when that cannot be held in memory.
int64_t BlockBytes(int64_t variationBytes, uint64_t n)
{
    // Dividing the maximum first detects an overflow without causing it, so the product below
    // cannot wrap.
    if (variationBytes <= 0 || n == 0 || n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() / variationBytes))
        return 0;
    const int64_t size = variationBytes * static_cast<int64_t>(n);
    if (static_cast<uint64_t>(size) > std::numeric_limits<size_t>::max())
        return 0;
    return size;
}

// An index 0..n-1, every one with the same chance: enough 15-bit draws to cover n, and draws
// from the incomplete top range rejected.
unsigned DrawVariation(unsigned n)
{
    if (n <= 1)
        return 0;
    // One draw gives 15 bits, enough for n up to 32768; two cover 2^30, and three give 45 bits for
    // any larger 32-bit n.
    const int draws = n <= (1u << 15) ? 1 : n <= (1u << 30) ? 2 : 3;
    const uint64_t range = uint64_t(1) << (15 * draws);
    // The largest multiple of n in the range. For n = 5 it is 32765 of 32768; accepting 32765 to
    // 32767 as well would favour the indices 0, 1 and 2.
    const uint64_t limit = range - range % n;
    uint64_t v;
    do {
        v = 0;
        for (int i = 0; i < draws; ++i)
            v = (v << 15) | static_cast<uint64_t>(Rand15() & RAND15_MAX);
    } while (v >= limit);
    return static_cast<unsigned>(v % n);
}

} // namespace

CSliceParams::CSliceParams() : CSliceParams(nullptr) {}

CSliceParams::CSliceParams(CLogFile* log) : CParamBlock(log)
{
    m_strName = "Slice Parameters";
    m_nVersion = kSliceBlockVersion;
    m_Structure.m_pLog = log;
    SetDefaults();
}

// Delegating first leaves m_pData null, which the FreeData inside Allocate needs. When the source
// has no block or memory runs out, the copy has grid and count but no data.
CSliceParams::CSliceParams(const CSliceParams& other) : CSliceParams(other.m_pLog)
{
    TakeOver(other);
    m_nVariations = other.m_nVariations;
    m_nNX = other.m_nNX;
    m_nNY = other.m_nNY;
    if (other.m_bAllocated && other.m_pData && Allocate(other.m_nNX, other.m_nNY, other.m_nVariations))
        std::memcpy(static_cast<void*>(m_pData), other.m_pData, static_cast<size_t>(m_nDataSize));
    m_Structure = other.m_Structure;
}

CSliceParams& CSliceParams::operator=(const CSliceParams& other)
{
    if (this == &other)
        return *this;
    m_pLog = other.m_pLog;
    TakeOver(other);
    if (other.m_bAllocated && other.m_pData) {
        if (!Allocate(other.m_nNX, other.m_nNY, other.m_nVariations))
            Allocate(other.m_nNX, other.m_nNY, other.m_nVariations);
        if (m_bAllocated)
            std::memcpy(static_cast<void*>(m_pData), other.m_pData, static_cast<size_t>(m_nDataSize));
    } else {
        // Our own block would no longer match the grid we take over.
        FreeData();
    }
    // Set for both branches, since neither FreeData nor a failed Allocate changes them.
    m_nNX = other.m_nNX;
    m_nNY = other.m_nNY;
    m_nVariations = other.m_nVariations;
    m_Structure = other.m_Structure;
    return *this;
}

CSliceParams::~CSliceParams()
{
    m_szFileName[0] = '\0';
    m_szTitle[0] = '\0';
    FreeData();
    m_Structure.Clear();
}

void CSliceParams::TakeOver(const CSliceParams& other)
{
    m_fSamplingX = other.m_fSamplingX;
    m_fSamplingY = other.m_fSamplingY;
    m_fThickness = other.m_fThickness;
    m_fHighTension = other.m_fHighTension;
    m_Made = other.m_Made;
    CopyText(m_szFileName, sizeof m_szFileName, other.m_szFileName);
    CopyText(m_szTitle, sizeof m_szTitle, other.m_szTitle);
}

void CSliceParams::SetDefaults()
{
    m_bSwapBytes = 0;
    m_fSamplingX = 0.001f;
    m_fSamplingY = 0.001f;
    m_fThickness = 0.1f;
    m_fHighTension = 0.0f;
    m_szFileName[0] = '\0';
    m_szTitle[0] = '\0';
    if (m_bAllocated)
        ClearVariation(-1);
    m_nDataOffset = 8192;
    m_nStructureOffset = 4352;
    m_Structure.Clear();
}

void CSliceParams::SetTitle(const std::string& title)
{
    CopyText(m_szTitle, sizeof m_szTitle, title.c_str());
}

void CSliceParams::SetFileName(const std::string& fileName)
{
    CopyText(m_szFileName, sizeof m_szFileName, fileName.c_str());
}

// The product of two ints fits into 64 bits, so only the factor 8, the size of one complex value,
// needs a test. A 512 x 256 grid takes 1048576 bytes.
int64_t CSliceParams::VariationBytes(int nx, int ny)
{
    if (nx <= 0 || ny <= 0)
        return 0;
    const int64_t values = static_cast<int64_t>(nx) * static_cast<int64_t>(ny);
    return values > std::numeric_limits<int64_t>::max() / 8 ? 0 : values * 8;
}

// The old block goes before the new size is tested, so a failed call loses the data but keeps the
// former grid, count and sizes. Pointers from GetVariation are invalid afterwards.
int CSliceParams::Allocate(int nx, int ny, unsigned variations)
{
    FreeData();
    const int64_t variationBytes = VariationBytes(nx, ny);
    const int64_t size = BlockBytes(variationBytes, variations);
    if (size == 0)
        return 0;
    void* block = std::malloc(static_cast<size_t>(size));
    if (!block)
        return 0;
    m_pData = static_cast<Complex*>(block);
    m_nVariations = variations;
    m_nVariationSize = variationBytes;
    m_nDataSize = size;
    m_nNX = nx;
    m_nNY = ny;
    m_bAllocated = 1;
    return 1;
}

// May be called repeatedly, since free accepts null. Grid, count and sizes stay as they were.
void CSliceParams::FreeData()
{
    std::free(m_pData);
    m_pData = nullptr;
    m_bAllocated = 0;
}

int CSliceParams::ClearVariation(int index)
{
    if (!m_bAllocated || !m_pData)
        return 0;
    // Unlike GetVariation, which wraps, this refuses an index past the end. The 64-bit comparison
    // keeps a large unsigned count from turning negative.
    if (index >= 0 && static_cast<int64_t>(index) > static_cast<int64_t>(m_nVariations) - 1)
        return 0;
    if (index < 0) {
        std::memset(static_cast<void*>(m_pData), 0, static_cast<size_t>(m_nDataSize));
    } else {
        auto* bytes = reinterpret_cast<unsigned char*>(m_pData);
        std::memset(bytes + static_cast<size_t>(index) * static_cast<size_t>(m_nVariationSize), 0,
                    static_cast<size_t>(m_nVariationSize));
    }
    return 1;
}

// The new block is complete before the old one is freed, so a failed allocation leaves the record
// with its former data and count. Without a block only the number is recorded.
int CSliceParams::SetVariationCount(unsigned n)
{
    if (n == m_nVariations)
        return 1;
    if (n == 0) {
        Log("ERROR: Invalid number of variations passed to slice parameter object.");
        return 0;
    }
    if (!m_bAllocated) {
        m_nVariations = n;
        return 1;
    }
    if (m_nVariationSize == 0) {
        Log("ERROR: Adding slice variations failed due to invalid slice dimension.");
        FreeData();
        return 0;
    }
    const int64_t size = BlockBytes(m_nVariationSize, n);
    void* block = size > 0 ? std::malloc(static_cast<size_t>(size)) : nullptr;
    if (!block) {
        Log("ERROR: Failed to allocate the new memory block while adding slice variations.");
        return 0;
    }
    std::memset(block, 0, static_cast<size_t>(size));
    // Going from 2 to 5 variations copies 2 and leaves 3 zero; going from 5 to 2 copies the first
    // 2.
    const int64_t keep = static_cast<int64_t>(std::min(m_nVariations, n)) * m_nVariationSize;
    std::memcpy(block, static_cast<const void*>(m_pData), static_cast<size_t>(keep));
    std::free(m_pData);
    m_pData = static_cast<Complex*>(block);
    m_nDataSize = size;
    m_nVariations = n;
    return 1;
}

CSliceParams::Complex* CSliceParams::GetVariation(int index)
{
    if (!m_bAllocated || !m_pData || m_nVariations == 0)
        return nullptr;
    // A grid changed since the allocation no longer describes the block.
    if (VariationBytes(m_nNX, m_nNY) != m_nVariationSize)
        return nullptr;
    const int64_t values = m_nVariationSize / 8;
    // With 4 variations index 6 gives variation 2.
    const unsigned v = index < 0 ? DrawVariation(m_nVariations) : static_cast<unsigned>(index) % m_nVariations;
    return m_pData + static_cast<size_t>(v) * static_cast<size_t>(values);
}

int CSliceParams::SaveSliceFile(const std::string& fileName)
{
    return WriteSliceFile(*this, fileName);
}

int CSliceParams::LoadSliceFileHeader(const std::string& fileName, std::string* reason)
{
    return ReadSliceFileHeader(*this, fileName, reason);
}

int CSliceParams::LoadSliceFileData(const std::string& fileName, int /*variation*/, std::string* reason)
{
    return ReadSliceFileData(*this, fileName, reason);
}

// The order of the fields is the format, and Read takes them back in the same sequence. The first
// failed write ends the chain.
int CSliceParams::Write(CStdioFile* file)
{
    if (!file) {
        Log("ERROR: Internal interface error while writing slice parameters to file.");
        return 0;
    }
    const bool ok = WriteHeader(file) && WriteText(file, m_szTitle, {}) && WriteText(file, m_szFileName, {}) &&
                    WriteInt(file, m_nNX, {}) && WriteInt(file, m_nNY, {}) && WriteUInt(file, m_nVariations, {}) &&
                    WriteFloat(file, m_fSamplingX, {}) && WriteFloat(file, m_fSamplingY, {}) &&
                    WriteFloat(file, m_fThickness, {}) && WriteFloat(file, m_fHighTension, {});
    if (!ok) {
        Log("ERROR: Failed to write slice parameters to file.");
        return 0;
    }
    return 1;
}

int CSliceParams::Read(CStdioFile* file)
{
    if (!file) {
        Log("ERROR: Internal interface error while reading slice parameter from file.");
        return 0;
    }
    std::string title;
    int version = 0;
    // The block title is checked before FreeData, so text of another kind does not cost the record
    // its data.
    if (!ReadHeader(file, title, version) || title != m_strName) {
        Log("ERROR: Unexpected content while reading slice parameters.");
        return 0;
    }
    // Text holds no phase gratings: they come from the slice file later.
    FreeData();
    // Version 2007110601 has neither variation count nor high tension, 2010112301 adds the count
    // and 2011033001 the high tension. A field that the text lacks keeps the value the record had.
    const bool hasVariations = version == 2010112301 || version == 2011033001;
    if (version != 2007110601 && !hasVariations) {
        Log("ERROR: Unsupported version of parameter file.");
        return 0;
    }
    bool ok = ReadText(file, m_szTitle, sizeof m_szTitle) && ReadText(file, m_szFileName, sizeof m_szFileName) &&
              ReadInt(file, m_nNX) && ReadInt(file, m_nNY);
    if (ok && hasVariations)
        ok = ReadUInt(file, m_nVariations);
    ok = ok && ReadFloat(file, m_fSamplingX) && ReadFloat(file, m_fSamplingY) && ReadFloat(file, m_fThickness);
    if (ok && version == 2011033001)
        ok = ReadFloat(file, m_fHighTension);
    if (!ok) {
        Log("ERROR: Failed to read slice parameters from file.");
        return 0;
    }
    return 1;
}
