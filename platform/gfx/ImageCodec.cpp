/*
 * Encodes a view of 32-bit pixels as PNG, JPEG, TIFF or BMP onto a stream that the caller has
 * opened. Each encoder checks the view and the stream, then works through a buffer of a single
 * row, so no second copy of the picture is built. PNG, JPEG and TIFF hand RGB rows to their
 * libraries, while BMP lays out its own header and rows. The pixels' top byte is dropped in all
 * four. Library errors come back as a false result, and the stream is flushed on success but left
 * open.
 */
#include "platform/gfx/ImageCodec.h"

#include "platform/File.h"
#include "platform/Format.h"

#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

namespace {

// The stride counts pixels, not bytes, and may exceed the width.
bool ValidView(const PixelView& image)
{
    return image.pixels != nullptr && image.width > 0 && image.height > 0 && image.stride >= image.width;
}

// One row as 8-bit R, G, B.
void RowToRGB(const PixelView& image, int y, unsigned char* out)
{
    // Widening y before the product keeps the offset of a large picture from overflowing int.
    const std::uint32_t* row = image.pixels + std::ptrdiff_t(y) * image.stride;
    for (int x = 0; x < image.width; ++x) {
        // The casts keep the low eight bits: 0xFF336699 becomes 33, 66, 99 in hex.
        out[3 * x + 0] = static_cast<unsigned char>(row[x] >> 16);
        out[3 * x + 1] = static_cast<unsigned char>(row[x] >> 8);
        out[3 * x + 2] = static_cast<unsigned char>(row[x]);
    }
}

// libpng does not allow its error handler to return, so this jumps back to the setjmp in WritePng.
void PngError(png_structp png, png_const_charp /*message*/)
{
    png_longjmp(png, 1);
}

// Without a handler of its own, libpng would print warnings to standard error.
void PngWarning(png_structp, png_const_charp) {}

// The row buffer belongs to the caller because a longjmp out of libpng skips this function's
// normal unwinding. A vector declared here after the setjmp might never be released.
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
    // This is the landing point for errors in the calls below. Both pointers are set before it and
    // unchanged while a jump can happen, so they are still valid for the clean-up.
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
    // Flushing pushes out what stdio still buffers, so a full disk shows up here as a failure
    // rather than after success was reported.
    return std::fflush(f) == 0 && !std::ferror(f);
}

// The manager must stay the first member: libjpeg hands back a pointer to it, and JpegErrorExit
// casts that to the whole struct.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// The library's default handler ends the process; this one returns control to WriteJpeg instead.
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
    // The landing point is set before the compressor is created, since creation can already raise
    // an error.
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
    // The defaults depend on the input colour space, so that is set first. Quality comes after
    // them because they install quantisation tables of their own.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, std::clamp(quality, 1, 100), TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // The library advances next_scanline with every row it accepts, so it serves as the loop
    // counter.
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

// The low half goes first, whatever the host's byte order: 0x00012345 is stored as 45 23 01 00.
void PutLE32(unsigned char* p, std::uint32_t v)
{
    PutLE16(p, v);
    PutLE16(p + 2, v >> 16);
}

// The TIFF library writes through the caller's stream; offsets count from where the picture starts.
struct TiffStream {
    std::FILE* file;
    std::uint64_t start;
    // This is a reference, so the name must live as long as the stream struct does.
    const std::string& name;
};

tmsize_t TiffRead(thandle_t h, void* data, tmsize_t size)
{
    auto& s = *static_cast<TiffStream*>(h);
    const std::size_t got = std::fread(data, 1, std::size_t(size), s.file);
    // An error is reported only if nothing was read; otherwise the short count is returned, and 0
    // means the end of the file.
    return got == 0 && std::ferror(s.file) ? -1 : tmsize_t(got);
}

tmsize_t TiffWrite(thandle_t h, void* data, tmsize_t size)
{
    auto& s = *static_cast<TiffStream*>(h);
    const std::size_t put = std::fwrite(data, 1, std::size_t(size), s.file);
    return put == 0 && size > 0 ? -1 : tmsize_t(put);
}

toff_t TiffSeek(thandle_t h, toff_t offset, int whence)
{
    auto& s = *static_cast<TiffStream*>(h);
    // Only absolute offsets are shifted by the start. With the picture starting at byte 100, a
    // seek to 8 goes to 108 and is reported back as 8.
    const off_t to = whence == SEEK_SET ? off_t(s.start + offset) : off_t(offset);
    if (fseeko(s.file, to, whence) != 0)
        return toff_t(-1);
    const off_t at = ftello(s.file);
    return at < 0 || std::uint64_t(at) < s.start ? toff_t(-1) : toff_t(std::uint64_t(at) - s.start);
}

int TiffClose(thandle_t) { return 0; }  // the stream is the caller's

toff_t TiffSize(thandle_t h)
{
    auto& s = *static_cast<TiffStream*>(h);
    // The position is remembered and restored, because the library's next read or write continues
    // from it.
    const off_t here = ftello(s.file);
    if (here < 0 || fseeko(s.file, 0, SEEK_END) != 0)
        return 0;
    const off_t end = ftello(s.file);
    fseeko(s.file, here, SEEK_SET);
    return end < 0 || std::uint64_t(end) < s.start ? 0 : toff_t(std::uint64_t(end) - s.start);
}

// Returning 0 says that mapping is unavailable, so the library uses the read and seek callbacks.
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}

// The library's messages go to the log under the user's file, not to standard error.
void TiffMessage(void* user, const char* kind, const char* module, const char* format, va_list args)
{
    const auto& s = *static_cast<const TiffStream*>(user);
    std::string text = FormatV(format, args);
    // The module is sometimes the file name itself, which the note below already contains, so it
    // is not repeated.
    if (module != nullptr && s.name != module)
        text = std::string(module) + ": " + text;
    ReportFileNote(Format("TIFF library %s on [%s]: %s", kind, s.name.c_str(), text.c_str()));
}

int TiffError(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    TiffMessage(user, "error", module, format, args);
    // The non-zero result tells libtiff that the message is dealt with, so its global handlers are
    // not called as well.
    return 1;
}

int TiffWarning(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    TiffMessage(user, "warning", module, format, args);
    return 1;
}

} // namespace

bool EncodePNG(std::FILE* out, const PixelView& image)
{
    if (!ValidView(image) || out == nullptr)
        return false;
    std::vector<unsigned char> row(std::size_t(image.width) * 3);
    return WritePng(out, image, row);
}

bool EncodeJPEG(std::FILE* out, const PixelView& image, int quality)
{
    // The format's limit on each side.
    if (!ValidView(image) || out == nullptr || image.width > JPEG_MAX_DIMENSION || image.height > JPEG_MAX_DIMENSION)
        return false;
    std::vector<unsigned char> row(std::size_t(image.width) * 3);
    return WriteJpeg(out, image, quality, row);
}

bool EncodeTIFF(std::FILE* out, const PixelView& image, const std::string& name)
{
    if (!ValidView(image) || out == nullptr)
        return false;
    const off_t at = ftello(out);
    // The library keeps the address of this local, so it has to stay in scope until TIFFClose.
    TiffStream stream{out, at < 0 ? 0 : std::uint64_t(at), name};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr)
        return false;
    // Handlers passed through the options also catch errors raised during the opening itself, and
    // they apply to this file alone.
    TIFFOpenOptionsSetErrorHandlerExtR(options, TiffError, &stream);
    TIFFOpenOptionsSetWarningHandlerExtR(options, TiffWarning, &stream);
    // "m": no mapping of the file; the name is the user's, for the library's own messages.
    TIFF* tif = TIFFClientOpenExt(name.c_str(), "wm", &stream, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize,
                                  TiffMap, TiffUnmap, options);
    TIFFOpenOptionsFree(options);
    if (tif == nullptr)
        return false;
    std::vector<unsigned char> row(std::size_t(image.width) * 3);
    // The chain stops at the first tag refused. Rows per strip comes last because the default
    // strip size is worked out from the width, samples and bits set before it.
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
    // TIFFClose returns no status, so the remaining data is flushed first, where a failure can
    // still be seen.
    if (ok)
        ok = TIFFFlush(tif) == 1;
    TIFFClose(tif);
    return ok && std::fflush(out) == 0 && !std::ferror(out);
}

bool EncodeBMP(std::FILE* out, const PixelView& image)
{
    if (!ValidView(image) || out == nullptr)
        return false;
    // BMP rows are padded to a multiple of four bytes: width 5 needs 15 and takes 16, while width
    // 4 needs 12 and stays at 12. The 64-bit arithmetic keeps the size check below from being
    // fooled by a wrapped product.
    const std::uint64_t rowBytes = (std::uint64_t(image.width) * 3 + 3) & ~std::uint64_t(3);
    const std::uint64_t dataBytes = rowBytes * std::uint64_t(image.height);
    // The header holds 32-bit sizes.
    if (dataBytes + 54 > 0xFFFFFFFFull)
        return false;
    unsigned char header[54] = {};
    header[0] = 'B';
    header[1] = 'M';
    PutLE32(header + 2, std::uint32_t(dataBytes + 54));
    // The pixels start after the 14-byte file header and the 40-byte info header, whose own size
    // is the next field.
    PutLE32(header + 10, 54);
    PutLE32(header + 14, 40);
    PutLE32(header + 18, std::uint32_t(image.width));
    PutLE32(header + 22, std::uint32_t(image.height)); // positive: bottom-up rows
    PutLE16(header + 26, 1);
    PutLE16(header + 28, 24);
    PutLE32(header + 34, std::uint32_t(dataBytes));
    PutLE32(header + 38, 2835); // 72 dpi
    PutLE32(header + 42, 2835);
    // The loop below leaves the padding bytes alone, so they keep this zero in each row.
    std::vector<unsigned char> row(rowBytes, 0);
    std::FILE* f = out;
    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
    // The last row is written first, to match the positive height in the header.
    for (int y = image.height - 1; ok && y >= 0; --y) {
        const std::uint32_t* src = image.pixels + std::ptrdiff_t(y) * image.stride;
        for (int x = 0; x < image.width; ++x) {
            row[3 * x + 0] = static_cast<unsigned char>(src[x]);       // blue
            row[3 * x + 1] = static_cast<unsigned char>(src[x] >> 8);  // green
            row[3 * x + 2] = static_cast<unsigned char>(src[x] >> 16); // red
        }
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    return ok && std::fflush(f) == 0;
}

ImageFileType ImageFileTypeFromPath(const std::string& path)
{
    const std::size_t dot = path.find_last_of('.');
    const std::size_t slash = path.find_last_of('/');
    // A dot before the last slash belongs to a directory: in "shots.v2/pic" the dot is at 5 and
    // the slash at 8, so there is no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return ImageFileType::Auto;
    std::string ext = path.substr(dot + 1);
    // Only ASCII letters are lowered, independent of the locale, so "JPEG" and "jpeg" match alike.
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
