// The backend's folder chooser, limited to existing folders of the file system.
#pragma once

#include <string>

class CWnd;

// 1 with the chosen folder (no trailing separator) in *folder; 0 when cancelled, when the choice is
// no existing folder, or when folder is null. *folder is cleared first. An empty initial folder
// opens the chooser at the process's current directory.
int BrowseForFolder(CWnd* owner, const std::string& initialFolder, const std::string& caption, std::string* folder);
