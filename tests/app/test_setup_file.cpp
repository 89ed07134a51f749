// Setup.prm: read while the main window initialises, written by its normal exit only.
#include "AppFixture.h"

#include "../support/SaveFailures.h"

#include "params/MainParams.h"

#include <csignal>
#include <memory>
#include <optional>
#include <sys/resource.h>

namespace {

using testsupport::ReadBytes;
using testsupport::WriteBytes;

// Each test first arranges the file at SetupPath(), then constructs a CKorvelDlg, queues a step
// with ui->Then and calls DoModal. The step runs inside DoModal and must end by leaving the
// window, or DoModal would not return. The way out matters: the close box gives IDCANCEL and
// leaves the file alone, while OK and the menu's Exit give IDOK and write it. What is left on disk
// and in the log is therefore checked after DoModal.
class SetupFileTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        std::filesystem::create_directories(DataFolder());
    }

    // A parameter file with these selections, as the program writes it.
    void WriteSetup(int calcType, int resultType, int probeFunction, int objectDisplay)
    {
        CMainParams p;
        // The CMainParams objects in these tests are allocated like this before they are written
        // or read. A failing ASSERT here ends only this helper, and the calling test goes on.
        ASSERT_TRUE(p.AllocateViewParams(9));
        p.m_MSParams.m_nCalcType = calcType;
        p.m_nResultType = resultType;
        p.m_nProbeFunction = probeFunction;
        p.m_nObjectDisplay = objectDisplay;
        // Differs from the 300 that a start without a usable file gives, so finding 80 in the
        // window proves that the file was taken up.
        p.m_STEM.m_fHighTension = 80.0f;
        ASSERT_TRUE(p.WriteFile(SetupPath()));
    }

    // Opens the main window, runs `check` once it is up and leaves through the close box.
    void OpenAndCheck(CKorvelDlg& dlg, const std::function<void()>& check)
    {
        // Queued before DoModal because that call blocks. A failed ASSERT inside `check` returns
        // from `check` alone, so the close below still runs and the window does not stay open.
        ui->Then([&, check] {
            check();
            dlg.m_bCloseWarning = 0;
            UserInput::Close(dlg.m_hWnd);
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    }
};

TEST_F(SetupFileTest, SelectionsOutsideTheirTablesAreBroughtBack)
{
    struct Case {
        int calcType, resultType, probeFunction, objectDisplay;
        int expectCalc, expectProbe, expectObject;
    };
    // Calculation type and object display go to the nearest end of their range: 5 becomes 2, 7
    // becomes 4, and negatives become 0. The probe function instead falls back to 0 from either
    // side: 9 gives 0, although 8 is still accepted. The last row holds valid values, which must
    // pass unchanged.
    const Case cases[] = {
        {5, 9, 9, 7, 2, 0, 4},
        {-3, -1, -2, -5, 0, 0, 0},
        {1, 2, 8, 3, 1, 8, 3},
    };
    for (const Case& c : cases) {
        WriteSetup(c.calcType, c.resultType, c.probeFunction, c.objectDisplay);
        CKorvelDlg dlg(Startup());
        OpenAndCheck(dlg, [&] {
            EXPECT_EQ(dlg.m_Params.m_STEM.m_fHighTension, 80.0f);
            EXPECT_EQ(dlg.m_Params.m_MSParams.m_nCalcType, c.expectCalc) << c.calcType;
            // Without results the result controls leave no type selected, whatever the file held.
            EXPECT_EQ(dlg.m_Params.m_nResultType, -1) << c.resultType;
            EXPECT_EQ(dlg.m_Params.m_nProbeFunction, c.expectProbe) << c.probeFunction;
            EXPECT_EQ(dlg.m_Params.m_nObjectDisplay, c.expectObject) << c.objectDisplay;
            // The control is compared as well as the parameter, so a value corrected in one but
            // not in the other fails.
            EXPECT_EQ(dynamic_cast<CComboBox*>(dlg.GetDlgItem(CKorvelDlg::IDC_CALC_TYPE))->GetCurSel(), c.expectCalc);
            EXPECT_EQ(dlg.m_Params.m_STEM.m_nAberrations, QProbeGen::kNumAberrations);
        });
        EXPECT_NE(ReadBytes(DataFolder() + "Log.txt").find("Parameters loaded from file [" + SetupPath() + "]."),
                  std::string::npos);
    }
}

// The structure file named in Setup.prm is in the slice library after the start, so the slices can be made
// again without "Reload File".
TEST_F(SetupFileTest, TheNamedStructureFileIsLoadedAtStart)
{
    CMainParams p;
    ASSERT_TRUE(p.AllocateViewParams(9));
    p.m_MSParams.m_strStructureFile = KESTRAN_SOURCE_DIR "/data/SrTiO3.cif";
    p.m_nStructureFileType = 2;
    ASSERT_TRUE(p.WriteFile(SetupPath()));
    CKorvelDlg dlg(Startup());
    OpenAndCheck(dlg, [&] {
        float lengths[3] = {}, angles[3] = {};
        // The start values are wrong answers on purpose: a call that filled in nothing would leave
        // err at -1 and atoms at 0, and the checks would fail.
        int atoms = 0, err = -1;
        ASSERT_NE(dlg.m_MultiSlice.m_lpGetCellInfo, nullptr);
        dlg.m_MultiSlice.m_lpGetCellInfo(lengths, angles, &atoms, &err);
        EXPECT_EQ(err, 0);
        // One strontium, one titanium and three oxygen atoms make up the cubic cell. Its edge of
        // 3.905 angstrom is expected below in nanometres.
        EXPECT_EQ(atoms, 5);
        EXPECT_NEAR(lengths[0], 0.3905f, 1e-6f);
    });
    EXPECT_NE(ReadBytes(DataFolder() + "Log.txt").find("- structure is ready for calculation."), std::string::npos);
}

// After a restart the status box says what was taken up again: the parameters, and the structure
// file they name, or why that file was not loaded.
TEST_F(SetupFileTest, TheStatusBoxSaysThatTheParametersAndTheStructureWereLoaded)
{
    // Nothing in this test writes a file at this path, so loading it has to fail.
    const std::string moved = scratch.file("moved.cel");
    const struct {
        std::string structure;
        std::string line;  // the structure's status line
    } cases[] = {
        {KESTRAN_SOURCE_DIR "/data/SrTiO3.cif", "Structure loaded from file [" KESTRAN_SOURCE_DIR "/data/SrTiO3.cif]."},
        {moved, "Warning: Failed to load the structure from file [" + moved + "]. "},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.structure);
        CMainParams p;
        ASSERT_TRUE(p.AllocateViewParams(9));
        p.m_MSParams.m_strStructureFile = c.structure;
        p.m_nStructureFileType = 2;
        ASSERT_TRUE(p.WriteFile(SetupPath()));
        CKorvelDlg dlg(Startup());
        OpenAndCheck(dlg, [&] {
            const std::string shown = dlg.GetDlgItemText(CKorvelDlg::IDC_STATUS);
            EXPECT_NE(shown.find("Parameters loaded from file [" + SetupPath() + "]."), std::string::npos) << shown;
            // Searching for an empty string succeeds in any text, so the row without a structure
            // would prove nothing here. The two comparisons below cover it.
            if (!c.line.empty()) {
                EXPECT_NE(shown.find(c.line), std::string::npos) << shown;
            }
            // True for the first row only. Comparing presence with a bool also tests absence: with
            // no structure named, neither the success line nor the warning may appear.
            const bool loaded = !c.structure.empty() && c.structure != moved;
            EXPECT_EQ(shown.find("Structure loaded from file [") != std::string::npos, loaded) << shown;
            EXPECT_EQ(shown.find("Warning: Failed to load the structure") != std::string::npos, c.structure == moved);
        });
    }
}

TEST_F(SetupFileTest, AMissingFileRunsOnDefaults)
{
    std::filesystem::remove(SetupPath());
    CKorvelDlg dlg(Startup());
    OpenAndCheck(dlg, [&] {
        EXPECT_NE(dlg.m_strStatus.find("Warning: Standard parameter file not found. Running with default presets."),
                  std::string::npos);
        EXPECT_EQ(dlg.m_Params.m_STEM.m_fHighTension, 300.0f);
    });
    // The close box does not write the file, so its absence also shows that starting on defaults
    // did not create one.
    EXPECT_FALSE(std::filesystem::exists(SetupPath()));
}

TEST_F(SetupFileTest, AnUnreadableFileGivesDefaultsAWarningAndIsKeptBeforeItIsOverwritten)
{
    // The third line cannot be read as a number, so reading fails after some lines that look like
    // a parameter file. The default values checked below must hold all the same.
    const std::string garbage = "'[Main Parameters]'\r\n2019101801\r\nthis is not a number\r\n";
    WriteBytes(SetupPath(), garbage);
    CKorvelDlg dlg(Startup());
    // OpenAndCheck does not fit here, since it leaves by the close box, and this test needs the
    // exit that overwrites the file.
    ui->Then([&] {
        EXPECT_NE(dlg.m_strStatus.find("Warning: Reading parameter file failed. Running with default presets."),
                  std::string::npos);
        EXPECT_NE(dlg.m_strStatus.find("Warning: The unreadable parameter file was kept as [" + SetupPath() + ".bak]."),
                  std::string::npos);
        EXPECT_EQ(dlg.m_Params.m_STEM.m_fHighTension, 300.0f);
        EXPECT_EQ(dlg.m_Params.m_fAberrationStep, 1.0f);
        UserInput::ChooseMenu(dlg.m_hWnd, CKorvelDlg::ID_FILE_EXIT);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(ReadBytes(SetupPath() + ".bak"), garbage);
    // The normal exit wrote a fresh file that reads back.
    CMainParams back;
    ASSERT_TRUE(back.AllocateViewParams(9));
    CStdioFile file;
    ASSERT_TRUE(file.Open(SetupPath(), CFile::modeRead | CFile::typeText));
    EXPECT_TRUE(back.Read(&file));
}

// The backup goes through a temporary file: a folder in its place, a full disk or a write error
// part-way keep a previous backup whole, and the unreadable file is then never overwritten.
TEST_F(SetupFileTest, AnUnreadableFileThatCannotBeKeptIsNeverOverwritten)
{
    struct Case {
        const char* what;
        std::optional<testsupport::SaveFault> fault;  // none: a folder takes the backup's name
    };
    const Case cases[] = {
        {"a folder at the backup's name", std::nullopt},
        {"a full disk", testsupport::SaveFault::FullDisk},
        {"a write error part-way", testsupport::SaveFault::ErrorAfterFourBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // At 5022 bytes the content is far longer than four bytes, so the fault after four bytes
        // strikes in the middle of the copy.
        const std::string garbage = "not a parameter file\r\n" + std::string(5000, 'g');
        WriteBytes(SetupPath(), garbage);
        // Declared outside the branch so that the fault lasts through the window's start and exit,
        // up to the end of the round.
        std::unique_ptr<testsupport::ScopedSaveFault> failing;
        if (c.fault)
            failing = testsupport::ArrangeSaveFault(SetupPath() + ".bak", *c.fault);
        else
            std::filesystem::create_directories(SetupPath() + ".bak");  // the copy cannot take this name
        CKorvelDlg dlg(Startup());
        ui->Then([&] {
            EXPECT_NE(dlg.m_strStatus.find("could not be kept as [" + SetupPath() + ".bak] and will not be overwritten."),
                      std::string::npos);
            UserInput::ChooseMenu(dlg.m_hWnd, CKorvelDlg::ID_FILE_EXIT);
        });
        EXPECT_EQ(dlg.DoModal(), IDOK);
        // The exit was a normal one and returned IDOK, yet the file must be byte for byte what it
        // was, because no copy of it exists.
        EXPECT_EQ(ReadBytes(SetupPath()), garbage);
        EXPECT_EQ(dlg.m_StatusHistory.back(), "Warning: Writing parameter file failed.");
        if (c.fault)
            testsupport::ExpectPreviousKept(SetupPath() + ".bak");
        // Frees the name for the next round, whether a folder or a file holds it.
        std::filesystem::remove_all(SetupPath() + ".bak");
    }
}

TEST_F(SetupFileTest, AFailedWriteKeepsTheOldFileAndWarns)
{
    WriteSetup(1, 0, 0, 0);
    const std::string before = ReadBytes(SetupPath());
    CKorvelDlg dlg(Startup());
    ui->Then([&] {
        // Files may grow no further than a few bytes while the window exits: the new parameter file cannot be
        // written completely.
        std::signal(SIGXFSZ, SIG_IGN);
        // SIGXFSZ is ignored first, since by default it would end the process; with it ignored, a
        // write beyond the limit fails with an error instead. Only the soft limit is lowered, to
        // 64 bytes, so it can be raised again without privileges. The limit holds for the whole
        // process, hence it is restored right after OnOK, and the signal's default action only
        // after that.
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit tight = old;
        tight.rlim_cur = 64;
        setrlimit(RLIMIT_FSIZE, &tight);
        dlg.OnOK();
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, SIG_DFL);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(ReadBytes(SetupPath()), before);
    EXPECT_EQ(dlg.m_StatusHistory.back(), "Warning: Writing parameter file failed.");
    EXPECT_EQ(ReadBytes(DataFolder() + "Log.txt").find("Parameters saved to file"), std::string::npos);
}

TEST_F(SetupFileTest, OnlyTheNormalExitWritesTheFile)
{
    struct Case {
        const char* how;
        // Takes the window as an argument because the table is built before any of the windows
        // exist.
        std::function<void(CKorvelDlg&)> leave;
        bool written;
    };
    const Case cases[] = {
        {"OK", [](CKorvelDlg& d) { d.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED)); }, true},
        {"menu Exit", [](CKorvelDlg& d) { UserInput::ChooseMenu(d.m_hWnd, CKorvelDlg::ID_FILE_EXIT); }, true},
        {"close box", [](CKorvelDlg& d) { d.m_bCloseWarning = 0; UserInput::Close(d.m_hWnd); }, false},
        {"Escape then close box", [](CKorvelDlg& d) { UserInput::Key(d.m_hWnd, VK_ESCAPE); d.m_bCloseWarning = 0; UserInput::Close(d.m_hWnd); }, false},
    };
    for (const Case& c : cases) {
        // Each round starts without the file, so its existence afterwards can only come from that
        // round's exit.
        std::filesystem::remove(SetupPath());
        CKorvelDlg dlg(Startup());
        // With no file to read, this value stays until the exit. It differs from the default of
        // 300, so reading 120 back shows that the window's current parameters were written.
        dlg.m_Params.m_STEM.m_fHighTension = 120.0f;
        ui->Then([&] { c.leave(dlg); });
        // The result is not compared, as the rows leave in different ways; what counts is whether
        // the file exists.
        dlg.DoModal();
        ASSERT_EQ(std::filesystem::exists(SetupPath()), c.written) << c.how;
        if (c.written) {
            CMainParams back;
            ASSERT_TRUE(back.AllocateViewParams(9));
            CStdioFile file;
            ASSERT_TRUE(file.Open(SetupPath(), CFile::modeRead | CFile::typeText));
            ASSERT_TRUE(back.Read(&file));
            EXPECT_EQ(back.m_STEM.m_fHighTension, 120.0f) << c.how;
        }
    }
}

}  // namespace
