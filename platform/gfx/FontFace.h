// A loaded font file, shared read-only by every CFont of its weight (internal to platform/gfx).
#pragma once

#include <stb_truetype.h>

#include <vector>

struct FontFaceData {
    std::vector<unsigned char> bytes;
    stbtt_fontinfo info{};
    int ascent = 0, descent = 0, lineGap = 0;  // font units
    bool ok = false;
};
