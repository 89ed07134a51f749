/*
 * Checks how CSliceParams saves and loads binary slice files. Some tests save a record, compare
 * the bytes at fixed offsets and load it again; others build an image by hand to supply the other
 * byte order, older versions, potential data or damaged headers. Loading runs in the order header,
 * allocation, data, because the grid found in the header sizes the block that the data fills. Grid
 * data is filled with a known pattern, so a test can tell loaded data from cleared data. Failures
 * are observed through the return value, a reason text, the log or the file-error hook.
 */
#include "params/SliceParams.h"
#include "test_slice_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>

using namespace slicetest;

namespace {

// Counts the file errors that would have been shown to the user.
struct FileErrorCounter {
    // The installed hook holds the address of this object, so the counter must stay where it was
    // created for as long as the hook is in place.
    FileErrorCounter()
    {
        previous = SetFileErrorHook([this](const CFileException&) { ++count; });
    }
    // Puts the earlier hook back; otherwise the next file error would call a lambda whose object
    // is gone.
    ~FileErrorCounter() { SetFileErrorHook(previous); }
    int count = 0;
    FileErrorHook previous;
};

// Reads a slice file as the load thread does: header, allocation, data.
int LoadAsTheLoaderDoes(CSliceParams& s, const fs::path& p)
{
    // Clears what an earlier load may have left, so that the values seen afterwards come from this
    // file.
    s.SetDefaults();
    s.SetFileName(p.string());
    if (!s.LoadSliceFileHeader(p.string()))
        return 0;
    // Uses the grid and variation count that the header call has just stored. The header call also
    // leaves the record unallocated, so this step cannot be dropped even when the grid stays the
    // same.
    if (!s.Allocate(s.m_nNX, s.m_nNY, s.m_nVariations))
        return 0;
    // With -1 the variations are loaded together, up to what file and record both have, as the
    // test with differing counts shows.
    return s.LoadSliceFileData(p.string(), -1);
}

// Returns a record that SaveSliceFile accepts: the block is allocated for just the grid and count
// stored in the record, and it is filled. The check of Allocate is non-fatal because the function
// returns a value.
CSliceParams MakeWritable(int nx, int ny, unsigned variations)
{
    CSliceParams s;
    EXPECT_EQ(s.Allocate(nx, ny, variations), 1);
    FillPattern(s);
    s.SetTitle("SrTiO3 [001]");
    s.m_fSamplingX = 0.0015f;
    s.m_fSamplingY = 0.003f;
    s.m_fThickness = 0.1953f;
    s.m_fHighTension = 300.0f;
    return s;
}

// Every 4-byte value reversed, the title bytes left as they are.
std::string ByteReversed(const std::string& bytes)
{
    std::string out = bytes;
    // The bound is written as i + 4 so that a rest of fewer than four bytes is left alone. The
    // method relies on the values lying at multiples of four, as they do with data starting at
    // 8192.
    for (size_t i = 0; i + 4 <= out.size(); i += 4) {
        // The title takes bytes 76 to 115, which is 40 bytes and ten whole steps of this loop. It
        // is text, so it has no byte order.
        if (i >= 76 && i < 116)
            continue;
        // Swaps the outer and then the inner pair: 256, stored as 00 01 00 00, becomes 00 00 01
        // 00.
        std::swap(out[i], out[i + 3]);
        std::swap(out[i + 1], out[i + 2]);
    }
    return out;
}

// Takes the loaded record first and the saved one second; the order matters, since the expected
// samplings and cell edges are computed from the saved one. A fatal check ends just this function,
// not the calling test.
void ExpectSameRecord(CSliceParams& in, CSliceParams& out)
{
    EXPECT_EQ(in.m_nNX, out.m_nNX);
    EXPECT_EQ(in.m_nNY, out.m_nNY);
    EXPECT_STREQ(in.m_szTitle, out.m_szTitle);
    EXPECT_EQ(in.m_nVariations, out.m_nVariations);
    EXPECT_EQ(in.m_fThickness, out.m_fThickness);
    EXPECT_EQ(in.m_fHighTension, out.m_fHighTension);
    // The file stores the extent of the grid, not the sampling, so the value goes through one
    // multiplication and one division in float. The expected side repeats both steps, as the
    // rounding may give a neighbour of the original float.
    EXPECT_EQ(in.m_fSamplingX, static_cast<float>(out.m_nNX) * out.m_fSamplingX / static_cast<float>(out.m_nNX));
    EXPECT_EQ(in.m_fSamplingY, static_cast<float>(out.m_nNY) * out.m_fSamplingY / static_cast<float>(out.m_nNY));
    // Must be fatal: memcmp below reads m_nDataSize bytes from both blocks and would run past the
    // shorter one.
    ASSERT_EQ(in.m_nDataSize, out.m_nDataSize);
    EXPECT_EQ(std::memcmp(in.m_pData, out.m_pData, static_cast<size_t>(in.m_nDataSize)), 0);
    const CStructureParams& a = in.m_Structure;
    const CStructureParams& b = out.m_Structure;
    // Guards the loops below, which use one index for both lists.
    ASSERT_EQ(a.m_AtomTypes.size(), b.m_AtomTypes.size());
    for (size_t t = 0; t < a.m_AtomTypes.size(); ++t) {
        EXPECT_EQ(a.m_AtomTypes[t].m_nZ, b.m_AtomTypes[t].m_nZ);
        EXPECT_EQ(a.m_AtomTypes[t].m_fCharge, b.m_AtomTypes[t].m_fCharge);
        EXPECT_EQ(a.m_AtomTypes[t].m_fBiso, b.m_AtomTypes[t].m_fBiso);
        EXPECT_EQ(a.m_AtomTypes[t].m_fOccupancy, b.m_AtomTypes[t].m_fOccupancy);
    }
    // The file groups the atoms by type; within a type they keep their order.
    ASSERT_EQ(a.m_Atoms.size(), b.m_Atoms.size());
    for (size_t t = 0; t < a.m_AtomTypes.size(); ++t) {
        // Collects the positions of one type in list order. Comparing these lists per type, and
        // not the atom lists directly, allows for the regrouping: atoms saved as A B A B come back
        // as A A B B.
        auto positions = [t](const CStructureParams& st) {
            std::vector<std::array<float, 3>> list;
            for (const CAtom& atom : st.m_Atoms)
                if (atom.m_nType == static_cast<int>(t))
                    list.push_back({atom.m_fX, atom.m_fY, atom.m_fZ});
            return list;
        };
        EXPECT_EQ(positions(a), positions(b)) << "type " << t;
    }
    // The loaded structure gets its cell from the slice: the extents in x and y, and the thickness
    // as the third edge. There is no division here, so 256 * 0.0015, about 0.384, is compared as
    // the plain product.
    EXPECT_EQ(a.m_fCellA, static_cast<float>(out.m_nNX) * out.m_fSamplingX);
    EXPECT_EQ(a.m_fCellB, static_cast<float>(out.m_nNY) * out.m_fSamplingY);
    EXPECT_EQ(a.m_fCellC, out.m_fThickness);
}

// The interaction constant from the electron's wavelength and relativistic mass, in rad/(V nm).
double InteractionConstant(double kV)
{
    const double mc2 = 510998.95;        // eV
    const double hc = 1239.8419843320026; // eV nm
    const double eU = kV * 1000.0;
    // The relativistic wavelength. For 200 kV, eU is 200000 and the result is about 0.00251 nm.
    const double lambda = hc / std::sqrt(eU * (2.0 * mc2 + eU));
    // For 200 kV this gives about 0.00729 rad/(V nm). It is computed here on its own, so the test
    // does not lean on the code that it checks.
    return 2.0 * M_PI / (lambda * eU) * (mc2 + eU) / (2.0 * mc2 + eU);
}

} // namespace

// Checks the saved layout byte by byte before loading it again, since an error made alike in
// writing and reading would cancel out in a pure round trip.
TEST(SliceFile, RoundTripOfGridDataAndStructure)
{
    testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    CSliceParams out = MakeWritable(256, 256, 4);
    // Two atom types with 3 and 5 atoms, interleaved in the atom list.
    for (int i = 0; i < 8; ++i) {
        // Makes atoms 1, 3, 5, 6 and 7 oxygen and 0, 2 and 4 strontium. The first atom is
        // strontium, so that becomes type 0.
        const bool oxygen = i % 2 == 1 || i >= 6;
        out.m_Structure.AddAtom(oxygen ? 8 : 38, oxygen ? -2.0f : 0.0f, oxygen ? 0.006f : 0.004f, 1.0f,
                                0.1f * static_cast<float>(i), 0.5f, 0.25f * static_cast<float>(i % 4));
    }
    // Atoms with the same atomic number, charge, Biso and occupancy share a type, so eight calls
    // leave two types.
    ASSERT_EQ(out.m_Structure.m_AtomTypes.size(), 2u);
    ASSERT_EQ(out.m_Structure.CountAtomsOfType(0), 3);
    ASSERT_EQ(out.m_Structure.CountAtomsOfType(1), 5);
    const fs::path p = dir / "s.sli";
    ASSERT_EQ(out.SaveSliceFile(p.string()), 1);
    // Saving also records in the object where the data and the structure were placed.
    EXPECT_EQ(out.m_nDataOffset, 8192);
    EXPECT_EQ(out.m_nStructureOffset, 4352);

    const std::string bytes = ReadAll(p);
    // Eight bytes per pixel, two floats: 8192 + 4 * 65536 * 8 = 2105344. The check is fatal
    // because the reads below index into these bytes.
    ASSERT_EQ(bytes.size(), 8192u + 4u * 256u * 256u * 8u);
    EXPECT_EQ(IntAt(bytes, 0), 256);
    EXPECT_EQ(IntAt(bytes, 16), 1);
    // The title has 12 characters and is padded with 28 zero bytes to fill its field of 40.
    EXPECT_EQ(bytes.substr(76, 40), std::string("SrTiO3 [001]") + std::string(28, '\0'));
    EXPECT_EQ(IntAt(bytes, 116), 2012071101);
    EXPECT_EQ(IntAt(bytes, 120), 4);
    EXPECT_EQ(IntAt(bytes, 128), 0);
    EXPECT_EQ(IntAt(bytes, 136), 8192);
    EXPECT_EQ(IntAt(bytes, 140), 4352);
    EXPECT_EQ(FloatAt(bytes, 4148), 0.1953f);
    EXPECT_EQ(FloatAt(bytes, 4160), 300.0f);
    // The extent of the grid in x, not the sampling itself.
    EXPECT_EQ(FloatAt(bytes, 4164), 256.0f * 0.0015f);
    // Structure block: T, M, 0, then Sr (Z, charge, Biso, occupancy, n = 3, positions, 0).
    EXPECT_EQ(IntAt(bytes, 4352), 2);
    // The larger of the two atom counts, 3 and 5, and not their sum.
    EXPECT_EQ(IntAt(bytes, 4356), 5);
    EXPECT_EQ(IntAt(bytes, 4360), 0);
    EXPECT_EQ(IntAt(bytes, 4364), 38);
    EXPECT_EQ(FloatAt(bytes, 4372), 0.004f);
    EXPECT_EQ(FloatAt(bytes, 4376), 1.0f);
    EXPECT_EQ(IntAt(bytes, 4380), 3);
    // The x of the second strontium atom, 12 bytes after the first. It is 0.2 and not 0.1 because
    // atom 1 of the list is oxygen and has moved to the other group.
    EXPECT_EQ(FloatAt(bytes, 4384 + 12), 0.2f);
    // Three positions of 12 bytes end at 4420, where the closing 0 stands; the oxygen entry
    // follows at 4424.
    EXPECT_EQ(IntAt(bytes, 4384 + 36), 0);
    EXPECT_EQ(IntAt(bytes, 4424), 8);
    EXPECT_EQ(FloatAt(bytes, 4428), -2.0f);
    EXPECT_EQ(IntAt(bytes, 4440), 5);
    // Oxygen has five positions, 60 bytes from 4444, and a closing 0, so the structure ends at
    // 4508. The gap up to the data must be filled with zeros.
    for (size_t i = 4444 + 60 + 4; i < 8192; ++i)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;

    CSliceParams in;
    ASSERT_EQ(LoadAsTheLoaderDoes(in, p), 1);
    EXPECT_EQ(in.m_bSwapBytes, 0);
    ExpectSameRecord(in, out);
}

TEST(SliceFile, LargeStructureMovesTheData)
{
    testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    CSliceParams out = MakeWritable(16, 8, 2);
    // 318 atoms of one type take 12 + 20 + 318 * 12 + 4 = 3852 bytes. Starting at 4352, they end
    // at 8204, beyond the usual data offset of 8192.
    for (int i = 0; i < 318; ++i)
        out.m_Structure.AddAtom(6, 0, 0.005f, 1, static_cast<float>(i) / 318.0f, 0, 0);
    const fs::path p = dir / "big.sli";
    ASSERT_EQ(out.SaveSliceFile(p.string()), 1);
    EXPECT_EQ(out.m_nDataOffset, 8220);
    const std::string bytes = ReadAll(p);
    EXPECT_EQ(IntAt(bytes, 136), 8220);
    EXPECT_EQ(bytes.size(), 8220u + 2u * 16u * 8u * 8u);

    CSliceParams in;
    ASSERT_EQ(LoadAsTheLoaderDoes(in, p), 1);
    // The reader has to take the offset from the header; at 8192 it would read the end of the
    // structure as grid data.
    EXPECT_EQ(in.m_nDataOffset, 8220);
    ExpectSameRecord(in, out);
}

TEST(SliceFile, OneVariationWritesOneGridOfData)
{
    testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    CSliceParams out = MakeWritable(32, 16, 1);
    ASSERT_EQ(out.SaveSliceFile((dir / "one.sli").string()), 1);
    // 8192 + 32 * 16 * 8 = 12288 bytes, with nothing after the single grid.
    EXPECT_EQ(fs::file_size(dir / "one.sli"), 8192u + 32u * 16u * 8u);
}

TEST(SliceFile, SaveWithoutDataTouchesNothing)
{
    testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    CSliceParams s;
    // The refusal has to come before the file is created, or an empty file would be left behind.
    EXPECT_EQ(s.SaveSliceFile((dir / "none.sli").string()), 0);
    EXPECT_FALSE(fs::exists(dir / "none.sli"));
    // A grid changed after the allocation no longer describes the block.
    ASSERT_EQ(s.Allocate(8, 8, 1), 1);
    // The record now claims 16 * 8 pixels while the block holds 8 * 8, so saving by the record's
    // numbers would read past the block.
    s.m_nNX = 16;
    EXPECT_EQ(s.SaveSliceFile((dir / "none.sli").string()), 0);
    EXPECT_FALSE(fs::exists(dir / "none.sli"));
}

TEST(SliceFile, ByteReversedCopyReadsTheSameValues)
{
    testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    CSliceParams out = MakeWritable(64, 32, 3);
    out.m_Structure.AddAtom(79, 1.0f, 0.007f, 0.5f, 0.5f, 0.25f, 0.125f);
    // The same type as the atom before, at another position, so the structure block has one type
    // with two atoms.
    out.m_Structure.AddAtom(79, 1.0f, 0.007f, 0.5f, 0.75f, 0.25f, 0.125f);
    ASSERT_EQ(out.SaveSliceFile((dir / "le.sli").string()), 1);
    // Derived from a file that the class itself has written, so the two files differ in byte order
    // alone and must load to the same record.
    WriteAll(dir / "be.sli", ByteReversed(ReadAll(dir / "le.sli")));

    CSliceParams in;
    ASSERT_EQ(LoadAsTheLoaderDoes(in, dir / "be.sli"), 1);
    EXPECT_EQ(in.m_bSwapBytes, 1);
    ExpectSameRecord(in, out);
}

TEST(SliceFile, GridsBeyondTheSwapThresholdAreJudgedByBothOrders)
{
    testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    struct Case {
        int nx, ny;
        bool bigEndian;
    };
    // A first value above 16384 alone would call a file swapped; the grid must decide.
    const Case cases[] = {{20000, 1, false}, {20000, 1, true}, {1, 20000, false}, {16385, 2, false},
                          {16384, 1, false}, {8, 4, true}};
    // Read in the wrong order, the 20000 of the big-endian case appears as 541982720 and an 8 as
    // 134217728. A genuine 20000 or 16385 also lies above 16384, so a large first value is no
    // proof of a swapped file. The case of 16384 sits on the limit itself.
    for (const Case& c : cases) {
        SliceFileImage img(c.bigEndian);
        img.Header(c.nx, c.ny, 2012071101, 1, 0.2f, 200.0f, 1.0f, 1.0f);
        img.Int(136, 8192);
        img.Int(140, 4352);
        img.PatternData(8192, c.nx, c.ny, 1);
        img.Save(dir / "g.sli");
        CSliceParams in;
        ASSERT_EQ(LoadAsTheLoaderDoes(in, dir / "g.sli"), 1) << c.nx << " x " << c.ny << " " << c.bigEndian;
        EXPECT_EQ(in.m_nNX, c.nx);
        EXPECT_EQ(in.m_nNY, c.ny);
        EXPECT_EQ(in.m_bSwapBytes, c.bigEndian ? 1 : 0);
        EXPECT_EQ(in.m_fHighTension, 200.0f);
        EXPECT_TRUE(HasPattern(in, 0, 0));
    }
}

// Files of version 2010112301 keep their stored variation count, while the two versions that are
// not known are read as having one variation: 5 and 3 both become 1.
TEST(SliceFile, OlderAndUnknownVersions)
{
    testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    struct Case {
        int version;
        int storedVariations;
        unsigned expectedVariations;
        bool bigEndian;
    };
    const Case cases[] = {{2010112301, 2, 2, false}, {2010112301, 2, 2, true}, {2099123101, 5, 1, false},
                          {0, 3, 1, true}};
    for (const Case& c : cases) {
        SliceFileImage img(c.bigEndian);
        // The header takes extents, here 8 and 2, which the reader divides by the grid: 8 / 16 =
        // 0.5 and 2 / 8 = 0.25.
        img.Header(16, 8, c.version, c.storedVariations, 0.25f, 100.0f, 16 * 0.5f, 8 * 0.25f);
        img.Title("legacy");
        // Offsets and a structure count that only the current version may use.
        img.Int(136, 9000);
        img.Int(140, 4400);
        img.Int(4352, 77);
        // The data is at 8192 although the header says 9000, so a reader that believed the stored
        // offset would miss the pattern.
        img.PatternData(8192, 16, 8, c.expectedVariations);
        img.Save(dir / "old.sli");
        CSliceParams in;
        ASSERT_EQ(LoadAsTheLoaderDoes(in, dir / "old.sli"), 1) << c.version;
        EXPECT_EQ(in.m_nVariations, c.expectedVariations);
        EXPECT_EQ(in.m_nDataOffset, 8192);
        EXPECT_EQ(in.m_nStructureOffset, 4352);
        EXPECT_TRUE(in.m_Structure.m_Atoms.empty());
        EXPECT_STREQ(in.m_szTitle, "legacy");
        EXPECT_EQ(in.m_fSamplingX, 0.5f);
        EXPECT_EQ(in.m_fSamplingY, 0.25f);
        EXPECT_EQ(in.m_fThickness, 0.25f);
        EXPECT_EQ(in.m_bSwapBytes, c.bigEndian ? 1 : 0);
        for (unsigned v = 0; v < c.expectedVariations; ++v)
            EXPECT_TRUE(HasPattern(in, static_cast<int>(v), v)) << c.version << " variation " << v;
    }
}

// The header is loaded directly into a record that already has an atom. A version without a
// structure block must not remove that atom, but the cell still takes the thickness of the slice.
TEST(SliceFile, StructureOfOtherVersionsIsLeftAlone)
{
    testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    SliceFileImage img;
    img.Header(4, 4, 2010112301, 1, 0.2f, 100.0f, 1.0f, 1.0f);
    img.PatternData(8192, 4, 4, 1);
    img.Save(dir / "old.sli");
    CSliceParams in;
    in.m_Structure.AddAtom(6, 0, 0, 1, 0.5f, 0.5f, 0.5f);
    ASSERT_EQ(in.LoadSliceFileHeader((dir / "old.sli").string()), 1);
    EXPECT_EQ(in.m_Structure.m_Atoms.size(), 1u);
    EXPECT_EQ(in.m_Structure.m_fCellC, 0.2f);
}

TEST(SliceFile, VariationCountOfFileAndRecordDiffer)
{
    testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    struct Case {
        int inFile;
        unsigned allocated;
        unsigned read;
    };
    // The number read is the smaller of the record's count and the file's count, where a file
    // count of 0 stands for 1. Thus 3 into 2 gives 2, 1 into 4 gives 1, and 0 into 2 gives 1.
    const Case cases[] = {{3, 2, 2}, {1, 4, 1}, {0, 2, 1}, {4, 4, 4}};
    for (const Case& c : cases) {
        SliceFileImage img;
        img.Header(8, 8, 2012071101, c.inFile, 0.2f, 100.0f, 1.0f, 1.0f);
        img.PatternData(8192, 8, 8, static_cast<unsigned>(std::max(1, c.inFile)));
        img.Save(dir / "v.sli");
        CSliceParams in;
        ASSERT_EQ(in.Allocate(8, 8, c.allocated), 1);
        // Filled beforehand, so that variations missing in the file have to be cleared by the
        // load; old data left in them would fail the check for zero.
        FillPattern(in);
        ASSERT_EQ(in.LoadSliceFileData((dir / "v.sli").string(), -1), 1) << c.inFile << " into " << c.allocated;
        for (unsigned v = 0; v < c.allocated; ++v) {
            if (v < c.read)
                EXPECT_TRUE(HasPattern(in, static_cast<int>(v), v));
            else
                EXPECT_TRUE(IsZero(in, static_cast<int>(v)));
        }
    }
}

TEST(SliceFile, PotentialDataBecomesPhaseGratings)
{
    testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    const float kV = 200.0f, dz = 0.25f;
    // Pairs of real and imaginary potential. They include zero, both signs of each part, and a
    // case with both parts set.
    const float values[][2] = {{0, 0}, {0, 0}, {1.5f, 0}, {-3.0f, 0}, {10.0f, 0.5f}, {0.25f, -0.125f}};
    const int n = sizeof values / sizeof values[0];
    SliceFileImage img(true);
    img.Header(n, 1, 2012071101, 1, dz, kV, 1.0f, 1.0f);
    // The value 1 here marks the data as potential; a saved record carries 0.
    img.Int(128, 1);
    // Extends the image to the data offset, so that the floats appended next start at 8192.
    img.Resize(8192);
    for (const auto& v : values) {
        img.AppendFloat(v[0]);
        img.AppendFloat(v[1]);
    }
    img.Save(dir / "pot.sli");
    CSliceParams in;
    ASSERT_EQ(LoadAsTheLoaderDoes(in, dir / "pot.sli"), 1);
    // About 0.00729 * 0.25 = 0.00182 rad per volt for this slice.
    const double s = InteractionConstant(kV) * dz;
    const CSliceParams::Complex* g = in.GetVariation(0);
    for (int i = 0; i < n; ++i) {
        const double phase = values[i][0] * s;
        // The real part turns the phase and the imaginary part damps: 10 and 0.5 give a phase of
        // about 0.0182 and an amplitude of about 0.9991. The negative imaginary part of the last
        // pair gives an amplitude slightly above 1.
        const double amplitude = std::exp(-values[i][1] * s);
        EXPECT_NEAR(std::abs(g[i]), amplitude, 2e-5 * amplitude) << i;
        // remainder folds the phase into -pi to pi, the range that std::arg returns.
        EXPECT_NEAR(std::arg(g[i]), std::remainder(phase, 2 * M_PI), 1e-4) << i;
    }
    EXPECT_EQ(g[0], CSliceParams::Complex(1, 0));
}

TEST(SliceFile, PotentialWithoutHighTensionIsRefused)
{
    testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    // NaN is listed because it fails every ordered comparison: a test for kV <= 0 alone would let
    // it through.
    for (float kV : {0.0f, -100.0f, NAN}) {
        SliceFileImage img;
        img.Header(2, 2, 2012071101, 1, 0.2f, kV, 1.0f, 1.0f);
        img.Int(128, 1);
        img.PatternData(8192, 2, 2, 1);
        img.Save(dir / "pot.sli");
        TestLog log(dir);
        CSliceParams in(&log.log);
        ASSERT_EQ(in.Allocate(2, 2, 1), 1);
        // Gives the block visible content, so that the check for zero below proves that the failed
        // load cleared it.
        FillPattern(in);
        EXPECT_EQ(in.LoadSliceFileData((dir / "pot.sli").string(), -1), 0) << kV;
        EXPECT_TRUE(IsZero(in, 0));
        EXPECT_NE(log.Text().find("Incomplete loading: Potential data needs a positive high tension"),
                  std::string::npos);
        // Each pass creates its log in the same folder; without the removal the search could find
        // the message of an earlier pass.
        fs::remove(log.path);
    }
}

TEST(SliceFile, GridMismatchAndTruncationFailWithTheirMessages)
{
    testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    SliceFileImage small;
    small.Header(128, 128, 2012071101, 1, 0.2f, 100.0f, 1.0f, 1.0f);
    small.PatternData(8192, 128, 128, 1);
    small.Save(dir / "small.sli");

    TestLog log(dir);
    CSliceParams in(&log.log);
    ASSERT_EQ(in.Allocate(256, 256, 2), 1);
    FillPattern(in);
    std::string reason;
    EXPECT_EQ(in.LoadSliceFileData((dir / "small.sli").string(), -1, &reason), 0);
    // The reason is compared word for word, and the same text is searched for in the log below, so
    // a change of wording has to be made in both places.
    EXPECT_EQ(reason, "Slice size missmatch, expected: (256,256), found: (128,128).");
    EXPECT_TRUE(IsZero(in, 0));
    EXPECT_TRUE(IsZero(in, 1));
    std::string text = log.Text();
    EXPECT_NE(text.find("Incomplete loading procedure while reading data from file " + (dir / "small.sli").string()),
              std::string::npos);
    EXPECT_NE(text.find("Incomplete loading: Slice size missmatch, expected: (256,256), found: (128,128)."),
              std::string::npos);

    // Cut inside the second of two variations.
    SliceFileImage cut;
    cut.Header(16, 16, 2012071101, 2, 0.2f, 100.0f, 1.0f, 1.0f);
    cut.PatternData(8192, 16, 16, 2);
    // One variation takes 16 * 16 * 8 = 2048 bytes, so the first is complete and 1000 bytes of the
    // second remain: 3048 of the 4096 needed.
    cut.Resize(8192 + 2048 + 1000);
    cut.Save(dir / "cut.sli");
    CSliceParams part(&log.log);
    ASSERT_EQ(part.Allocate(16, 16, 2), 1);
    EXPECT_EQ(part.LoadSliceFileData((dir / "cut.sli").string(), -1, &reason), 0);
    EXPECT_EQ(reason, "Read failed, got only 3048 of 4096 bytes.");
    EXPECT_NE(log.Text().find("Incomplete loading: Read failed, got only 3048 of 4096 bytes."), std::string::npos);
    // The first variation was complete in the file but is cleared as well; a failed load leaves no
    // partly filled record.
    EXPECT_TRUE(IsZero(part, 0));
    EXPECT_TRUE(IsZero(part, 1));

    // The header reader refuses the cut file before anything is allocated for it, and says why.
    CSliceParams header(&log.log);
    // The header alone is enough to see the lack: 8192 + 2 * 2048 = 12288 bytes are needed and
    // 11240 are there.
    EXPECT_EQ(header.LoadSliceFileHeader((dir / "cut.sli").string(), &reason), 0);
    EXPECT_EQ(reason, "The file holds 11240 bytes, too few for 2 variations of (16,16) from offset 8192.");
}

TEST(SliceFile, HostileHeadersFailCleanly)
{
    testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    // A valid 8 x 8 file of one variation with one atom type of two atoms; each case spoils it.
    auto valid = [] {
        SliceFileImage img;
        img.Header(8, 8, 2012071101, 1, 0.2f, 100.0f, 1.0f, 1.0f);
        img.Title("victim");
        img.Int(136, 8192);
        img.Int(140, 4352);
        // Ends the image at the structure offset, so that the values appended next form the
        // structure block.
        img.Resize(4352);
        for (int32_t v : {1, 2, 0, 14})
            img.AppendInt(v);
        for (float v : {0.0f, 0.005f, 1.0f})
            img.AppendFloat(v);
        img.AppendInt(2);
        for (float v : {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f})
            img.AppendFloat(v);
        img.AppendInt(0);
        img.PatternData(8192, 8, 8, 1);
        return img;
    };
    // Follow from the block at 4352: three ints, then the atomic number at 4364, three floats, the
    // atom count at 4380 and two positions of 12 bytes from 4384 to 4408. They must be adapted if
    // valid() changes.
    const size_t typeAt = 4364, countAt = 4380, pairsAt = 4408;
    struct Case {
        const char* what;
        // Some of the lambdas capture the offsets above and so cannot be plain function pointers.
        std::function<void(SliceFileImage&)> spoil;
        int expected;
    };
    // The valid file ends at 8192 + 512 = 8704. Several cases miss by little: data from 8200 would
    // end at 8712, and (8704 - 4380) / 12 = 360 atoms fill the file exactly to its end, leaving no
    // room for the count after them. The huge grid needs 2^30 * 2^30 * 8 = 2^63 bytes, one more
    // than a signed 64-bit number holds.
    const Case cases[] = {
        {"valid", [](SliceFileImage&) {}, 1},
        {"shorter than the header", [](SliceFileImage& i) { i.Resize(200); }, 0},
        {"zero grid", [](SliceFileImage& i) { i.Int(0, 0); }, 0},
        {"negative grid", [](SliceFileImage& i) { i.Int(4, -8); }, 0},
        {"huge grid", [](SliceFileImage& i) { i.Int(0, 1 << 30); i.Int(4, 1 << 30); }, 0},
        {"huge variation count", [](SliceFileImage& i) { i.Int(120, 0x7fffffff); }, 0},
        {"negative variation count", [](SliceFileImage& i) { i.Int(120, -1); }, 0},
        {"two variations, one present", [](SliceFileImage& i) { i.Int(120, 2); }, 0},
        {"data offset beyond the end", [](SliceFileImage& i) { i.Int(136, 1 << 30); }, 0},
        {"data offset near the end", [](SliceFileImage& i) { i.Int(136, 8200); }, 0},
        {"structure offset beyond the end", [](SliceFileImage& i) { i.Int(140, 0x7ffffff0); }, 0},
        {"structure offset at the last bytes", [](SliceFileImage& i) { i.Int(140, 8192 + 512 - 8); }, 0},
        {"negative offsets fall back to the defaults", [](SliceFileImage& i) { i.Int(136, -5); i.Int(140, -5); }, 1},
        {"huge type count", [](SliceFileImage& i) { i.Int(4352, 0x7fffffff); }, 0},
        {"negative type count", [](SliceFileImage& i) { i.Int(4352, -3); }, 0},
        {"huge atom count", [=](SliceFileImage& i) { i.Int(countAt, 0x7fffffff); }, 0},
        {"negative atom count", [=](SliceFileImage& i) { i.Int(countAt, -1); }, 0},
        {"atoms running off the end", [=](SliceFileImage& i) { i.Int(countAt, (8192 + 512 - countAt) / 12); }, 0},
        {"huge pair count", [=](SliceFileImage& i) { i.Int(pairsAt, 0x7fffffff); }, 0},
        {"negative pair count", [=](SliceFileImage& i) { i.Int(pairsAt, -1); }, 0},
        {"atomic number out of range", [=](SliceFileImage& i) { i.Int(typeAt, 129); }, 0},
        {"negative atomic number", [=](SliceFileImage& i) { i.Int(typeAt, -1); }, 0},
        {"second type missing", [](SliceFileImage& i) { i.Int(4352, 2); i.Int(140, 8192 + 512 - 60); }, 0},
    };
    for (const Case& c : cases) {
        SliceFileImage img = valid();
        c.spoil(img);
        img.Save(dir / "h.sli");
        TestLog log(dir);
        CSliceParams in(&log.log);
        // Title, grid and allocation are set beforehand so that the checks below can tell what a
        // failed load has touched.
        in.SetTitle("before");
        in.m_nNX = 3;
        ASSERT_EQ(in.Allocate(3, 3, 1), 1);
        const int result = in.LoadSliceFileHeader((dir / "h.sli").string());
        EXPECT_EQ(result, c.expected) << c.what;
        // The old block is released whether the header is accepted or not, so a caller must
        // allocate again before using the data.
        EXPECT_EQ(in.m_bAllocated, 0) << c.what;
        if (result) {
            EXPECT_EQ(in.m_nNX, 8) << c.what;
            // Holds for both accepted cases: the negative offsets are replaced by the same 8192
            // and 4352 that the valid file states.
            EXPECT_EQ(in.m_nDataOffset, 8192) << c.what;
            EXPECT_EQ(in.m_nStructureOffset, 4352) << c.what;
            EXPECT_EQ(in.m_Structure.m_Atoms.size(), 2u) << c.what;
            ASSERT_EQ(in.Allocate(in.m_nNX, in.m_nNY, in.m_nVariations), 1);
            EXPECT_EQ(in.LoadSliceFileData((dir / "h.sli").string(), -1), 1) << c.what;
            EXPECT_TRUE(HasPattern(in, 0, 0)) << c.what;
        } else {
            // Nothing of the bad file reaches the record.
            EXPECT_STREQ(in.m_szTitle, "before") << c.what;
            EXPECT_EQ(in.m_nNX, 3) << c.what;
            EXPECT_TRUE(in.m_Structure.m_Atoms.empty()) << c.what;
            EXPECT_NE(log.Text().find("ERROR: Failed to read the slice file header of"), std::string::npos) << c.what;
            // The data reader, given a record of the right grid, fails without crashing as well.
            CSliceParams data;
            ASSERT_EQ(data.Allocate(8, 8, 1), 1);
            // The result is not compared, because damage confined to the structure block need not
            // stop the grid data from loading.
            data.LoadSliceFileData((dir / "h.sli").string(), -1);
        }
        fs::remove(log.path);
    }
}

TEST(SliceFile, FortyCharacterTitleIsTerminated)
{
    testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    SliceFileImage img;
    img.Header(4, 4, 2012071101, 1, 0.2f, 100.0f, 1.0f, 1.0f);
    // Fills the whole field, so the file holds no terminator. The record keeps 39 characters and
    // uses the last place for the terminating zero.
    img.Title(std::string(40, 'X'));
    img.PatternData(8192, 4, 4, 1);
    img.Save(dir / "t.sli");
    CSliceParams in;
    ASSERT_EQ(in.LoadSliceFileHeader((dir / "t.sli").string()), 1);
    EXPECT_EQ(std::string(in.m_szTitle), std::string(39, 'X'));
}

TEST(SliceFile, FileErrorsAreReported)
{
    testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    FileErrorCounter errors;
    // The record needs data, since saving without it is refused before a file is opened and would
    // not count as a file error.
    CSliceParams s = MakeWritable(4, 4, 1);
    EXPECT_EQ(s.LoadSliceFileHeader((dir / "missing.sli").string()), 0);
    EXPECT_EQ(s.LoadSliceFileData((dir / "missing.sli").string(), -1), 0);
    EXPECT_EQ(s.SaveSliceFile((dir / "no" / "such" / "folder.sli").string()), 0);
    // One report for each of the three calls, so the user would not see the same failure twice.
    EXPECT_EQ(errors.count, 3);

    // A record without an allocation has nowhere to put the data. The load fails without trying
    // the missing file, so the count stays at 3.
    CSliceParams empty;
    EXPECT_EQ(empty.LoadSliceFileData((dir / "missing.sli").string(), -1), 0);
    EXPECT_EQ(errors.count, 3);
}
