#include "platform/StagedFiles.h"

#include "platform/ReplaceFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using savetemp::Report;

CStagedFiles::~CStagedFiles() { Discard(); }

bool CStagedFiles::Begin(const std::string& folder, const std::string& name, CFileException* error)
{
    Discard();
    m_strFolder = savetemp::NormalFolder(folder);
    m_strPrefix = folder.empty() ? std::string() : m_strFolder == "/" ? m_strFolder : m_strFolder + "/";
    savetemp::CleanFolderOnce(m_strFolder);
    std::string staging;
    // A set of files that share no name before their suffixes still gets a folder name of the pattern.
    int err = savetemp::CreateTemporary(m_strPrefix, m_strFolder, name.empty() ? "files" : name,
                                        [](const std::string& candidate) {
        return ::mkdir(candidate.c_str(), 0700) == 0;
    }, staging);
    int fd = -1;
    if (err == 0) {
        fd = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            err = errno;
            ::rmdir(staging.c_str());
        }
    }
    if (err != 0) {
        Report(error, CFileException(CFileException::CauseFromErrno(err), err, m_strPrefix + name));
        return false;
    }
    // Held until the set is in place or removed: no clean-up of another running copy takes it.
    savetemp::Lock(fd);
    m_dirFd = fd;
    m_strStaging = staging;
    return true;
}

int CStagedFiles::Write(const std::string& name, const std::function<int(CStdioFile*)>& write, unsigned type,
                        CFileException* error)
{
    const std::string target = m_strPrefix + name;
    if (m_dirFd < 0 || name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        Report(error, CFileException(CFileException::badPath, EINVAL, target));
        return 0;
    }
    CReplacingFile file;
    if (!file.BeginAt(target, m_strStaging + "/" + name, error) || !file.Write(write, type, error) || !file.Keep(error))
        return 0;
    std::lock_guard<std::mutex> lock(m_lock);
    m_names.push_back(name);
    return 1;
}

size_t CStagedFiles::Count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_names.size();
}

bool CStagedFiles::Commit(const std::string& description, size_t* placed, CFileException* error)
{
    size_t done = 0;
    if (placed)
        *placed = 0;
    if (m_dirFd < 0)
        return false;
    std::vector<std::string> names;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        names = m_names;
    }
    const auto described = std::find(names.begin(), names.end(), description);
    const bool hasDescription = !description.empty() && described != names.end();
    if (hasDescription)
        std::rotate(described, described + 1, names.end());
    const int folderFd = ::open(m_strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const auto fail = [&](int err, const std::string& name) {
        if (err != 0)
            Report(error, CFileException(CFileException::CauseFromErrno(err), err, m_strPrefix + name));
        if (folderFd >= 0)
            ::close(folderFd);
        Discard();
        if (placed)
            *placed = done;
        return false;
    };
    if (folderFd < 0)
        return fail(errno, std::string());
    // Every file whole on the disk before any of them takes a final name.
    CFileException syncError;
    if (!SyncFileSystem(m_strPrefix, &syncError)) {
        Report(error, syncError);
        return fail(0, std::string());
    }
    // A description of the name goes first, whether or not the set has its own: the files about to
    // take their names are not the ones it describes.
    if (!description.empty()) {
        if (const int err = savetemp::Step("remove", m_strPrefix + description); err != 0)
            return fail(err, description);
        if (::unlinkat(folderFd, description.c_str(), 0) != 0 && errno != ENOENT)
            return fail(errno, description);
    }
    for (const std::string& name : names) {
        if (const int err = savetemp::Step("rename", m_strPrefix + name); err != 0)
            return fail(err, name);
        if (::renameat(m_dirFd, name.c_str(), folderFd, name.c_str()) != 0)
            return fail(errno, name);
        ++done;
    }
    ::close(folderFd);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_names.clear();
    }
    Discard();
    if (placed)
        *placed = done;
    // The new names on the disk too: a crash must not take them back.
    return SyncFileSystem(m_strPrefix, error);
}

void CStagedFiles::Discard()
{
    if (m_dirFd < 0)
        return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const std::string& name : m_names)
            ::unlinkat(m_dirFd, name.c_str(), 0);
        m_names.clear();
    }
    // Removed while the lock is still held.
    ::rmdir(m_strStaging.c_str());
    ::close(m_dirFd);
    m_dirFd = -1;
    m_strStaging.clear();
}
