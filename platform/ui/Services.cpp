/*
 * Turns requests for message boxes and common dialogs into calls on the current session's backend.
 * Each call finds an owner window, passes its options on and reduces the answer to a button code
 * or a yes or no. The dialog classes store what was chosen only when the user accepts, and their
 * getters read it afterwards, so DoModal comes first. A session must be active, because
 * UiSession::Current aborts without one.
 */
#include "platform/ui/Services.h"

#include "platform/File.h"
#include "platform/Format.h"
#include "platform/ui/UiSession.h"

namespace {

// Prefers the given parent, but only while it has a window; otherwise the active window is the
// owner. The result may be null, which the backend's prompts accept.
HWND OwnerOf(CWnd* parent)
{
    if (parent && parent->m_hWnd)
        return parent->m_hWnd;
    CWnd* active = CWnd::GetActiveWindow();
    return active ? active->m_hWnd : nullptr;
}

}  // namespace

std::string AfxGetAppName() { return UiSession::Current().m_appName; }

void AfxSetAppName(const std::string& name) { UiSession::Current().m_appName = name; }

int AfxMessageBox(const std::string& text, UINT type, UINT)
{
    UiSession& s = UiSession::Current();
    return s.Backend().MessageBox(OwnerOf(nullptr), text, s.m_appName, type);
}

bool ConfirmReplaceFiles(CWnd* owner, const std::vector<std::string>& files, const std::string& caption)
{
    std::vector<std::string> existing;
    for (const std::string& file : files)
        if (CFile::Exists(file))
            existing.push_back(file);
    // With nothing to replace, an empty list included, no box is shown.
    if (existing.empty())
        return true;
    constexpr size_t kNamesShown = 8;
    std::string text = existing.size() == 1 ? "This file exists already:\n" : "These files exist already:\n";
    for (size_t i = 0; i < existing.size() && i < kNamesShown; ++i)
        text += existing[i] + "\n";
    // With eleven existing files, eight are named and this line adds "... and 3 more."
    if (existing.size() > kNamesShown)
        text += Format("... and %zu more.\n", existing.size() - kNamesShown);
    text += existing.size() == 1 ? "\nDo you want to replace it?" : "\nDo you want to replace them?";
    // Any answer other than IDYES counts as a refusal, so the files are replaced only on explicit
    // consent.
    return UiSession::Current().Backend().MessageBox(OwnerOf(owner), text, caption, MB_YESNO | MB_ICONQUESTION) ==
           IDYES;
}

// Splits at each bar and pairs the parts: "Text|*.txt|All|*.*||" gives Text with *.txt and All
// with *.*. A null filter gives an empty list, and a last label without patterns is dropped.
std::vector<FileDialogRequest::Filter> CFileDialog::ParseFilter(const char* filter)
{
    std::vector<FileDialogRequest::Filter> result;
    if (!filter)
        return result;
    std::vector<std::string> parts;
    std::string text(filter), part;
    for (char c : text) {
        if (c == '|') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    // Keeps the last pattern of a filter that lacks the closing bars, such as "Text|*.txt".
    if (!part.empty())
        parts.push_back(part);
    // Pairs of label and patterns; the empty part of the closing "||" ends the list.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty())
            break;
        result.push_back({parts[i], parts[i + 1]});
    }
    return result;
}

CFileDialog::CFileDialog(BOOL openFileDialog, const char* defExt, const char* fileName, DWORD flags,
                         const char* filter, CWnd* parent)
    : m_bOpen(openFileDialog), m_defExt(defExt ? defExt : ""), m_fileName(fileName ? fileName : ""),
      m_filters(ParseFilter(filter)), m_pParent(parent)
{
    // Kept in m_ofn, where DoModal reads it, so a caller can still change the flags between
    // construction and the call.
    m_ofn.Flags = flags;
}

intptr_t CFileDialog::DoModal()
{
    FileDialogRequest r;
    r.open = m_bOpen != FALSE;
    r.multiSelect = (m_ofn.Flags & OFN_ALLOWMULTISELECT) != 0;
    // The default flags include the overwrite prompt for either direction, so it is limited to
    // save dialogs here.
    r.overwritePrompt = !m_bOpen && (m_ofn.Flags & OFN_OVERWRITEPROMPT);
    r.owner = OwnerOf(m_pParent);
    r.title = m_ofn.lpstrTitle;
    r.defaultExt = m_defExt;
    r.initialFile = m_fileName;
    r.initialFolder = m_ofn.lpstrInitialDir;
    r.filters = m_filters;
    // The index counts from 1, so 0 is taken as the first filter.
    r.filterIndex = int(m_ofn.nFilterIndex == 0 ? 1 : m_ofn.nFilterIndex);
    // Cleared before the prompt, so that after a cancel the getters do not return files from an
    // earlier run.
    m_paths.clear();
    if (!UiSession::Current().Backend().FileDialog(r) || r.paths.empty())
        return IDCANCEL;
    // There is at least one path from here on, so m_paths[0] is valid. It has to be stored before
    // the extension check below, because GetFileExt reads it: with "txt" as default, "report"
    // becomes "report.txt" and "report.prm" stays.
    m_paths = r.paths;
    if (!r.multiSelect)
        m_paths.resize(1);
    // A save name without extension gets the default one.
    if (!m_bOpen && !m_defExt.empty() && GetFileExt().empty())
        m_paths[0] += "." + m_defExt;
    m_ofn.nFilterIndex = DWORD(r.filterIndex);
    return IDOK;
}

std::string CFileDialog::GetPathName() const { return m_paths.empty() ? std::string() : m_paths[0]; }

std::string CFileDialog::GetFileName() const
{
    std::string p = GetPathName();
    size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Only the file name is searched, so a dot in a folder name does not count. The last dot decides:
// "a.tar.gz" has the extension "gz" and the title "a.tar".
std::string CFileDialog::GetFileExt() const
{
    std::string n = GetFileName();
    size_t dot = n.find_last_of('.');
    return dot == std::string::npos ? std::string() : n.substr(dot + 1);
}

std::string CFileDialog::GetFileTitle() const
{
    std::string n = GetFileName();
    size_t dot = n.find_last_of('.');
    return dot == std::string::npos ? n : n.substr(0, dot);
}

std::string CFileDialog::GetFolderPath() const
{
    std::string p = GetPathName();
    size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

// A POSITION is no real pointer but the 1-based index of the next path, which leaves null free to
// mean the end.
POSITION CFileDialog::GetStartPosition() const
{
    return m_paths.empty() ? nullptr : reinterpret_cast<POSITION>(uintptr_t(1));
}

std::string CFileDialog::GetNextPathName(POSITION& pos) const
{
    size_t i = size_t(reinterpret_cast<uintptr_t>(pos));
    // A position that is null or past the list gives an empty name and ends the walk. With two
    // files the position runs 1, 2, null.
    if (i == 0 || i > m_paths.size()) {
        pos = nullptr;
        return {};
    }
    pos = i < m_paths.size() ? reinterpret_cast<POSITION>(uintptr_t(i + 1)) : nullptr;
    return m_paths[i - 1];
}

intptr_t CColorDialog::DoModal()
{
    // The backend works on a copy, so a cancelled dialog leaves m_color as it was.
    COLORREF c = m_color;
    if (!UiSession::Current().Backend().ColorDialog(OwnerOf(m_pParent), (m_flags & CC_FULLOPEN) != 0, c))
        return IDCANCEL;
    m_color = c & 0xFFFFFFu;
    return IDOK;
}

intptr_t CFolderPickerDialog::DoModal()
{
    std::string chosen;
    // An empty folder counts as a cancel, and m_path keeps its former value then.
    if (!UiSession::Current().Backend().FolderDialog(OwnerOf(m_pParent), m_strTitle, m_initial, chosen) || chosen.empty())
        return IDCANCEL;
    m_path = chosen;
    return IDOK;
}
