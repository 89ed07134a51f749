// Dialog templates: the text format of resources/*.dlg (see resources/README.md) and its parser.
#pragma once

#include "platform/ui/UiTypes.h"
#include "platform/ui/WindowState.h"

#include <string>
#include <vector>

struct DialogControlTemplate {
    UINT id = 0;
    WndKind kind = WndKind::Static;
    std::string className;  // custom windows only
    std::string text;
    DWORD style = 0;
    CRect rect;             // dialog units
};

struct DialogTemplate {
    UINT id = 0;
    std::string caption;
    int width = 0, height = 0;  // client size in dialog units
    DWORD style = 0;
    int fontSize = 8;
    std::string fontName = "MS Shell Dlg";
    std::vector<DialogControlTemplate> controls;
};

// A menu bar (or any menu) with its drop-downs, as a menu resource holds it.
struct MenuTemplate {
    struct Item {
        UINT id = 0;            // 0 for a separator or a drop-down
        std::string text;
        bool separator = false;
        bool popup = false;
        std::vector<Item> items;  // the drop-down's own items
    };
    UINT id = 0;
    std::vector<Item> items;
};

// Parses every dialog of `text`; false with a message naming the line when the text is malformed.
// Menus in the text are checked and skipped.
bool ParseDialogTemplates(const std::string& text, std::vector<DialogTemplate>& out, std::string& error);
// Dialogs and menus of `text`.
bool ParseResourceTemplates(const std::string& text, std::vector<DialogTemplate>& dialogs,
                            std::vector<MenuTemplate>& menus, std::string& error);
