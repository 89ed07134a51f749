// Multislice record: defaults and the lines they write, round trips, thicknesses and labels of
// the stack, and snapshots.
#include "params/MultiSliceParams.h"
#include "platform/Format.h"

#include "test_multislice_params_support.h"

#include <gtest/gtest.h>

using namespace mstest;

namespace {

// Writes the record to a new file and returns its bytes. The checks are EXPECT ones because
// gtest's ASSERT macros can be used only in functions that return void.
std::string WriteToText(CMultiSliceParams& p, const ScratchDir& dir, const std::string& name)
{
    CStdioFile file;
    EXPECT_TRUE(file.Open(dir.file(name), CFile::modeCreate | CFile::modeWrite));
    EXPECT_EQ(p.Write(&file), 1);
    // Closed before reading back, so that no output is still waiting in a buffer.
    file.Close();
    return ReadBytes(dir.path() / name);
}

// A slice with just the values these tests look at; the rest is as the constructor leaves it.
CSliceParams MakeSlice(float thickness, float highTension = 300.0f, const char* title = "")
{
    CSliceParams s;
    s.m_fThickness = thickness;
    s.m_fHighTension = highTension;
    s.SetTitle(title);
    return s;
}

} // namespace

TEST(MultiSliceParams, ConstructionAndDefaults)
{
    CMultiSliceParams p;
    EXPECT_EQ(p.m_strName, "Multislice Parameters");
    EXPECT_EQ(p.m_nVersion, 2022041101);
    EXPECT_EQ(p.m_pLog, nullptr);
    EXPECT_EQ(p.m_nMaxCPUThreads, 1);
    EXPECT_EQ(p.m_nCPUCount, 1);
    EXPECT_EQ(p.m_nPVParams, 0u);
    // A new record has no display blocks at all; they come only with AllocateViewParams.
    EXPECT_EQ(p.m_pPVParams, nullptr);

    // SetDefaults leaves the run-time bounds, blocks, structure file, series name and planes.
    ASSERT_EQ(p.AllocateViewParams(4), 1);
    p.m_nMaxCPUThreads = 12;
    p.m_nCPUCount = 12;
    p.m_strStructureFile = "cell.cif";
    p.m_strSliceFolder = "/slices/";
    p.m_strSliceName = "s";
    p.m_DetPlanesProbe = {0, 1};
    p.m_strOutName = "out";
    // Differs from the default of 128, so the reset shows. The same goes for the output name
    // above, which must become empty while the slice name stays.
    p.m_nNX = 7;
    p.m_Slices.push_back(MakeSlice(0.2f));
    p.m_SliceStack = {0};
    p.SetDefaults();
    EXPECT_EQ(p.m_nMaxCPUThreads, 12);
    EXPECT_EQ(p.m_nCPUCount, 12);
    EXPECT_EQ(p.m_nPVParams, 4u);
    EXPECT_EQ(p.m_strStructureFile, "cell.cif");
    EXPECT_EQ(p.m_strSliceFolder, "/slices/");
    EXPECT_EQ(p.m_strSliceName, "s");
    EXPECT_EQ(p.m_DetPlanesProbe, (std::vector<int>{0, 1}));
    EXPECT_EQ(p.m_strOutName, "");
    EXPECT_EQ(p.m_nNX, 128);
    EXPECT_TRUE(p.m_Slices.empty());
    EXPECT_TRUE(p.m_SliceStack.empty());
}

TEST(MultiSliceParams, NewRecordWritesTheDocumentedLines)
{
    ScratchDir dir;
    CMultiSliceParams p;
    // Title and version, the 55 values, and last the number of display blocks. That is 0 here
    // because nothing was allocated.
    const Lines expected = {"'[Multislice Parameters]'", "Version 2022041101",
                            "0.01", "0.01", "0", "0", "0", "0", "1", "1", "0",  // lines 1-9
                            "0", "1", "100", "100",                            // 10-13
                            "0", "0", "0", "0", "0", "0", "0",                 // 14-20
                            "0.1", "0", "0", "0",                              // 21-24
                            "0", "0", "0", "0", "0",                           // 25-29
                            "1", "1", "1", "1", "1", "1",                      // 30-35
                            "0", "1", "1", "1", "1", "1", "0",                 // 36-42
                            "128", "128", "",                                  // 43-45
                            "0", "0", "0", "0", "0", "0", "128", "128",        // 46-53
                            "", "",                                            // 54-55
                            "0"};
    // Compares whole files, so line ends, number formats and the empty text lines count as well.
    EXPECT_EQ(WriteToText(p, dir, "ms.prm"), CrLf(expected));
}

TEST(MultiSliceParams, WriteReadWriteKeepsEverything)
{
    ScratchDir dir;
    TestLog log(dir.path());
    CMultiSliceParams a;
    // Puts in a slice and a stack too, which the read has to empty.
    PrepareRecord(a, &log.log);
    {
        WriteBytes(dir.path() / "fixture.prm", CrLf(MsBlock(2022041101)));
        CStdioFile in(dir.file("fixture.prm"), CFile::modeRead);
        ASSERT_EQ(a.Read(&in), 1);
    }
    // The fixture lists two display blocks but this record holds four, so its output is compared
    // with a second writing and not with the fixture.
    const std::string first = WriteToText(a, dir, "a.prm");

    CMultiSliceParams b;
    PrepareRecord(b, &log.log);
    CStdioFile in(dir.file("a.prm"), CFile::modeRead);
    ASSERT_EQ(b.Read(&in), 1);
    // Checking against the table as well catches a value that reader and writer both treat wrongly
    // in the same way, which equal files alone would hide.
    ExpectMsValues(b, 2022041101);
    EXPECT_EQ(WriteToText(b, dir, "b.prm"), first);
    EXPECT_TRUE(log.Messages().empty());
}

TEST(MultiSliceParams, WriteFailures)
{
    ScratchDir dir;
    TestLog log(dir.path());
    CMultiSliceParams p;
    p.m_pLog = &log.log;
    EXPECT_EQ(p.Write(nullptr), 0);
    EXPECT_EQ(p.Read(nullptr), 0);
    // A file open for reading only: the first line fails.
    WriteBytes(dir.path() / "ro.prm", "");
    CStdioFile ro(dir.file("ro.prm"), CFile::modeRead);
    const FileErrorHook previous = SetFileErrorHook([](const CFileException&) {});
    // The failure comes from the open mode and not from a null pointer, so it gives the third
    // message and not the first.
    EXPECT_EQ(p.Write(&ro), 0);
    SetFileErrorHook(previous);
    // One message for each of the three failed calls, in the order of the calls.
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                  "ERROR: Internal interface error while writing multislice parameters to file.",
                                  "ERROR: Internal interface error while reading multislice parameter from file.",
                                  "ERROR: Failed to write multislice parameters to file.",
                              }));
}

TEST(MultiSliceParams, ThicknessList)
{
    struct Case {
        std::vector<float> thicknesses;
        std::vector<int> indices;
        std::vector<float> distinct;
    };
    // A thickness joins an earlier one when they are about 0.001 nm apart or less, and the first
    // one met stands for the group. In the last case 0.1009 is 0.0009 from 0.1 and gets index 0,
    // while 0.3011 is 0.0011 from 0.3 and becomes a third entry.
    const Case cases[] = {
        {{}, {}, {}},
        {{0.2f, 0.2005f, 0.19f, 0.2f}, {0, 0, 1, 0}, {0.2f, 0.19f}},
        {{0.1f, 0.3f, 0.1009f, 0.3011f}, {0, 1, 0, 2}, {0.1f, 0.3f, 0.3011f}},
    };
    for (const Case& c : cases) {
        CMultiSliceParams p;
        for (float t : c.thicknesses)
            p.m_Slices.push_back(MakeSlice(t));
        // With null for both arrays the call only counts, so a caller can learn the size before it
        // provides any memory.
        EXPECT_EQ(p.GetThicknessList(nullptr, nullptr), static_cast<int>(c.distinct.size()));
        // One element more than needed, filled with -9, to show where writing stops. The distinct
        // list may be shorter than the slice list, so its first untouched element is at its own
        // count.
        std::vector<int> indices(c.thicknesses.size() + 1, -9);
        std::vector<float> distinct(c.thicknesses.size() + 1, -9.0f);
        EXPECT_EQ(p.GetThicknessList(indices.data(), distinct.data()), static_cast<int>(c.distinct.size()));
        for (size_t k = 0; k < c.indices.size(); ++k)
            EXPECT_EQ(indices[k], c.indices[k]);
        for (size_t k = 0; k < c.distinct.size(); ++k)
            EXPECT_FLOAT_EQ(distinct[k], c.distinct[k]);
        // Nothing beyond the counts is written.
        EXPECT_EQ(indices[c.thicknesses.size()], -9);
        EXPECT_FLOAT_EQ(distinct[c.distinct.size()], -9.0f);
    }
}

TEST(MultiSliceParams, ThicknessAndLabelOfStackPositions)
{
    struct Case {
        std::vector<unsigned> stack;
        int position;
        float thickness;
        std::string label;
    };
    // The slices are 0.2 and 0.15 nm thick, and the thickness includes the slice at the position
    // itself. Stack {0, 1, 0} therefore gives 0.2, then 0.2 + 0.15 = 0.35, then 0.55. Positions
    // start at 0, so 3 is already past the end.
    const Case cases[] = {
        {{0, 1, 0}, 0, 0.2f, "0.20nm, #0"},
        {{0, 1, 0}, 1, 0.35f, "0.35nm, #1"},
        {{0, 1, 0}, 2, 0.55f, "0.55nm, #2"},
        {{0, 1, 0}, 3, 0.0f, "unknown"},
        {{0, 1, 0}, -1, 0.0f, "unknown"},
        {{}, 0, 0.0f, "unknown"},
        // Entries that name no slice give no thickness, wherever they stand up to the position.
        {{0, 2, 0}, 0, 0.2f, "0.20nm, #0"},
        {{0, 2, 0}, 1, 0.0f, "unknown"},
        {{0, 2, 0}, 2, 0.0f, "unknown"},
        {{0, 4294967295u}, 1, 0.0f, "unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        CMultiSliceParams p;
        p.m_Slices.push_back(MakeSlice(0.2f));
        p.m_Slices.push_back(MakeSlice(0.15f));
        p.m_SliceStack = c.stack;
        // The entry 4294967295 would be -1 as a signed 32-bit number. It must count as too large
        // an index and not slip through below the number of slices.
        EXPECT_FLOAT_EQ(p.GetThickness(c.position), c.thickness);
        EXPECT_EQ(p.GetStackLabel(c.position), c.label);
    }
    // Without slices a stack tells nothing.
    CMultiSliceParams empty;
    empty.m_SliceStack = {0, 0};
    EXPECT_FLOAT_EQ(empty.GetThickness(0), 0.0f);
    EXPECT_EQ(empty.GetStackLabel(0), "unknown");
}

TEST(MultiSliceParams, CopyFromTakesTheSetUpOnly)
{
    ScratchDir dir;
    // A directory for each log keeps the messages of the two records apart.
    std::filesystem::create_directory(dir.path() / "dst");
    TestLog srcLog(dir.path()), dstLog(dir.path() / "dst");
    CMultiSliceParams src;
    PrepareRecord(src, &srcLog.log);
    {
        WriteBytes(dir.path() / "fixture.prm", CrLf(MsBlock(2022041101)));
        CStdioFile in(dir.file("fixture.prm"), CFile::modeRead);
        ASSERT_EQ(src.Read(&in), 1);
    }
    src.m_nMaxCPUThreads = 32;
    src.m_nCPUCount = 32;
    src.m_strSliceFolder = "/series/";
    src.m_strSliceName = "run";
    src.m_DetPlanesScan = {0, 2};
    src.m_DetPlanesProbe = {0, 1, 2};
    src.m_DetPlanesPDif = {0};
    // The stack and the slices are set after the read, because a read leaves both empty.
    src.m_SliceStack = {1, 0, 1};
    CSliceParams s = MakeSlice(0.25f, 200.0f, "Si top");
    s.m_fSamplingX = 0.011f;
    s.m_fSamplingY = 0.012f;
    s.SetFileName("si.sli");
    s.m_Structure.AddAtom(14, 0.0f, 0.005f, 1.0f, 0.25f, 0.5f, 0.75f);
    // Gives the source slice a size of 8 by 4 with 2 variations. The copy has to keep these
    // numbers but not the data.
    ASSERT_EQ(s.Allocate(8, 4, 2), 1);
    src.m_Slices.push_back(s);
    src.m_Slices.push_back(MakeSlice(0.5f, 300.0f, "bottom"));
    src.m_pPVParams[0].m_fGamma = 2.5f;

    CMultiSliceParams dst;
    dst.m_pLog = &dstLog.log;
    ASSERT_EQ(dst.AllocateViewParams(2), 1);
    dst.m_pPVParams[1].m_nPalette = 3;
    // Kept only to compare addresses. The record still owns the blocks, and the
    // AllocateViewParams(4) further down replaces them.
    CProbeViewParams* const dstBlocks = dst.m_pPVParams.get();
    // The source has 7 from the fixture, so 42 shows whether the copy touched this value.
    dst.m_nObjectSlices = 42;
    dst.m_nMaxCPUThreads = 4;
    dst.m_nCPUCount = 4;
    dst.m_strName = "Snapshot";
    dst.m_nVersion = 1;
    dst.CopyFrom(src);

    // Not copied: log, title, version, run-time bounds, maximum thickness, block array and count.
    EXPECT_EQ(dst.m_pLog, &dstLog.log);
    EXPECT_EQ(dst.m_strName, "Snapshot");
    EXPECT_EQ(dst.m_nVersion, 1);
    EXPECT_EQ(dst.m_nMaxCPUThreads, 4);
    EXPECT_EQ(dst.m_nCPUCount, 4);
    EXPECT_EQ(dst.m_nObjectSlices, 42);
    EXPECT_EQ(dst.m_pPVParams.get(), dstBlocks);
    EXPECT_EQ(dst.m_nPVParams, 2u);

    // Every stored value but the maximum thickness equals the source's.
    dst.m_nObjectSlices = src.m_nObjectSlices;
    // Both stacks are {1, 0, 1}, which gives 0.5 + 0.25 + 0.5 = 1.25 nm at position 2.
    EXPECT_EQ(src.GetStackLabel(2), dst.GetStackLabel(2));
    dst.m_strName = src.m_strName;
    dst.m_nVersion = src.m_nVersion;
    // This must come after the check of the block address, since it makes new default blocks. Each
    // of the four is then filled from the source.
    ASSERT_EQ(dst.AllocateViewParams(4), 1);
    for (unsigned i = 0; i < 4; ++i)
        dst.m_pPVParams[i].CopyFrom(src.m_pPVParams[i]);
    // Covers the 55 values and the display blocks. Slice folder and name, stack, planes and slices
    // are not among the written lines and are checked one by one below.
    EXPECT_EQ(WriteToText(dst, dir, "dst.prm"), WriteToText(src, dir, "src.prm"));

    EXPECT_EQ(dst.m_strSliceFolder, "/series/");
    EXPECT_EQ(dst.m_strSliceName, "run");
    EXPECT_EQ(dst.m_SliceStack, src.m_SliceStack);
    EXPECT_EQ(dst.m_DetPlanesScan, src.m_DetPlanesScan);
    EXPECT_EQ(dst.m_DetPlanesProbe, src.m_DetPlanesProbe);
    EXPECT_EQ(dst.m_DetPlanesPDif, src.m_DetPlanesPDif);

    // Slices: parameters and atoms, no phase gratings, the destination's log.
    ASSERT_EQ(dst.m_Slices.size(), 2u);
    const CSliceParams& c = dst.m_Slices[0];
    EXPECT_FLOAT_EQ(c.m_fThickness, 0.25f);
    EXPECT_FLOAT_EQ(c.m_fHighTension, 200.0f);
    EXPECT_FLOAT_EQ(c.m_fSamplingX, 0.011f);
    EXPECT_FLOAT_EQ(c.m_fSamplingY, 0.012f);
    EXPECT_STREQ(c.m_szTitle, "Si top");
    EXPECT_STREQ(c.m_szFileName, "si.sli");
    EXPECT_EQ(c.m_nNX, 8);
    EXPECT_EQ(c.m_nNY, 4);
    EXPECT_EQ(c.m_nVariations, 2u);
    ASSERT_EQ(c.m_Structure.m_Atoms.size(), 1u);
    EXPECT_EQ(c.m_Structure.m_AtomTypes[0].m_nZ, 14);
    // The size says 8 by 4 with 2 variations, but there is no data behind it. Code that uses a
    // copied slice must look at this flag and not at the size.
    EXPECT_EQ(c.m_bAllocated, 0);
    EXPECT_EQ(c.m_pData, nullptr);
    // The copied slice must not keep the source's log, which may go away before the copy does.
    EXPECT_EQ(c.m_pLog, &dstLog.log);
    EXPECT_STREQ(dst.m_Slices[1].m_szTitle, "bottom");
}

TEST(MultiSliceParams, CopyFromFillsOnlyTheBlocksBothHave)
{
    CMultiSliceParams src, dst;
    ASSERT_EQ(src.AllocateViewParams(1), 1);
    ASSERT_EQ(dst.AllocateViewParams(3), 1);
    src.m_pPVParams[0].m_nPalette = 4;
    dst.m_pPVParams[1].m_nPalette = 2;
    // One block against three: only entry 0 has a partner in the source, so entry 1 keeps its
    // palette 2 and the count stays 3.
    dst.CopyFrom(src);
    EXPECT_EQ(dst.m_pPVParams[0].m_nPalette, 4);
    EXPECT_EQ(dst.m_pPVParams[1].m_nPalette, 2);
    EXPECT_EQ(dst.m_nPVParams, 3u);

    // A record without blocks neither gains nor lends any.
    CMultiSliceParams bare;
    // Checked in both directions. With no blocks on one side there is nothing to copy, so the null
    // pointer stays null and the other record keeps its palette 4.
    bare.CopyFrom(src);
    EXPECT_EQ(bare.m_pPVParams, nullptr);
    dst.CopyFrom(bare);
    EXPECT_EQ(dst.m_pPVParams[0].m_nPalette, 4);
}
