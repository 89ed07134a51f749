// Files written for the user are never left half written: the new content goes to a temporary
// file beside the target, which replaces the target only when everything was written, flushed and
// closed. A failed or interrupted save leaves an existing target as it was.
#pragma once

#include "platform/File.h"
#include "platform/SaveTemporaries.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Brings everything written to the file system that holds folder to the disk. False, with the
// error (naming the folder) in *error or reported, when the system could not.
bool SyncFileSystem(const std::string& folder, CFileException* error = nullptr);

// One replacement in steps: Begin creates the temporary file (and takes its lock), the caller writes
// it through Stream() or Write (or by TempPath() for writers that open a file by name, closing it
// before CloseStream), and CloseStream, Sync and Commit put it in place. A replacement that is not
// committed removes its temporary file (also from the destructor). A target that is a link to a file
// stays a link and its file is replaced; a target that is no regular file (a device, a pipe) is not
// replaced but written directly. Errors go to *error when given, else through ReportFileError; they
// name the target, never the temporary file.
class CReplacingFile {
public:
    CReplacingFile();
    ~CReplacingFile();
    CReplacingFile(const CReplacingFile&) = delete;
    CReplacingFile& operator=(const CReplacingFile&) = delete;

    // Creates the empty temporary file with the target's permissions; false when it cannot be made.
    bool Begin(const std::string& path, CFileException* error = nullptr);
    // For a file of a set (platform/StagedFiles.h): the temporary file is temp, made exclusively in
    // the set's locked folder; path is the file's final name.
    bool BeginAt(const std::string& path, const std::string& temp, CFileException* error = nullptr);
    // Hands the temporary file to write as a CStdioFile (text mode, or typeBinary) and flushes it. A
    // CFileException from write or the close, and any file error that write reported about the
    // target, fail the replacement and are reported once; other exceptions pass on after the
    // temporary file is removed. False (the temporary file removed) when it failed or write returned 0.
    bool Write(const std::function<int(CStdioFile*)>& write, unsigned type, CFileException* error = nullptr);
    // The temporary file as a stream for writing (and reading back, seeking), made on the first call;
    // null when it cannot be made. It stays ours: writers do not close it.
    std::FILE* Stream();
    // Flushes and closes the stream; false when a write that it held back failed.
    bool CloseStream(CFileException* error = nullptr);
    // Brings the closed temporary file to the disk (Commit does it when not done before).
    bool Sync(CFileException* error = nullptr);
    // Renames the closed temporary file over the target; false when that failed, and then the
    // temporary file is gone and the target unchanged.
    bool Commit(CFileException* error = nullptr);
    // Closes the temporary file of a set whole, on its way to the disk, and leaves it where it is for
    // the set to put in place; false (and the file removed) when a write it held back failed.
    bool Keep(CFileException* error = nullptr);
    // Moves the file the replacement is to take the place of to a temporary name beside it, before
    // Commit (a description that must not outlive what it describes), locked as the temporary file
    // is; nothing for a target written directly or missing. RestoreTarget puts it back; Commit and
    // Discard remove it. False when that failed, and then the temporary file is gone.
    bool SetTargetAside(CFileException* error = nullptr);
    // Puts the file SetTargetAside moved back at its name (what it describes stayed). False when it
    // cannot go back: it is then kept beside it as "<target>.earlier" (or "-2", "-3", ...), out of the
    // clean-up's reach, or where it lies when it cannot move at all; never removed. The status note
    // (ReportFileStatus) names where it is.
    bool RestoreTarget();
    // Removes the temporary file (and a target set aside); the target keeps its content.
    void Discard();
    // The error of the first write to the temporary file that failed, 0 when none did.
    int WriteError() const;

    const std::string& Path() const { return m_strPath; }
    const std::string& TempPath() const { return m_strTemp; }

    struct Output;

private:
    bool Fail(CFileException* error, int err);
    bool CheckFault(CFileException* error);
    bool Open(int fd, const std::string& temp);
    // Forgets an earlier replacement and names the new one's target.
    void Reset(const std::string& path);
    // Removes the target set aside, while it is still locked.
    void DropAside();
    // Moves the target set aside to a free name of its own; the path it lies at.
    std::string KeepAside();

    std::string m_strPath;    // as the caller named it, also in error reports
    std::string m_strTarget;  // the file replaced: the path, or the file a link points to
    std::string m_strTemp;    // empty when no temporary file is pending
    std::string m_strAside;   // the target set aside, empty when none
    int m_nAsideLock = -1;    // holds the lock of the target set aside
    bool m_bDirect = false;   // the target is written in place
    bool m_bSynced = false;
    std::unique_ptr<Output> m_pOut;
};

// Opens the temporary file (text mode, or typeBinary), hands it to write and, when write returns
// non-zero, closes it and puts it in place. A CFileException from write or the close, and any file
// error that write reported about the target, make the save fail and are reported once (to *error
// when given); other exceptions pass on after the temporary file is removed. Returns 1 when path
// holds the new content, else 0 and an existing target keeps its content.
int WriteFileReplacing(const std::string& path, const std::function<int(CStdioFile*)>& write,
                       unsigned type = CFile::typeText, CFileException* error = nullptr);

// Files and their description (the last one): each is written to its temporary file as by
// WriteFileReplacing, and only when all of them are complete and on the disk are they put in place,
// so a failed save leaves them all as they were. The description is set aside first and put in place
// last, and the old one comes back when the first file fails to take its name: a save killed while it
// puts the files in place leaves files without a description, never a description beside files it
// does not describe. Returns 1 when every file holds its new content; else 0, *failed (when given) is
// the index of the file that failed and *placed (when given) the number of files that took their
// new names.
struct ReplacingWrite {
    std::string path;
    std::function<int(CStdioFile*)> write;
    unsigned type = CFile::typeText;
};
int WriteFilesReplacing(const std::vector<ReplacingWrite>& files, CFileException* error = nullptr,
                        size_t* failed = nullptr, size_t* placed = nullptr);

// For writers that take a stream (the picture encoders, the slice library's structure files): write
// gets the temporary file's stream, leaves it open and returns non-zero when everything it wrote was
// accepted. Returns 1 when path holds the new content.
int WriteStreamReplacing(const std::string& path, const std::function<int(std::FILE*)>& write,
                         CFileException* error = nullptr);

// For writers that open a file by name themselves (the slice library): write gets the temporary
// path and returns non-zero when the file there is complete and closed. A failure of write is
// reported with the system's last error when it left one. Returns 1 when path holds the new content.
int WritePathReplacing(const std::string& path, const std::function<int(const std::string& temp)>& write,
                       CFileException* error = nullptr);

// A copy of the file source at target, as by WriteFileReplacing: a failed copy leaves an existing
// target as it was. Errors name the file that failed (source or target). Returns 1 when target holds
// the copy.
int CopyFileReplacing(const std::string& source, const std::string& target, CFileException* error = nullptr);
