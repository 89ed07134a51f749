/*
 * Checks how CParamBlock writes and reads parameter files line by line: a title line, a version
 * line, then one value per line with an optional comment. The fixture tests either write through
 * the block and compare the raw bytes, or put bytes on disk and read them back with the typed
 * readers. Reads advance one shared file position, so the calls in a test must follow the order of
 * the lines in its text. A result of 1 means the line was handled and 0 that it was not; a line
 * that holds no number can still give 1, with a note kept for the variable. The last tests cover
 * logging and what assignment copies.
 */
#include "params/LogFile.h"
#include "params/ParamBlock.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Keeps one scratch file and at most one open CStdioFile on it. The open methods return a plain
// pointer that m_file owns, so it is valid until the next open or CloseFile.
class ParamBlockFile : public ::testing::Test {
protected:
    std::string Bytes() const { return testsupport::ReadBytes(m_path); }
    void Put(const std::string& bytes) const { testsupport::WriteBytes(m_path, bytes); }
    CStdioFile* OpenRead()
    {
        m_file = std::make_unique<CStdioFile>(m_path, CFile::modeRead);
        return m_file.get();
    }
    // modeCreate empties an existing file, so a test that goes on writing has to reuse m_file and
    // not call this again.
    CStdioFile* OpenWrite()
    {
        m_file = std::make_unique<CStdioFile>(m_path, CFile::modeCreate | CFile::modeWrite);
        return m_file.get();
    }
    // Call this before Bytes(), since buffered output is sure to be on disk only after closing.
    // Call it before reopening too: the open methods construct the new file before the assignment
    // releases the old one.
    void CloseFile() { m_file.reset(); }

    testsupport::ScratchDir m_scratch;
    // Built from m_scratch, which therefore has to be declared first. m_file comes last, so it is
    // closed before the directory object is destroyed.
    std::string m_path = m_scratch.file("block.prm");
    std::unique_ptr<CStdioFile> m_file;
};

} // namespace

TEST_F(ParamBlockFile, ValueLinesAndCommentColumn)
{
    CParamBlock block;
    CStdioFile* f = OpenWrite();
    EXPECT_EQ(block.WriteInt(f, 5, ""), 1);
    // The ten digits are padded with 30 blanks to column 40. The comment's own three leading
    // blanks follow unchanged.
    EXPECT_EQ(block.WriteInt(f, 2016021801, "   # detector parameter file version"), 1);
    EXPECT_EQ(block.WriteUInt(f, 4294967295u, ""), 1);
    EXPECT_EQ(block.WriteFloat(f, 0.5f, ""), 1);
    EXPECT_EQ(block.WriteFloat(f, 1e-7f, ""), 1);
    // Floats are written with six significant digits, giving 1.23457e+08, so such a value does not
    // come back from the file exactly.
    EXPECT_EQ(block.WriteFloat(f, 123456789.f, ""), 1);
    // 39 characters leave one column before 40, yet six blanks are expected: the gap never shrinks
    // below six.
    EXPECT_EQ(block.WriteString(f, std::string(39, 'a'), "#c"), 1);
    EXPECT_EQ(block.WriteText(f, std::string(50, 'b').c_str(), "#d"), 1);
    EXPECT_EQ(block.WriteString(f, "", ""), 1);
    CloseFile();
    const std::string expected = "5\r\n"
                                 "2016021801" + std::string(30, ' ') + "   # detector parameter file version\r\n"
                                 "4294967295\r\n"
                                 "0.5\r\n"
                                 "1e-07\r\n"
                                 "1.23457e+08\r\n" +
                                 std::string(39, 'a') + std::string(6, ' ') + "#c\r\n" +
                                 std::string(50, 'b') + std::string(6, ' ') + "#d\r\n"
                                 "\r\n";
    EXPECT_EQ(Bytes(), expected);
}

TEST(ParamBlock, AppendCommentPadding)
{
    CParamBlock block;
    struct Case {
        size_t valueLength, blanks;
    };
    // The padding is the larger of 40 - length and 6. A length of 33 gives 7, 34 gives 6, and from
    // there on the comment moves right with the value.
    const Case cases[] = {{0, 40}, {10, 30}, {33, 7}, {34, 6}, {39, 6}, {40, 6}, {100, 6}};
    for (const Case& c : cases) {
        std::string text(c.valueLength, 'v');
        block.AppendComment(text, "#");
        EXPECT_EQ(text, std::string(c.valueLength, 'v') + std::string(c.blanks, ' ') + "#") << c.valueLength;
    }
    std::string text = "value";
    block.AppendComment(text, "");
    EXPECT_EQ(text, "value") << "an empty comment adds nothing";
}

TEST_F(ParamBlockFile, HeaderWrittenAndReadBack)
{
    CParamBlock block;
    block.m_strName = "Multislice Parameters";
    block.m_nVersion = 2022041101;
    EXPECT_EQ(block.WriteHeader(OpenWrite()), 1);
    // Uses the file that WriteHeader has just written to, so the title is appended as a third
    // line.
    EXPECT_EQ(block.WriteName(m_file.get()), 1);
    CloseFile();
    EXPECT_EQ(Bytes(), "'[Multislice Parameters]'\r\nVersion 2022041101\r\n'[Multislice Parameters]'\r\n");

    std::string title = "old";
    int version = -5;
    // The results go to the two arguments. Their odd starting values show that both are
    // overwritten.
    EXPECT_EQ(block.ReadHeader(OpenRead(), title, version), 1);
    EXPECT_EQ(title, "Multislice Parameters");
    EXPECT_EQ(version, 2022041101);
}

TEST_F(ParamBlockFile, HeaderParsingTable)
{
    struct Case {
        const char* text;
        int result;
        const char* title;
        int version;
        const char* nextLine; // what follows the header: both lines are always consumed
    };
    // The title is what stands between '[ and ]', in that order, and must not be empty; text
    // around it is ignored. "Version " is case-sensitive and needs something after it. Text that
    // is no number still succeeds with version 0, and 99999999999 is held at INT_MAX, so a result
    // of 1 does not prove the version is usable.
    const Case cases[] = {
        {"'[Main Parameters]'\r\nVersion 2019101801\r\nnext\r\n", 1, "Main Parameters", 2019101801, "next"},
        {"'[Main Parameters]'\nVersion   2019101801   # comment\nnext", 1, "Main Parameters", 2019101801, "next"},
        {"junk '[T]' junk\nxxVersion 7\nnext\n", 1, "T", 7, "next"},
        {"'[]'\nVersion 5\nnext\n", 0, "", 5, "next"},
        {"'[Title\nVersion 5\nnext\n", 0, "", 5, "next"},
        {"Title]'\nVersion 5\nnext\n", 0, "", 5, "next"},
        {"]' before '[\nVersion 5\nnext\n", 0, "", 5, "next"},
        {"'[Title]'\nVersion \nnext\n", 0, "Title", 0, "next"},
        {"'[Title]'\nVersion abc\nnext\n", 1, "Title", 0, "next"},
        {"'[Title]'\nversion 5\nnext\n", 0, "Title", 0, "next"},
        {"'[Title]'\nVersion 99999999999\nnext\n", 1, "Title", INT_MAX, "next"},
        {"'[Title]'\n", 0, "Title", 0, nullptr},
        {"", 0, "", 0, nullptr},
    };
    CParamBlock block;
    for (const Case& c : cases) {
        Put(c.text);
        // The failing cases expect "" or 0 where no title or version was found, so ReadHeader must
        // clear both arguments instead of leaving these values.
        std::string title = "old";
        int version = -1;
        CStdioFile* f = OpenRead();
        EXPECT_EQ(block.ReadHeader(f, title, version), c.result) << c.text;
        EXPECT_EQ(title, c.title) << c.text;
        EXPECT_EQ(version, c.version) << c.text;
        std::string next;
        // Null where the text ends within the header and there is no line left to check.
        if (c.nextLine) {
            EXPECT_EQ(block.ReadString(f, next), 1);
            EXPECT_EQ(next, c.nextLine) << c.text;
        }
        CloseFile();
    }
    std::string title = "x";
    int version = 3;
    // Without a file the arguments are cleared as well.
    EXPECT_EQ(block.ReadHeader(nullptr, title, version), 0);
    EXPECT_EQ(title, "");
    EXPECT_EQ(version, 0);
}

TEST_F(ParamBlockFile, TypedReaderRules)
{
    // One read below takes one of these lines, in this order, so inserting a line shifts the
    // checks after it. CR LF, a bare LF and an unterminated last line are mixed on purpose: the
    // strings must come back without their line ends.
    Put("  12abc\r\n"
        "letters\r\n"
        "\r\n"
        "-1\r\n"
        "-1\r\n"
        "99999999999\r\n"
        "1e-3     # comment\r\n"
        "\n"
        "1,5\n"
        "whole line # kept\r\n"
        "\r\n"
        "last line without end");
    CParamBlock block;
    CStdioFile* f = OpenRead();
    int i = 77;
    unsigned u = 5;
    float x = 2.f;
    std::string s = "old";
    EXPECT_EQ(block.ReadInt(f, i), 1);
    EXPECT_EQ(i, 12);
    // The result 1 says that a line was consumed, not that a number was found. UnreadText tells
    // the two apart and looks the note up by the variable's address.
    EXPECT_EQ(block.ReadInt(f, i), 1);
    EXPECT_EQ(i, 12) << "a line that is no number keeps the value";
    ASSERT_NE(block.UnreadText(&i), nullptr) << "and is noted with its text";
    EXPECT_EQ(*block.UnreadText(&i), "letters");
    // Differs from the 12 read before, so the next check proves that the empty line left the value
    // alone.
    i = 77;
    EXPECT_EQ(block.ReadInt(f, i), 0) << "an empty line fails";
    EXPECT_EQ(i, 77) << "and keeps the value";
    EXPECT_EQ(block.ReadInt(f, i), 1);
    EXPECT_EQ(i, -1);
    // "-1" wraps to the largest unsigned value.
    EXPECT_EQ(block.ReadUInt(f, u), 1);
    EXPECT_EQ(u, 4294967295u);
    // 99999999999 - 23 * 4294967296 = 1215752191.
    EXPECT_EQ(block.ReadUInt(f, u), 1);
    EXPECT_EQ(u, static_cast<unsigned>(99999999999ull & 0xffffffffull)) << "low 32 bits of the 64-bit value";
    EXPECT_EQ(block.ReadFloat(f, x), 1);
    EXPECT_FLOAT_EQ(x, 0.001f);
    x = 2.f;
    EXPECT_EQ(block.ReadFloat(f, x), 0);
    EXPECT_EQ(x, 2.f);
    EXPECT_EQ(block.ReadFloat(f, x), 1);
    EXPECT_FLOAT_EQ(x, 1.f) << "a decimal comma ends the number";
    EXPECT_EQ(block.ReadString(f, s), 1);
    EXPECT_EQ(s, "whole line # kept");
    // For a string an empty line is a valid value. For a number it is a failure.
    EXPECT_EQ(block.ReadString(f, s), 1);
    EXPECT_EQ(s, "") << "an empty line is an empty string";
    EXPECT_EQ(block.ReadString(f, s), 1);
    EXPECT_EQ(s, "last line without end");
    s = "kept";
    EXPECT_EQ(block.ReadString(f, s), 0) << "end of file";
    EXPECT_EQ(s, "kept");
    i = 9;
    EXPECT_EQ(block.ReadInt(f, i), 0);
    EXPECT_EQ(i, 9);
}

// A number line is read with the decimal reader of typed text: a line that holds no number where one
// belongs ("0x10", "nan", "inf", words, a float beyond its range, a fraction where a whole number
// belongs) is no failed line (the lines after it are read), and no value put in without a word: the
// value keeps its stand-in and the block notes the line's text for it, until the value is set.
TEST_F(ParamBlockFile, NumberLinesThatAreNoNumbersKeepTheValueAndANoteWithTheirText)
{
    enum Reader { Int, UInt, Float };
    struct Case {
        Reader reader;
        const char* line;
        double value;  // after the read; the stand-in 7 when noted
        bool noted;
    };
    // For Int, a fraction or an exponent spoils the number, while text after a blank does not.
    // 99999999999 is refused for Int, though the test above shows ReadUInt keeping its low 32
    // bits. 1e39 overflows a float and is noted; 1e-50 underflows and is accepted as 0. A single
    // blank is noted, unlike an empty line, which fails.
    const Case cases[] = {
        {Int, "0x10", 7, true},       {Int, "-0X1f", 7, true},   {Int, "nan", 7, true},
        {Int, "abc", 7, true},        {Int, "12.5", 7, true},    {Int, "1e3", 7, true},
        {Int, "99999999999", 7, true}, {Int, " ", 7, true},      {Int, "-12 # note", -12, false},
        {UInt, "0x10", 7, true},      {UInt, "inf", 7, true},    {UInt, "-1", 4294967295.0, false},
        {Float, "0x10", 7, true},     {Float, "0x1p3", 7, true}, {Float, "nan", 7, true},
        {Float, "-inf", 7, true},     {Float, "infinity", 7, true}, {Float, "1e39", 7, true},
        {Float, "abc", 7, true},      {Float, ".", 7, true},     {Float, "-2.5e-3 nm", -0.0025, false},
        {Float, "1e-50", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Put(std::string(c.line) + "\r\nnext\r\n");
        // A new block for each case, so a note from the case before cannot be found.
        CParamBlock block;
        CStdioFile* f = OpenRead();
        int i = 7;
        unsigned u = 7;
        float x = 7.0f;
        // Notes are tied to an address, so this has to point at the same variable that is handed
        // to the reader.
        const void* member = c.reader == Int    ? static_cast<const void*>(&i)
                             : c.reader == UInt ? static_cast<const void*>(&u)
                                                : static_cast<const void*>(&x);
        const int result = c.reader == Int ? block.ReadInt(f, i) : c.reader == UInt ? block.ReadUInt(f, u) : block.ReadFloat(f, x);
        EXPECT_EQ(result, 1);
        EXPECT_FLOAT_EQ(c.reader == Int ? float(i) : c.reader == UInt ? float(u) : x, float(c.value));
        const std::string* text = block.UnreadText(member);
        EXPECT_EQ(text != nullptr, c.noted);
        if (text && c.noted) {
            EXPECT_EQ(*text, c.line);
            // A value set since ends the note.
            if (c.reader == Int)
                i = 8;
            else if (c.reader == UInt)
                u = 8;
            else
                x = 8.0f;
            // Nothing told the block about the assignment: it must notice that the value behind
            // the pointer is no longer the 7 it was noted with.
            EXPECT_EQ(block.UnreadText(member), nullptr);
        }
        std::string next;
        EXPECT_EQ(block.ReadString(f, next), 1);
        EXPECT_EQ(next, "next") << "the line is consumed";
        CloseFile();
    }
}

TEST_F(ParamBlockFile, ReadTextCapacity)
{
    Put(std::string(100, 'x') + "\r\n\r\nabc\r\n");
    CParamBlock block;
    CStdioFile* f = OpenRead();
    // One byte more than the capacity passed below. The '#' in the last byte shows whether
    // ReadText writes past its limit.
    char buffer[41];
    std::memset(buffer, '#', sizeof buffer);
    // 39 characters and the terminator fill the 40 bytes. The other 61 characters are dropped with
    // the line, as the next read already returns the empty line.
    EXPECT_EQ(block.ReadText(f, buffer, 40), 1);
    EXPECT_EQ(std::string(buffer), std::string(39, 'x'));
    EXPECT_EQ(buffer[40], '#') << "nothing written beyond the capacity";
    EXPECT_EQ(block.ReadText(f, buffer, 40), 1);
    EXPECT_STREQ(buffer, "");
    // A non-positive capacity fails without touching the buffer or consuming the line.
    EXPECT_EQ(block.ReadText(f, buffer, 0), 0);
    EXPECT_EQ(block.ReadText(f, buffer, -3), 0);
    // "abc" is still unread after the two refused calls. This call consumes it although no
    // character fits, so the next one meets the end of the file.
    EXPECT_EQ(block.ReadText(f, buffer, 1), 1);
    EXPECT_STREQ(buffer, "") << "capacity 1 holds only the terminator";
    EXPECT_EQ(block.ReadText(f, buffer, 40), 0);
}

TEST_F(ParamBlockFile, NoFileAndFileErrors)
{
    CParamBlock block;
    int i = 3;
    std::string s = "s";
    EXPECT_EQ(block.WriteInt(nullptr, 1, ""), 0);
    EXPECT_EQ(block.WriteHeader(nullptr), 0);
    EXPECT_EQ(block.ReadInt(nullptr, i), 0);
    EXPECT_EQ(block.ReadString(nullptr, s), 0);
    EXPECT_EQ(i, 3);

    // Writing to a file opened for reading fails inside the operation: reported, not thrown.
    Put("1\n");
    int reported = 0;
    // The hook refers to the local counter, so the previous hook has to be put back before the
    // test ends.
    auto previous = SetFileErrorHook([&](const CFileException&) { ++reported; });
    CStdioFile* f = OpenRead();
    EXPECT_EQ(block.WriteInt(f, 5, ""), 0);
    EXPECT_EQ(reported, 1);
    SetFileErrorHook(previous);
}

TEST(ParamBlock, LogWithoutAndWithLog)
{
    CParamBlock silent;
    EXPECT_EQ(silent.Log("ERROR: nothing"), 0);
    EXPECT_EQ(silent.LogDebug("nothing"), 0);

    testsupport::ScratchDir scratch;
    const fs::path dir = scratch.path();
    CLogFile log;
    log.SetPath((dir / "Log.txt").string());
    CParamBlock block(&log);
    EXPECT_EQ(block.Log("ERROR: a"), 1);
    EXPECT_EQ(block.LogDebug("debug"), 0) << "debug level 0 writes no level-4 entries";
    // The block holds a pointer to the log, so a level changed here takes effect on its next call.
    log.m_nDebugLevel = 4;
    EXPECT_EQ(block.LogDebug("debug"), 1);
    std::ifstream in(dir / "Log.txt", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // The search starts at the colon before the entry, so whatever the log puts in front of it is
    // not checked.
    EXPECT_NE(text.str().find(": ERROR: a"), std::string::npos);
    EXPECT_NE(text.str().find(": DEBUG>        debug"), std::string::npos);
}

// A record's default copy relies on this: assignment takes the log, never the block's identity.
TEST(ParamBlock, AssignmentTakesTheLogAndKeepsTheIdentity)
{
    CLogFile sourceLog, targetLog;
    CParamBlock source(&sourceLog);
    source.m_strName = "Source";
    source.m_nVersion = 2;
    source.m_nCommentColumn = 12;
    CParamBlock target(&targetLog);
    target.m_strName = "Target";
    target.m_nVersion = 7;
    target.m_nCommentColumn = 50;

    // The three identity members differ between the blocks, so any one of them copied by mistake
    // would show.
    target = source;
    EXPECT_EQ(target.m_pLog, &sourceLog);
    EXPECT_EQ(target.m_strName, "Target");
    EXPECT_EQ(target.m_nVersion, 7);
    EXPECT_EQ(target.m_nCommentColumn, 50);

    // Assigning from a temporary has to follow the same rule as assigning from a named block.
    target = CParamBlock(&targetLog);
    EXPECT_EQ(target.m_pLog, &targetLog);
    EXPECT_EQ(target.m_strName, "Target");

    // A new block is a copy of the whole, identity included.
    const CParamBlock copy(source);
    EXPECT_EQ(copy.m_pLog, &sourceLog);
    EXPECT_EQ(copy.m_strName, "Source");
    EXPECT_EQ(copy.m_nVersion, 2);
    EXPECT_EQ(copy.m_nCommentColumn, 12);
}
