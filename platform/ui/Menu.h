// Menus (menu bar, drop-downs, system menu) and the command-state updates run before a menu opens.
#pragma once

#include "platform/ui/UiTypes.h"

#include <memory>
#include <string>
#include <vector>

enum : UINT {
    MF_STRING = 0, MF_ENABLED = 0, MF_UNCHECKED = 0, MF_BYCOMMAND = 0, MF_GRAYED = 0x1, MF_DISABLED = 0x2,
    MF_CHECKED = 0x8, MF_POPUP = 0x10, MF_BYPOSITION = 0x400, MF_SEPARATOR = 0x800,
};

class CMenu {
public:
    struct Item {
        UINT flags = 0;
        UINT id = 0;
        std::string text;
        std::unique_ptr<CMenu> popup;
    };

    // Replaces the items by those of menu template `id` of the session; FALSE when there is none.
    BOOL LoadMenu(UINT id);
    BOOL AppendMenu(UINT flags, UINT id = 0, const std::string& text = {});
    CMenu* AppendPopup(const std::string& text);  // the new drop-down, owned by this menu
    UINT GetMenuItemCount() const { return UINT(m_items.size()); }
    UINT GetMenuItemID(int pos) const;           // 0xFFFFFFFF for a drop-down, 0 for a separator
    CMenu* GetSubMenu(int pos) const;
    // Flags by command id (MF_BYCOMMAND, searching drop-downs too) or by position; 0xFFFFFFFF when missing.
    UINT GetMenuState(UINT idOrPos, UINT flags) const;
    std::string GetMenuString(UINT idOrPos, UINT flags) const;
    UINT EnableMenuItem(UINT idOrPos, UINT enable);   // previous state or 0xFFFFFFFF
    UINT CheckMenuItem(UINT idOrPos, UINT check);
    BOOL ModifyMenuText(UINT idOrPos, UINT flags, const std::string& text);
    const std::vector<Item>& Items() const { return m_items; }
    // The drop-down holding command `id` (this menu's own items count), or null.
    CMenu* FindPopupOf(UINT id);

private:
    Item* Find(UINT idOrPos, UINT flags);
    const Item* Find(UINT idOrPos, UINT flags) const;
    std::vector<Item> m_items;
};

// Handed to command-UI handlers for one menu item.
class CCmdUI {
public:
    UINT m_nID = 0;
    UINT m_nIndex = 0;
    CMenu* m_pMenu = nullptr;

    void Enable(BOOL on = TRUE);
    void SetCheck(int check = 1);
    void SetText(const std::string& text);
};
