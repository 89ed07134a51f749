// Readers of the picture files our encoders write, through the format libraries themselves (BMP by
// the format's own rules), so that tests check the files independently of the code that wrote them.
#pragma once

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

namespace testsupport {

namespace fs = std::filesystem;

// Each reader opens a picture, checks that it has the form the encoders should write, and unpacks
// it into one common layout, top row first, so that pictures of different formats can be compared
// pixel by pixel. The checks are EXPECTs because an ASSERT cannot be used in a function that
// returns a value; after most failures reading therefore goes on. A JPEG or TIFF that cannot be
// opened, or a BMP shorter than its headers, gives an empty picture, so compare the size before
// asking for pixels.
struct Decoded {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb; // 0x00RRGGBB
    // No range check. With a width of 4, At(1, 2) reads element 2 * 4 + 1 = 9.
    std::uint32_t At(int x, int y) const { return rgb[std::size_t(y) * width + x]; }
};

inline Decoded ReadPng(const fs::path& path)
{
    Decoded out;
    png_image img{};
    // libpng refuses the structure unless the version is set and the rest is zero.
    img.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_file(&img, path.c_str())) << img.message;
    // Written as RGB: no alpha channel in the file.
    EXPECT_EQ(img.format & PNG_FORMAT_FLAG_ALPHA, 0u);
    EXPECT_TRUE(img.format & PNG_FORMAT_FLAG_COLOR);
    // Must come before the buffer is sized, since PNG_IMAGE_SIZE depends on the format: three
    // bytes a pixel here.
    img.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> buf(PNG_IMAGE_SIZE(img));
    EXPECT_TRUE(png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr));
    out.width = int(img.width), out.height = int(img.height);
    // Written as i + 2 < size so that an empty buffer ends the loop at once; size - 2 would wrap
    // round.
    for (std::size_t i = 0; i + 2 < buf.size(); i += 3)
        out.rgb.push_back(std::uint32_t(buf[i]) << 16 | std::uint32_t(buf[i + 1]) << 8 | buf[i + 2]);
    return out;
}

// The libjpeg manager has to stay the first member: the error handler gets a pointer to it and
// casts that back to the whole structure.
struct JpegErr {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

inline Decoded ReadJpeg(const fs::path& path)
{
    Decoded out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    if (f == nullptr)
        return out;
    jpeg_decompress_struct cinfo;
    JpegErr err;
    cinfo.err = jpeg_std_error(&err.mgr);
    // The library's own handler ends the process, and a replacement must not return, so it jumps
    // back to the setjmp below.
    err.mgr.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErr*>(c->err)->jump, 1); };
    if (setjmp(err.jump)) {
        ADD_FAILURE() << "not a JPEG file";
        jpeg_destroy_decompress(&cinfo);
        std::fclose(f);
        return out;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    EXPECT_EQ(cinfo.num_components, 3);
    // Set after the header is read, which fills in defaults, and before decompression starts,
    // which fixes the output format and size.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    out.width = int(cinfo.output_width), out.height = int(cinfo.output_height);
    std::vector<unsigned char> row(std::size_t(out.width) * 3);
    // Each call of jpeg_read_scanlines moves output_scanline on by the rows it read.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&cinfo, rows, 1);
        for (int x = 0; x < out.width; ++x)
            out.rgb.push_back(std::uint32_t(row[3 * x]) << 16 | std::uint32_t(row[3 * x + 1]) << 8 | row[3 * x + 2]);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return out;
}

inline Decoded ReadTiff(const fs::path& path)
{
    Decoded out;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(tif, nullptr);
    if (tif == nullptr)
        return out;
    // Zeros remain where a tag is missing, and the checks below then fail.
    std::uint32_t w = 0, h = 0;
    std::uint16_t spp = 0, bps = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    EXPECT_EQ(spp, 3);
    EXPECT_EQ(bps, 8);
    out.width = int(w), out.height = int(h);
    std::vector<std::uint32_t> raster(std::size_t(w) * h);
    // Asks for the top row first; the plain TIFFReadRGBAImage would put the bottom row first.
    EXPECT_TRUE(TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0));
    // libtiff packs red in the lowest byte, so opaque red 0xFF0000FF has to be turned into
    // 0x00FF0000.
    for (std::uint32_t v : raster)
        out.rgb.push_back(std::uint32_t(TIFFGetR(v)) << 16 | std::uint32_t(TIFFGetG(v)) << 8 | TIFFGetB(v));
    TIFFClose(tif);
    return out;
}

// Little-endian number of up to four bytes; the caller makes sure they lie within the string.
// Bytes 10 20 30 (hex) give 0x302010. The cast keeps bytes from 0x80 up from being sign-extended.
inline std::uint32_t LE(const std::string& s, std::size_t at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(s[at + i]);
    return v;
}

// Read by the file format's own rules (header fields, bottom-up rows padded to 4 bytes).
inline Decoded ReadBmp(const fs::path& path)
{
    Decoded out;
    const std::string s = testsupport::ReadBytes(path);
    // 14 bytes of file header and 40 of picture header, which hold the fields read below.
    EXPECT_GE(s.size(), 54u);
    if (s.size() < 54)
        return out;
    EXPECT_EQ(s.substr(0, 2), "BM");
    EXPECT_EQ(LE(s, 2, 4), s.size());
    EXPECT_EQ(LE(s, 28, 2), 24u);
    EXPECT_EQ(LE(s, 30, 4), 0u) << "uncompressed";
    out.width = int(LE(s, 18, 4)), out.height = int(LE(s, 22, 4));
    const std::size_t offset = LE(s, 10, 4);
    // A width of 5 needs 15 bytes, and (15 + 3) / 4 * 4 makes 16.
    const std::size_t rowBytes = (std::size_t(out.width) * 3 + 3) / 4 * 4;
    EXPECT_EQ(s.size(), offset + rowBytes * out.height);
    out.rgb.resize(std::size_t(out.width) * out.height);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            // Row 0 of the result is the last one stored: with a height of 3 it is read from
            // stored row 2.
            const std::size_t at = offset + std::size_t(out.height - 1 - y) * rowBytes + 3 * std::size_t(x);
            // Pixels are stored blue, green, red, so reading them as a little-endian number gives
            // 0x00RRGGBB directly.
            out.rgb[std::size_t(y) * out.width + x] = LE(s, at, 3);
        }
    return out;
}

} // namespace testsupport
