// The back buffer a window paints into: 32-bit 0xAARRGGBB pixels (blue in the low byte), rows top-down
// and packed. The backend only presents it.
#pragma once

#include <cstdint>

struct PixelBufferView {
    int width = 0;
    int height = 0;
    uint32_t* pixels = nullptr;  // width * height values, row 0 at the top

    uint32_t* Row(int y) const { return pixels + int64_t(y) * width; }
};
