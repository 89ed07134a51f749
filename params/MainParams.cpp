/*
 * Holds the program's settings and stores them as one versioned file: header, main block, two
 * lists of view blocks, then the structure view, m_STEM and m_MSParams. The table from MainLines
 * gives Write, Read and UnreadFields the same lines in the same order, and its version numbers let
 * Read take older files. View blocks point to the shared structure view and have to be allocated
 * before Read, which fills existing entries and creates none. Values that held no number are kept
 * as text, so that Write can put them back and UnreadFields can list them.
 */
#include "params/MainParams.h"

#include "params/LogFile.h"
#include "params/TesselFile.h"
#include "platform/Format.h"
#include "platform/ReplaceFile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

namespace {

constexpr const char* kTitle = "Main Parameters";
constexpr int kVersion = 2019101801;
constexpr int kVersionSingleBlocks = 2007110601;
constexpr int kVersionStructureView = 2015022301;
constexpr unsigned kObjectDisplays = 5;
constexpr unsigned kResultDisplays = 4;

// Read refuses a version that is not in this list, even one lying between two entries. A main line
// that comes with a new version needs its number here, in MainLines and in kVersion.
constexpr int kVersions[] = {2007110601, 2009111801, 2013032601, 2013040401, 2013041101,
                             2015022301, 2016011201, 2016030201, 2018110901, 2019101801};

// One line of the main block, the first version that holds it and the name a user knows it by;
// exactly one pointer is set.
struct MainLine {
    int since;
    float* f = nullptr;
    int* i = nullptr;
    std::string* s = nullptr;
    const char* name = "";
};

// The main block in file order; shared by Write and Read.
std::array<MainLine, 19> MainLines(CMainParams& p)
{
    // The order is that of the file, not of the versions: the calculation tab of 2019101801 stands
    // between two lines of 2016011201, and the two strings of 2013041101 come last. Moving an
    // entry would make existing files read into the wrong members.
    return {{
        {2007110601, &p.m_fAberrationStep, nullptr, nullptr, InputRange::AberrationStep.label},
        {2007110601, &p.m_fReserved, nullptr, nullptr, "Reserved setting"},
        {2007110601, nullptr, &p.m_nAberration, nullptr, "Selected aberration"},
        {2007110601, nullptr, &p.m_nProbeFunction, nullptr, "Probe display function"},
        {2009111801, nullptr, &p.m_nObjectDisplay, nullptr, "Object display"},
        {2013032601, nullptr, &p.m_nDetector, nullptr, "Selected detector"},
        {2013040401, nullptr, &p.m_nResultType, nullptr, "Result Type"},
        {2013040401, nullptr, &p.m_nResultThickness, nullptr, "Result thickness"},
        {2013041101, nullptr, &p.m_nSaveFormat, nullptr, "Save format"},
        {2016011201, nullptr, &p.m_nSampleSetupTab, nullptr, "Sample set-up tab"},
        {2019101801, nullptr, &p.m_nCalcSetupTab, nullptr, "Calculation set-up tab"},
        {2016011201, nullptr, &p.m_nStructureFileType, nullptr, "Structure file type"},
        {2016030201, nullptr, &p.m_nSlicingScheme, nullptr, InputRange::SlicingScheme.label},
        {2018110901, nullptr, &p.m_bWarnResultLoss, nullptr, "Warning before results are lost"},
        {2018110901, nullptr, &p.m_bWarnSampling, nullptr, "Warning on the sampling"},
        {2018110901, nullptr, &p.m_bWarnClose, nullptr, "Warning on closing"},
        {2019101801, nullptr, &p.m_bToolTips, nullptr, "Tool tips"},
        {2013041101, nullptr, nullptr, &p.m_strSaveFolder, "Save folder"},
        {2013041101, nullptr, nullptr, &p.m_strSaveTitle, "Save title"},
    }};
}

// count default blocks sharing the structure-view block, or null when memory runs out.
std::unique_ptr<CProbeViewParams[]> NewBlocks(unsigned count, CLogFile* log, CStructureViewParams* sv)
{
    // With nothrow a failed array allocation gives null instead of an exception; the loop
    // condition and the callers test for it.
    std::unique_ptr<CProbeViewParams[]> blocks(new (std::nothrow) CProbeViewParams[count]);
    for (unsigned i = 0; blocks && i < count; ++i) {
        blocks[i].m_pLog = log;
        // The block refers to the caller's structure view and does not copy it, so that object has
        // to stay in place as long as the blocks are used.
        blocks[i].m_pSVParams = sv;
    }
    return blocks;
}

} // namespace

CMainParams::CMainParams() : CParamBlock(nullptr)
{
    m_strName = kTitle;
    m_nVersion = kVersion;
    m_SVParams.Allocate();
    SetDefaults();
}

CMainParams::~CMainParams() = default;

void CMainParams::SetDefaults()
{
    m_fReserved = 10.0f;
    m_fAberrationStep = 1.0f;
    m_bWarnResultLoss = 1;
    m_bWarnSampling = 1;
    m_bWarnClose = 1;
    m_bToolTips = 1;
    m_nAberration = 0;
    m_nProbeFunction = 0;
    m_nObjectDisplay = 0;
    m_nDetector = 0;
    m_nResultType = 0;
    m_nResultThickness = 0;
    m_nSaveFormat = 1;
    m_nSampleSetupTab = 1;
    m_nCalcSetupTab = 0;
    m_nStructureFileType = 0;
    m_nSlicingScheme = 0;
    m_strSaveFolder.clear();
    m_strSaveTitle.clear();
    // Notes of unreadable text belong to the values just replaced, so they go too. The blocks in
    // m_pPVParams and m_pObjPVParams are not reset here.
    ForgetUnread();
    m_STEM.SetDefaults();
    m_MSParams.SetDefaults();
    m_SVParams.SetDefaults();
}

// Builds all three lists anew, so settings held in earlier blocks are lost. Only the length of
// m_pPVParams is up to the caller; with n = 0 it stays empty, which counts as success. A list that
// cannot be allocated ends with a count of 0, the others are still tried, and the result is 0.
int CMainParams::AllocateViewParams(unsigned n)
{
    m_pPVParams.reset();
    m_pObjPVParams.reset();
    m_nPVParams = 0;
    m_nObjPVParams = 0;
    int ok = 1;
    if (n > 0) {
        m_pPVParams = NewBlocks(n, m_pLog, &m_SVParams);
        if (m_pPVParams)
            m_nPVParams = n;
        else
            ok = 0;
    }
    m_pObjPVParams = NewBlocks(kObjectDisplays, m_pLog, &m_SVParams);
    if (m_pObjPVParams)
        m_nObjPVParams = kObjectDisplays;
    else
        ok = 0;
    m_MSParams.m_pPVParams = NewBlocks(kResultDisplays, m_MSParams.m_pLog, &m_SVParams);
    m_MSParams.m_nPVParams = m_MSParams.m_pPVParams ? kResultDisplays : 0;
    if (!m_MSParams.m_pPVParams)
        ok = 0;
    return ok;
}

// Each block has its own log pointer, so the new one is handed to all of them. Blocks allocated
// later take it from this record and from m_MSParams, so SetLog and AllocateViewParams can be
// called in either order.
void CMainParams::SetLog(CLogFile* log)
{
    m_pLog = log;
    m_STEM.m_pLog = log;
    m_SVParams.m_pLog = log;
    m_MSParams.m_pLog = log;
    for (unsigned i = 0; m_pPVParams && i < m_nPVParams; ++i)
        m_pPVParams[i].m_pLog = log;
    for (unsigned i = 0; m_pObjPVParams && i < m_nObjPVParams; ++i)
        m_pObjPVParams[i].m_pLog = log;
    for (unsigned i = 0; m_MSParams.m_pPVParams && i < m_MSParams.m_nPVParams; ++i)
        m_MSParams.m_pPVParams[i].m_pLog = log;
}

int CMainParams::WriteStructureView(CStdioFile* file)
{
    CStructureViewParams& sv = m_SVParams;
    // Later values are still written after a failure, and the results are joined bit by bit. That
    // works only while each call returns 0 or 1: a return of 2 would turn the result into 0. The
    // order of values has to match what m_SVParams.Read expects.
    int ok = sv.WriteHeader(file);
    ok &= sv.WriteUInt(file, sv.m_nBackColor, {});
    ok &= sv.WriteUInt(file, sv.m_nBorderColor, {});
    ok &= sv.WriteUInt(file, sv.m_nBorderColor2, {});
    ok &= sv.WriteInt(file, sv.m_nScheme, {});
    ok &= sv.WriteInt(file, sv.m_nAlpha, {});
    ok &= sv.WriteFloat(file, sv.m_fBorderWidth, {});
    ok &= sv.WriteFloat(file, sv.m_fBorderWidth2, {});
    ok &= sv.WriteFloat(file, sv.m_fMinRadius, {});
    ok &= sv.WriteFloat(file, sv.m_fMaxRadius, {});
    ok &= sv.WriteColorList(file);
    if (!ok)
        sv.Log("ERROR: Failed to write structure view parameters to file.");
    return ok;
}

int CMainParams::Write(CStdioFile* file)
{
    if (!file) {
        Log("ERROR: Internal interface error while writing main parameters to file.");
        return 0;
    }
    int ok = WriteHeader(file);
    for (const MainLine& line : MainLines(*this)) {
        if (!ok)
            break;
        // A value the file held as no number goes back as it stood, until it is set.
        const std::string* text = line.s ? nullptr : UnreadText(line.f ? static_cast<const void*>(line.f) : line.i);
        // Notes are found by the address of the member, which is why the table has to point into
        // this very record. Strings have no such note, since any text is a valid value for them.
        if (text)
            ok = WriteString(file, *text, {});
        else if (line.f)
            ok = WriteFloat(file, *line.f, {});
        else if (line.i)
            ok = WriteInt(file, *line.i, {});
        else
            ok = WriteString(file, *line.s, {});
    }
    // Serves only for its list methods; the blocks to write are passed in by pointer and count.
    // From here on each part is written only if the one before it succeeded.
    CProbeViewParams lister(m_pLog);
    if (ok)
        ok = lister.WriteList(file, m_pPVParams.get(), m_nPVParams);
    if (ok)
        ok = lister.WriteList(file, m_pObjPVParams.get(), m_nObjPVParams);
    if (ok)
        ok = WriteStructureView(file);
    if (ok)
        ok = m_STEM.Write(file);
    if (ok)
        ok = m_MSParams.Write(file);
    if (!ok) {
        Log("ERROR: Failed to write main parameters to file.");
        return 0;
    }
    return 1;
}

int CMainParams::WriteFile(const std::string& path)
{
    return WriteFileReplacing(path, [this](CStdioFile* file) { return Write(file); });
}

int CMainParams::Read(CStdioFile* file)
{
    if (!file) {
        Log("ERROR: Internal interface error while reading main parameter from file.");
        return 0;
    }
    std::string title;
    int version = 0;
    if (!ReadHeader(file, title, version) || title != kTitle) {
        Log("ERROR: Unexpected content while reading main parameters.");
        return 0;
    }
    // Defaults come before the version check and before any value is read, so that lines an older
    // file lacks keep a defined value. An unsupported version therefore leaves the record at its
    // defaults, while a wrong title returns earlier and keeps the current settings. A failure
    // further down leaves the values read so far.
    SetDefaults();
    if (std::find(std::begin(kVersions), std::end(kVersions), version) == std::end(kVersions)) {
        Log("ERROR: Unsupported version of parameter file.");
        return 0;
    }

    int ok = 1;
    for (const MainLine& line : MainLines(*this)) {
        if (!ok)
            break;
        // No line is taken from the file for a skipped entry. Version 2013041101 holds 11 of the
        // 19 lines, and m_bToolTips, for example, keeps its default of 1.
        if (line.since > version)
            continue;
        if (line.f)
            ok = ReadFloat(file, *line.f);
        else if (line.i)
            ok = ReadInt(file, *line.i);
        else
            ok = ReadString(file, *line.s);
    }

    if (version == kVersionSingleBlocks) {
        // One block for all probe functions, one for all object displays.
        CProbeViewParams scratch(m_pLog);
        // Both blocks are read even when there are no entries to receive them, because the rest of
        // the file follows behind them. The second read reuses scratch, so the first block has to
        // be copied out before it.
        ok &= scratch.Read(file);
        for (unsigned i = 0; m_pPVParams && i < m_nPVParams; ++i)
            m_pPVParams[i].CopyFrom(scratch);
        ok &= scratch.Read(file);
        for (unsigned i = 0; m_pObjPVParams && i < m_nObjPVParams; ++i)
            m_pObjPVParams[i].CopyFrom(scratch);
    } else {
        // A list with fewer blocks than entries fills the entries at its end.
        CProbeViewParams lister(m_pLog);
        ok &= lister.ReadList(file, m_pPVParams.get(), m_nPVParams);
        ok &= lister.ReadList(file, m_pObjPVParams.get(), m_nObjPVParams);
    }

    // Older files go straight on to the m_STEM block; reading a structure view from them would
    // consume its lines. The defaults set above stay in that case.
    if (version >= kVersionStructureView)
        ok &= m_SVParams.Read(file);
    ok &= m_STEM.Read(file);
    ok &= m_MSParams.Read(file);
    if (!ok) {
        Log("ERROR: Failed to read main parameters from file.");
        return 0;
    }
    return 1;
}

void CMainParams::NameSource(const std::string& source)
{
    // Belongs after Read, which drops the earlier notes and makes new ones.
    NameUnreadSource(source);
    m_STEM.NameSource(source);
    m_MSParams.NameSource(source);
}

std::vector<std::pair<std::string, std::string>> CMainParams::UnreadFields() const
{
    std::vector<std::pair<std::string, std::string>> fields;
    // MainLines hands out writable pointers because Read stores through them, so a const record
    // needs the cast to share the table.
    auto& self = const_cast<CMainParams&>(*this);  // only read
    for (const MainLine& line : MainLines(self)) {
        const void* member = line.f ? static_cast<const void*>(line.f) : static_cast<const void*>(line.i);
        if (line.s)
            continue;
        if (const std::string* text = UnreadText(member))
            fields.emplace_back(line.name, *text);
    }
    for (const auto& part : {m_STEM.UnreadFields(), m_MSParams.UnreadFields()})
        fields.insert(fields.end(), part.begin(), part.end());
    // The display settings: a value that held no number shows as its default.
    const auto display = [&](const CParamBlock& block) {
        // These notes are taken straight from each block, with one common name for all of them, as
        // no table here links display members to names.
        for (const CParamBlock::UnreadValue& note : block.m_UnreadValues)
            fields.emplace_back("Display setting", note.text);
    };
    display(m_SVParams);
    for (unsigned k = 0; m_pPVParams && k < m_nPVParams; ++k)
        display(m_pPVParams[k]);
    for (unsigned k = 0; m_pObjPVParams && k < m_nObjPVParams; ++k)
        display(m_pObjPVParams[k]);
    for (unsigned k = 0; m_MSParams.m_pPVParams && k < m_MSParams.m_nPVParams; ++k)
        display(m_MSParams.m_pPVParams[k]);
    return fields;
}

// Lists the slices whose high tension is more than 1 kV away from the microscope's. The list is a
// warning and not a failure: the result is 1 in either case.
int CMainParams::CheckHighTension()
{
    std::string list;
    for (size_t i = 0; i < m_MSParams.m_Slices.size(); ++i) {
        // At a setting of 200 kV a slice made for 201 kV passes and one for 201.5 kV is listed. A
        // slice value that is NaN compares false and is not listed.
        if (std::fabs(m_MSParams.m_Slices[i].m_fHighTension - m_STEM.m_fHighTension) > 1.0f) {
            if (!list.empty())
                list += ", ";
            // Slices are numbered from 0 in the message.
            list += Format("%zu", i);
        }
    }
    if (list.empty())
        return 1;
    const std::string message = "Warning: HIGH-TENSION INCONSISTENCY DETECTED.\r\n"
                                "The high-tension parameter of the following slices\r\n"
                                "deviates from the current setting: " +
                                list + ".";
    Log(message);
    // The callback may be unset; the log has the warning by then.
    if (m_ShowWarning)
        m_ShowWarning(message);
    return 1;
}

int CMainParams::WriteTesselFile(CStdioFile* file)
{
    return WriteTesselParameterFile(*this, file);
}
