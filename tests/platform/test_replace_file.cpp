#include "platform/ReplaceFile.h"
#include "platform/StagedFiles.h"

#include "tests/support/SaveFailures.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::ReadBytes;
using testsupport::ScratchDir;
using testsupport::WriteBytes;

namespace {

size_t CountFiles(const std::filesystem::path& dir)
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir))
        ++n;
    return n;
}

} // namespace

TEST(ReplaceFile, ReplacesOnlyAfterACompleteWrite)
{
    struct Case {
        const char* name;
        bool existing;
        int result;
        std::string expected;
    };
    const Case cases[] = {
        {"new file", false, 1, "a\r\nb\r\n"},
        {"replaced", true, 1, "a\r\nb\r\n"},
        {"writer failed", true, 0, "old\r\n"},
        {"writer failed, no file", false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string path = dir.file("Setup.prm");
        if (c.existing)
            WriteBytes(path, "old\r\n");
        const int result = WriteFileReplacing(path, [&c](CStdioFile* f) {
            f->WriteString("a\nb\n");
            return c.result;
        });
        EXPECT_EQ(result, c.result);
        if (c.existing || c.result)
            EXPECT_EQ(ReadBytes(path), c.expected);
        else
            EXPECT_FALSE(std::filesystem::exists(path));
        // No temporary file is left behind.
        EXPECT_EQ(CountFiles(dir.path()), c.existing || c.result ? 1u : 0u);
    }
}

TEST(ReplaceFile, ExceptionInWriterLeavesNoTemporaryFile)
{
    ScratchDir dir;
    const std::string path = dir.file("Setup.prm");
    WriteBytes(path, "old\r\n");
    EXPECT_THROW(WriteFileReplacing(path,
                                    [](CStdioFile* f) -> int {
                                        f->WriteString("partial\n");
                                        throw std::runtime_error("stop");
                                    }),
                 std::runtime_error);
    EXPECT_EQ(ReadBytes(path), "old\r\n");
    EXPECT_EQ(CountFiles(dir.path()), 1u);
}

TEST(ReplaceFile, UnwritableFolderReportsTheError)
{
    ScratchDir dir;
    int reported = 0;
    const FileErrorHook previous = SetFileErrorHook([&reported](const CFileException&) { ++reported; });
    EXPECT_EQ(WriteFileReplacing(dir.file("missing/Setup.prm"), [](CStdioFile*) { return 1; }), 0);
    SetFileErrorHook(previous);
    EXPECT_EQ(reported, 1);
}

namespace {

struct Writer {
    const char* what;
    std::function<int(const std::string&, CFileException*)> write;
    std::string written;  // what a successful write leaves in the file
};

std::vector<Writer> Writers()
{
    return {
        {"text", [](const std::string& p, CFileException* e) {
             return WriteFileReplacing(p, [](CStdioFile* f) { f->WriteString("new\n"); return 1; }, CFile::typeText, e);
         }, "new\r\n"},
        {"binary", [](const std::string& p, CFileException* e) {
             return WriteFileReplacing(p, [](CStdioFile* f) { f->Write("new\n", 4); return 1; }, CFile::typeBinary, e);
         }, "new\n"},
        {"stream", [](const std::string& p, CFileException* e) {
             return WriteStreamReplacing(p, [](std::FILE* f) { return std::fputs("new\n", f) >= 0 ? 1 : 0; }, e);
         }, "new\n"},
        {"by path", [](const std::string& p, CFileException* e) {
             return WritePathReplacing(p, [](const std::string& temp) {
                 std::FILE* f = std::fopen(temp.c_str(), "wb");
                 if (!f)
                     return 0;
                 const bool ok = std::fputs("new\n", f) >= 0;
                 return std::fclose(f) == 0 && ok ? 1 : 0;
             }, e);
         }, "new\n"},
    };
}

// Puts a fault on the saves of one target while it lives.
class ScopedFault {
public:
    ScopedFault(std::string target, SaveWriteFault fault)
        : m_Previous(SetSaveFaultHook([target = std::move(target), fault](const std::string& path) {
              return path == target ? std::optional<SaveWriteFault>(fault) : std::nullopt;
          }))
    {
    }
    ~ScopedFault() { SetSaveFaultHook(std::move(m_Previous)); }

private:
    SaveFaultHook m_Previous;
};

} // namespace

TEST(ReplaceFile, WriteFaultsKeepThePreviousFileAndNameTheTarget)
{
    ScratchDir dir;
    const std::string path = dir.file("result.dat");
    struct Fault {
        const char* what;
        SaveWriteFault fault;
        int cause;
    };
    const Fault faults[] = {
        {"full disk", {0, ENOSPC}, CFileException::diskFull},
        {"full after two bytes", {2, ENOSPC}, CFileException::diskFull},
        {"hardware error", {1, EIO}, CFileException::hardIO},
    };
    for (const Writer& w : Writers())
        for (const Fault& f : faults) {
            SCOPED_TRACE(std::string(w.what) + ", " + f.what);
            WriteBytes(path, "old");
            std::vector<CFileException> reported;
            const FileErrorHook previous =
                SetFileErrorHook([&reported](const CFileException& e) { reported.push_back(e); });
            {
                const ScopedFault fault(path, f.fault);
                EXPECT_EQ(w.write(path, nullptr), 0);
            }
            SetFileErrorHook(previous);
            ASSERT_EQ(reported.size(), 1u);
            EXPECT_EQ(reported[0].m_strFileName, path);
            EXPECT_EQ(reported[0].m_cause, f.cause);
            EXPECT_EQ(ReadBytes(path), "old");
            EXPECT_EQ(CountFiles(dir.path()), 1u);

            // Given a place for the error, the caller gets it and the hook nothing.
            CFileException error;
            reported.clear();
            SetFileErrorHook([&reported](const CFileException& e) { reported.push_back(e); });
            {
                const ScopedFault fault(path, f.fault);
                EXPECT_EQ(w.write(path, &error), 0);
            }
            SetFileErrorHook(previous);
            EXPECT_TRUE(reported.empty());
            EXPECT_EQ(error.m_cause, f.cause);
            EXPECT_EQ(error.m_strFileName, path);
            EXPECT_EQ(CountFiles(dir.path()), 1u);

            EXPECT_EQ(w.write(path, nullptr), 1);
            EXPECT_EQ(ReadBytes(path), w.written);
            EXPECT_EQ(CountFiles(dir.path()), 1u);
        }
}

// The rename that puts a whole file in place fails (a full folder, an I/O error): the previous file
// stays, the error names the target, and nothing temporary is left.
TEST(ReplaceFile, ARenameThatFailsKeepsThePreviousFile)
{
    ScratchDir dir;
    const std::string path = dir.file("result.dat");
    for (const Writer& w : Writers()) {
        SCOPED_TRACE(w.what);
        WriteBytes(path, "old");
        const SaveStepHook previous = SetSaveStepHook([&path](const char* step, const std::string& target) {
            return std::string(step) == "rename" && target == path ? EIO : 0;
        });
        CFileException error;
        EXPECT_EQ(w.write(path, &error), 0);
        SetSaveStepHook(previous);
        EXPECT_EQ(error.m_cause, CFileException::hardIO);
        EXPECT_EQ(error.m_strFileName, path);
        EXPECT_EQ(ReadBytes(path), "old");
        EXPECT_EQ(CountFiles(dir.path()), 1u);
    }
}

TEST(ReplaceFile, ALinkPlantedAtTheNextTemporaryNameIsNeverFollowed)
{
    // Whoever can write the folder may put a link where the next temporary file will go; the save
    // must neither write through it nor leave the target a link.
    constexpr uint64_t kPlanted = 0x0123456789abcdefull;
    struct Case {
        const char* what;
        bool targetExists;
        bool onlyThePlantedName;  // the random source keeps giving the planted name
    };
    const Case cases[] = {
        {"new target, the next name is free", false, false},
        {"existing target, the next name is free", true, false},
        {"new target, every name planted", false, true},
        {"existing target, every name planted", true, true},
    };
    for (const Writer& w : Writers())
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(w.what) + ", " + c.what);
            ScratchDir dir;
            const std::string path = dir.file("Setup.prm"), victim = dir.file("victim.txt");
            const std::string planted = dir.file("Setup.prm.kestran-0123456789abcdef.tmp");
            WriteBytes(victim, "the victim's own bytes");
            std::filesystem::create_symlink(victim, planted);
            if (c.targetExists)
                WriteBytes(path, "old");
            uint64_t draws = 0;
            const TempTokenSource previous = SetTempTokenSource([&] {
                return draws++ == 0 || c.onlyThePlantedName ? kPlanted : 0xfedcba9876543210ull + draws;
            });
            std::vector<CFileException> reported;
            const FileErrorHook previousHook =
                SetFileErrorHook([&reported](const CFileException& e) { reported.push_back(e); });
            const int result = w.write(path, nullptr);
            SetFileErrorHook(previousHook);
            SetTempTokenSource(previous);

            EXPECT_GE(draws, 1u);
            EXPECT_EQ(ReadBytes(victim), "the victim's own bytes");
            EXPECT_TRUE(std::filesystem::is_symlink(planted));
            EXPECT_EQ(std::filesystem::read_symlink(planted), victim);
            if (c.onlyThePlantedName) {
                // No name of its own to be had: the save fails, says so, and changes nothing.
                EXPECT_EQ(result, 0);
                ASSERT_EQ(reported.size(), 1u);
                EXPECT_EQ(reported[0].m_strFileName, path);
                if (c.targetExists)
                    EXPECT_EQ(ReadBytes(path), "old");
                else
                    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
            } else {
                // The save went to a fresh name.
                EXPECT_EQ(result, 1);
                EXPECT_TRUE(reported.empty());
                EXPECT_EQ(ReadBytes(path), w.written);
            }
            if (std::filesystem::exists(std::filesystem::symlink_status(path))) {
                EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(path)));
                EXPECT_TRUE(std::filesystem::is_regular_file(path));
            }
            // The victim, the planted link and the target: nothing else.
            EXPECT_EQ(CountFiles(dir.path()), c.targetExists || !c.onlyThePlantedName ? 3u : 2u);
        }
}

TEST(ReplaceFile, EverySaveDrawsAFreshTemporaryNameBesideItsTarget)
{
    ScratchDir dir;
    const std::string path = dir.file("result.dat");
    const std::regex pattern(R"(result\.dat\.kestran-[0-9a-f]{16}\.tmp)");
    std::set<std::string> names;
    std::vector<std::unique_ptr<CReplacingFile>> open;
    for (int i = 0; i < 20; ++i) {
        open.push_back(std::make_unique<CReplacingFile>());
        ASSERT_TRUE(open.back()->Begin(path));
        const std::filesystem::path temp = open.back()->TempPath();
        EXPECT_EQ(temp.parent_path(), dir.path());
        EXPECT_TRUE(std::regex_match(temp.filename().string(), pattern)) << temp;
        EXPECT_TRUE(std::filesystem::is_regular_file(temp));
        names.insert(temp.string());
    }
    EXPECT_EQ(names.size(), 20u);
    open.clear();
    EXPECT_EQ(CountFiles(dir.path()), 0u);
}

TEST(ReplaceFile, ANameTheFolderTakesCanBeSaved)
{
    ScratchDir dir;
    const long nameMax = ::pathconf(dir.path().c_str(), _PC_NAME_MAX);
    ASSERT_GE(nameMax, 240);
    // "é" is two bytes: a cut inside one would leave a name that is no text.
    std::string accents = "a";
    for (int i = 0; i < 120; ++i)
        accents += "\xc3\xa9";
    const std::string cases[] = {
        std::string(226, 'a') + ".prm",
        std::string(236, 'b') + ".prm",
        std::string(nameMax - 4, 'c') + ".prm",
        accents,
    };
    for (const Writer& w : Writers())
        for (const std::string& name : cases) {
            SCOPED_TRACE(std::string(w.what) + ", " + std::to_string(name.size()) + " bytes");
            const std::string path = dir.file(name);
            EXPECT_EQ(w.write(path, nullptr), 1);
            EXPECT_EQ(ReadBytes(path), w.written);
            EXPECT_EQ(CountFiles(dir.path()), 1u);
            std::filesystem::remove(path);
        }
    // The temporary name keeps the start of the target's name, cut between characters.
    CReplacingFile replacing;
    ASSERT_TRUE(replacing.Begin(dir.file(accents)));
    const std::string temp = std::filesystem::path(replacing.TempPath()).filename().string();
    EXPECT_LE(temp.size(), size_t(nameMax));
    const size_t mark = temp.find(".kestran-");
    ASSERT_NE(mark, std::string::npos);
    EXPECT_GT(mark, 200u);
    EXPECT_EQ(temp.substr(0, mark), accents.substr(0, mark));
    EXPECT_NE(static_cast<unsigned char>(accents[mark]) & 0xC0, 0x80);
}

TEST(ReplaceFile, AFailureTheWriterReportedIsTheSavesOneReport)
{
    // A writer that turns a failed write into a report of its own and a return value (the
    // parameter lines do), on a disk that fails part-way and again at the close.
    ScratchDir dir;
    const std::string path = dir.file("sequence.prm");
    struct Case {
        const char* what;
        bool writerGoesOn;  // returns 1 after its own report
    };
    for (const Case c : {Case{"writer stops", false}, Case{"writer goes on", true}}) {
        SCOPED_TRACE(c.what);
        WriteBytes(path, "old");
        std::vector<CFileException> reported;
        const FileErrorHook previous =
            SetFileErrorHook([&reported](const CFileException& e) { reported.push_back(e); });
        int lines = 0;
        {
            const ScopedFault fault(path, {1 << 16, ENOSPC});
            EXPECT_EQ(WriteFileReplacing(path, [&](CStdioFile* f) {
                          // Far beyond the stream's buffer: the failure shows inside the writing.
                          for (int i = 0; i < 20000; ++i) {
                              try {
                                  f->WriteString("1234567890\n");
                                  ++lines;
                              } catch (const CFileException& e) {
                                  ReportFileError(e);
                                  if (!c.writerGoesOn)
                                      return 0;
                              }
                          }
                          return 1;
                      }),
                      0);
        }
        SetFileErrorHook(previous);
        EXPECT_GT(lines, 1000);
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0].m_strFileName, path);
        EXPECT_EQ(reported[0].m_cause, CFileException::diskFull);
        EXPECT_EQ(ReadBytes(path), "old");
        EXPECT_EQ(CountFiles(dir.path()), 1u);
    }
    // A report about another file is not the save's: it passes on, and the save stands.
    std::vector<CFileException> reported;
    const FileErrorHook previous = SetFileErrorHook([&reported](const CFileException& e) { reported.push_back(e); });
    EXPECT_EQ(WriteFileReplacing(path, [&](CStdioFile* f) {
                  ReportFileError(CFileException(CFileException::fileNotFound, ENOENT, dir.file("other.prm")));
                  f->WriteString("new\n");
                  return 1;
              }),
              1);
    SetFileErrorHook(previous);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].m_strFileName, dir.file("other.prm"));
    EXPECT_EQ(ReadBytes(path), "new\r\n");
}

namespace {

// A data file and its description, each holding text and its kind.
std::vector<ReplacingWrite> DataAndInfo(const std::string& data, const std::string& info, const std::string& text)
{
    return {
        {data, [text](CStdioFile* f) { f->WriteString(text + " data"); return 1; }, CFile::typeBinary},
        {info, [text](CStdioFile* f) { f->WriteString(text + " info"); return 1; }, CFile::typeText},
    };
}

} // namespace

TEST(ReplaceFile, FilesThatDescribeEachOtherAreReplacedTogether)
{
    ScratchDir dir;
    const std::string data = dir.file("Dump.dat"), info = dir.file("Dump_info.txt");
    const auto write = [&](const std::string& text) { return DataAndInfo(data, info, text); };
    ASSERT_EQ(WriteFilesReplacing(write("old")), 1);
    for (const std::string& faulty : {data, info}) {
        SCOPED_TRACE(faulty);
        size_t failed = 99;
        CFileException error;
        {
            const ScopedFault fault(faulty, {0, ENOSPC});
            EXPECT_EQ(WriteFilesReplacing(write("new"), &error, &failed), 0);
        }
        EXPECT_EQ(failed, faulty == data ? 0u : 1u);
        EXPECT_EQ(error.m_strFileName, faulty);
        EXPECT_EQ(ReadBytes(data), "old data");
        EXPECT_EQ(ReadBytes(info), "old info");
        EXPECT_EQ(CountFiles(dir.path()), 2u);
    }
    // The description goes first and comes back last.
    std::vector<std::string> steps;
    const SaveStepHook previous = SetSaveStepHook([&steps](const char* step, const std::string& target) {
        steps.push_back(std::string(step) + " " + target);
        return 0;
    });
    ASSERT_EQ(WriteFilesReplacing(write("new")), 1);
    SetSaveStepHook(previous);
    EXPECT_EQ(ReadBytes(data), "new data");
    EXPECT_EQ(ReadBytes(info), "new info");
    EXPECT_EQ(steps, (std::vector<std::string>{"aside " + info, "rename " + data, "rename " + info}));
    EXPECT_EQ(CountFiles(dir.path()), 2u);
}

// A step that puts the files in place fails: until a file took its new name, the old description
// stays, or comes back, beside the files it describes; after that, none is left beside new files. An
// old description that cannot come back is never removed: it is kept beside them under a name of its
// own (or, where it cannot move at all, where it lies), and the status note says where.
TEST(ReplaceFile, FilesThatDescribeEachOtherKeepTheirDescriptionWhenAStepFails)
{
    ScratchDir dir;
    const std::string data = dir.file("Dump.dat"), info = dir.file("Dump_info.txt");
    const auto write = [&](const std::string& text) { return DataAndInfo(data, info, text); };
    struct Case {
        std::vector<std::string> faulty;  // steps that fail
        const char* data;                 // what the data file holds after
        const char* info;                 // what the description holds, null: none
        size_t failed, placed;
        std::string named;                // the file the error names
        std::string keptAs;               // where the old description is kept: a name, "<temporary>", or none
    };
    const Case cases[] = {
        {{"aside " + info}, "old data", "old info", 1, 0, info, ""},
        {{"rename " + data}, "old data", "old info", 0, 0, data, ""},
        {{"rename " + data, "restore " + info}, "old data", nullptr, 0, 0, data, info + ".earlier"},
        {{"rename " + data, "restore " + info, "keep " + info}, "old data", nullptr, 0, 0, data, "<temporary>"},
        {{"rename " + info}, "new data", nullptr, 1, 1, info, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faulty.back());
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            std::filesystem::remove(e.path());
        ASSERT_EQ(WriteFilesReplacing(write("old")), 1);
        size_t failed = 99, placed = 99;
        CFileException error;
        std::vector<std::string> notes;
        const FileNoteHook previous = SetFileStatusHook([&notes](const std::string& note) { notes.push_back(note); });
        {
            const testsupport::ScopedStepFault fault(c.faulty, EIO);
            EXPECT_EQ(WriteFilesReplacing(write("new"), &error, &failed, &placed), 0);
        }
        SetFileStatusHook(previous);
        EXPECT_EQ(failed, c.failed);
        EXPECT_EQ(placed, c.placed);
        EXPECT_EQ(error.m_strFileName, c.named);
        EXPECT_EQ(error.m_cause, CFileException::hardIO);
        EXPECT_EQ(ReadBytes(data), c.data);
        EXPECT_EQ(std::filesystem::exists(info), c.info != nullptr);
        EXPECT_EQ(ReadBytes(info), c.info ? c.info : "");
        if (c.keptAs.empty()) {
            EXPECT_TRUE(notes.empty());
            // Nothing temporary is left, the old description set aside included.
            EXPECT_EQ(CountFiles(dir.path()), c.info ? 2u : 1u);
            continue;
        }
        // The old description is whole where the note says it is, and nothing else is left.
        std::string kept = c.keptAs;
        if (kept == "<temporary>")
            for (const auto& e : std::filesystem::directory_iterator(dir.path()))
                if (e.path().filename().string().rfind("Dump_info.txt.kestran-", 0) == 0)
                    kept = e.path().string();
        EXPECT_EQ(ReadBytes(kept), "old info");
        EXPECT_EQ(CountFiles(dir.path()), 2u);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0], "The previous [" + info + "] could not be put back (" + std::strerror(EIO) + "); it " +
                                (c.keptAs == "<temporary>" ? "lies at [" : "is kept as [") + kept + "].");
    }
}

namespace {

// The last write of an entry (a link itself, not what it points to) set to seconds before this program started.
void WrittenBeforeStart(const std::string& path, int seconds)
{
    const auto when = std::chrono::file_clock::to_sys(ProcessStartTime() - std::chrono::seconds(seconds));
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    timespec times[2];
    times[0].tv_sec = time_t(ns / 1000000000);
    times[0].tv_nsec = long(ns % 1000000000);
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

} // namespace

TEST(ReplaceFile, ASaveClearsWhatKilledSavesLeftInItsFolder)
{
    namespace fs = std::filesystem;
    ScratchDir dir;

    const std::string victim = dir.file("victim.txt");
    WriteBytes(victim, "keep");
    struct Case {
        std::string name;
        int secondsBeforeStart;  // when it was last written; -1: now
        bool removed;
        bool folder = false;     // the folder of a killed set of files, with two files in it
    };
    const Case cases[] = {
        // Killed 5 s before this program started.
        {"big1.mrc.kestran-0123456789abcdef.tmp", 5, true},
        {std::string(200, 'x') + ".kestran-00000000000000ff.tmp", 3600, true},
        {"scan.kestran-00000000000000fe.tmp", 3600, true, true},
        // A save that another running copy makes now, and one that coarse file times could make
        // look older than this program.
        {"big2.mrc.kestran-0123456789abcdef.tmp", -1, false},
        {"big3.mrc.kestran-0123456789abcdef.tmp", 1, false},
        {"scan2.kestran-00000000000000fe.tmp", -1, false, true},
        // Not names this program makes: exactly 16 lower-case hex digits.
        {"big1.mrc.kestran-0123456789abcdef-4711.tmp", 5, false},
        {"big1.mrc.kestran-0123456789ABCDEF.tmp", 5, false},
        {"big1.mrc.kestran-0123456789abcde.tmp", 5, false},
        {"big1.mrc.kestran-0123456789abcdeg.tmp", 5, false},
        {"big1.mrc.kestran-0123456789abcdef-.tmp", 5, false},
        {"big1.mrc.kestran-0123456789abcdef.tmpx", 5, false},
        {".kestran-0123456789abcdef.tmp", 5, false},
        {"big1.mrc", 5, false},
    };
    for (const Case& c : cases) {
        if (c.folder) {
            fs::create_directory(dir.file(c.name));
            WriteBytes(dir.file(c.name + "/scan_0000_0000.dat"), "pattern");
            WriteBytes(dir.file(c.name + "/scan.json"), "{");
        } else {
            WriteBytes(dir.file(c.name), "half written");
        }
        if (c.secondsBeforeStart >= 0)
            WrittenBeforeStart(dir.file(c.name), c.secondsBeforeStart);
    }
    // A link of the pattern is nobody's leftover: neither it nor what it points to goes, however old.
    const std::string link = dir.file("link.dat.kestran-0123456789abcdef.tmp");
    fs::create_symlink(victim, link);
    WrittenBeforeStart(victim, 3600);
    WrittenBeforeStart(link, 3600);
    std::vector<std::string> notes;
    const FileNoteHook previous = SetFileNoteHook([&notes](const std::string& note) { notes.push_back(note); });
    EXPECT_EQ(WriteFileReplacing(dir.file("next.prm"), [](CStdioFile* f) { f->WriteString("x\n"); return 1; }), 1);
    SetFileNoteHook(previous);
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(dir.file(c.name)), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadBytes(victim), "keep");
    EXPECT_EQ(notes.size(), 3u);
    EXPECT_NE(std::find(notes.begin(), notes.end(),
                        "Removed [" + dir.file(cases[0].name) + "], left by an interrupted save."),
              notes.end());
}

// A save under way holds a lock on its temporary file, a set of files on its folder: however old they
// look, the clean-up that another copy of the program makes leaves them, and the save completes.
TEST(ReplaceFile, TheCleanUpLeavesWhatARunningSaveHolds)
{
    ScratchDir dir;
    CReplacingFile save;
    ASSERT_TRUE(save.Begin(dir.file("a.prm")));
    ASSERT_EQ(std::fputs("whole\n", save.Stream()) >= 0, true);
    CStagedFiles set;
    ASSERT_TRUE(set.Begin(dir.path().string(), "scan"));
    ASSERT_EQ(set.Write("scan_0000_0000.dat", [](CStdioFile* f) { f->Write("abcd", 4); return 1; }), 1);
    std::vector<std::string> temporaries;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        temporaries.push_back(e.path().string());
        WrittenBeforeStart(e.path().string(), 3600);
    }
    ASSERT_EQ(temporaries.size(), 2u);

    EXPECT_TRUE(RemoveLeftoverTemporaries(dir.path().string()).empty());
    for (const std::string& t : temporaries)
        EXPECT_TRUE(std::filesystem::exists(t)) << t;
    EXPECT_TRUE(save.Commit());
    EXPECT_TRUE(set.Commit({}));
    EXPECT_EQ(ReadBytes(dir.file("a.prm")), "whole\n");
    EXPECT_EQ(ReadBytes(dir.file("scan_0000_0000.dat")), "abcd");
    EXPECT_EQ(CountFiles(dir.path()), 2u);
}

// The lock of a save is given up only once its file has its name: at the moment of each rename, a
// clean-up by another copy of the program leaves the temporary file and an old description set
// aside, however old they look, and the save completes.
TEST(ReplaceFile, TheCleanUpLeavesASaveAtItsRename)
{
    struct Case {
        const char* what;
        std::vector<std::string> names;  // the files saved together, the description last
    };
    const Case cases[] = {
        {"one file", {"a.prm"}},
        {"a dump and its description", {"Dump.dat", "Dump_info.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        std::vector<ReplacingWrite> files;
        for (const std::string& name : c.names) {
            WriteBytes(dir.file(name), "old " + name);
            files.push_back({dir.file(name), [name](CStdioFile* f) { f->WriteString("new " + name); return 1; },
                             CFile::typeBinary});
        }
        std::vector<std::string> renames, removed;
        size_t pending = 0;
        const SaveStepHook previous = SetSaveStepHook([&](const char* step, const std::string& target) {
            if (std::string(step) != "rename")
                return 0;
            renames.push_back(target);
            for (const auto& e : std::filesystem::directory_iterator(dir.path()))
                if (e.path().filename().string().find(".kestran-") != std::string::npos) {
                    WrittenBeforeStart(e.path().string(), 3600);
                    ++pending;
                }
            for (const std::string& r : RemoveLeftoverTemporaries(dir.path().string()))
                removed.push_back(r);
            return 0;
        });
        const int result = c.names.size() == 1 ? WriteFileReplacing(files[0].path, files[0].write, CFile::typeBinary)
                                               : WriteFilesReplacing(files);
        SetSaveStepHook(previous);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(renames.size(), c.names.size());
        // Every temporary file of the save, and the description set aside while the files before it
        // take their names.
        EXPECT_EQ(pending, c.names.size() == 1 ? 1u : 5u);
        EXPECT_TRUE(removed.empty()) << removed.front();
        for (const std::string& name : c.names)
            EXPECT_EQ(ReadBytes(dir.file(name)), "new " + name);
        EXPECT_EQ(CountFiles(dir.path()), c.names.size());
    }
}

TEST(ReplaceFile, ACopyReplacesItsTargetOnlyWhenWhole)
{
    ScratchDir dir;
    const std::string source = dir.file("Setup.prm"), target = dir.file("Setup.prm.bak");
    std::string content(200000, 'x');
    for (size_t i = 0; i < content.size(); i += 7)
        content[i] = char('a' + i % 26);
    WriteBytes(source, content);
    WriteBytes(target, "previous backup");
    struct Case {
        const char* what;
        std::optional<SaveWriteFault> fault;
        bool copied;
    };
    const Case cases[] = {
        {"full disk", SaveWriteFault{0, ENOSPC}, false},
        {"a write error part-way", SaveWriteFault{100000, EIO}, false},
        {"no fault", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFileException error;
        std::unique_ptr<ScopedFault> fault = c.fault ? std::make_unique<ScopedFault>(target, *c.fault) : nullptr;
        EXPECT_EQ(CopyFileReplacing(source, target, &error), c.copied ? 1 : 0);
        fault.reset();
        EXPECT_EQ(ReadBytes(target), c.copied ? content : "previous backup");
        if (!c.copied) {
            EXPECT_EQ(error.m_strFileName, target);
            EXPECT_EQ(error.m_lOsError, c.fault->error);
        }
        EXPECT_EQ(CountFiles(dir.path()), 2u);
    }
    // A source that is not there: named in the error, the target as it was.
    CFileException error;
    EXPECT_EQ(CopyFileReplacing(dir.file("missing.prm"), target, &error), 0);
    EXPECT_EQ(error.m_strFileName, dir.file("missing.prm"));
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
    EXPECT_EQ(ReadBytes(target), content);
}

TEST(ReplaceFile, AFolderSyncSucceedsForWrittenFilesAndNamesAFolderThatIsMissing)
{
    ScratchDir dir;
    for (int i = 0; i < 3; ++i) {
        const std::string path = dir.file("scan_" + std::to_string(i) + ".dat");
        EXPECT_EQ(WriteFileReplacing(path, [](CStdioFile* f) { f->Write("abcd", 4); return 1; }, CFile::typeBinary),
                  1);
        EXPECT_EQ(ReadBytes(path), "abcd");
    }
    EXPECT_EQ(CountFiles(dir.path()), 3u);
    EXPECT_TRUE(SyncFileSystem(dir.path().string()));
    CFileException error;
    EXPECT_FALSE(SyncFileSystem(dir.file("missing"), &error));
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
    EXPECT_EQ(error.m_strFileName, dir.file("missing"));
}

TEST(ReplaceFile, LinksDevicesAndPermissionsAreKept)
{
    ScratchDir dir;
    for (const Writer& w : Writers()) {
        SCOPED_TRACE(w.what);
        // A link to a file stays a link; its file gets the content and keeps its permissions.
        const std::string real = dir.file("real.prm"), link = dir.file("link.prm");
        WriteBytes(real, "old");
        std::filesystem::permissions(real, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                               std::filesystem::perms::group_read);
        std::filesystem::create_symlink(real, link);
        EXPECT_EQ(w.write(link, nullptr), 1);
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_EQ(ReadBytes(real), w.written);
        EXPECT_EQ(std::filesystem::status(real).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                      std::filesystem::perms::group_read);
        EXPECT_EQ(CountFiles(dir.path()), 2u);
        std::filesystem::remove(link);
        std::filesystem::remove(real);

        // A device is written in place, never replaced by a file.
        const std::string null = dir.file("null.dat");
        std::filesystem::create_symlink("/dev/null", null);
        EXPECT_EQ(w.write(null, nullptr), 1);
        EXPECT_TRUE(std::filesystem::is_symlink(null));
        EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
        EXPECT_EQ(CountFiles(dir.path()), 1u);
        std::filesystem::remove(null);
    }
}
