#include "platform/ui/wx/WxBackend.h"

#include <gtest/gtest.h>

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
