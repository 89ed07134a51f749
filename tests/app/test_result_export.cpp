// The result export formats on their own, as the save worker runs them: file names, raw and 3-D raw
// files, MRC stacks (read back by our own header reading and by the mrcfile reader in strict mode),
// colour-mapped images read back through the format libraries, and what a failing file does.
#include "app/ResultExport.h"

#include "display/DataBitmap.h"
#include "platform/Format.h"
#include "tests/support/DecodedImage.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The save loop with its log, wait texts and failures recorded.
class RecordingExport : public CResultExport {
public:
    // Keeps the message for the checks and returns 1, so recording never looks like a failed log
    // call to the save loop.
    int Log(const std::string& message) override
    {
        log.push_back(message);
        return 1;
    }
    // Debug messages are dropped, so checks for an empty log or an exact list of lines see only
    // what goes through Log.
    int LogDebug(const std::string&, unsigned) override { return 1; }
    void ReportSaveProgress(const std::string& text) override { progress.push_back(text); }
    // Counts the calls instead of setting a flag, so a test can require that a failed save is
    // reported exactly once.
    void ReportSaveFailure() override { ++failures; }

    // Looks for the text anywhere within a line, in any recorded line, so the checks do not depend
    // on the order of messages.
    bool Logged(const std::string& part) const
    {
        return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }

    std::vector<std::string> log;
    std::vector<std::string> progress;
    int failures = 0;
};

// A stack whose every value tells where it lies: z * 1000 + d * 100 + i / 10.
std::vector<float> MakeStack(int nx, int ny, int nz, int ndet)
{
    // The cast on the first factor makes the whole product size_t. The loops below fix the layout
    // used throughout: planes outside, detectors inside, pixels innermost, so image (z, d) starts
    // at (z * ndet + d) * nx * ny. Plane 1, detector 1, pixel 5 holds 1100.5. The values stay
    // distinct for up to ten detectors and 1000 pixels in an image.
    std::vector<float> v(std::size_t(nx) * ny * nz * ndet);
    std::size_t k = 0;
    for (int z = 0; z < nz; ++z)
        for (int d = 0; d < ndet; ++d)
            for (int i = 0; i < nx * ny; ++i)
                v[k++] = float(z * 1000 + d * 100) + float(i) / 10.0f;
    return v;
}

// The count is in floats, four bytes each. The bytes are taken as they lie in memory, so a
// comparison with a file also checks its byte order.
std::string Bytes(const float* p, std::size_t count) { return std::string(reinterpret_cast<const char*>(p), count * 4); }

// Gives each test its own scratch folder, since the test framework builds a new fixture object for
// every test, and fills an exporter with the settings that nearly all of them need.
class ResultExportTest : public ::testing::Test {
protected:
    void Setup(RecordingExport& e, const std::vector<float>& stack, int nx, int ny, int nz, int ndet, int format)
    {
        // Only the pointer is stored, so the stack must outlive the save; pass a named vector, not
        // a temporary. Detector names and the plane and detector choices stay at the exporter's
        // defaults, which save every image.
        e.m_pData = stack.data();
        e.m_nNX = nx, e.m_nNY = ny, e.m_nNZ = nz, e.m_nNDet = ndet;
        e.m_nFormat = format;
        e.m_strFolder = folder();
        e.m_strTitle = "img";
    }
    // The trailing slash is needed because file names are joined to the folder by plain
    // concatenation.
    std::string folder() const { return scratch.path().string() + "/"; }
    std::set<std::string> Files() const
    {
        // Walks subfolders too and keeps relative paths, so a file written into an unexpected
        // subfolder would show up. Folders themselves are not listed.
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(scratch.path()))
            if (entry.is_regular_file())
                names.insert(fs::relative(entry.path(), scratch.path()).string());
        return names;
    }

    testsupport::ScratchDir scratch;
};

// Runs one save for each row and compares the complete set of files, so a missing file and a
// surplus one both fail.
TEST_F(ResultExportTest, FileNamesOfImagesDetectorsAndCollisions)
{
    // selZ and selDet count from 1 and matter only where allZ or allDet is 0. A detector part
    // appears in the name only with several detectors, a plane number only with several planes. An
    // image saved alone keeps the number it has in the full stack, as in img_007.dat.
    struct Case {
        const char* what;
        int nz, ndet;
        std::vector<std::string> names;
        int allZ, selZ, allDet, selDet, format;
        std::set<std::string> files;
    };
    // Equal names get a zero-based _DetNNN suffix so that no file overwrites another. The suffix
    // can itself meet a real name: for {"", "", "Det001"} the second detector first becomes
    // _Det001, which the third already has, so both take a further suffix, _Det001_Det001 and
    // _Det001_Det002. Slashes, backslashes and control characters become underscores, which keeps
    // the files inside the folder.
    const Case cases[] = {
        {"CBED with 8 planes", 8, 1, {}, 1, 1, 1, 1, CResultExport::FormatDat,
         {"img_001.dat", "img_002.dat", "img_003.dat", "img_004.dat", "img_005.dat", "img_006.dat", "img_007.dat",
          "img_008.dat"}},
        {"one detector with a name has no detector part", 2, 1, {"HAADF"}, 1, 1, 1, 1, CResultExport::FormatDat,
         {"img_001.dat", "img_002.dat"}},
        {"HAADF and BF, one plane", 1, 2, {"HAADF", "BF"}, 1, 1, 1, 1, CResultExport::FormatDat,
         {"img_HAADF.dat", "img_BF.dat"}},
        {"image 7 of 12 alone", 12, 1, {}, 0, 7, 1, 1, CResultExport::FormatDat, {"img_007.dat"}},
        {"an empty name among several", 1, 3, {"HAADF", "", "BF"}, 1, 1, 1, 1, CResultExport::FormatDat,
         {"img_HAADF.dat", "img.dat", "img_BF.dat"}},
        {"two equal names", 1, 3, {"BF", "ADF", "BF"}, 1, 1, 1, 1, CResultExport::FormatDat,
         {"img_BF_Det000.dat", "img_ADF.dat", "img_BF_Det002.dat"}},
        {"several empty names", 2, 2, {"", ""}, 1, 1, 1, 1, CResultExport::FormatDat,
         {"img_Det000_001.dat", "img_Det000_002.dat", "img_Det001_001.dat", "img_Det001_002.dat"}},
        {"a suffix meeting a real name", 1, 3, {"", "", "Det001"}, 1, 1, 1, 1, CResultExport::FormatDat,
         {"img_Det000.dat", "img_Det001_Det001.dat", "img_Det001_Det002.dat"}},
        {"separators and control characters", 1, 3, {"../../up", "a\\b", "tab\there"}, 1, 1, 1, 1,
         CResultExport::FormatDat, {"img_.._.._up.dat", "img_a_b.dat", "img_tab_here.dat"}},
        {"equal names keep their file when saved alone", 1, 2, {"BF", "BF"}, 1, 1, 0, 2, CResultExport::FormatDat,
         {"img_BF_Det001.dat"}},
        {"a selected detector beyond the count is the last", 1, 3, {"A", "B", "C"}, 1, 1, 0, 9,
         CResultExport::FormatDat, {"img_C.dat"}},
        {"3-D raw per detector, the image switches do not apply", 4, 2, {"HAADF", "BF"}, 0, 3, 1, 1,
         CResultExport::Format3dt, {"img_HAADF.3dt", "img_BF.3dt"}},
        {"MRC of one detector", 4, 1, {"HAADF"}, 1, 1, 1, 1, CResultExport::FormatMrc, {"img.mrc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is emptied for each row, otherwise files of earlier rows would appear in the
        // set.
        fs::remove_all(scratch.path());
        fs::create_directories(scratch.path());
        const auto stack = MakeStack(3, 2, c.nz, c.ndet);
        RecordingExport e;
        Setup(e, stack, 3, 2, c.nz, c.ndet, c.format);
        e.m_DetectorNames = c.names;
        e.m_bAllZ = c.allZ, e.m_nSelZ = c.selZ, e.m_bAllDetectors = c.allDet, e.m_nSelDet = c.selDet;
        EXPECT_EQ(e.SaveData(), 1);
        EXPECT_EQ(e.failures, 0);
        EXPECT_EQ(Files(), c.files);
    }
}

// The log has to tell the user which files belong to which detector once the names no longer do.
// Detectors are counted from 1 in the message and from 0 in the suffix, so Detector 2 goes with
// _Det001.
TEST_F(ResultExportTest, CollisionsAreLogged)
{
    const auto stack = MakeStack(2, 2, 1, 3);
    RecordingExport e;
    Setup(e, stack, 2, 2, 1, 3, CResultExport::FormatDat);
    e.m_DetectorNames = {"BF", "BF", "ADF"};
    ASSERT_EQ(e.SaveData(), 1);
    EXPECT_TRUE(e.Logged("Detector 1 shares its file name with another detector: its files end in \"_BF_Det000\"."));
    EXPECT_TRUE(e.Logged("Detector 2 shares its file name with another detector: its files end in \"_BF_Det001\"."));
    EXPECT_FALSE(e.Logged("Detector 3 shares"));
}

TEST_F(ResultExportTest, RawImagesAndStacksHoldTheFloatsInOrder)
{
    // 3 detectors, 5 thicknesses: every dat file is its image, the 3dt of detector 2 its five images.
    const int nx = 4, ny = 3, nz = 5, ndet = 3;
    const auto stack = MakeStack(nx, ny, nz, ndet);
    const std::size_t plane = std::size_t(nx) * ny;
    RecordingExport e;
    Setup(e, stack, nx, ny, nz, ndet, CResultExport::FormatDat);
    e.m_DetectorNames = {"HAADF", "ADF", "BF"};
    ASSERT_EQ(e.SaveData(), 1);
    EXPECT_EQ(Files().size(), 15u);
    for (int z = 0; z < nz; ++z)
        for (int d = 0; d < ndet; ++d) {
            const std::string name = folder() + "img_" + e.m_DetectorNames[d] + Format("_%03d.dat", z + 1);
            // The name counts planes from 1, the stack from 0. File img_BF_005.dat is z = 4, d =
            // 2: image 4 * 3 + 2 = 14, which starts at float 14 * 12 = 168.
            EXPECT_EQ(testsupport::ReadBytes(name), Bytes(stack.data() + (z * ndet + d) * plane, plane)) << name;
        }
    EXPECT_TRUE(e.Logged("Raw data was written to file [" + folder() + "img_BF_005.dat]."));
    EXPECT_TRUE(e.Logged("Saving raw data to 15 single files of size 4 x 3 x 32-bit float"));
    EXPECT_EQ(e.progress.front(), "Saving raw data to single files. Please, be patient!\r\n");
    EXPECT_EQ(e.progress.back(),
              "Saving raw data (15/15) ... \r\n- file [" + CResultExport::ShownFileName(folder() + "img_BF_005.dat") + "]\r\n");
    // The newest line stands first, and the text from before the save stays at the end.
    EXPECT_EQ(e.m_strOutput, "- Finished saving 2D raw data files.\r\n"
                             "- Saving raw data to 15 single files of size 4 x 3 x 32-bit float\r\nNothing saved.");

    RecordingExport s;
    Setup(s, stack, nx, ny, nz, ndet, CResultExport::Format3dt);
    s.m_DetectorNames = e.m_DetectorNames;
    // The selection counts from 1, so 2 is ADF, index 1 in the stack.
    s.m_bAllDetectors = 0, s.m_nSelDet = 2;
    ASSERT_EQ(s.SaveData(), 1);
    // The images of one detector are not adjacent in the stack. For ADF they are images 1, 4, 7,
    // 10 and 13, and the file must hold them one after the other.
    std::string expected;
    for (int z = 0; z < nz; ++z)
        expected += Bytes(stack.data() + (z * ndet + 1) * plane, plane);
    const std::string written = testsupport::ReadBytes(folder() + "img_ADF.3dt");
    EXPECT_EQ(written.size(), 4u * nx * ny * nz);
    EXPECT_EQ(written, expected);
    EXPECT_EQ(s.progress.back(), "Saving 3D raw data (1/1) ... \r\n- file [" + CResultExport::ShownFileName(folder() + "img_ADF.3dt") + "]\r\n");
    EXPECT_TRUE(s.Logged("Saving 3D raw data to 1 file(s) of size 4 x 3 x 5 x 32-bit float"));

    // One detector: the stack is written as it lies.
    fs::remove(folder() + "img_ADF.3dt");
    RecordingExport one;
    // The same 15 images are declared as 15 planes of one detector. No images have to be picked
    // out then, so the file equals the whole memory block, and the wait text carries no (1/1)
    // count.
    Setup(one, stack, nx, ny, nz * ndet, 1, CResultExport::Format3dt);
    ASSERT_EQ(one.SaveData(), 1);
    EXPECT_EQ(testsupport::ReadBytes(folder() + "img.3dt"), Bytes(stack.data(), stack.size()));
    EXPECT_EQ(one.progress.back(), "Saving 3D raw data ... \r\n- file [" + CResultExport::ShownFileName(folder() + "img.3dt") + "]\r\n");
}

// Reads four bytes at a byte offset of the header. memcpy is used because the characters of a
// string need not be aligned for an integer, and a pointer cast would break the aliasing rules.
std::int32_t Int(const std::string& s, std::size_t at)
{
    std::int32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}
float Float(const std::string& s, std::size_t at)
{
    float v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

struct Stats {
    float min, max, mean, rms;
};
// Computes the expected header values independently of the exporter. The sums run in double so
// that they do not lose small terms. rms is the deviation from the mean, not from zero; fabs keeps
// a tiny negative rounding remainder out of sqrt. The vector must not be empty, as v[0] starts the
// minimum and maximum.
Stats Statistics(const std::vector<float>& v)
{
    Stats s{v[0], v[0], 0, 0};
    double sum = 0, sq = 0;
    for (float x : v) {
        s.min = std::min(s.min, x), s.max = std::max(s.max, x);
        sum += x, sq += double(x) * x;
    }
    const double mean = sum / double(v.size());
    s.mean = float(mean);
    s.rms = float(std::sqrt(std::fabs(sq / double(v.size()) - mean * mean)));
    return s;
}

// Checks the 1024-byte header field by field against the MRC2014 layout for a stack and for a
// single image, then requires the rest of it to be zero and the data to follow at once.
TEST_F(ResultExportTest, MrcHeaderAndStatisticsOverAllValues)
{
    struct Case {
        int nx, ny, nz;
    };
    for (const Case c : {Case{4, 3, 2}, Case{5, 2, 1}}) {
        SCOPED_TRACE(Format("%d x %d x %d", c.nx, c.ny, c.nz));
        std::vector<float> v(std::size_t(c.nx) * c.ny * c.nz);
        // i * 7 modulo 11 runs through 0 to 10 once in eleven steps, with 0 at i = 0 and 10 at i =
        // 3. Both cases, with 24 and 10 values, therefore contain the minimum -3.5 and the maximum
        // 6.5 expected below.
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = float((i * 7) % 11) - 3.5f;  // signs and repeats, extremes not at the ends
        RecordingExport e;
        // Pixel sizes are given in nm, while the header holds the length of the whole cell in
        // ångström: 0.05 nm x 10 x 4 pixels = 2 Å along X in the first case.
        e.m_fSamplingX = 0.05f, e.m_fSamplingY = 0.1f, e.m_fSamplingZ = 2.0f;
        const std::string name = folder() + Format("s%d.mrc", c.nz);
        ASSERT_EQ(e.WriteMrcFile(v.data(), c.nx, c.ny, c.nz, name), 1);
        EXPECT_TRUE(e.log.empty());
        const std::string f = testsupport::ReadBytes(name);
        ASSERT_EQ(f.size(), 1024u + 4u * v.size());
        EXPECT_EQ(Int(f, 0), c.nx);
        EXPECT_EQ(Int(f, 4), c.ny);
        EXPECT_EQ(Int(f, 8), c.nz);
        // Mode 2 means 32-bit floating-point values; a reader takes the size of each value from
        // it.
        EXPECT_EQ(Int(f, 12), 2);
        EXPECT_EQ(Int(f, 16), 0);
        EXPECT_EQ(Int(f, 28), c.nx);  // MX, MY, MZ: one voxel per sample
        EXPECT_EQ(Int(f, 32), c.ny);
        EXPECT_EQ(Int(f, 36), c.nz);
        EXPECT_FLOAT_EQ(Float(f, 40), 0.5f * c.nx);  // Å
        EXPECT_FLOAT_EQ(Float(f, 44), 1.0f * c.ny);
        EXPECT_FLOAT_EQ(Float(f, 48), 20.0f * c.nz);
        for (std::size_t at : {52, 56, 60})
            EXPECT_EQ(Float(f, at), 90.0f);
        // Columns run along X, rows along Y and sections along Z. Other numbers here would make
        // readers turn the axes.
        EXPECT_EQ(Int(f, 64), 1);
        EXPECT_EQ(Int(f, 68), 2);
        EXPECT_EQ(Int(f, 72), 3);
        const Stats s = Statistics(v);
        EXPECT_EQ(Float(f, 76), -3.5f);
        EXPECT_EQ(Float(f, 80), 6.5f);
        EXPECT_EQ(s.min, -3.5f);
        EXPECT_FLOAT_EQ(Float(f, 84), s.mean);
        EXPECT_FLOAT_EQ(Float(f, 216), s.rms);
        // Makes sure the comparison above is made with a real spread and not with two values near
        // zero.
        EXPECT_GT(s.rms, 1.0f);
        EXPECT_EQ(Int(f, 108), 20140);
        EXPECT_EQ(f.substr(208, 4), "MAP ");
        // The machine stamp for little-endian data. The length is given explicitly because the
        // text contains zero bytes, at which a plain literal would end.
        EXPECT_EQ(f.substr(212, 4), std::string("\x44\x44\0\0", 4));
        EXPECT_EQ(Int(f, 220), 1);
        // A label field is 80 bytes long: 14 characters of text and 66 zero bytes.
        EXPECT_EQ(f.substr(224, 80), std::string("KESTRAN DATA  ") + std::string(66, '\0'));
        // Everything else of the header is zero.
        std::string rest = f.substr(0, 1024);
        // Blanks the fields checked above, so that anything left over is a byte the writer should
        // not have set. Of the label only its 14 characters are blanked; its tail remains part of
        // the check.
        for (std::size_t at : {0, 4, 8, 12, 28, 32, 36, 40, 44, 48, 52, 56, 60, 64, 68, 72, 76, 80, 84, 108, 208,
                               212, 216, 220})
            rest.replace(at, 4, 4, '\0');
        rest.replace(224, 14, 14, '\0');
        EXPECT_EQ(rest, std::string(1024, '\0'));
        EXPECT_EQ(f.substr(1024), Bytes(v.data(), v.size()));
    }
}

TEST_F(ResultExportTest, MrcStatisticsDoNotStallOnLargeSums)
{
    // 1e8 followed by ones: a single-precision sum never moves past 1e8.
    std::vector<float> v(1000, 1.0f);
    // Near 1e8 neighbouring floats are 8 apart, so adding 1 rounds back to the same number, and a
    // float sum would give a mean of exactly 100000. In double the sum is 100000999 and the mean
    // 100000.999, which float can tell from 100000.
    v[0] = 1e8f;
    RecordingExport e;
    ASSERT_EQ(e.WriteMrcFile(v.data(), 10, 10, 10, folder() + "big.mrc"), 1);
    const std::string f = testsupport::ReadBytes(folder() + "big.mrc");
    EXPECT_EQ(Float(f, 84), float((1e8 + 999.0) / 1000.0));
    EXPECT_NE(Float(f, 84), 100000.0f);
}

// Returns the script's output, or a text starting with the exit status, so a failed run shows its
// reason in the comparison. Script and argument are put in single quotes for the shell; neither
// may contain a single quote itself, which is why the scripts here use double quotes. Error output
// is merged in, so a warning also makes an exact comparison fail.
std::string RunPython(const std::string& script, const std::string& arg)
{
    const std::string command = "/usr/bin/python3 -c '" + script + "' '" + arg + "' 2>&1";
    std::FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
        return "popen failed";
    std::string out;
    char buf[4096];
    std::size_t n;
    // fread does not end the buffer with a zero, so exactly n characters are appended.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int status = pclose(p);
    return status == 0 ? out : "exit " + std::to_string(status) + ": " + out;
}

// Saves through SaveData and lets an independent reader judge the file, so an error shared by the
// writer and the header checks above would still be found.
TEST_F(ResultExportTest, MrcReadsInTheStrictModeOfACommonReader)
{
    std::vector<float> v(24);
    // Steps of 0.25 are exact in binary, so Python and Format print the same digits.
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = float(i) * 0.25f - 1.0f;
    RecordingExport e;
    e.m_pData = v.data();
    e.m_nNX = 4, e.m_nNY = 3, e.m_nNZ = 2, e.m_nNDet = 1;
    e.m_nFormat = CResultExport::FormatMrc;
    e.m_strFolder = folder();
    e.m_strTitle = "stack";
    e.m_fSamplingX = 0.02f, e.m_fSamplingY = 0.03f, e.m_fSamplingZ = 1.5f;
    ASSERT_EQ(e.SaveData(), 1);
    // Default (strict) open; validate also checks the statistics against the data.
    const char* script = "import io, sys, mrcfile\n"
                         "report = io.StringIO()\n"
                         "ok = mrcfile.validate(sys.argv[1], print_file=report)\n"
                         "if not ok: print(report.getvalue())\n"
                         "m = mrcfile.open(sys.argv[1])\n"
                         "print(int(ok), m.data.shape, m.data.dtype)\n"
                         "print(\"%.5f %.5f %.5f\" % (m.voxel_size.x, m.voxel_size.y, m.voxel_size.z))\n"
                         "print(\" \".join(\"%g\" % x for x in m.data.ravel()))\n"
                         "m.close()\n";
    const std::string out = RunPython(script, folder() + "stack.mrc");
    std::string expectedData;
    for (std::size_t i = 0; i < v.size(); ++i)
        expectedData += Format("%s%g", i ? " " : "", double(v[i]));
    // The reader gives the shape with the slowest axis first: 2 planes, 3 rows, 4 columns. The
    // voxel sizes come back in ångström, ten times the nm values set above.
    EXPECT_EQ(out, "1 (2, 3, 4) float32\n0.20000 0.30000 15.00000\n" + expectedData + "\n")
        << "python3-mrcfile comes with scripts/setup";
}

// Files saved from an incomplete result say so: the MRC file in a second label (read by a common
// reader), every file in the note beside them. The note follows later saves under the title: a save of
// the incomplete result adds its files, a save of a complete one takes the files it replaced off the
// note, and a note that names no file goes.
TEST_F(ResultExportTest, FilesOfAnIncompleteResultSaySoInTheMrcLabelAndTheNoteBesideThem)
{
    const std::vector<float> stack = MakeStack(4, 3, 1, 2);
    const std::string part = "Scan image, incomplete (calculation cancelled): pixels 5 of 12";
    const std::string note = folder() + "img_incomplete.txt";
    const std::string header = "Kestran GUI - files that hold incomplete results\r\n"
                               "Each file named below, beside this note, holds a result whose calculation did not "
                               "complete:\r\n";
    // Each save uses a new exporter, so no member carries the list of incomplete files from one
    // save to the next; what the later steps expect has to come from the note already in the
    // folder.
    const auto save = [&](int format, const std::string& partNote) {
        RecordingExport e;
        Setup(e, stack, 4, 3, 1, 2, format);
        e.m_DetectorNames = {"HAADF", "BF"};
        e.m_strPartNote = partNote;
        EXPECT_EQ(e.SaveData(), 1) << (e.log.empty() ? "" : e.log.back());
        return e.m_strOutput;
    };
    // No note for a complete result where none stands.
    save(CResultExport::FormatDat, "");
    EXPECT_FALSE(fs::exists(note));

    // Two detectors give two MRC files, and the note must name both, one line for each file.
    const std::string output = save(CResultExport::FormatMrc, part);
    EXPECT_NE(output.find("- The note [" + note + "] names the files that hold incomplete results."), std::string::npos)
        << output;
    const char* script = "import sys, mrcfile\n"
                         "m = mrcfile.open(sys.argv[1])\n"
                         "print(int(m.header.nlabl))\n"
                         "for i in range(int(m.header.nlabl)): print(m.header.label[i].decode().rstrip())\n"
                         "m.close()\n";
    EXPECT_EQ(RunPython(script, folder() + "img_HAADF.mrc"), "2\nKESTRAN DATA\n" + part + "\n");
    EXPECT_EQ(testsupport::ReadBytes(note), header + "[img_HAADF.mrc] " + part + "\r\n[img_BF.mrc] " + part + "\r\n");

    // The raw images of the same result join the note.
    save(CResultExport::FormatDat, part);
    EXPECT_EQ(testsupport::ReadBytes(note), header + "[img_HAADF.mrc] " + part + "\r\n[img_BF.mrc] " + part +
                                                "\r\n[img_HAADF.dat] " + part + "\r\n[img_BF.dat] " + part + "\r\n");
    // A complete result saved over the MRC files: they leave the note; the raw images stay on it.
    save(CResultExport::FormatMrc, "");
    // The second label must be gone after the complete save: the file is written anew, not
    // patched.
    EXPECT_EQ(RunPython(script, folder() + "img_HAADF.mrc"), "1\nKESTRAN DATA\n");
    EXPECT_EQ(testsupport::ReadBytes(note), header + "[img_HAADF.dat] " + part + "\r\n[img_BF.dat] " + part + "\r\n");
    // ... and over the raw images: the note names no file any more and goes.
    const std::string last = save(CResultExport::FormatDat, "");
    EXPECT_FALSE(fs::exists(note));
    EXPECT_NE(last.find("- Removed the note [" + note + "]: its files now hold complete results."), std::string::npos)
        << last;
}

TEST_F(ResultExportTest, ImagesReadBackWithSizeAndTheFirstPaletteColourAtTheMinimum)
{
    const int nx = 7, ny = 5;
    std::vector<float> v(std::size_t(nx) * ny * 2);
    // The sine keeps the values between -3 and about 6.4, far above the two minima put in below,
    // so each image has exactly one lowest pixel.
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = std::sin(float(i) * 0.7f) * 3.0f + float(i % 35) * 0.1f;
    // Minimum of the second image at data row 1, column 4.
    v[35 + 1 * nx + 4] = -50.0f;
    v[2 * nx + 3] = -40.0f;  // and of the first at row 2, column 3
    CDataBitmap palettes;
    // The save settings must map each image's own minimum to the first palette colour. The two
    // minima differ, -40 and -50, so a single range over the whole stack would miss it for the
    // first image.
    for (int format : {CResultExport::FormatPng, CResultExport::FormatTif}) {
        for (int palette : {0, 3}) {
            SCOPED_TRACE(Format("format %d, palette %d", format, palette));
            RecordingExport e;
            Setup(e, v, nx, ny, 2, 1, format);
            e.m_bImageFormats = 1;
            e.m_PVParams.m_nRangeMode = 1;
            e.m_PVParams.m_nPalette = palette;
            ASSERT_EQ(e.SaveData(), 1);
            const std::uint32_t first = palettes.GetPaletteColor(palette, 0);
            const char* ext = CResultExport::FormatExtension(format);
            for (int z = 0; z < 2; ++z) {
                const std::string name = folder() + Format("img_%03d.%s", z + 1, ext);
                const auto d = format == CResultExport::FormatPng ? testsupport::ReadPng(name) : testsupport::ReadTiff(name);
                ASSERT_EQ(d.width, nx);
                ASSERT_EQ(d.height, ny);
                // Row 0 of the data is the bottom row of the picture.
                const int x = z ? 4 : 3, row = z ? 1 : 2;
                // Data row r appears in picture row 4 - r. Row 2 of the first image is the middle
                // and stays there; it is the second image, whose row 1 moves to picture row 3,
                // that proves the flip.
                EXPECT_EQ(d.At(x, ny - 1 - row), first);
                EXPECT_EQ(std::count(d.rgb.begin(), d.rgb.end(), first), 1) << "only the minimum";
            }
        }
    }
    // The other two encoders write files of the size too.
    RecordingExport e;
    Setup(e, v, nx, ny, 2, 1, CResultExport::FormatBmp);
    e.m_bImageFormats = 1;
    // The choice counts from 1, so only the second image is written and it keeps its number, 002.
    e.m_bAllZ = 0, e.m_nSelZ = 2;
    ASSERT_EQ(e.SaveData(), 1);
    EXPECT_EQ(testsupport::ReadBmp(folder() + "img_002.bmp").width, nx);
    e.m_nFormat = CResultExport::FormatJpg;
    ASSERT_EQ(e.SaveData(), 1);
    EXPECT_EQ(testsupport::ReadJpeg(folder() + "img_002.jpg").height, ny);
    // The exporter is used for a second save, so the text now holds lines from both. The newest
    // stands first: the 32 characters are the JPEG line with its line end.
    EXPECT_EQ(e.m_strOutput.substr(0, 32), "- Finished saving JPEG images.\r\n");
}

// Blocks the first file of each format and checks that the save returns 0, reports one failure,
// logs the path and does not try the remaining files. With three planes and two detectors, more
// files would follow if the loop went on.
TEST_F(ResultExportTest, AFailingFileEndsTheLoop)
{
    // A folder in the place of the first file: it cannot be opened, also not by root.
    const auto stack = MakeStack(3, 2, 3, 2);
    // squat is the name of the folder that takes the place of the first file; message is a format
    // text whose %s receives the scratch folder.
    struct Case {
        int format;
        const char* squat;
        const char* message;
    };
    const Case cases[] = {
        {CResultExport::FormatDat, "img_A_001.dat", "Error: Failed to open file [%simg_A_001.dat]."},
        {CResultExport::Format3dt, "img_A.3dt", "Error: Failed to open file [%simg_A.3dt]."},
        {CResultExport::FormatMrc, "img_A.mrc", "Error: Failed to open file [%simg_A.mrc] for saving data."},
        {CResultExport::FormatPng, "img_A_001.png", "Error: Failed to save image file [%simg_A_001.png]."},
        {CResultExport::FormatTif, "img_A_001.tif", "Error: Failed to save image file [%simg_A_001.tif]."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.squat);
        fs::remove_all(scratch.path());
        fs::create_directories(scratch.path() / c.squat);
        RecordingExport e;
        Setup(e, stack, 3, 2, 3, 2, c.format);
        e.m_bImageFormats = 1;
        e.m_DetectorNames = {"A", "B"};
        EXPECT_EQ(e.SaveData(), 0);
        EXPECT_EQ(e.failures, 1);
        EXPECT_TRUE(e.Logged(Format(c.message, folder().c_str())));
        // The blocking folder itself does not count here, because Files lists regular files only.
        EXPECT_TRUE(Files().empty()) << "nothing further written";
        EXPECT_EQ(e.m_strOutput.find("Finished"), std::string::npos);
    }
    // A folder without write permission, where permissions hold.
    if (geteuid() != 0) {
        fs::remove_all(scratch.path());
        fs::create_directories(scratch.path() / "ro");
        // Read and execute let the folder be entered but no file be created in it. The root user
        // is not bound by these bits, hence the condition above.
        fs::permissions(scratch.path() / "ro", fs::perms::owner_read | fs::perms::owner_exec);
        RecordingExport e;
        Setup(e, stack, 3, 2, 3, 2, CResultExport::FormatDat);
        e.m_strFolder = folder() + "ro/";
        EXPECT_EQ(e.SaveData(), 0);
        EXPECT_TRUE(e.Logged("Error: Failed to open file [" + folder() + "ro/img_001.dat]."));
        fs::permissions(scratch.path() / "ro", fs::perms::owner_all);
    }
}

TEST_F(ResultExportTest, FormatsThatAreNotOfferedSaveNothingAndFail)
{
    const auto stack = MakeStack(3, 2, 1, 1);
    // The numbers lie below, between and above those of the raw and MRC formats. Each must be
    // refused before a file is created, with the number in the message.
    for (int format : {-1, 3, 6, 7, 42}) {
        SCOPED_TRACE(format);
        RecordingExport e;
        Setup(e, stack, 3, 2, 1, 1, format);  // image formats not offered
        EXPECT_EQ(e.SaveData(), 0);
        EXPECT_EQ(e.failures, 1);
        EXPECT_TRUE(e.Logged(Format("Error: Failed to save data, the output format %d is not available.", format)));
        EXPECT_TRUE(Files().empty());
    }
    RecordingExport e;
    Setup(e, stack, 3, 2, 1, 1, CResultExport::FormatDat);
    // A missing stack is refused in the same way even though the format is a valid one.
    e.m_pData = nullptr;
    EXPECT_EQ(e.SaveData(), 0);
    EXPECT_EQ(e.failures, 1);
}

// Calls the writers directly, past the checks of SaveData, with one thing missing each time: the
// name, the data or a size.
TEST_F(ResultExportTest, WritersRefuseMissingInput)
{
    RecordingExport e;
    const float one = 1.0f;
    EXPECT_EQ(e.WriteRawFile(&one, 4, ""), 0);
    EXPECT_EQ(e.WriteRawFile(nullptr, 4, folder() + "a.dat"), 0);
    EXPECT_EQ(e.WriteRawFile(&one, 0, folder() + "a.dat"), 0);
    // The raw writer refuses silently and leaves the message to its caller; the MRC writer logs
    // the reason itself.
    EXPECT_TRUE(e.log.empty());
    EXPECT_EQ(e.WriteMrcFile(&one, 1, 1, 1, ""), 0);
    EXPECT_EQ(e.WriteMrcFile(nullptr, 1, 1, 1, folder() + "a.mrc"), 0);
    EXPECT_EQ(e.WriteMrcFile(&one, 1, 0, 1, folder() + "a.mrc"), 0);
    EXPECT_EQ(e.log, (std::vector<std::string>{"Error: Failed to save data to MRC, invalid file name.",
                                               "Error: Failed to save data to MRC, invalid data.",
                                               "Error: Failed to save data to MRC, invalid data."}));
    CDataBitmap bitmap;
    EXPECT_EQ(e.CreateBitmap(&bitmap, &one, 1, 1, nullptr), 0);
    EXPECT_EQ(e.CreateBitmap(&bitmap, nullptr, 1, 1, &e.m_PVParams), 0);
    const float nan = std::nanf("");
    // A single NaN has no usable minimum or maximum, so no value range can be formed and the
    // bitmap must fail.
    EXPECT_EQ(e.CreateBitmap(&bitmap, &nan, 1, 1, &e.m_PVParams), 0);
    EXPECT_EQ(e.log.back(), "Error: Failed to create bitmap from data.");
    EXPECT_TRUE(Files().empty());
}

TEST_F(ResultExportTest, LongNamesAreShortenedInTheWaitText)
{
    std::string hundred;
    for (int i = 0; i < 100; ++i)
        hundred += char('a' + i % 26);
    // The shown text keeps the first 10 characters and, for this length, the last 60, so the file
    // name at the end of a long path stays readable. A name of 80 characters is shown in full.
    EXPECT_EQ(CResultExport::ShownFileName(hundred), hundred.substr(0, 10) + " ... " + hundred.substr(40));
    EXPECT_EQ(CResultExport::ShownFileName(hundred.substr(0, 80)), hundred.substr(0, 80));

    const auto stack = MakeStack(2, 2, 1, 1);
    RecordingExport e;
    Setup(e, stack, 2, 2, 1, 1, CResultExport::FormatDat);
    // The title is sized so that folder, title and the four characters of .dat come to 100. This
    // needs a scratch path shorter than 96 characters, as the subtraction is unsigned.
    e.m_strTitle = std::string(100 - folder().size() - 4, 't');
    ASSERT_EQ(e.SaveData(), 1);
    const std::string name = folder() + e.m_strTitle + ".dat";
    ASSERT_EQ(name.size(), 100u);
    EXPECT_EQ(e.progress.back(),
              "Saving raw data (1/1) ... \r\n- file [" + name.substr(0, 10) + " ... " + name.substr(40) + "]\r\n");
}

// A new line goes in front of the text, and the return value is the new total length: 14, then 14
// + 7 = 21, then 28. Each added line has five visible characters and its line end, which counts as
// two.
TEST(OutputLines, NewestFirstAndEmptyLinesChangeNothing)
{
    std::string text = "Nothing saved.";
    EXPECT_EQ(CResultExport::AddOutputLine(text, ""), 14);
    EXPECT_EQ(CResultExport::AddOutputLine(text, "- one\r\n"), 21);
    EXPECT_EQ(CResultExport::AddOutputLine(text, "- two\r\n"), 28);
    EXPECT_EQ(text, "- two\r\n- one\r\nNothing saved.");
}

} // namespace
