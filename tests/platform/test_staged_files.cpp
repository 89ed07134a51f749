// A set of files put in place together: nothing of an earlier set of those names changes until the
// set is committed, the description goes first and comes back last, and a set that fails or is
// discarded leaves the earlier set byte-identical and nothing temporary.
#include "platform/ReplaceFile.h"
#include "platform/StagedFiles.h"

#include "tests/support/SaveFailures.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::AnHourOld;
using testsupport::ReadBytes;
using testsupport::ScratchDir;
using testsupport::WriteBytes;

namespace {

namespace fs = std::filesystem;

// Every entry of a folder with its content ("<folder>" for a folder).
std::map<std::string, std::string> Contents(const fs::path& dir)
{
    std::map<std::string, std::string> found;
    for (const auto& e : fs::directory_iterator(dir))
        found[e.path().filename().string()] = e.is_directory() ? "<folder>" : ReadBytes(e.path());
    return found;
}

// An earlier set: two patterns and their description.
const std::map<std::string, std::string> kEarlier = {
    {"scan_0000_0000.dat", "old 0"}, {"scan_0000_0001.dat", "old 1"}, {"scan.json", "old description"}};

void WriteEarlier(const ScratchDir& dir)
{
    for (const auto& [name, content] : kEarlier)
        WriteBytes(dir.file(name), content);
}

std::function<int(CStdioFile*)> Text(std::string text)
{
    return [text](CStdioFile* f) {
        f->Write(text.data(), text.size());
        return 1;
    };
}

// Writes the new set: a pattern, the description, then two more patterns.
void WriteNew(CStagedFiles& set)
{
    ASSERT_EQ(set.Write("scan_0000_1.dat", Text("new 1")), 1);
    ASSERT_EQ(set.Write("scan.json", Text("new description")), 1);
    ASSERT_EQ(set.Write("scan_0000_0000.dat", Text("new 0")), 1);
    ASSERT_EQ(set.Write("scan_0000_0001.dat", Text("new 1")), 1);
}

struct Steps {
    Steps()
        : previous(SetSaveStepHook([this](const char* step, const std::string& target) {
              seen.push_back(std::string(step) + " " + fs::path(target).filename().string());
              return 0;
          }))
    {
    }
    ~Steps() { SetSaveStepHook(previous); }
    std::vector<std::string> seen;
    SaveStepHook previous;
};

} // namespace

TEST(StagedFiles, ASetTakesItsNamesOnlyWhenCommittedAndTheDescriptionLast)
{
    ScratchDir dir;
    WriteEarlier(dir);
    Steps steps;
    {
        CStagedFiles set;
        ASSERT_TRUE(set.Begin(dir.path().string(), "scan"));
        WriteNew(set);
        EXPECT_EQ(set.Count(), 4u);
        // Until the commit the earlier set is as it was; the new files wait in one temporary folder.
        std::map<std::string, std::string> now = Contents(dir.path());
        ASSERT_EQ(now.size(), kEarlier.size() + 1);
        for (const auto& [name, content] : kEarlier)
            EXPECT_EQ(now[name], content) << name;
        size_t placed = 99;
        EXPECT_TRUE(set.Commit("scan.json", &placed));
        EXPECT_EQ(placed, 4u);
    }
    EXPECT_EQ(Contents(dir.path()), (std::map<std::string, std::string>{{"scan_0000_1.dat", "new 1"},
                                                                        {"scan_0000_0000.dat", "new 0"},
                                                                        {"scan_0000_0001.dat", "new 1"},
                                                                        {"scan.json", "new description"}}));
    // Every earlier file it touches is moved aside first (the description first), none is renamed over.
    EXPECT_EQ(steps.seen, (std::vector<std::string>{"remove scan.json", "remove scan_0000_0000.dat",
                                                    "remove scan_0000_0001.dat", "rename scan_0000_1.dat",
                                                    "rename scan_0000_0000.dat", "rename scan_0000_0001.dat",
                                                    "rename scan.json", "drop scan.json", "drop scan_0000_0000.dat",
                                                    "drop scan_0000_0001.dat"}));

    // A set cut short, without a description of its own: the earlier description goes all the same.
    steps.seen.clear();
    CStagedFiles cut;
    ASSERT_TRUE(cut.Begin(dir.path().string(), "scan"));
    ASSERT_EQ(cut.Write("scan_0000_0000.dat", Text("cut 0")), 1);
    EXPECT_TRUE(cut.Commit("scan.json"));
    EXPECT_EQ(Contents(dir.path()), (std::map<std::string, std::string>{{"scan_0000_1.dat", "new 1"},
                                                                        {"scan_0000_0000.dat", "cut 0"},
                                                                        {"scan_0000_0001.dat", "new 1"}}));
    EXPECT_EQ(steps.seen, (std::vector<std::string>{"remove scan.json", "remove scan_0000_0000.dat",
                                                    "rename scan_0000_0000.dat", "drop scan.json",
                                                    "drop scan_0000_0000.dat"}));
}

TEST(StagedFiles, ASetThatFailsOrIsDiscardedLeavesTheEarlierSetWhole)
{
    struct Case {
        const char* what;
        std::string faulty;    // a file whose write fails, or the folder whose sync fails
        bool commit;           // committed despite the failure (the caller decides)
        bool folderInTheWay;   // a folder at the second file's name: its rename fails
    };
    const Case cases[] = {
        {"discarded", "", false, false},
        {"a pattern file meets a full disk", "scan_0000_0001.dat", false, false},
        {"the disk cannot take the data before the renames", "<folder>", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        WriteEarlier(dir);
        const std::string folder = dir.path().string() + "/";
        const SaveFaultHook previous = SetSaveFaultHook([&](const std::string& target) -> std::optional<SaveWriteFault> {
            if ((c.faulty == "<folder>" && target == folder) || (!c.faulty.empty() && target == dir.file(c.faulty)))
                return SaveWriteFault{2, ENOSPC};
            return std::nullopt;
        });
        std::vector<CFileException> reported;
        const FileErrorHook errors = SetFileErrorHook([&reported](const CFileException& e) { reported.push_back(e); });
        {
            CStagedFiles set;
            ASSERT_TRUE(set.Begin(folder, "scan"));
            set.Write("scan_0000_0000.dat", Text("new 0"));
            set.Write("scan_0000_0001.dat", Text("new 1"));
            set.Write("scan.json", Text("new description"));
            if (c.commit) {
                size_t placed = 99;
                EXPECT_FALSE(set.Commit("scan.json", &placed));
                EXPECT_EQ(placed, 0u);
            }
        }
        SetFileErrorHook(errors);
        SetSaveFaultHook(previous);
        EXPECT_EQ(Contents(dir.path()), kEarlier);
        if (!c.faulty.empty()) {
            ASSERT_EQ(reported.size(), 1u);
            EXPECT_EQ(reported[0].m_cause, CFileException::diskFull);
            EXPECT_EQ(reported[0].m_strFileName, c.faulty == "<folder>" ? folder : dir.file(c.faulty));
        } else {
            EXPECT_TRUE(reported.empty());
        }
    }
}

// A folder of the user's at the name of a file of the set: the commit fails before any file takes its
// name, and the earlier set and the folder stay as they were.
TEST(StagedFiles, AFolderAtAFilesNameFailsTheCommitBeforeAnyFileTakesItsName)
{
    ScratchDir dir;
    WriteEarlier(dir);
    fs::create_directory(dir.file("scan_0000_0001.dat.d"));
    CStagedFiles set;
    ASSERT_TRUE(set.Begin(dir.path().string(), "scan"));
    ASSERT_EQ(set.Write("scan_0000_0000.dat", Text("new 0")), 1);
    ASSERT_EQ(set.Write("scan_0000_0001.dat.d", Text("new 1")), 1);
    ASSERT_EQ(set.Write("scan_0000_0001.dat", Text("new 1")), 1);
    ASSERT_EQ(set.Write("scan.json", Text("new description")), 1);
    fs::create_directory(dir.file("scan_0000_0001.dat.d/inside"));
    CFileException error;
    size_t placed = 99;
    EXPECT_FALSE(set.Commit("scan.json", &placed, &error));
    EXPECT_EQ(placed, 0u);
    EXPECT_EQ(error.m_strFileName, dir.file("scan_0000_0001.dat.d"));
    EXPECT_FALSE(set.Started());
    std::map<std::string, std::string> expected = kEarlier;
    expected["scan_0000_0001.dat.d"] = "<folder>";
    EXPECT_EQ(Contents(dir.path()), expected);
}

TEST(StagedFiles, NamesAndFoldersThatCannotTakeASet)
{
    ScratchDir dir;
    WriteBytes(dir.file("plain"), "x");
    CStagedFiles set;
    CFileException error;
    // A folder below a plain file can never be made, whoever runs the test.
    EXPECT_FALSE(set.Begin(dir.file("plain") + "/out/", "scan", &error));
    EXPECT_FALSE(set.Started());
    EXPECT_EQ(error.m_strFileName, dir.file("plain") + "/out/scan");
    EXPECT_EQ(set.Write("scan.json", Text("x"), CFile::typeBinary, &error), 0);

    ASSERT_TRUE(set.Begin(dir.path().string(), "scan"));
    for (const char* name : {"", ".", "..", "sub/scan.json"}) {
        EXPECT_EQ(set.Write(name, Text("x"), CFile::typeBinary, &error), 0) << name;
        EXPECT_EQ(error.m_cause, CFileException::badPath) << name;
    }
    // The same name twice is refused: the first file stays.
    ASSERT_EQ(set.Write("scan.json", Text("first")), 1);
    EXPECT_EQ(set.Write("scan.json", Text("second"), CFile::typeBinary, &error), 0);
    EXPECT_TRUE(set.Commit("scan.json"));
    EXPECT_EQ(ReadBytes(dir.file("scan.json")), "first");
    EXPECT_EQ(Contents(dir.path()).size(), 2u);
}

// The set's temporary folder left in dir (a commit that could not put an earlier file back), or "".
std::string StagingFolder(const fs::path& dir)
{
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_directory() && e.path().filename().string().find(".kestran-") != std::string::npos)
            return e.path().string();
    return {};
}

// A commit made to fail at each of its steps (as a full folder or an I/O error would make a rename
// fail), over an earlier set with a file the new set does not write: the commit is undone, and the
// earlier files are back as they were, byte for byte. An earlier file that cannot be put back is never
// removed: it stays in the set's folder, said with where it lies; a file of the set that cannot be
// taken back stays under its name and is said to.
TEST(StagedFiles, ACommitFailingAtAStepIsUndoneAndSaysWhatItCouldNotPutBack)
{
    struct Case {
        const char* what;
        std::vector<std::string> failing;  // steps that fail, "step name"
        std::vector<std::string> placed, replaced, removed;
        std::vector<std::string> kept;      // earlier files left in the set's folder
        std::map<std::string, std::string> after;  // the folder, without the set's folder
    };
    const std::string stale = "scan_0000_0002.dat";
    std::map<std::string, std::string> earlier = kEarlier;
    earlier[stale] = "old 2";
    const std::map<std::string, std::string> whole = earlier;
    const auto without = [&](const std::string& name) {
        std::map<std::string, std::string> files = earlier;
        files.erase(name);
        return files;
    };
    std::map<std::string, std::string> withStranded = earlier;
    withStranded["scan_0000_1.dat"] = "new 1";
    const std::vector<Case> cases = {
        {"moving the description aside", {"remove scan.json"}, {}, {}, {}, {}, whole},
        {"moving the stale file aside", {"remove " + stale}, {}, {}, {}, {}, whole},
        {"moving aside an earlier file the set replaces", {"remove scan_0000_0001.dat"}, {}, {}, {}, {}, whole},
        {"the first rename", {"rename scan_0000_1.dat"}, {}, {}, {}, {}, whole},
        {"a middle rename", {"rename scan_0000_0000.dat"}, {}, {}, {}, {}, whole},
        {"the description's rename", {"rename scan.json"}, {}, {}, {}, {}, whole},
        {"the first rename, and the description cannot be put back",
         {"rename scan_0000_1.dat", "restore scan.json"}, {}, {}, {}, {"scan.json"}, without("scan.json")},
        {"the description's rename, and an earlier file it replaces cannot be put back",
         {"rename scan.json", "restore scan_0000_0000.dat"}, {}, {}, {}, {"scan_0000_0000.dat"},
         without("scan_0000_0000.dat")},
        {"a middle rename, and the first file cannot be taken back",
         {"rename scan_0000_0000.dat", "withdraw scan_0000_1.dat"}, {"scan_0000_1.dat"}, {}, {}, {}, withStranded},
        {"no failure",
         {},
         {"scan_0000_1.dat", "scan_0000_0000.dat", "scan_0000_0001.dat", "scan.json"},
         {"scan.json", "scan_0000_0000.dat", "scan_0000_0001.dat"},
         {stale},
         {},
         {{"scan_0000_1.dat", "new 1"},
          {"scan_0000_0000.dat", "new 0"},
          {"scan_0000_0001.dat", "new 1"},
          {"scan.json", "new description"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        for (const auto& [name, content] : earlier)
            WriteBytes(dir.file(name), content);
        std::vector<std::string> seen;
        const SaveStepHook previous = SetSaveStepHook([&](const char* step, const std::string& target) {
            seen.push_back(std::string(step) + " " + fs::path(target).filename().string());
            return std::find(c.failing.begin(), c.failing.end(), seen.back()) != c.failing.end() ? EIO : 0;
        });
        CStagedFiles set;
        ASSERT_TRUE(set.Begin(dir.path().string(), "scan"));
        WriteNew(set);
        CStagedFiles::CommitResult result;
        CFileException error;
        const bool ok = set.Commit("scan.json", {stale, "scan_0000_0000.dat", "sub/x"}, &result, &error);
        SetSaveStepHook(previous);
        EXPECT_EQ(ok, c.failing.empty());
        EXPECT_EQ(result.placed, c.placed);
        EXPECT_EQ(result.replaced, c.replaced);
        EXPECT_EQ(result.removed, c.removed);
        EXPECT_FALSE(set.Started());
        const std::string staging = StagingFolder(dir.path());
        std::map<std::string, std::string> now = Contents(dir.path());
        if (!staging.empty())
            now.erase(fs::path(staging).filename().string());
        EXPECT_EQ(now, c.after);
        // What could not go back lies where the result says, whole; nothing else is left.
        ASSERT_EQ(result.kept.size(), c.kept.size());
        EXPECT_EQ(staging.empty(), c.kept.empty());
        for (size_t i = 0; i < c.kept.size(); ++i) {
            EXPECT_EQ(result.kept[i].name, c.kept[i]);
            EXPECT_EQ(fs::path(result.kept[i].path).parent_path().string(), staging);
            EXPECT_EQ(ReadBytes(result.kept[i].path), earlier.at(c.kept[i]));
        }
        if (!c.failing.empty()) {
            const std::string& step = c.failing.front();
            EXPECT_EQ(error.m_strFileName, dir.file(step.substr(step.find(' ') + 1)));
            EXPECT_EQ(error.m_cause, CFileException::hardIO);
        }
    }
}

namespace {

// Notes for the user while it lives.
struct StatusNotes {
    StatusNotes() : previous(SetFileStatusHook([this](const std::string& note) { seen.push_back(note); })) {}
    ~StatusNotes() { SetFileStatusHook(previous); }
    std::vector<std::string> seen;
    FileNoteHook previous;
};

} // namespace

// An earlier file a failed commit could not put back is put back by the first save into the folder
// after the next start (here: the clean-up that such a save runs), which says so; while the
// committing program still runs, its lock keeps every clean-up away.
TEST(StagedFiles, AnEarlierFileThatCouldNotBePutBackGoesBackAtTheNextCleanUp)
{
    ScratchDir dir;
    WriteEarlier(dir);
    CStagedFiles set;
    ASSERT_TRUE(set.Begin(dir.path().string(), "scan"));
    WriteNew(set);
    CStagedFiles::CommitResult result;
    {
        const testsupport::ScopedStepFault fault({"rename " + dir.file("scan_0000_1.dat"),
                                                  "restore " + dir.file("scan.json")},
                                                 EIO);
        CFileException error;
        ASSERT_FALSE(set.Commit("scan.json", {}, &result, &error));
    }
    ASSERT_EQ(result.kept.size(), 1u);
    const std::string staging = StagingFolder(dir.path());
    ASSERT_FALSE(staging.empty());
    AnHourOld(staging);
    std::vector<std::string> notes;
    EXPECT_EQ(RemoveLeftoverTemporaries(dir.path().string(), &notes), std::vector<std::string>{staging});
    EXPECT_EQ(Contents(dir.path()), kEarlier);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "An interrupted save of 4 files into [" + dir.path().string() +
                            "] was undone: the earlier file it had moved aside is back under its name (scan.json).");
}

// A commit killed at each of its steps (the process ends there, as a kill would end it), then the
// clean-up of the next start: where every file of the set took its name the commit is finished,
// otherwise undone; either way the names hold the files of one set, byte for byte, and no earlier
// file that no file of the set replaced is deleted but by a finished commit that was to remove it.
// The note says what was put back or finished. Also a commit that failed and was being undone.
TEST(StagedFiles, ACommitKilledAtEachStepIsFinishedOrUndoneByTheNextCleanUp)
{
    const std::string stale = "scan_0000_0002.dat";
    std::map<std::string, std::string> earlier = kEarlier;
    earlier[stale] = "old 2";
    const std::map<std::string, std::string> fresh = {{"scan_0000_1.dat", "new 1"},
                                                      {"scan_0000_0000.dat", "new 0"},
                                                      {"scan_0000_0001.dat", "new 1"},
                                                      {"scan.json", "new description"}};
    struct Case {
        std::string killed;   // the step the process ends at, "" none
        std::string failing;  // a step that fails before, "" none
        bool finished;
        std::string note;     // after "An interrupted save of 4 files into [<folder>] "
    };
    const char* fourBack = "was undone: the 4 earlier files it had moved aside are back under their names (scan.json, "
                           "scan_0000_0002.dat, scan_0000_0000.dat and 1 more)";
    const std::vector<Case> cases = {
        {"remove scan.json", "", false, "was undone: no file had moved yet."},
        {"remove " + stale, "", false,
         "was undone: the earlier file it had moved aside is back under its name (scan.json)."},
        {"remove scan_0000_0000.dat", "", false,
         "was undone: the 2 earlier files it had moved aside are back under their names (scan.json and "
         "scan_0000_0002.dat)."},
        {"remove scan_0000_0001.dat", "", false,
         "was undone: the 3 earlier files it had moved aside are back under their names (scan.json, "
         "scan_0000_0002.dat and scan_0000_0000.dat)."},
        {"rename scan_0000_1.dat", "", false, std::string(fourBack) + "."},
        {"rename scan_0000_0000.dat", "", false,
         std::string(fourBack) + "; the new file that had taken its name was removed (scan_0000_1.dat)."},
        {"rename scan_0000_0001.dat", "", false,
         std::string(fourBack) + "; the 2 new files that had taken their names were removed (scan_0000_1.dat and "
                                 "scan_0000_0000.dat)."},
        {"rename scan.json", "", false,
         std::string(fourBack) + "; the 3 new files that had taken their names were removed (scan_0000_1.dat, "
                                 "scan_0000_0000.dat and scan_0000_0001.dat)."},
        {"drop scan.json", "", true,
         "had put them all in place; it was finished: the 4 earlier files it replaced or removed were deleted "
         "(scan.json, scan_0000_0002.dat, scan_0000_0000.dat and 1 more)."},
        {"drop scan_0000_0001.dat", "", true,
         "had put them all in place; it was finished: the earlier file it replaced or removed was deleted "
         "(scan_0000_0001.dat)."},
        // Failed at the description's rename, killed as the undo put the second earlier file back.
        {"restore scan_0000_0000.dat", "rename scan.json", false,
         "was undone: the 3 earlier files it had moved aside are back under their names (scan.json, "
         "scan_0000_0002.dat and scan_0000_0000.dat)."},
        {"", "", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.killed.empty() ? "not killed" : c.killed);
        ScratchDir dir;
        for (const auto& [name, content] : earlier)
            WriteBytes(dir.file(name), content);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            SetSaveStepHook([&c](const char* step, const std::string& target) {
                const std::string named = std::string(step) + " " + fs::path(target).filename().string();
                if (named == c.killed)
                    ::_exit(9);
                return named == c.failing ? EIO : 0;
            });
            CStagedFiles set;
            if (!set.Begin(dir.path().string(), "scan"))
                ::_exit(2);
            for (const auto& [name, content] : std::vector<std::pair<std::string, std::string>>{
                     {"scan_0000_1.dat", "new 1"},
                     {"scan.json", "new description"},
                     {"scan_0000_0000.dat", "new 0"},
                     {"scan_0000_0001.dat", "new 1"}})
                if (set.Write(name, Text(content)) != 1)
                    ::_exit(2);
            CStagedFiles::CommitResult result;
            ::_exit(set.Commit("scan.json", {stale}, &result) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.killed.empty() ? 0 : 9);

        const std::string staging = StagingFolder(dir.path());
        EXPECT_EQ(staging.empty(), c.killed.empty());
        if (!staging.empty())
            AnHourOld(staging);
        StatusNotes notes;
        // The first save into the folder after the next start clears it first.
        ASSERT_EQ(WriteFileReplacing(dir.file("next.prm"), Text("next")), 1);
        fs::remove(dir.file("next.prm"));
        EXPECT_EQ(Contents(dir.path()), c.finished ? fresh : earlier);
        if (c.note.empty()) {
            EXPECT_TRUE(notes.seen.empty());
        } else {
            ASSERT_EQ(notes.seen.size(), 1u);
            EXPECT_EQ(notes.seen[0], "An interrupted save of 4 files into [" + dir.path().string() + "] " + c.note);
        }
    }
}

// A commit cut short, cleaned up while another copy holds the folder's lock (as during its own
// commit, or stopped there): the clean-up waits a few seconds only, leaves the names and the cut
// commit as they stand and says so; once the lock is free, the next clean-up undoes the commit.
TEST(StagedFiles, ACutCommitWaitsWhileAnotherCopyHoldsItsFolderAndIsSettledLater)
{
    ScratchDir dir;
    WriteEarlier(dir);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        SetSaveStepHook([](const char* step, const std::string& target) {
            if (std::string(step) == "rename" && fs::path(target).filename() == "scan_0000_0000.dat")
                ::_exit(9);
            return 0;
        });
        CStagedFiles set;
        if (!set.Begin(dir.path().string(), "scan"))
            ::_exit(2);
        WriteNew(set);
        CStagedFiles::CommitResult result;
        ::_exit(set.Commit("scan.json", {}, &result) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 9);
    const std::string staging = StagingFolder(dir.path());
    ASSERT_FALSE(staging.empty());
    AnHourOld(staging);
    const auto cut = Contents(dir.path());

    // Another open description of the folder: its lock keeps out this process's clean-up too.
    const int holder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    std::vector<std::string> notes;
    EXPECT_TRUE(RemoveLeftoverTemporaries(dir.path().string(), &notes).empty());
    EXPECT_EQ(Contents(dir.path()), cut);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "[" + staging + "] holds a commit that was cut short; another copy of the program is putting "
                        "files in place in [" + dir.path().string() + "], so it is left for a later start.");
    ::close(holder);

    notes.clear();
    EXPECT_EQ(RemoveLeftoverTemporaries(dir.path().string(), &notes), std::vector<std::string>{staging});
    EXPECT_EQ(Contents(dir.path()), kEarlier);
    EXPECT_EQ(notes.size(), 1u);
}

// Errors of writes kept by the set instead of a box each: the first and the count, for one report.
TEST(StagedFiles, KeptErrorsAreCountedAndTheFirstIsKept)
{
    ScratchDir dir;
    const SaveFaultHook previous = SetSaveFaultHook([&](const std::string& target) -> std::optional<SaveWriteFault> {
        if (target != dir.file("scan_0000_0000.dat"))
            return SaveWriteFault{1, ENOSPC};
        return std::nullopt;
    });
    std::vector<CFileException> reported;
    const FileErrorHook errors = SetFileErrorHook([&reported](const CFileException& e) { reported.push_back(e); });
    CStagedFiles set;
    ASSERT_TRUE(set.Begin(dir.path().string(), "scan"));
    set.KeepErrors();
    EXPECT_EQ(set.Write("scan_0000_0000.dat", Text("new 0")), 1);
    EXPECT_EQ(set.Write("scan_0000_0001.dat", Text("new 1")), 0);
    EXPECT_EQ(set.Write("scan_0000_0002.dat", Text("new 2")), 0);
    // A name no file of the set can take, kept alike.
    EXPECT_EQ(set.Write(".earlier-0", Text("x")), 0);
    // One whose caller asks for its error gets it, and the set keeps nothing of it.
    CFileException own;
    EXPECT_EQ(set.Write("scan_0000_0003.dat", Text("new 3"), CFile::typeBinary, &own), 0);
    SetFileErrorHook(errors);
    SetSaveFaultHook(previous);
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(set.FailedWrites(), 3u);
    EXPECT_EQ(set.FirstError().m_strFileName, dir.file("scan_0000_0001.dat"));
    EXPECT_EQ(set.FirstError().m_cause, CFileException::diskFull);
    EXPECT_EQ(own.m_strFileName, dir.file("scan_0000_0003.dat"));
    EXPECT_EQ(set.Count(), 1u);
    // A set begun afresh keeps nothing of the one before.
    ASSERT_TRUE(set.Begin(dir.path().string(), "scan"));
    EXPECT_EQ(set.FailedWrites(), 0u);
}

// A folder of the user's at the description's name is not moved aside with the earlier files: the
// commit fails before any file takes its name, and the folder and the files stay where they are.
TEST(StagedFiles, AFolderAtTheDescriptionsNameStaysAndTheCommitFails)
{
    ScratchDir dir;
    WriteBytes(dir.file("scan_0000_0000.dat"), "old 0");
    fs::create_directory(dir.file("scan.json"));
    WriteBytes(dir.file("scan.json") + "/inside", "the user's");
    CStagedFiles set;
    ASSERT_TRUE(set.Begin(dir.path().string(), "scan"));
    WriteNew(set);
    CStagedFiles::CommitResult result;
    CFileException error;
    EXPECT_FALSE(set.Commit("scan.json", {"scan_0000_0000.dat"}, &result, &error));
    EXPECT_TRUE(result.placed.empty());
    EXPECT_TRUE(result.removed.empty());
    EXPECT_EQ(error.m_strFileName, dir.file("scan.json"));
    EXPECT_EQ(Contents(dir.path()),
              (std::map<std::string, std::string>{{"scan_0000_0000.dat", "old 0"}, {"scan.json", "<folder>"}}));
    EXPECT_EQ(ReadBytes(dir.file("scan.json") + "/inside"), "the user's");
}
