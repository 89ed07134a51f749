/*
 * Parses a line-based text description of dialogs and menus into template structures. Tokenize
 * splits each line into words, marking quoted ones; Number, Text and Styles then check and convert
 * single words. ParseResourceTemplates is the state machine on top: it keeps one open dialog or
 * menu, fills it line by line and appends it to the caller's list at its end line. The first error
 * stops the parse with a message naming the line, and blocks completed before it stay in the
 * lists.
 */
#include "platform/ui/DialogTemplate.h"

#include <cerrno>
#include <cstdlib>
#include <map>

namespace {

// The style holds the bits a kind starts with; the style words on the control's line are applied
// on top.
struct KindName {
    const char* name;
    WndKind kind;
    DWORD style;
};

// Several names may share one WndKind and differ just in style bits, as button and defbutton do.
const KindName kKinds[] = {
    {"button", WndKind::Button, WS_TABSTOP},
    {"defbutton", WndKind::Button, WS_TABSTOP | BS_DEFPUSHBUTTON},
    {"ownerdraw", WndKind::Button, WS_TABSTOP | BS_OWNERDRAW},
    {"check", WndKind::CheckBox, WS_TABSTOP},
    {"edit", WndKind::Edit, WS_TABSTOP | WS_BORDER},
    {"combo", WndKind::ComboBox, WS_TABSTOP},
    {"listbox", WndKind::ListBox, WS_TABSTOP | WS_BORDER},
    {"listview", WndKind::ListView, WS_TABSTOP | WS_BORDER},
    {"tab", WndKind::Tab, WS_TABSTOP},
    {"slider", WndKind::Slider, WS_TABSTOP},
    {"spin", WndKind::Spin, 0},
    {"scrollbar", WndKind::ScrollBar, 0},
    {"progress", WndKind::Progress, WS_BORDER},
    {"static", WndKind::Static, 0},
    {"group", WndKind::GroupBox, 0},
};

// Maps style words to the bits they set. The entry for hidden is 0 because Styles clears
// WS_VISIBLE for it; it is listed so that the word counts as known.
const std::map<std::string, DWORD>& StyleWords()
{
    static const std::map<std::string, DWORD> words = {
        {"hidden", 0}, {"disabled", WS_DISABLED}, {"tabstop", WS_TABSTOP}, {"border", WS_BORDER},
        {"group", WS_GROUP}, {"hscroll", WS_HSCROLL}, {"vscroll", WS_VSCROLL},
        {"readonly", ES_READONLY}, {"number", ES_NUMBER}, {"multiline", ES_MULTILINE},
        {"autohscroll", ES_AUTOHSCROLL}, {"autovscroll", ES_AUTOVSCROLL}, {"right", ES_RIGHT},
        {"multisel", LBS_MULTIPLESEL}, {"extsel", LBS_EXTENDEDSEL}, {"vert", SBS_VERT},
        // dialog styles
        {"caption", WS_CAPTION}, {"sysmenu", WS_SYSMENU}, {"modalframe", DS_MODALFRAME},
        {"child", WS_CHILD | DS_CONTROL}, {"visible", WS_VISIBLE},
    };
    return words;
}

// Splits a line into words; quoted words keep blanks and understand \n, \t, \" and \\.
bool Tokenize(const std::string& line, std::vector<std::string>& words, std::string& error)
{
    words.clear();
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        // Treating the carriage return as a blank lets text with CRLF line ends parse the same
        // way.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            // A # starts a comment only where a word could begin; a#b stays one word.
            break;
        } else if (c == '"') {
            std::string w;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                // After a backslash, a character other than n or t stands for itself, which covers
                // quotes and backslashes. A backslash that ends the line is kept as it is, and the
                // text then fails as unterminated.
                if (d == '\\' && i < line.size()) {
                    char e = line[i++];
                    w += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                } else {
                    w += d;
                }
            }
            if (!closed) {
                error = "unterminated text";
                return false;
            }
            // The leading quote tells the text "12" from the number 12, and it keeps an empty text
            // as a word of its own, so the positions of later words hold.
            words.push_back("\"" + w);  // marked as text
        } else {
            size_t j = i;
            while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r')
                ++j;
            words.push_back(line.substr(i, j - i));
            i = j;
        }
    }
    return true;
}

// Accepts a decimal number that fills the whole word and lies within min and max. The value may be
// overwritten even when the word is refused.
bool Number(const std::string& w, long min, long max, long& value)
{
    if (w.empty() || w[0] == '"')
        return false;
    char* end = nullptr;
    // strtol reports overflow through errno but does not clear it on success, so an old error must
    // be reset first.
    errno = 0;
    value = std::strtol(w.c_str(), &end, 10);
    return *end == 0 && errno == 0 && value >= min && value <= max;
}

// Takes quoted words only and strips the mark Tokenize put in front.
bool Text(const std::string& w, std::string& text)
{
    if (w.empty() || w[0] != '"')
        return false;
    text = w.substr(1);
    return true;
}

// Applies the words from index `from` onwards to the bits already in style. An unknown word stops
// it, with the earlier words already applied.
bool Styles(const std::vector<std::string>& words, size_t from, DWORD& style, std::string& error)
{
    for (size_t i = from; i < words.size(); ++i) {
        auto it = StyleWords().find(words[i]);
        if (it == StyleWords().end()) {
            error = "unknown style '" + words[i] + "'";
            return false;
        }
        if (words[i] == "hidden")
            style &= ~WS_VISIBLE;
        else if (words[i] == "ownerdraw")
            style = (style & ~0xFu) | BS_OWNERDRAW;
        else
            style |= it->second;
    }
    return true;
}

}  // namespace

// Menus in the text are parsed and dropped, so an error inside one still fails the call.
bool ParseDialogTemplates(const std::string& text, std::vector<DialogTemplate>& out, std::string& error)
{
    std::vector<MenuTemplate> menus;
    return ParseResourceTemplates(text, out, menus, error);
}

bool ParseResourceTemplates(const std::string& text, std::vector<DialogTemplate>& out, std::vector<MenuTemplate>& menus,
                            std::string& error)
{
    DialogTemplate current;
    bool open = false;
    MenuTemplate menu;
    // These pointers lead into the item vectors of the menu being built. They stay valid because
    // just the innermost open list grows: an outer list gets no new items until the popups inside
    // it are closed.
    std::vector<MenuTemplate::Item*> popups;  // open drop-downs, innermost last
    bool menuOpen = false;
    // The list that takes the next item: the innermost open popup's, or the menu's own.
    auto menuItems = [&]() -> std::vector<MenuTemplate::Item>& { return popups.empty() ? menu.items : popups.back()->items; };
    size_t lineNo = 0, start = 0;
    std::vector<std::string> w;
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(lineNo) + ": " + why;
        return false;
    };
    // With <= a last line without a line break is still read, and a text that ends in one yields a
    // harmless empty line.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++lineNo;
        std::string why;
        if (!Tokenize(line, w, why))
            return fail(why);
        if (w.empty())
            continue;
        long a = 0, b = 0, c = 0, d = 0, id = 0;
        // An open menu takes every line up to its end, so a dialog line inside it is refused as an
        // unknown keyword.
        if (menuOpen) {
            MenuTemplate::Item item;
            if (w[0] == "popup") {
                if (w.size() != 2 || !Text(w[1], item.text))
                    return fail("expected: popup \"<text>\"");
                item.popup = true;
                // The item has to be in its list before its address is taken; pushing that address
                // makes the lines that follow its children.
                menuItems().push_back(std::move(item));
                popups.push_back(&menuItems().back());
            } else if (w[0] == "item") {
                if (w.size() != 3 || !Number(w[1], 1, 65535, id) || !Text(w[2], item.text))
                    return fail("expected: item <id> \"<text>\"");
                item.id = UINT(id);
                menuItems().push_back(std::move(item));
            } else if (w[0] == "separator") {
                if (w.size() != 1)
                    return fail("expected: separator");
                item.separator = true;
                menuItems().push_back(std::move(item));
            } else if (w[0] == "endpopup") {
                if (popups.empty())
                    return fail("endpopup without popup");
                popups.pop_back();
            } else if (w[0] == "end") {
                // No popup may be open here, since the menu is about to be moved out and reset for
                // the next one.
                if (!popups.empty())
                    return fail("popup without endpopup");
                menus.push_back(std::move(menu));
                menuOpen = false;
            } else {
                return fail("unknown keyword '" + w[0] + "' inside a menu");
            }
            continue;
        }
        if (w[0] == "menu") {
            if (open)
                return fail("menu inside dialog");
            if (w.size() != 2 || !Number(w[1], 1, 65535, id))
                return fail("expected: menu <id>");
            menu = MenuTemplate();
            menu.id = UINT(id);
            popups.clear();
            menuOpen = true;
        } else if (w[0] == "dialog") {
            if (open)
                return fail("dialog inside dialog");
            // Starts from a fresh template, so neither controls nor styles carry over from the
            // dialog before.
            current = DialogTemplate();
            if (w.size() < 5 || !Number(w[1], 1, 65535, id) || !Text(w[2], current.caption) ||
                !Number(w[3], 1, 32767, a) || !Number(w[4], 1, 32767, b))
                return fail("expected: dialog <id> \"<caption>\" <width> <height> [styles]");
            current.id = UINT(id);
            current.width = int(a);
            current.height = int(b);
            if (!Styles(w, 5, current.style, why))
                return fail(why);
            // A dialog without the child style becomes a popup window.
            if (!(current.style & WS_CHILD))
                current.style |= WS_POPUP;
            open = true;
        } else if (w[0] == "font") {
            if (!open || w.size() != 3 || !Number(w[1], 1, 72, a) || !Text(w[2], current.fontName))
                return fail("expected: font <size> \"<face>\" inside a dialog");
            current.fontSize = int(a);
        } else if (w[0] == "control") {
            DialogControlTemplate ctl;
            if (!open)
                return fail("control outside a dialog");
            // Unlike dialogs and menu items, controls may have id 0, and a width or height of 0 is
            // accepted too.
            if (w.size() < 8 || !Number(w[1], 0, 65535, id) || !Text(w[3], ctl.text) ||
                !Number(w[4], -32768, 32767, a) || !Number(w[5], -32768, 32767, b) || !Number(w[6], 0, 32767, c) ||
                !Number(w[7], 0, 32767, d))
                return fail("expected: control <id> <kind> \"<text>\" <x> <y> <width> <height> [styles]");
            ctl.id = UINT(id);
            ctl.style = WS_CHILD | WS_VISIBLE;
            // The prefix is seven characters long and the class name follows it. A bare "custom:"
            // has no name and falls through to the unknown kind error.
            if (w[2].rfind("custom:", 0) == 0 && w[2].size() > 7) {
                ctl.kind = WndKind::Window;
                ctl.className = w[2].substr(7);
            } else {
                bool known = false;
                for (const KindName& k : kKinds)
                    if (w[2] == k.name) {
                        ctl.kind = k.kind;
                        ctl.style |= k.style;
                        known = true;
                    }
                if (!known)
                    return fail("unknown control kind '" + w[2] + "'");
            }
            // The line gives a position and a size, the rectangle holds edges: 10 20 50 14 becomes
            // left 10, top 20, right 60, bottom 34.
            ctl.rect = CRect(int(a), int(b), int(a + c), int(b + d));
            if (!Styles(w, 8, ctl.style, why))
                return fail(why);
            // Ids must be unique within a dialog so that a lookup by id finds one control. 0 and
            // 65535 are exempt and may repeat.
            for (const DialogControlTemplate& other : current.controls)
                if (ctl.id != 0 && other.id == ctl.id && ctl.id != 0xFFFF)
                    return fail("control id " + std::to_string(ctl.id) + " used twice");
            current.controls.push_back(std::move(ctl));
        } else if (w[0] == "end") {
            if (!open)
                return fail("end without dialog");
            out.push_back(std::move(current));
            open = false;
        } else {
            return fail("unknown keyword '" + w[0] + "'");
        }
    }
    // A block still open when the text ends is an error, and it has not been added to the lists.
    if (open)
        return fail("dialog without end");
    if (menuOpen)
        return fail("menu without end");
    return true;
}
