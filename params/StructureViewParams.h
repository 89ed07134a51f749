// How atoms are drawn in a projected structure image: a colour per atomic number Z = 0 .. 128 from
// one of seven colour schemes, optionally replaced per Z by an individual colour, one transparency,
// background and border settings, and the radius range a radius per Z is derived from.
// Colours are 0xTTRRGGBB with the transparency in the top byte (0 opaque, 255 invisible).
#pragma once

#include "params/ParamBlock.h"

#include <cstdint>
#include <memory>

class CStructureViewParams : public CParamBlock {
public:
    static constexpr uint64_t TableEntries = 129;
    static constexpr int SchemeCount = 7;

    // Title and version set, no tables: call Allocate before the colours are used.
    CStructureViewParams();
    explicit CStructureViewParams(CLogFile* log);

    // The tables own their memory; copies go through CopyFrom.
    CStructureViewParams(const CStructureViewParams&) = delete;
    CStructureViewParams& operator=(const CStructureViewParams&) = delete;
    CStructureViewParams(CStructureViewParams&&) noexcept = default;
    CStructureViewParams& operator=(CStructureViewParams&&) noexcept = default;

    // Three zeroed tables of 129 entries, then the defaults; 129, or -1 when memory runs out.
    int Allocate();
    // Releases the tables and the block title.
    void Free();

    void SetDefaults();
    void CopyFrom(const CStructureViewParams& src);
    int IsEqual(const CStructureViewParams& other) const;
    // z < 0 clears every individual colour, otherwise the entry of z (limited to the table).
    void ClearOverride(int z);

    // Fills the scheme table; 0 without tables or for a scheme outside 0 .. 6.
    // m_nScheme and m_nAlpha are left to the caller.
    int ApplyColorScheme(int scheme, int alpha);
    int ApplyRandomScheme(int seed, int alpha);
    // Linear gradient a .. b over count entries, all four bytes, both ends included.
    static int FillColorGradient(uint32_t a, uint32_t b, uint32_t* out, int count);
    // Name of a scheme for the options list; empty outside 0 .. 6.
    static const char* GetSchemeName(int scheme);

    uint32_t GetAtomColor(int z) const;
    float GetAtomRadius(int z) const;

    int WriteColorList(CStdioFile* file);
    int ReadColorList(CStdioFile* file);
    int Read(CStdioFile* file);

    uint64_t m_nTableSize = 0;
    std::unique_ptr<uint32_t[]> m_pSchemeColors;
    std::unique_ptr<uint32_t[]> m_pUserColors;
    std::unique_ptr<uint8_t[]> m_pUserColorSet;
    uint32_t m_nBackColor = 0xFFFFFF;
    uint32_t m_nBorderColor = 0x000000;
    uint32_t m_nBorderColor2 = 0x808080;
    int m_nScheme = 0;
    int m_nAlpha = 128;
    float m_fBorderWidth = 1.0f;
    float m_fBorderWidth2 = 2.0f;
    float m_fMinRadius = 0.02f;
    float m_fMaxRadius = 0.08f;

private:
    void SetScalarDefaults();
    // Gradient over entries first .. first + count - 1 of the scheme table, both colours with alpha.
    void Gradient(uint64_t first, int64_t count, uint32_t a, uint32_t b, uint32_t alpha);
};
