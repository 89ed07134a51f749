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

// Parses every dialog of `text`; false with a message naming the line when the text is malformed.
bool ParseDialogTemplates(const std::string& text, std::vector<DialogTemplate>& out, std::string& error);
