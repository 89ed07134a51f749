#include "platform/ReplaceFile.h"

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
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
