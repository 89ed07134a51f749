#include "platform/ReplaceFile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// mkstemp replaces these six characters of the template with letters and digits.
constexpr const char* kTemporarySuffix = ".XXXXXX";
constexpr size_t kTemporaryLength = 7;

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
    for (const char* c = kTemporarySuffix; *c; ++c)
        name.push_back(*c);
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

std::vector<std::string> RemoveLeftoverTemporaries(const std::string& path, std::chrono::seconds minAge)
{
    namespace fs = std::filesystem;
    std::vector<std::string> removed;
    const fs::path target(path);
    const std::string stem = target.filename().string();
    if (stem.empty())
        return removed;
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const auto before = fs::file_time_type::clock::now() - minAge;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() != stem.size() + kTemporaryLength || name.compare(0, stem.size(), stem) != 0 ||
            name[stem.size()] != '.')
            continue;
        bool generated = true;
        for (size_t i = stem.size() + 1; i < name.size(); ++i)
            generated = generated && std::isalnum(static_cast<unsigned char>(name[i])) != 0;
        std::error_code fileError;
        if (!generated || !it->is_regular_file(fileError) || it->is_symlink(fileError))
            continue;
        const auto written = fs::last_write_time(it->path(), fileError);
        if (fileError || written > before)
            continue;
        if (fs::remove(it->path(), fileError))
            removed.push_back(it->path().string());
    }
    return removed;
}
