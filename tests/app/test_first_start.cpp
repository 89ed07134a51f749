// A first start on an empty data folder: what the user sets in the quick row, in a dropped aberration
// table or in the microscope dialog reaches the run alike; the windows show the current values; the
// parameter records' warnings reach the user in a box; start-up leaves no error and no debris.
#include "AppFixture.h"

#include "platform/ReplaceFile.h"
#include "setup/dialogs/CalculationParameterDlg.h"
#include "setup/dialogs/MicroscopeIllumParamDlg.h"
#include "setup/dialogs/MicroscopeParameterDlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <sstream>

namespace {

using testsupport::ReadBytes;
using testsupport::WriteBytes;

constexpr int kGrid = 128;
constexpr float kCell = 4.0f;  // nm: 0.03125 nm pixels, frequencies up to 31 mrad at 300 kV

class FirstStart : public AppTest {
protected:
    // One vacuum slice of 0.2 nm, probe propagation at the middle of the cell on the CPU.
    static void SetUpVacuum(CKorvelDlg& dlg, float sliceKV = 300.0f)
    {
        CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
        ms.m_nNX = ms.m_nNY = kGrid;
        ms.m_nRepeatX = ms.m_nRepeatY = 1;
        ms.m_fCellX = ms.m_fCellY = kCell;
        ms.m_Slices.clear();
        CSliceParams& slice = ms.m_Slices.emplace_back(&dlg.m_Log);
        ASSERT_EQ(slice.Allocate(kGrid, kGrid, 1), 1);
        std::fill_n(slice.GetVariation(0), size_t(kGrid) * kGrid, CSliceParams::Complex(1.0f, 0.0f));
        slice.m_fThickness = 0.2f;
        slice.m_fHighTension = sliceKV;
        slice.m_fSamplingX = slice.m_fSamplingY = kCell / kGrid;
        ms.m_SliceStack = {0};
        ms.m_nObjectSlices = 1;
        ms.m_nReadoutPeriod = 0;
        ms.m_nCalcType = CalcProbePropagation;
        ms.m_nCPUThreadsMS = 1;
        ms.m_nGPU = 0;
        ms.m_fScanOffsetX = ms.m_fScanOffsetY = 0.5f * kCell;
        dlg.m_Params.m_bWarnResultLoss = 0;
        dlg.SetupObjectSliceList();
        dlg.SyncControls(0);
    }
    // The quick row as a user works it: choose the quantity, type the value(s).
    static void Quick(CKorvelDlg& dlg, int quantity, const std::string& x, const std::string& y = {})
    {
        EXPECT_TRUE(UserInput::SelectItem(Item(dlg, CKorvelDlg::IDC_QUICK_PARAM), quantity));
        EXPECT_TRUE(UserInput::Type(Item(dlg, CKorvelDlg::IDC_QUICK_VALUE1), x));
        if (!y.empty()) {
            EXPECT_TRUE(UserInput::Type(Item(dlg, CKorvelDlg::IDC_QUICK_VALUE2), y));
        }
    }
    static CMicroscopeParameterDlg* Microscope()
    {
        return dynamic_cast<CMicroscopeParameterDlg*>(CWnd::FromHandle(UiSession::Current().m_modalStack.back()));
    }
    // A 112-byte aberration table whose only non-zero word is the defocus.
    std::string DefocusTable(float defocus) const
    {
        std::string bytes(112, '\0');
        const uint32_t bits = std::bit_cast<uint32_t>(defocus);
        for (int b = 0; b < 4; ++b)
            bytes[size_t(b)] = char((bits >> (8 * b)) & 0xff);
        const std::string path = scratch.file("defocus.aat");
        WriteBytes(path, bytes);
        return path;
    }

    enum class How { Dialog, QuickRow, Table, Nothing };
    struct Run {
        std::vector<float> probe, cbed;  // intensities after the slice, real space and diffraction plane
        std::string summary;
    };
    // A first start (no Setup.prm, or an unreadable one), a 15 mrad aperture typed in the quick row,
    // a defocus of -50 nm set the way given, one probe propagation through vacuum.
    Run FirstStartProbe(How how, bool unreadableSetup)
    {
        std::filesystem::remove_all(DataFolder());
        if (unreadableSetup)
            WriteBytes(SetupPath(), "'[not a parameter file]'\r\n");
        Run run;
        CKorvelDlg dlg(Startup());
        ui->Then([&] {
            dlg.KillTimer(CKorvelDlg::kSplashTimer);
            SetUpVacuum(dlg);
            Quick(dlg, 1, "15");
            switch (how) {
            case How::Dialog:
                dlg.m_Params.m_fAberrationStep = 50.0f;  // the dialog's step, kept by the main window
                EXPECT_TRUE(UserInput::Click(Item(dlg, CKorvelDlg::IDC_BUTTON_MICROSCOPE)));
                break;
            case How::QuickRow: Quick(dlg, 2, "-50"); break;
            case How::Table: EXPECT_TRUE(UserInput::DropFiles(dlg.m_hWnd, {DefocusTable(-50.0f)})); break;
            case How::Nothing: break;
            }
        });
        if (how == How::Dialog) {
            // Defocus selected, one press of the X spin's down arrow with the step of 50 nm, OK.
            ui->Then([&] {
                CMicroscopeParameterDlg* micro = Microscope();
                ASSERT_NE(micro, nullptr);
                EXPECT_TRUE(UserInput::SelectItem(Item(*micro, CMicroscopeParameterDlg::IDC_ABERRATION), 1));
                EXPECT_TRUE(UserInput::Spin(Item(*micro, CMicroscopeParameterDlg::IDC_SPIN_X), false));
                EXPECT_EQ(micro->m_STEMParams.m_afAberrations[1][0], -50.0f);
                EXPECT_TRUE(UserInput::Click(Item(*micro, IDOK)));
            });
        }
        ui->Then([&] {
            run.summary = dlg.GetDlgItemText(CKorvelDlg::IDC_MICROSCOPE);
            EXPECT_EQ(dlg.m_Params.m_STEM.m_fAperture, 15.0f);
            EXPECT_TRUE(UserInput::Click(Item(dlg, CKorvelDlg::IDC_BUTTON_CALCULATE)));
            EXPECT_EQ(dlg.m_StatusHistory.back().rfind("- calculation finished (", 0), 0u) << dlg.m_StatusHistory.back();
            const size_t plane = size_t(kGrid) * kGrid;
            if (dlg.m_pWaveData && dlg.m_nWaveNX == unsigned(kGrid) && dlg.m_nWaveNY == unsigned(kGrid) &&
                dlg.m_nWavePlanes == 1u) {
                run.probe.assign(dlg.m_pWaveData, dlg.m_pWaveData + plane);
                run.cbed.assign(dlg.m_pWaveData + plane, dlg.m_pWaveData + 2 * plane);
            }
            dlg.EndDialog(IDCANCEL);
        });
        dlg.DoModal();
        return run;
    }
};

double Sum(const std::vector<float>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }
float Largest(const std::vector<float>& v) { return *std::max_element(v.begin(), v.end()); }
float LargestDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    float d = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
        d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

TEST_F(FirstStart, DefocusFromTheQuickRowOrADroppedTableActsAsIfSetInTheMicroscopeDialog)
{
    const Run reference = FirstStartProbe(How::Dialog, false);
    const Run focused = FirstStartProbe(How::Nothing, false);
    ASSERT_EQ(reference.probe.size(), size_t(kGrid) * kGrid);
    ASSERT_EQ(focused.probe.size(), reference.probe.size());
    EXPECT_NE(reference.summary.find("Defocus = -50.00 nm"), std::string::npos) << reference.summary;
    EXPECT_NE(focused.summary.find("Defocus = 0.00 nm"), std::string::npos) << focused.summary;

    // The vacuum probe carries the same current in focus and out of it, and its diffraction pattern is
    // the aperture's whatever the defocus; 50 nm x 15 mrad spreads the focused spot over about 0.75 nm,
    // so its peak drops by far more than a factor ten.
    EXPECT_NEAR(Sum(reference.probe), Sum(focused.probe), 1e-3 * Sum(focused.probe));
    EXPECT_LE(LargestDifference(reference.cbed, focused.cbed), 1e-4f * Largest(focused.cbed));
    EXPECT_LT(Largest(reference.probe), 0.1f * Largest(focused.probe));

    struct Case {
        const char* what;
        How how;
        bool unreadableSetup;
    };
    const Case cases[] = {
        {"quick row, no Setup.prm", How::QuickRow, false},
        {"quick row, unreadable Setup.prm", How::QuickRow, true},
        {"dropped table, no Setup.prm", How::Table, false},
        {"dropped table, unreadable Setup.prm", How::Table, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Run run = FirstStartProbe(c.how, c.unreadableSetup);
        ASSERT_EQ(run.probe.size(), reference.probe.size());
        EXPECT_NE(run.summary.find("Defocus = -50.00 nm"), std::string::npos) << run.summary;
        EXPECT_LE(LargestDifference(run.probe, reference.probe), 1e-5f * Largest(reference.probe));
        EXPECT_LE(LargestDifference(run.cbed, reference.cbed), 1e-5f * Largest(reference.cbed));
    }
}

TEST_F(FirstStart, AfterTheMicroscopeDialogTheQuickRowShowsItsValues)
{
    CKorvelDlg dlg(Startup());
    ui->Then([&] {
        dlg.KillTimer(CKorvelDlg::kSplashTimer);
        Quick(dlg, 4, "1", "2");
        EXPECT_EQ(dlg.m_Params.m_STEM.m_fTiltX, 1.0f);
        EXPECT_EQ(dlg.m_Params.m_STEM.m_fTiltY, 2.0f);
        EXPECT_TRUE(UserInput::Click(Item(dlg, CKorvelDlg::IDC_BUTTON_MICROSCOPE)));
    });
    ui->Then([&] {
        CMicroscopeParameterDlg* micro = Microscope();
        ASSERT_NE(micro, nullptr);
        EXPECT_TRUE(UserInput::Click(Item(*micro, CMicroscopeParameterDlg::IDC_ILLUM_SETUP)));
    });
    ui->Then([&] {
        auto* illum = dynamic_cast<CMicroscopeIllumParamDlg*>(CWnd::FromHandle(session->m_modalStack.back()));
        ASSERT_NE(illum, nullptr);
        EXPECT_TRUE(UserInput::Type(Item(*illum, CMicroscopeIllumParamDlg::IDC_TILTX), "5"));
        EXPECT_TRUE(UserInput::Type(Item(*illum, CMicroscopeIllumParamDlg::IDC_TILTY), "6"));
        EXPECT_TRUE(UserInput::Click(Item(*illum, IDOK)));
    });
    ui->Then([&] {
        CMicroscopeParameterDlg* micro = Microscope();
        ASSERT_NE(micro, nullptr);
        EXPECT_TRUE(UserInput::Click(Item(*micro, IDOK)));
    });
    ui->Then([&] {
        ASSERT_EQ(session->m_modalStack.size(), 1u);
        EXPECT_EQ(dlg.GetDlgItemText(CKorvelDlg::IDC_QUICK_VALUE1), "5");
        EXPECT_EQ(dlg.GetDlgItemText(CKorvelDlg::IDC_QUICK_VALUE2), "6");
        EXPECT_TRUE(UserInput::Type(Item(dlg, CKorvelDlg::IDC_QUICK_VALUE2), "7"));
        EXPECT_EQ(dlg.m_Params.m_STEM.m_fTiltX, 5.0f);
        EXPECT_EQ(dlg.m_Params.m_STEM.m_fTiltY, 7.0f);
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
}

// The quick row follows the record behind it: a sample mistilt set in Calculation Setup is what typing
// in the row goes on from, and what the run then starts with; a dropped table's defocus is shown.
TEST_F(FirstStart, AfterCalculationSetupOrADroppedTableTheQuickRowShowsTheirValues)
{
    CKorvelDlg dlg(Startup());
    const CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
    ui->Then([&] {
        dlg.KillTimer(CKorvelDlg::kSplashTimer);
        SetUpVacuum(dlg);
        Quick(dlg, 3, "1", "2");  // "Sample mistilt [deg]"
        EXPECT_EQ(ms.m_fTiltX, 1.0f);
        EXPECT_EQ(ms.m_fTiltY, 2.0f);
        EXPECT_TRUE(UserInput::Click(Item(dlg, CKorvelDlg::IDC_BUTTON_CALCSETUP)));
    });
    ui->Then([&] {
        auto* setup = dynamic_cast<CCalculationParameterDlg*>(CWnd::FromHandle(session->m_modalStack.back()));
        ASSERT_NE(setup, nullptr);
        EXPECT_TRUE(UserInput::SelectItem(Item(*setup, CCalculationParameterDlg::IDC_TAB), 0));
        EXPECT_TRUE(UserInput::Type(Item(setup->m_GeneralPage, CCalcParamGeneralDlg::IDC_TILTX), "5"));
        EXPECT_TRUE(UserInput::Type(Item(setup->m_GeneralPage, CCalcParamGeneralDlg::IDC_TILTY), "6"));
        EXPECT_TRUE(UserInput::Click(Item(*setup, IDOK)));
    });
    ui->Then([&] {
        ASSERT_EQ(session->m_modalStack.size(), 1u);
        EXPECT_EQ(dlg.GetDlgItemText(CKorvelDlg::IDC_QUICK_VALUE1), "5");
        EXPECT_EQ(dlg.GetDlgItemText(CKorvelDlg::IDC_QUICK_VALUE2), "6");
        EXPECT_TRUE(UserInput::Type(Item(dlg, CKorvelDlg::IDC_QUICK_VALUE2), "7"));
        // What the run starts with: its snapshot of the record, and the tilt it reports.
        EXPECT_TRUE(UserInput::Click(Item(dlg, CKorvelDlg::IDC_BUTTON_CALCULATE)));
        EXPECT_EQ(dlg.m_StatusHistory.back().rfind("- calculation finished (", 0), 0u) << dlg.m_StatusHistory.back();
        EXPECT_EQ(dlg.m_WaveMS.m_fTiltX, 5.0f);
        EXPECT_EQ(dlg.m_WaveMS.m_fTiltY, 7.0f);
        EXPECT_NE(ReadBytes(dlg.LogFilePath()).find("- applied object tilt: (5, 7) degree."), std::string::npos);

        // "Defocus [nm]" shown, then a table of -50 nm dropped on the window.
        Quick(dlg, 2, "-3");
        EXPECT_EQ(dlg.m_Params.m_STEM.m_afAberrations[1][0], -3.0f);
        EXPECT_TRUE(UserInput::DropFiles(dlg.m_hWnd, {DefocusTable(-50.0f)}));
        EXPECT_EQ(dlg.GetDlgItemText(CKorvelDlg::IDC_QUICK_VALUE1), "-50");
        // Typing on in the row starts from the table's value.
        EXPECT_TRUE(UserInput::Type(Item(dlg, CKorvelDlg::IDC_QUICK_VALUE1), "-50.5"));
        EXPECT_EQ(dlg.m_Params.m_STEM.m_afAberrations[1][0], -50.5f);
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
}

TEST_F(FirstStart, TheObjectViewHasItsContentRightAfterStartUp)
{
    // A Setup.prm that shows the summed phase of the object.
    {
        CKorvelDlg first(Startup());
        first.m_Params.m_nObjectDisplay = 2;
        ASSERT_EQ(first.SaveSetupFile(), 1);
    }
    CKorvelDlg dlg(Startup());
    ui->Then([&] {
        dlg.KillTimer(CKorvelDlg::kSplashTimer);
        ASSERT_NE(dlg.m_ObjectView.m_hWnd, nullptr);
        ASSERT_NE(dlg.m_pObjData, nullptr);
        EXPECT_EQ(dlg.m_ObjectView.m_pData, dlg.m_pObjData);
        EXPECT_EQ(dlg.m_ObjectView.m_nContent, 1);
        ASSERT_NE(dlg.m_ObjectView.m_pPVParams, nullptr);
        EXPECT_EQ(dlg.m_ObjectView.m_pPVParams, &dlg.m_Params.m_pObjPVParams[2]);
        EXPECT_EQ(dlg.m_ObjectView.m_pPVParams->m_nDataNX, int(dlg.m_nObjNX));
        EXPECT_EQ(dlg.m_ObjectView.m_pPVParams->m_nDataNY, int(dlg.m_nObjNY));
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
}

TEST_F(FirstStart, AHighTensionMismatchIsShownInABoxAtTheStartAndTheRunGoesOn)
{
    CKorvelDlg dlg(Startup());
    ui->Then([&] {
        dlg.KillTimer(CKorvelDlg::kSplashTimer);
        SetUpVacuum(dlg, 200.0f);
        ui->ExpectMessageBox("Warning: HIGH-TENSION INCONSISTENCY DETECTED.", IDOK);
        EXPECT_TRUE(UserInput::Click(Item(dlg, CKorvelDlg::IDC_BUTTON_CALCULATE)));
        ASSERT_EQ(ui->MessageBoxes().size(), 1u);
        const auto& box = ui->MessageBoxes()[0];
        EXPECT_NE(box.text.find("deviates from the current setting: 0."), std::string::npos) << box.text;
        EXPECT_EQ(box.type & MB_ICONMASK, UINT(MB_ICONWARNING));
        EXPECT_EQ(dlg.m_StatusHistory.back().rfind("- calculation finished (", 0), 0u) << dlg.m_StatusHistory.back();
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
    EXPECT_NE(ReadBytes(DataFolder() + "Log.txt").find("Warning: HIGH-TENSION INCONSISTENCY DETECTED."),
              std::string::npos);
}

TEST_F(FirstStart, AFirstStartAndItsFirstMicroscopeSetUpAreNoFault)
{
    CKorvelDlg dlg(Startup());
    ui->Then([&] {
        dlg.KillTimer(CKorvelDlg::kSplashTimer);
        EXPECT_TRUE(UserInput::Click(Item(dlg, CKorvelDlg::IDC_BUTTON_MICROSCOPE)));
    });
    ui->Then([&] {
        CMicroscopeParameterDlg* micro = Microscope();
        ASSERT_NE(micro, nullptr);
        EXPECT_TRUE(UserInput::Click(Item(*micro, IDOK)));
    });
    ui->Then([&] {
        const std::string status = dlg.GetDlgItemText(CKorvelDlg::IDC_STATUS);
        EXPECT_NE(status.find("Warning: Standard parameter file not found."), std::string::npos) << status;
        EXPECT_EQ(status.find("rror"), std::string::npos) << status;
        EXPECT_EQ(status.find("RROR"), std::string::npos) << status;
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
    // Neither the missing Setup.prm nor the missing presets file is an error in the log either.
    std::istringstream log(ReadBytes(DataFolder() + "Log.txt"));
    for (std::string line; std::getline(log, line);) {
        if (line.find("arameter") == std::string::npos && line.find("preset") == std::string::npos)
            continue;
        // The words of the line, without the file name it quotes.
        const size_t open = line.find('['), close = line.rfind(']');
        const std::string words = open < close ? line.substr(0, open) + line.substr(close) : line;
        EXPECT_TRUE(words.find("rror") == std::string::npos && words.find("RROR") == std::string::npos) << line;
    }
    // The dialog's OK made the presets file: the next opening reads it.
    EXPECT_TRUE(std::filesystem::exists(DataFolder() + CMicroscopeParameterDlg::kPresetFileName));
}

TEST_F(FirstStart, TemporariesOfAKilledSaveAreRemovedAtTheNextStart)
{
    namespace fs = std::filesystem;
    fs::create_directories(DataFolder());
    // Killed 5 s before this start (the program's start is this test's).
    const auto old = ProcessStartTime() - std::chrono::seconds(5);
    struct Case {
        std::string name;
        bool old;
        bool removed;
    };
    const std::string token = "0123456789abcdef";
    const Case cases[] = {
        {"Setup.prm.kestran-" + token + ".tmp", true, true},
        {"MicroscopePresets.prm.kestran-fedcba9876543210.tmp", true, true},
        {"ScanDump.dat.kestran-" + token + ".tmp", true, true},
        {"PDifDump.dat.kestran-" + token + ".tmp", true, true},
        // A save another running copy is making right now.
        {"ScanDump_info.txt.kestran-" + token + ".tmp", false, false},
        // Not names this program makes: earlier versions' names (their running copies take no lock),
        // upper-case digits, names cut short or grown.
        {"Setup.prm.kestran-" + token + "-4711.tmp", true, false},
        {"Setup.prm.kestran-0123456789ABCDEF.tmp", true, false},
        {"Setup.prm.kestran-0123456789abcde.tmp", true, false},
        {"Setup.prm.kestran-" + token + "-.tmp", true, false},
        {"Setup.prm.kestran-" + token + ".tmpx", true, false},
        {".kestran-" + token + ".tmp", true, false},
        {"Setup.prm.a1B2c3", true, false},
        {"Setup.prm.backup", true, false},
        {"Setup.prm.bak", true, false},
    };
    for (const Case& c : cases) {
        WriteBytes(DataFolder() + c.name, "half written\r\n");
        if (c.old)
            fs::last_write_time(DataFolder() + c.name, old);
    }
    // A folder of the pattern holds the files of a set a killed save left; one of another name is not
    // the program's.
    const std::string set = DataFolder() + "scan.kestran-" + token + ".tmp";
    fs::create_directories(set);
    WriteBytes(set + "/scan_0000_0000.dat", "pattern");
    fs::last_write_time(set, old);
    const std::string folder = DataFolder() + "Setup.prm.kestran-" + token + "-99.tmp";
    fs::create_directories(folder);
    fs::last_write_time(folder, old);

    CKorvelDlg dlg(Startup());
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(DataFolder() + c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(fs::exists(set));
    const std::string log = ReadBytes(DataFolder() + "Log.txt");
    EXPECT_NE(log.find("Removed [" + DataFolder() + "Setup.prm.kestran-" + token + ".tmp], left by an interrupted save."),
              std::string::npos) << log;
}

}  // namespace
