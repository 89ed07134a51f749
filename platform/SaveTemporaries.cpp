#include "platform/SaveTemporaries.h"

#include "platform/CommitRecord.h"
#include "platform/File.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Taken when the program is loaded, before any save can begin.
const fs::file_time_type g_processStart = fs::file_time_type::clock::now();
// File systems keep times coarser than the clock (FAT in steps of 2 s): a file of this process may
// seem that much older than the process.
constexpr std::chrono::seconds kTimeStep{3};

constexpr const char* kTempMark = ".kestran-";
constexpr const char* kTempEnd = ".tmp";
constexpr size_t kTokenDigits = 16;
constexpr size_t kMarkLength = 9, kEndLength = 4;
// A planted or colliding name is passed over for a fresh one this many times.
constexpr int kNameTries = 8;

std::mutex g_lock;
SaveFaultHook g_faultHook;
TempTokenSource g_tokenSource;
SaveStepHook g_stepHook;
std::set<std::string> g_cleanedFolders;

uint64_t NextToken()
{
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (g_tokenSource)
            return g_tokenSource();
    }
    uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, 0) == sizeof bits)
        return bits;
    // No random source: the clock and a count still differ from save to save; O_EXCL keeps it safe.
    static std::atomic<uint64_t> count{0};
    return uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) * 0x9E3779B97F4A7C15ull + ++count;
}

// The temporary name of a target: its name cut to keep at most nameMax bytes in all, never inside a
// UTF-8 character, then the mark, 16 hex digits and the end.
std::string TempName(const std::string& name, size_t nameMax, uint64_t token)
{
    const size_t room = nameMax > kMarkLength + kTokenDigits + kEndLength + 1
                            ? nameMax - (kMarkLength + kTokenDigits + kEndLength)
                            : 1;
    size_t keep = std::min(name.size(), room);
    while (keep > 1 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    char digits[kTokenDigits + 1];
    std::snprintf(digits, sizeof digits, "%016" PRIx64, token);
    return name.substr(0, keep) + kTempMark + digits + kTempEnd;
}

// Exactly what TempName makes: a name, the mark, 16 lower-case hex digits and the end.
bool IsTempName(const std::string& name)
{
    const size_t mark = name.rfind(kTempMark);
    if (mark == std::string::npos || mark == 0 || name.size() != mark + kMarkLength + kTokenDigits + kEndLength ||
        name.compare(name.size() - kEndLength, kEndLength, kTempEnd) != 0)
        return false;
    for (size_t i = mark + kMarkLength; i < mark + kMarkLength + kTokenDigits; ++i)
        if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f')))
            return false;
    return true;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Empties a locked temporary folder of a killed set: its files, never what links point to. Earlier
// files moved aside stay (no record tells where they belong), and with them the record.
bool EmptyFolder(int dirFd, bool& earlierKept)
{
    const int listFd = ::dup(dirFd);
    if (listFd < 0)
        return false;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return false;
    }
    bool empty = true;
    bool record = false;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        if (name == commitrecord::kRecordName) {
            record = true;
            continue;
        }
        if (commitrecord::IsReserved(name)) {
            earlierKept = true;
            empty = false;
            continue;
        }
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode) ||
            ::unlinkat(dirFd, name.c_str(), 0) != 0)
            empty = false;
    }
    ::closedir(dir);
    // The record goes last: until then it tells what the folder holds.
    if (record && (!empty || ::unlinkat(dirFd, commitrecord::kRecordName, 0) != 0))
        empty = false;
    return empty;
}

// The lock of the folder being cleaned, taken when a set's folder there needs settling. Waited for a
// few seconds only: a start (or a save) is not held up by another copy that stopped in its commit;
// the set's folder then waits for a later clean-up.
struct FolderLock {
    int fd;
    bool asked = false;
    bool held = false;
    bool Take()
    {
        if (!asked)
            held = savetemp::WaitLockFor(fd, std::chrono::seconds(5));
        asked = true;
        return held;
    }
};

// A set's locked temporary folder: a commit cut short is finished or undone before the folder goes.
// False when the folder stays (with earlier files that could not be put back).
bool RemoveSetFolder(int dirFd, const std::string& prefix, const std::string& name, int fd, FolderLock& folderLock,
                     std::vector<std::string>* notes)
{
    const std::string folder = prefix.size() > 1 ? prefix.substr(0, prefix.size() - 1) : prefix;
    commitrecord::Record record;
    if (commitrecord::Read(fd, record)) {
        // No commit of a running copy moves files of the folder meanwhile.
        if (!folderLock.Take()) {
            if (notes)
                notes->push_back("[" + prefix + name + "] holds a commit that was cut short; another copy of the "
                                 "program is putting files in place in [" + folder + "], so it is left for a later "
                                 "start.");
            return false;
        }
        const commitrecord::Outcome outcome = commitrecord::Settle(dirFd, prefix, fd, record);
        if (notes)
            notes->push_back(commitrecord::Note(folder, prefix + name, record, outcome));
        if (!outcome.Clean())
            return false;
    }
    bool earlierKept = false;
    const bool removed = EmptyFolder(fd, earlierKept) && ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) == 0;
    if (earlierKept && notes)
        notes->push_back("[" + prefix + name + "] holds earlier files that an interrupted save moved aside without a "
                         "record of their names; it is left as it is.");
    return removed;
}

// One entry of a folder that carries the temporary pattern: removed when it is a leftover. The lock
// tells a killed save's file (nobody holds it) from a running one's; the age keeps out a file made
// so recently that its save may not have taken its lock yet. A set's folder whose commit was cut
// short is settled first (notes to *notes).
bool RemoveIfLeftover(int dirFd, const std::string& prefix, const std::string& name, FolderLock& folderLock,
                      std::vector<std::string>* notes)
{
    struct stat seen {};
    if (::fstatat(dirFd, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0 ||
        !(S_ISREG(seen.st_mode) || S_ISDIR(seen.st_mode)) || seen.st_uid != ::geteuid())
        return false;
    const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool removed = false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && SameFile(st, seen)) {
        const auto written = fs::file_time_type::clock::from_sys(
            std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec))));
        struct stat now {};
        // Still the entry of that name when the lock is ours: nothing was swapped in meanwhile.
        if (written <= g_processStart - kTimeStep && savetemp::Lock(fd) &&
            ::fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, st)) {
            if (S_ISDIR(st.st_mode))
                removed = RemoveSetFolder(dirFd, prefix, name, fd, folderLock, notes);
            else
                removed = ::unlinkat(dirFd, name.c_str(), 0) == 0;
        }
    }
    ::close(fd);
    return removed;
}

} // namespace

fs::file_time_type ProcessStartTime() { return g_processStart; }

std::vector<std::string> RemoveLeftoverTemporaries(const std::string& folder, std::vector<std::string>* notes)
{
    std::vector<std::string> removed;
    const std::string dir = savetemp::NormalFolder(folder);
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_cleanedFolders.insert(dir);
    }
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return removed;
    std::vector<std::string> names;
    if (const int listFd = ::dup(dirFd); listFd >= 0) {
        if (DIR* list = ::fdopendir(listFd)) {
            while (const dirent* e = ::readdir(list))
                if (IsTempName(e->d_name))
                    names.emplace_back(e->d_name);
            ::closedir(list);
        } else {
            ::close(listFd);
        }
    }
    const std::string prefix = dir == "/" ? dir : dir + "/";
    FolderLock folderLock{dirFd};
    for (const std::string& name : names)
        if (RemoveIfLeftover(dirFd, prefix, name, folderLock, notes))
            removed.push_back(prefix + name);
    // Closing gives the folder's lock up.
    ::close(dirFd);
    return removed;
}

namespace {

// Puts a test's hook in place and hands back the one it replaces.
template <class Hook> Hook Exchange(Hook& slot, Hook hook)
{
    std::lock_guard<std::mutex> lock(g_lock);
    Hook previous = std::move(slot);
    slot = std::move(hook);
    return previous;
}

} // namespace

SaveFaultHook SetSaveFaultHook(SaveFaultHook hook) { return Exchange(g_faultHook, std::move(hook)); }

TempTokenSource SetTempTokenSource(TempTokenSource source) { return Exchange(g_tokenSource, std::move(source)); }

SaveStepHook SetSaveStepHook(SaveStepHook hook) { return Exchange(g_stepHook, std::move(hook)); }

namespace savetemp {

std::optional<SaveWriteFault> FaultFor(const std::string& target)
{
    SaveFaultHook hook;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        hook = g_faultHook;
    }
    return hook ? hook(target) : std::nullopt;
}

int Step(const char* step, const std::string& target)
{
    SaveStepHook hook;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        hook = g_stepHook;
    }
    return hook ? hook(step, target) : 0;
}

std::string NormalFolder(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder.empty() ? "." : folder;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : NormalFolder(path.substr(0, slash + 1));
}

void CleanFolderOnce(const std::string& folder)
{
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (!g_cleanedFolders.insert(folder).second)
            return;
    }
    std::vector<std::string> notes;
    for (const std::string& removed : RemoveLeftoverTemporaries(folder, &notes))
        ReportFileNote("Removed [" + removed + "], left by an interrupted save.");
    for (const std::string& note : notes)
        ReportFileStatus(note);
}

int CreateTemporary(const std::string& prefix, const std::string& folder, const std::string& name,
                    const std::function<bool(const std::string& candidate)>& create, std::string& temp)
{
    size_t nameMax = NAME_MAX;
    int err = 0;
    for (int tries = 0; tries < kNameTries; ++tries) {
        const std::string candidate = prefix + TempName(name, nameMax, NextToken());
        if (create(candidate)) {
            temp = candidate;
            return 0;
        }
        err = errno;
        if (err == ENAMETOOLONG) {
            // A folder that takes shorter names than most, or a path near the system's limit.
            const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
            const size_t shorter = limit > 0 && size_t(limit) < nameMax ? size_t(limit) : nameMax / 2;
            if (shorter <= kMarkLength + kTokenDigits + kEndLength)
                break;
            nameMax = shorter;
        } else if (err != EEXIST) {
            break;
        }
    }
    return err != 0 ? err : EEXIST;
}

void Report(CFileException* error, const CFileException& e)
{
    if (error)
        *error = e;
    else
        ReportFileError(e);
}

bool Lock(int fd)
{
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

bool WaitLock(int fd)
{
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

bool WaitLockFor(int fd, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EINTR && errno != EWOULDBLOCK)
            return false;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int MoveNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to)
{
    if (::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system that cannot refuse to replace: only onto a free name.
    struct stat st {};
    if (::fstatat(toDir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return ::renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0 ? 0 : errno;
}

} // namespace savetemp
