// Picture file encoders over 32-bit pixels (0xAARRGGBB, top-down). All of them write 8-bit RGB and
// ignore the top byte, so nothing comes out transparent. They keep no shared state and need no
// display, so any thread may call them. They write to a stream that the caller opened, from its
// position on, and leave it open (the caller owns the file and removes it when they fail); false
// when the picture cannot be encoded or a write failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

enum class ImageFileType { Auto, JPEG, TIFF, BMP, PNG };

struct PixelView {
    const std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0; // pixels from one row to the next
};

bool EncodePNG(std::FILE* out, const PixelView& image);
// Baseline JPEG with 4:2:0 chroma subsampling.
bool EncodeJPEG(std::FILE* out, const PixelView& image, int quality = 75);
// LZW-compressed RGB strips. The TIFF library's own messages go to ReportFileNote under name, the
// file the user chose.
bool EncodeTIFF(std::FILE* out, const PixelView& image, const std::string& name);
// Uncompressed 24-bit bottom-up BMP.
bool EncodeBMP(std::FILE* out, const PixelView& image);

// The type of a file name's extension (case-insensitive: png, jpg, jpeg, jpe, tif, tiff, bmp, dib), Auto when unknown.
ImageFileType ImageFileTypeFromPath(const std::string& path);
