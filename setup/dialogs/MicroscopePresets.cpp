// The preset part of the microscope dialog: the presets file, the sorted name list and the four commands.
#include "setup/dialogs/MicroscopeParameterDlg.h"

#include "platform/ReplaceFile.h"
#include "platform/ui/Services.h"
#include "setup/dialogs/DetectorListFile.h"
#include "setup/dialogs/EditTextDlg.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <numeric>

namespace {

// LoadPresets searches for this text inside the first string of the file, so changing it makes
// LoadPresets reject files written before.
const char* const kPresetTitle = "Microscope Parameter Presets";
const char* const kPresetCountComment = "Number of microscope parameter presets defined below";

// The order of a sorted drop-down list: letter case ignored first, then exact text.
bool SortsBefore(const std::string& a, const std::string& b)
{
    // Takes unsigned char because std::tolower is undefined for negative values, which a plain
    // char above 127 can be.
    const auto lower = [](unsigned char c) { return std::tolower(c); };
    const bool less = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                                   [&](char x, char y) { return lower(x) < lower(y); });
    const bool greater = std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(),
                                                      [&](char x, char y) { return lower(x) < lower(y); });
    // Exact text decides only when neither name comes first with case ignored. "Alpha" and "alpha"
    // tie, and 'A' (65) is below 'a' (97), so "Alpha" goes first. Equal names give false both
    // ways, as std::stable_sort requires.
    return less || (!greater && a < b);
}

}  // namespace

// A preset counts only with both its record and its name, so the shorter vector sets the limit: 3
// records and 2 names give 2. Indexes below this result are valid in both vectors.
int CMicroscopeParameterDlg::ListedPresets() const
{
    return static_cast<int>(std::min(m_Presets.size(), m_PresetNames.size()));
}

// Folders "/data" and "/data/" both give "/data/MicroscopePresets.prm". An empty folder gives the
// bare file name, which is relative to the current directory.
std::string CMicroscopeParameterDlg::PresetFilePath() const
{
    if (m_strDataFolder.empty())
        return kPresetFileName;
    if (m_strDataFolder.back() == '/')
        return m_strDataFolder + kPresetFileName;
    return m_strDataFolder + "/" + kPresetFileName;
}

// Returns 1 for a complete read or a missing file, 0 otherwise. The lists are cleared only after
// title and version are accepted, so a rejected header leaves them as they were.
int CMicroscopeParameterDlg::LoadPresets()
{
    const std::string path = PresetFilePath();
    // Whatever goes wrong below, an existing file is kept before it is first overwritten.
    m_bKeepPresetFile = CFile::Exists(path);
    // Before the first OK there is no file yet: nothing has failed, the list starts empty.
    std::error_code ec;
    // symlink_status does not follow links: a link to a missing target is not "not found" and goes
    // on to Open, as does a path whose status cannot be determined.
    if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found) {
        Log("No microscope parameter presets yet; OK creates the file [" + path + "].");
        return 1;
    }
    CStdioFile file;
    if (!file.Open(path, CFile::modeRead | CFile::typeText)) {
        Log("Error: Failed to open microscope parameter preset file [" + path + "].");
        return 0;
    }
    Log("Loading microscope parameter presets from file [" + path + "].");

    CParamBlock lines(m_pLog);
    lines.m_nCommentColumn = 40;
    std::string title, version;
    if (!lines.ReadString(&file, title) || !lines.ReadString(&file, version)) {
        Log("Error: failed to read microscope parameter presets from file [" + path + "].");
        return 0;
    }
    if (title.find(kPresetTitle) == std::string::npos) {
        Log("Error: invalid file format, failed to read microscope parameter presets from file [" + path + "].");
        return 0;
    }
    // Must match kPresetFileVersion, which SavePresets writes after the word "Version"; change
    // both together.
    if (version.find("2013041001") == std::string::npos) {
        Log("Error: unknown format version, failed to read microscope parameter presets from file [" + path + "].");
        return 0;
    }

    m_Presets.clear();
    m_PresetNames.clear();
    // The count comes from the file; the lists grow only with presets actually read. A count that is
    // no number reads none, and the file is kept.
    int64_t count = 0;
    bool ok = lines.ReadCount(&file, count) != 0;
    for (int64_t i = 0; ok && i < count; ++i) {
        CSTEMParams preset(m_pLog);
        preset.m_nCommentColumn = 40;
        // Defaults go in before Read, so a value that Read does not set is still defined.
        preset.SetDefaults();
        std::string name;
        ok = lines.ReadString(&file, name) && preset.Read(&file);
        // Record and name are added together or not at all, which keeps their indexes equal. If
        // the third of five presets fails, the first two stay listed and the result is 0.
        if (ok) {
            m_Presets.push_back(preset);
            m_PresetNames.push_back(name);
        }
    }
    file.Abort();
    if (!ok) {
        Log("Error: failed to read microscope parameter presets from file [" + path + "].");
        return 0;
    }
    // Reached only after a full read. Each earlier failure leaves the flag as set above, so
    // SavePresets copies the file before replacing it, possibly with a shorter list.
    m_bKeepPresetFile = false;
    return 1;
}

// Writes title, version, count, then name and parameters of each preset, the order LoadPresets
// reads them in. Returns 0 without touching the presets file if the needed backup cannot be made.
int CMicroscopeParameterDlg::SavePresets()
{
    const std::string path = PresetFilePath();
    if (m_bKeepPresetFile && CFile::Exists(path)) {
        const std::string backup = path + ".bak";
        // Through a temporary file: a kill during the copy leaves the previous backup whole.
        CFileException error;
        if (!CopyFileReplacing(path, backup, &error)) {
            Log("Error: Failed to keep a copy of the unreadable microscope parameter preset file [" + path +
                "] as [" + backup + "], the file is left unchanged.");
            return 0;
        }
        Log("The microscope parameter preset file [" + path + "] could not be read and was kept as [" + backup + "].");
    }
    // Cleared once the backup exists, so another save does not copy the newly written file over
    // it.
    m_bKeepPresetFile = false;

    Log("Saving microscope parameter presets to file [" + path + "].");
    // The written count and the loop share this number, so the count always matches the pairs that
    // follow.
    const int n = ListedPresets();
    const int written = WriteFileReplacing(path, [&](CStdioFile* file) {
        CParamBlock lines(m_pLog);
        lines.m_nCommentColumn = 40;
        int ok = lines.WriteText(file, (std::string("'[") + kPresetTitle + "]'").c_str(), {});
        ok &= lines.WriteText(file, ("Version " + std::to_string(kPresetFileVersion)).c_str(), {});
        ok &= lines.WriteInt(file, n, kPresetCountComment);
        for (int i = 0; i < n; ++i) {
            ok &= lines.WriteString(file, m_PresetNames[static_cast<size_t>(i)], {});
            // &= works on bits: a success value of 2 would turn ok into 0, so the result is first
            // reduced to 1 or 0.
            ok &= m_Presets[static_cast<size_t>(i)].Write(file) ? 1 : 0;
        }
        return ok;
    });
    if (!written) {
        Log("Error: failed to write microscope parameter presets to file [" + path + "].");
        return 0;
    }
    return 1;
}

// Rebuilds the combo from the names and keeps the selected position, not the selected name. After
// deleting the last of three, position 2 is clamped to 1; an empty list gives -1.
void CMicroscopeParameterDlg::FillPresetList()
{
    auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_PRESETS));
    if (!combo)
        return;
    const int n = ListedPresets();
    int selection = -1;
    std::vector<std::string> names;
    if (n > 0) {
        selection = std::clamp(m_nPresetSel, 0, n - 1);
        std::vector<int> order(static_cast<size_t>(n));
        std::iota(order.begin(), order.end(), 0);
        // Sorts indexes, leaving both vectors in their stored order, which is also the order
        // SavePresets writes.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return SortsBefore(m_PresetNames[static_cast<size_t>(a)], m_PresetNames[static_cast<size_t>(b)]);
        });
        for (int i : order)
            names.push_back(m_PresetNames[static_cast<size_t>(i)]);
    }
    combo->SetStrings(names);
    m_nPresetSel = selection;
    combo->SetCurSel(selection);
}

// Turns the sorted position into a preset index by way of the text: with "beta" stored at 0 and
// "alpha" at 1, position 0 gives 1. Equal names give the first index. Callers must check for -1,
// returned without a selection, names or a visible dialog.
int CMicroscopeParameterDlg::FindPresetByName()
{
    auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_PRESETS));
    if (m_nPresetSel < 0 || !IsWindowVisible() || m_PresetNames.empty() || !combo)
        return -1;
    std::string name;
    combo->GetLBText(m_nPresetSel, name);
    const int n = ListedPresets();
    for (int i = 0; i < n; ++i)
        if (m_PresetNames[static_cast<size_t>(i)] == name)
            return i;
    return -1;
}

void CMicroscopeParameterDlg::OnSelchangePreset()
{
    // The controls are read first because FindPresetByName goes by m_nPresetSel, not by the
    // combo's own selection.
    SyncControls(TRUE);
    m_nPreset = FindPresetByName();
    SyncControls(FALSE);
}

void CMicroscopeParameterDlg::OnButtonApplyPreset()
{
    SyncControls(TRUE);
    m_nPreset = FindPresetByName();
    if (m_nPreset >= 0 && m_nPreset < static_cast<int>(m_Presets.size())) {
        // Replaces the whole working copy; edits not stored in a preset are lost.
        m_STEMParams = m_Presets[static_cast<size_t>(m_nPreset)];
        if (static_cast<size_t>(m_nPreset) < m_PresetNames.size())
            m_STEMParams.NameSource(ValueSource::Preset(m_PresetNames[static_cast<size_t>(m_nPreset)]));
        m_bProbeChanged = 1;
    }
    SyncControls(FALSE);
}

// Overwrites the selected preset with the working copy and keeps its name, so the list needs no
// refill. Reading the controls first lets the latest entries into the preset.
void CMicroscopeParameterDlg::OnButtonModifyPreset()
{
    SyncControls(TRUE);
    m_nPreset = FindPresetByName();
    if (m_nPreset >= 0 && m_nPreset < static_cast<int>(m_Presets.size()))
        m_Presets[static_cast<size_t>(m_nPreset)] = m_STEMParams;
    SyncControls(FALSE);
}

void CMicroscopeParameterDlg::OnButtonDeletePreset()
{
    SyncControls(TRUE);
    m_nPreset = FindPresetByName();
    // Bounded by ListedPresets, not by m_Presets alone, because the same index is erased from both
    // vectors.
    if (m_nPreset >= 0 && m_nPreset < ListedPresets()) {
        m_Presets.erase(m_Presets.begin() + m_nPreset);
        m_PresetNames.erase(m_PresetNames.begin() + m_nPreset);
        m_Presets.shrink_to_fit();
        m_PresetNames.shrink_to_fit();
        FillPresetList();
    }
    SyncControls(FALSE);
}

void CMicroscopeParameterDlg::OnButtonAddPreset()
{
    SyncControls(TRUE);
    CEditTextDlg prompt(this);
    prompt.m_strLabel = "Preset Name:";
    for (bool again = true; again;) {
        // The loop ends unless a refused name or a Yes below asks for another round.
        again = false;
        if (prompt.DoModal() != IDOK || prompt.m_strText.empty())
            break;
        // The presets file is line based like the detector list: such a name would not read back, and every
        // preset written after it would be lost at the next start.
        if (!FitsDetectorListText(prompt.m_strText)) {
            MessageBox("Preset names cannot contain single quotes or line breaks, "
                       "they would not read back from the presets file.",
                       "Preset name not allowed", MB_OK | MB_ICONWARNING);
            again = true;
            continue;
        }
        int existing = -1;
        const int n = ListedPresets();
        for (int i = 0; i < n; ++i)
            if (m_PresetNames[static_cast<size_t>(i)] == prompt.m_strText)
                existing = i;
        if (existing < 0) {
            CSTEMParams preset(m_STEMParams.m_pLog);
            preset.m_nCommentColumn = 40;
            preset = m_STEMParams;
            // Entries behind the listed ones (never listed, never written) give way to the new pair.
            m_Presets.resize(static_cast<size_t>(n), CSTEMParams(m_pLog));
            m_PresetNames.resize(static_cast<size_t>(n));
            m_Presets.push_back(preset);
            m_PresetNames.push_back(prompt.m_strText);
            break;
        }
        // Yes prompts again, No overwrites the preset of that name, and Cancel ends the loop with
        // the presets unchanged.
        const int answer = MessageBox("The name you specified already exists.\nDo you want to specify a different name?\n",
                                      "Preset name collision", MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDYES)
            again = true;
        else if (answer == IDNO)
            m_Presets[static_cast<size_t>(existing)] = m_STEMParams;
    }
    FillPresetList();
    SyncControls(FALSE);
}
