/*
 * Blends two pixels by table look-up: the constructor fills the product table once, and Blend
 * picks one row as the weight of each pixel.
 */
#include "params/AlphaBlendTable.h"

CAlphaBlendTable::CAlphaBlendTable() : m_pTable(new std::uint8_t[256 * 256])
{
    // Single precision with the float value of 1/255, so the rounding matches the stored images.
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; ++j)
            m_pTable[256 * i + j] =
                static_cast<std::uint8_t>(static_cast<int>(static_cast<float>(j) * (static_cast<float>(i) * 0.003921569f) + 0.5f));
}

CAlphaBlendTable::~CAlphaBlendTable() = default;

std::uint32_t CAlphaBlendTable::Blend(std::uint32_t a, std::uint32_t b) const
{
    const std::uint8_t tb = static_cast<std::uint8_t>(b >> 24);
    if (tb == 0)
        return b;
    if (tb == 255)
        return a;
    const std::uint8_t ta = static_cast<std::uint8_t>(a >> 24);
    // Share of the lower pixel: b's transparency times a's opacity. With a opaque and tb 128, m is
    // 128 and b gets 127, so channels 200 in a and 100 in b give 100 + 50 = 150.
    const std::uint8_t m = (*this)[tb][255 - ta];
    const std::uint8_t* over = (*this)[static_cast<std::uint8_t>(255 - m)];
    const std::uint8_t* under = (*this)[m];
    std::uint32_t out = static_cast<std::uint32_t>((*this)[ta][tb]) << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        const unsigned mixed = (over[(b >> shift) & 0xFF] + under[(a >> shift) & 0xFF]) & 0xFF;
        out |= static_cast<std::uint32_t>(mixed) << shift;
    }
    return out;
}
