// Saves killed half-way, as a user's program is killed: a separate program is started, caught in the
// middle of a save and killed. No file of a final name is ever short, and the next save into the
// folder, by the next program started, clears the temporary file the killed one left. Two copies of
// the program at once: a save under way in one survives the clean-up of the other.
#include "AppFixture.h"
#include "app/dialogs/KorvelApp.h"
#include "../support/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Starts the child program; its standard output goes to output when given.
pid_t Start(const std::vector<std::string>& args, const std::string& output = {})
{
    std::vector<char*> argv;
    const std::string program = KESTRAN_SAVE_CHILD;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty())
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int err = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return err == 0 ? pid : -1;
}

int Finish(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// The first file in folder or a folder of it of exactly `bytes` bytes, once one is there (the save
// caught half-way).
std::string WaitForFileOfLength(const fs::path& folder, uintmax_t bytes, std::chrono::seconds limit)
{
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(folder, ec))
            if (e.is_regular_file(ec) && e.file_size(ec) == bytes && !ec)
                return e.path().string();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

bool WaitFor(const fs::path& file, std::chrono::seconds limit)
{
    const auto end = Clock::now() + limit;
    while (Clock::now() < end && !fs::exists(file))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return fs::exists(file);
}

using testsupport::AnHourOld;

std::vector<std::string> Leftovers(const fs::path& folder)
{
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().find(".kestran-") != std::string::npos)
            found.push_back(e.path().string());
    return found;
}

TEST(KilledSaves, NoFileOfAFinalNameIsShortAndTheNextSaveClearsTheLeftover)
{
    constexpr uintmax_t kPattern = 64 * 64 * 4;  // one 64 x 64 pattern of floats
    constexpr uintmax_t kBig = 8u << 20;
    struct Case {
        const char* what;
        std::vector<std::string> before;  // a complete run first, when given
        std::vector<std::string> args;
        uintmax_t caughtAt;           // bytes in the file being saved when the program is killed
        std::regex finalNames;        // files of final names: saved completely before
        uintmax_t finalLength;        // their length, 0 for the length the run before gave them
        size_t minFinal, maxFinal;
        bool inFolder;                // the half-written file lies in a temporary folder of the set
        int limit;                    // seconds to wait for the program to be caught
    };
    testsupport::ScratchDir scratch;
    const std::string folder = scratch.path().string();
    const std::string cif = KESTRAN_SOURCE_DIR "/data/SrTiO3.cif";
    const Case cases[] = {
        {"a big result file over its previous version", {"save", folder + "/big1.mrc", std::to_string(kBig)},
         {"save", folder + "/big1.mrc", std::to_string(kBig), std::to_string(kBig / 2)}, kBig / 2,
         std::regex("big1\\.mrc"), kBig, 1, 1, false, 300},
        // The pattern files take their names only once the run has finished: a killed run leaves none.
        {"a scan with 4D-STEM pattern files", {}, {"scan", folder, "40"}, kPattern / 2,
         std::regex("scan_[0-9]{4}_[0-9]{4}\\.dat"), kPattern, 0, 0, true, 300},
        // The slice library writes into the save's own stream, so the save stops where the disk stops it.
        {"a structure file over its previous version", {"structure", cif, folder + "/cell.cif", "1000000"},
         {"structure", cif, folder + "/cell.cif", "100"}, 100, std::regex("cell\\.cif"), 0, 1, 1, false, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(folder))
            fs::remove_all(e.path());
        std::string before;
        if (!c.before.empty()) {
            const pid_t first = Start(c.before);
            ASSERT_GT(first, 0);
            ASSERT_EQ(Finish(first), 0);
            for (const auto& e : fs::directory_iterator(folder))
                before = testsupport::ReadBytes(e.path());
        }
        const uintmax_t finalLength = c.finalLength != 0 ? c.finalLength : before.size();
        const pid_t pid = Start(c.args);
        ASSERT_GT(pid, 0);
        const std::string caught = WaitForFileOfLength(folder, c.caughtAt, std::chrono::seconds(c.limit));
        kill(pid, SIGKILL);
        EXPECT_EQ(Finish(pid), 128 + SIGKILL);
        ASSERT_FALSE(caught.empty()) << "the program was never caught half-way";

        // Every file that carries a final name is whole; the half-written one has a temporary name.
        size_t whole = 0;
        for (const auto& e : fs::directory_iterator(folder)) {
            const std::string name = e.path().filename().string();
            if (name.find(".kestran-") != std::string::npos)
                continue;
            EXPECT_TRUE(std::regex_match(name, c.finalNames)) << name;
            EXPECT_EQ(e.file_size(), finalLength) << name;
            if (!before.empty()) {
                EXPECT_EQ(testsupport::ReadBytes(e.path()), before) << name;
            }
            ++whole;
        }
        EXPECT_GE(whole, c.minFinal);
        EXPECT_LE(whole, c.maxFinal);
        const std::vector<std::string> left = Leftovers(folder);
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0], c.inFolder ? fs::path(caught).parent_path().string() : caught);
        if (c.inFolder) {
            // The whole files of the killed run are in the temporary folder with the half one.
            size_t staged = 0;
            for (const auto& e : fs::directory_iterator(left[0])) {
                EXPECT_TRUE(std::regex_match(e.path().filename().string(), c.finalNames)) << e.path();
                staged += e.file_size() == c.finalLength ? 1 : 0;
            }
            EXPECT_GE(staged, 39u);
        }

        // The program is started again a few seconds later (the leftover must be older than any save
        // of the new program could be) and saves into the folder: the leftover goes, the saved files stay.
        std::this_thread::sleep_for(std::chrono::milliseconds(3500));
        const pid_t next = Start({"save", folder + "/next.prm", "100"});
        ASSERT_GT(next, 0);
        EXPECT_EQ(Finish(next), 0);
        EXPECT_TRUE(Leftovers(folder).empty());
        EXPECT_EQ(fs::file_size(folder + "/next.prm"), 100u);
        size_t kept = 0;
        for (const auto& e : fs::directory_iterator(folder))
            kept += std::regex_match(e.path().filename().string(), c.finalNames) ? 1 : 0;
        EXPECT_EQ(kept, whole);
    }
}

// A raw dump and its description killed at each step that changes a final name: what is left is what
// the README says, the old or the new dump without a description, never a description beside a dump
// it does not describe; the next start clears the temporary files.
TEST(KilledSaves, ADumpPairKilledAtEachStepLeavesNoDescriptionOfOtherData)
{
    testsupport::ScratchDir scratch;
    const fs::path folder = scratch.path();
    const fs::path data = folder / "ScanDump.dat", info = folder / "ScanDump_info.txt";
    constexpr uintmax_t kDumpBytes = 8 * 6 * 2 * 4;
    struct Case {
        int step;  // killed just before it; 0 not killed
        bool newData, hasInfo;
        size_t temporaries;
    };
    // The temporary files: the new dump's and description's, and the old description set aside.
    const Case cases[] = {
        {1, false, true, 2},   // before the old description is set aside
        {2, false, false, 3},  // before the new dump takes its name
        {3, true, false, 2},   // before the new description takes its name
        {0, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        for (const auto& e : fs::directory_iterator(folder))
            fs::remove_all(e.path());
        testsupport::WriteBytes(data, "old data");
        testsupport::WriteBytes(info, "old info");
        const pid_t pid = Start({"dump", folder.string(), std::to_string(c.step)});
        ASSERT_GT(pid, 0);
        EXPECT_EQ(Finish(pid), c.step > 0 ? 128 + SIGKILL : 0);

        const std::string bytes = testsupport::ReadBytes(data);
        if (c.newData) {
            ASSERT_EQ(bytes.size(), kDumpBytes);
            float first = 0.f;
            std::memcpy(&first, bytes.data(), sizeof first);
            EXPECT_EQ(first, 0.5f);
        } else {
            EXPECT_EQ(bytes, "old data");
        }
        ASSERT_EQ(fs::exists(info), c.hasInfo);
        if (c.hasInfo) {
            const std::string text = testsupport::ReadBytes(info);
            if (c.newData) {
                EXPECT_NE(text.find("Dump file: [" + data.string() + "]"), std::string::npos) << text;
                EXPECT_NE(text.find("- number of scan points per line: 8"), std::string::npos) << text;
            } else {
                EXPECT_EQ(text, "old info");
            }
        }
        const std::vector<std::string> left = Leftovers(folder);
        EXPECT_EQ(left.size(), c.temporaries);

        // The next start: what the killed program left goes, the pair stays as it is.
        for (const std::string& temp : left)
            AnHourOld(temp);
        const pid_t next = Start({"save", (folder / "next.prm").string(), "10"});
        ASSERT_GT(next, 0);
        EXPECT_EQ(Finish(next), 0);
        EXPECT_TRUE(Leftovers(folder).empty());
        EXPECT_EQ(testsupport::ReadBytes(data), bytes);
        EXPECT_EQ(fs::exists(info), c.hasInfo);
    }
}

// Two copies of the program: the first holds a save half-way, its temporary file (or the folder of its
// scan's 4D-STEM files) looking an hour old; the second starts and saves into the same folder, which
// clears what killed saves left there. The first copy's save is untouched and completes whole; a link
// of the temporary pattern to an hour-old file survives, and so does the file; a real leftover goes.
TEST(TwoCopies, ASaveUnderWayInOneCopySurvivesTheCleanUpOfTheOther)
{
    constexpr uintmax_t kBytes = 1u << 20;
    constexpr uintmax_t kPattern = 64 * 64 * 4;
    testsupport::ScratchDir scratch, markers;
    const fs::path folder = scratch.path();
    const std::string marker = markers.file("caught");
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"a parameter file", {"hold", (folder / "a.prm").string(), std::to_string(kBytes), marker}},
        {"a scan's 4D-STEM files", {"scan", folder.string(), "40", marker}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(folder))
            fs::remove_all(e.path());
        const pid_t first = Start(c.args);
        ASSERT_GT(first, 0);
        const bool caught = WaitFor(marker, std::chrono::seconds(300));
        if (!caught)
            kill(first, SIGKILL);
        ASSERT_TRUE(caught) << "the first copy never began its save";
        const std::vector<std::string> underWay = Leftovers(folder);
        ASSERT_EQ(underWay.size(), 1u);
        AnHourOld(underWay[0]);

        const fs::path old = folder / "old.dat", link = folder / "b.dat.kestran-0123456789abcdef.tmp";
        const fs::path leftover = folder / "c.prm.kestran-00000000000000aa.tmp";
        testsupport::WriteBytes(old, "an hour old");
        testsupport::WriteBytes(leftover, "half");
        fs::create_symlink(old, link);
        AnHourOld(old);
        AnHourOld(link);
        AnHourOld(leftover);

        const pid_t second = Start({"save", (folder / "b.prm").string(), "100"});
        ASSERT_GT(second, 0);
        EXPECT_EQ(Finish(second), 0);
        EXPECT_TRUE(fs::exists(underWay[0]));
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(testsupport::ReadBytes(old), "an hour old");
        EXPECT_FALSE(fs::exists(leftover));
        EXPECT_EQ(fs::file_size(folder / "b.prm"), 100u);

        fs::remove(marker);
        EXPECT_EQ(Finish(first), 0);
        if (c.args[0] == "hold") {
            EXPECT_EQ(testsupport::ReadBytes(folder / "a.prm"),
                      std::string(kBytes / 2, 'h') + std::string(kBytes - kBytes / 2, 'r'));
        } else {
            size_t patterns = 0;
            for (const auto& e : fs::directory_iterator(folder))
                if (std::regex_match(e.path().filename().string(), std::regex("scan_[0-9]{4}_[0-9]{4}\\.dat"))) {
                    EXPECT_EQ(e.file_size(), kPattern) << e.path();
                    ++patterns;
                }
            EXPECT_EQ(patterns, 64u * 64u);
            EXPECT_TRUE(fs::exists(folder / "scan.json"));
        }
        EXPECT_EQ(Leftovers(folder), std::vector<std::string>{link.string()});
    }
}

// The files of a data set named "set" in folder with their bytes; with stamp false, the description
// without its time stamp and with "<folder>" for the folder it names (where two runs of one set in
// two folders differ).
std::map<std::string, std::string> SetFiles(const fs::path& folder, bool stamp = true)
{
    const std::string path = folder.string() + "/";
    std::map<std::string, std::string> found;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("set", 0) != 0 || name.find(".kestran-") != std::string::npos)
            continue;
        std::string bytes = testsupport::ReadBytes(e.path());
        if (!stamp && name == "set.json") {
            std::istringstream lines(bytes);
            bytes.clear();
            for (std::string line; std::getline(lines, line);) {
                if (line.find("\"timestamp\"") != std::string::npos)
                    continue;
                for (size_t at; (at = line.find(path)) != std::string::npos;)
                    line.replace(at, path.size(), "<folder>/");
                bytes += line + "\n";
            }
        }
        found[name] = bytes;
    }
    return found;
}

std::string FirstLine(const std::string& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Whether process pid waits for a flock of another (a line "-> FLOCK ... <pid> ..." in /proc/locks).
bool WaitsForALock(pid_t pid)
{
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream words(line);
        std::string number, arrow, kind, advisory, mode, who;
        words >> number >> arrow >> kind >> advisory >> mode >> who;
        if (arrow == "->" && kind == "FLOCK" && who == std::to_string(pid))
            return true;
    }
    return false;
}

// A scan of one data set run alone in folder: asserts it ended whole.
void RunSetAlone(const std::string& folder, const std::string& columns, const std::string& rows,
                 const std::string& aperture)
{
    const pid_t pid = Start({"set", folder, columns, rows, aperture});
    ASSERT_GT(pid, 0);
    ASSERT_EQ(Finish(pid), 0);
}

// Two copies of the program commit a data set of one name into one folder at once, 5 x 4 pixels in
// one and 4 x 3 with another aperture in the other: the first is held in the middle of its commit
// while the second finishes its scan and comes to its own. The second waits for the folder's lock
// (it never begins its commit meanwhile), then replaces the whole set: the name holds all files of
// the second run, byte for byte, and each copy's status says what it did.
TEST(TwoCopies, DataSetsOfOneNameCommittedAtOnceLeaveOneRunsFiles)
{
    testsupport::ScratchDir scratch, markFirst, markSecond, aloneFirst, aloneSecond, output;
    const std::string folder = scratch.path().string();
    RunSetAlone(aloneFirst.path().string(), "5", "4", "10");
    RunSetAlone(aloneSecond.path().string(), "4", "3", "15");
    const std::map<std::string, std::string> firstFiles = SetFiles(aloneFirst.path(), false);
    const std::map<std::string, std::string> secondFiles = SetFiles(aloneSecond.path(), false);
    ASSERT_EQ(firstFiles.size(), 22u);
    ASSERT_EQ(secondFiles.size(), 14u);

    const std::string held = markFirst.file("held"), finishing = markSecond.file("finishing");
    const pid_t first = Start({"set", folder, "5", "4", "10", "hold=" + markFirst.path().string(),
                               "mark=" + markFirst.path().string()},
                              output.file("first"));
    ASSERT_GT(first, 0);
    const bool caught = WaitFor(held, std::chrono::seconds(300));
    if (!caught)
        kill(first, SIGKILL);
    ASSERT_TRUE(caught) << "the first copy never began its commit";
    const pid_t second = Start({"set", folder, "4", "3", "15", "mark=" + markSecond.path().string()},
                               output.file("second"));
    ASSERT_GT(second, 0);
    const bool finished = WaitFor(finishing, std::chrono::seconds(300));
    bool waited = false;
    for (const auto end = Clock::now() + std::chrono::seconds(60);
         finished && !waited && !fs::exists(markSecond.file("committing")) && Clock::now() < end;)
        if (!(waited = WaitsForALock(second)))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(waited) << "the second copy did not wait for the first one's commit";
    EXPECT_FALSE(fs::exists(markSecond.file("committing")));
    testsupport::WriteBytes(markFirst.file("go"), "go");
    EXPECT_EQ(Finish(first), 0);
    EXPECT_EQ(Finish(second), 0);

    EXPECT_EQ(SetFiles(folder, false), secondFiles);
    EXPECT_TRUE(Leftovers(folder).empty());
    EXPECT_EQ(FirstLine(output.file("first")),
              "- 4D-STEM data set written: 20 pattern files, the averaged pattern and the description [" + folder +
                  "/set.json].");
    EXPECT_EQ(FirstLine(output.file("second")),
              "- 4D-STEM data set written: 12 pattern files, the averaged pattern and the description [" + folder +
                  "/set.json]. It replaced 12 pattern files, the averaged pattern and the description of an earlier "
                  "run of the name. Removed with it, as not of this run: 8 pattern files of an earlier run of the "
                  "name.");
}

} // namespace

// A data set's commit killed at a step (the program ends itself there, as a kill ends it) over an
// earlier complete set of the name; then the program starts again. Its clean-up finishes the commit
// where every new file took its name and undoes it elsewhere, so that the name holds one run's files:
// the earlier set byte for byte (no earlier file deleted), or the whole new one; and the status box
// says what it put back or finished. For an earlier 3 x 2 set and a new 2 x 2 one the steps are: 8
// earlier files moved aside (1-8, the description first), 6 renames (9-14, the description last), 8
// earlier files deleted (15-22, the average last). The folder is the data folder, cleared as the
// program starts, or the 4D-STEM output folder of the settings, cleared once they are read.
class KilledCommit : public AppTest {};

TEST_F(KilledCommit, TheNextStartFinishesOrUndoesItAndSaysWhat)
{
    struct Case {
        int kill;
        bool outputFolder;
        bool finished;
        std::string note;  // after "An interrupted save of 6 files into [<folder>] "; "(" ends a beginning
    };
    const std::string allBack = "was undone: the 8 earlier files it had moved aside are back under their names "
                                "(set.json, set_0000_0002.dat, set_0001_0002.dat and 5 more)";
    const std::vector<Case> cases = {
        {1, false, false, "was undone: no file had moved yet."},
        {4, false, false,
         "was undone: the 3 earlier files it had moved aside are back under their names (set.json, "
         "set_0000_0002.dat and set_0001_0002.dat)."},
        {9, false, false, allBack + "."},
        {12, false, false, allBack + "; the 3 new files that had taken their names were removed ("},
        {14, false, false, allBack + "; the 5 new files that had taken their names were removed ("},
        {15, false, true,
         "had put them all in place; it was finished: the 8 earlier files it replaced or removed were deleted "
         "(set.json, set_0000_0002.dat, set_0001_0002.dat and 5 more)."},
        {22, false, true,
         "had put them all in place; it was finished: the earlier file it replaced or removed was deleted "
         "(set_avg.dat)."},
        {12, true, false, allBack + "; the 3 new files that had taken their names were removed ("},
        {22, true, true,
         "had put them all in place; it was finished: the earlier file it replaced or removed was deleted "
         "(set_avg.dat)."},
    };
    testsupport::ScratchDir alone;
    RunSetAlone(alone.path().string(), "2", "2", "15");
    const std::map<std::string, std::string> fresh = SetFiles(alone.path(), false);
    ASSERT_EQ(fresh.size(), 6u);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kill) + (c.outputFolder ? " in the output folder" : " in the data folder"));
        fs::remove_all(scratch.file("data"));
        fs::remove_all(scratch.file("out"));
        fs::create_directories(DataFolder());
        fs::create_directories(scratch.file("out"));
        const std::string folder = c.outputFolder ? scratch.file("out") : DataFolder().substr(0, DataFolder().size() - 1);
        if (c.outputFolder) {
            CKorvelDlg settings(Startup());
            settings.m_Params.m_MSParams.m_strOutFolder = folder + "/";
            ASSERT_EQ(settings.SaveSetupFile(), 1);
        }
        RunSetAlone(folder, "3", "2", "10");
        const std::map<std::string, std::string> earlier = SetFiles(folder);
        ASSERT_EQ(earlier.size(), 8u);
        const pid_t killed = Start({"set", folder, "2", "2", "15", "kill=" + std::to_string(c.kill)});
        ASSERT_GT(killed, 0);
        ASSERT_EQ(Finish(killed), 9);
        const std::vector<std::string> left = Leftovers(folder);
        ASSERT_EQ(left.size(), 1u);
        AnHourOld(left[0]);

        CKorvelDlg dlg(Startup());
        if (c.outputFolder)
            InMainWindow(dlg, [] {});
        if (c.finished)
            EXPECT_EQ(SetFiles(folder, false), fresh);
        else
            EXPECT_EQ(SetFiles(folder), earlier);
        EXPECT_TRUE(Leftovers(folder).empty());
        const std::string said = "An interrupted save of 6 files into [" + folder + "] " + c.note;
        const auto line = std::find_if(dlg.m_StatusHistory.begin(), dlg.m_StatusHistory.end(),
                                       [](const std::string& l) { return l.rfind("An interrupted save", 0) == 0; });
        ASSERT_NE(line, dlg.m_StatusHistory.end());
        if (c.note.back() == '(')
            EXPECT_EQ(line->rfind(said, 0), 0u) << *line;
        else
            EXPECT_EQ(*line, said);
    }
}

// The program as it starts: a data set's commit killed half-way in a folder that is neither the data
// folder nor the output folder of the settings is undone by the first save into that folder (here:
// "Save Parameters ..."), and the program's status box says so.
TEST_F(KilledCommit, TheFirstSaveIntoItsFolderUndoesItAndTheStatusBoxSaysSo)
{
    const std::string folder = scratch.file("elsewhere");
    fs::create_directories(folder);
    RunSetAlone(folder, "3", "2", "10");
    const std::map<std::string, std::string> earlier = SetFiles(folder);
    const pid_t killed = Start({"set", folder, "2", "2", "15", "kill=9"});
    ASSERT_GT(killed, 0);
    ASSERT_EQ(Finish(killed), 9);
    const std::vector<std::string> left = Leftovers(folder);
    ASSERT_EQ(left.size(), 1u);
    AnHourOld(left[0]);

    CKorvelApp app;
    app.m_Startup = Startup();
    app.m_strResourceFolder = KESTRAN_SOURCE_DIR "/resources";
    std::vector<std::string> status;
    ui->Then([&] {
        ASSERT_EQ(session->m_modalStack.size(), 1u);
        auto* main = dynamic_cast<CKorvelDlg*>(CWnd::FromHandle(session->m_modalStack.back()));
        ASSERT_NE(main, nullptr);
        main->KillTimer(CKorvelDlg::kSplashTimer);
        ui->ExpectFileDialog({folder + "/run.prm"}, 1);
        EXPECT_TRUE(UserInput::ChooseMenu(main->m_hWnd, CKorvelDlg::ID_FILE_SAVE_PARAMETERS));
        status = main->m_StatusHistory;
        EXPECT_TRUE(UserInput::ChooseMenu(main->m_hWnd, CKorvelDlg::ID_FILE_EXIT));
    });
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(SetFiles(folder), earlier);
    EXPECT_TRUE(Leftovers(folder).empty());
    EXPECT_TRUE(fs::exists(folder + "/run.prm"));
    const std::string said = "An interrupted save of 6 files into [" + folder +
                             "] was undone: the 8 earlier files it had moved aside are back under their names "
                             "(set.json, set_0000_0002.dat, set_0001_0002.dat and 5 more).";
    EXPECT_NE(std::find(status.begin(), status.end(), said), status.end());
}
