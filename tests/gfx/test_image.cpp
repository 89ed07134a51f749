/*
 * Covers the image class from memory to disk: creation, pixel access, drawing and handing over the
 * bitmap, then saving as PNG, JPEG, TIFF and BMP. The file tests fill an image with known colours,
 * save it into a scratch folder and decode the result with the test readers to compare size and
 * pixels. Failure tests check the returned code and that no file is left behind; the last one also
 * replaces process hooks, which it has to put back before its checks can leave the test.
 */
#include "platform/gfx/Image.h"
#include "platform/ReplaceFile.h"

#include "GfxTestUtil.h"
#include "tests/support/DecodedImage.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

using testsupport::Decoded;
using testsupport::ReadBmp;
using testsupport::ReadJpeg;
using testsupport::ReadPng;
using testsupport::ReadTiff;

// A new fixture object is made for each test, so files do not carry over. scratch must be declared
// before dir, because members are initialised in declaration order and dir refers into scratch.
class ImageFiles : public ::testing::Test {
protected:
    testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
};

// Blocks of 16 x 16 (one JPEG colour unit) in flat colours, the top byte alternating, so that JPEG keeps the colours too.
constexpr int kW = 64, kH = 32;
const std::uint32_t kColours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808080, 0xFFFF00, 0x00FFFF, 0x203040};

// Blocks are numbered from left to right, four per row, so the 64 x 32 card uses indices 0..7.
// Pixel (20, 18) is in block 1 + 4 * 1 = 5, which is 0x808080.
std::uint32_t CardColour(int x, int y)
{
    return kColours[(x / 16 + 4 * (y / 16)) % 9];
}

// Fills img, which must still be empty. The function returns void because ASSERT_TRUE requires it;
// a failure leaves this helper only, and the calling test goes on.
void MakeCard(CImage& img)
{
    ASSERT_TRUE(img.Create(kW, -kH, 32));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            *static_cast<std::uint32_t*>(img.GetPixelAddress(x, y)) = CardColour(x, y) | ((x + y) % 2 ? 0xFF000000u : 0u);
}

// Largest difference over the three colour bytes, ignoring the top byte. The casts to int matter,
// as an unsigned subtraction would wrap. 0x102030 against 0x0C2232 differs by 4, 2 and 2, so the
// result is 4.
int MaxChannelError(std::uint32_t a, std::uint32_t b)
{
    int worst = 0;
    for (int shift : {0, 8, 16})
        worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

} // namespace

TEST(Image, CreateAccessAndDraw)
{
    CImage img;
    EXPECT_TRUE(img.IsNull());
    EXPECT_FALSE(img.Create(0, 5));
    EXPECT_FALSE(img.Create(5, 5, 24));
    // A negative height is accepted and reported as positive, and the depth defaults to 32 bits.
    // The pitch is then 5 * 4 = 20 bytes.
    ASSERT_TRUE(img.Create(5, -4));
    EXPECT_FALSE(img.Create(5, 4)) << "exists already";
    EXPECT_EQ(img.GetWidth(), 5);
    EXPECT_EQ(img.GetHeight(), 4);
    EXPECT_EQ(img.GetPitch(), 20);
    EXPECT_EQ(img.GetBPP(), 32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            static_cast<std::uint32_t*>(img.GetBits())[y * 5 + x] = std::uint32_t(0xA0000000u | (y << 8) | x);
    // Column 5 is one past the last, and the answer is null rather than an address in the next
    // row.
    EXPECT_EQ(img.GetPixelAddress(5, 0), nullptr);
    // Drawing into the image through its own context.
    CDC* dc = img.GetDC();
    ASSERT_NE(dc, nullptr);
    // The stored value 0xA0000203 reads as red 0, green 2, blue 3; the top byte plays no part in
    // the colour.
    EXPECT_EQ(dc->GetPixel(3, 2), RGB(0, 2, 3));
    img.ReleaseDC();

    // One-to-one Draw, clipped on both sides: source from (2, 1), destination at (1, 1) of a 4 x 4 area.
    Canvas target(4, 4, RGB(7, 7, 7));
    // The source has 3 x 3 pixels left from (2, 1), and the target has 3 x 3 left from (1, 1), so
    // the requested 10 x 10 shrinks to that. Target (1, 1) receives 0xA0000102, top byte included.
    EXPECT_TRUE(img.Draw(&target.dc, 1, 1, 10, 10, 2, 1));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const int sx = x - 1 + 2, sy = y - 1 + 1;
            const bool copied = x >= 1 && y >= 1 && sx < 5 && sy < 4;
            EXPECT_EQ(target.At(x, y), copied ? std::uint32_t(0xA0000000u | (sy << 8) | sx) : ColorRefToPixel(RGB(7, 7, 7)))
                << x << "," << y;
        }
    EXPECT_FALSE(img.Draw(nullptr, 0, 0));

    // Attach and detach move the bitmap without copying.
    std::unique_ptr<CBitmap> bitmap = img.Detach();
    EXPECT_TRUE(img.IsNull());
    // The raw address is kept because the move into Attach empties the unique_ptr; equality
    // afterwards shows that it is still the same object.
    const CBitmap* raw = bitmap.get();
    img.Attach(std::move(bitmap));
    EXPECT_EQ(img.GetBitmap(), raw);
    img.Destroy();
    EXPECT_TRUE(img.IsNull());
}

TEST_F(ImageFiles, EveryEncoderReadsBackWithSizeAndColours)
{
    CImage img;
    MakeCard(img);
    struct Case {
        const char* name;
        ImageFileType type;
        Decoded (*read)(const fs::path&);
        int tolerance;
    };
    // The first four cases name the format; the others leave it to the extension, whose letter
    // case must not matter. Only JPEG is given a tolerance, as the other formats must return the
    // exact colours.
    const Case cases[] = {
        {"card.png", ImageFormatPNG, ReadPng, 0},
        {"card.tif", ImageFormatTIFF, ReadTiff, 0},
        {"card.bmp", ImageFormatBMP, ReadBmp, 0},
        {"card.jpg", ImageFormatJPEG, ReadJpeg, 12},
        {"auto.PNG", ImageFileType::Auto, ReadPng, 0},
        {"auto.jpeg", ImageFileType::Auto, ReadJpeg, 12},
        {"auto.tiff", ImageFileType::Auto, ReadTiff, 0},
        {"auto.Bmp", ImageFileType::Auto, ReadBmp, 0},
    };
    for (const Case& k : cases) {
        const fs::path path = dir / k.name;
        ASSERT_EQ(img.Save(path.string(), k.type), S_OK) << k.name;
        const Decoded d = k.read(path);
        ASSERT_EQ(d.width, kW) << k.name;
        ASSERT_EQ(d.height, kH) << k.name;
        int worst = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // Colours away from block edges (JPEG smears those a little).
                if (k.tolerance > 0 && (x % 16 < 2 || x % 16 > 13 || y % 16 < 2 || y % 16 > 13))
                    continue;
                worst = std::max(worst, MaxChannelError(d.At(x, y), CardColour(x, y)));
            }
        EXPECT_LE(worst, k.tolerance) << k.name;
    }
}

TEST_F(ImageFiles, OddWidthsPadBmpRows)
{
    // BMP rows occupy a multiple of four bytes. At three bytes per pixel these widths need 3, 6, 9
    // and 15 bytes, hence padding of 1, 2, 3 and 1.
    for (int w : {1, 2, 3, 5}) {
        CImage img;
        ASSERT_TRUE(img.Create(w, 3));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < w; ++x)
                *static_cast<std::uint32_t*>(img.GetPixelAddress(x, y)) = std::uint32_t(x * 40 + 1) << 16 | std::uint32_t(y * 70 + 2);
        const fs::path path = dir / ("odd" + std::to_string(w) + ".bmp");
        ASSERT_EQ(img.Save(path.string()), S_OK);
        const Decoded d = ReadBmp(path);
        ASSERT_EQ(d.width, w);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < w; ++x)
                EXPECT_EQ(d.At(x, y), std::uint32_t(x * 40 + 1) << 16 | std::uint32_t(y * 70 + 2));
    }
}

TEST_F(ImageFiles, FailedSavesReportFailure)
{
    CImage img;
    MakeCard(img);
    // A file standing where a folder should be cannot be written into, not even by root.
    testsupport::WriteBytes(dir / "plainfile", "x");
    for (const char* name : {"card.png", "card.jpg", "card.tif", "card.bmp"}) {
        // The first folder does not exist and the second is a plain file. For a path below a plain
        // file, fs::exists answers false instead of throwing.
        for (const fs::path& path : {dir / "missing" / name, dir / "plainfile" / name}) {
            const HRESULT hr = img.Save(path.string());
            EXPECT_TRUE(FAILED(hr)) << path;
            EXPECT_EQ(hr, E_FAIL) << path;
            EXPECT_FALSE(fs::exists(path));
        }
    }
    // A request that cannot be carried out, through an unknown extension or an empty image, gives
    // E_INVALIDARG, in contrast to E_FAIL for a failed write.
    EXPECT_EQ(img.Save((dir / "card.gif").string()), E_INVALIDARG) << "unknown extension";
    EXPECT_FALSE(fs::exists(dir / "card.gif"));
    CImage empty;
    EXPECT_EQ(empty.Save((dir / "empty.png").string()), E_INVALIDARG);
}

TEST_F(ImageFiles, EncodersRunOnSeveralThreadsAtOnce)
{
    CImage img;
    MakeCard(img);
    const char* names[] = {"t0.png", "t1.jpg", "t2.tif", "t3.bmp", "t4.png", "t5.jpg", "t6.tif", "t7.bmp"};
    // Sized before the threads start, so each one writes its own element and the vector never
    // reallocates under them.
    std::vector<HRESULT> results(std::size(names), E_FAIL);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < std::size(names); ++i)
        threads.emplace_back([&, i] { results[i] = img.Save((dir / names[i]).string()); });
    for (auto& t : threads)
        t.join();
    for (std::size_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(results[i], S_OK) << names[i];
        EXPECT_GT(fs::file_size(dir / names[i]), 54u);
    }
    EXPECT_EQ(ReadPng(dir / "t4.png").At(0, 0), CardColour(0, 0));
}

TEST_F(ImageFiles, TheTiffLibrarysOwnMessagesNameTheChosenFileInTheNotes)
{
    // Noise: the strips stay large after compression, so the full disk meets the library's own writes.
    CImage img;
    ASSERT_TRUE(img.Create(256, 256));
    std::uint32_t state = 12345;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            // The multiplication wraps modulo 2^32 by definition, so the sequence is the same on
            // each run. The shift drops the low bits, which are the least random in such a
            // generator, and leaves the top byte zero.
            state = state * 1664525u + 1013904223u;
            *static_cast<std::uint32_t*>(img.GetPixelAddress(x, y)) = state >> 8;
        }
    const std::string target = (dir / "noise.tif").string();
    // Fails once at the very start and once after some data. The image holds 256 * 256 * 3 =
    // 196608 bytes of colour, far more than 20000.
    for (const std::uint64_t limit : {std::uint64_t(0), std::uint64_t(20000)}) {
        SCOPED_TRACE(limit);
        std::vector<std::string> notes;
        std::vector<CFileException> errors;
        const FileNoteHook previousNote = SetFileNoteHook([&notes](const std::string& n) { notes.push_back(n); });
        const FileErrorHook previousError = SetFileErrorHook([&errors](const CFileException& e) { errors.push_back(e); });
        // Only the chosen path gets the fault; for another path the hook returns nothing.
        const SaveFaultHook previousFault = SetSaveFaultHook([&](const std::string& path) {
            return path == target ? std::optional<SaveWriteFault>(SaveWriteFault{limit, ENOSPC}) : std::nullopt;
        });
        testing::internal::CaptureStderr();
        const HRESULT hr = img.Save(target);
        const std::string stderrText = testing::internal::GetCapturedStderr();
        // Hooks go back before the first ASSERT, which could leave the test early. They refer to
        // locals of this loop pass and must not be called once those are gone.
        SetSaveFaultHook(previousFault);
        SetFileErrorHook(previousError);
        SetFileNoteHook(previousNote);

        EXPECT_EQ(hr, E_FAIL);
        // The library's messages must arrive through the note hook and not on the error stream.
        EXPECT_EQ(stderrText, "");
        ASSERT_FALSE(notes.empty());
        for (const std::string& note : notes) {
            EXPECT_NE(note.find("TIFF library error on [" + target + "]: "), std::string::npos) << note;
            EXPECT_EQ(note.find(".kestran-"), std::string::npos) << note;
        }
        // However many notes the library causes, a failed save reports one error, with ENOSPC
        // turned into diskFull.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].m_strFileName, target);
        EXPECT_EQ(errors[0].m_cause, CFileException::diskFull);
        EXPECT_FALSE(fs::exists(target));
        // The folder must be entirely empty: neither the target nor a partly written file may
        // remain.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 0);
    }
    // With room on the disk the library has nothing to say.
    std::vector<std::string> notes;
    const FileNoteHook previousNote = SetFileNoteHook([&notes](const std::string& n) { notes.push_back(n); });
    // The same target now succeeds, so the failed attempts left nothing behind that blocks a later
    // save.
    EXPECT_EQ(img.Save(target), S_OK);
    SetFileNoteHook(previousNote);
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(ReadTiff(target).width, 256);
}
