// Mixing of two 0xTTRRGGBB pixels by their transparencies (top byte, 0 opaque, 255 invisible)
// through a table of i * j / 255 products, so blending needs look-ups only.
#pragma once

#include <cstdint>
#include <memory>

class CAlphaBlendTable {
public:
    CAlphaBlendTable();
    ~CAlphaBlendTable();
    CAlphaBlendTable(const CAlphaBlendTable&) = delete;
    CAlphaBlendTable& operator=(const CAlphaBlendTable&) = delete;

    // Row i of 256 entries; t[i][j] = i * j / 255 rounded. Indices are bytes, so always in range.
    const std::uint8_t* operator[](std::uint8_t i) const { return m_pTable.get() + 256 * static_cast<unsigned>(i); }

    // Lays pixel b over pixel a (a already in place) and returns the mixed pixel.
    std::uint32_t Blend(std::uint32_t a, std::uint32_t b) const;

private:
    std::unique_ptr<std::uint8_t[]> m_pTable;
};
