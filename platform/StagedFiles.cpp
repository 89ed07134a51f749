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
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bKeepErrors = false;
        m_nFailedWrites = 0;
        m_FirstError = CFileException();
    }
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

namespace {

// Earlier files moved aside during a commit wait in the set's folder under these names, which no
// file of the set takes.
constexpr const char* kAside = ".earlier-";

bool IsAsideName(const std::string& name) { return name.rfind(kAside, 0) == 0; }

} // namespace

int CStagedFiles::Write(const std::string& name, const std::function<int(CStdioFile*)>& write, unsigned type,
                        CFileException* error)
{
    const std::string target = m_strPrefix + name;
    CFileException failure;
    CFileException* const report = error ? error : &failure;
    if (m_dirFd < 0 || name.empty() || name.find('/') != std::string::npos || name == "." || name == ".." ||
        IsAsideName(name)) {
        *report = CFileException(CFileException::badPath, EINVAL, target);
    } else {
        CReplacingFile file;
        if (file.BeginAt(target, m_strStaging + "/" + name, report) && file.Write(write, type, report) &&
            file.Keep(report)) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_names.push_back(name);
            return 1;
        }
    }
    // A writer that gave up without a file error has nothing to report.
    if (!error && !failure.m_strFileName.empty()) {
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_bKeepErrors) {
            lock.unlock();
            Report(nullptr, failure);
        } else if (m_nFailedWrites++ == 0) {
            m_FirstError = failure;
        }
    }
    return 0;
}

size_t CStagedFiles::Count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_names.size();
}

void CStagedFiles::KeepErrors()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_bKeepErrors = true;
}

size_t CStagedFiles::FailedWrites() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_nFailedWrites;
}

CFileException CStagedFiles::FirstError() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_FirstError;
}

bool CStagedFiles::Commit(const std::string& description, const std::vector<std::string>& obsolete,
                          CommitResult* result, CFileException* error)
{
    CommitResult local;
    CommitResult& done = result ? *result : local;
    done = CommitResult();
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
    // The earlier files that go: the description first, then those the set does not write.
    std::vector<std::string> going;
    if (!description.empty())
        going.push_back(description);
    for (const std::string& name : obsolete)
        if (!name.empty() && name.find('/') == std::string::npos &&
            std::find(names.begin(), names.end(), name) == names.end() &&
            std::find(going.begin(), going.end(), name) == going.end())
            going.push_back(name);

    const int folderFd = ::open(m_strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Earlier files moved aside, with their names in the set's folder.
    std::vector<std::pair<std::string, std::string>> aside;
    const auto putBack = [&] {
        for (auto it = aside.rbegin(); it != aside.rend(); ++it) {
            const int err = savetemp::Step("restore", m_strPrefix + it->first);
            if (err != 0 || ::renameat(m_dirFd, it->second.c_str(), folderFd, it->first.c_str()) != 0)
                done.removed.push_back(it->first);
        }
        std::reverse(done.removed.begin(), done.removed.end());
        aside.clear();
    };
    const auto fail = [&](int err, const std::string& name) {
        if (err != 0)
            Report(error, CFileException(CFileException::CauseFromErrno(err), err, m_strPrefix + name));
        if (done.placed.empty()) {
            putBack();
        } else {
            for (const auto& a : aside)
                done.removed.push_back(a.first);
        }
        if (folderFd >= 0)
            ::close(folderFd);
        Discard();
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
    // take their names are not the ones it describes. Moved aside, not removed: a commit that fails
    // before any file took its name puts it back.
    for (const std::string& name : going) {
        const std::string place = kAside + std::to_string(aside.size());
        int err = savetemp::Step("remove", m_strPrefix + name);
        // A folder of the user's at the name is no file of an earlier set: it stays where it is.
        struct stat st {};
        if (err == 0 && ::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
            err = EISDIR;
        if (err == 0 && ::renameat(folderFd, name.c_str(), m_dirFd, place.c_str()) != 0)
            err = errno;
        if (err == ENOENT)
            continue;
        if (err != 0)
            return fail(err, name);
        aside.emplace_back(name, place);
        std::lock_guard<std::mutex> lock(m_lock);
        m_aside.push_back(place);
    }
    for (const std::string& name : names) {
        int err = savetemp::Step("rename", m_strPrefix + name);
        if (err == 0 && ::renameat(m_dirFd, name.c_str(), folderFd, name.c_str()) != 0)
            err = errno;
        if (err != 0)
            return fail(err, name);
        done.placed.push_back(name);
    }
    ::close(folderFd);
    for (const auto& a : aside)
        done.removed.push_back(a.first);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_names.clear();
    }
    Discard();
    // The new names on the disk too: a crash must not take them back.
    return SyncFileSystem(m_strPrefix, error);
}

void CStagedFiles::Discard()
{
    if (m_dirFd < 0)
        return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const std::vector<std::string>* list : {&m_names, &m_aside})
            for (const std::string& name : *list)
                ::unlinkat(m_dirFd, name.c_str(), 0);
        m_names.clear();
        m_aside.clear();
    }
    // Removed while the lock is still held.
    ::rmdir(m_strStaging.c_str());
    ::close(m_dirFd);
    m_dirFd = -1;
    m_strStaging.clear();
}
