#include "platform/ReplaceFile.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <fcntl.h>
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

std::optional<SaveWriteFault> FaultFor(const std::string& target)
{
    SaveFaultHook hook;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        hook = g_faultHook;
    }
    return hook ? hook(target) : std::nullopt;
}

// A folder as one text: "." for none, no trailing separator but for the root.
std::string NormalFolder(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder.empty() ? "." : folder;
}

// The folder part of a path.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : NormalFolder(path.substr(0, slash + 1));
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

// "<16 hex digits>", or "<16 hex digits>-<digits>" as earlier versions made it.
bool IsTempTail(const std::string& tail)
{
    if (tail.size() < kTokenDigits)
        return false;
    for (size_t i = 0; i < kTokenDigits; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(tail[i])))
            return false;
    if (tail.size() == kTokenDigits)
        return true;
    if (tail[kTokenDigits] != '-' || tail.size() == kTokenDigits + 1)
        return false;
    for (size_t i = kTokenDigits + 1; i < tail.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(tail[i])))
            return false;
    return true;
}

bool IsTempName(const std::string& name)
{
    const size_t mark = name.rfind(kTempMark);
    if (mark == std::string::npos || mark == 0 || name.size() < mark + kMarkLength + kEndLength ||
        name.compare(name.size() - kEndLength, kEndLength, kTempEnd) != 0)
        return false;
    return IsTempTail(name.substr(mark + kMarkLength, name.size() - kEndLength - mark - kMarkLength));
}

// The first save into a folder clears what killed saves left there.
void CleanFolderOnce(const std::string& folder)
{
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (!g_cleanedFolders.insert(folder).second)
            return;
    }
    for (const std::string& removed : RemoveLeftoverTemporaries(folder))
        ReportFileNote("Removed [" + removed + "], left by an interrupted save.");
}

bool WriteAll(int fd, const char* data, size_t count, size_t& done)
{
    done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, data + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void Report(CFileException* error, const CFileException& e)
{
    if (error)
        *error = e;
    else
        ReportFileError(e);
}

} // namespace

// The temporary file's descriptor and the stream over it. Writes go through here, so that a test's
// fault reaches every writer alike.
struct CReplacingFile::Output {
    int fd = -1;
    std::FILE* stream = nullptr;
    std::optional<SaveWriteFault> fault;

    static ssize_t Write(void* cookie, const char* data, size_t count)
    {
        Output& out = *static_cast<Output*>(cookie);
        size_t allowed = count;
        if (out.fault) {
            const off_t at = ::lseek(out.fd, 0, SEEK_CUR);
            const uint64_t here = at < 0 ? 0 : uint64_t(at);
            allowed = here >= out.fault->limit ? 0 : size_t(std::min<uint64_t>(count, out.fault->limit - here));
        }
        size_t done = 0;
        if (!WriteAll(out.fd, data, allowed, done))
            return done > 0 ? ssize_t(done) : 0;
        if (done < count) {
            while (out.fault->error == 0)
                ::pause();
            errno = out.fault->error;
        }
        return ssize_t(done);
    }
    static ssize_t Read(void* cookie, char* data, size_t count) { return ::read(static_cast<Output*>(cookie)->fd, data, count); }
    static int Seek(void* cookie, off64_t* offset, int whence)
    {
        const off_t at = ::lseek(static_cast<Output*>(cookie)->fd, static_cast<off_t>(*offset), whence);
        if (at < 0)
            return -1;
        *offset = at;
        return 0;
    }
    static int Close(void*) { return 0; }  // the descriptor is closed by its replacement
};

fs::file_time_type ProcessStartTime() { return g_processStart; }

std::vector<std::string> RemoveLeftoverTemporaries(const std::string& folder)
{
    std::vector<std::string> removed;
    const fs::path dir = folder.empty() ? fs::path(".") : fs::path(folder);
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_cleanedFolders.insert(NormalFolder(folder));
    }
    const uid_t user = ::geteuid();
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!IsTempName(it->path().filename().string()))
            continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != user)
            continue;
        std::error_code fileError;
        const auto written = fs::last_write_time(it->path(), fileError);
        if (fileError || written > g_processStart - kTimeStep)
            continue;
        if (fs::remove(it->path(), fileError))
            removed.push_back(it->path().string());
    }
    return removed;
}

bool SyncFileSystem(const std::string& folder, CFileException* error)
{
    const std::string dir = folder.empty() ? "." : folder;
    const std::optional<SaveWriteFault> fault = FaultFor(folder);
    int err = fault ? fault->error : 0;
    if (err == 0) {
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        err = fd < 0 ? errno : 0;
        if (fd >= 0) {
            if (::syncfs(fd) != 0)
                err = errno;
            ::close(fd);
        }
    }
    if (err != 0)
        Report(error, CFileException(CFileException::CauseFromErrno(err), err, folder));
    return err == 0;
}

CReplacingFile::CReplacingFile() : m_pOut(std::make_unique<Output>()) {}

CReplacingFile::~CReplacingFile() { Discard(); }

// A fault of a writer that opened the file by name shows in its length.
bool CReplacingFile::CheckFault(CFileException* error)
{
    struct stat st {};
    if (m_bDirect || !m_pOut->fault || ::fstat(m_pOut->fd, &st) != 0 || uint64_t(st.st_size) <= m_pOut->fault->limit)
        return true;
    return Fail(error, m_pOut->fault->error);
}

bool CReplacingFile::Fail(CFileException* error, int err)
{
    Report(error, CFileException(CFileException::CauseFromErrno(err), err, m_strPath));
    Discard();
    return false;
}

bool CReplacingFile::Begin(const std::string& path, CFileException* error)
{
    Discard();
    m_strPath = path;
    m_strTarget = path;
    m_bDirect = false;
    m_bSynced = false;
    m_pOut->fault = FaultFor(path);
    struct stat target {};
    const bool exists = ::stat(path.c_str(), &target) == 0;
    if (exists && !S_ISREG(target.st_mode)) {
        // A device, pipe or folder is not replaced: it is written (or fails to open) as it is.
        const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return Fail(error, errno);
        m_bDirect = true;
        m_pOut->fd = fd;
        m_strTemp = path;
        return true;
    }
    // A link to a file keeps being a link: its file is replaced.
    struct stat link {};
    if (exists && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            m_strTarget = real;
            std::free(real);
        }
    }
    const size_t slash = m_strTarget.find_last_of('/');
    const std::string folder = FolderOf(m_strTarget);
    const std::string prefix = slash == std::string::npos ? std::string() : m_strTarget.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? m_strTarget : m_strTarget.substr(slash + 1);
    CleanFolderOnce(folder);

    size_t nameMax = NAME_MAX;
    int err = 0;
    for (int tries = 0; tries < kNameTries; ++tries) {
        const std::string temp = prefix + TempName(name, nameMax, NextToken());
        // Exclusive: whatever is at the name already (a link planted there) is left alone.
        const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_pOut->fd = fd;
            m_strTemp = temp;
            // The replacement keeps the target's permissions.
            if (exists)
                ::fchmod(fd, target.st_mode & 07777);
            return true;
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
    return Fail(error, err);
}

std::FILE* CReplacingFile::Stream()
{
    Output& out = *m_pOut;
    if (!out.stream && out.fd >= 0)
        out.stream = ::fopencookie(&out, "w+", {Output::Read, Output::Write, Output::Seek, Output::Close});
    return out.stream;
}

bool CReplacingFile::CloseStream(CFileException* error)
{
    Output& out = *m_pOut;
    if (!out.stream)
        return true;
    std::FILE* stream = out.stream;
    out.stream = nullptr;
    if (std::fclose(stream) != 0)
        return Fail(error, errno != 0 ? errno : EIO);
    return true;
}

bool CReplacingFile::Sync(CFileException* error)
{
    if (m_strTemp.empty() || m_bDirect || m_bSynced)
        return !m_strTemp.empty();
    if (!CloseStream(error) || !CheckFault(error))
        return false;
    // Data must reach the disk before the rename, or a crash could leave an empty target.
    if (::fsync(m_pOut->fd) != 0)
        return Fail(error, errno);
    m_bSynced = true;
    return true;
}

bool CReplacingFile::Commit(CFileException* error, ReplaceSync sync)
{
    if (m_strTemp.empty())
        return false;
    if (!CloseStream(error) || !CheckFault(error))
        return false;
    if (!m_bDirect && sync == ReplaceSync::BeforeRename && !Sync(error))
        return false;
    // On its way to the disk now, without waiting: the run's one sync then waits for little.
    if (!m_bDirect && sync == ReplaceSync::WithTheRun)
        ::sync_file_range(m_pOut->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    // Some file systems report a failed write only here.
    const int fd = m_pOut->fd;
    m_pOut->fd = -1;
    if (::close(fd) != 0)
        return Fail(error, errno);
    if (m_bDirect) {
        m_strTemp.clear();
        return true;
    }
    if (::rename(m_strTemp.c_str(), m_strTarget.c_str()) != 0)
        return Fail(error, errno);
    m_strTemp.clear();
    return true;
}

void CReplacingFile::Discard()
{
    Output& out = *m_pOut;
    if (out.stream) {
        std::fclose(out.stream);
        out.stream = nullptr;
    }
    if (out.fd >= 0) {
        ::close(out.fd);
        out.fd = -1;
    }
    if (!m_strTemp.empty() && !m_bDirect)
        ::unlink(m_strTemp.c_str());
    m_strTemp.clear();
}

namespace {

// One file of a save written to its temporary file; false with the save's one report when it failed.
bool WriteTemporary(CReplacingFile& replacing, const ReplacingWrite& file, CFileException* error)
{
    if (!replacing.Begin(file.path, error))
        return false;
    std::FILE* stream = replacing.Stream();
    if (!stream) {
        const int err = errno;
        Report(error, CFileException(CFileException::CauseFromErrno(err), err, file.path));
        replacing.Discard();
        return false;
    }
    int ok = 0;
    std::optional<CFileException> failure;
    {
        CFileErrorCapture capture(file.path);
        CStdioFile out;
        out.Attach(stream, file.path, file.type);
        try {
            ok = file.write(&out) ? 1 : 0;
            out.Close();
        } catch (const CFileException& e) {
            failure = e;
        } catch (...) {
            replacing.Discard();
            throw;
        }
        // A report the writer made about this file is the save's failure, whatever it returned.
        if (capture.Failed())
            failure = capture.First();
    }
    if (failure) {
        Report(error, CFileException(failure->m_cause, failure->m_lOsError, file.path));
        replacing.Discard();
        return false;
    }
    if (!ok) {
        replacing.Discard();
        return false;
    }
    return replacing.CloseStream(error);
}

} // namespace

int WriteFileReplacing(const std::string& path, const std::function<int(CStdioFile*)>& write, unsigned type,
                       CFileException* error, ReplaceSync sync)
{
    CReplacingFile replacing;
    if (!WriteTemporary(replacing, {path, write, type}, error))
        return 0;
    return replacing.Commit(error, sync) ? 1 : 0;
}

int WriteFilesReplacing(const std::vector<ReplacingWrite>& files, CFileException* error, size_t* failed)
{
    std::vector<CReplacingFile> replacing(files.size());
    size_t i = 0;
    const auto fail = [&] {
        if (failed)
            *failed = i;
        return 0;
    };
    for (i = 0; i < files.size(); ++i)
        if (!WriteTemporary(replacing[i], files[i], error))
            return fail();
    // All on the disk before the first rename: after it, nothing but a rename is left to fail.
    for (i = 0; i < files.size(); ++i)
        if (!replacing[i].Sync(error))
            return fail();
    for (i = 0; i < files.size(); ++i)
        if (!replacing[i].Commit(error))
            return fail();
    return 1;
}

int WriteStreamReplacing(const std::string& path, const std::function<int(std::FILE*)>& write, CFileException* error)
{
    CReplacingFile replacing;
    if (!replacing.Begin(path, error))
        return 0;
    std::FILE* stream = replacing.Stream();
    errno = 0;
    if (!stream || !write(stream) || std::fflush(stream) != 0 || std::ferror(stream)) {
        const int err = errno;
        Report(error, CFileException(err != 0 ? CFileException::CauseFromErrno(err) : int(CFileException::genericException),
                                     err, path));
        return 0;
    }
    return replacing.Commit(error) ? 1 : 0;
}

int WritePathReplacing(const std::string& path, const std::function<int(const std::string& temp)>& write,
                       CFileException* error)
{
    CReplacingFile replacing;
    if (!replacing.Begin(path, error))
        return 0;
    errno = 0;
    if (!write(replacing.TempPath())) {
        const int err = errno;
        Report(error, CFileException(err != 0 ? CFileException::CauseFromErrno(err) : int(CFileException::genericException),
                                     err, path));
        return 0;
    }
    return replacing.Commit(error) ? 1 : 0;
}

SaveFaultHook SetSaveFaultHook(SaveFaultHook hook)
{
    std::lock_guard<std::mutex> lock(g_lock);
    SaveFaultHook previous = std::move(g_faultHook);
    g_faultHook = std::move(hook);
    return previous;
}

TempTokenSource SetTempTokenSource(TempTokenSource source)
{
    std::lock_guard<std::mutex> lock(g_lock);
    TempTokenSource previous = std::move(g_tokenSource);
    g_tokenSource = std::move(source);
    return previous;
}
