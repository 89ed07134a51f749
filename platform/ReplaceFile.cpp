#include "platform/ReplaceFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using savetemp::FaultFor;
using savetemp::Report;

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

// Moves from to to, unless something is at to already (errno EEXIST).
bool MoveExclusive(const std::string& from, const std::string& to)
{
    const int err = savetemp::MoveNoReplace(AT_FDCWD, from, AT_FDCWD, to);
    errno = err;
    return err == 0;
}

// A path as the folder part to put before a name (empty or ending in a separator) and the name.
std::pair<std::string, std::string> SplitPath(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {std::string(), path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

} // namespace

// The temporary file's descriptor and the stream over it. Writes go through here, so that a test's
// fault reaches every writer alike. The lock descriptor shares the file's lock: it is closed last,
// after the rename, so no clean-up takes the file while its save is under way.
struct CReplacingFile::Output {
    int fd = -1;
    int lockFd = -1;
    std::FILE* stream = nullptr;
    std::optional<SaveWriteFault> fault;
    int writeError = 0;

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
        if (!WriteAll(out.fd, data, allowed, done)) {
            if (out.writeError == 0)
                out.writeError = errno;
            return done > 0 ? ssize_t(done) : 0;
        }
        if (done < count) {
            while (out.fault->error == 0)
                ::pause();
            errno = out.fault->error;
            if (out.writeError == 0)
                out.writeError = errno;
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

    void CloseLock()
    {
        if (lockFd >= 0)
            ::close(lockFd);
        lockFd = -1;
    }
};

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
        } else if (err == EACCES) {
            // A folder that can be written but not read gives no descriptor to sync by: every file
            // system then, which reports no error.
            ::sync();
            err = 0;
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

bool CReplacingFile::Open(int fd, const std::string& temp)
{
    m_pOut->fd = fd;
    m_strTemp = temp;
    return true;
}

void CReplacingFile::Reset(const std::string& path)
{
    Discard();
    m_strPath = path;
    m_strTarget = path;
    m_bDirect = false;
    m_bSynced = false;
    m_pOut->fault = FaultFor(path);
    m_pOut->writeError = 0;
}

bool CReplacingFile::Begin(const std::string& path, CFileException* error)
{
    Reset(path);
    struct stat target {};
    const bool exists = ::stat(path.c_str(), &target) == 0;
    if (exists && !S_ISREG(target.st_mode)) {
        // A device, pipe or folder is not replaced: it is written (or fails to open) as it is.
        const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return Fail(error, errno);
        m_bDirect = true;
        return Open(fd, path);
    }
    // A link to a file keeps being a link: its file is replaced.
    struct stat link {};
    if (exists && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            m_strTarget = real;
            std::free(real);
        }
    }
    const std::string folder = savetemp::FolderOf(m_strTarget);
    const auto [prefix, name] = SplitPath(m_strTarget);
    savetemp::CleanFolderOnce(folder);

    int fd = -1;
    std::string temp;
    // Exclusive: whatever is at the name already (a link planted there) is left alone.
    const int err = savetemp::CreateTemporary(prefix, folder, name, [&fd](const std::string& candidate) {
        fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        return fd >= 0;
    }, temp);
    if (err != 0)
        return Fail(error, err);
    Open(fd, temp);
    // Held until the file is renamed or removed, by a descriptor of its own that outlives the close.
    if (savetemp::Lock(fd))
        m_pOut->lockFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    // The replacement keeps the target's permissions.
    if (exists)
        ::fchmod(fd, target.st_mode & 07777);
    return true;
}

bool CReplacingFile::BeginAt(const std::string& path, const std::string& temp, CFileException* error)
{
    Reset(path);
    const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return Fail(error, errno);
    return Open(fd, temp);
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
        return Fail(error, out.writeError != 0 ? out.writeError : errno != 0 ? errno : EIO);
    return true;
}

bool CReplacingFile::Write(const std::function<int(CStdioFile*)>& write, unsigned type, CFileException* error)
{
    std::FILE* stream = Stream();
    if (!stream) {
        const int err = errno;
        Report(error, CFileException(CFileException::CauseFromErrno(err), err, m_strPath));
        Discard();
        return false;
    }
    int ok = 0;
    std::optional<CFileException> failure;
    {
        CFileErrorCapture capture(m_strPath);
        CStdioFile out;
        out.Attach(stream, m_strPath, type);
        try {
            ok = write(&out) ? 1 : 0;
            out.Close();
        } catch (const CFileException& e) {
            failure = e;
        } catch (...) {
            Discard();
            throw;
        }
        // A report the writer made about this file is the save's failure, whatever it returned.
        if (capture.Failed())
            failure = capture.First();
    }
    if (failure) {
        Report(error, CFileException(failure->m_cause, failure->m_lOsError, m_strPath));
        Discard();
        return false;
    }
    if (!ok) {
        Discard();
        return false;
    }
    return CloseStream(error);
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

bool CReplacingFile::Commit(CFileException* error)
{
    if (m_strTemp.empty())
        return false;
    if (!CloseStream(error) || !CheckFault(error))
        return false;
    if (!m_bDirect && !Sync(error))
        return false;
    // Some file systems report a failed write only here.
    const int fd = m_pOut->fd;
    m_pOut->fd = -1;
    if (::close(fd) != 0)
        return Fail(error, errno);
    if (m_bDirect) {
        m_strTemp.clear();
        return true;
    }
    // The lock is given up only once the file has its name: until then a clean-up could take it.
    if (const int err = savetemp::Step("rename", m_strPath);
        err != 0 || ::rename(m_strTemp.c_str(), m_strTarget.c_str()) != 0)
        return Fail(error, err != 0 ? err : errno);
    m_strTemp.clear();
    m_pOut->CloseLock();
    DropAside();
    return true;
}

bool CReplacingFile::Keep(CFileException* error)
{
    if (m_strTemp.empty() || m_bDirect)
        return false;
    if (!CloseStream(error) || !CheckFault(error))
        return false;
    ::sync_file_range(m_pOut->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    const int fd = m_pOut->fd;
    m_pOut->fd = -1;
    if (::close(fd) != 0)
        return Fail(error, errno);
    m_strTemp.clear();
    m_pOut->CloseLock();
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
    // Removed while its lock is still held.
    if (!m_strTemp.empty() && !m_bDirect)
        ::unlink(m_strTemp.c_str());
    m_strTemp.clear();
    out.CloseLock();
    DropAside();
}

void CReplacingFile::DropAside()
{
    if (!m_strAside.empty())
        ::unlink(m_strAside.c_str());
    m_strAside.clear();
    if (m_nAsideLock >= 0)
        ::close(m_nAsideLock);
    m_nAsideLock = -1;
}

int CReplacingFile::WriteError() const { return m_pOut->writeError; }

bool CReplacingFile::SetTargetAside(CFileException* error)
{
    if (m_strTemp.empty() || m_bDirect)
        return !m_strTemp.empty();
    // Locked before it moves: under a temporary name, another copy's clean-up must leave it to us.
    const int fd = ::open(m_strTarget.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
        return true;
    const bool locked = fd >= 0 && savetemp::Lock(fd);
    const auto [prefix, name] = SplitPath(m_strTarget);
    std::string aside;
    int err = savetemp::Step("aside", m_strPath);
    if (err == 0)
        err = savetemp::CreateTemporary(
            prefix, savetemp::FolderOf(m_strTarget), name,
            [this](const std::string& candidate) { return MoveExclusive(m_strTarget, candidate); }, aside);
    if (fd >= 0 && (err != 0 || !locked))
        ::close(fd);
    if (err != 0)
        return err == ENOENT || Fail(error, err);
    m_strAside = aside;
    m_nAsideLock = locked ? fd : -1;
    return true;
}

bool CReplacingFile::RestoreTarget()
{
    if (m_strAside.empty())
        return true;
    int err = savetemp::Step("restore", m_strPath);
    if (err == 0 && !MoveExclusive(m_strAside, m_strTarget))
        err = errno;
    if (err == 0) {
        m_strAside.clear();
        DropAside();
        return true;
    }
    // Never removed: under a name of its own, out of the clean-up's reach, or where it lies.
    const std::string kept = KeepAside();
    ReportFileStatus("The previous [" + m_strPath + "] could not be put back (" + std::strerror(err) + "); it " +
                     (kept == m_strAside ? "lies at [" : "is kept as [") + kept + "].");
    m_strAside.clear();
    DropAside();
    return false;
}

std::string CReplacingFile::KeepAside()
{
    constexpr int kNames = 100;
    for (int n = 1; n <= kNames; ++n) {
        std::string name = m_strTarget + ".earlier";
        if (n > 1) {
            name += '-';
            name += std::to_string(n);
        }
        int err = savetemp::Step("keep", m_strPath);
        if (err == 0 && !MoveExclusive(m_strAside, name))
            err = errno;
        if (err == 0)
            return name;
        if (err != EEXIST)
            break;
    }
    return m_strAside;
}

int WriteFileReplacing(const std::string& path, const std::function<int(CStdioFile*)>& write, unsigned type,
                       CFileException* error)
{
    CReplacingFile replacing;
    if (!replacing.Begin(path, error) || !replacing.Write(write, type, error))
        return 0;
    return replacing.Commit(error) ? 1 : 0;
}

int WriteFilesReplacing(const std::vector<ReplacingWrite>& files, CFileException* error, size_t* failed,
                        size_t* placed)
{
    std::vector<CReplacingFile> replacing(files.size());
    size_t i = 0, done = 0;
    const auto fail = [&] {
        if (failed)
            *failed = i;
        if (placed)
            *placed = done;
        return 0;
    };
    for (i = 0; i < files.size(); ++i)
        if (!replacing[i].Begin(files[i].path, error) || !replacing[i].Write(files[i].write, files[i].type, error))
            return fail();
    // All on the disk before the first rename: after it, nothing but a rename is left to fail.
    for (i = 0; i < files.size(); ++i)
        if (!replacing[i].Sync(error))
            return fail();
    if (files.empty())
        return 1;
    // The description goes first and comes back last: never beside files it does not describe.
    i = files.size() - 1;
    if (files.size() > 1 && !replacing[i].SetTargetAside(error))
        return fail();
    for (i = 0; i < files.size(); ++i, ++done)
        if (!replacing[i].Commit(error)) {
            // Nothing took a new name: the old description still tells what is there.
            if (done == 0 && files.size() > 1)
                replacing.back().RestoreTarget();
            return fail();
        }
    if (placed)
        *placed = done;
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
        // The disk's own error when a write met one; the writer may have set errno since.
        const int err = replacing.WriteError() != 0 ? replacing.WriteError() : errno;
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

int CopyFileReplacing(const std::string& source, const std::string& target, CFileException* error)
{
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        Report(error, CFileException(CFileException::CauseFromErrno(errno), errno, source));
        return 0;
    }
    int readError = 0;
    const int copied = WriteFileReplacing(
        target,
        [&](CStdioFile* out) {
            std::vector<char> piece(size_t(1) << 16);
            for (;;) {
                const ssize_t n = ::read(in, piece.data(), piece.size());
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    readError = errno;
                if (n <= 0)
                    return readError == 0 ? 1 : 0;
                out->Write(piece.data(), uint64_t(n));
            }
        },
        CFile::typeBinary, error);
    ::close(in);
    if (readError != 0)
        Report(error, CFileException(CFileException::CauseFromErrno(readError), readError, source));
    return copied;
}
