// Message boxes and the common dialogs. They go to the active backend: the desktop shows them, the
// headless backend answers from the test's script.
#pragma once

#include "platform/ui/UiBackend.h"
#include "platform/ui/Wnd.h"

#include <string>
#include <vector>

std::string AfxGetAppName();
void AfxSetAppName(const std::string& name);
// Owned by the innermost modal dialog; IDOK, IDCANCEL, IDYES or IDNO.
int AfxMessageBox(const std::string& text, UINT type = MB_OK, UINT helpId = 0);

// Before a save: true when none of the files exists, or when the user agrees to replace those that do
// in a Yes/No box owned by owner, which names them (the first eight, then how many more).
bool ConfirmReplaceFiles(CWnd* owner, const std::vector<std::string>& files, const std::string& caption);

enum : DWORD {
    OFN_READONLY = 0x1, OFN_OVERWRITEPROMPT = 0x2, OFN_HIDEREADONLY = 0x4, OFN_NOCHANGEDIR = 0x8,
    OFN_ALLOWMULTISELECT = 0x200, OFN_PATHMUSTEXIST = 0x800, OFN_FILEMUSTEXIST = 0x1000, OFN_EXPLORER = 0x80000,
};

struct OPENFILENAME {
    DWORD Flags = 0;
    DWORD nFilterIndex = 1;  // 1-based, in and out
    std::string lpstrInitialDir;
    std::string lpstrTitle;
};

using POSITION = struct POSITION__*;

class CFileDialog {
public:
    // filter: "Label|*.a;*.b|Label 2|*.c||".
    CFileDialog(BOOL openFileDialog, const char* defExt = nullptr, const char* fileName = nullptr,
                DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* filter = nullptr,
                CWnd* parent = nullptr);
    virtual ~CFileDialog() = default;

    virtual intptr_t DoModal();  // IDOK or IDCANCEL
    std::string GetPathName() const;  // the first chosen file
    std::string GetFileName() const;
    std::string GetFileExt() const;
    std::string GetFileTitle() const;
    std::string GetFolderPath() const;
    POSITION GetStartPosition() const;
    std::string GetNextPathName(POSITION& pos) const;

    OPENFILENAME m_ofn;
    static std::vector<FileDialogRequest::Filter> ParseFilter(const char* filter);

private:
    BOOL m_bOpen;
    std::string m_defExt, m_fileName;
    std::vector<FileDialogRequest::Filter> m_filters;
    CWnd* m_pParent;
    std::vector<std::string> m_paths;
};

enum : DWORD { CC_RGBINIT = 0x1, CC_FULLOPEN = 0x2, CC_ANYCOLOR = 0x100 };

class CColorDialog {
public:
    explicit CColorDialog(COLORREF initial = 0, DWORD flags = 0, CWnd* parent = nullptr)
        : m_color(initial), m_flags(flags), m_pParent(parent) {}
    intptr_t DoModal();
    COLORREF GetColor() const { return m_color; }

private:
    COLORREF m_color;
    DWORD m_flags;
    CWnd* m_pParent;
};

// Folder chooser; only folders of the file system can be chosen.
class CFolderPickerDialog {
public:
    explicit CFolderPickerDialog(const char* initialFolder = nullptr, DWORD flags = 0, CWnd* parent = nullptr)
        : m_initial(initialFolder ? initialFolder : ""), m_pParent(parent) {}
    intptr_t DoModal();
    std::string GetPathName() const { return m_path; }
    std::string GetFolderPath() const { return m_path; }

    std::string m_strTitle;  // caption, empty for the default one

private:
    std::string m_initial;
    std::string m_path;
    CWnd* m_pParent;
};
