#include "platform/gfx/ImageCodec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

namespace {

bool ValidView(const PixelView& image)
{
    return image.pixels != nullptr && image.width > 0 && image.height > 0 && image.stride >= image.width;
}

// One row as 8-bit R, G, B.
void RowToRGB(const PixelView& image, int y, unsigned char* out)
{
    const std::uint32_t* row = image.pixels + std::ptrdiff_t(y) * image.stride;
    for (int x = 0; x < image.width; ++x) {
        out[3 * x + 0] = static_cast<unsigned char>(row[x] >> 16);
        out[3 * x + 1] = static_cast<unsigned char>(row[x] >> 8);
        out[3 * x + 2] = static_cast<unsigned char>(row[x]);
    }
}

// Closes the file and reports whether everything reached it; a failed write removes the file,
// unless the path names a device or the like, which is not ours to remove.
bool Finish(std::FILE* f, bool ok, const std::string& path)
{
    if (f != nullptr && std::fclose(f) != 0)
        ok = false;
    struct stat st {};
    if (!ok && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        const int err = errno;  // the write's reason, for the caller's report
        std::remove(path.c_str());
        errno = err;
    }
    return ok;
}

void PngError(png_structp png, png_const_charp /*message*/)
{
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

bool WritePng(std::FILE* f, const PixelView& image, std::vector<unsigned char>& row)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        RowToRGB(image, y, row.data());
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fflush(f) == 0 && !std::ferror(f);
}

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void JpegErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

void JpegSilent(j_common_ptr) {}

bool WriteJpeg(std::FILE* f, const PixelView& image, int quality, std::vector<unsigned char>& row)
{
    jpeg_compress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegErrorExit;
    err.mgr.output_message = JpegSilent;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = JDIMENSION(image.width);
    cinfo.image_height = JDIMENSION(image.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, std::clamp(quality, 1, 100), TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        RowToRGB(image, int(cinfo.next_scanline), row.data());
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fflush(f) == 0 && !std::ferror(f);
}

void PutLE16(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void PutLE32(unsigned char* p, std::uint32_t v)
{
    PutLE16(p, v);
    PutLE16(p + 2, v >> 16);
}

} // namespace

bool EncodePNG(const std::string& path, const PixelView& image)
{
    if (!ValidView(image))
        return false;
    std::vector<unsigned char> row(std::size_t(image.width) * 3);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    return Finish(f, WritePng(f, image, row), path);
}

bool EncodeJPEG(const std::string& path, const PixelView& image, int quality)
{
    // The format's limit on each side.
    if (!ValidView(image) || image.width > JPEG_MAX_DIMENSION || image.height > JPEG_MAX_DIMENSION)
        return false;
    std::vector<unsigned char> row(std::size_t(image.width) * 3);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    return Finish(f, WriteJpeg(f, image, quality, row), path);
}

bool EncodeTIFF(const std::string& path, const PixelView& image)
{
    if (!ValidView(image))
        return false;
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr)
        return false;
    std::vector<unsigned char> row(std::size_t(image.width) * 3);
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(image.width)) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(image.height)) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW) &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    for (int y = 0; ok && y < image.height; ++y) {
        RowToRGB(image, y, row.data());
        ok = TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0) == 1;
    }
    if (ok)
        ok = TIFFFlush(tif) == 1;
    TIFFClose(tif);
    return Finish(nullptr, ok, path);
}

bool EncodeBMP(const std::string& path, const PixelView& image)
{
    if (!ValidView(image))
        return false;
    const std::uint64_t rowBytes = (std::uint64_t(image.width) * 3 + 3) & ~std::uint64_t(3);
    const std::uint64_t dataBytes = rowBytes * std::uint64_t(image.height);
    // The header holds 32-bit sizes.
    if (dataBytes + 54 > 0xFFFFFFFFull)
        return false;
    unsigned char header[54] = {};
    header[0] = 'B';
    header[1] = 'M';
    PutLE32(header + 2, std::uint32_t(dataBytes + 54));
    PutLE32(header + 10, 54);
    PutLE32(header + 14, 40);
    PutLE32(header + 18, std::uint32_t(image.width));
    PutLE32(header + 22, std::uint32_t(image.height)); // positive: bottom-up rows
    PutLE16(header + 26, 1);
    PutLE16(header + 28, 24);
    PutLE32(header + 34, std::uint32_t(dataBytes));
    PutLE32(header + 38, 2835); // 72 dpi
    PutLE32(header + 42, 2835);
    std::vector<unsigned char> row(rowBytes, 0);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
    for (int y = image.height - 1; ok && y >= 0; --y) {
        const std::uint32_t* src = image.pixels + std::ptrdiff_t(y) * image.stride;
        for (int x = 0; x < image.width; ++x) {
            row[3 * x + 0] = static_cast<unsigned char>(src[x]);       // blue
            row[3 * x + 1] = static_cast<unsigned char>(src[x] >> 8);  // green
            row[3 * x + 2] = static_cast<unsigned char>(src[x] >> 16); // red
        }
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    ok = ok && std::fflush(f) == 0;
    return Finish(f, ok, path);
}

ImageFileType ImageFileTypeFromPath(const std::string& path)
{
    const std::size_t dot = path.find_last_of('.');
    const std::size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return ImageFileType::Auto;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    if (ext == "png")
        return ImageFileType::PNG;
    if (ext == "jpg" || ext == "jpeg" || ext == "jpe")
        return ImageFileType::JPEG;
    if (ext == "tif" || ext == "tiff")
        return ImageFileType::TIFF;
    if (ext == "bmp" || ext == "dib")
        return ImageFileType::BMP;
    return ImageFileType::Auto;
}
