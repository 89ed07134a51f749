// Files that hold the user's settings are never left half written: the new content goes to a
// temporary file beside the target, which replaces the target only when everything was written.
#pragma once

#include "platform/File.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// Creates a temporary text file in the target's folder, hands it to write (open for writing, text
// mode) and, when write returns non-zero and the file was flushed to disk, renames it over path.
// Otherwise the temporary file is removed and an existing target keeps its content.
// Returns 1 when path holds the new content, else 0. File errors go through ReportFileError.
int WriteFileReplacing(const std::string& path, const std::function<int(CStdioFile*)>& write);

// Removes the temporary files that a WriteFileReplacing of path killed before its rename left beside
// path, those last written at least minAge ago (a younger one may belong to a save still running in
// another process). Returns the names removed.
std::vector<std::string> RemoveLeftoverTemporaries(const std::string& path, std::chrono::seconds minAge);
