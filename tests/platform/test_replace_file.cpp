#include "platform/ReplaceFile.h"

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include <stdexcept>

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

} // namespace

TEST(ReplaceFile, FaultsAtTheTemporaryNameKeepThePreviousFileAndNameTheTarget)
{
    ScratchDir dir;
    const std::string path = dir.file("result.dat");
    const std::string temp = ReplacingTempPath(path);
    struct Fault {
        const char* what;
        bool folder;  // else a link to the full device
        int cause;
    };
    std::vector<Fault> faults = {{"folder", true, CFileException::badPath}};
    if (std::filesystem::exists("/dev/full"))
        faults.push_back({"full device", false, CFileException::diskFull});
    for (const Writer& w : Writers())
        for (const Fault& f : faults) {
            SCOPED_TRACE(std::string(w.what) + ", " + f.what);
            WriteBytes(path, "old");
            if (f.folder)
                std::filesystem::create_directory(temp);
            else
                std::filesystem::create_symlink("/dev/full", temp);
            std::vector<CFileException> reported;
            const FileErrorHook previous =
                SetFileErrorHook([&reported](const CFileException& e) { reported.push_back(e); });
            EXPECT_EQ(w.write(path, nullptr), 0);
            SetFileErrorHook(previous);
            ASSERT_EQ(reported.size(), 1u);
            EXPECT_EQ(reported[0].m_strFileName, path);
            EXPECT_EQ(reported[0].m_cause, f.cause);
            EXPECT_EQ(ReadBytes(path), "old");
            // The test's folder stays; a link of the save's own name is gone.
            EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(temp)), f.folder);
            std::filesystem::remove_all(temp);

            // Given a place for the error, the caller gets it and the hook nothing.
            CFileException error;
            reported.clear();
            SetFileErrorHook([&reported](const CFileException& e) { reported.push_back(e); });
            if (f.folder)
                std::filesystem::create_directory(temp);
            else
                std::filesystem::create_symlink("/dev/full", temp);
            EXPECT_EQ(w.write(path, &error), 0);
            SetFileErrorHook(previous);
            EXPECT_TRUE(reported.empty());
            EXPECT_EQ(error.m_cause, f.cause);
            EXPECT_EQ(error.m_strFileName, path);
            std::filesystem::remove_all(temp);

            EXPECT_EQ(w.write(path, nullptr), 1);
            EXPECT_EQ(ReadBytes(path), w.written);
            EXPECT_EQ(CountFiles(dir.path()), 1u);
        }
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
