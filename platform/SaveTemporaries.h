// The temporary files of saves: their names, the lock each running save holds on its own, the
// clean-up of what killed saves left, and the hooks through which tests make saves fail or stop.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CFileException;

// The temporary file of a save is "<name>.kestran-<16 lower-case hex digits>.tmp" in the target's
// folder (the rename stays on one file system); a set of files put in place together is written
// into a folder of that name. The digits are drawn afresh for every save and the file or folder is
// created exclusively, so nothing planted at a name in advance is ever followed or written. When
// the target's name leaves too little room in the folder's limit on names, the temporary name keeps
// only its beginning. Leftovers of a killed save carry this pattern. A save holds an exclusive lock
// (flock) on its temporary file or folder from its creation until it is renamed or removed.

// Moment this process began: a temporary file last written before it belongs to no save of ours.
std::filesystem::file_time_type ProcessStartTime();

// Removes from folder the temporary files and folders of the pattern above that killed saves left
// there: regular files or folders of this user, last written more than 3 s before this process
// started, whose lock no running save holds (links are never followed or removed). A folder goes
// with the files in it. A set's folder whose commit was cut short (platform/CommitRecord.h) is first
// settled under the lock of folder, so that no commit under way there meets it: the commit is
// finished where every file of the set took its name, else undone; one note for each goes to *notes
// (when given). Earlier files that could not be put back stay in the set's folder, which then stays.
// Returns the paths removed. The first save into a folder in a process does this and reports each
// removal through ReportFileNote and each note through ReportFileStatus.
std::vector<std::string> RemoveLeftoverTemporaries(const std::string& folder, std::vector<std::string>* notes = nullptr);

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

// For tests: called on the saving thread just before each step that changes what a final name
// holds, with the final path: "aside" (a description about to be replaced moves to a temporary name),
// "remove" (a file about to be replaced or removed by a set moves into the set's folder), "restore"
// (a file put back after a failure), "keep" (a file that could not be put back moves to a name of
// its own), "withdraw" (a file of a set that took its name goes back into the set's folder as its
// commit is undone), "rename" (a complete file put in place) and "drop" (an earlier file a set moved
// aside is deleted, every file of the set having taken its name). A test may end the
// process there, as a kill at that moment would, or return an errno value: the step then fails with
// it, as a full folder or an I/O error would make it fail; 0 lets it go on.
using SaveStepHook = std::function<int(const char* step, const std::string& target)>;
SaveStepHook SetSaveStepHook(SaveStepHook hook);

// The pieces the save classes of this folder share.
namespace savetemp {

std::optional<SaveWriteFault> FaultFor(const std::string& target);
// The test's hook for a step: 0, or the errno value the step is to fail with.
int Step(const char* step, const std::string& target);
// A folder as one text: "." for none, no trailing separator but for the root.
std::string NormalFolder(std::string folder);
// The folder part of a path, as NormalFolder gives it.
std::string FolderOf(const std::string& path);
// The first save into a folder clears what killed saves left there.
void CleanFolderOnce(const std::string& folder);
// Makes a fresh temporary beside name in folder (prefix: the folder part to put before a name, empty
// or ending in a separator): create is called with candidate paths until it succeeds (returns true)
// or fails otherwise than by an existing name; a name too long for the folder is shortened. 0 with
// the path in temp, or the errno value of the failure.
int CreateTemporary(const std::string& prefix, const std::string& folder, const std::string& name,
                    const std::function<bool(const std::string& candidate)>& create, std::string& temp);
// The error to *error when given, else to ReportFileError.
void Report(CFileException* error, const CFileException& e);
// Takes the save's lock on its temporary file or folder without waiting; false when another holds it.
bool Lock(int fd);
// Waits for the lock of a folder that the commits of sets into it and their clean-up hold; false
// where the file system takes no lock.
bool WaitLock(int fd);
// As WaitLock, for at most limit; false when it is not had by then.
bool WaitLockFor(int fd, std::chrono::milliseconds limit);
// Renames from (in fromDir) to to (in toDir) unless something is at to: 0, or the errno value
// (EEXIST when the name is taken).
int MoveNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to);

} // namespace savetemp
