// A running hash (FNV-1a) of 32-bit words: a fingerprint of a state that changes when any of its words
// does, to tell whether something must be drawn again without keeping a copy of it.
#pragma once

#include <bit>
#include <cstdint>

class Fingerprint {
public:
    void Add(std::uint32_t word)
    {
        m_hash ^= word;
        m_hash *= 1099511628211ull;
    }
    // Bits, not values: a number that is no number is the same at the next look.
    void Add(float value) { Add(std::bit_cast<std::uint32_t>(value)); }
    void Add(int value) { Add(static_cast<std::uint32_t>(value)); }
    void Add(std::uint64_t value)
    {
        Add(static_cast<std::uint32_t>(value));
        Add(static_cast<std::uint32_t>(value >> 32));
    }
    std::uint64_t Value() const { return m_hash; }

private:
    std::uint64_t m_hash = 14695981039346656037ull;
};
