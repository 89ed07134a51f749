#include "platform/ReplaceFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

void Report(int err, const std::string& path)
{
    ReportFileError(CFileException(CFileException::CauseFromErrno(err), err, path));
}

} // namespace

int WriteFileReplacing(const std::string& path, const std::function<int(CStdioFile*)>& write)
{
    std::vector<char> name(path.begin(), path.end());
    for (char c : std::string(".XXXXXX"))
        name.push_back(c);
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        Report(errno, path);
        return 0;
    }
    const std::string temp(name.data());
    // Keep the target's permissions; mkstemp creates the file for the owner only.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        ::fchmod(fd, st.st_mode & 07777);
    else
        ::fchmod(fd, 0644);
    ::close(fd);

    int ok = 0;
    {
        CStdioFile file;
        CFileException e;
        if (!file.Open(temp, CFile::modeCreate | CFile::modeWrite, &e)) {
            ReportFileError(e);
        } else {
            try {
                ok = write(&file) ? 1 : 0;
            } catch (...) {
                file.Abort();
                ::unlink(temp.c_str());
                throw;
            }
            try {
                file.Close();
            } catch (const CFileException& ex) {
                ReportFileError(ex);
                ok = 0;
            }
        }
    }
    if (ok && !SyncToDisk(temp)) {
        Report(errno, temp);
        ok = 0;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        Report(errno, path);
        ok = 0;
    }
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}
