#include "platform/ReplaceFile.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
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

constexpr const char* kTempMark = ".kestran-";
constexpr const char* kTempEnd = ".tmp";
constexpr size_t kTokenDigits = 16;

// Drawn once per process: other users cannot foresee a temporary name and put a link there, which the
// save would follow.
const std::string& ProcessToken()
{
    static const std::string token = [] {
        std::random_device random;
        const uint64_t bits = (uint64_t(random()) << 32) ^ uint64_t(random());
        char text[kTokenDigits + 1];
        std::snprintf(text, sizeof text, "%016" PRIx64, bits);
        return std::string(text);
    }();
    return token;
}

// "<token>-<thread id>" between the mark and the end, as ReplacingTempPath makes it.
bool IsTempTail(const std::string& tail)
{
    if (tail.size() < kTokenDigits + 2 || tail[kTokenDigits] != '-')
        return false;
    for (size_t i = 0; i < tail.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(tail[i]);
        if (i < kTokenDigits ? !std::isxdigit(c) : i > kTokenDigits && !std::isdigit(c))
            return false;
    }
    return true;
}

} // namespace

std::string ReplacingTempPath(const std::string& path)
{
    return path + kTempMark + ProcessToken() + "-" + std::to_string(::gettid()) + kTempEnd;
}

std::vector<std::string> RemoveLeftoverTemporaries(const std::string& folder, std::chrono::seconds minAge)
{
    namespace fs = std::filesystem;
    std::vector<std::string> removed;
    const auto before = fs::file_time_type::clock::now() - minAge;
    const size_t markLength = std::char_traits<char>::length(kTempMark);
    const size_t endLength = std::char_traits<char>::length(kTempEnd);
    std::error_code ec;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const size_t mark = name.rfind(kTempMark);
        if (mark == std::string::npos || mark == 0 || name.size() < mark + markLength + endLength ||
            name.compare(name.size() - endLength, endLength, kTempEnd) != 0 ||
            !IsTempTail(name.substr(mark + markLength, name.size() - endLength - mark - markLength)))
            continue;
        std::error_code fileError;
        if (it->is_symlink(fileError) || !it->is_regular_file(fileError))
            continue;
        const auto written = fs::last_write_time(it->path(), fileError);
        if (fileError || written > before)
            continue;
        if (fs::remove(it->path(), fileError))
            removed.push_back(it->path().string());
    }
    return removed;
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
