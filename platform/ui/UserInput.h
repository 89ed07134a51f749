// What the user does, as both backends deliver it: each call changes the control the way the window
// system would and sends the same notifications. Input to a window that is hidden or disabled (or
// whose top-level window is disabled by a modal dialog) is refused and returns false.
#pragma once

#include "platform/ui/UiTypes.h"

#include <string>
#include <vector>

namespace UserInput {

bool AcceptsInput(HWND hwnd);

bool Click(HWND button);                              // push button, check box (toggles), owner-drawn
bool Type(HWND edit, const std::string& text);        // replaces the whole text, one character at a time
// Whether a character typed into an edit reaches its text; both backends ask it for every typed key.
// A digits-only edit (ES_NUMBER) takes digits and control characters (Backspace, Tab) only. As with the
// native control, only typing is filtered: pasted text and text set by the program are taken as they are.
bool TakesChar(HWND edit, unsigned ch);
bool SelectItem(HWND control, int index);             // drop-down list, list box, list view row, tab
bool ToggleItem(HWND listBox, int index);             // list box with multiple selection
// One action that leaves these rows selected (a range by Shift, every row by a key) in a list box with
// multiple selection or a list view: `selected` holds each row's new state, `current` the focused row
// (-1 keeps it). A list box gets one selection change, a list view one change note per row that changed.
bool SelectRows(HWND control, const std::vector<char>& selected, int current);
bool Slide(HWND slider, int pos);                     // drag of the thumb to pos
bool Spin(HWND upDown, bool up);                      // one press of an arrow
bool Scroll(HWND scrollBar, UINT code, int trackPos = 0);
// Keys and mouse go through the message loop's PreTranslateMessage walk. modifiers: MK_SHIFT, MK_CONTROL.
bool Key(HWND target, UINT vk, UINT modifiers = 0);
bool Mouse(HWND target, UINT message, CPoint client, UINT modifiers = 0);
bool DropFiles(HWND target, const std::vector<std::string>& files);
bool ChooseMenu(HWND window, UINT id);                // runs the command-UI handlers first
bool Close(HWND window);                              // the close box
bool MoveTo(HWND window, int x, int y);               // a top-level window dragged by its caption

}  // namespace UserInput
