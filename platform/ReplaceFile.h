// Files written for the user are never left half written: the new content goes to a temporary
// file beside the target, which replaces the target only when everything was written, flushed and
// closed. A failed or interrupted save leaves an existing target as it was.
#pragma once

#include "platform/File.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The temporary file of a save is "<name>.kestran-<16 hex digits>.tmp" in the target's folder (the
// rename stays on one file system). The digits are drawn afresh for every save and the file is
// created exclusively, so nothing planted at a name in advance is ever followed or written. When
// the target's name leaves too little room in the folder's limit on names, the temporary name keeps
// only its beginning. Leftovers of a killed save carry this pattern.

// Moment this process began: a temporary file last written before it belongs to no save of ours.
std::filesystem::file_time_type ProcessStartTime();

// Removes from folder the temporary files of the pattern above that killed saves left there: regular
// files of this user, last written more than 3 s before this process started (no save of this
// process can have made them; the seconds cover file systems that keep coarse times). Returns the
// paths removed. The first save into a folder in a process does this and reports each removal
// through ReportFileNote.
std::vector<std::string> RemoveLeftoverTemporaries(const std::string& folder);

// When a replacement reaches the disk: before its rename, or later with the other files of a run
// (new files in the run's folder, made durable together by SyncFileSystem before the run ends).
enum class ReplaceSync { BeforeRename, WithTheRun };

// Brings everything written to the file system that holds folder to the disk. False, with the
// error (naming the folder) in *error or reported, when the system could not.
bool SyncFileSystem(const std::string& folder, CFileException* error = nullptr);

// One replacement in steps: Begin creates the temporary file, the caller writes it through Stream()
// (or by TempPath() for writers that open a file by name, closing it before CloseStream), and
// CloseStream, Sync and Commit put it in place. A replacement that is not committed removes its
// temporary file (also from the destructor). A target that is a link to a file stays a link and its
// file is replaced; a target that is no regular file (a device, a pipe) is not replaced but
// written directly. Errors go to *error when given, else through ReportFileError; they name the
// target, never the temporary file.
class CReplacingFile {
public:
    CReplacingFile();
    ~CReplacingFile();
    CReplacingFile(const CReplacingFile&) = delete;
    CReplacingFile& operator=(const CReplacingFile&) = delete;

    // Creates the empty temporary file with the target's permissions; false when it cannot be made.
    bool Begin(const std::string& path, CFileException* error = nullptr);
    // The temporary file as a stream for writing (and reading back, seeking), made on the first call;
    // null when it cannot be made. It stays ours: writers do not close it.
    std::FILE* Stream();
    // Flushes and closes the stream; false when a write that it held back failed.
    bool CloseStream(CFileException* error = nullptr);
    // Brings the closed temporary file to the disk (Commit does it when not done before).
    bool Sync(CFileException* error = nullptr);
    // Renames the closed temporary file over the target; false when that failed, and then the
    // temporary file is gone and the target unchanged.
    bool Commit(CFileException* error = nullptr, ReplaceSync sync = ReplaceSync::BeforeRename);
    // Removes the temporary file; the target keeps its content.
    void Discard();

    const std::string& Path() const { return m_strPath; }
    const std::string& TempPath() const { return m_strTemp; }

    struct Output;

private:
    bool Fail(CFileException* error, int err);
    bool CheckFault(CFileException* error);

    std::string m_strPath;    // as the caller named it, also in error reports
    std::string m_strTarget;  // the file replaced: the path, or the file a link points to
    std::string m_strTemp;    // empty when no temporary file is pending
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
                       unsigned type = CFile::typeText, CFileException* error = nullptr,
                       ReplaceSync sync = ReplaceSync::BeforeRename);

// Files that describe each other: each is written to its temporary file as by WriteFileReplacing,
// and only when all of them are complete are they put in place, so they are all new or all as they
// were. Returns 1 when every file holds its new content; else 0, and *failed (when given) is the
// index of the file that failed.
struct ReplacingWrite {
    std::string path;
    std::function<int(CStdioFile*)> write;
    unsigned type = CFile::typeText;
};
int WriteFilesReplacing(const std::vector<ReplacingWrite>& files, CFileException* error = nullptr,
                        size_t* failed = nullptr);

// For writers that take a stream (the picture encoders): write gets the temporary file's stream,
// leaves it open and returns non-zero when everything it wrote was accepted. Returns 1 when path
// holds the new content.
int WriteStreamReplacing(const std::string& path, const std::function<int(std::FILE*)>& write,
                         CFileException* error = nullptr);

// For writers that open a file by name themselves (the slice library): write gets the temporary
// path and returns non-zero when the file there is complete and closed. A failure of write is
// reported with the system's last error when it left one. Returns 1 when path holds the new content.
int WritePathReplacing(const std::string& path, const std::function<int(const std::string& temp)>& write,
                       CFileException* error = nullptr);

// For tests: a disk that fills. The hook is asked when a save begins, with its target; a fault it
// returns makes the writes to that save's temporary file fail with the fault's error once the file
// would grow beyond limit bytes (a writer that opens the file by name sees it when it is done).
// Error 0 holds the writing thread there for good: a save caught half-way, for a test to kill.
// SyncFileSystem asks the hook with its folder and fails with a fault's error (none for error 0).
struct SaveWriteFault {
    uint64_t limit = 0;
    int error = 0;  // an errno value
};
using SaveFaultHook = std::function<std::optional<SaveWriteFault>(const std::string& target)>;
SaveFaultHook SetSaveFaultHook(SaveFaultHook hook);

// For tests: the source of the random digits of temporary names (empty: the system's random source).
using TempTokenSource = std::function<uint64_t()>;
TempTokenSource SetTempTokenSource(TempTokenSource source);
