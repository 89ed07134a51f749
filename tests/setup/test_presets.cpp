// Microscope presets: the presets file, the sorted name list and the four commands of the microscope dialog.
#include "SetupDialogFixture.h"

#include "../support/SaveFailures.h"

#include "setup/dialogs/EditTextDlg.h"
#include "setup/dialogs/MicroscopeParameterDlg.h"

#include <csignal>
#include <filesystem>
#include <functional>
#include <sstream>
#include <sys/resource.h>

namespace {

using Dlg = CMicroscopeParameterDlg;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

// A complete microscope record in which the voltage and aperture tell one preset from another. The
// defaults come first and are then overwritten in part; the wavelength is derived from the voltage
// so that the two agree.
CSTEMParams Preset(float kV, float aperture, const std::string& detector = "HAADF")
{
    CSTEMParams p;
    p.SetDefaults();
    p.m_fHighTension = kV;
    p.m_fWavelength = CSTEMParams::WavelengthFromHighTension(kV);
    p.m_fAperture = aperture;
    p.m_nAberrations = 24;
    p.m_afAberrations[1][0] = 2.5f;  // defocus
    p.m_afAberrations[5][0] = 1200.0f;
    p.m_Detectors[0].m_strName = detector;
    p.m_Detectors[0].m_fTheta1 = 70.0f;
    p.m_Detectors[0].m_fTheta2 = 200.0f;
    return p;
}

// Splits at line feeds and drops one carriage return from the end of a line, so "a\r\nb\r\n" gives
// "a" and "b". A line break at the end of the text adds no empty line.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) {
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        lines.push_back(l);
    }
    return lines;
}

// Keeps the presets file in the temporary folder of the test, so dialogs opened one after another
// in a test share it like successive starts of the program.
class PresetTest : public SetupDialogTest {
protected:
    std::string PresetFile() const { return dir->file("MicroscopePresets.prm"); }

    // Must come before LoadPresets or DoModal, as the folder decides which presets file is read
    // and written.
    void Prepare(Dlg& dlg)
    {
        dlg.m_pLog = &log;
        dlg.m_strDataFolder = dir->path().string();
    }
    // Queues the steps before the blocking DoModal. Tests that need several steps, for prompts
    // opened on top of the dialog, call Prepare and DoModal themselves.
    intptr_t Run(Dlg& dlg, std::function<void()> steps)
    {
        Prepare(dlg);
        ui->Then(std::move(steps));
        return dlg.DoModal();
    }
    // Writes `names` with their records through a dialog that ends with OK (a file already there would be read first).
    void Save(const std::vector<std::string>& names, const std::vector<CSTEMParams>& presets)
    {
        // With no file to load, the names and records assigned below are still there when OK
        // writes them.
        std::filesystem::remove(PresetFile());
        Dlg dlg;
        dlg.m_PresetNames = names;
        dlg.m_Presets = presets;
        EXPECT_EQ(Run(dlg, [&] { Click(dlg, IDOK); }), IDOK);
    }
    std::vector<std::string> ComboItems(const Dlg& dlg) { return State(dlg, Dlg::IDC_PRESETS).items; }
    // The position counts in the sorted list of the combo box, not in m_PresetNames or m_Presets.
    void SelectPreset(const Dlg& dlg, int position)
    {
        EXPECT_TRUE(UserInput::SelectItem(Item(dlg, Dlg::IDC_PRESETS), position));
    }
    // The text prompt open on top of the microscope dialog.
    CEditTextDlg* Prompt() { return dynamic_cast<CEditTextDlg*>(CWnd::GetActiveWindow()); }
};

TEST_F(PresetTest, ThreePresetsAreWrittenInTheFileFormatAndReadBackEqual)
{
    // The blanks around the second name must survive the file, so neither the writer nor the
    // reader may trim a name line.
    const std::vector<std::string> names = {"Titan 300", "  leading and trailing  ", "B"};
    const std::vector<CSTEMParams> presets = {Preset(300, 21.4f), Preset(200, 30, "BF"), Preset(80, 12.5f)};
    Save(names, presets);
    // No file before the first OK is the normal first start, not an error.
    EXPECT_TRUE(Logged("No microscope parameter presets yet; OK creates the file [" + PresetFile() + "]."));
    EXPECT_FALSE(Logged("Error: Failed to open microscope parameter preset file [" + PresetFile() + "]."));
    EXPECT_FALSE(Logged("Error: Failed to load parameter presets."));
    EXPECT_TRUE(Logged("Saving microscope parameter presets to file [" + PresetFile() + "]."));

    const std::string text = ReadBytes(PresetFile());
    const std::vector<std::string> lines = Lines(text);
    ASSERT_GT(lines.size(), 5u);
    EXPECT_EQ(lines[0], "'[Microscope Parameter Presets]'");
    EXPECT_EQ(lines[1], "Version 2013041001");
    // The count is padded to 40 characters before its description: one digit and 39 blanks.
    EXPECT_EQ(lines[2], "3" + std::string(39, ' ') + "Number of microscope parameter presets defined below");
    EXPECT_EQ(lines[3], "Titan 300");
    EXPECT_EQ(lines[4], "'[Microscope Parameters]'");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "'[Microscope Parameters]'"), 3);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "  leading and trailing  "), lines.end());
    EXPECT_NE(text.find("\r\n"), std::string::npos);

    // Something there that cannot be read as a file still is an error.
    {
        Dlg folder;
        Prepare(folder);
        folder.m_strDataFolder = dir->file("other");
        // A folder under the name of the presets file exists but cannot be read as one. On POSIX
        // systems opening a folder for reading can succeed and the read fail afterwards, so either
        // of the two messages is accepted below.
        std::filesystem::create_directories(folder.m_strDataFolder + "/MicroscopePresets.prm");
        EXPECT_EQ(folder.LoadPresets(), 0);
        const std::string path = folder.m_strDataFolder + "/MicroscopePresets.prm";
        EXPECT_TRUE(Logged("Error: Failed to open microscope parameter preset file [" + path + "].") ||
                    Logged("Error: failed to read microscope parameter presets from file [" + path + "]."));
    }

    Dlg back;
    Prepare(back);
    ASSERT_EQ(back.LoadPresets(), 1);
    ASSERT_EQ(back.m_PresetNames, names);
    ASSERT_EQ(back.m_Presets.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back.m_Presets[i].IsEqual(presets[i]), 1) << i;
        // The detector name is compared on its own, so the result does not depend on whether
        // IsEqual looks at it.
        EXPECT_EQ(back.m_Presets[i].m_Detectors[0].m_strName, presets[i].m_Detectors[0].m_strName);
    }
    EXPECT_EQ(back.m_Presets[2].m_afAberrations[5][0], 1200.0f);
}

TEST_F(PresetTest, CountZeroLoadsAsAnEmptyList)
{
    // The text after the count differs from what the dialog writes, and the file still has to
    // load.
    WriteBytes(PresetFile(), "'[Microscope Parameter Presets]'\r\nVersion 2013041001\r\n0      Number of presets\r\n");
    Dlg dlg;
    Prepare(dlg);
    // Loading has to replace what is in the lists, even when the file holds no preset; appending
    // to them would leave "stale" behind.
    dlg.m_PresetNames = {"stale"};
    dlg.m_Presets = {Preset(300, 20)};
    EXPECT_EQ(dlg.LoadPresets(), 1);
    EXPECT_TRUE(dlg.m_PresetNames.empty());
    EXPECT_TRUE(dlg.m_Presets.empty());
}

TEST_F(PresetTest, ComboListsNamesSortedAndApplyModifyDeleteActByName)
{
    // The file order is "B", "a" and the combo order "a", "B", so a position in the combo differs
    // from the preset number for both entries. Comparing bytes would put "B" first; the list
    // ignores case.
    Save({"B", "a"}, {Preset(200, 30), Preset(80, 10)});
    Dlg dlg;
    dlg.m_STEMParams = Preset(300, 25);
    EXPECT_EQ(Run(dlg, [&] {
                  EXPECT_EQ(ComboItems(dlg), (std::vector<std::string>{"a", "B"}));
                  EXPECT_TRUE(State(dlg, Dlg::IDC_PRESET_APPLY).Enabled());
                  SelectPreset(dlg, 1);
                  EXPECT_EQ(dlg.m_nPreset, 0);  // "B" is preset 0
                  Click(dlg, Dlg::IDC_PRESET_APPLY);
                  EXPECT_EQ(dlg.m_STEMParams.m_fHighTension, 200.0f);
                  EXPECT_EQ(dlg.m_bProbeChanged, 1);
                  SelectPreset(dlg, 0);
                  Click(dlg, Dlg::IDC_PRESET_APPLY);
                  EXPECT_EQ(dlg.m_STEMParams.m_fHighTension, 80.0f);

                  // Changes the dialog's own parameters after they were applied from "a". Modify
                  // copies them into the selected preset, number 1, and must leave "B" at 30.
                  dlg.m_STEMParams.m_fAperture = 17.0f;
                  Click(dlg, Dlg::IDC_PRESET_MODIFY);  // "a", still selected
                  EXPECT_EQ(dlg.m_Presets[1].m_fAperture, 17.0f);
                  EXPECT_EQ(dlg.m_Presets[0].m_fAperture, 30.0f);

                  SelectPreset(dlg, 1);
                  Click(dlg, Dlg::IDC_PRESET_DELETE);  // "B"
                  EXPECT_EQ(dlg.m_PresetNames, (std::vector<std::string>{"a"}));
                  EXPECT_EQ(ComboItems(dlg), (std::vector<std::string>{"a"}));
                  // No selection is made in between, so the remaining "a" has to be selected by
                  // the dialog after "B" is gone.
                  Click(dlg, Dlg::IDC_PRESET_DELETE);
                  EXPECT_TRUE(dlg.m_PresetNames.empty());
                  // With no preset left there is nothing to apply, modify or delete. Add stays
                  // available, as it is the way to fill the list again.
                  for (int id : {Dlg::IDC_PRESETS, Dlg::IDC_PRESET_APPLY, Dlg::IDC_PRESET_DELETE, Dlg::IDC_PRESET_MODIFY})
                      EXPECT_FALSE(State(dlg, id).Enabled()) << id;
                  EXPECT_TRUE(State(dlg, Dlg::IDC_PRESET_ADD).Enabled());
                  Click(dlg, IDOK);
              }),
              IDOK);
    Dlg back;
    Prepare(back);
    // Deleting the last preset is saved as a file with count 0, which loads successfully and is
    // not taken for a damaged one.
    EXPECT_EQ(back.LoadPresets(), 1);
    EXPECT_TRUE(back.m_PresetNames.empty());
}

TEST_F(PresetTest, AddAsksOnANameCollision)
{
    // The values index the answers table below, so both have to keep the same order.
    enum Answer { None, Cancel, No, YesThenNewName, YesThenCancel, EmptyName, LeadingBlanks };
    struct Case {
        const char* what;
        Answer answer;
        std::vector<std::string> names;
        float keptAperture;  // aperture of preset "B" afterwards
    };
    // The stored "B" has aperture 30 and the dialog's parameters 25. "No" declines a different
    // name and so overwrites "B", which then has 25; the other answers leave it at 30.
    const Case cases[] = {
        {"new name", None, {"B", "a", "C"}, 30},
        {"cancel", Cancel, {"B", "a"}, 30},
        {"no overwrites", No, {"B", "a"}, 25},
        {"yes, then another name", YesThenNewName, {"B", "a", "C"}, 30},
        {"yes, then cancel", YesThenCancel, {"B", "a"}, 30},
        {"empty name", EmptyName, {"B", "a"}, 30},
        {"leading blanks", LeadingBlanks, {"B", "a", "  B"}, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a newly written file, because the OK of the case before has saved
        // its changed list.
        Save({"B", "a"}, {Preset(200, 30), Preset(80, 10)});
        Dlg dlg;
        dlg.m_STEMParams = Preset(300, 25);
        // The cases that answer the collision box type "B". A blank in front makes "  B" a
        // different name, which is added without a question.
        const std::string typed = c.answer == None ? "C" : c.answer == EmptyName ? "" : c.answer == LeadingBlanks ? "  B" : "B";
        // Add opens a modal prompt, so this click returns after the prompts are closed. The steps
        // queued next run inside it, and the checks below the click see the finished list.
        ui->Then([&] {
            Click(dlg, Dlg::IDC_PRESET_ADD);
            EXPECT_EQ(Prompt(), nullptr);
            EXPECT_EQ(ComboItems(dlg).size(), c.names.size());
            EXPECT_EQ(State(dlg, Dlg::IDC_PRESETS).curSel, 0);  // the new preset is not selected
            Click(dlg, IDOK);
        });
        ui->Then([&] {
            CEditTextDlg* prompt = Prompt();
            ASSERT_NE(prompt, nullptr);
            EXPECT_EQ(Text(*prompt, CEditTextDlg::IDC_LABEL), "Preset Name:");
            EXPECT_EQ(Text(*prompt, CEditTextDlg::IDC_TEXT), "");
            Type(*prompt, CEditTextDlg::IDC_TEXT, typed);
            // The message box result for each answer, in the order of the enum; 0 means that no
            // box is expected.
            const int answers[] = {0, IDCANCEL, IDNO, IDYES, IDYES, 0, 0};
            if (answers[c.answer])
                ui->ExpectMessageBox("The name you specified already exists.\nDo you want to specify a different name?\n",
                                     answers[c.answer]);
            Click(*prompt, IDOK);
        });
        // After "Yes" the prompt comes up a second time and needs a step of its own.
        if (c.answer == YesThenNewName || c.answer == YesThenCancel)
            ui->Then([&] {
                CEditTextDlg* prompt = Prompt();
                ASSERT_NE(prompt, nullptr);
                EXPECT_EQ(Text(*prompt, CEditTextDlg::IDC_TEXT), "B");  // the previous text
                Type(*prompt, CEditTextDlg::IDC_TEXT, "C");
                Click(*prompt, c.answer == YesThenNewName ? IDOK : IDCANCEL);
            });
        Prepare(dlg);
        EXPECT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(dlg.m_PresetNames, c.names);
        EXPECT_EQ(dlg.m_Presets.size(), c.names.size());
        EXPECT_EQ(dlg.m_Presets[0].m_fAperture, c.keptAperture);
        if (c.names.size() == 3) {
            // The added preset goes to the end and takes the dialog's current parameters, hence
            // 25.
            EXPECT_EQ(dlg.m_Presets[2].m_fAperture, 25.0f);
        }
    }
    const auto& boxes = ui->MessageBoxes();
    // The boxes of all cases add up: cancel, no and the two yes cases raise one each, the other
    // three none.
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].caption, "Preset name collision");
    // The mask keeps the button bits and drops the icon bits, which would otherwise spoil the
    // comparison.
    EXPECT_EQ(boxes[0].type & MB_TYPEMASK, unsigned(MB_YESNOCANCEL));
}

TEST_F(PresetTest, AnUnreadableFileIsKeptAsBackupBeforeTheFirstOverwrite)
{
    const std::string header = "'[Microscope Parameter Presets]'\r\nVersion 2013041001\r\n";
    // One complete preset, then a second one cut short.
    Save({"good"}, {Preset(300, 20)});
    const std::string good = ReadBytes(PresetFile());
    std::string truncated = good;
    // Raises the count from 1 to 2. The digit followed by blanks is found in the count line, as
    // the 1 at the end of the version line is followed by a line break; at() throws if there is no
    // match.
    truncated.at(truncated.find("1     ")) = '2';
    // The second record breaks off soon after its header, so the reader has one complete preset
    // when it runs out of lines.
    truncated += "second\r\n'[Microscope Parameters]'\r\nVersion 2021061601\r\n30\r\n";

    struct Case {
        const char* what;
        std::string content;
        size_t kept;  // presets read before the damage
    };
    const Case cases[] = {
        {"not a presets file", "hello\r\n", 0},
        {"other version", "'[Microscope Parameter Presets]'\r\nVersion 2020010101\r\n0\r\n", 0},
        {"cut short", truncated, 1},
        {"count line missing", header, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the backup of the previous case, so the one compared below was made in this run.
        std::filesystem::remove(PresetFile() + ".bak");
        WriteBytes(PresetFile(), c.content);
        Dlg dlg;
        EXPECT_EQ(Run(dlg, [&] {
                      EXPECT_EQ(dlg.m_PresetNames.size(), c.kept);
                      Click(dlg, IDOK);
                  }),
                  IDOK);
        // The backup has the damaged bytes unchanged, including the part that could not be read.
        EXPECT_EQ(ReadBytes(PresetFile() + ".bak"), c.content);
        Dlg back;
        Prepare(back);
        // The file itself has been rewritten from what was read. In the "cut short" case the count
        // of 2 has become 1, matching the one preset that was kept.
        EXPECT_EQ(back.LoadPresets(), 1);
        EXPECT_EQ(back.m_PresetNames.size(), c.kept);
    }
    EXPECT_TRUE(Logged("could not be read and was kept as [" + PresetFile() + ".bak]"));

    // A file that reads well is overwritten without a backup.
    std::filesystem::remove(PresetFile() + ".bak");
    // Save removes the old file before it writes, so the dialog below opens on a file that reads
    // without error.
    Save({"x"}, {Preset(120, 5)});
    Dlg again;
    EXPECT_EQ(Run(again, [&] { Click(again, IDOK); }), IDOK);
    EXPECT_FALSE(std::filesystem::exists(PresetFile() + ".bak"));
}

// The backup of an unreadable presets file goes through a temporary file: a copy that fails part-way
// keeps the previous backup whole, and the unreadable file is left as it is.
TEST_F(PresetTest, ABackupThatFailsKeepsThePreviousBackupAndTheFile)
{
    for (const testsupport::SaveFault fault : testsupport::AllSaveFaults()) {
        SCOPED_TRACE(testsupport::SaveFaultName(fault));
        const std::string damaged = "hello\r\n" + std::string(5000, 'd');
        WriteBytes(PresetFile(), damaged);
        // The fault is set on the path of the backup, not on the presets file, and is arranged
        // before the dialog opens.
        const auto failing = testsupport::ArrangeSaveFault(PresetFile() + ".bak", fault);
        Dlg dlg;
        // The dialog still closes with OK when the backup fails; the failure is reported in the
        // log.
        EXPECT_EQ(Run(dlg, [&] { Click(dlg, IDOK); }), IDOK);
        testsupport::ExpectPreviousKept(PresetFile() + ".bak");
        // Without a backup this is the sole copy of the damaged presets, so saving must not
        // overwrite it.
        EXPECT_EQ(ReadBytes(PresetFile()), damaged);
    }
    EXPECT_TRUE(Logged("Error: Failed to keep a copy of the unreadable microscope parameter preset file [" +
                       PresetFile() + "] as [" + PresetFile() + ".bak], the file is left unchanged."));
}

TEST_F(PresetTest, CancelWritesNothing)
{
    Dlg fresh;
    EXPECT_EQ(Run(fresh, [&] { Click(fresh, IDCANCEL); }), IDCANCEL);
    EXPECT_FALSE(std::filesystem::exists(PresetFile()));

    Save({"one"}, {Preset(300, 20)});
    const std::string before = ReadBytes(PresetFile());
    Dlg dlg;
    ui->Then([&] {
        Click(dlg, Dlg::IDC_PRESET_DELETE);
        Click(dlg, IDCANCEL);
    });
    Prepare(dlg);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // The deletion stays in the dialog's lists after Cancel. What Cancel prevents is the writing
    // of the file, so the next dialog reads the preset again.
    EXPECT_TRUE(dlg.m_PresetNames.empty());
    EXPECT_EQ(ReadBytes(PresetFile()), before);
}

TEST_F(PresetTest, FailedSaveKeepsTheOldFile)
{
    Save({"one", "two", "three", "four"}, {Preset(300, 20), Preset(200, 10), Preset(120, 8), Preset(80, 5)});
    const std::string before = ReadBytes(PresetFile());
    // The size limit set below applies to each file the process writes, the log included, so the
    // log starts again from nothing.
    std::filesystem::remove(dir->file("Log.txt"));

    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process when a write passes the size limit. Ignored, it lets
    // the write fail with an error that the saving code can handle.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Replaces the hook for file errors with one that does nothing during the failing save; the
    // former hook is put back at the end.
    const FileErrorHook oldHook = SetFileErrorHook([](const CFileException&) {});
    Dlg dlg;
    EXPECT_EQ(Run(dlg, [&] {
                  Click(dlg, Dlg::IDC_PRESET_DELETE);
                  // Every file may grow to 1000 bytes: enough for the log, not for three presets (about 1500).
                  struct rlimit small = saved;
                  // Lowers the soft limit alone. The hard limit stays, so the process may raise
                  // the soft one again afterwards.
                  small.rlim_cur = 1000;
                  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
                  // The limit is in force for this click only, so opening the dialog and reading
                  // the four presets are not affected.
                  Click(dlg, IDOK);
                  setrlimit(RLIMIT_FSIZE, &saved);
              }),
              IDOK);
    // Restored once more in case the steps ended before their own call. Limit, hook and signal
    // handler belong to the whole process and would otherwise affect later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    SetFileErrorHook(oldHook);
    std::signal(SIGXFSZ, oldHandler);
    // Neither the deletion nor a partly written list may reach the file: the four presets are
    // there byte for byte.
    EXPECT_EQ(ReadBytes(PresetFile()), before);
    EXPECT_TRUE(Logged("Error: failed to write microscope parameter presets to file [" + PresetFile() + "]."));
    EXPECT_TRUE(Logged("Error: Failed to save parameter presets."));
}

}  // namespace

// A name the line-based file cannot carry back would cost that preset and every one after it at the next start.
TEST_F(PresetTest, NamesWithLineBreaksOrQuotesAreRefusedAndTheOthersSurviveARestart)
{
    Save({"A", "Z"}, {Preset(300, 20), Preset(200, 10)});
    // A line feed, a carriage return with a line feed, a carriage return at the end and a single
    // quote; each must be refused by itself.
    const char* const refused[] = {"B first\nB second", "B first\r\nB second", "B\r", "B's"};
    Dlg dlg;
    dlg.m_STEMParams = Preset(80, 5);
    ui->Then([&] {
        // One click on Add covers all five prompts: four refused names and the accepted "B". The
        // check below runs after the last of them.
        Click(dlg, Dlg::IDC_PRESET_ADD);
        EXPECT_EQ(ComboItems(dlg), (std::vector<std::string>{"A", "B", "Z"}));
        Click(dlg, IDOK);
    });
    // Queues one step per refused name. The name is captured by value, because the loop has ended
    // by the time the steps run.
    for (const char* name : refused)
        ui->Then([&, name] {
            CEditTextDlg* prompt = Prompt();
            ASSERT_NE(prompt, nullptr);
            Type(*prompt, CEditTextDlg::IDC_TEXT, name);
            ui->ExpectMessageBox("Preset names cannot contain single quotes or line breaks, "
                                 "they would not read back from the presets file.",
                                 IDOK);
            Click(*prompt, IDOK);
        });
    ui->Then([&] {  // asked again after the last refusal
        CEditTextDlg* prompt = Prompt();
        ASSERT_NE(prompt, nullptr);
        // The prompt keeps the refused text, so the user can correct it instead of typing it
        // again.
        EXPECT_EQ(Text(*prompt, CEditTextDlg::IDC_TEXT), "B's");
        Type(*prompt, CEditTextDlg::IDC_TEXT, "B");
        Click(*prompt, IDOK);
    });
    Prepare(dlg);
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // One box for each refused name, so the accepted "B" raised none.
    ASSERT_EQ(ui->MessageBoxes().size(), std::size(refused));
    EXPECT_EQ(ui->MessageBoxes()[0].caption, "Preset name not allowed");

    // The next start reads every preset back.
    Dlg next;
    Prepare(next);
    EXPECT_EQ(next.LoadPresets(), 1);
    // The file keeps the order in which presets were added, with "B" at the end, while the combo
    // above shows it between "A" and "Z".
    EXPECT_EQ(next.m_PresetNames, (std::vector<std::string>{"A", "Z", "B"}));
    ASSERT_EQ(next.m_Presets.size(), 3u);
    // The apertures show that names and records still belong together: "Z" has its 10 and "B" the
    // 5 of the dialog's parameters.
    EXPECT_EQ(next.m_Presets[1].m_fAperture, 10.0f);
    EXPECT_EQ(next.m_Presets[2].m_fAperture, 5.0f);
}

// A double quote means nothing to the presets file: such a name is taken and reads back whole, and so does
// every preset written after it.
TEST_F(PresetTest, NamesWithDoubleQuotesAreTakenAndReadBackWithThePresetsAfterThem)
{
    Save({"A"}, {Preset(300, 20)});
    const std::string quoted = "B \"low dose\" 80 kV";
    Dlg dlg;
    ui->Then([&] {
        // Add stores the dialog's parameters as they are when the prompt is accepted, so they are
        // set before each click: 80 kV with aperture 5, then 120 kV with aperture 7.
        dlg.m_STEMParams = Preset(80, 5);
        Click(dlg, Dlg::IDC_PRESET_ADD);
        dlg.m_STEMParams = Preset(120, 7);
        Click(dlg, Dlg::IDC_PRESET_ADD);
        EXPECT_EQ(ComboItems(dlg), (std::vector<std::string>{"A", quoted, "C"}));
        Click(dlg, IDOK);
    });
    // The steps are used in the order they are queued, so the first Add gets the quoted name and
    // the second "C".
    for (const std::string& name : {quoted, std::string("C")})
        ui->Then([&, name] {
            CEditTextDlg* prompt = Prompt();
            ASSERT_NE(prompt, nullptr);
            Type(*prompt, CEditTextDlg::IDC_TEXT, name);
            Click(*prompt, IDOK);
        });
    Prepare(dlg);
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(ui->MessageBoxes().empty());

    Dlg next;
    Prepare(next);
    EXPECT_EQ(next.LoadPresets(), 1);
    EXPECT_EQ(next.m_PresetNames, (std::vector<std::string>{"A", quoted, "C"}));
    ASSERT_EQ(next.m_Presets.size(), 3u);
    EXPECT_EQ(next.m_Presets[1].m_fAperture, 5.0f);
    // "C" follows the quoted name in the file. If the quotes ended that name early, the reader
    // would lose its place and these values would not match.
    EXPECT_EQ(next.m_Presets[2].m_fAperture, 7.0f);
    EXPECT_EQ(next.m_Presets[2].m_fHighTension, 120.0f);
}
