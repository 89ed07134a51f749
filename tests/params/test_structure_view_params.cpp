/*
 * Tests how an atom gets its drawing colour and radius from its atomic number, and how these
 * settings are compared, copied, written and read. The tables have an entry for each Z from 0 to
 * 128 and exist only after Allocate(), which the helper Allocated calls. A scheme fills one table,
 * an individual colour overrides it for a single Z, and GetAtomColor joins the result with the
 * transparency in the top byte. Random schemes are checked against a second calculation made here,
 * the other schemes against fixed colours. Reading goes through files in a scratch folder, and the
 * log shows which failure was met.
 */
#include "params/StructureViewParams.h"

#include "test_structure_view_files.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <vector>

using namespace viewtest;

namespace {

// The minimal standard generator x -> 16807 x mod (2^31 - 1), Schrage's form written out:
// 16807 (x - k 127773) - 2836 k = 16807 x - (2^31 - 1) k with k = x / 127773 truncated.
// No correction of negative results, as the schemes need.
int64_t ReferenceNext(int64_t x)
{
    // For x = 200000 k is 1 and the result is 3361400000 - 2147483647 = 1213916353. Below 127773
    // in size k is 0 and x is simply multiplied, so -5 gives -84035 and stays negative.
    const int64_t k = x / 127773; // C++ division truncates towards zero
    // The product can reach about 3.6e13, which is why this form needs 64 bits.
    return 16807 * x - 2147483647LL * k;
}

// Colours 1 .. 128 of a random scheme, from the written description of the scheme.
std::vector<uint32_t> ReferenceRandomColors(int seed, int alpha)
{
    // The transparency is limited to one byte before the shift: 300 becomes 255 and -7 becomes 0.
    // Without the limit it would lose bits or set the wrong ones.
    const uint32_t top = static_cast<uint32_t>(std::min(std::max(alpha, 0), 255)) << 24;
    // Entry 0 stays 0 and is not meant for comparison: a random scheme puts the background colour
    // there.
    std::vector<uint32_t> out(129, 0);
    // The mixed seed is read as a signed number, so a negative seed such as -5 starts the
    // generator below zero.
    int64_t x = static_cast<int32_t>(static_cast<uint32_t>(seed) ^ 123459876u);
    for (int z = 1; z <= 128; ++z) {
        // Each element uses exactly four numbers, in the order total, red, green, blue. The state
        // runs on from one Z to the next, so one number more or less would change all later
        // colours.
        double u[4];
        for (double& v : u) {
            x = ReferenceNext(x);
            // The class under test may keep its state in 32 bits, so no step may leave that range.
            EXPECT_GE(x, INT32_MIN);
            EXPECT_LE(x, INT32_MAX);
            v = static_cast<double>(x) / 2147483647.0;
        }
        // h is the brightness to be shared out, and each channel takes a part of what is left, at
        // most 255. With all four numbers at 0.5, h is trunc(192.5) + 192 = 384, red is 127 and
        // leaves 257, green is 127 and leaves 130, and blue is 65, which makes 0x7F7F41.
        int h = static_cast<int>(std::trunc(u[0] * 384.0 + 0.5)) + 192;
        const int r = static_cast<int>(std::trunc(u[1] * (h < 255 ? h : 255)));
        h -= r;
        const int g = static_cast<int>(std::trunc((h < 255 ? h : 255) * u[2]));
        h -= g;
        const int b = static_cast<int>(std::trunc((h < 255 ? h : 255) * u[3]));
        // Negative numbers from the generator can make a channel negative. The mask keeps its low
        // byte, so it does not spill into the neighbouring channels or the transparency.
        out[z] = top | (uint32_t(r) & 0xFF) << 16 | (uint32_t(g) & 0xFF) << 8 | (uint32_t(b) & 0xFF);
    }
    return out;
}

// A block whose tables are ready for use. The check is an EXPECT because a gtest ASSERT returns
// from its function and cannot be used in a constructor.
struct Allocated : CStructureViewParams {
    explicit Allocated(CLogFile* log = nullptr) : CStructureViewParams(log) { EXPECT_EQ(Allocate(), 129); }
};

// Takes a copy of the scheme table, so that it can be compared after the block has changed. The
// block must have its tables.
std::vector<uint32_t> SchemeTable(const CStructureViewParams& p)
{
    return std::vector<uint32_t>(p.m_pSchemeColors.get(), p.m_pSchemeColors.get() + p.m_nTableSize);
}

} // namespace

TEST(StructureViewParams, AllocateGivesDefaultsAndRandomScheme1)
{
    CStructureViewParams p;
    EXPECT_EQ(p.m_strName, "StructureView Parameters");
    EXPECT_EQ(p.m_nVersion, 2015022301);
    // The name and version are there from construction on, the tables are not.
    EXPECT_EQ(p.m_nTableSize, 0u);
    ASSERT_EQ(p.Allocate(), 129);
    EXPECT_EQ(p.m_nTableSize, 129u);
    EXPECT_EQ(p.m_nBackColor, 0xFFFFFFu);
    EXPECT_EQ(p.m_nBorderColor, 0x000000u);
    EXPECT_EQ(p.m_nBorderColor2, 0x808080u);
    EXPECT_EQ(p.m_nScheme, 0);
    EXPECT_EQ(p.m_nAlpha, 128);
    EXPECT_EQ(p.m_fBorderWidth, 1.0f);
    EXPECT_EQ(p.m_fBorderWidth2, 2.0f);
    EXPECT_EQ(p.m_fMinRadius, 0.02f);
    EXPECT_EQ(p.m_fMaxRadius, 0.08f);
    for (int z = 0; z <= 128; ++z) {
        EXPECT_EQ(p.m_pUserColorSet[z], 0) << z;
        EXPECT_EQ(p.m_pUserColors[z], 0u) << z;
        EXPECT_EQ(p.m_pSchemeColors[z] >> 24, 128u) << z;
    }
    // Entry 0 carries the white background colour, with the default transparency 0x80 on top.
    EXPECT_EQ(p.m_pSchemeColors[0], 0x80FFFFFFu);
    // Allocate() has already applied scheme 0, so the table matches the reference for that
    // scheme's seed without a further call.
    const std::vector<uint32_t> ref = ReferenceRandomColors(16369768, 128);
    for (int z = 1; z <= 128; ++z)
        EXPECT_EQ(p.m_pSchemeColors[z], ref[z]) << "Z = " << z;
}

TEST(StructureViewParams, RandomSchemesFollowTheGeneratorAndRepeat)
{
    struct Case {
        int scheme, seed, alpha;
        uint32_t back;
    };
    const Case cases[] = {{0, 16369768, 128, 0xFFFFFF}, {1, 87611002, 128, 0xFFFFFF},
                          {1, 87611002, 0, 0x123456},   {0, 16369768, 300, 0xABCDEF},
                          {0, 16369768, -7, 0x000000}};
    for (const Case& c : cases) {
        Allocated p;
        // The extra top byte must not reach entry 0, where the transparency takes its place.
        p.m_nBackColor = c.back | 0x7F000000; // only the low three bytes count
        ASSERT_EQ(p.ApplyColorScheme(c.scheme, c.alpha), 1);
        const std::vector<uint32_t> first = SchemeTable(p);
        const std::vector<uint32_t> ref = ReferenceRandomColors(c.seed, c.alpha);
        const uint32_t top = static_cast<uint32_t>(std::min(std::max(c.alpha, 0), 255)) << 24;
        EXPECT_EQ(first[0], top | c.back) << "scheme " << c.scheme;
        for (int z = 1; z <= 128; ++z)
            ASSERT_EQ(first[z], ref[z]) << "scheme " << c.scheme << " Z = " << z;
        // Another scheme in between changes nothing of the next application.
        p.ApplyColorScheme(4, c.alpha);
        // The generator has to start again from the scheme's seed here. If it went on from where
        // it stopped, the second table would differ.
        p.ApplyColorScheme(c.scheme, c.alpha);
        EXPECT_EQ(SchemeTable(p), first);
    }
    Allocated a, b;
    // Block a still holds scheme 0 from Allocate(). Both use the same transparency, so an entry is
    // equal only if its colour is.
    b.ApplyColorScheme(1, 128);
    int same = 0;
    for (int z = 1; z <= 128; ++z)
        same += a.m_pSchemeColors[z] == b.m_pSchemeColors[z];
    EXPECT_LT(same, 8) << "the two random schemes should hardly share colours";
    // Any seed works, also ones that drive the generator negative at once.
    Allocated c;
    // The seed is passed directly here, without a scheme number. The result must follow the
    // reference although the generator starts below zero.
    ASSERT_EQ(c.ApplyRandomScheme(-5, 10), 1);
    const std::vector<uint32_t> ref = ReferenceRandomColors(-5, 10);
    for (int z = 1; z <= 128; ++z)
        EXPECT_EQ(c.m_pSchemeColors[z], ref[z]) << z;
}

TEST(StructureViewParams, FillColorGradient)
{
    uint32_t out[256] = {};
    ASSERT_EQ(CStructureViewParams::FillColorGradient(0x000000, 0x0000FF, out, 3), 1);
    EXPECT_EQ(out[0], 0x000000u);
    // The middle of three steps from 0 to 255 is 127.5, which is rounded up to 0x80.
    EXPECT_EQ(out[1], 0x000080u);
    EXPECT_EQ(out[2], 0x0000FFu);
    // All four bytes are interpolated, falling ones too.
    ASSERT_EQ(CStructureViewParams::FillColorGradient(0xFF00FF00, 0x00FF00FF, out, 3), 1);
    // Rising and falling bytes both pass 127.5 and both give 0x80, so a falling byte is not
    // rounded the other way.
    EXPECT_EQ(out[1], 0x80808080u);
    // 256 steps over 0 .. 255 give every grey level once.
    ASSERT_EQ(CStructureViewParams::FillColorGradient(0x000000, 0xFFFFFF, out, 256), 1);
    // 256 entries make 255 steps of exactly 1, so a rounding error or a wrong step count shows at
    // once.
    for (uint32_t i = 0; i < 256; ++i)
        ASSERT_EQ(out[i], i * 0x010101u) << i;

    // With one entry there is no step to divide by. Only the start colour is written, and the 7
    // behind it shows that nothing goes past the end.
    out[0] = out[1] = 7;
    EXPECT_EQ(CStructureViewParams::FillColorGradient(1, 2, out, 1), 1);
    EXPECT_EQ(out[0], 1u);
    EXPECT_EQ(out[1], 7u);
    EXPECT_EQ(CStructureViewParams::FillColorGradient(3, 4, out, 2), 1);
    EXPECT_EQ(out[0], 3u);
    EXPECT_EQ(out[1], 4u);
    // A count of zero or less and a null output are refused, and the colours of the last good call
    // stay.
    EXPECT_EQ(CStructureViewParams::FillColorGradient(5, 6, out, 0), 0);
    EXPECT_EQ(CStructureViewParams::FillColorGradient(5, 6, out, -3), 0);
    EXPECT_EQ(CStructureViewParams::FillColorGradient(5, 6, nullptr, 3), 0);
    EXPECT_EQ(out[0], 3u);
}

TEST(StructureViewParams, GreySchemeRisesEvenly)
{
    Allocated p;
    ASSERT_EQ(p.ApplyColorScheme(2, 128), 1);
    // Entry 0 is black, while the grey scale starts at 0x1F, so the first element still stands out
    // from black.
    EXPECT_EQ(p.m_pSchemeColors[0], 0x80000000u);
    EXPECT_EQ(p.m_pSchemeColors[1], 0x801F1F1Fu);
    EXPECT_EQ(p.m_pSchemeColors[127], 0x80DFDFDFu);
    for (int z = 1; z <= 127; ++z) {
        const uint32_t c = p.m_pSchemeColors[z];
        const uint32_t level = c & 0xFF;
        // The three colour bytes have to be equal, and the transparency the same for every entry.
        EXPECT_EQ(c, 0x80000000u | level * 0x010101u) << z;
        // 0x1F .. 0xDF over 126 steps: 1.52 per step.
        const double exact = 0x1F + (0xDF - 0x1F) * (z - 1) / 126.0;
        // Rounding to the nearest level is off by at most 0.5; the rest allows for float
        // arithmetic. For Z = 2 the exact value is 31 + 192 / 126 = 32.52, stored as 33.
        EXPECT_LE(std::fabs(level - exact), 0.5 + 1e-3) << z;
    }
}

TEST(StructureViewParams, GradientSchemesEndsAndElementColours)
{
    struct Case {
        int scheme, z;
        uint32_t rgb;
    };
    // Neighbours such as Z 47 and 48 in Rainbow lie on both sides of a seam: one gradient ends
    // with the colour the next begins with. A range that is one entry too long or too short
    // changes one of them.
    const Case cases[] = {
        // Rainbow
        {3, 0, 0xFFFFFF}, {3, 1, 0xFF00FF}, {3, 24, 0x0000FF}, {3, 47, 0x00FF00}, {3, 48, 0x00FF00},
        {3, 71, 0xFFFF00}, {3, 72, 0xFFFF00}, {3, 95, 0xFF0000}, {3, 96, 0xFF0000}, {3, 127, 0x600000},
        // Fire
        {4, 0, 0x000000}, {4, 1, 0x600000}, {4, 32, 0xFF0000}, {4, 95, 0xFFFF00}, {4, 96, 0xFFFF00},
        {4, 127, 0xFFFFEF},
        // Submarine
        {5, 0, 0x000000}, {5, 1, 0xFF7FFF}, {5, 32, 0x7F7FFF}, {5, 63, 0x96C8FF}, {5, 64, 0x96C8FF},
        {5, 95, 0xBEFFFF}, {5, 96, 0xBEFFFF}, {5, 127, 0xFFFFFF},
        // Element Type: single entries and gradient ends
        {6, 0, 0xFFFFFF}, {6, 1, 0x46CDFF}, {6, 8, 0x28BEFF}, {6, 34, 0x0AAFFF}, {6, 2, 0xFFC819},
        {6, 86, 0xFFAF00}, {6, 3, 0xFD32FF}, {6, 87, 0xEC00FF}, {6, 4, 0xB464FF}, {6, 88, 0x9B32FF},
        {6, 5, 0x1EFF82}, {6, 84, 0x00FF64}, {6, 9, 0xFFFF32}, {6, 85, 0xFFEB0A}, {6, 13, 0xFF6937},
        {6, 83, 0xFF4B19}, {6, 21, 0x264EA8}, {6, 30, 0x143C96}, {6, 39, 0x123A94}, {6, 48, 0x002882},
        {6, 57, 0xD2FF00}, {6, 71, 0xB4F000}, {6, 72, 0x002680}, {6, 80, 0x001670}, {6, 89, 0xEB0000},
        {6, 103, 0xCD0000}, {6, 104, 0x00146E}, {6, 112, 0x00045E}, {6, 113, 0x828282}, {6, 127, 0x464646},
    };
    // The transparency may change only the top byte, so the same colours are expected for all
    // three values.
    for (int alpha : {0, 77, 255}) {
        Allocated p;
        for (const Case& c : cases) {
            ASSERT_EQ(p.ApplyColorScheme(c.scheme, alpha), 1);
            EXPECT_EQ(p.m_pSchemeColors[c.z], (uint32_t(alpha) << 24) | c.rgb)
                << "scheme " << c.scheme << " Z = " << c.z << " alpha " << alpha;
        }
    }
    // Element Type names every entry from 0 to 127: none keeps a marker left before.
    Allocated p;
    // The marker's top byte is 0x12, and the scheme is applied with transparency 0. Each entry it
    // writes therefore differs from the marker, whatever its colour. Entry 128 is not checked
    // because this scheme leaves it alone.
    std::fill_n(p.m_pSchemeColors.get(), 129, 0x12345678u);
    p.ApplyColorScheme(6, 0);
    for (int z = 0; z <= 127; ++z)
        EXPECT_NE(p.m_pSchemeColors[z], 0x12345678u) << z;
}

TEST(StructureViewParams, SchemesTwoToSixLeaveEntry128)
{
    for (int scheme = 2; scheme <= 6; ++scheme) {
        Allocated p;
        // This value comes from the random scheme of Allocate() and has transparency 128. It must
        // keep even that when the scheme is applied with 10.
        const uint32_t before = p.m_pSchemeColors[128];
        ASSERT_EQ(p.ApplyColorScheme(scheme, 10), 1);
        EXPECT_EQ(p.m_pSchemeColors[128], before) << scheme;
        // Another random scheme does write entry 128. The second pass shows that the entry keeps
        // its latest value and not one fixed value.
        p.ApplyRandomScheme(4711, 10);
        const uint32_t random = p.m_pSchemeColors[128];
        p.ApplyColorScheme(scheme, 10);
        EXPECT_EQ(p.m_pSchemeColors[128], random) << scheme;
        // Entry 127 has the new transparency, so the scheme did run and stopped just before the
        // last entry.
        EXPECT_EQ(p.m_pSchemeColors[127] >> 24, 10u) << scheme;
    }
}

TEST(StructureViewParams, SchemeOutOfRangeAndTransparencyLimits)
{
    Allocated p;
    // Fills the table with something other than the default, so that a refused call which fell
    // back to a default scheme would be noticed.
    p.ApplyColorScheme(3, 50);
    const std::vector<uint32_t> before = SchemeTable(p);
    EXPECT_EQ(p.ApplyColorScheme(7, 128), 0);
    EXPECT_EQ(p.ApplyColorScheme(-1, 128), 0);
    EXPECT_EQ(SchemeTable(p), before);
    // Applying a scheme fills the table only. A caller that wants the choice kept, compared or
    // copied has to set m_nScheme and m_nAlpha as well.
    EXPECT_EQ(p.m_nScheme, 0) << "the caller sets the scheme";
    EXPECT_EQ(p.m_nAlpha, 128);

    p.ApplyColorScheme(2, 300);
    // 300 is limited to 255, and -20 below to 0.
    EXPECT_EQ(p.m_pSchemeColors[0], 0xFF000000u);
    EXPECT_EQ(p.m_pSchemeColors[1], 0xFF1F1F1Fu);
    p.ApplyColorScheme(2, -20);
    EXPECT_EQ(p.m_pSchemeColors[1], 0x001F1F1Fu);

    const char* names[] = {"Random 1", "Random 2", "Grey", "Rainbow", "Fire", "Submarine", "Element Type"};
    for (int i = 0; i < 7; ++i)
        EXPECT_STREQ(CStructureViewParams::GetSchemeName(i), names[i]);
    // A number outside the range gives an empty string, not a null pointer, so the result can be
    // used as text without a check.
    EXPECT_STREQ(CStructureViewParams::GetSchemeName(7), "");
    EXPECT_STREQ(CStructureViewParams::GetSchemeName(-1), "");
}

TEST(StructureViewParams, AtomRadiusLimitsZ)
{
    struct Case {
        int z;
        float radius;
    };
    // The radius grows evenly from 0.02 at Z 0 to 0.08 at Z 128: Z 32 gives 0.02 + 0.06 x 32 / 128
    // = 0.035. Z is limited first, so even INT_MIN and INT_MAX give the end values.
    const Case cases[] = {{0, 0.02f}, {-1, 0.02f}, {INT_MIN, 0.02f}, {64, 0.05f},
                          {128, 0.08f}, {129, 0.08f}, {INT_MAX, 0.08f}, {32, 0.035f}};
    Allocated p;
    for (const Case& c : cases)
        EXPECT_NEAR(p.GetAtomRadius(c.z), c.radius, 1e-7f) << c.z;
    // One step is about 0.0005, well within float precision, so no two neighbouring elements may
    // share a radius.
    for (int z = 1; z <= 128; ++z)
        EXPECT_GT(p.GetAtomRadius(z), p.GetAtomRadius(z - 1)) << z;
}

TEST(StructureViewParams, IndividualColourAndColourList)
{
    const testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    Allocated p;
    p.m_pUserColors[8] = 0xFF123456u; // the top byte of an individual colour does not count
    p.m_pUserColorSet[8] = 1;
    EXPECT_EQ(p.GetAtomColor(8), 0x80123456u);
    p.m_nAlpha = 0x1FF; // only the low byte of the transparency is used here
    // ApplyColorScheme limits the transparency instead of masking it. A value of 256 would
    // therefore give 0 for an individual colour but 255 in the scheme table.
    EXPECT_EQ(p.GetAtomColor(8), 0xFF123456u);
    p.m_nAlpha = 128;
    // 1193046 is 0x123456 in decimal, the form in which the list below shows it.
    p.m_pUserColors[8] = 1193046;
    EXPECT_EQ(p.GetAtomColor(9), p.m_pSchemeColors[9]);
    // Numbers outside the table use its nearest end: entry 0 for negative ones, entry 128 for
    // large ones.
    EXPECT_EQ(p.GetAtomColor(-4), p.m_pSchemeColors[0]);
    EXPECT_EQ(p.GetAtomColor(1000), p.m_pSchemeColors[128]);
    {
        // The inner block ends the file object's life before the text is read back, so nothing is
        // left in a buffer.
        auto f = OpenWrite(dir / "list.txt");
        EXPECT_EQ(p.WriteColorList(f.get()), 1);
    }
    // The count comes first, then one line for each colour that is set, with a blank after the
    // number.
    EXPECT_EQ(ReadBytes(dir / "list.txt"), "1\r\n8, 1193046 \r\n");

    // The largest value shows that colours are written unsigned, as 4294967295 and not as -1.
    // Entries 0 and 128 check both ends of the loop.
    p.m_pUserColors[0] = 0xFFFFFFFFu;
    p.m_pUserColorSet[0] = 1;
    p.m_pUserColors[128] = 5;
    p.m_pUserColorSet[128] = 1;
    {
        auto f = OpenWrite(dir / "list3.txt");
        EXPECT_EQ(p.WriteColorList(f.get()), 1);
    }
    EXPECT_EQ(ReadBytes(dir / "list3.txt"), CrLf({"3", "0, 4294967295 ", "8, 1193046 ", "128, 5 "}));
    EXPECT_EQ(p.WriteColorList(nullptr), 0);

    // What is written reads back into a fresh block.
    Allocated q;
    auto f = OpenRead(dir / "list3.txt");
    EXPECT_EQ(q.ReadColorList(f.get()), 1);
    for (int z = 0; z <= 128; ++z) {
        EXPECT_EQ(q.m_pUserColorSet[z], p.m_pUserColorSet[z]) << z;
        EXPECT_EQ(q.m_pUserColors[z], p.m_pUserColors[z]) << z;
    }
}

TEST(StructureViewParams, ReadColorListLines)
{
    struct Case {
        const char* name;
        std::string text;
        // The value ReadColorList shall return: 0 when a line lacks its comma or the file ends too
        // early, otherwise 1.
        int result;
        std::vector<std::pair<int, uint32_t>> set; // Z and colour expected set, all others clear
    };
    // Lines are applied one by one, so those before a failing line keep their effect: after "8,
    // 1193046" the line "9 77" stops the reading and Z 10 is never reached. A Z outside 0 to 128
    // is passed over without an error. Colours wrap to 32 bits, so -1 gives 4294967295 and
    // 4294967296 gives 0. A huge count only makes the reading run into the end of the file.
    const Case cases[] = {
        {"three lines", CrLf({"3", "8,1193046", "  26 ,  255  , other text", "300, 5"}), 1,
         {{8, 1193046u}, {26, 255u}}},
        {"blank for comma", CrLf({"3", "8, 1193046", "9 77", "10, 3"}), 0, {{8, 1193046u}}},
        {"comma missing first", CrLf({"2", "9 77", "10, 3"}), 0, {}},
        {"negative and wide values", CrLf({"3", "-1, 4", "0, -1", "1, 4294967296"}), 1,
         {{0, 4294967295u}, {1, 0u}}},
        // A line that holds no numbers is named in the log and sets nothing (it used to make Z = 0 black).
        {"no digits", CrLf({"1", "x, y"}), 1, {}},
        {"a colour that is no number", CrLf({"2", "8, 0x10", "9, 7"}), 1, {{9, 7u}}},
        {"a count that is no number", CrLf({"abc", "8, 1"}), 1, {}},
        {"zero count", CrLf({"0", "8, 1"}), 1, {}},
        {"negative count", CrLf({"-3", "8, 1"}), 1, {}},
        {"no count", "", 0, {}},
        {"count beyond the file", CrLf({"2147483647", "5, 6"}), 0, {{5, 6u}}},
        {"last line without end", "1\r\n7, 9", 1, {{7, 9u}}},
    };
    const testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    for (const Case& c : cases) {
        WriteBytes(dir / "c.txt", c.text);
        // A new block for each case, because reading a list does not have to clear what was set
        // before.
        Allocated p;
        auto f = OpenRead(dir / "c.txt");
        EXPECT_EQ(p.ReadColorList(f.get()), c.result) << c.name;
        std::vector<std::pair<int, uint32_t>> got;
        // Collects by rising Z, whatever the order of the lines, so the expected lists have to be
        // sorted by Z too.
        for (int z = 0; z <= 128; ++z) {
            if (p.m_pUserColorSet[z])
                got.emplace_back(z, p.m_pUserColors[z]);
        }
        EXPECT_EQ(got, c.set) << c.name;
    }
}

TEST(StructureViewParams, ClearOverride)
{
    Allocated p;
    // Both ends of the table, the entry next to the last one and one in the middle.
    for (int z : {0, 8, 127, 128}) {
        p.m_pUserColors[z] = 0x111111u * (z + 1);
        p.m_pUserColorSet[z] = 1;
    }
    p.ClearOverride(8);
    EXPECT_EQ(p.m_pUserColorSet[8], 0);
    EXPECT_EQ(p.m_pUserColors[8], 0u);
    EXPECT_EQ(p.m_pUserColorSet[0], 1);
    p.ClearOverride(5000); // limited to the last entry
    EXPECT_EQ(p.m_pUserColorSet[128], 0);
    // The limit must hit entry 128 exactly and leave its neighbour alone.
    EXPECT_EQ(p.m_pUserColorSet[127], 1);
    // A negative number clears every entry here, unlike in GetAtomColor, where it stands for entry
    // 0.
    p.ClearOverride(-1);
    for (int z = 0; z <= 128; ++z) {
        EXPECT_EQ(p.m_pUserColorSet[z], 0) << z;
        EXPECT_EQ(p.m_pUserColors[z], 0u) << z;
    }
}

TEST(StructureViewParams, IsEqualComparesSettingsAndEveryEntry)
{
    using Change = std::function<void(CStructureViewParams&)>;
    // Each change touches one setting or one entry, so a comparison that leaves something out
    // fails under its own name. Most values are only slightly off, such as a single bit in scheme
    // entry 64, and the individual colour sits in the last entry.
    const std::pair<const char*, Change> changes[] = {
        {"border width", [](CStructureViewParams& p) { p.m_fBorderWidth = 1.5f; }},
        {"border width 2", [](CStructureViewParams& p) { p.m_fBorderWidth2 = 0.5f; }},
        {"min radius", [](CStructureViewParams& p) { p.m_fMinRadius = 0.03f; }},
        {"max radius", [](CStructureViewParams& p) { p.m_fMaxRadius = 0.09f; }},
        {"scheme", [](CStructureViewParams& p) { p.m_nScheme = 1; }},
        {"alpha", [](CStructureViewParams& p) { p.m_nAlpha = 127; }},
        {"back colour", [](CStructureViewParams& p) { p.m_nBackColor = 0xFFFFFE; }},
        {"border colour", [](CStructureViewParams& p) { p.m_nBorderColor = 1; }},
        {"border colour 2", [](CStructureViewParams& p) { p.m_nBorderColor2 = 0x808081; }},
        {"one individual colour",
         [](CStructureViewParams& p) {
             p.m_pUserColors[128] = 0x010203;
             p.m_pUserColorSet[128] = 1;
         }},
        {"scheme table entry", [](CStructureViewParams& p) { p.m_pSchemeColors[64] ^= 1; }},
    };
    Allocated a;
    Allocated b;
    EXPECT_EQ(a.IsEqual(b), 1);
    for (const auto& [name, change] : changes) {
        Allocated c;
        change(c);
        EXPECT_EQ(a.IsEqual(c), 0) << name;
        // The comparison has to give the same answer from both sides when both blocks have tables.
        EXPECT_EQ(c.IsEqual(a), 0) << name;
    }
    // An individual colour equal to the scheme colour draws alike.
    Allocated d;
    // Only the three colour bytes are copied. GetAtomColor adds the default transparency of 128
    // again, so both blocks draw Z 5 alike although only one has an individual colour.
    d.m_pUserColors[5] = d.m_pSchemeColors[5] & 0xFFFFFF;
    d.m_pUserColorSet[5] = 1;
    EXPECT_EQ(a.IsEqual(d), 1);

    // Equal settings under Grey can still differ in entry 128, which Grey leaves alone.
    Allocated e, g;
    // Gives g another entry 128 than the one e has from Allocate(). The Grey scheme applied to
    // both covers the rest of the difference.
    g.ApplyRandomScheme(99, 128);
    e.m_nScheme = g.m_nScheme = 2;
    e.ApplyColorScheme(2, 128);
    g.ApplyColorScheme(2, 128);
    EXPECT_EQ(e.IsEqual(g), 0);
    // With this one entry made equal the blocks match, so nothing else was different.
    g.m_pSchemeColors[128] = e.m_pSchemeColors[128];
    EXPECT_EQ(e.IsEqual(g), 1);
}

TEST(StructureViewParams, CopyFrom)
{
    Allocated src;
    src.m_nBackColor = 0x102030;
    src.m_nBorderColor = 0x405060;
    src.m_nBorderColor2 = 0x708090;
    src.m_nScheme = 3;
    src.m_nAlpha = 40;
    src.m_fBorderWidth = 2.5f;
    src.m_fBorderWidth2 = 3.5f;
    src.m_fMinRadius = 0.01f;
    src.m_fMaxRadius = 0.1f;
    // The fields alone do not change the table. It has to fit them, because the copy applies the
    // scheme itself and is then compared entry by entry.
    src.ApplyColorScheme(3, 40);
    src.m_pUserColors[26] = 0xABCDEF;
    src.m_pUserColorSet[26] = 1;

    Allocated dst;
    // Set in the target only, to show that copying replaces the individual colours instead of
    // merging them.
    dst.m_pUserColors[8] = 0x123456;
    dst.m_pUserColorSet[8] = 1;
    dst.CopyFrom(src);
    EXPECT_EQ(dst.IsEqual(src), 1);
    EXPECT_EQ(dst.m_nBorderColor, 0x405060u);
    EXPECT_EQ(dst.m_fBorderWidth2, 3.5f);
    EXPECT_EQ(dst.m_pUserColorSet[8], 0) << "own individual colours are cleared";
    // The transparency of 40 is 0x28 and comes from the source as well.
    EXPECT_EQ(dst.GetAtomColor(26), 0x28ABCDEFu);
    EXPECT_EQ(dst.m_pSchemeColors[1], 0x28FF00FFu) << "the source's scheme is applied";
    EXPECT_EQ(dst.m_strName, "StructureView Parameters");

    // A block copied onto itself keeps its individual colours.
    dst.CopyFrom(dst);
    // Source and target are the same object here, so clearing the target's colours first would
    // also lose those to be copied.
    EXPECT_EQ(dst.m_pUserColorSet[26], 1);
    EXPECT_EQ(dst.IsEqual(src), 1);
}

TEST(StructureViewParams, BlockWithoutTables)
{
    CStructureViewParams bare;
    Allocated full;
    // Without tables there is nothing to fill, and the call reports that with 0.
    EXPECT_EQ(bare.ApplyColorScheme(2, 128), 0);
    EXPECT_EQ(bare.ApplyRandomScheme(1, 128), 0);
    // The fixed colour is returned for any Z and without a transparency.
    EXPECT_EQ(bare.GetAtomColor(8), 0x20A0FFu);
    EXPECT_EQ(bare.GetAtomColor(-1), 0x20A0FFu);
    // With tables Z 64 has the radius 0.05; without them it is the minimum.
    EXPECT_EQ(bare.GetAtomRadius(64), 0.02f);
    // These calls return nothing to check. They must simply leave a block without tables unharmed.
    bare.ClearOverride(5);
    bare.ClearOverride(-1);
    bare.SetDefaults();

    CStructureViewParams bare2;
    EXPECT_EQ(bare.IsEqual(bare2), 1);
    // The entries compared are those of the block on the left. It has none here, so equal settings
    // are enough. The other way round, 129 scheme colours are held against the fixed colour and
    // differ.
    EXPECT_EQ(bare.IsEqual(full), 1) << "a block without entries compares its settings only";
    EXPECT_EQ(full.IsEqual(bare), 0) << "no scheme colour is the fixed colour of a block without tables";

    // Copying has to work in both directions between a block with tables and one without. The full
    // block keeps its tables and gets the scheme of the copied settings.
    bare.CopyFrom(full);
    full.CopyFrom(bare);
    EXPECT_EQ(full.m_pSchemeColors[0], 0x80FFFFFFu);

    const testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    {
        auto f = OpenWrite(dir / "w.txt");
        EXPECT_EQ(bare.WriteColorList(f.get()), 1);
    }
    EXPECT_EQ(ReadBytes(dir / "w.txt"), "0\r\n");
    WriteBytes(dir / "r.txt", CrLf({"2", "8, 1", "0, 2"}));
    auto f = OpenRead(dir / "r.txt");
    // The lines are read and accepted, but their colours have nowhere to go.
    EXPECT_EQ(bare.ReadColorList(f.get()), 1);

    Allocated freed;
    // Freeing also empties the name and sets the size to 0. The block then answers as one that
    // never had tables.
    freed.Free();
    EXPECT_EQ(freed.m_nTableSize, 0u);
    EXPECT_EQ(freed.m_pSchemeColors, nullptr);
    EXPECT_EQ(freed.m_pUserColorSet, nullptr);
    EXPECT_TRUE(freed.m_strName.empty());
    EXPECT_EQ(freed.GetAtomColor(3), 0x20A0FFu);
}

namespace {

// Builds the text of a parameter block: the title in brackets and quotes, the version, then the
// value lines.
std::string Block(const std::string& version, std::initializer_list<std::string> lines)
{
    std::string s = CrLf({"'[StructureView Parameters]'", "Version " + version});
    return s + CrLf(lines);
}

} // namespace

TEST(StructureViewParams, ReadWholeBlock)
{
    const testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    TestLog log(dir);
    // The values stand in a fixed order: the background and two border colours, scheme,
    // transparency, two border widths, smallest and largest radius, and then the colour list with
    // its count.
    WriteBytes(dir / "b.prm", Block("2015022301", {"1193046", "255", "4294967295", "4", "0", "1.5", "0.25",
                                                   "0.01", "0.1", "2", "8, 1193046 ", "26, 255 "}) +
                                  "next line\r\n");
    Allocated p(&log.log);
    // This flag is not in the file, so it can vanish only if the block is reset before the values
    // are read.
    p.m_pUserColorSet[100] = 1;
    auto f = OpenRead(dir / "b.prm");
    ASSERT_EQ(p.Read(f.get()), 1);
    EXPECT_EQ(p.m_nBackColor, 1193046u);
    EXPECT_EQ(p.m_nBorderColor, 255u);
    EXPECT_EQ(p.m_nBorderColor2, 4294967295u);
    EXPECT_EQ(p.m_nScheme, 4);
    EXPECT_EQ(p.m_nAlpha, 0);
    EXPECT_EQ(p.m_fBorderWidth, 1.5f);
    EXPECT_EQ(p.m_fBorderWidth2, 0.25f);
    EXPECT_EQ(p.m_fMinRadius, 0.01f);
    EXPECT_EQ(p.m_fMaxRadius, 0.1f);
    // Scheme 4 starts with 0x600000 at Z 1, and the stored transparency 0 leaves the top byte
    // empty.
    EXPECT_EQ(p.GetAtomColor(1), 0x00600000u) << "the stored scheme is applied";
    EXPECT_EQ(p.GetAtomColor(8), 0x00123456u);
    EXPECT_EQ(p.GetAtomColor(26), 0x000000FFu);
    EXPECT_EQ(p.m_pUserColorSet[100], 0) << "reading starts from the defaults";
    std::string rest;
    // Reading has to stop right behind the last colour line, because whatever follows in the file
    // belongs to the next reader.
    ASSERT_TRUE(f->ReadString(rest));
    EXPECT_EQ(rest, "next line");
    EXPECT_EQ(log.Text(), "");
}

TEST(StructureViewParams, ReadFailures)
{
    // The cases follow the order of the checks. A wrong title, even by the case of one letter, is
    // found before the block is changed. A wrong version is found after the defaults are set, and
    // an incomplete block only while its values are being stored.
    const ReadFailureCase cases[] = {
        {"other title", CrLf({"'[Structureview Parameters]'", "Version 2015022301", "0"}),
         "ERROR: Unexpected content while reading structure view parameters.", After::Unchanged},
        {"no header", "", "ERROR: Unexpected content while reading structure view parameters.", After::Unchanged},
        {"other version", Block("2015022302", {"0", "0", "0", "2", "64", "1", "1", "1", "1", "0"}),
         "ERROR: Unsupported version of structure view parameter block.", After::Defaults},
        {"cut short", Block("2015022301", {"0", "0", "0", "2", "64"}),
         "ERROR: Failed to read structure view parameters from file.", After::PartlyRead},
        {"bad colour line", Block("2015022301", {"0", "0", "0", "2", "64", "1", "1", "1", "1", "1", "8 5"}),
         "ERROR: Failed to read structure view parameters from file.", After::PartlyRead},
    };
    const testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    for (const ReadFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        CLogFile log;
        // Each case writes to a log of its own, so a message from an earlier case cannot satisfy
        // the search.
        const fs::path logPath = dir / (std::string(c.name) + ".log");
        log.SetPath(logPath.string());
        WriteBytes(dir / "b.prm", c.text);
        Allocated p(&log);
        // Neither value is a default. Whether they are still there tells an untouched block from
        // one that was reset.
        p.m_nBorderColor = 77;
        p.m_pUserColorSet[3] = 1;
        auto f = OpenRead(dir / "b.prm");
        EXPECT_EQ(p.Read(f.get()), 0);
        EXPECT_NE(ReadBytes(logPath).find(c.message), std::string::npos);
        switch (c.after) {
        case After::Unchanged:
            EXPECT_EQ(p.m_nBorderColor, 77u);
            EXPECT_EQ(p.m_pUserColorSet[3], 1);
            break;
        case After::Defaults:
            EXPECT_EQ(p.m_nBorderColor, 0u);
            EXPECT_EQ(p.m_pUserColorSet[3], 0);
            EXPECT_EQ(p.m_nScheme, 0);
            EXPECT_EQ(p.m_pSchemeColors[0], 0x80FFFFFFu);
            break;
        case After::PartlyRead:
            // Values read so far are kept and the scheme read is applied.
            EXPECT_EQ(p.m_nScheme, 2);
            EXPECT_EQ(p.m_nAlpha, 64);
            // Transparency 64 is 0x40, and 0x1F1F1F is the first grey. The scheme is thus applied
            // even though the reading failed after it.
            EXPECT_EQ(p.m_pSchemeColors[1], 0x401F1F1Fu);
            // The line "8 5" has no comma, so it must not set Z 8.
            EXPECT_EQ(p.m_pUserColorSet[8], 0);
            break;
        }
    }

    TestLog log(dir);
    CStructureViewParams p(&log.log);
    // A missing file object is reported in the log and as 0.
    EXPECT_EQ(p.Read(nullptr), 0);
    EXPECT_NE(log.Text().find("ERROR: Internal interface error while reading structure view parameter from file."),
              std::string::npos);
    // The same call without a log has to return 0 too, without trying to write a message.
    CStructureViewParams silent;
    EXPECT_EQ(silent.Read(nullptr), 0);
}
