// A set of files put in place together: nothing of an earlier set of those names changes until the
// set is committed, the description goes first and comes back last, and a set that fails or is
// discarded leaves the earlier set byte-identical and nothing temporary.
#include "platform/ReplaceFile.h"
#include "platform/StagedFiles.h"

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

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
    EXPECT_EQ(steps.seen, (std::vector<std::string>{"remove scan.json", "rename scan_0000_1.dat",
                                                    "rename scan_0000_0000.dat", "rename scan_0000_0001.dat",
                                                    "rename scan.json"}));

    // A set cut short, without a description of its own: the earlier description goes all the same.
    steps.seen.clear();
    CStagedFiles cut;
    ASSERT_TRUE(cut.Begin(dir.path().string(), "scan"));
    ASSERT_EQ(cut.Write("scan_0000_0000.dat", Text("cut 0")), 1);
    EXPECT_TRUE(cut.Commit("scan.json"));
    EXPECT_EQ(Contents(dir.path()), (std::map<std::string, std::string>{{"scan_0000_1.dat", "new 1"},
                                                                        {"scan_0000_0000.dat", "cut 0"},
                                                                        {"scan_0000_0001.dat", "new 1"}}));
    EXPECT_EQ(steps.seen, (std::vector<std::string>{"remove scan.json", "rename scan_0000_0000.dat"}));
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

// A rename that fails part-way (a folder of the user's at a file's name): the files before it are in
// place and said to be, the rest gone with the temporary folder, and no description beside them.
TEST(StagedFiles, ARenameThatFailsLeavesTheFirstFilesWithoutADescription)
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
    EXPECT_EQ(placed, 1u);
    EXPECT_EQ(error.m_strFileName, dir.file("scan_0000_0001.dat.d"));
    EXPECT_FALSE(set.Started());
    EXPECT_EQ(Contents(dir.path()), (std::map<std::string, std::string>{{"scan_0000_0000.dat", "new 0"},
                                                                        {"scan_0000_0001.dat", "old 1"},
                                                                        {"scan_0000_0001.dat.d", "<folder>"}}));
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

// A commit made to fail at each of its steps (as a full folder or an I/O error would make a rename
// fail), over an earlier set with a file the new set does not write: where no file of the set took
// its name, the earlier files are back as they were, byte for byte; after that, the files placed and
// the earlier files removed are said exactly and nothing else changed. A file that cannot be put back
// is said to be removed.
TEST(StagedFiles, ACommitFailingAtAStepSaysWhatItPlacedAndRemoved)
{
    struct Case {
        const char* what;
        std::vector<std::string> failing;  // steps that fail, "step name"
        std::vector<std::string> placed, removed;
        std::map<std::string, std::string> after;
    };
    const std::string stale = "scan_0000_0002.dat";
    std::map<std::string, std::string> earlier = kEarlier;
    earlier[stale] = "old 2";
    const std::map<std::string, std::string> whole = earlier;
    std::map<std::string, std::string> withoutDescription = earlier;
    withoutDescription.erase("scan.json");
    const std::vector<Case> cases = {
        {"moving the description aside", {"remove scan.json"}, {}, {}, whole},
        {"moving the stale file aside", {"remove " + stale}, {}, {}, whole},
        {"the first rename", {"rename scan_0000_1.dat"}, {}, {}, whole},
        {"the first rename, and the description cannot be put back",
         {"rename scan_0000_1.dat", "restore scan.json"},
         {},
         {"scan.json"},
         withoutDescription},
        {"a middle rename",
         {"rename scan_0000_0000.dat"},
         {"scan_0000_1.dat"},
         {"scan.json", stale},
         {{"scan_0000_1.dat", "new 1"}, {"scan_0000_0000.dat", "old 0"}, {"scan_0000_0001.dat", "old 1"}}},
        {"the description's rename",
         {"rename scan.json"},
         {"scan_0000_1.dat", "scan_0000_0000.dat", "scan_0000_0001.dat"},
         {"scan.json", stale},
         {{"scan_0000_1.dat", "new 1"}, {"scan_0000_0000.dat", "new 0"}, {"scan_0000_0001.dat", "new 1"}}},
        {"no failure",
         {},
         {"scan_0000_1.dat", "scan_0000_0000.dat", "scan_0000_0001.dat", "scan.json"},
         {"scan.json", stale},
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
        EXPECT_EQ(result.removed, c.removed);
        EXPECT_EQ(Contents(dir.path()), c.after);
        EXPECT_FALSE(set.Started());
        if (!c.failing.empty()) {
            const std::string& step = c.failing.front();
            EXPECT_EQ(error.m_strFileName, dir.file(step.substr(step.find(' ') + 1)));
            EXPECT_EQ(error.m_cause, CFileException::hardIO);
        }
    }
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
