/*
 * Shows the folder dialog modally and returns its path only after OK and a check that the
 * directory exists.
 */
#include "params/dialogs/BrowseForFolder.h"

#include "platform/ui/Services.h"

#include <filesystem>
#include <system_error>

int BrowseForFolder(CWnd* owner, const std::string& initialFolder, const std::string& caption, std::string* folder)
{
    if (!folder)
        return 0;
    folder->clear();
    std::string initial = initialFolder;
    std::error_code ec;
    // With the error code, a failed lookup gives an empty path instead of an exception.
    if (initial.empty())
        initial = std::filesystem::current_path(ec).string();
    CFolderPickerDialog dialog(initial.c_str(), 0, owner);
    dialog.m_strTitle = caption;
    if (dialog.DoModal() != IDOK)
        return 0;
    std::string path = dialog.GetPathName();
    if (path.empty() || !std::filesystem::is_directory(path, ec))
        return 0;
    // "/data/run//" becomes "/data/run", while the root "/" is kept.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    *folder = path;
    return 1;
}
