#include "platform/ui/wx/WxBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

TEST(WxConvert, WildcardKeepsLabelsAndPatternsInOrder)
{
    std::vector<FileDialogRequest::Filter> filters = {{"Structures (*.cif;*.cel)", "*.cif;*.cel"}, {"All files", "*.*"}};
    EXPECT_EQ(WxConvert::Wildcard(filters), "Structures (*.cif;*.cel)|*.cif;*.cel|All files|*.*");
}

TEST(WxConvert, WildcardWithoutFiltersShowsEveryFile)
{
    EXPECT_EQ(WxConvert::Wildcard({}), "All files (*)|*");
    EXPECT_EQ(WxConvert::Wildcard({{"Any", ""}}), "Any|*");
}

TEST(WxConvert, FilterIndexIsOneBasedInTheLayerAndZeroBasedNatively)
{
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(WxConvert::ToNativeFilterIndex(i, 3), i - 1);
        EXPECT_EQ(WxConvert::FromNativeFilterIndex(WxConvert::ToNativeFilterIndex(i, 3), 3), i);
    }
    // Out of range (0 means "the first" to callers that never set it) stays within the list.
    EXPECT_EQ(WxConvert::ToNativeFilterIndex(0, 3), 0);
    EXPECT_EQ(WxConvert::ToNativeFilterIndex(7, 3), 2);
    EXPECT_EQ(WxConvert::FromNativeFilterIndex(-1, 3), 1);
    EXPECT_EQ(WxConvert::ToNativeFilterIndex(1, 0), 0);
}

TEST(WxConvert, VirtualKeysRoundTrip)
{
    for (UINT vk : {UINT(VK_BACK), UINT(VK_TAB), UINT(VK_RETURN), UINT(VK_ESCAPE), UINT(VK_SPACE), UINT(VK_PRIOR),
                    UINT(VK_NEXT), UINT(VK_END), UINT(VK_HOME), UINT(VK_LEFT), UINT(VK_UP), UINT(VK_RIGHT),
                    UINT(VK_DOWN), UINT(VK_DELETE), UINT(VK_F1), UINT(VK_F1 + 11), UINT(VK_SHIFT), UINT(VK_CONTROL),
                    UINT('A'), UINT('Z'), UINT('0'), UINT('9')}) {
        int native = WxConvert::NativeKey(vk);
        ASSERT_GE(native, 0) << vk;
        EXPECT_EQ(WxConvert::VirtualKey(native), vk);
    }
    EXPECT_EQ(WxConvert::VirtualKey('a'), UINT('A'));
    EXPECT_EQ(WxConvert::NativeKey(0xFF), -1);
}

// The toolkit reports a change before it moves the caret past what was typed: the layer puts the caret
// after the changed part. Typing at the end, in the middle and over a selection, deleting, pasting.
TEST(WxConvert, TheCaretStandsAfterTheChangedPart)
{
    struct Case {
        const char* before;
        const char* after;
        int caret;
    };
    for (Case c : {Case{"", "7", 1}, {"-1", "-12", 3}, {"-12.5", "-1x2.5", 3}, {"-7.5", "-", 1}, {"-7.5", "1", 1},
                   {"0.04", "n", 1}, {"abc", "ac", 1}, {"abc", "", 0}, {"12", "1212", 4}, {"aa", "aaa", 3},
                   {"x", "x", 1}, {"1.5", "1.25", 3}, {"\xC3\xA9", "\xC3\xA8", 2}, {"a\xC3\xA9", "a\xC3\xA9\xC3\xA9", 5}})
        EXPECT_EQ(WxConvert::CaretAfterChange(c.before, c.after), c.caret) << c.before << " -> " << c.after;
}

// A measure of 7 pixels a character (a multi-byte character counts once), lines of at most 70.
int Width7(const std::string& s)
{
    int chars = 0;
    for (const char c : s)
        chars += (c & 0xC0) != 0x80;
    return 7 * chars;
}

std::vector<std::string> Lines(const std::string& s)
{
    std::vector<std::string> lines(1);
    for (const char c : s)
        if (c == '\n')
            lines.emplace_back();
        else
            lines.back() += c;
    return lines;
}

TEST(WxConvert, LongWordsOfAMessageBreakIntoLinesThatFit)
{
    struct Case {
        const char* what;
        std::string text, expected;
    };
    const Case cases[] = {
        {"short words stay, blanks and line ends too", "Failed to save\nthe file [a.png].",
         "Failed to save\nthe file [a.png]."},
        {"a word of exactly ten characters stays", "0123456789 x", "0123456789 x"},
        // Ten characters a line: after the last slash that leaves a line at least half full.
        {"a path breaks after its slashes", "[/home/user/results/scan.png]", "[/home/\nuser/\nresults/\nscan.png]"},
        {"a name without separators breaks at the last character that fits", "abcdefghijklmnopqrstuvwxy",
         "abcdefghij\nklmnopqrst\nuvwxy"},
        {"a separator too early in the line is no break", "a_cdefghijklm", "a_cdefghij\nklm"},
        {"multi-byte characters stay whole", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
         "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\n\xc3\xa9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string wrapped = WxConvert::WrapLongWords(c.text, 70, Width7);
        EXPECT_EQ(wrapped, c.expected);
    }
    // A 250-character file name in an error box: every word of every line fits (the toolkit breaks the
    // lines at blanks), and nothing is lost but the breaks.
    std::string name = "/tmp/";
    while (name.size() < 245)
        name += "results_of_a_long_series_";
    name = name.substr(0, 246) + ".png";
    const std::string text = "Failed to write the file [" + name + "].";
    const std::string wrapped = WxConvert::WrapLongWords(text, 70, Width7);
    std::string joined;
    for (const std::string& line : Lines(wrapped)) {
        size_t from = 0;
        while (from <= line.size()) {
            const size_t blank = std::min(line.find(' ', from), line.size());
            EXPECT_LE(Width7(line.substr(from, blank - from)), 70) << line;
            from = blank + 1;
        }
        joined += line;
    }
    EXPECT_EQ(joined, "Failed to write the file [" + name + "].");
    EXPECT_GT(Lines(wrapped).size(), 20u);
}
