#include "platform/StagedFiles.h"

#include "platform/CommitRecord.h"
#include "platform/ReplaceFile.h"

#include <algorithm>
#include <cerrno>
#include <unordered_set>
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

int CStagedFiles::Write(const std::string& name, const std::function<int(CStdioFile*)>& write, unsigned type,
                        CFileException* error)
{
    const std::string target = m_strPrefix + name;
    CFileException failure;
    CFileException* const report = error ? error : &failure;
    if (m_dirFd < 0 || name.empty() || name.find('/') != std::string::npos || name == "." || name == ".." ||
        commitrecord::IsReserved(name)) {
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

bool CStagedFiles::LockFolder()
{
    if (m_folderFd < 0) {
        m_folderFd = ::open(m_strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // A folder that can be written but not read: its files still move by their names, without the lock.
        if (m_folderFd < 0 && errno == EACCES)
            m_folderFd = ::open(m_strFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (m_folderFd < 0)
            return false;
    }
    if (!m_bFolderLocked)
        m_bFolderLocked = savetemp::WaitLock(m_folderFd);
    return m_bFolderLocked;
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
    if (!description.empty() && described != names.end())
        std::rotate(described, described + 1, names.end());
    const std::unordered_set<std::string> written(names.begin(), names.end());
    const auto isNew = [&written](const std::string& name) { return written.count(name) > 0; };
    // The earlier files the commit touches: a description of the name first, whether or not the set
    // has its own (the files about to take their names are not the ones it describes), then those
    // the set does not write, then those at the names of its files; each once.
    std::vector<std::string> touched;
    std::unordered_set<std::string> seen;
    const auto touch = [&](const std::string& name) {
        if (seen.insert(name).second)
            touched.push_back(name);
    };
    if (!description.empty())
        touch(description);
    for (const std::string& name : obsolete)
        if (!name.empty() && name.find('/') == std::string::npos && !commitrecord::IsReserved(name) && !isNew(name))
            touch(name);
    for (const std::string& name : names)
        touch(name);

    const auto fail = [&](int err, const std::string& name) {
        if (err != 0)
            Report(error, CFileException(CFileException::CauseFromErrno(err), err, m_strPrefix + name));
        Discard();
        return false;
    };
    LockFolder();
    if (m_folderFd < 0)
        return fail(errno, std::string());
    // Every file whole on the disk before any of them takes a final name.
    CFileException syncError;
    if (!SyncFileSystem(m_strPrefix, &syncError)) {
        Report(error, syncError);
        return fail(0, std::string());
    }
    commitrecord::Record record;
    for (const std::string& name : touched) {
        struct stat st {};
        if (::fstatat(m_folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            return fail(errno, name);
        }
        // A folder of the user's at the name is no file of an earlier set: it stays where it is.
        if (S_ISDIR(st.st_mode))
            return fail(EISDIR, name);
        record.aside.push_back({name, uint64_t(st.st_dev), uint64_t(st.st_ino)});
    }
    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(m_dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(errno, name);
        record.place.push_back({name, uint64_t(st.st_dev), uint64_t(st.st_ino)});
    }
    // On the disk before anything moves: whoever finds the commit cut short can tell what goes where.
    m_bRecorded = true;
    if (const int err = commitrecord::Write(m_dirFd, record); err != 0) {
        m_bRecorded = false;
        return fail(err, std::string());
    }
    m_nAside = record.aside.size();

    const auto undo = [&](int err, const std::string& name) {
        Report(error, CFileException(CFileException::CauseFromErrno(err), err, m_strPrefix + name));
        const commitrecord::Outcome outcome = commitrecord::Undo(m_folderFd, m_strPrefix, m_dirFd, record);
        done.placed = outcome.placed;
        for (size_t slot : outcome.kept)
            done.kept.push_back({record.aside[slot].name, m_strStaging + "/" + commitrecord::AsideName(slot)});
        m_bLeave = !outcome.Clean();
        Discard();
        return false;
    };
    std::vector<size_t> moved;
    for (size_t slot = 0; slot < record.aside.size(); ++slot) {
        const std::string& name = record.aside[slot].name;
        int err = savetemp::Step("remove", m_strPrefix + name);
        if (err == 0 &&
            ::renameat(m_folderFd, name.c_str(), m_dirFd, commitrecord::AsideName(slot).c_str()) != 0)
            err = errno;
        if (err == ENOENT)
            continue;
        if (err != 0)
            return undo(err, name);
        moved.push_back(slot);
    }
    for (const std::string& name : names) {
        int err = savetemp::Step("rename", m_strPrefix + name);
        if (err == 0)
            err = savetemp::MoveNoReplace(m_dirFd, name, m_folderFd, name);
        if (err != 0)
            return undo(err, name);
        done.placed.push_back(name);
    }
    for (size_t slot : moved) {
        const std::string& name = record.aside[slot].name;
        (isNew(name) ? done.replaced : done.removed).push_back(name);
    }
    // Every file took its name: the earlier files aside go, then the record with the set's folder.
    // One that cannot go keeps the folder and its record for the next clean-up.
    m_bLeave = !commitrecord::Finish(m_strPrefix, m_dirFd, record).Clean();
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
    if (m_dirFd >= 0) {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_bLeave) {
            for (const std::string& name : m_names)
                ::unlinkat(m_dirFd, name.c_str(), 0);
            for (size_t slot = 0; slot < m_nAside; ++slot)
                ::unlinkat(m_dirFd, commitrecord::AsideName(slot).c_str(), 0);
            // The record last: until then it tells what the folder holds.
            if (m_bRecorded)
                ::unlinkat(m_dirFd, commitrecord::kRecordName, 0);
            // Removed while the lock is still held.
            ::rmdir(m_strStaging.c_str());
        }
        m_names.clear();
        ::close(m_dirFd);
        m_dirFd = -1;
        m_strStaging.clear();
    }
    m_nAside = 0;
    m_bRecorded = false;
    m_bLeave = false;
    // Closing gives the folder's lock up.
    if (m_folderFd >= 0)
        ::close(m_folderFd);
    m_folderFd = -1;
    m_bFolderLocked = false;
}
