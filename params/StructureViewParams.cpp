/*
 * Supplies the colours and radii with which atoms are drawn, looked up by atomic number. Two
 * tables work together: one is filled from a numbered colour scheme, the other holds individual
 * colours that take precedence where their flag is set. Allocate has to create both before schemes
 * or individual colours have an effect; while the table size is 0, lookups fall back to a fixed
 * colour and the smallest radius. Scheme colours are not read from a file but rebuilt from the
 * scheme number, the transparency and, for the random schemes, the background colour, so these
 * must be in place first.
 */
#include "params/StructureViewParams.h"

#include "platform/Format.h"
#include "platform/NumberText.h"

#include <algorithm>
#include <climits>
#include <new>

namespace {

// Serves both as the block's name and as the title that Read insists on, so a changed text makes
// stored blocks unreadable.
constexpr const char* kTitle = "StructureView Parameters";
constexpr int kVersion = 2015022301;

// The random schemes are recomputed from these seeds, not stored; another value would recolour
// existing settings.
constexpr int kRandomSeed1 = 16369768;
constexpr int kRandomSeed2 = 87611002;

// The order must match the cases in ApplyColorScheme, since the scheme number indexes both.
const char* const kSchemeNames[CStructureViewParams::SchemeCount] = {
    "Random 1", "Random 2", "Grey", "Rainbow", "Fire", "Submarine", "Element Type"};

// Single entries of the "Element Type" scheme.
struct ElementColor {
    int z;
    uint32_t color;
};
// Colours are 0xRRGGBB with the top byte left 0, so that the transparency can be combined in with
// a plain OR. The element ranges missing here are filled by the gradients of the same scheme.
const ElementColor kElementColors[] = {
    {1, 0x46CDFF},  {6, 0x3CC8FF},  {7, 0x32C3FF},  {8, 0x28BEFF},  {15, 0x1EB9FF}, {16, 0x14B4FF},
    {34, 0x0AAFFF}, {2, 0xFFC819},  {10, 0xFFC314}, {18, 0xFFBE0F}, {36, 0xFFB90A}, {54, 0xFFB405},
    {86, 0xFFAF00}, {3, 0xFD32FF},  {11, 0xF828FF}, {19, 0xF51EFF}, {37, 0xF214FF}, {55, 0xEF0AFF},
    {87, 0xEC00FF}, {4, 0xB464FF},  {12, 0xAF5AFF}, {20, 0xAA50FF}, {38, 0xA546FF}, {56, 0xA03CFF},
    {88, 0x9B32FF}, {5, 0x1EFF82},  {14, 0x19FF7D}, {32, 0x14FF78}, {33, 0x0FFF73}, {51, 0x0AFF6E},
    {52, 0x05FF69}, {84, 0x00FF64}, {9, 0xFFFF32},  {17, 0xFFFA28}, {35, 0xFFF51E}, {53, 0xFFF014},
    {85, 0xFFEB0A}, {13, 0xFF6937}, {31, 0xFF6432}, {49, 0xFF5F2D}, {50, 0xFF5A28}, {81, 0xFF5523},
    {82, 0xFF501E}, {83, 0xFF4B19}};

uint32_t AlphaByte(int alpha)
{
    return static_cast<uint32_t>(std::clamp(alpha, 0, 255)) << 24;
}

// Park and Miller's minimal standard step in Schrage's form, without the correction that adds IM
// to a negative result: stored schemes depend on exactly this sequence.
int32_t NextRandom(int32_t x)
{
    constexpr int32_t IA = 16807, IQ = 127773, IR = 2836;
    // Without the correction the state can turn negative and is carried on with its sign: x =
    // 127773 gives k = 1 and remainder 0, so the result is -2836, where the corrected generator
    // would return 2147480811.
    const int32_t k = x / IQ;
    // Both terms and their difference stay inside 32 bits for every x.
    return static_cast<int32_t>(static_cast<int64_t>(IA) * (x - k * IQ) - static_cast<int64_t>(IR) * k);
}

} // namespace

CStructureViewParams::CStructureViewParams() : CStructureViewParams(nullptr) {}

CStructureViewParams::CStructureViewParams(CLogFile* log) : CParamBlock(log)
{
    m_strName = kTitle;
    m_nVersion = kVersion;
}

int CStructureViewParams::Allocate()
{
    // The size stays 0 until the three arrays exist. After a failed allocation the other methods
    // therefore see no table and do not touch a null array.
    m_nTableSize = 0;
    m_pSchemeColors.reset(new (std::nothrow) uint32_t[TableEntries]());
    if (!m_pSchemeColors)
        return -1;
    m_pUserColors.reset(new (std::nothrow) uint32_t[TableEntries]());
    if (!m_pUserColors)
        return -1;
    m_pUserColorSet.reset(new (std::nothrow) uint8_t[TableEntries]());
    if (!m_pUserColorSet)
        return -1;
    // Must come before SetDefaults, whose scheme and clearing steps do nothing while the size is
    // 0. A repeated Allocate thus also resets the settings to their defaults.
    m_nTableSize = TableEntries;
    SetDefaults();
    return static_cast<int>(m_nTableSize);
}

// The scalar settings survive; with the size at 0, colour lookups return the fixed colour again.
void CStructureViewParams::Free()
{
    m_pSchemeColors.reset();
    m_pUserColors.reset();
    m_pUserColorSet.reset();
    m_nTableSize = 0;
    m_strName.clear();
    m_strName.shrink_to_fit();
}

void CStructureViewParams::SetScalarDefaults()
{
    m_nBackColor = 0xFFFFFF;
    m_nBorderColor = 0x000000;
    m_nBorderColor2 = 0x808080;
    m_nScheme = 0;
    m_nAlpha = 128;
    m_fBorderWidth = 1.0f;
    m_fBorderWidth2 = 2.0f;
    m_fMinRadius = 0.02f;
    m_fMaxRadius = 0.08f;
}

void CStructureViewParams::SetDefaults()
{
    ForgetUnread();
    SetScalarDefaults();
    // Follows the scalar defaults because scheme 0 takes the colour of entry 0 from m_nBackColor.
    ApplyColorScheme(m_nScheme, m_nAlpha);
    ClearOverride(-1);
}

void CStructureViewParams::CopyFrom(const CStructureViewParams& src)
{
    // A copy onto itself would clear the individual colours before taking them over.
    if (&src == this)
        return;
    // The background has to be taken over before the scheme is applied, as the random schemes read
    // it.
    m_nBackColor = src.m_nBackColor;
    m_nBorderColor = src.m_nBorderColor;
    m_nBorderColor2 = src.m_nBorderColor2;
    m_nScheme = src.m_nScheme;
    m_nAlpha = src.m_nAlpha;
    m_fBorderWidth = src.m_fBorderWidth;
    m_fBorderWidth2 = src.m_fBorderWidth2;
    m_fMinRadius = src.m_fMinRadius;
    m_fMaxRadius = src.m_fMaxRadius;
    // The scheme table is rebuilt at this object's own size instead of being copied, so the two
    // objects may differ in table size. Individual colours are copied below as far as both tables
    // reach.
    ApplyColorScheme(src.m_nScheme, src.m_nAlpha);
    ClearOverride(-1);
    const uint64_t n = std::min(m_nTableSize, src.m_nTableSize);
    for (uint64_t i = 0; i < n; ++i) {
        m_pUserColors[i] = src.m_pUserColors[i];
        m_pUserColorSet[i] = src.m_pUserColorSet[i];
    }
}

// Compares the colours as they would be drawn, not how they came about: an individual colour
// identical to the scheme's makes no difference. The loop runs over this object's table, so
// without one the scalar settings alone decide.
int CStructureViewParams::IsEqual(const CStructureViewParams& other) const
{
    if (m_fBorderWidth != other.m_fBorderWidth || m_fBorderWidth2 != other.m_fBorderWidth2 ||
        m_fMinRadius != other.m_fMinRadius || m_fMaxRadius != other.m_fMaxRadius ||
        m_nScheme != other.m_nScheme || m_nAlpha != other.m_nAlpha || m_nBackColor != other.m_nBackColor ||
        m_nBorderColor != other.m_nBorderColor || m_nBorderColor2 != other.m_nBorderColor2)
        return 0;
    // GetAtomColor limits the index to the other table and gives the fixed colour without one.
    for (uint64_t i = 0; i < m_nTableSize; ++i) {
        if (GetAtomColor(static_cast<int>(i)) != other.GetAtomColor(static_cast<int>(i)))
            return 0;
    }
    return 1;
}

void CStructureViewParams::ClearOverride(int z)
{
    if (m_nTableSize == 0)
        return;
    if (z < 0) {
        std::fill_n(m_pUserColors.get(), m_nTableSize, 0u);
        std::fill_n(m_pUserColorSet.get(), m_nTableSize, uint8_t{0});
        return;
    }
    // A number beyond the table clears the last entry, the same one GetAtomColor would return for
    // it.
    const uint64_t i = std::min<uint64_t>(static_cast<uint64_t>(z), m_nTableSize - 1);
    m_pUserColors[i] = 0;
    m_pUserColorSet[i] = 0;
}

void CStructureViewParams::Gradient(uint64_t first, int64_t count, uint32_t a, uint32_t b, uint32_t alpha)
{
    if (first >= m_nTableSize || count < 1)
        return;
    // The count is cut before the steps are computed, so a shortened run still ends exactly on
    // colour b. Counts below 1, which the size-dependent calls can produce for a small table, were
    // dropped above.
    count = std::min<int64_t>(count, static_cast<int64_t>(m_nTableSize - first));
    // The same transparency byte goes into both end colours, so it stays constant through the
    // interpolation.
    FillColorGradient(alpha | (a & 0xFFFFFF), alpha | (b & 0xFFFFFF), m_pSchemeColors.get() + first,
                      static_cast<int>(count));
}

// Fills the scheme table without storing the scheme or alpha in the members; callers keep those
// themselves. An unknown scheme number returns 0 and leaves the table as it is.
int CStructureViewParams::ApplyColorScheme(int scheme, int alpha)
{
    if (m_nTableSize == 0 || scheme < 0 || scheme >= SchemeCount)
        return 0;
    const uint32_t A = AlphaByte(alpha);
    const int64_t size = static_cast<int64_t>(m_nTableSize);
    uint32_t* table = m_pSchemeColors.get();
    switch (scheme) {
    case 0:
        return ApplyRandomScheme(kRandomSeed1, alpha);
    case 1:
        return ApplyRandomScheme(kRandomSeed2, alpha);
    case 2:
        table[0] = A;
        Gradient(1, size - 2, 0x1F1F1F, 0xDFDFDF, A);
        break;
    case 3:
        table[0] = A | 0xFFFFFF;
        // A run covers first to first + count - 1 with both end colours included. This one ends at
        // entry 24 in 0x0000FF, and the next starts there with the same colour, so the overlap
        // does no harm.
        Gradient(1, 24, 0xFF00FF, 0x0000FF, A);
        Gradient(24, 24, 0x0000FF, 0x00FF00, A);
        Gradient(48, 24, 0x00FF00, 0xFFFF00, A);
        Gradient(72, 24, 0xFFFF00, 0xFF0000, A);
        Gradient(96, size - 97, 0xFF0000, 0x600000, A);
        break;
    case 4:
        table[0] = A;
        Gradient(1, 32, 0x600000, 0xFF0000, A);
        Gradient(32, 64, 0xFF0000, 0xFFFF00, A);
        Gradient(96, size - 97, 0xFFFF00, 0xFFFFEF, A);
        break;
    case 5:
        table[0] = A;
        Gradient(1, 32, 0xFF7FFF, 0x7F7FFF, A);
        Gradient(32, 32, 0x7F7FFF, 0x96C8FF, A);
        Gradient(64, 32, 0x96C8FF, 0xBEFFFF, A);
        Gradient(96, size - 97, 0xBEFFFF, 0xFFFFFF, A);
        break;
    case 6:
        table[0] = A | 0xFFFFFF;
        for (const ElementColor& e : kElementColors) {
            if (static_cast<uint64_t>(e.z) < m_nTableSize)
                table[e.z] = A | e.color;
        }
        // The gradients start after the single entries and do not overlap them: this one fills 21
        // to 30, between the listed 20 and 31.
        Gradient(21, 10, 0x264EA8, 0x143C96, A);
        Gradient(39, 10, 0x123A94, 0x002882, A);
        Gradient(57, 15, 0xD2FF00, 0xB4F000, A);
        Gradient(72, 9, 0x002680, 0x001670, A);
        Gradient(89, 15, 0xEB0000, 0xCD0000, A);
        Gradient(104, 9, 0x00146E, 0x00045E, A);
        Gradient(113, size - 114, 0x828282, 0x464646, A);
        break;
    }
    return 1;
}

int CStructureViewParams::ApplyRandomScheme(int seed, int alpha)
{
    if (m_nTableSize == 0)
        return 0;
    const uint32_t A = AlphaByte(alpha);
    uint32_t* table = m_pSchemeColors.get();
    // Entry 0, the vacancy, takes the background colour, so a later change of the background shows
    // here only after the scheme is applied again.
    table[0] = A | (m_nBackColor & 0xFFFFFF);
    constexpr double AM = 1.0 / 2147483647.0;
    auto trunc = [](double v) { return static_cast<int>(v); };
    int32_t x = seed ^ 123459876;
    const uint64_t last = std::min<uint64_t>(128, m_nTableSize - 1);
    for (uint64_t z = 1; z <= last; ++z) {
        // Four numbers are drawn for each element and the last one seeds the next, so a colour
        // depends on all the draws before it. Changing the number or order of the draws shifts the
        // whole table.
        const int32_t x1 = NextRandom(x);
        const int32_t x2 = NextRandom(x1);
        const int32_t x3 = NextRandom(x2);
        const int32_t x4 = NextRandom(x3);
        // h is a brightness budget that red, green and blue use up in turn, each limited to 255.
        // With all four fractions at 0.5, h starts at 384; red takes 127 and leaves 257, green
        // takes 127 and leaves 130, and blue gets 65.
        int h = trunc(x1 * AM * 384.0 + 0.5) + 192;
        const int r = trunc(x2 * AM * std::min(h, 255));
        h -= r;
        const int g = trunc(std::min(h, 255) * (x3 * AM));
        h -= g;
        const int b = trunc(std::min(h, 255) * (x4 * AM));
        // The generator can return negative numbers, so a channel may be negative too. The mask
        // keeps its low eight bits, turning -1 into 255, and is part of the reproducible result.
        table[z] = A | (static_cast<uint32_t>(r & 0xFF) << 16) | (static_cast<uint32_t>(g & 0xFF) << 8) |
                   static_cast<uint32_t>(b & 0xFF);
        x = x4;
    }
    return 1;
}

int CStructureViewParams::FillColorGradient(uint32_t a, uint32_t b, uint32_t* out, int count)
{
    if (!out || count < 1)
        return 0;
    if (count == 1) {
        out[0] = a;
        return 1;
    }
    if (count == 2) {
        out[0] = a;
        out[1] = b;
        return 1;
    }
    // A count of 1 must have returned before this division, which would otherwise be by zero.
    const float step = 1.0f / static_cast<float>(count - 1);
    for (int i = 0; i < count; ++i) {
        const float t = static_cast<float>(i) * step;
        uint32_t color = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const int ba = static_cast<int>((a >> shift) & 0xFF);
            const int d = static_cast<int>((b >> shift) & 0xFF) - ba;
            // Each byte, the transparency included, is interpolated on its own and rounded by the
            // added half. From 0x00 to 0xFF over three entries, the middle one is 127.5 + 0.5 =
            // 128.
            const float v = static_cast<float>(d) * t + static_cast<float>(ba) + 0.5f;
            const int value = std::clamp(static_cast<int>(v), 0, 255);
            color |= static_cast<uint32_t>(value) << shift;
        }
        out[i] = color;
    }
    return 1;
}

const char* CStructureViewParams::GetSchemeName(int scheme)
{
    return scheme >= 0 && scheme < SchemeCount ? kSchemeNames[scheme] : "";
}

uint32_t CStructureViewParams::GetAtomColor(int z) const
{
    if (m_nTableSize == 0)
        return 0x20A0FF;
    const uint64_t i = z < 0 ? 0 : std::min<uint64_t>(static_cast<uint64_t>(z), m_nTableSize - 1);
    // An individual colour gets its transparency from m_nAlpha at each lookup, while scheme
    // colours carry the one they were built with. After a change of m_nAlpha the scheme must be
    // applied again for the two to agree.
    if (m_pUserColorSet[i])
        return (static_cast<uint32_t>(m_nAlpha & 0xFF) << 24) | (m_pUserColors[i] & 0xFFFFFF);
    return m_pSchemeColors[i];
}

float CStructureViewParams::GetAtomRadius(int z) const
{
    if (m_nTableSize == 0)
        return m_fMinRadius;
    const uint64_t i = z < 0 ? 0 : std::min<uint64_t>(static_cast<uint64_t>(z), m_nTableSize - 1);
    // Grows linearly with the index, from the smallest radius at entry 0 to the largest at the
    // last entry. With the default radii and a table of 129 entries, atomic number 64 would get
    // 0.06 / 128 * 64 + 0.02 = 0.05.
    return (m_fMaxRadius - m_fMinRadius) / static_cast<float>(m_nTableSize - 1) * static_cast<float>(i) +
           m_fMinRadius;
}

// Writes the count first, because ReadColorList uses it to know how many lines belong to the list.
// Entry 26 in 0xFF0000 becomes "26, 16711680 ". Without tables the list is just the count 0.
int CStructureViewParams::WriteColorList(CStdioFile* file)
{
    int n = 0;
    for (uint64_t i = 0; i < m_nTableSize; ++i)
        n += m_pUserColorSet[i] ? 1 : 0;
    int ok = WriteInt(file, n, {});
    for (uint64_t i = 0; i < m_nTableSize; ++i) {
        if (!m_pUserColorSet[i])
            continue;
        ok &= WriteString(file, Format("%d, %u ", static_cast<int>(i), m_pUserColors[i]), {});
    }
    return ok;
}

int CStructureViewParams::ReadColorList(CStdioFile* file)
{
    std::string countLine;
    if (!ReadString(file, countLine) || countLine.empty())
        return 0;
    int64_t n = 0;
    if (ReadIntegerText(countLine, n) != NumberText::Number) {
        // No colours can be told apart from the next block: none are read.
        Log("Warning: The number of individual atom colours [" + countLine + "] is no number; none are read.");
        return 1;
    }
    int ok = 1;
    // Lines are consumed up to the count even after a bad one, so that the file position ends
    // behind the list. A negative count reads nothing.
    for (int64_t k = 0; k < n; ++k) {
        std::string line;
        // At the end of the file nothing more can come: a count larger than the file ends here.
        if (!ReadString(file, line))
            return 0;
        const size_t comma = line.find(',');
        // A line without a comma makes the whole list fail, and no later colour is stored. A line
        // whose parts are no numbers is merely skipped with a warning.
        if (comma == std::string::npos) {
            ok = 0;
            continue;
        }
        // Text after a second comma is ignored.
        const size_t end = line.find(',', comma + 1);
        const std::string colorText =
            line.substr(comma + 1, end == std::string::npos ? std::string::npos : end - comma - 1);
        int64_t z = 0, color = 0;
        if (ReadIntegerText(line.substr(0, comma), z) != NumberText::Number ||
            ReadIntegerText(colorText, color) != NumberText::Number) {
            Log("Warning: The individual atom colour [" + line + "] holds no number; it is not used.");
            continue;
        }
        // Numbers outside the table are passed over without failing the read.
        if (ok && z >= 0 && static_cast<uint64_t>(z) < m_nTableSize) {
            m_pUserColors[z] = static_cast<uint32_t>(static_cast<uint64_t>(color));
            m_pUserColorSet[z] = 1;
        }
    }
    return ok;
}

int CStructureViewParams::Read(CStdioFile* file)
{
    if (!file) {
        Log("ERROR: Internal interface error while reading structure view parameter from file.");
        return 0;
    }
    std::string title;
    int version = 0;
    if (!ReadHeader(file, title, version) || title != kTitle) {
        Log("ERROR: Unexpected content while reading structure view parameters.");
        return 0;
    }
    // Comes after the title check, so a foreign block leaves the settings alone, but before the
    // version check, so an unsupported version leaves the defaults. It also clears earlier
    // individual colours, which would otherwise mix with those from the file.
    SetDefaults();
    if (version != kVersion) {
        Log("ERROR: Unsupported version of structure view parameter block.");
        return 0;
    }
    int ok = 1;
    // The &= form still performs each read after one has failed; the failure is reported once at
    // the end, and values already read stay in place.
    ok &= ReadUInt(file, m_nBackColor);
    ok &= ReadUInt(file, m_nBorderColor);
    ok &= ReadUInt(file, m_nBorderColor2);
    ok &= ReadInt(file, m_nScheme);
    ok &= ReadInt(file, m_nAlpha);
    ok &= ReadFloat(file, m_fBorderWidth);
    ok &= ReadFloat(file, m_fBorderWidth2);
    ok &= ReadFloat(file, m_fMinRadius);
    ok &= ReadFloat(file, m_fMaxRadius);
    // Needs the background, scheme and transparency read above. A scheme number out of range is
    // not an error here: the table keeps the colours that SetDefaults gave it.
    ApplyColorScheme(m_nScheme, m_nAlpha);
    ok &= ReadColorList(file);
    if (!ok) {
        Log("ERROR: Failed to read structure view parameters from file.");
        return 0;
    }
    return 1;
}
