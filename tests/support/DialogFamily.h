// The program's dialogs in a window: the window itself when it is one, and the dialogs among its child
// windows (the pages of a tabbed dialog), depth first; and the tips they show under the mouse.
#pragma once

#include "params/dialogs/KVDialog.h"
#include "platform/ui/UserInput.h"

#include <vector>

namespace testsupport {

inline void CollectDialogs(CWnd* window, std::vector<CKVDialog*>& dialogs)
{
    if (auto* dialog = dynamic_cast<CKVDialog*>(window))
        dialogs.push_back(dialog);
    for (HWND child : window->Data().children)
        if (CWnd* w = CWnd::FromHandle(child))
            CollectDialogs(w, dialogs);
}

inline std::vector<CKVDialog*> DialogFamily(CWnd* window)
{
    std::vector<CKVDialog*> dialogs;
    if (window)
        CollectDialogs(window, dialogs);
    return dialogs;
}

struct TipCount {
    int tools = 0;  // tools the mouse could reach
    int shown = 0;  // tips shown with the mouse on them
};

// The mouse rests on every tool of each dialog's tip control that takes input.
inline TipCount TipsUnderTheMouse(CWnd* window)
{
    TipCount count;
    for (CKVDialog* dialog : DialogFamily(window)) {
        if (!dialog->m_ToolTip.m_hWnd)
            continue;
        const std::vector<WndData::Tool> tools = dialog->m_ToolTip.Data().tools;
        for (const WndData::Tool& tool : tools) {
            if (!UserInput::Mouse(tool.hwnd, WM_MOUSEMOVE, CPoint(1, 1)))
                continue;
            ++count.tools;
            if (!dialog->m_ToolTip.GetShownTip().empty())
                ++count.shown;
        }
    }
    return count;
}

}  // namespace testsupport
