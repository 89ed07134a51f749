// Setup.prm: the whole parameter set, read once at start and written at the normal exit.
#include "app/dialogs/KorvelDlg.h"

#include "params/ScanDiffraction.h"
#include "platform/Format.h"
#include "platform/ReplaceFile.h"
#include "sample/dialogs/MSSetupCreateSlcDlg.h"
#include "setup/dialogs/MicroscopeParameterDlg.h"

#include <algorithm>
#include <filesystem>

int CKorvelDlg::LoadSetupFile()
{
    const std::string path = SetupFilePath();
    CStdioFile file;
    CFileException error;
    if (path.empty() || !file.Open(path, CFile::modeRead | CFile::typeText | CFile::shareDenyWrite, &error)) {
        AddStatusMessage("Warning: Standard parameter file not found. Running with default presets.");
        UseKnownAberrations();
        return 0;
    }
    const int ok = m_Params.Read(&file);
    file.Close();
    if (!ok) {
        AddStatusMessage("Warning: Reading parameter file failed. Running with default presets.");
        m_Params.SetDefaults();
        UseKnownAberrations();
        KeepUnreadableSetupFile();
        return 0;
    }

    // Selections that index fixed tables, whatever the file says.
    if (m_Params.m_nProbeFunction < 0 || m_Params.m_nProbeFunction >= QProbeGen::kNumProbeFunctions)
        m_Params.m_nProbeFunction = 0;
    int& calcType = m_Params.m_MSParams.m_nCalcType;
    calcType = std::clamp(calcType, 0, 2);
    m_Params.m_nResultType = std::clamp(m_Params.m_nResultType, 0, 3);
    m_Params.m_nObjectDisplay = std::clamp(m_Params.m_nObjectDisplay, 0, 4);

    m_bToolTips = m_Params.m_bToolTips;
    m_Params.NameSource(ValueSource::kSetupFile);
    UseKnownAberrations();
    AddStatusMessage(Format("Parameters loaded from file [%s].", path.c_str()));
    ReportUnreadValues(path);
    return 1;
}

void CKorvelDlg::ReportUnreadValues(const std::string& path)
{
    // Each stays as the file had it: a run or slice creation that would use it refuses it by its name.
    for (const auto& [field, text] : m_Params.UnreadFields())
        AddStatusMessage(Format("Warning: %s in [%s] is \"%s\", which is no value it takes.", field.c_str(),
                                path.c_str(), text.c_str()));
}

void CKorvelDlg::LoadSettingsStructure()
{
    const std::string& path = m_Params.m_MSParams.m_strStructureFile;
    if (path.empty() || !m_MultiSlice.IsLoaded())
        return;
    std::string why;
    if (CMSSetupCreateSlcDlg::LoadSettingsStructure(&m_MultiSlice, m_Params, m_pLog, &why))
        AddStatusMessage(Format("Structure loaded from file [%s].", path.c_str()));
    else
        AddStatusMessage(Format("Warning: Failed to load the structure from file [%s]. %s", path.c_str(), why.c_str()));
}

void CKorvelDlg::UseKnownAberrations() { m_Params.m_STEM.SetAberrationCount(m_ProbeGen.GetNumAberrations()); }

void CKorvelDlg::RemoveInterruptedSaves(const std::string& folder)
{
    // Only files last written before this start: a save another running copy makes now is spared.
    std::vector<std::string> notes;
    for (const std::string& removed : RemoveLeftoverTemporaries(folder, &notes))
        Log(Format("Removed [%s], left by an interrupted save.", removed.c_str()));
    for (const std::string& note : notes)
        AddStatusMessage(note);
}

void CKorvelDlg::RemoveInterruptedOutputSaves()
{
    const std::string folder = ScanDiffractionFolder(m_Params.m_MSParams);
    std::error_code ec;
    // The data folder was cleared at the start already.
    if (!m_strDataFolder.empty() &&
        std::filesystem::equivalent(folder.empty() ? std::string(".") : folder, m_strDataFolder, ec))
        return;
    RemoveInterruptedSaves(folder);
}

void CKorvelDlg::KeepUnreadableSetupFile()
{
    const std::string path = SetupFilePath();
    const std::string copy = path + ".bak";
    // Through a temporary file: a kill during the copy leaves the previous backup whole.
    CFileException error;
    if (CopyFileReplacing(path, copy, &error)) {
        AddStatusMessage(Format("Warning: The unreadable parameter file was kept as [%s].", copy.c_str()));
        return;
    }
    m_bKeepSetupFile = 1;
    AddStatusMessage(Format("Warning: The unreadable parameter file could not be kept as [%s] and will not be "
                            "overwritten.",
                            copy.c_str()));
}

int CKorvelDlg::SaveSetupFile()
{
    const std::string path = SetupFilePath();
    if (path.empty() || m_bKeepSetupFile) {
        AddStatusMessage("Warning: Writing parameter file failed.");
        return 0;
    }
    // The new content replaces the old file only once it is complete.
    if (!m_Params.WriteFile(path)) {
        AddStatusMessage("Warning: Writing parameter file failed.");
        return 1;
    }
    Log(Format("Parameters saved to file [%s].", path.c_str()));
    return 1;
}
