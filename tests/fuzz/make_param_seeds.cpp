// Writes the starting corpus of the parameter-file fuzz targets with the program's own writers:
// usage make_param_seeds FOLDER; one sub-folder per target.
#include "params/MainParams.h"

#include "ParamFuzz.h"
#include "tests/support/ParamFileText.h"
#include "ParamFuzzFormats.h"

#include <cstring>
#include <filesystem>
#include <iostream>

using namespace paramfuzz;

namespace {

// A user's microscope: 200 kV, three detectors with a profile and a moment, aberrations.
void UserMicroscope(CSTEMParams& stem)
{
    stem.m_fHighTension = 200.0f;
    stem.m_fWavelength = CSTEMParams::WavelengthFromHighTension(200.0f);
    stem.m_fApertureAsymmetry = -0.2f;
    stem.m_nAberrations = 24;
    stem.m_afAberrations[1][0] = -12.5f;
    stem.m_afAberrations[5][0] = 1.2e6f;
    stem.m_afAberrations[23][1] = -3.5f;
    stem.m_strDetectorFile = "/home/user/Bob's dets.prm";
    stem.m_Detectors.clear();
    const char* names[] = {"BF", "ABF", "HAADF"};
    for (int k = 0; k < 3; ++k) {
        CDetectorParams& d = stem.m_Detectors.emplace_back();
        d.m_strName = names[k];
        d.m_fTheta1 = 30.0f * static_cast<float>(k);
        d.m_fTheta2 = 30.0f * static_cast<float>(k) + 25.0f;
        d.m_fPhi0 = -45.0f * static_cast<float>(k);
        d.m_fDcx = -0.5f;
        d.m_nMoment = k;
    }
    stem.m_Detectors[2].m_strProfile = "/data/haadf profile.txt";
    stem.m_nDetectors = 3;
}

bool WriteBytes(const std::filesystem::path& path, const std::string& bytes)
{
    return WriteInput(path.string(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_param_seeds FOLDER\n";
        return 2;
    }
    const std::filesystem::path root = argv[1];
    for (const char* sub : {"setup", "microscope", "detectors", "aberrations", "profiles", "views"})
        std::filesystem::create_directories(root / sub);
    bool ok = true;

    // Setup.prm: the defaults, and a user's set after a calculation start with an empty sample.
    CMainParams defaults;
    defaults.AllocateViewParams(9);
    ok &= defaults.WriteFile((root / "setup" / "default.prm").string()) == 1;
    CMainParams user;
    user.AllocateViewParams(9);
    UserMicroscope(user.m_STEM);
    user.m_nResultType = -1;
    user.m_strSaveFolder = "/home/user/results/";
    user.m_SVParams.m_nScheme = 3;
    user.m_SVParams.ApplyColorScheme(3, 200);
    user.m_SVParams.m_pUserColors[8] = 0x123456;
    user.m_SVParams.m_pUserColorSet[8] = 1;
    user.m_pPVParams[2].m_nPalette = 7;
    user.m_pPVParams[2].m_fRangeMin = -1.5f;
    CMultiSliceParams& ms = user.m_MSParams;
    ms.m_nSlices = 0;
    ms.m_nVariants = 0;
    ms.m_nObjectSlices = 0;
    ms.m_nCropX = 0;
    ms.m_fScanOffsetX = -0.25f;
    ms.m_fTiltY = -1.5f;
    ms.m_nNX = 8192;
    ms.m_nRepeatX = 100;
    ms.m_nCalcType = 2;
    ms.m_strStructureFile = "/data/SrTiO3.cif";
    ok &= user.WriteFile((root / "setup" / "user.prm").string()) == 1;

    // Values that are no numbers where numbers belong, which the readers note with their texts and the
    // writers put back: hexadecimal, NaN, infinity, words, a float beyond its range, an aberration.
    {
        std::string unread = ReadAll((root / "setup" / "user.prm").string());
        const std::pair<const char*, std::pair<int, const char*>> lines[] = {
            {"Multislice Parameters", {21, "0x10"}},  {"Multislice Parameters", {43, "nan"}},
            {"Multislice Parameters", {40, "abc"}},   {"Multislice Parameters", {18, "inf"}},
            {"Microscope Parameters", {9, "1e39"}},   {"Microscope Parameters", {12, "-0x7"}},
            {"Microscope Parameters", {23, "1 abc 0x10"}}, {"Main Parameters", {1, "nan"}},
            {"Detector Parameters", {3, "two"}},
        };
        for (const auto& [block, change] : lines)
            if (!unread.empty())
                unread = testsupport::ReplaceValueLine(unread, block, change.first, change.second);
        ok &= !unread.empty() && WriteBytes(root / "setup" / "unread.prm", unread);
    }

    // Microscope presets: a default preset and the user's.
    std::vector<Preset> presets(2);
    presets[0].name = "default";
    presets[1].name = "user 200 kV";
    UserMicroscope(presets[1].stem);
    ok &= WritePresets((root / "microscope" / "MicroscopePresets.prm").string(), presets);

    // A detector list file, and one whose angles are no numbers.
    ok &= SaveList((root / "detectors" / "detectors.prm").string(), user.m_STEM.m_Detectors);
    ok &= WriteBytes(root / "detectors" / "unread.prm",
                     "'[Detector Parameters]'\r\n2016021801\r\n2\r\n"
                     "abc, 0x10, nan, inf, 1e39, , 'BF', ''\r\n10, 30, 0, 0, 0, 0, 'ADF', ''\r\n");

    // An aberration table: 28 little-endian floats.
    std::string table(112, '\0');
    for (int w = 0; w < 28; ++w) {
        const float v = static_cast<float>(w + 1) * (w % 2 ? -1.5f : 2.0f);
        std::memcpy(&table[static_cast<size_t>(w) * 4], &v, 4);
    }
    ok &= WriteBytes(root / "aberrations" / "table.aat", table);

    // A sensitivity profile: count and reference sample, then one sample per line.
    ok &= WriteBytes(root / "profiles" / "profile.txt", "8 3\r\n1\r\n0.95\r\n0.9\r\n0.8\r\n0.7\r\n0.6\r\n0.5\r\n0.4\r\n");
    // Counts that are no positive number, and one beyond the file: each is no profile.
    ok &= WriteBytes(root / "profiles" / "count_no_number.txt", "ssssss8 3\n1\n");
    ok &= WriteBytes(root / "profiles" / "count_negative.txt", "-20 3\n1\n");
    ok &= WriteBytes(root / "profiles" / "count_beyond_file.txt", "99999 3\n1\n");
    // Samples that are no decimal number, an empty line before a sample, a reference sample that is none.
    ok &= WriteBytes(root / "profiles" / "sample_no_number.txt", "3 1\r\n1\r\n0x10\r\n0.5abc\r\n");
    ok &= WriteBytes(root / "profiles" / "sample_after_gap.txt", "3 1\r\n1\r\n\r\n1\r\n\r\n");
    ok &= WriteBytes(root / "profiles" / "reference_no_number.txt", "3 nan\r\n1\r\n1\r\n1\r\n");
    // Text after a number, and a profile shorter than its count (which is one).
    ok &= WriteBytes(root / "profiles" / "first_line_text_after.txt", "3 1 junk\r\n1\r\n1\r\n1\r\n");
    ok &= WriteBytes(root / "profiles" / "sample_text_after.txt", "3 1\r\n1\r\n0.5 abc\r\n1\r\n");
    ok &= WriteBytes(root / "profiles" / "short.txt", "5 1\r\n0.5\r\n0.5\r\n0.5\r\n");

    // Display settings as Setup.prm holds them: a probe-view list and the structure-view block.
    const std::string setup = ReadAll((root / "setup" / "user.prm").string());
    const size_t from = setup.find("'[StructureView Parameters]'");
    const size_t to = setup.find("'[Microscope Parameters]'");
    ok &= from != std::string::npos && to != std::string::npos;
    if (ok)
        ok &= WriteBytes(root / "views" / "structure.prm", "\x01" + setup.substr(from, to - from));
    {
        const std::string path = TempPath("list.prm");
        CStdioFile file;
        ok &= file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::typeText);
        CProbeViewParams lister;
        ok &= lister.WriteList(&file, user.m_pPVParams.get(), 5) == 1;
        file.Close();
        ok &= WriteBytes(root / "views" / "probe_views.prm", std::string(1, '\0') + ReadAll(path));
        std::filesystem::remove(path);
    }
    if (!ok)
        std::cerr << "make_param_seeds: a seed could not be written\n";
    return ok ? 0 : 1;
}
