/*
 * Exercises CLogFile and the functions around it on a real file in a scratch folder. Write puts a
 * line break before each entry, so a log begun from empty starts with an empty line and its last
 * entry has no line end; the patterns and EntryLines rest on that. Later tests let threads share
 * one CLogFile and two processes use separate objects on one path, then parse the lines for lost,
 * doubled or mixed entries. CLogTap, which collects entries in memory as they are written, comes
 * last.
 */
#include "params/LogFile.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Gives each test a new folder and a CLogFile pointed at Log.txt in it; the file itself does not
// exist until something creates it.
class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override { m_log.SetPath(m_path); }

    std::string Bytes() const { return testsupport::ReadBytes(m_path); }
    // The lines after the first, without their line ends; a log written from empty starts with an
    // empty line.
    std::vector<std::string> EntryLines() const
    {
        std::istringstream in(Bytes());
        std::string line;
        std::getline(in, line);
        EXPECT_EQ(line, "\r") << "the file starts with an empty line";
        std::vector<std::string> lines;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }

    // Members are built in the order they stand here: m_dir and m_path call m_scratch, so it has
    // to come before them.
    testsupport::ScratchDir m_scratch;
    fs::path m_dir = m_scratch.path();
    std::string m_path = m_scratch.file("Log.txt");
    CLogFile m_log;
};

const char* kStamp = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})";

} // namespace

TEST_F(LogFileTest, EntryFormat)
{
    EXPECT_EQ(m_log.Write("first"), 1);
    EXPECT_EQ(m_log.Write(""), 1);
    // A \n inside the text reaches the file as \r\n, and the second line gets no stamp.
    EXPECT_EQ(m_log.Write("two\nlines"), 1);
    const std::string text = Bytes();
    const std::regex pattern(std::string("\r\n") + kStamp + ": first\r\n" + kStamp + ": \r\n" + kStamp +
                             ": two\r\nlines");
    EXPECT_TRUE(std::regex_match(text, pattern)) << text;
    EXPECT_EQ(m_log.m_bOpen, 0) << "the file is closed between entries";
}

TEST_F(LogFileTest, DebugLevels)
{
    struct Case {
        unsigned debugLevel, level;
        int written;
    };
    // An entry is written when its level is at least 1 and at most the debug level: with 2, levels
    // 1 and 2 pass, while 0 and 3 are dropped. The text is indented by two blanks per level, so
    // level 4 gives eight.
    const Case cases[] = {{0, 0, 0}, {0, 1, 0}, {0, 4, 0}, {2, 0, 0}, {2, 1, 1}, {2, 2, 1}, {2, 3, 0}, {4, 4, 1}};
    for (const Case& c : cases) {
        m_log.m_nDebugLevel = c.debugLevel;
        EXPECT_EQ(m_log.WriteDebug("m", c.level), c.written) << c.debugLevel << " " << c.level;
    }
    const std::string text = Bytes();
    const std::regex pattern(std::string("\r\n") + kStamp + ": DEBUG>  m\r\n" + kStamp + ": DEBUG>    m\r\n" +
                             kStamp + ": DEBUG>        m");
    EXPECT_TRUE(std::regex_match(text, pattern)) << text;
}

// INT64_MAX seconds lie billions of years ahead, more than the int year of struct tm can hold,
// which is why that conversion fails.
TEST_F(LogFileTest, TimeStamp)
{
    // Noon UTC on 2011-03-30 is that date in every time zone.
    const std::string stamp = FormatTimeStamp(1301486400);
    EXPECT_TRUE(std::regex_match(stamp, std::regex(kStamp))) << stamp;
    EXPECT_EQ(stamp.substr(0, 10), "2011/03/30");
    // A time that cannot be converted gives an empty stamp instead of an exception.
    EXPECT_EQ(FormatTimeStamp(INT64_MAX), "");
}

// Write closes a file that it opened itself, but one that the owner opened must stay open through
// Write and GetLogSize.
TEST_F(LogFileTest, OwnerHeldFileStaysOpenAndLockIsReentrant)
{
    ASSERT_EQ(m_log.OpenAppend(), 1);
    EXPECT_EQ(m_log.m_bOpen, 1);
    EXPECT_EQ(m_log.Write("while open"), 1);
    EXPECT_EQ(m_log.m_bOpen, 1);
    EXPECT_TRUE(m_log.IsOpen());
    EXPECT_EQ(fs::path(m_log.m_strPath), fs::canonical(m_path)) << "the full path of the opened file";
    EXPECT_GT(m_log.GetLogSize(), 0u);
    EXPECT_TRUE(m_log.IsOpen());
}

TEST_F(LogFileTest, SizeAndErase)
{
    EXPECT_EQ(m_log.GetLogSize(), 0u);
    EXPECT_TRUE(fs::exists(m_path)) << "measuring a missing log creates it empty";
    m_log.Write("x");
    EXPECT_EQ(m_log.GetLogSize(), fs::file_size(m_path));
    // Erase leaves an empty file behind, not a gap, yet it does not create one where the log was
    // missing.
    EXPECT_EQ(m_log.Erase(), 1);
    EXPECT_TRUE(fs::exists(m_path));
    EXPECT_EQ(fs::file_size(m_path), 0u);
    fs::remove(m_path);
    EXPECT_EQ(m_log.Erase(), 0) << "a missing file cannot be deleted";
    EXPECT_FALSE(fs::exists(m_path));

    CLogFile unreachable;
    unreachable.SetPath((m_dir / "no" / "folder" / "Log.txt").string());
    EXPECT_EQ(unreachable.Write("lost"), 0);
    EXPECT_EQ(unreachable.GetLogSize(), 0u);
}

TEST_F(LogFileTest, EraseAtStartOnlyAboveTwoMebibytes)
{
    {
        std::ofstream out(m_path, std::ios::binary);
        // 2097152 is 2 * 1024 * 1024. Binary mode keeps the size exact, and the braces close the
        // stream before the size is measured.
        out << std::string(2097152, 'a');
    }
    EXPECT_EQ(EraseLogWhenTooLong(m_log), 0);
    EXPECT_EQ(fs::file_size(m_path), 2097152u) << "exactly 2 MiB is left alone";
    {
        std::ofstream out(m_path, std::ios::binary | std::ios::app);
        out << 'b';
    }
    // One byte more, 2097153 in all, tips the log over the limit. The new log holds three entries,
    // the notice between two empty ones.
    EXPECT_EQ(EraseLogWhenTooLong(m_log), 1);
    const std::string text = Bytes();
    const std::regex pattern(std::string("\r\n") + kStamp + ": \r\n" + kStamp +
                             ": The previous log file was too long and has been erased.\r\n" + kStamp + ": ");
    EXPECT_TRUE(std::regex_match(text, pattern)) << text;
}

TEST_F(LogFileTest, ConcurrentEntriesStayIntact)
{
    // Thread numbers must stay single digits, since the pattern below reads them with one \d.
    const int threads = 8, perThread = 1000;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([this, t] {
            for (int i = 0; i < perThread; ++i)
                m_log.Write("thread " + std::to_string(t) + " entry " + std::to_string(i) + " end");
        });
    for (std::thread& th : pool)
        th.join();
    const std::regex entry(std::string(kStamp) + R"(: thread (\d) entry (\d+) end)");
    std::set<std::pair<int, int>> seen;
    const std::vector<std::string> lines = EntryLines();
    for (const std::string& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, entry)) << line;
        seen.insert({std::stoi(m[1]), std::stoi(m[2])});
    }
    // Both counts are needed: 8000 lines with 8000 different pairs mean that each entry is there
    // once, while a lost and a doubled one would cancel out in the line count alone.
    EXPECT_EQ(lines.size(), static_cast<size_t>(threads * perThread));
    EXPECT_EQ(seen.size(), static_cast<size_t>(threads * perThread));
}

// Two copies of the program log into one file at once, each through its own log object: every entry of
// both is there, whole, on a line of its own. Entries longer than a stream's buffer too.
TEST_F(LogFileTest, TwoProcessesWritingAtOnceKeepEveryEntryWhole)
{
    struct Case {
        const char* what;
        int entries;     // per process
        size_t padding;  // bytes of filler in each entry
        bool keptOpen;   // open for the whole run, as the program keeps its log; else opened per entry
    };
    const Case cases[] = {
        {"short entries", 2000, 0, false},
        {"entries longer than a stream's buffer", 150, 20000, false},
        {"short entries into logs kept open", 2000, 0, true},
        {"long entries into logs kept open", 150, 20000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(m_path);
        // Runs in both processes, each with a CLogFile of its own on the same path. The -1 for a
        // log that did not open cannot equal an entry count, so it fails the checks below.
        const auto writeAll = [&c, this](int process) {
            CLogFile log;
            log.SetPath(m_path);
            if (c.keptOpen && !log.OpenAppend(m_path))
                return -1;
            // A different letter per process makes bytes of one entry inside another visible.
            const std::string filler(c.padding, process == 0 ? 'a' : 'b');
            int written = 0;
            for (int i = 0; i < c.entries; ++i)
                written += log.Write("process " + std::to_string(process) + " entry " + std::to_string(i) + " " +
                                     filler + " end");
            return written;
        };
        // Both start when the pipe closes.
        int start[2];
        // A read on the pipe returns 0 once all its write ends are closed. The child therefore
        // closes its own copy first, or it would wait forever; the parent's close then releases it
        // just before the parent starts to write.
        ASSERT_EQ(::pipe(start), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(start[1]);
            // The child leaves through _exit, without destructors or exit handlers, so it runs
            // neither the rest of the test nor the fixture's clean-up. Its status tells the parent
            // whether all its entries were written.
            char go = 0;
            const bool started = ::read(start[0], &go, 1) == 0;
            ::_exit(started && writeAll(1) == c.entries ? 0 : 1);
        }
        ::close(start[0]);
        ::close(start[1]);
        const int written = writeAll(0);
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(written, c.entries);

        // The head by a pattern, the long filler by comparison.
        const std::regex head(std::string(kStamp) + R"(: process ([01]) entry (\d+) )");
        std::set<std::pair<int, int>> seen;
        int broken = 0;
        const std::vector<std::string> lines = EntryLines();
        for (const std::string& line : lines) {
            // The marker " entry " has 7 characters, so at + 7 is the first digit and end the
            // blank after the number. That blank goes into front; with no padding the rest is then
            // " end". A line without the marker gives an empty front, fails the pattern and counts
            // as broken.
            const size_t at = line.find(" entry ");
            const size_t end = at == std::string::npos ? at : line.find(' ', at + 7);
            std::smatch m;
            const std::string front = line.substr(0, end == std::string::npos ? 0 : end + 1);
            if (!std::regex_match(front, m, head) ||
                line.substr(front.size()) != std::string(c.padding, m[1] == "0" ? 'a' : 'b') + " end") {
                if (++broken <= 3)
                    ADD_FAILURE() << "a broken line: " << line.substr(0, 120);
                continue;
            }
            seen.insert({std::stoi(m[1]), std::stoi(m[2])});
        }
        EXPECT_EQ(broken, 0);
        EXPECT_EQ(lines.size(), static_cast<size_t>(2 * c.entries));
        EXPECT_EQ(seen.size(), static_cast<size_t>(2 * c.entries)) << "entries of both processes kept";
    }
}

// A tap takes what its own thread writes while it lives, also without a writable log, and nothing of
// another thread; the first error line is the reason a reader gave.
TEST_F(LogFileTest, ATapCollectsItsOwnThreadsEntriesAndTheFirstError)
{
    m_log.Write("before");
    std::vector<std::string> outer, inner;
    std::string firstError;
    {
        CLogTap tap(&m_log);
        m_log.Write("Reading the file.");
        // Joined at once, so the entry falls within the tap's life and is left out because of its
        // thread alone.
        std::thread([this] { m_log.Write("ERROR: another thread's failure"); }).join();
        {
            // Taps nest: the entry written here goes to both the inner and the outer one.
            CLogTap nested(&m_log);
            m_log.Write("ERROR: Unsupported version of parameter file.");
            inner = nested.Entries();
        }
        m_log.Write("Error: Failed to read main parameters from file.");
        outer = tap.Entries();
        // The earliest error counts, without its "ERROR: " prefix; the later "Error: ..." entry
        // does not replace it.
        firstError = tap.FirstError();
    }
    m_log.Write("after");
    EXPECT_EQ(inner, (std::vector<std::string>{"ERROR: Unsupported version of parameter file."}));
    EXPECT_EQ(outer, (std::vector<std::string>{"Reading the file.", "ERROR: Unsupported version of parameter file.",
                                               "Error: Failed to read main parameters from file."}));
    EXPECT_EQ(firstError, "Unsupported version of parameter file.");
    // Every entry still reached the file.
    EXPECT_NE(Bytes().find("another thread's failure"), std::string::npos);

    CLogFile nowhere;  // no path: nothing is written, the tap still hears it
    CLogTap tap(&nowhere);
    EXPECT_EQ(tap.FirstError(), "");
    nowhere.Write("ERROR: The file could not be found.");
    EXPECT_EQ(tap.FirstError(), "The file could not be found.");
    // A tap may be given a null log; it then has no entries.
    CLogTap none(nullptr);
    EXPECT_TRUE(none.Entries().empty());
}
