/*
 * Keeps the multislice parameter record: stores it as a versioned text block, reads it back,
 * copies it and answers questions about the slice stack. One table, ValueLines, binds every stored
 * value to its member, and writing, reading, copying, repairing and naming of values all walk it
 * in the same order. Read checks title and version, presets what old files lack, reads the value
 * lines and display blocks, then replaces unusable values. The text of a replaced value survives
 * as a note keyed by the member's address, which Write puts back in place of the value until the
 * note is forgotten. Slices and stack are not part of the stored block and are empty after a read
 * that gets past the header.
 */
#include "params/MultiSliceParams.h"

#include "params/ScanDiffraction.h"
#include "params/SliceSeries.h"
#include "platform/Format.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <utility>

namespace {

constexpr const char* kTitle = "Multislice Parameters";
// Must also stand in kVersions, because Read refuses a version that is not listed there.
constexpr int kVersion = 2022041101;
// The one version whose files carry the object stack and the slices between the value lines and
// the display block; Read has to step over them.
constexpr int kVersionWithSlices = 2007121202;
// From this version on the block ends with a list of display blocks; older files end with a single
// one.
constexpr int kVersionBlockList = 2009111801;
// From this version on slice creation has its own thread count line; for older files Read takes
// over the multislice count.
constexpr int kVersionSliceThreads = 2021060901;

constexpr int kVersions[] = {2007121202, 2008080801, 2008081301, 2009052501, 2009091801, 2009111001,
                             2009111801, 2010112301, 2011052001, 2013040301, 2014051601, 2018051501,
                             2018121701, 2019101501, 2021060901, 2022041101};

// Exact match, not a range: a number between two listed versions or above the last one is refused,
// since the layout of such a file cannot be told.
bool IsKnownVersion(int version)
{
    return std::find(std::begin(kVersions), std::end(kVersions), version) != std::end(kVersions);
}

using Group = CMultiSliceParams::ValueGroup;

// One value line of the block, the first version that holds it, the name a user knows it by and the
// dialog that sets it; exactly one pointer is set.
struct ValueLine {
    // Read skips the line when this is greater than the file's version: a 2010112301 file has no
    // line for m_bFixAbsorption (2011052001), so that member keeps its preset.
    int since;
    float* f = nullptr;
    int* i = nullptr;
    unsigned* u = nullptr;
    std::string* s = nullptr;
    const char* name = "";
    // Selects the notes that ForgetUnread(group) drops once a dialog has taken its values.
    Group group = Group::None;
};

// The type of the member picks the overload and so the way the line is read and written. The other
// three pointers stay null, which the tests for f, i, u and otherwise s rely on.
ValueLine Line(int since, float* f, const char* name, Group group) { return {since, f, nullptr, nullptr, nullptr, name, group}; }
ValueLine Line(int since, int* i, const char* name, Group group) { return {since, nullptr, i, nullptr, nullptr, name, group}; }
ValueLine Line(int since, unsigned* u, const char* name, Group group) { return {since, nullptr, nullptr, u, nullptr, name, group}; }
ValueLine Line(int since, std::string* s, const char* name, Group group) { return {since, nullptr, nullptr, nullptr, s, name, group}; }

// The value lines in file order; shared by Write and Read so the two cannot drift apart.
std::array<ValueLine, 55> ValueLines(CMultiSliceParams& p)
{
    namespace R = InputRange;
    constexpr Group C = Group::Calculation, S = Group::Sample, P = Group::Preferences, N = Group::None;
    // The order is the file format: moving an entry makes existing files read into the wrong
    // members. A new value needs a new version as its first argument, that version in kVersions
    // and kVersion, a preset in Read for older files, and a larger array size. With a size greater
    // than the number of entries, the last lines would have four null pointers and Write would
    // dereference one.
    return {{
        Line(2007121202, &p.m_fSamplingX, "Sampling of the slices (x) [nm/pixel]", N),
        Line(2007121202, &p.m_fSamplingY, "Sampling of the slices (y) [nm/pixel]", N),
        Line(2009052501, &p.m_fTiltX, R::SampleTiltX.label, C),
        Line(2009052501, &p.m_fTiltY, R::SampleTiltY.label, C),
        Line(2007121202, &p.m_fScanOffsetX, R::ScanOffsetX.label, C),
        Line(2007121202, &p.m_fScanOffsetY, R::ScanOffsetY.label, C),
        Line(2007121202, &p.m_fScanSizeX, R::ScanSizeX.label, C),
        Line(2007121202, &p.m_fScanSizeY, R::ScanSizeY.label, C),
        Line(2009111801, &p.m_fScanRotation, R::ScanRotation.label, C),
        Line(2007121202, &p.m_nCalcType, "Calculation Type", N),
        Line(2007121202, &p.m_nObjectSlices, "Maximum Thickness", N),
        Line(2007121202, &p.m_nScanColumns, R::ScanColumns.label, C),
        Line(2007121202, &p.m_nScanRows, R::ScanRows.label, C),
        Line(2014051601, &p.m_bSliceReversed, R::ReversedSlicing.label, S),
        Line(2007121202, &p.m_bFocusSpread, "focus spread", C),
        Line(2007121202, &p.m_bSourceSize, "source size", C),
        Line(2007121202, &p.m_bAbsorptionPotentials, R::AbsorptionPotentials.label, S),
        Line(2008081301, &p.m_bDebyeWaller, R::DebyeWaller.label, S),
        Line(2009091801, &p.m_bFrozenLattice, R::FrozenLattice.label, S),
        Line(2011052001, &p.m_bFixAbsorption, R::FixAbsorption.label, S),
        Line(2009111001, &p.m_fAbsorption, R::Absorption.label, S),
        Line(2018121701, &p.m_fPrecessionMin, R::PrecessionMin.label, C),
        Line(2018121701, &p.m_fPrecessionMax, R::PrecessionMax.label, C),
        Line(2022041101, &p.m_nPrecessionStep, "Precession step", C),
        Line(2019101501, &p.m_bPlasmonMC, "plasmon scattering", C),
        Line(2019101501, &p.m_fPlasmonAngleE, R::PlasmonAngleE.label, C),
        Line(2019101501, &p.m_fPlasmonAngleC, R::PlasmonAngleC.label, C),
        Line(2019101501, &p.m_fPlasmonPath, R::PlasmonPath.label, C),
        Line(2019101501, &p.m_nPlasmonLevel, R::PlasmonLevel.label, C),
        Line(2007121202, &p.m_fCellX, "Supercell size (x) [nm]", N),
        Line(2007121202, &p.m_fCellY, "Supercell size (y) [nm]", N),
        Line(2007121202, &p.m_fCellZ, "Supercell size (z) [nm]", N),
        Line(2007121202, &p.m_nRepeatX, R::RepeatX.label, S),
        Line(2007121202, &p.m_nRepeatY, R::RepeatY.label, S),
        Line(2007121202, &p.m_nRepeatZ, "Supercell repetition (z)", N),
        Line(2018051501, &p.m_nGPU, "GPU", P),
        Line(2007121202, &p.m_nCPUThreadsMS, R::MultisliceProcesses.label, P),
        Line(2021060901, &p.m_nCPUThreadsSlc, R::SliceProcessesEntry.label, P),
        Line(2007121202, &p.m_nSlices, R::SliceCount.label, S),
        Line(2010112301, &p.m_nVariants, R::Variants.label, S),
        Line(2010112301, &p.m_nRepeatsPerPixel, R::Repeats.label, C),
        Line(2013040301, &p.m_nReadoutPeriod, R::ReadoutPeriod.label, C),
        Line(2007121202, &p.m_nNX, R::GridX.label, S),
        Line(2007121202, &p.m_nNY, R::GridY.label, S),
        Line(2007121202, &p.m_strStructureFile, "Structure file", S),
        Line(2021060901, &p.m_b4dStemPatterns, "4D-STEM diffraction patterns", C),
        Line(2021060901, &p.m_b4dStemAverage, "4D-STEM averaged pattern", C),
        Line(2022041101, &p.m_b4dStemTiltAverage, "4D-STEM tilt average", C),
        Line(2021060901, &p.m_b4dStemSpare1, "4D-STEM spare switch 1", C),
        Line(2021060901, &p.m_b4dStemSpare2, "4D-STEM spare switch 2", C),
        Line(2021060901, &p.m_b4dStemCrop, "Crop Diffraction Patterns", C),
        Line(2021060901, &p.m_nCropX, R::CropX.label, C),
        Line(2021060901, &p.m_nCropY, R::CropY.label, C),
        Line(2021060901, &p.m_strOutFolder, "4D-STEM output folder", C),
        Line(2021060901, &p.m_strOutName, "4D-STEM output name", C),
    }};
}

// The member a line holds, for its note.
const void* Member(const ValueLine& line)
{
    // The address identifies the value within one record, so tables built at different times for
    // the same record find the same note, while another record's table does not.
    return line.f ? static_cast<const void*>(line.f)
         : line.i ? static_cast<const void*>(line.i)
         : line.u ? static_cast<const void*>(line.u)
                  : static_cast<const void*>(line.s);
}

} // namespace

// Starts without a log and without display blocks; AllocateViewParams supplies the blocks.
CMultiSliceParams::CMultiSliceParams() : CParamBlock(nullptr)
{
    m_strName = kTitle;
    m_nVersion = kVersion;
    SetDefaults();
}

CMultiSliceParams::~CMultiSliceParams() = default;

// ReplaceUnusableValues takes its fallbacks from a newly built record, so a change here also
// changes what replaces an unusable value in a file. These values must therefore be usable
// themselves, for example at least 1 for the scan rows.
void CMultiSliceParams::SetValueDefaults()
{
    m_bFocusSpread = 0;
    m_bSourceSize = 0;
    m_bAbsorptionPotentials = 0;
    m_bFixAbsorption = 0;
    m_bDebyeWaller = 0;
    m_bFrozenLattice = 0;
    m_bPlasmonMC = 0;
    m_bSliceReversed = 0;
    m_b4dStemPatterns = 0;
    m_b4dStemAverage = 0;
    m_b4dStemTiltAverage = 0;
    m_b4dStemSpare1 = 0;
    m_b4dStemSpare2 = 0;
    m_b4dStemCrop = 0;
    m_fSamplingX = 0.01f;
    m_fSamplingY = 0.01f;
    m_fScanOffsetX = 0.0f;
    m_fScanOffsetY = 0.0f;
    m_fScanSizeX = 1.0f;
    m_fScanSizeY = 1.0f;
    m_fScanRotation = 0.0f;
    m_fCellX = 1.0f;
    m_fCellY = 1.0f;
    m_fCellZ = 1.0f;
    m_fTiltX = 0.0f;
    m_fTiltY = 0.0f;
    m_fAbsorption = 0.1f;
    m_fPrecessionMin = 0.0f;
    m_fPrecessionMax = 0.0f;
    m_nPrecessionStep = 0;
    m_fPlasmonAngleE = 0.0f;
    m_fPlasmonAngleC = 0.0f;
    m_fPlasmonPath = 0.0f;
    m_nCalcType = CalcScanImage;
    m_nObjectSlices = 1;
    m_nScanRows = 100;
    m_nScanColumns = 100;
    m_nRepeatX = 1;
    m_nRepeatY = 1;
    m_nRepeatZ = 1;
    m_nCPUThreadsMS = 1;
    m_nCPUThreadsSlc = 1;
    m_nGPU = 0;
    m_nSlices = 1;
    m_nVariants = 1;
    m_nRepeatsPerPixel = 1;
    m_nReadoutPeriod = 0;
    m_nPlasmonLevel = 0;
    m_strOutFolder.clear();
    m_strOutName.clear();
    m_nNX = 128;
    m_nNY = 128;
    m_nCropX = 128;
    m_nCropY = 128;
    m_strSource = m_strPreferenceSource = m_strSampleSource = ValueSource::kDefaults;
    // A note left behind would make Write put the old file text in the place of the default.
    ForgetUnread();
}

void CMultiSliceParams::SetDefaults()
{
    SetValueDefaults();
    m_Slices.clear();
    // The stack holds indices into m_Slices, so the two are emptied together.
    m_SliceStack.clear();
    m_SliceStack.shrink_to_fit();
}

// The old blocks are released before the new ones are requested, so pointers into them are invalid
// after the call even when it fails. On failure the array is null and the count 0, a state Write,
// Read and CopyFrom accept. A count of 0 succeeds with an empty array.
int CMultiSliceParams::AllocateViewParams(unsigned count)
{
    m_pPVParams.reset();
    m_nPVParams = 0;
    std::unique_ptr<CProbeViewParams[]> blocks(new (std::nothrow) CProbeViewParams[count]);
    if (!blocks)
        return 0;
    for (unsigned i = 0; i < count; ++i)
        blocks[i].m_pLog = m_pLog;
    m_pPVParams = std::move(blocks);
    m_nPVParams = count;
    return 1;
}

void CMultiSliceParams::CopyFrom(const CMultiSliceParams& src)
{
    // Without this test a copy onto itself would lose its slices, because m_Slices is cleared
    // before the source's slices are read.
    if (&src == this)
        return;
    // The stored values through the one list of them, so a new value line is copied as well.
    const int objectSlices = m_nObjectSlices;
    // Both tables have the same order, so index k names the same member in each, and the pointer
    // set in one is also the one set in the other.
    const auto mine = ValueLines(*this);
    const auto theirs = ValueLines(const_cast<CMultiSliceParams&>(src));  // only read
    for (size_t k = 0; k < mine.size(); ++k) {
        if (mine[k].f)
            *mine[k].f = *theirs[k].f;
        else if (mine[k].i)
            *mine[k].i = *theirs[k].i;
        else if (mine[k].u)
            *mine[k].u = *theirs[k].u;
        else
            *mine[k].s = *theirs[k].s;
    }
    // The loop has overwritten this with the source's value; the record keeps its own.
    m_nObjectSlices = objectSlices;
    m_strSliceFolder = src.m_strSliceFolder;
    m_strSliceName = src.m_strSliceName;
    m_strSource = src.m_strSource;
    m_strPreferenceSource = src.m_strPreferenceSource;
    m_strSampleSource = src.m_strSampleSource;

    m_SliceStack = src.m_SliceStack;
    m_DetPlanesScan = src.m_DetPlanesScan;
    m_DetPlanesProbe = src.m_DetPlanesProbe;
    m_DetPlanesPDif = src.m_DetPlanesPDif;

    if (m_pPVParams && src.m_pPVParams) {
        // The target is not resized: with 4 own blocks and 6 in the source the first 4 are copied,
        // with 6 own and 4 in the source the last 2 stay as they are.
        const unsigned n = std::min(m_nPVParams, src.m_nPVParams);
        for (unsigned i = 0; i < n; ++i)
            m_pPVParams[i].CopyFrom(src.m_pPVParams[i]);
    }

    // A snapshot serves thicknesses, labels and parameters: no phase gratings.
    m_Slices.clear();
    // Room for all slices at once, so that growing the vector does not move the slices already
    // filled.
    m_Slices.reserve(src.m_Slices.size());
    for (const CSliceParams& s : src.m_Slices) {
        CSliceParams& d = m_Slices.emplace_back(m_pLog);
        d.m_fSamplingX = s.m_fSamplingX;
        d.m_fSamplingY = s.m_fSamplingY;
        d.m_fThickness = s.m_fThickness;
        d.m_fHighTension = s.m_fHighTension;
        d.SetFileName(s.m_szFileName);
        d.SetTitle(s.m_szTitle);
        d.m_nNX = s.m_nNX;
        d.m_nNY = s.m_nNY;
        d.m_nVariations = s.m_nVariations;
        d.m_Structure = s.m_Structure;
    }
}

// Writes the current layout with every value line, also for a record that was read from an older
// version. The first failure ends the writing and gives 0, and what was written up to then stays
// in the file.
int CMultiSliceParams::Write(CStdioFile* file)
{
    if (!file) {
        Log("ERROR: Internal interface error while writing multislice parameters to file.");
        return 0;
    }
    const auto lines = ValueLines(*this);
    int ok = WriteHeader(file);
    for (const ValueLine& line : lines) {
        if (!ok)
            break;
        // A value the file held as no number goes back as it stood, until it is set.
        if (const std::string* text = UnreadText(Member(line)))
            ok = WriteString(file, *text, {});
        else if (line.f)
            ok = WriteFloat(file, *line.f, {});
        else if (line.i)
            ok = WriteInt(file, *line.i, {});
        else if (line.u)
            ok = WriteUInt(file, *line.u, {});
        else
            ok = WriteString(file, *line.s, {});
    }
    if (ok) {
        CProbeViewParams lister(m_pLog);
        ok = lister.WriteList(file, m_pPVParams.get(), m_nPVParams);
    }
    if (!ok) {
        Log("ERROR: Failed to write multislice parameters to file.");
        return 0;
    }
    return 1;
}

// What a failure leaves behind depends on where it happens. A null file or a wrong title leaves
// the values as they were, an unknown version sets the defaults, and a later failure keeps the
// lines read so far, with presets or earlier values in the rest. All of these return 0.
int CMultiSliceParams::Read(CStdioFile* file)
{
    if (!file) {
        Log("ERROR: Internal interface error while reading multislice parameter from file.");
        return 0;
    }
    std::string title;
    int version = 0;
    if (!ReadHeader(file, title, version) || title != kTitle) {
        Log("ERROR: Unexpected content while reading multislice parameters.");
        return 0;
    }
    if (!IsKnownVersion(version)) {
        Log("ERROR: Unsupported version of parameter file, proceeding with default parameters.");
        SetDefaults();
        return 0;
    }
    // Notes of an earlier read must go first, or UnreadFields would name them for this file and
    // Write would put them back.
    CParamBlock::ForgetUnread();

    // What older versions lack; deliberately not the defaults of SetDefaults.
    m_bDebyeWaller = m_bAbsorptionPotentials = m_bFixAbsorption = 0;
    m_fTiltX = m_fTiltY = 0.0f;
    // Files older than 2009091801 have no line for this and get 1, whereas a new record starts
    // with 0.
    m_bFrozenLattice = 1;
    m_bPlasmonMC = 0;
    m_fAbsorption = 0.0f;
    m_nVariants = 1;
    m_nRepeatsPerPixel = 1;
    m_nReadoutPeriod = 0;
    // The value is an index k for steps of k + 1 grid pixels, so files older than 2022041101 get
    // steps of 2 pixels, while a new record with 0 has steps of 1.
    m_nPrecessionStep = 1;
    m_fPlasmonAngleE = m_fPlasmonAngleC = m_fPlasmonPath = 0.0f;
    m_nPlasmonLevel = 0;
    m_nCPUThreadsMS = m_nCPUThreadsSlc = 1;
    m_nGPU = 0;
    m_bSliceReversed = 0;
    m_b4dStemPatterns = m_b4dStemAverage = m_b4dStemTiltAverage = 0;
    m_b4dStemSpare1 = m_b4dStemSpare2 = m_b4dStemCrop = 0;
    m_nCropX = m_nCropY = 128;
    m_strOutFolder.clear();
    m_strOutName.clear();

    const auto lines = ValueLines(*this);
    int ok = 1;
    for (const ValueLine& line : lines) {
        if (!ok)
            break;
        // Skipped without consuming a line of the file, which keeps the lines after it matched to
        // their members.
        if (line.since > version)
            continue;
        if (line.f)
            ok = ReadFloat(file, *line.f);
        else if (line.i)
            ok = ReadInt(file, *line.i);
        else if (line.u)
            ok = ReadUInt(file, *line.u);
        else
            ok = ReadString(file, *line.s);
    }

    if (version == kVersionWithSlices && ok) {
        // The stack and slices of the oldest version are skipped; a count never drives more than
        // the file holds: every entry consumes a line, and the first failure ends the loop.
        int64_t count = 0;
        ok = ReadCount(file, count);
        for (int64_t k = 0; ok && k < count; ++k) {
            std::string entry;
            ok = ReadString(file, entry);
        }
        if (ok)
            ok = ReadCount(file, count);
        // Takes each slice block in turn only to move the file position past it; its content is
        // dropped.
        CSliceParams scratch(m_pLog);
        for (int64_t k = 0; ok && k < count; ++k)
            ok = scratch.Read(file);
    }

    // Done for every version, so slices of the record's former set-up do not stay beside the
    // values just read.
    m_Slices.clear();
    m_SliceStack.clear();

    if (version < kVersionBlockList) {
        // The single display block of these files is read once and copied into each of the
        // record's own blocks.
        CProbeViewParams scratch(m_pLog);
        if (ok)
            ok = scratch.Read(file);
        for (unsigned i = 0; m_pPVParams && i < m_nPVParams; ++i)
            m_pPVParams[i].CopyFrom(scratch);
    } else {
        CProbeViewParams lister(m_pLog);
        // The list is read even after a failed value line; the &= keeps the earlier 0 in the
        // result.
        ok &= lister.ReadList(file, m_pPVParams.get(), m_nPVParams);
    }

    // Has to come after the value lines and before the clamping, so that the copied count is
    // bounded as well.
    if (version < kVersionSliceThreads)
        m_nCPUThreadsSlc = m_nCPUThreadsMS;
    // Kept at 1 or more because std::clamp needs a lower limit that does not exceed the upper one.
    // With a bound of 8, a stored 32 becomes 8 and a stored -1 becomes 0; 0 itself is accepted.
    const int bound = std::max(m_nMaxCPUThreads, 1);
    m_nCPUThreadsMS = std::clamp(m_nCPUThreadsMS, 0, bound);
    m_nCPUThreadsSlc = std::clamp(m_nCPUThreadsSlc, 0, bound);

    // Whatever the program wrote reads back: unusable values are replaced, never a failed block.
    ReplaceUnusableValues();
    // Tested after the replacement, so that even a read that broke off leaves numbers that can be
    // used.
    if (!ok) {
        Log("ERROR: Failed to read multislice parameters from file.");
        return 0;
    }
    return 1;
}

// A number is replaced when reading left a note for it, when it is a float that is not finite, or
// when it lies below its entry in the table of lowest values. Example: a stored m_nScanRows of 0
// is below 1, so the member becomes 100 and the note keeps "0", which Write puts back.
void CMultiSliceParams::ReplaceUnusableValues()
{
    // Only what no dialog or calculation of the program produces: a count of 0 slices or variants,
    // a crop or grid of 0 and negative offsets and tilts are settings and stay as read.
    const std::pair<const int*, int> lowest[] = {
        {&m_nNX, 0},         {&m_nNY, 0},         {&m_nScanRows, 1},         {&m_nScanColumns, 1},
        {&m_nRepeatX, 1},    {&m_nRepeatY, 1},    {&m_nRepeatsPerPixel, 1},  {&m_nPrecessionStep, 0},
    };
    CMultiSliceParams defaults;
    const auto mine = ValueLines(*this);
    const auto fallback = ValueLines(defaults);
    // Handles numbers only; the loop passes over string lines before it is called.
    auto text = [](const ValueLine& line) {
        return line.f ? Format("%g", static_cast<double>(*line.f))
             : line.i ? Format("%d", *line.i)
                      : Format("%u", *line.u);
    };
    for (size_t k = 0; k < mine.size(); ++k) {
        if (mine[k].s)
            continue;
        const std::string* unread = UnreadText(Member(mine[k]));
        bool unusable = unread || (mine[k].f && !std::isfinite(*mine[k].f));
        // For float and unsigned lines mine[k].i is null and equals none of the listed addresses,
        // so the && keeps it from being dereferenced.
        for (const auto& [member, low] : lowest)
            unusable = unusable || (member == mine[k].i && *mine[k].i < low);
        if (!unusable)
            continue;
        // The text is kept in a note, so that it is named where the value is used.
        const std::string was = unread ? *unread : text(mine[k]);
        if (mine[k].f)
            *mine[k].f = *fallback[k].f;
        else if (mine[k].i)
            *mine[k].i = *fallback[k].i;
        else
            *mine[k].u = *fallback[k].u;
        // A value that is a number but out of range gets its first note here, which makes
        // UnreadFields report it like a text that is no number.
        NoteUnread(Member(mine[k]), was);
        // The member already holds the default here, so text() gives the replacement. The line
        // number is the place in ValueLines counted from 1, not the line of the file, which has a
        // header and, in older versions, fewer lines.
        LogDebug(Format("Multislice parameters: value %s of line %zu cannot be used, the default %s is taken.",
                        was.c_str(), k + 1, text(mine[k]).c_str()));
    }
}

// Gives the fields in file order and includes the numbers that ReplaceUnusableValues refused. The
// const_cast is needed because ValueLines hands out writable pointers.
std::vector<std::pair<std::string, std::string>> CMultiSliceParams::UnreadFields() const
{
    std::vector<std::pair<std::string, std::string>> fields;
    for (const ValueLine& line : ValueLines(const_cast<CMultiSliceParams&>(*this)))  // only read
        if (const std::string* text = UnreadText(Member(line)))
            fields.emplace_back(line.name, *text);
    return fields;
}

// Leaves the members alone; from then on Write stores their values instead of the file's old text.
// Values of group None are not reached by forgetting a dialog's group.
void CMultiSliceParams::ForgetUnread(ValueGroup group)
{
    for (const ValueLine& line : ValueLines(*this))
        if (line.group == group)
            CParamBlock::ForgetUnread(Member(line));
}

// Read does not name the source itself, so the caller does it afterwards, when the notes of that
// read exist.
void CMultiSliceParams::NameSource(const std::string& source)
{
    m_strSource = m_strPreferenceSource = m_strSampleSource = source;
    NameUnreadSource(source);
}

// Each slice is compared with the first member of a group, in slice order, so the grouping depends
// on that order. For 0.2000, 0.2005 and 0.2012 nm the second joins the first, but the third is
// 0.0012 from 0.2000 and opens a group: indices 0, 0, 1 and a result of 2. sliceIndex needs room
// for every slice; thickness needs as many entries as the result, which a call with two null
// pointers tells beforehand.
int CMultiSliceParams::GetThicknessList(int* sliceIndex, float* thickness) const
{
    std::vector<float> distinct;
    for (size_t k = 0; k < m_Slices.size(); ++k) {
        const float t = m_Slices[k].m_fThickness;
        size_t d = 0;
        // Written as a negated less-than so that a thickness that is not a number matches nothing
        // and gets an entry of its own.
        while (d < distinct.size() && !(std::fabs(distinct[d] - t) < 0.001f))
            ++d;
        if (d == distinct.size())
            distinct.push_back(t);
        if (sliceIndex)
            sliceIndex[k] = static_cast<int>(d);
    }
    if (thickness)
        std::copy(distinct.begin(), distinct.end(), thickness);
    return static_cast<int>(distinct.size());
}

bool CMultiSliceParams::IsValidStackRange(int position) const
{
    // The sign is tested before the cast, which would turn a negative position into a huge index.
    if (m_Slices.empty() || position < 0 || static_cast<size_t>(position) >= m_SliceStack.size())
        return false;
    // All entries up to position are checked because GetThickness adds up each of them; a bad
    // entry further down does not matter.
    for (int k = 0; k <= position; ++k) {
        if (m_SliceStack[static_cast<size_t>(k)] >= m_Slices.size())
            return false;
    }
    return true;
}

// The entry at position is included: with slices of 0.2 and 0.3 nm and the stack 0, 1, 0, position
// 1 gives 0.5 nm and position 2 gives 0.7 nm.
float CMultiSliceParams::GetThickness(int position) const
{
    if (!IsValidStackRange(position))
        return 0.0f;
    float sum = 0.0f;
    for (int k = 0; k <= position; ++k)
        sum += m_Slices[m_SliceStack[static_cast<size_t>(k)]].m_fThickness;
    return sum;
}

std::string CMultiSliceParams::GetStackLabel(int position) const
{
    if (!IsValidStackRange(position))
        return "unknown";
    // Position 1 of a stack 0.5 nm thick up to there gives "0.50nm, #1"; the position counts from
    // 0.
    return Format("%.2fnm, #%d", static_cast<double>(GetThickness(position)), position);
}

std::string CMultiSliceParams::SeriesSliceFileName(const std::string& base, size_t index)
{
    return SliceSeriesFileName(base, index);
}

int CMultiSliceParams::SaveSliceData(std::string folder, const std::string& name)
{
    // Passes the record itself, not a copy, because saving sets the slices' file names and the
    // series folder and name in it.
    return WriteSliceSeries(*this, std::move(folder), name);
}

int CMultiSliceParams::SaveScanDiffraction(const float* data, std::array<int, 2> size, int planes,
                                           const std::string& suffix, float weight, CStagedFiles* set) const
{
    return WriteScanDiffraction(*this, data, size, planes, suffix, weight, set);
}

int CMultiSliceParams::SaveScanDiffractionMetadata(std::array<int, 2> size, int planes, const std::string& version,
                                                   float highTension, const ScanFrame* frame, CStagedFiles* set) const
{
    // A run passes the frame it kept from its start; without one the record's present frame is
    // described, which may have moved since.
    return WriteScanDiffractionMetadata(*this, frame ? *frame : GetScanFrame(), size, planes, version, highTension, set);
}
