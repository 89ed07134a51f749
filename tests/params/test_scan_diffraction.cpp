// 4D-STEM pattern files: quadrant swap, cropping and padding, scaling, file names and sizes, and
// the failures that leave no file.
#include "params/MultiSliceParams.h"
#include "params/ScanDiffraction.h"
#include "platform/Format.h"
#include "test_scan_diffraction_support.h"
#include "tests/support/NoFileOverride.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

using scandif::ScanDiffractionTest;

// Value of input pixel (x, y) of plane p: distinct, exact in float, never 0.
float Input(int x, int y, int p, int nx)
{
    return static_cast<float>(p * 100000 + y * nx + x + 1);
}

std::vector<float> Pattern(int nx, int ny, int planes)
{
    std::vector<float> data;
    for (int p = 0; p < planes; ++p)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                data.push_back(Input(x, y, p, nx));
    return data;
}

std::vector<float> Floats(const std::string& bytes)
{
    std::vector<float> v(bytes.size() / 4);
    std::memcpy(v.data(), bytes.data(), v.size() * 4);
    return v;
}

using ScanDiffractionFiles = ScanDiffractionTest;

TEST_F(ScanDiffractionFiles, QuadrantSwapAndScaleWithoutCropping)
{
    std::vector<float> data(64, 0.0f);
    for (int i = 0; i < 64; ++i)
        data[static_cast<size_t>(i)] = static_cast<float>(2 * i + 10);
    ASSERT_EQ(ms.SaveScanDiffraction(data.data(), {8, 8}, 1, "_px", 2.0f), 1);
    const auto out = Floats(ReadFile("run_px.dat"));
    ASSERT_EQ(out.size(), 64u);
    // Index 0 (value 10) lands at column 4, row 4, halved.
    EXPECT_EQ(out[4 * 8 + 4], 5.0f);
    for (int j = 0; j < 8; ++j)
        for (int k = 0; k < 8; ++k) {
            const int source = ((j + 4) % 8) * 8 + (k + 4) % 8;
            EXPECT_EQ(out[static_cast<size_t>(j * 8 + k)], static_cast<float>(source + 5)) << j << "," << k;
        }
}

TEST_F(ScanDiffractionFiles, WeightZeroWritesUnscaled)
{
    std::vector<float> data(16, 3.0f);
    ASSERT_EQ(ms.SaveScanDiffraction(data.data(), {4, 4}, 1, "_w0", 0.0f), 1);
    for (float v : Floats(ReadFile("run_w0.dat")))
        EXPECT_EQ(v, 3.0f);
}

TEST_F(ScanDiffractionFiles, FileSizeCoversEveryPlane)
{
    // 8 x 6 grid, 3 planes: 4 * 8 * 6 * 3 bytes, plane by plane.
    const auto data = Pattern(8, 6, 3);
    ASSERT_EQ(ms.SaveScanDiffraction(data.data(), {8, 6}, 3, "_pl", 1.0f), 1);
    const std::string bytes = ReadFile("run_pl.dat");
    ASSERT_EQ(bytes.size(), 576u);
    const auto out = Floats(bytes);
    // Zero frequency of plane 2 at column 4, row 3 of its pattern.
    EXPECT_EQ(out[2 * 48 + 3 * 8 + 4], Input(0, 0, 2, 8));
}

TEST_F(ScanDiffractionFiles, CropAndPadWindows)
{
    struct Case {
        int grid, crop;
        // Output pixel (j, k) and the input pixel it must hold, or -1 for a padded zero.
        std::vector<std::array<int, 4>> checks;
    };
    const Case cases[] = {
        // 256 -> 64 keeps rows and columns 96..159 of the swapped pattern: swapped 96 is input 224,
        // swapped 159 is input 31, swapped 128 is input 0.
        {256, 64, {{0, 0, 224, 224}, {63, 63, 31, 31}, {32, 32, 0, 0}, {0, 63, 224, 31}}},
        // 64 -> 128 puts the swapped pattern into 32..95; swapped 0 is input 32, swapped 63 input 31.
        {64, 128, {{32, 32, 32, 32}, {95, 95, 31, 31}, {64, 64, 0, 0}, {31, 40, -1, -1}, {96, 96, -1, -1}, {40, 0, -1, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grid);
        ms.m_b4dStemCrop = 1;
        ms.m_nCropX = c.crop;
        ms.m_nCropY = c.crop;
        const auto data = Pattern(c.grid, c.grid, 1);
        ASSERT_EQ(ms.SaveScanDiffraction(data.data(), {c.grid, c.grid}, 1, "_crop", 1.0f), 1);
        const auto out = Floats(ReadFile("run_crop.dat"));
        ASSERT_EQ(out.size(), static_cast<size_t>(c.crop) * c.crop);
        for (const auto& [j, k, y, x] : c.checks) {
            const float expected = y < 0 ? 0.0f : Input(x, y, 0, c.grid);
            EXPECT_EQ(out[static_cast<size_t>(j * c.crop + k)], expected) << j << "," << k;
        }
    }
}

TEST_F(ScanDiffractionFiles, FileNames)
{
    const std::vector<float> data(4, 1.0f);
    struct Case {
        std::string folder, name, suffix, file;
    };
    const std::string sub = (dir.path() / "out").string();
    std::filesystem::create_directory(sub);
    const Case cases[] = {
        {sub + "/", "run1", Format("_%04d_%04d", 3, 17), "out/run1_0003_0017.dat"},
        {sub, "run1", "_avg", "out/run1_avg.dat"},  // the separator is added
        {sub, "run1", Format("_%04d_%04d", 12345, 7), "out/run1_12345_0007.dat"},
        {"", "", "_avg", "scan_dif_avg.dat"},  // working folder
    };
    for (const Case& c : cases) {
        ms.m_strOutFolder = c.folder;
        ms.m_strOutName = c.name;
        EXPECT_EQ(ms.SaveScanDiffraction(data.data(), {2, 2}, 1, c.suffix, 1.0f), 1) << c.file;
        EXPECT_EQ(ReadFile(c.file).size(), 16u) << c.file;
    }
}

TEST_F(ScanDiffractionFiles, FailuresWriteNothingAndSaySo)
{
    const std::vector<float> data(16, 1.0f);
    struct Case {
        const char* what;
        int crop;  // 0 no cropping
        int cropX, cropY;
        int nx, ny, planes;
        bool nullData;
    };
    const Case cases[] = {
        {"two negative crop sizes", 1, -4, -4, 4, 4, 1, false},
        {"zero crop width", 1, 0, 4, 4, 4, 1, false},
        {"one negative crop size", 1, 4, -1, 4, 4, 1, false},
        {"negative grid", 0, 0, 0, -4, -4, 1, false},
        {"no planes", 0, 0, 0, 4, 4, 0, false},
        {"no data", 0, 0, 0, 4, 4, 1, true},
    };
    for (const Case& c : cases) {
        ms.m_b4dStemCrop = c.crop;
        ms.m_nCropX = c.cropX;
        ms.m_nCropY = c.cropY;
        EXPECT_EQ(ms.SaveScanDiffraction(c.nullData ? nullptr : data.data(), {c.nx, c.ny}, c.planes, "_bad", 1.0f), 0)
            << c.what;
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "run_bad.dat")) << c.what;
    }

    ms.m_b4dStemCrop = 0;
    ms.m_strOutFolder = (dir.path() / "missing").string() + "/";
    EXPECT_EQ(ms.SaveScanDiffraction(data.data(), {4, 4}, 1, "_0000_0000", 1.0f), 0);
    EXPECT_EQ(fileErrors, 1);
}

// The files of a data set's name are exactly those the program names so: a pattern file's row and
// column as "%04d" writes them, the average and the description. Look-alikes are no file of the set;
// the folder's listing names them and leaves folders and other names out.
TEST_F(ScanDiffractionFiles, TheFilesOfTheNameAreExactlyThoseTheProgramNames)
{
    struct Case {
        const char* file;
        ScanFileKind kind;
    };
    const Case cases[] = {
        {"run_0000_0000.dat", ScanFileKind::Pattern},
        {"run_0003_0017.dat", ScanFileKind::Pattern},
        {"run_12345_0007.dat", ScanFileKind::Pattern},       // rows of 10000 and more
        {"run_2147483647_0000.dat", ScanFileKind::Pattern},  // the largest row an int holds
        {"run_avg.dat", ScanFileKind::Average},
        {"run.json", ScanFileKind::Description},
        {"run_000_0000.dat", ScanFileKind::None},         // three digits
        {"run_00003_0000.dat", ScanFileKind::None},       // "%04d" writes no fifth digit as a leading zero
        {"run_2147483648_0000.dat", ScanFileKind::None},  // beyond an int
        {"run_0000_000a.dat", ScanFileKind::None},
        {"run_-001_0000.dat", ScanFileKind::None},
        {"run_0000_0000_0000.dat", ScanFileKind::None},
        {"run_0000_0000.dat.bak", ScanFileKind::None},
        {"run_0000_0000.DAT", ScanFileKind::None},
        {"run_avg.dat.tmp", ScanFileKind::None},
        {"run.json.kestran-0123456789abcdef.tmp", ScanFileKind::None},
        {"runs_0000_0000.dat", ScanFileKind::None},
        {"run", ScanFileKind::None},
        {"other_0000_0000.dat", ScanFileKind::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScanDiffractionFileKind("run", c.file), c.kind) << c.file;

    for (const Case& c : cases)
        stemtest::WriteBytes(dir.path() / c.file, "x");
    std::filesystem::create_directory(dir.path() / "run_0001_0001.dat");
    std::vector<std::string> expected;
    for (const Case& c : cases)
        if (c.kind != ScanFileKind::None)
            expected.push_back(c.file);
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> found;
    EXPECT_TRUE(ListScanDiffractionFiles(ms, found));
    EXPECT_EQ(found, expected);
    // A folder that is not there holds none.
    ms.m_strOutFolder = (dir.path() / "missing").string() + "/";
    EXPECT_TRUE(ListScanDiffractionFiles(ms, found));
    EXPECT_TRUE(found.empty());
    // One that stands but cannot be listed is not said to hold none.
    const std::string shut = (dir.path() / "shut").string();
    std::filesystem::create_directory(shut);
    stemtest::WriteBytes(std::filesystem::path(shut) / "run.json", "x");
    std::filesystem::permissions(shut, std::filesystem::perms::owner_write | std::filesystem::perms::owner_exec);
    ms.m_strOutFolder = shut + "/";
    {
        const testsupport::NoFileOverride asOwner;
        EXPECT_FALSE(ListScanDiffractionFiles(ms, found));
    }
    EXPECT_TRUE(found.empty());
    std::filesystem::permissions(shut, std::filesystem::perms::owner_all);
}

TEST(CentreDiffraction, RejectsEmptySizes)
{
    const float in[4] = {1, 2, 3, 4};
    float out[4] = {9, 9, 9, 9};
    EXPECT_FALSE(CentreDiffraction(in, 2, 2, 1, 1.0f, -2, -2, out));
    EXPECT_FALSE(CentreDiffraction(in, 0, 2, 1, 1.0f, 2, 2, out));
    EXPECT_EQ(out[0], 9.0f);
    // An odd grid puts index 0 at floor(n/2): for 3 x 1, output k holds input (k + 1) mod 3.
    ASSERT_TRUE(CentreDiffraction(in, 3, 1, 1, 1.0f, 3, 1, out));
    EXPECT_EQ(out[0], 2.0f);
    EXPECT_EQ(out[1], 3.0f);
    EXPECT_EQ(out[2], 1.0f);
}

} // namespace
