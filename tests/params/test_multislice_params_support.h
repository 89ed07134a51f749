// Fixtures of the multislice and main parameter tests, written out from the documented block
// layouts (independent of the writers under test): every value line with the first version that
// holds it, a distinct value per line, and what a record holds when a version lacks the line.
#pragma once

#include "params/MultiSliceParams.h"
#include "test_stem_params_support.h"

#include <functional>
#include <string>
#include <vector>

namespace mstest {

using stemtest::CrLf;
using stemtest::ScratchDir;
using stemtest::TestLog;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

using Lines = std::vector<std::string>;

inline void Append(Lines& to, const Lines& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

// Values a record holds before an old block is read into it: the lines an old block lacks and
// that are not preset keep them.
constexpr float kOldRotation = 33.0f;
constexpr float kOldPrecessionMin = 44.0f;
constexpr float kOldPrecessionMax = 55.0f;
constexpr int kMaxThreads = 16;

struct MsLine {
    int since;
    const char* text;                                  // the value in the fixture
    std::function<double(const CMultiSliceParams&)> get;  // numeric lines only
    double absent;                                     // the value after a block without the line
};

#define MS_GET(member) [](const CMultiSliceParams& p) { return static_cast<double>(p.member); }

// The 55 value lines in file order. Line 38 is absent before its version: the slice-creation
// threads then follow line 37. Text lines have no getter.
inline const std::vector<MsLine>& MsLines()
{
    static const std::vector<MsLine> lines = {
        {2007121202, "0.02", MS_GET(m_fSamplingX), 0},
        {2007121202, "0.03", MS_GET(m_fSamplingY), 0},
        {2009052501, "1.5", MS_GET(m_fTiltX), 0},
        {2009052501, "-2.5", MS_GET(m_fTiltY), 0},
        {2007121202, "0.25", MS_GET(m_fScanOffsetX), 0},
        {2007121202, "0.75", MS_GET(m_fScanOffsetY), 0},
        {2007121202, "2.5", MS_GET(m_fScanSizeX), 0},
        {2007121202, "3.5", MS_GET(m_fScanSizeY), 0},
        {2009111801, "12.5", MS_GET(m_fScanRotation), kOldRotation},
        {2007121202, "2", MS_GET(m_nCalcType), 0},
        {2007121202, "7", MS_GET(m_nObjectSlices), 0},
        {2007121202, "64", MS_GET(m_nScanColumns), 0},
        {2007121202, "48", MS_GET(m_nScanRows), 0},
        {2014051601, "14", MS_GET(m_bSliceReversed), 0},
        {2007121202, "15", MS_GET(m_bFocusSpread), 0},
        {2007121202, "16", MS_GET(m_bSourceSize), 0},
        {2007121202, "17", MS_GET(m_bAbsorptionPotentials), 0},
        {2008081301, "18", MS_GET(m_bDebyeWaller), 0},
        {2009091801, "0", MS_GET(m_bFrozenLattice), 1},
        {2011052001, "20", MS_GET(m_bFixAbsorption), 0},
        {2009111001, "0.05", MS_GET(m_fAbsorption), 0},
        {2018121701, "10", MS_GET(m_fPrecessionMin), kOldPrecessionMin},
        {2018121701, "20", MS_GET(m_fPrecessionMax), kOldPrecessionMax},
        {2022041101, "3", MS_GET(m_nPrecessionStep), 1},
        {2019101501, "25", MS_GET(m_bPlasmonMC), 0},
        {2019101501, "0.5", MS_GET(m_fPlasmonAngleE), 0},
        {2019101501, "4.5", MS_GET(m_fPlasmonAngleC), 0},
        {2019101501, "120", MS_GET(m_fPlasmonPath), 0},
        {2019101501, "4294967295", MS_GET(m_nPlasmonLevel), 0},
        {2007121202, "2.25", MS_GET(m_fCellX), 0},
        {2007121202, "3.25", MS_GET(m_fCellY), 0},
        {2007121202, "4.25", MS_GET(m_fCellZ), 0},
        {2007121202, "2", MS_GET(m_nRepeatX), 0},
        {2007121202, "3", MS_GET(m_nRepeatY), 0},
        {2007121202, "4", MS_GET(m_nRepeatZ), 0},
        {2018051501, "1", MS_GET(m_nGPU), 0},
        {2007121202, "6", MS_GET(m_nCPUThreadsMS), 0},
        {2021060901, "5", MS_GET(m_nCPUThreadsSlc), 6},
        {2007121202, "9", MS_GET(m_nSlices), 0},
        {2010112301, "11", MS_GET(m_nVariants), 1},
        {2010112301, "13", MS_GET(m_nRepeatsPerPixel), 1},
        {2013040301, "2", MS_GET(m_nReadoutPeriod), 0},
        {2007121202, "256", MS_GET(m_nNX), 0},
        {2007121202, "512", MS_GET(m_nNY), 0},
        {2007121202, "/data/cell.cif", nullptr, 0},
        {2021060901, "46", MS_GET(m_b4dStemPatterns), 0},
        {2021060901, "47", MS_GET(m_b4dStemAverage), 0},
        {2022041101, "48", MS_GET(m_b4dStemTiltAverage), 0},
        {2021060901, "49", MS_GET(m_b4dStemSpare1), 0},
        {2021060901, "50", MS_GET(m_b4dStemSpare2), 0},
        {2021060901, "51", MS_GET(m_b4dStemCrop), 0},
        {2021060901, "64", MS_GET(m_nCropX), 128},
        {2021060901, "32", MS_GET(m_nCropY), 128},
        {2021060901, "/out/", nullptr, 0},
        {2021060901, "scan", nullptr, 0},
    };
    return lines;
}

#undef MS_GET

inline const std::vector<int>& MsVersions()
{
    static const std::vector<int> v = {2007121202, 2008080801, 2008081301, 2009052501, 2009091801, 2009111001,
                                       2009111801, 2010112301, 2011052001, 2013040301, 2014051601, 2018051501,
                                       2018121701, 2019101501, 2021060901, 2022041101};
    return v;
}

// A display block of the current version; palette and range mode mark which block it is.
inline Lines PvBlock(int palette)
{
    return {"'[ProbeView Parameters]'", "Version 2019030601", "0", "0", "0", "1", "3.14159", "2",
            std::to_string(palette), "300", "200", "1", "1", "1", "0", "1"};
}

// The header and the value lines that version holds.
inline Lines MsValueLines(int version)
{
    Lines l = {"'[Multislice Parameters]'", "Version " + std::to_string(version)};
    for (const MsLine& line : MsLines()) {
        if (line.since <= version)
            l.push_back(line.text);
    }
    return l;
}

// A whole block of that version: stack and slices of the oldest version, then one display block
// (palette 5) before the block list, or a list of two blocks (palettes 6 and 7) from then on.
inline Lines MsBlock(int version)
{
    Lines l = MsValueLines(version);
    if (version == 2007121202) {
        Append(l, {"3", "0", "1", "0", "2"});
        for (const char* title : {"first", "second"})
            Append(l, {"'[Slice Parameters]'", "Version 2007110601", title, "slice.sli", "64", "64", "0.01", "0.01",
                       "0.2"});
    }
    if (version < 2009111801) {
        Append(l, PvBlock(5));
    } else {
        l.push_back("2");
        Append(l, PvBlock(6));
        Append(l, PvBlock(7));
    }
    return l;
}

// A record as the main window holds it: thread bound set, four display blocks, old values that
// old blocks do not overwrite, and slices and a stack that every read empties.
inline void PrepareRecord(CMultiSliceParams& p, CLogFile* log)
{
    p.m_pLog = log;
    p.m_nMaxCPUThreads = kMaxThreads;
    ASSERT_EQ(p.AllocateViewParams(4), 1);
    p.m_fScanRotation = kOldRotation;
    p.m_fPrecessionMin = kOldPrecessionMin;
    p.m_fPrecessionMax = kOldPrecessionMax;
    p.m_Slices.emplace_back(log);
    p.m_SliceStack = {0, 0};
}

// Checks a record read from MsBlock(version).
inline void ExpectMsValues(const CMultiSliceParams& p, int version)
{
    for (size_t k = 0; k < MsLines().size(); ++k) {
        const MsLine& line = MsLines()[k];
        if (!line.get)
            continue;
        SCOPED_TRACE("line " + std::to_string(k + 1));
        const double expected = line.since <= version ? std::atof(line.text) : line.absent;
        EXPECT_FLOAT_EQ(static_cast<float>(line.get(p)), static_cast<float>(expected));
    }
    EXPECT_EQ(p.m_strStructureFile, "/data/cell.cif");
    EXPECT_EQ(p.m_strOutFolder, version >= 2021060901 ? "/out/" : "");
    EXPECT_EQ(p.m_strOutName, version >= 2021060901 ? "scan" : "");
    EXPECT_TRUE(p.m_Slices.empty());
    EXPECT_TRUE(p.m_SliceStack.empty());
    // An old single block goes to every entry; a list of two fills the last two.
    const int expectedPalettes[2][4] = {{5, 5, 5, 5}, {0, 0, 6, 7}};
    const int(&palettes)[4] = expectedPalettes[version < 2009111801 ? 0 : 1];
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(p.m_pPVParams[i].m_nPalette, palettes[i]) << "display block " << i;
}

} // namespace mstest
