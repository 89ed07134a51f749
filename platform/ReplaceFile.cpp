#include "platform/ReplaceFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Data must reach the disk before the rename, or a crash could leave an empty target.
bool SyncToDisk(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

void Fail(CFileException* error, int cause, int err, const std::string& path)
{
    const CFileException e(cause, err, path);
    if (error)
        *error = e;
    else
        ReportFileError(e);
}

void Fail(CFileException* error, int err, const std::string& path)
{
    Fail(error, CFileException::CauseFromErrno(err), err, path);
}

} // namespace

std::string ReplacingTempPath(const std::string& path)
{
    return path + ".kestran-" + std::to_string(::getpid()) + "-" + std::to_string(::gettid()) + ".tmp";
}

CReplacingFile::~CReplacingFile() { Discard(); }

bool CReplacingFile::Begin(const std::string& path, CFileException* error)
{
    Discard();
    m_strPath = path;
    m_strTarget = path;
    m_bDirect = false;
    struct stat target {};
    const bool exists = ::stat(path.c_str(), &target) == 0;
    if (exists && !S_ISREG(target.st_mode)) {
        // A device, pipe or folder is not replaced: it is written (or fails to open) as it is.
        m_bDirect = true;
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
    const std::string temp = ReplacingTempPath(m_strTarget);
    // Truncates a leftover of an earlier crash; a folder or a missing folder fails here.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        Fail(error, errno, path);
        return false;
    }
    m_strTemp = temp;
    // The replacement keeps the target's permissions; only a regular file of ours is changed.
    struct stat made {};
    if (exists && ::fstat(fd, &made) == 0 && S_ISREG(made.st_mode))
        ::fchmod(fd, target.st_mode & 07777);
    ::close(fd);
    return true;
}

bool CReplacingFile::Commit(CFileException* error)
{
    if (m_strTemp.empty())
        return false;
    if (m_bDirect) {
        m_strTemp.clear();
        return true;
    }
    bool ok = SyncToDisk(m_strTemp);
    if (!ok)
        Fail(error, errno, m_strPath);
    if (ok && ::rename(m_strTemp.c_str(), m_strTarget.c_str()) != 0) {
        Fail(error, errno, m_strPath);
        ok = false;
    }
    if (ok)
        m_strTemp.clear();
    else
        Discard();
    return ok;
}

void CReplacingFile::Discard()
{
    if (!m_strTemp.empty() && !m_bDirect)
        ::unlink(m_strTemp.c_str());
    m_strTemp.clear();
}

int WriteFileReplacing(const std::string& path, const std::function<int(CStdioFile*)>& write, unsigned type,
                       CFileException* error)
{
    CReplacingFile replacing;
    if (!replacing.Begin(path, error))
        return 0;
    int ok = 0;
    {
        CStdioFile file;
        CFileException e;
        if (!file.Open(replacing.TempPath(), CFile::modeCreate | CFile::modeWrite | type, &e)) {
            Fail(error, e.m_cause, e.m_lOsError, path);
            return 0;
        }
        try {
            ok = write(&file) ? 1 : 0;
            file.Close();
        } catch (const CFileException& ex) {
            file.Abort();
            Fail(error, ex.m_cause, ex.m_lOsError, path);
            return 0;
        }
    }
    return ok && replacing.Commit(error) ? 1 : 0;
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
        Fail(error, err != 0 ? CFileException::CauseFromErrno(err) : int(CFileException::genericException), err, path);
        return 0;
    }
    return replacing.Commit(error) ? 1 : 0;
}
