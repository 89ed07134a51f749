// Files written for the user are never left half written: the new content goes to a temporary
// file beside the target, which replaces the target only when everything was written, flushed and
// closed. A failed or interrupted save leaves an existing target as it was.
#pragma once

#include "platform/File.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// The temporary file that stands for path while the calling thread writes it:
// "<path>.kestran-<token>-<thread id>.tmp", in the target's folder so that the rename stays on one
// file system; the token is 16 random hex digits drawn once per process, so no other process can
// foresee the name. Leftovers of a crash carry this pattern.
std::string ReplacingTempPath(const std::string& path);

// Removes from folder the temporary files that saves killed before their rename left there, those
// last written at least minAge ago (a younger one may belong to a save still running in another
// process). Only regular files of the pattern above are removed. Returns the paths removed.
std::vector<std::string> RemoveLeftoverTemporaries(const std::string& folder, std::chrono::seconds minAge);

// One replacement in steps, for content written over time: Begin creates the temporary file,
// the caller writes TempPath() and closes it, Commit puts it in place. A replacement that is not
// committed removes its temporary file (also from the destructor). A target that is a link to a
// file stays a link and its file is replaced; a target that is no regular file (a device, a pipe,
// a folder) is not replaced but written directly: TempPath() is then the target itself. Errors go to *error when given,
// else through ReportFileError; they name the target, not the temporary file.
class CReplacingFile {
public:
    CReplacingFile() = default;
    ~CReplacingFile();
    CReplacingFile(const CReplacingFile&) = delete;
    CReplacingFile& operator=(const CReplacingFile&) = delete;

    // Creates the empty temporary file with the target's permissions; false when it cannot be made.
    bool Begin(const std::string& path, CFileException* error = nullptr);
    // Brings the closed temporary file to the disk and renames it over the target; false when that
    // failed, and then the temporary file is gone and the target unchanged.
    bool Commit(CFileException* error = nullptr);
    // Removes the temporary file; the target keeps its content.
    void Discard();

    const std::string& Path() const { return m_strPath; }
    const std::string& TempPath() const { return m_strTemp; }

private:
    std::string m_strPath;    // as the caller named it, also in error reports
    std::string m_strTarget;  // the file replaced: the path, or the file a link points to
    std::string m_strTemp;    // empty when no temporary file is pending
    bool m_bDirect = false;   // the target is written in place
};

// Opens the temporary file (text mode, or typeBinary), hands it to write and, when write returns
// non-zero, closes it and puts it in place. A CFileException from write or the close is reported
// (to *error when given) and gives 0; other exceptions pass on after the temporary file is removed.
// Returns 1 when path holds the new content, else 0 and an existing target keeps its content.
int WriteFileReplacing(const std::string& path, const std::function<int(CStdioFile*)>& write,
                       unsigned type = CFile::typeText, CFileException* error = nullptr);

// For writers that open a file by name themselves (the picture encoders): write gets the temporary
// path and returns non-zero when the file there is complete and closed. A failure of write is
// reported with the system's last error when it left one. Returns 1 when path holds the new content.
int WritePathReplacing(const std::string& path, const std::function<int(const std::string& temp)>& write,
                       CFileException* error = nullptr);
