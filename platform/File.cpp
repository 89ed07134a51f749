/*
 * Does file access over C stdio streams and turns failures into CFileException objects that carry
 * a cause, the errno value and the path. An open goes through OpenStream, which picks the system
 * call from the flags; the stream then stays in m_pFile until Close or Abort, and CStdioFile adds
 * line handling on top of it. Reads, writes and seeks without a stream throw invalidFile. Reports
 * take a separate path: ReportFileError first looks for a matching capture on the calling thread,
 * and what none takes goes, like notes and status texts, to a hook guarded by one shared lock.
 */
#include "platform/File.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* CauseText(int cause)
{
    switch (cause) {
    case CFileException::fileNotFound: return "The file could not be found";
    case CFileException::badPath: return "The path is invalid";
    case CFileException::tooManyOpenFiles: return "Too many files are open";
    case CFileException::accessDenied: return "Access to the file was denied";
    case CFileException::invalidFile: return "The file handle is invalid";
    case CFileException::directoryFull: return "The folder is full";
    case CFileException::badSeek: return "The file position could not be set";
    case CFileException::hardIO: return "A hardware error occurred";
    case CFileException::sharingViolation: return "The file is in use";
    case CFileException::lockViolation: return "The file is locked";
    case CFileException::diskFull: return "The disk is full";
    case CFileException::endOfFile: return "The end of the file was reached";
    default: return "An unexpected error occurred";
    }
}

std::mutex g_hookLock;
FileErrorHook g_hook;
FileNoteHook g_noteHook;
FileNoteHook g_statusHook;
thread_local CFileErrorCapture* t_pCapture = nullptr;

// Puts a hook in place and hands back the one it replaces.
template <class Hook> Hook Exchange(Hook& slot, Hook hook)
{
    std::lock_guard<std::mutex> lock(g_hookLock);
    Hook previous = std::move(slot);
    slot = std::move(hook);
    return previous;
}

// Calls the hook outside the lock (a hook may set hooks), or writes line to standard error.
template <class Hook, class Value>
void Deliver(const Hook& stored, const Value& value, const std::string& line)
{
    Hook hook;
    {
        // The copy keeps the hook's function alive through the call even if another thread
        // replaces it meanwhile, so a replaced hook may still be running after Exchange has
        // returned.
        std::lock_guard<std::mutex> lock(g_hookLock);
        hook = stored;
    }
    if (hook)
        hook(value);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

} // namespace

// Builds the message once, so that what() only hands out a pointer. With fileNotFound, ENOENT and
// a.txt it reads: The file could not be found while accessing [a.txt]: No such file or directory.
CFileException::CFileException(int cause, int osError, std::string fileName)
    : m_cause(cause), m_lOsError(osError), m_strFileName(std::move(fileName))
{
    m_strMessage = CauseText(cause);
    if (!m_strFileName.empty())
        m_strMessage += " while accessing [" + m_strFileName + "]";
    if (osError != 0) {
        m_strMessage += ": ";
        m_strMessage += std::strerror(osError);
    }
    m_strMessage += ".";
}

int CFileException::CauseFromErrno(int err)
{
    switch (err) {
    case 0: return none;
    case ENOENT: return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case EISDIR: return badPath;
    case EMFILE:
    case ENFILE: return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS: return accessDenied;
    case EBADF: return invalidFile;
    case ESPIPE:
    case EINVAL: return badSeek;
    case EIO: return hardIO;
    case EBUSY:
    case ETXTBSY: return sharingViolation;
    case ENOSPC:
    case EDQUOT: return diskFull;
    default: return genericException;
    }
}

FileErrorHook SetFileErrorHook(FileErrorHook hook) { return Exchange(g_hook, std::move(hook)); }

void ReportFileError(const CFileException& e)
{
    // Goes from the innermost capture outwards and stops at the first whose path equals the
    // error's file name, character by character: a.txt and ./a.txt do not match. Later reports
    // that it takes are dropped, as only the first is kept.
    for (CFileErrorCapture* c = t_pCapture; c; c = c->m_pOuter)
        if (c->m_strPath == e.m_strFileName) {
            if (!c->m_bFailed) {
                c->m_bFailed = true;
                c->m_First = e;
            }
            return;
        }
    Deliver(g_hook, e, "File error: " + e.GetErrorMessage());
}

CFileErrorCapture::CFileErrorCapture(std::string path) : m_strPath(std::move(path)), m_pOuter(t_pCapture)
{
    t_pCapture = this;
}

CFileErrorCapture::~CFileErrorCapture()
{
    // Captures end in the order they began on their thread.
    t_pCapture = m_pOuter;
}

FileNoteHook SetFileNoteHook(FileNoteHook hook) { return Exchange(g_noteHook, std::move(hook)); }

void ReportFileNote(const std::string& text)
{
    Deliver(g_noteHook, text, text);
}

FileNoteHook SetFileStatusHook(FileNoteHook hook) { return Exchange(g_statusHook, std::move(hook)); }

void ReportFileStatus(const std::string& text)
{
    Deliver(g_statusHook, text, text);
}

// ---------------------------------------------------------------------------------------------

CFile::CFile() = default;

CFile::CFile(const std::string& path, unsigned flags)
{
    CFileException e;
    if (!CFile::Open(path, flags, &e))
        throw e;
}

// Abort and not Close, because a destructor must not throw. A caller that needs to know whether
// the last buffered data was written calls Close first.
CFile::~CFile()
{
    Abort();
}

namespace {

bool OpensForWriting(unsigned flags)
{
    const unsigned access = flags & 0x3u;
    return access == CFile::modeWrite || access == CFile::modeReadWrite;
}

// The stream for an open of CFile: null, with errno set, when the system refused it.
FILE* OpenStream(const std::string& path, unsigned flags)
{
    if (!OpensForWriting(flags) && (flags & CFile::modeRegularOnly) != 0) {
        const auto notRegular = [](const struct stat& st) {
            return S_ISREG(st.st_mode) ? 0 : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        };
        // A device is not even opened; a pipe put in the file's place meanwhile is found on what was opened
        // (without O_NONBLOCK its open would wait for a writer).
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && notRegular(st) != 0) {
            errno = notRegular(st);
            return nullptr;
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        int err = ::fstat(fd, &st) != 0 ? errno : notRegular(st);
        // O_NONBLOCK was needed only to get through the open; reads on the stream are to block as
        // usual.
        if (err == 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
            err = errno;
        FILE* f = err == 0 ? ::fdopen(fd, "rb") : nullptr;
        if (!f) {
            // Keeps the first failure, from the checks or from fdopen, across close, which may
            // change errno; CFile::Open reads errno afterwards.
            err = err != 0 ? err : errno;
            ::close(fd);
            errno = err;
        }
        return f;
    }
    if (!OpensForWriting(flags))
        return std::fopen(path.c_str(), "rb");
    const unsigned access = flags & 0x3u;
    const bool create = (flags & CFile::modeCreate) != 0;
    // modeCreate alone empties an existing file, modeCreate with modeNoTruncate keeps its
    // contents, and modeNoTruncate alone creates nothing.
    const bool truncate = create && (flags & CFile::modeNoTruncate) == 0;
    if ((flags & CFile::modeAppend) != 0) {
        // The system puts each write at the end: no seek of ours can race another program's append.
        int openFlags = (access == CFile::modeWrite ? O_WRONLY : O_RDWR) | O_APPEND | O_CLOEXEC;
        if (create)
            openFlags |= truncate ? O_CREAT | O_TRUNC : O_CREAT;
        const int fd = ::open(path.c_str(), openFlags, 0666);
        if (fd < 0)
            return nullptr;
        FILE* f = ::fdopen(fd, access == CFile::modeWrite ? "ab" : "a+b");
        if (!f) {
            const int err = errno;
            ::close(fd);
            errno = err;
        }
        return f;
    }
    if (truncate)
        return std::fopen(path.c_str(), access == CFile::modeWrite ? "wb" : "w+b");
    if (create) {
        // Create when missing, keep what is there.
        FILE* probe = std::fopen(path.c_str(), "ab");
        if (!probe)
            return nullptr;
        std::fclose(probe);
    }
    // This mode neither creates nor truncates, so without modeCreate a missing file fails with
    // ENOENT. modeWrite also gets a readable stream here, since the write-only modes of stdio
    // either truncate or append.
    return std::fopen(path.c_str(), "r+b");
}

} // namespace

bool CFile::Open(const std::string& path, unsigned flags, CFileException* error)
{
    Abort();
    FILE* f = OpenStream(path, flags);
    if (!f) {
        const int err = errno;
        if (error)
            *error = CFileException(CFileException::CauseFromErrno(err), err, path);
        return false;
    }
    struct stat st {};
    // On Linux fopen can open a folder for reading and only the read would fail, so folders are
    // turned away here. The cause is accessDenied, whereas a folder refused under modeRegularOnly
    // gets badPath from EISDIR.
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        if (error)
            *error = CFileException(CFileException::accessDenied, EISDIR, path);
        return false;
    }
    m_pFile = f;
    m_strPath = path;
    m_bText = false;
    m_bAttached = false;
    // Append counts only together with write access, as in OpenStream; Write uses this to decide
    // whether to bypass the stream's buffer.
    m_bAppend = (flags & modeAppend) != 0 && OpensForWriting(flags);
    return true;
}

void CFile::Close()
{
    if (!m_pFile)
        return;
    FILE* f = m_pFile;
    // Cleared before the flush or close, so the object counts as closed even when this throws.
    // fclose ends the stream even if it fails, and the destructor must not close it again.
    m_pFile = nullptr;
    if (m_bAttached ? std::fflush(f) != 0 : std::fclose(f) != 0) {
        const int err = errno;
        throw CFileException(CFileException::CauseFromErrno(err), err, m_strPath);
    }
}

void CFile::Abort()
{
    if (m_pFile && !m_bAttached)
        std::fclose(m_pFile);
    m_pFile = nullptr;
}

void CFile::Throw(int err) const
{
    throw CFileException(CFileException::CauseFromErrno(err), err, m_strPath);
}

uint64_t CFile::Read(void* buffer, uint64_t count)
{
    if (!m_pFile)
        throw CFileException(CFileException::invalidFile, 0, m_strPath);
    if (count == 0)
        return 0;
    const size_t got = std::fread(buffer, 1, static_cast<size_t>(count), m_pFile);
    // A short count alone means the end of the file; only the error flag makes it a failure. The
    // flag is cleared so that a later read is judged on its own, and EIO fills in when errno is 0.
    if (got < count && std::ferror(m_pFile)) {
        const int err = errno;
        std::clearerr(m_pFile);
        Throw(err != 0 ? err : EIO);
    }
    return got;
}

void CFile::Write(const void* buffer, uint64_t count)
{
    if (!m_pFile)
        throw CFileException(CFileException::invalidFile, 0, m_strPath);
    if (count == 0)
        return;
    if (m_bAppend) {
        // Past the stream's buffer, whole: a buffer would send a long piece out in parts.
        if (std::fflush(m_pFile) != 0)
            Throw(errno);
        const int fd = fileno(m_pFile);
        const auto* bytes = static_cast<const char*>(buffer);
        // The system may take only a part: if 4 of 10 bytes go out, the next round sends the other
        // 6 from bytes + 4. A call interrupted by a signal is repeated, and a result of 0 becomes
        // EIO, so the loop cannot spin without progress.
        for (uint64_t done = 0; done < count;) {
            const ssize_t n = ::write(fd, bytes + done, static_cast<size_t>(count - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                Throw(n < 0 ? errno : EIO);
            done += static_cast<uint64_t>(n);
        }
        return;
    }
    // fwrite may only fill the stream's buffer, so a full disk can show as late as Flush or Close.
    if (std::fwrite(buffer, 1, static_cast<size_t>(count), m_pFile) != count) {
        const int err = errno;
        std::clearerr(m_pFile);
        Throw(err != 0 ? err : EIO);
    }
}

// Returns the new position from the start of the file: Seek(-4, end) on 10 bytes gives 6. On a
// stream open for both reading and writing, C requires a flush or a seek like this one between a
// write and a following read.
uint64_t CFile::Seek(int64_t offset, SeekPosition from)
{
    if (!m_pFile)
        throw CFileException(CFileException::invalidFile, 0, m_strPath);
    const int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : SEEK_END;
    if (fseeko(m_pFile, static_cast<off_t>(offset), whence) != 0)
        throw CFileException(CFileException::badSeek, errno, m_strPath);
    return GetPosition();
}

uint64_t CFile::GetPosition() const
{
    if (!m_pFile)
        throw CFileException(CFileException::invalidFile, 0, m_strPath);
    const off_t pos = ftello(m_pFile);
    if (pos < 0)
        throw CFileException(CFileException::badSeek, errno, m_strPath);
    return static_cast<uint64_t>(pos);
}

uint64_t CFile::GetLength() const
{
    if (!m_pFile)
        throw CFileException(CFileException::invalidFile, 0, m_strPath);
    // Unwritten buffered data counts: flush before asking the system.
    std::fflush(m_pFile);
    struct stat st {};
    const int fd = fileno(m_pFile);
    if (fd >= 0) {
        if (fstat(fd, &st) != 0)
            Throw(errno);
        return static_cast<uint64_t>(st.st_size);
    }
    // A stream without a descriptor of its own: its end, and back.
    const off_t here = ftello(m_pFile);
    if (here < 0 || fseeko(m_pFile, 0, SEEK_END) != 0)
        Throw(errno);
    const off_t end = ftello(m_pFile);
    if (end < 0 || fseeko(m_pFile, here, SEEK_SET) != 0)
        Throw(errno);
    return static_cast<uint64_t>(end);
}

void CFile::Flush()
{
    if (m_pFile && std::fflush(m_pFile) != 0)
        Throw(errno);
}

// stat follows symbolic links, so a link to a regular file counts, while a folder, a pipe or a
// dangling link does not.
bool CFile::Exists(const std::string& path)
{
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void CFile::Remove(const std::string& path)
{
    if (::unlink(path.c_str()) != 0)
        throw CFileException(CFileException::CauseFromErrno(errno), errno, path);
}

int64_t CFile::FileLength(const std::string& path)
{
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<int64_t>(st.st_size);
}

bool CFile::IsOtherThanRegular(const std::string& path)
{
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// ---------------------------------------------------------------------------------------------

CStdioFile::CStdioFile(const std::string& path, unsigned flags)
{
    CFileException e;
    if (!Open(path, flags, &e))
        throw e;
}

bool CStdioFile::Open(const std::string& path, unsigned flags, CFileException* error)
{
    if (!CFile::Open(path, flags, error))
        return false;
    m_bText = (flags & typeBinary) == 0;
    return true;
}

void CStdioFile::Attach(std::FILE* stream, std::string displayName, unsigned flags)
{
    Abort();
    m_pFile = stream;
    m_strPath = std::move(displayName);
    m_bText = (flags & typeBinary) == 0;
    m_bAttached = true;
    // Not taken from flags: writes to another owner's stream go through its buffer, even when
    // modeAppend is passed.
    m_bAppend = false;
}

bool CStdioFile::ReadString(std::string& line)
{
    return ReadString(line, std::string::npos - 1);
}

bool CStdioFile::ReadString(std::string& line, size_t limit)
{
    if (!m_pFile)
        throw CFileException(CFileException::invalidFile, 0, m_strPath);
    std::string text;
    bool any = false, cut = false;
    int c;
    // getc_unlocked skips the stream's lock, so no other thread may use the stream during this
    // loop.
    while ((c = getc_unlocked(m_pFile)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        // With limit 3 and the line abcdef, a to d are stored; at e the size 4 exceeds 3, so e is
        // pushed back, abcd is returned and the next call goes on with e.
        if (text.size() > limit) {
            std::ungetc(c, m_pFile);
            cut = true;
            break;
        }
        text.push_back(static_cast<char>(c));
    }
    if (c == EOF && std::ferror(m_pFile)) {
        const int err = errno;
        std::clearerr(m_pFile);
        Throw(err != 0 ? err : EIO);
    }
    // Tells an empty line from the end of the file: a lone LF has set any and yields true with
    // empty text, while at the end line keeps its old value.
    if (!any)
        return false;
    // Only a CR at the very end of a line counts as part of its line end; one further inside
    // stays. In a cut line the last character is still text, so it is left alone.
    if (!cut && !text.empty() && text.back() == '\r')
        text.pop_back();
    line = std::move(text);
    return true;
}

void CStdioFile::WriteString(const std::string& text)
{
    if (!m_bText) {
        Write(text.data(), text.size());
        return;
    }
    std::string out;
    out.reserve(text.size() + 16);
    // The CR is added whatever stands before the LF, so callers pass bare LF: text that already
    // holds CR LF would come out as CR CR LF.
    for (char c : text) {
        if (c == '\n')
            out.push_back('\r');
        out.push_back(c);
    }
    // One Write for the whole text, so that in append mode it is offered to the system in one
    // piece.
    Write(out.data(), out.size());
}
