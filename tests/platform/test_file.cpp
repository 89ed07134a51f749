/*
 * Runs CFile and CStdioFile against real files in scratch folders, mostly by writing raw bytes,
 * working through the class and comparing what comes back or what is left on disk. Failure shows
 * in two ways: Open returns false and can fill a CFileException, while reading, writing, seeking,
 * asking the length or removing throws one. The end of the data is no error: ReadString returns
 * false and Read returns 0. Files being written are closed before their bytes are compared.
 */
#include "platform/File.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;

using testsupport::ReadBytes;
using testsupport::WriteBytes;

TEST(StdioFile, ReadsCrLfLfAndLastLineWithoutEnd)
{
    testsupport::ScratchDir scratch;
    const fs::path dir = scratch.path();
    // Mixes the line ends on purpose: CR LF, a bare LF, an empty line and a last line with no end
    // at all.
    WriteBytes(dir / "a.txt", "one\r\ntwo\n\r\nlast");
    CStdioFile f;
    ASSERT_TRUE(f.Open((dir / "a.txt").string(), CFile::modeRead));
    std::string line = "untouched";
    const char* expected[] = {"one", "two", "", "last"};
    for (const char* e : expected) {
        // The empty third line also returns true, so callers must tell the end of the file by the
        // result and not by an empty string.
        ASSERT_TRUE(f.ReadString(line));
        EXPECT_EQ(line, e);
    }
    EXPECT_FALSE(f.ReadString(line));
    EXPECT_EQ(line, "last") << "a failed read keeps the string";
}

// A line longer than the limit comes back cut after limit + 1 characters, so the caller sees it is
// too long; a line of the limit itself, with or without CR LF, comes back whole and the next line
// follows it.
TEST(StdioFile, ReadsAtMostALimitOfALine)
{
    testsupport::ScratchDir scratch;
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    // The limit is 4. In "abcd\r\r\n" only the CR right before the LF belongs to the line end; the
    // other one is the fifth character, so the line counts as too long. "abcd\r\n" has a CR in the
    // same place, yet is whole.
    const Case cases[] = {
        {"abcd\r\nnext", {"abcd", "next"}},
        {"abcd\nnext", {"abcd", "next"}},
        {"abcd", {"abcd"}},
        {"abcde\nnext", {"abcde"}},
        {"abcd\r\r\nnext", {"abcd\r"}},
        {std::string(100000, 'x'), {"xxxxx"}},
        {"ab\n\ncd\r\n", {"ab", "", "cd"}},
    };
    for (const Case& c : cases) {
        const std::string path = scratch.file("limit.txt");
        WriteBytes(path, c.text);
        CStdioFile f;
        ASSERT_TRUE(f.Open(path, CFile::modeRead));
        std::vector<std::string> lines;
        std::string line;
        // The cap of 10 ends the loop even if ReadString never reported the end; the longest case
        // yields three lines.
        while (lines.size() < 10 && f.ReadString(line, 4)) {
            lines.push_back(line);
            if (line.size() > 4)
                break;  // a caller refuses the file here
        }
        EXPECT_EQ(lines, c.lines) << c.text.substr(0, 20);
    }
}

// modeRegularOnly opens only a regular file: a pipe is refused without waiting for a writer, a device
// without reading its endless bytes, a folder as well.
TEST(File, RegularOnlyRefusesDevicesPipesAndFolders)
{
    testsupport::ScratchDir scratch;
    const std::string fifo = scratch.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string regular = scratch.file("plain.txt");
    WriteBytes(regular, "1\n");
    for (const std::string& path : {fifo, std::string("/dev/zero"), scratch.path().string()}) {
        CStdioFile f;
        CFileException e;
        EXPECT_FALSE(f.Open(path, CFile::modeRead | CFile::modeRegularOnly, &e)) << path;
        EXPECT_NE(e.GetErrorMessage().find(path), std::string::npos) << e.GetErrorMessage();
        EXPECT_TRUE(CFile::IsOtherThanRegular(path)) << path;
    }
    CStdioFile f;
    CFileException e;
    // A missing file is reported as not found, not as a refused kind. IsOtherThanRegular is false
    // for it too, so false does not prove that a regular file is there.
    EXPECT_FALSE(f.Open(scratch.file("missing"), CFile::modeRead | CFile::modeRegularOnly, &e));
    EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
    EXPECT_FALSE(CFile::IsOtherThanRegular(scratch.file("missing")));
    EXPECT_FALSE(CFile::IsOtherThanRegular(regular));
    ASSERT_TRUE(f.Open(regular, CFile::modeRead | CFile::typeText | CFile::modeRegularOnly));
    std::string line;
    ASSERT_TRUE(f.ReadString(line));
    EXPECT_EQ(line, "1");
    EXPECT_FALSE(f.ReadString(line));
}

TEST(StdioFile, TextModeWritesCrLfBinaryModeDoesNot)
{
    testsupport::ScratchDir scratch;
    const fs::path dir = scratch.path();
    {
        // No type flag is given, so this shows that CStdioFile translates line ends by default.
        // The inner block destroys f, which closes the file before its bytes are read.
        CStdioFile f((dir / "t.txt").string(), CFile::modeCreate | CFile::modeWrite);
        f.WriteString("a\nb\n");
    }
    EXPECT_EQ(ReadBytes(dir / "t.txt"), "a\r\nb\r\n");
    {
        CStdioFile f((dir / "b.txt").string(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
        f.WriteString("a\nb\n");
    }
    EXPECT_EQ(ReadBytes(dir / "b.txt"), "a\nb\n");
}

TEST(File, OpenModes)
{
    testsupport::ScratchDir scratch;
    const fs::path dir = scratch.path();
    const std::string path = (dir / "m.bin").string();
    CFile f;
    CFileException e;
    EXPECT_FALSE(f.Open(path, CFile::modeRead, &e));
    EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
    EXPECT_NE(e.GetErrorMessage().find(path), std::string::npos);

    WriteBytes(path, "0123456789");
    ASSERT_TRUE(f.Open(path, CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite));
    EXPECT_EQ(f.GetLength(), 10u) << "no-truncate keeps the data";
    // The file opens positioned at its start, so without this the two bytes would replace "01"
    // instead of following "9".
    f.SeekToEnd();
    f.Write("ab", 2);
    f.Close();
    EXPECT_EQ(ReadBytes(path), "0123456789ab");

    ASSERT_TRUE(f.Open(path, CFile::modeCreate | CFile::modeWrite));
    EXPECT_EQ(f.GetLength(), 0u) << "create truncates";
    f.Close();

    EXPECT_FALSE(f.Open(dir.string(), CFile::modeRead)) << "a folder is not a file";
    // modeCreate makes the file but not the folders leading to it.
    EXPECT_FALSE(f.Open((dir / "no" / "such" / "x").string(), CFile::modeCreate | CFile::modeWrite));
}

// Appending: every write lands at the end the file has then, also after another writer extended it
// and after a seek to the start.
TEST(File, AppendModeWritesAtTheEndAnotherWriterLeft)
{
    struct Case {
        const char* what;
        unsigned flags;
        // Whether the file holds "old" before the first open; before is what remains of it once
        // that open has applied its flags.
        bool existing;
        bool opens;
        std::string before;  // what the file holds before the writes
    };
    const unsigned append = CFile::modeAppend | CFile::typeBinary;
    const Case cases[] = {
        {"kept", CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite | append, true, true, "old"},
        {"created", CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite | append, false, true, ""},
        {"truncated", CFile::modeCreate | CFile::modeWrite | append, true, true, ""},
        {"read and write", CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite | append, true, true, "old"},
        {"existing only", CFile::modeWrite | append, true, true, "old"},
        {"missing without create", CFile::modeWrite | append, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ScratchDir scratch;
        const std::string path = scratch.file("Log.txt");
        if (c.existing)
            WriteBytes(path, "old");
        CFile first;
        CFileException e;
        ASSERT_EQ(first.Open(path, c.flags, &e), c.opens);
        if (!c.opens) {
            EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
            // The failed open must not leave an empty file behind.
            EXPECT_FALSE(fs::exists(path));
            continue;
        }
        // Opened without modeCreate, so it depends on first having made the file, and it cannot
        // truncate what is there.
        CFile second(path, CFile::modeWrite | append);
        first.Write("1", 1);
        second.Write("22", 2);
        // With an ordinary handle "333" would now overwrite the start. Here "1", "22" and "333"
        // must follow in call order, which also needs each write to reach the file at once instead
        // of waiting in a buffer until Close.
        first.Seek(0, CFile::begin);
        first.Write("333", 3);
        // Six bytes were added, two of them through second: "old" gives 3 + 6 = 9.
        EXPECT_EQ(first.GetLength(), c.before.size() + 6);
        first.Close();
        second.Close();
        EXPECT_EQ(ReadBytes(path), c.before + "122333");
    }
}

TEST(File, ShortReadsSeekAndLength)
{
    testsupport::ScratchDir scratch;
    const fs::path dir = scratch.path();
    const std::string path = (dir / "r.bin").string();
    WriteBytes(path, std::string("\x01\x02\x03\x04\x05", 5));
    CFile f(path, CFile::modeRead);
    EXPECT_EQ(f.GetLength(), 5u);
    char buf[16] = {};
    EXPECT_EQ(f.Read(buf, 3), 3u);
    EXPECT_EQ(f.Read(buf, 16), 2u) << "a short read returns the count read";
    // The first read took bytes 1 to 3, so the second starts at the value 4.
    EXPECT_EQ(buf[0], 4);
    EXPECT_EQ(f.Read(buf, 16), 0u);
    // Seek returns the new position from the start: 1, then 1 + 2 = 3, then 5 - 1 = 4.
    EXPECT_EQ(f.Seek(1, CFile::begin), 1u);
    EXPECT_EQ(f.Seek(2, CFile::current), 3u);
    EXPECT_EQ(f.Seek(-1, CFile::end), 4u);
    // 1 << 33 does not fit in 32 bits. Going past the end is allowed and a read there returns 0;
    // only a position before the start throws.
    EXPECT_EQ(f.Seek(int64_t(1) << 33, CFile::begin), uint64_t(1) << 33) << "64-bit offsets";
    EXPECT_EQ(f.Read(buf, 4), 0u);
    EXPECT_THROW(f.Seek(-100, CFile::begin), CFileException);
}

TEST(File, ExistsRemoveAndErrorHook)
{
    testsupport::ScratchDir scratch;
    const fs::path dir = scratch.path();
    const std::string path = (dir / "x.txt").string();
    EXPECT_FALSE(CFile::Exists(path));
    // -1 stands for a missing file, which keeps it apart from an empty one of length 0.
    EXPECT_EQ(CFile::FileLength(path), -1);
    WriteBytes(path, "abc");
    EXPECT_TRUE(CFile::Exists(path));
    EXPECT_FALSE(CFile::Exists(dir.string()));
    EXPECT_EQ(CFile::FileLength(path), 3);
    CFile::Remove(path);
    EXPECT_FALSE(CFile::Exists(path));

    int calls = 0;
    std::string seen;
    // The hook captures locals by reference, so the previous one has to be put back before this
    // test returns.
    auto previous = SetFileErrorHook([&](const CFileException& e) {
        ++calls;
        seen = e.m_strFileName;
    });
    try {
        CFile::Remove(path);
        ADD_FAILURE() << "removing a missing file must throw";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
        // The hook runs from this call. The count of exactly 1 below shows that throwing the
        // exception did not run it as well.
        ReportFileError(e);
    }
    SetFileErrorHook(previous);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, path);
}

TEST(File, OperationsOnClosedFileThrow)
{
    CFile f;
    char c;
    EXPECT_THROW(f.Read(&c, 1), CFileException);
    EXPECT_THROW(f.Write(&c, 1), CFileException);
    EXPECT_THROW(f.GetLength(), CFileException);
    // Close is the exception: on a file that was never opened it does nothing, so cleanup code may
    // call it without checking.
    EXPECT_NO_THROW(f.Close());
}
