/*
 * Builds menus as a tree in which each drop-down is owned by its item, and changes items found by
 * command id or by position. Loading goes through the active session's templates and the same
 * append methods that callers use. State, text and check changes all find their item through Find,
 * whose flags argument also carries the new state in some calls. CCmdUI passes its changes on to
 * its menu by position.
 */
#include "platform/ui/Menu.h"

#include "platform/ui/UiSession.h"

namespace {

// Recurses into each drop-down right after appending it, so the tree keeps the template's order
// and depth.
void AppendItems(CMenu& menu, const std::vector<MenuTemplate::Item>& items)
{
    for (const MenuTemplate::Item& item : items) {
        if (item.popup)
            AppendItems(*menu.AppendPopup(item.text), item.items);
        else if (item.separator)
            menu.AppendMenu(MF_SEPARATOR);
        else
            menu.AppendMenu(MF_STRING, item.id, item.text);
    }
}

}  // namespace

BOOL CMenu::LoadMenu(UINT id)
{
    UiSession* session = UiSession::Active();
    const MenuTemplate* t = session ? session->FindMenuTemplate(id) : nullptr;
    // Checked before the old items are cleared, so a failed load leaves the menu as it was.
    if (!t)
        return FALSE;
    m_items.clear();
    AppendItems(*this, t->items);
    return TRUE;
}

BOOL CMenu::AppendMenu(UINT flags, UINT id, const std::string& text)
{
    Item item;
    // MF_POPUP is removed because an item added here has no drop-down; AppendPopup is the way to
    // get one.
    item.flags = flags & ~MF_POPUP;
    item.id = (flags & MF_SEPARATOR) ? 0 : id;
    item.text = text;
    m_items.push_back(std::move(item));
    return TRUE;
}

CMenu* CMenu::AppendPopup(const std::string& text)
{
    Item item;
    item.flags = MF_POPUP;
    item.text = text;
    item.popup = std::make_unique<CMenu>();
    m_items.push_back(std::move(item));
    // The drop-down is a separate heap object, so this pointer stays valid when m_items grows,
    // until its item is destroyed.
    return m_items.back().popup.get();
}

UINT CMenu::GetMenuItemID(int pos) const
{
    if (pos < 0 || size_t(pos) >= m_items.size())
        return 0xFFFFFFFFu;
    return m_items[size_t(pos)].popup ? 0xFFFFFFFFu : m_items[size_t(pos)].id;
}

CMenu* CMenu::GetSubMenu(int pos) const
{
    if (pos < 0 || size_t(pos) >= m_items.size())
        return nullptr;
    return m_items[size_t(pos)].popup.get();
}

const CMenu::Item* CMenu::Find(UINT idOrPos, UINT flags) const
{
    return const_cast<CMenu*>(this)->Find(idOrPos, flags);
}

// A position refers to this menu alone. A command id is searched depth first and the first match
// wins; drop-downs and separators themselves never match an id. The pointer is good only until
// m_items changes.
CMenu::Item* CMenu::Find(UINT idOrPos, UINT flags)
{
    if (flags & MF_BYPOSITION)
        return idOrPos < m_items.size() ? &m_items[idOrPos] : nullptr;
    for (Item& item : m_items) {
        if (item.popup) {
            if (Item* inner = item.popup->Find(idOrPos, flags))
                return inner;
        } else if (!(item.flags & MF_SEPARATOR) && item.id == idOrPos) {
            return &item;
        }
    }
    return nullptr;
}

// Returns the innermost menu: for a command in a drop-down inside a drop-down, the inner one.
CMenu* CMenu::FindPopupOf(UINT id)
{
    for (Item& item : m_items) {
        if (item.popup) {
            if (CMenu* inner = item.popup->FindPopupOf(id))
                return inner;
        } else if (!(item.flags & MF_SEPARATOR) && item.id == id) {
            return this;
        }
    }
    return nullptr;
}

UINT CMenu::GetMenuState(UINT idOrPos, UINT flags) const
{
    const Item* item = Find(idOrPos, flags);
    return item ? item->flags : 0xFFFFFFFFu;
}

std::string CMenu::GetMenuString(UINT idOrPos, UINT flags) const
{
    const Item* item = Find(idOrPos, flags);
    return item ? item->text : std::string();
}

UINT CMenu::EnableMenuItem(UINT idOrPos, UINT enable)
{
    Item* item = Find(idOrPos, enable);
    if (!item)
        return 0xFFFFFFFFu;
    UINT previous = item->flags & (MF_GRAYED | MF_DISABLED);
    // MF_ENABLED is 0, so enabling means clearing both bits. Flags 0x9 with enable 0x400 become
    // 0x8, the check mark stays, and 1 is returned.
    item->flags = (item->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return previous;
}

UINT CMenu::CheckMenuItem(UINT idOrPos, UINT check)
{
    Item* item = Find(idOrPos, check);
    if (!item)
        return 0xFFFFFFFFu;
    UINT previous = item->flags & MF_CHECKED;
    item->flags = (item->flags & ~MF_CHECKED) | (check & MF_CHECKED);
    return previous;
}

BOOL CMenu::ModifyMenuText(UINT idOrPos, UINT flags, const std::string& text)
{
    Item* item = Find(idOrPos, flags);
    if (!item)
        return FALSE;
    item->text = text;
    return TRUE;
}

void CCmdUI::Enable(BOOL on)
{
    // m_nIndex has to be the position within m_pMenu itself, not within a parent menu. Without a
    // menu the call does nothing.
    if (m_pMenu)
        m_pMenu->EnableMenuItem(m_nIndex, MF_BYPOSITION | (on ? MF_ENABLED : MF_GRAYED));
}

void CCmdUI::SetCheck(int check)
{
    if (m_pMenu)
        m_pMenu->CheckMenuItem(m_nIndex, MF_BYPOSITION | (check ? MF_CHECKED : MF_UNCHECKED));
}

void CCmdUI::SetText(const std::string& text)
{
    if (m_pMenu)
        m_pMenu->ModifyMenuText(m_nIndex, MF_BYPOSITION, text);
}
