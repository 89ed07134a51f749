// Setup.prm holds whatever the dialogs and the calculation start put into the parameter set: every
// such value, at the ends of what the program can produce, reads back with result 1.
#include "params/MainParams.h"
#include "platform/Format.h"

#include "test_multislice_params_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <tuple>
#include <type_traits>
#include <utility>

using namespace mstest;

namespace {

// Both sets of a round trip get this as m_nMaxCPUThreads in Prepare. It is the top value tested
// for the two thread counts and the bound to which a stored 64 is cut.
constexpr int kThreads = 16;
// Prepare writes this count into both sets before a test changes anything. KeptValues uses
// kAberrations - 1, here 23, as its highest coefficient index, so that entry lies inside the count
// that is written.
constexpr int kAberrations = 24;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A set as the main window holds it after start-up.
void Prepare(CMainParams& set, CLogFile* log)
{
    // KeptValues writes index 8 of m_pPVParams, which calls for nine elements. ASSERT_EQ leaves
    // just this function on failure; the caller goes on with an unprepared set, so look at this
    // failure first.
    ASSERT_EQ(set.AllocateViewParams(9), 1);
    // Writer and reader share one log, so a message from either side ends up in the list that the
    // tests expect to be empty.
    set.SetLog(log);
    set.m_MSParams.m_nMaxCPUThreads = kThreads;
    set.m_STEM.m_nAberrations = kAberrations;
}

// Writes the set as Setup.prm and reads the file into back; the result of the read.
int WriteAndRead(CMainParams& set, CMainParams& back, const ScratchDir& dir)
{
    // Writing takes a path while reading takes an open stream, hence the separate open below. The
    // checks are EXPECT and not ASSERT because the function returns a value, which a fatal
    // assertion does not allow; after a failed open the read is therefore still tried.
    const std::string path = dir.file("Setup.prm");
    EXPECT_EQ(set.WriteFile(path), 1);
    CStdioFile in;
    EXPECT_TRUE(in.Open(path, CFile::modeRead));
    return back.Read(&in);
}

// Changes a set as the main window holds it, writes it as Setup.prm and reads the file into a
// fresh set, which check receives; the read must give 1 without a message.
void RoundTrip(const std::function<void(CMainParams&)>& change, const std::function<void(CMainParams&)>& check)
{
    // The folder is declared first because the log is created inside it. Locals are destroyed in
    // reverse order, so the folder outlives the log.
    ScratchDir dir;
    TestLog log(dir.path());
    CMainParams set, back;
    Prepare(set, &log.log);
    Prepare(back, &log.log);
    // The change comes after Prepare so that it can override what Prepare sets, as the cases for
    // m_STEM.m_nAberrations do with 0 and 200. The reading set never sees the change except
    // through the file.
    change(set);
    // A non-fatal check, so that the field comparison in check still runs and shows what was read
    // when the result is not 1.
    EXPECT_EQ(WriteAndRead(set, back, dir), 1);
    check(back);
    // The streamed part is evaluated on failure alone, when the list has at least one entry;
    // front() on an empty list would be undefined.
    EXPECT_TRUE(log.Messages().empty()) << log.Messages().front();
}

// What "%g" keeps of a float; integers are stored exactly.
double Stored(double v, bool isFloat)
{
    // Repeats the trip through text: narrow to float, print with six significant digits, parse,
    // narrow again. 0.0123457 has six digits and returns as the same float, while FLT_MAX is
    // printed as 3.40282e+38 and returns slightly smaller but finite. The result can therefore be
    // compared exactly instead of with a tolerance.
    return isFloat ? static_cast<float>(AtoF(Format("%g", static_cast<double>(static_cast<float>(v))).c_str())) : v;
}

// One member reached through a pair of plain function pointers, so that ints, flags, colours and
// floats fit in one table. A double carries the values of all of them: it holds 32-bit integers
// exactly, INT_MAX and 4294967295 included.
struct Field {
    const char* name;
    void (*set)(CMainParams&, double);
    double (*get)(const CMainParams&);
    bool isFloat;
};

// Builds a Field from a member path, which may contain indexes and nested records. The path itself
// becomes the name in failure traces. remove_reference_t is needed for paths ending in an index,
// such as m_afAberrations[1][0]: decltype of those is a reference, for which is_floating_point_v
// would be false and the value would wrongly count as an integer. The lambdas capture nothing,
// which lets them convert to function pointers.
#define FIELD(member)                                                                                      \
    Field                                                                                                  \
    {                                                                                                      \
        #member,                                                                                           \
            [](CMainParams& s, double v) { s.member = static_cast<std::remove_reference_t<decltype(s.member)>>(v); }, \
            [](const CMainParams& s) { return static_cast<double>(s.member); },                            \
            std::is_floating_point_v<std::remove_reference_t<decltype(std::declval<CMainParams&>().member)>> \
    }

// Each value is tested alone in an otherwise prepared set, so a row says nothing about
// combinations of settings. A value that reading replaces does not belong here but in the test of
// replacements below.
struct Case {
    Field field;
    std::vector<double> values;  // each reads back as "%g" stores it
};

// The ends of what the dialogs, the slice creation and the calculation start produce.
const std::vector<Case>& KeptValues()
{
    // Built once, on the first call, and then handed out by reference. A new setting needs one row
    // here, with the lowest and highest value that its dialog or calculation can give.
    static const std::vector<Case> cases = {
        // Calculation start with an empty sample: no slices, no variants, no sampling for a grid of 0.
        {FIELD(m_MSParams.m_nSlices), {0, 1, 5000}},
        {FIELD(m_MSParams.m_nVariants), {0, 1, 1000}},
        {FIELD(m_MSParams.m_fSamplingX), {0, 1e-5, 0.0123457}},
        {FIELD(m_MSParams.m_fSamplingY), {0}},
        {FIELD(m_MSParams.m_nNX), {0, 32, 8192, 65536}},
        {FIELD(m_MSParams.m_nNY), {0, 32, 8192}},
        {FIELD(m_MSParams.m_fCellX), {0, 1000}},
        {FIELD(m_MSParams.m_fCellY), {0}},
        {FIELD(m_MSParams.m_fCellZ), {0}},
        {FIELD(m_MSParams.m_nObjectSlices), {0, 100000}},
        // 4D-STEM crop edits take any integer.
        {FIELD(m_MSParams.m_nCropX), {0, -16, 1, 8192, INT_MAX}},
        {FIELD(m_MSParams.m_nCropY), {0, INT_MIN}},
        // Float edits take any number, negative ones included.
        {FIELD(m_MSParams.m_fScanOffsetX), {-12.5, -FLT_MAX, FLT_MAX}},
        {FIELD(m_MSParams.m_fScanOffsetY), {-0.001}},
        {FIELD(m_MSParams.m_fTiltX), {-5, -89.9}},
        {FIELD(m_MSParams.m_fTiltY), {-0.25, 45}},
        {FIELD(m_MSParams.m_fScanSizeX), {0, 1e4}},
        {FIELD(m_MSParams.m_fScanSizeY), {0}},
        {FIELD(m_MSParams.m_fScanRotation), {-180, 359.9}},
        {FIELD(m_MSParams.m_fAbsorption), {0, -0.1}},
        {FIELD(m_MSParams.m_fPrecessionMin), {-10, 0}},
        {FIELD(m_MSParams.m_fPrecessionMax), {0, 100}},
        {FIELD(m_MSParams.m_fPlasmonAngleE), {-1}},
        {FIELD(m_MSParams.m_fPlasmonPath), {0}},
        // Ranged integer edits at both ends.
        {FIELD(m_MSParams.m_nRepeatX), {1, 100}},
        {FIELD(m_MSParams.m_nRepeatY), {1, 100}},
        {FIELD(m_MSParams.m_nRepeatZ), {1, 0}},
        {FIELD(m_MSParams.m_nScanColumns), {1, 8192}},
        {FIELD(m_MSParams.m_nScanRows), {1, 8192}},
        {FIELD(m_MSParams.m_nRepeatsPerPixel), {1, 1000000}},
        {FIELD(m_MSParams.m_nReadoutPeriod), {0, INT_MAX}},
        {FIELD(m_MSParams.m_nPlasmonLevel), {0, 20}},
        {FIELD(m_MSParams.m_nPrecessionStep), {0, 9}},
        {FIELD(m_MSParams.m_nCalcType), {0, 2}},
        {FIELD(m_MSParams.m_nCPUThreadsMS), {0, kThreads}},
        {FIELD(m_MSParams.m_nCPUThreadsSlc), {0, kThreads}},
        {FIELD(m_MSParams.m_nGPU), {0, 4}},
        {FIELD(m_MSParams.m_b4dStemCrop), {1}},
        {FIELD(m_MSParams.m_b4dStemTiltAverage), {1}},
        // Main window and preferences; no result selected gives a result type of -1.
        {FIELD(m_nResultType), {-1, 0, 3}},
        {FIELD(m_nResultThickness), {0, 5000}},
        {FIELD(m_nObjectDisplay), {0, 4}},
        {FIELD(m_nProbeFunction), {0, 8}},
        {FIELD(m_nDetector), {0, 199}},
        {FIELD(m_nAberration), {0, 199}},
        {FIELD(m_nSaveFormat), {0, 6}},
        {FIELD(m_nSampleSetupTab), {0, 1}},
        {FIELD(m_nCalcSetupTab), {0, 3}},
        {FIELD(m_nStructureFileType), {0, 2}},
        {FIELD(m_nSlicingScheme), {0, 1}},
        {FIELD(m_fAberrationStep), {0.001, 1000}},
        {FIELD(m_bWarnResultLoss), {0}},
        {FIELD(m_bWarnSampling), {0}},
        {FIELD(m_bWarnClose), {0}},
        {FIELD(m_bToolTips), {0}},
        // Microscope and illumination.
        {FIELD(m_STEM.m_fApertureAsymmetry), {-0.999, 0.999}},
        {FIELD(m_STEM.m_fApertureAsymmetryDir), {-90}},
        {FIELD(m_STEM.m_nKernelSize), {0, 21}},
        {FIELD(m_STEM.m_fTiltX), {-10}},
        {FIELD(m_STEM.m_fTiltY), {-0.5}},
        {FIELD(m_STEM.m_fApertureShiftX), {-2}},
        {FIELD(m_STEM.m_fApertureShiftY), {-2}},
        {FIELD(m_STEM.m_fHighTension), {20, 3000}},
        {FIELD(m_STEM.m_nSourceProfile), {0, 3}},
        {FIELD(m_STEM.m_fAperture), {0, 100}},
        {FIELD(m_STEM.m_fFocusSpread), {0}},
        {FIELD(m_STEM.m_fSourceRadius), {0}},
        {FIELD(m_STEM.m_nAberrations), {0, 200}},
        {FIELD(m_STEM.m_afAberrations[1][0]), {-1e6, 5e4}},
        {FIELD(m_STEM.m_afAberrations[kAberrations - 1][1]), {-3.5}},
        {FIELD(m_STEM.m_Detectors[0].m_fTheta1), {0}},
        {FIELD(m_STEM.m_Detectors[0].m_fTheta2), {0, 1000}},
        {FIELD(m_STEM.m_Detectors[0].m_fPhi0), {-90}},
        {FIELD(m_STEM.m_Detectors[0].m_fPhi1), {270}},
        {FIELD(m_STEM.m_Detectors[0].m_fDcx), {-1.5}},
        {FIELD(m_STEM.m_Detectors[0].m_fDcy), {-1.5}},
        {FIELD(m_STEM.m_Detectors[0].m_nMoment), {0, 2}},
        // Display blocks: the options dialog's slider ends, the last palette, the largest zoom.
        {FIELD(m_pPVParams[8].m_fRangeMin), {-1e6}},
        {FIELD(m_pPVParams[8].m_fRangeMax), {1e6}},
        {FIELD(m_pPVParams[8].m_fContrast), {0.1, 10}},
        {FIELD(m_pPVParams[8].m_fGamma), {0.2, 5}},
        {FIELD(m_pPVParams[8].m_fBrightness), {-1, 1}},
        {FIELD(m_pPVParams[8].m_nPalette), {7}},
        {FIELD(m_pPVParams[8].m_nInfoBar), {2}},
        {FIELD(m_pObjPVParams[4].m_nRangeMode), {0, 2}},
        {FIELD(m_pObjPVParams[4].m_nViewNX), {1, 131072}},
        {FIELD(m_pObjPVParams[0].m_bWrap), {1}},
        {FIELD(m_MSParams.m_pPVParams[3].m_fModulo), {1}},
        {FIELD(m_MSParams.m_pPVParams[0].m_nSaveFilter), {9}},
        {FIELD(m_SVParams.m_nBackColor), {0, 4294967295.0}},
        {FIELD(m_SVParams.m_nBorderColor2), {0xFFFFFF}},
        {FIELD(m_SVParams.m_nScheme), {0, 6}},
        {FIELD(m_SVParams.m_nAlpha), {0, 255}},
        {FIELD(m_SVParams.m_fBorderWidth), {0, 36}},
        {FIELD(m_SVParams.m_fMinRadius), {0.001}},
        {FIELD(m_SVParams.m_fMaxRadius), {1}},
    };
    return cases;
}

} // namespace

// Runs a complete write and read for each single value, with a new folder and two new sets, so a
// failure in one case cannot disturb the next.
TEST(SettingsRoundTrip, EveryValueTheProgramProducesReadsBack)
{
    for (const Case& c : KeptValues()) {
        for (double value : c.values) {
            // The comparison sits in a lambda called from RoundTrip, so without the trace a
            // failure would not say which setting it concerns. Nine digits tell any two floats
            // apart; a ten-digit integer such as INT_MAX is rounded in this text, but not in the
            // comparison.
            SCOPED_TRACE(std::string(c.field.name) + " = " + Format("%.9g", value));
            RoundTrip([&](CMainParams& set) { c.field.set(set, value); },
                      [&](CMainParams& back) { EXPECT_EQ(c.field.get(back), Stored(value, c.field.isFloat)); });
        }
    }
}

// Covers values that are written but must not come back. RoundTrip still demands result 1 and an
// empty log, so the replacement has to happen silently and must not spoil the rest of the file.
TEST(SettingsRoundTrip, ValuesThatCannotBeUsedComeBackAsTheirReplacement)
{
    struct Replaced {
        Field field;
        double value;
        double replacement;
    };
    // NaN could not stand in KeptValues, because it compares unequal even to itself. The
    // replacement is not the same for each setting: a tilt becomes 0, while a cell edge becomes 1.
    // The thread bound of 16 comes from the reading set, where Prepare has put it.
    const Replaced cases[] = {
        // A float edit reads "nan" as a number; no setting has a use for it.
        {FIELD(m_MSParams.m_fTiltX), kNaN, 0},
        {FIELD(m_MSParams.m_fScanOffsetY), kNaN, 0},
        {FIELD(m_MSParams.m_fCellX), kNaN, 1},
        // A file from a machine with more processors: the bound of this one.
        {FIELD(m_MSParams.m_nCPUThreadsMS), 64, kThreads},
        // More coefficients than the record holds: the record's 200.
        {FIELD(m_STEM.m_nAberrations), 250, 200},
    };
    for (const Replaced& c : cases) {
        SCOPED_TRACE(std::string(c.field.name) + " = " + Format("%g", c.value));
        // The replacement is compared directly, without Stored: 0, 1, 16 and 200 are exact in
        // float and in int.
        RoundTrip([&](CMainParams& set) { c.field.set(set, c.value); },
                  [&](CMainParams& back) { EXPECT_EQ(c.field.get(back), c.replacement); });
    }
}

// Texts are compared in full, so a lost blank, a changed quote or a shortened path shows up.
// Blanks, apostrophes, non-ASCII bytes and a text in square brackets are the characters that could
// be taken for part of the file's own syntax.
TEST(SettingsRoundTrip, TextsReadBackAsWritten)
{
    using Member = std::string* (*)(CMainParams&);
    // Each accessor returns the address of the string, so one function serves for writing the
    // value and for reading it back. The literal with "\xb6" is split in two because a hex escape
    // takes in as many hex digits as follow; joined, the letters "de" would become part of the
    // escape.
    const std::vector<std::pair<Member, std::vector<std::string>>> cases = {
        {[](CMainParams& s) { return &s.m_strSaveFolder; }, {"", "/home/user/My Results/", " leading blank"}},
        {[](CMainParams& s) { return &s.m_strSaveTitle; }, {"img 01"}},
        {[](CMainParams& s) { return &s.m_MSParams.m_strStructureFile; },
         {"/data/Bob's cell (v2).cif", "/data/\xc3\xbcnic\xc3\xb6" "de.cel", "'[Main Parameters]'"}},
        {[](CMainParams& s) { return &s.m_MSParams.m_strOutFolder; }, {"/out dir/"}},
        {[](CMainParams& s) { return &s.m_MSParams.m_strOutName; }, {"scan 1"}},
        {[](CMainParams& s) { return &s.m_STEM.m_strDetectorFile; }, {"", "Bob's dets.prm", "/a b/'quoted'.prm"}},
        {[](CMainParams& s) { return &s.m_STEM.m_Detectors[0].m_strName; }, {"", "HAADF 'outer'"}},
        {[](CMainParams& s) { return &s.m_STEM.m_Detectors[0].m_strProfile; }, {"/p/sens it.txt"}},
    };
    for (const auto& [member, values] : cases) {
        for (const std::string& value : values) {
            SCOPED_TRACE(value);
            RoundTrip([&](CMainParams& set) { *member(set) = value; },
                      [&](CMainParams& back) { EXPECT_EQ(*member(back), value); });
        }
    }
}

// Changes many settings together, in contrast to the tests above, and ends by writing what was
// read a second time. This shows that a start without a sample neither makes the file unreadable
// nor costs the user the other settings in it.
TEST(SettingsRoundTrip, SetupFileAfterAStartWithAnEmptySampleKeepsTheUsersSettings)
{
    ScratchDir dir;
    TestLog log(dir.path());
    CMainParams set;
    Prepare(set, &log.log);

    // The user's microscope, detectors and preferences.
    CSTEMParams& stem = set.m_STEM;
    stem.m_fHighTension = 200.0f;
    // The wavelength is a field of its own and does not follow the high tension by itself here, so
    // both are set from the same 200 to keep the record consistent.
    stem.m_fWavelength = CSTEMParams::WavelengthFromHighTension(200.0f);
    stem.m_fAperture = 24.5f;
    stem.m_nSourceProfile = 3;
    stem.m_afAberrations[1][0] = -12.5f;
    stem.m_afAberrations[5][0] = 1.2e6f;
    // Emptied first, so that the three detectors added below are the whole list, whatever the
    // record started with.
    stem.m_Detectors.clear();
    // Naming std::tuple in the first entry fixes the element type; the two bare lists after it
    // could not be deduced alone.
    for (const auto& [name, inner, outer] : {std::tuple{"BF", 0.0f, 10.0f}, {"ABF", 11.0f, 22.0f}, {"HAADF", 70.0f, 200.0f}}) {
        // The reference is used within this pass alone, since the next emplace_back may move the
        // elements.
        CDetectorParams& d = stem.m_Detectors.emplace_back(&log.log);
        d.m_strName = name;
        d.m_fTheta1 = inner;
        d.m_fTheta2 = outer;
    }
    // The count is kept apart from the vector and has to be set by hand to match the three
    // entries.
    stem.m_nDetectors = 3;
    stem.m_strDetectorFile = "/home/user/dets.prm";
    set.m_bWarnSampling = 0;
    set.m_fAberrationStep = 0.1f;

    // No sample: no slices and an empty stack; the records changed as a calculation start does.
    CMultiSliceParams& ms = set.m_MSParams;
    // The scenario depends on this: with a slice in the list, the counts computed below would not
    // be 0.
    ASSERT_TRUE(ms.m_Slices.empty());
    ms.m_nObjectSlices = 0;
    ms.m_fSamplingX = ms.m_fCellX / static_cast<float>(ms.m_nNX);
    ms.m_fSamplingY = ms.m_fCellY / static_cast<float>(ms.m_nNY);
    ms.m_nSlices = static_cast<int>(ms.m_Slices.size());
    // The largest variation count of the slices. With an empty list the loop body never runs and 0
    // remains, which is the value that has to survive as m_nVariants.
    unsigned variants = 0;
    for (const CSliceParams& s : ms.m_Slices)
        variants = std::max(variants, s.m_nVariations);
    ms.m_nVariants = static_cast<int>(variants);
    ms.m_DetPlanesScan = {0};

    CMainParams back;
    Prepare(back, &log.log);
    EXPECT_EQ(WriteAndRead(set, back, dir), 1);
    EXPECT_TRUE(log.Messages().empty()) << log.Messages().front();
    // Compares the microscope record as a whole; the checks after it name single settings, so that
    // a failure points at one of them.
    EXPECT_EQ(back.m_STEM.IsEqual(stem), 1);
    EXPECT_EQ(back.m_STEM.m_strDetectorFile, "/home/user/dets.prm");
    EXPECT_EQ(back.m_STEM.m_nDetectors, 3);
    EXPECT_EQ(back.m_bWarnSampling, 0);
    // Accepts a distance of a few representable floats, unlike the exact comparisons used for the
    // table.
    EXPECT_FLOAT_EQ(back.m_fAberrationStep, 0.1f);
    EXPECT_EQ(back.m_MSParams.m_nSlices, 0);
    EXPECT_EQ(back.m_MSParams.m_nVariants, 0);
    EXPECT_EQ(back.m_MSParams.m_nObjectSlices, 0);

    // The file the next exit writes is the same file.
    ASSERT_EQ(back.WriteFile(dir.file("again.prm")), 1);
    // Comparing bytes also covers settings without a check of their own above. A value that
    // changed a little with each write and read would make the two files differ.
    EXPECT_EQ(ReadBytes(dir.path() / "again.prm"), ReadBytes(dir.path() / "Setup.prm"));
}

// Uses the stream functions of CSliceParams directly and not a whole Setup.prm. Each case starts
// from the same filled record and changes one aspect of it.
TEST(SettingsRoundTrip, SliceBlocksOfASeriesReadBack)
{
    // The slice series writer stores each slice's block beside its slice file; slices come from
    // the creation page (grids 32 .. 8192) or from slice files of any grid and variation count.
    struct SliceCase {
        const char* what;
        void (*set)(CSliceParams&);
    };
    // 4294967295 is the largest 32-bit unsigned value and would be lost if the count were read as
    // a signed int. The longest texts have 39 and 259 characters, which with the terminator make
    // 40 and 260.
    const SliceCase cases[] = {
        {"smallest grid of the creation page", [](CSliceParams& s) { s.m_nNX = s.m_nNY = 32; }},
        {"largest grid of the creation page", [](CSliceParams& s) { s.m_nNX = s.m_nNY = 8192; }},
        {"grid of a loaded slice file", [](CSliceParams& s) { s.m_nNX = 100000; s.m_nNY = 3; }},
        {"many variations", [](CSliceParams& s) { s.m_nVariations = 4294967295u; }},
        {"high tension not set", [](CSliceParams& s) { s.m_fHighTension = 0.0f; }},
        {"thin slice", [](CSliceParams& s) { s.m_fThickness = 1e-4f; }},
        {"empty title and file name", [](CSliceParams& s) { s.SetTitle(""); s.SetFileName(""); }},
        {"longest title and file name",
         [](CSliceParams& s) { s.SetTitle(std::string(39, 'T')); s.SetFileName("/" + std::string(258, 'f')); }},
    };
    for (const SliceCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        TestLog log(dir.path());
        CSliceParams out(&log.log);
        out.SetTitle("Si [110] 'a'");
        out.SetFileName("/data/Bob's slices/si_001.sli");
        out.m_nNX = 256;
        out.m_nNY = 128;
        out.m_nVariations = 8;
        // The floats set here have at most six significant digits, so they keep their value in a
        // "%g" text as well and can be compared exactly below. The negative sampling checks that
        // the sign is kept.
        out.m_fSamplingX = -0.0125f;
        out.m_fThickness = 0.192f;
        out.m_fHighTension = 300.0f;
        // Applied last, so that the case overrides the common values set above.
        c.set(out);
        {
            // The inner scope destroys the writing stream before the same path is opened for
            // reading.
            CStdioFile f;
            ASSERT_TRUE(f.Open(dir.file("s.slp"), CFile::modeCreate | CFile::modeWrite | CFile::typeText));
            ASSERT_EQ(out.Write(&f), 1);
        }
        CSliceParams in(&log.log);
        CStdioFile f;
        ASSERT_TRUE(f.Open(dir.file("s.slp"), CFile::modeRead));
        EXPECT_EQ(in.Read(&f), 1);
        EXPECT_STREQ(in.m_szTitle, out.m_szTitle);
        EXPECT_STREQ(in.m_szFileName, out.m_szFileName);
        EXPECT_EQ(in.m_nNX, out.m_nNX);
        EXPECT_EQ(in.m_nNY, out.m_nNY);
        EXPECT_EQ(in.m_nVariations, out.m_nVariations);
        EXPECT_EQ(in.m_fSamplingX, out.m_fSamplingX);
        EXPECT_EQ(in.m_fThickness, out.m_fThickness);
        EXPECT_EQ(in.m_fHighTension, out.m_fHighTension);
        EXPECT_TRUE(log.Messages().empty()) << log.Messages().front();
    }
}
