// Picture file encoders over 32-bit pixels (0xAARRGGBB, top-down). All of them write 8-bit RGB and
// ignore the top byte, so nothing comes out transparent. They keep no shared state and need no
// display, so any thread may call them. On failure they return false and remove the partial file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class ImageFileType { Auto, JPEG, TIFF, BMP, PNG };

struct PixelView {
    const std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0; // pixels from one row to the next
};

bool EncodePNG(const std::string& path, const PixelView& image);
// Baseline JPEG with 4:2:0 chroma subsampling.
bool EncodeJPEG(const std::string& path, const PixelView& image, int quality = 75);
// LZW-compressed RGB strips.
bool EncodeTIFF(const std::string& path, const PixelView& image);
// Uncompressed 24-bit bottom-up BMP.
bool EncodeBMP(const std::string& path, const PixelView& image);

// The type of a file name's extension (case-insensitive: png, jpg, jpeg, jpe, tif, tiff, bmp, dib), Auto when unknown.
ImageFileType ImageFileTypeFromPath(const std::string& path);
