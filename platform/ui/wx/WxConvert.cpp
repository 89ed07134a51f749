/*
 * Translates between the layer's conventions and the toolkit's: file filters become one wildcard
 * string, and filter indices and key codes go both ways. Two text helpers work on UTF-8 bytes, one
 * finding the caret after an edit, the other breaking overlong words. The functions keep no state;
 * the two key functions share one constant table and fall back to ranges for function keys, digits
 * and letters.
 */
#include "platform/ui/wx/WxBackend.h"

#include <wx/defs.h>

#include <algorithm>
#include <string_view>

namespace WxConvert {

std::string Wildcard(const std::vector<FileDialogRequest::Filter>& filters)
{
    if (filters.empty())
        return "All files (*)|*";
    std::string w;
    for (const FileDialogRequest::Filter& f : filters) {
        if (!w.empty())
            w += '|';
        // A filter without patterns shows every file: the label "Any" with none gives "Any|*".
        w += f.label + '|' + (f.patterns.empty() ? std::string("*") : f.patterns);
    }
    return w;
}

int ToNativeFilterIndex(int index, size_t filterCount)
{
    // Without filters the upper bound below would be -1, under the lower one, which std::clamp
    // does not allow. With 3 filters, 0 and 1 both give 0, and 5 gives 2.
    if (filterCount == 0)
        return 0;
    return std::clamp(index - 1, 0, int(filterCount) - 1);
}

int FromNativeFilterIndex(int nativeIndex, size_t filterCount)
{
    if (filterCount == 0)
        return 1;
    return std::clamp(nativeIndex, 0, int(filterCount) - 1) + 1;
}

namespace {

struct KeyPair {
    int native;
    UINT vk;
};

// Order matters: NativeKey takes the first entry with a given virtual key, so VK_RETURN and the
// arrows map back to the main keys, not the numeric pad.
const KeyPair kKeys[] = {
    {WXK_BACK, VK_BACK},       {WXK_TAB, VK_TAB},         {WXK_RETURN, VK_RETURN},     {WXK_NUMPAD_ENTER, VK_RETURN},
    {WXK_SHIFT, VK_SHIFT},     {WXK_CONTROL, VK_CONTROL}, {WXK_ALT, VK_MENU},          {WXK_ESCAPE, VK_ESCAPE},
    {WXK_SPACE, VK_SPACE},     {WXK_PAGEUP, VK_PRIOR},    {WXK_PAGEDOWN, VK_NEXT},     {WXK_END, VK_END},
    {WXK_HOME, VK_HOME},       {WXK_LEFT, VK_LEFT},       {WXK_UP, VK_UP},             {WXK_RIGHT, VK_RIGHT},
    {WXK_DOWN, VK_DOWN},       {WXK_DELETE, VK_DELETE},   {WXK_NUMPAD_LEFT, VK_LEFT},  {WXK_NUMPAD_UP, VK_UP},
    {WXK_NUMPAD_RIGHT, VK_RIGHT}, {WXK_NUMPAD_DOWN, VK_DOWN},
};

}  // namespace

UINT VirtualKey(int nativeKey)
{
    for (const KeyPair& k : kKeys)
        if (k.native == nativeKey)
            return k.vk;
    if (nativeKey >= WXK_F1 && nativeKey <= WXK_F12)
        return VK_F1 + UINT(nativeKey - WXK_F1);
    if ((nativeKey >= '0' && nativeKey <= '9') || (nativeKey >= 'A' && nativeKey <= 'Z'))
        return UINT(nativeKey);
    if (nativeKey >= 'a' && nativeKey <= 'z')
        return UINT(nativeKey - 'a' + 'A');
    return 0;
}

int NativeKey(UINT vk)
{
    for (const KeyPair& k : kKeys)
        if (k.vk == vk)
            return k.native;
    if (vk >= VK_F1 && vk < VK_F1 + 12)
        return WXK_F1 + int(vk - VK_F1);
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
        return int(vk);
    return -1;
}

int CaretAfterChange(const std::string& before, const std::string& after)
{
    const auto continuation = [](const std::string& s, size_t i) { return i < s.size() && (s[i] & 0xC0) == 0x80; };
    size_t prefix = 0;
    while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix])
        ++prefix;
    // Different characters may share a lead byte: "é" (C3 A9) and "è" (C3 A8) match in one byte,
    // so the common start steps back to 0.
    while (prefix > 0 && continuation(after, prefix))
        --prefix;
    // The common end may not reach into the common start.
    size_t suffix = 0;
    // From "aa" to "aaa" the common start is 2, which leaves no end to match, and the caret lands
    // at 3; an unbounded end would put it at 1.
    while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    while (suffix > 0 && continuation(after, after.size() - suffix))
        --suffix;
    return int(after.size() - suffix);
}

std::string WrapLongWords(const std::string& text, int maxWidth, const std::function<int(const std::string&)>& width)
{
    const auto next = [](const std::string& s, size_t i) {
        do
            ++i;
        while (i < s.size() && (s[i] & 0xC0) == 0x80);
        return i;
    };
    const auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\t'; };
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        if (blank(text[i])) {
            out += text[i++];
            continue;
        }
        size_t end = i;
        while (end < text.size() && !blank(text[end]))
            ++end;
        std::string word = text.substr(i, end - i);
        i = end;
        while (width(word) > maxWidth) {
            // The longest start that fits (one character at least), then a break inside it.
            size_t fit = next(word, 0);
            while (fit < word.size()) {
                const size_t k = next(word, fit);
                if (width(word.substr(0, k)) > maxWidth)
                    break;
                fit = k;
            }
            size_t cut = fit;
            // With a limit of 10 and characters 1 wide, "aaaaaa/bbbbbbbb" fits 10 but breaks after
            // the slash, as 7 * 2 >= 10. A slash in third place would leave the line too empty,
            // and the cut would stay at 10.
            for (size_t k = fit; k > 0; --k)
                if (std::string_view("/_-.\\").find(word[k - 1]) != std::string_view::npos &&
                    width(word.substr(0, k)) * 2 >= maxWidth) {
                    cut = k;
                    break;
                }
            // Reached when a single character is wider than the limit: it stays as it is, without
            // a line break after it.
            if (cut >= word.size())
                break;
            out += word.substr(0, cut) + '\n';
            word.erase(0, cut);
        }
        out += word;
    }
    return out;
}

}  // namespace WxConvert
