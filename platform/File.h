// File classes with the semantics the parameter and slice-file code relies on:
// short binary reads return the count read, text lines accept CR LF, LF and a last line
// without an end, text written in text mode gets CR LF line ends, sizes and offsets are 64-bit.
// Failures throw CFileException; callers that must not throw catch it and hand it to
// ReportFileError, which stands in for the desktop's file-error box.
#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>

class CFileException : public std::exception {
public:
    enum Cause {
        none = 0,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile,
    };

    CFileException(int cause = none, int osError = 0, std::string fileName = {});

    int m_cause;
    int m_lOsError;            // errno of the failing call, 0 when none
    std::string m_strFileName;

    const char* what() const noexcept override { return m_strMessage.c_str(); }
    // Text the file-error box shows: what failed and for which file.
    const std::string& GetErrorMessage() const { return m_strMessage; }
    // A sentence more for the box, such as how many files failed alike.
    void AppendText(const std::string& sentence) { m_strMessage += " " + sentence; }

    static int CauseFromErrno(int err);

private:
    std::string m_strMessage;
};

// The file-error box of the desktop: the hook receives every error that a caller reports.
// The default writes the message to standard error. Returns the previous hook.
using FileErrorHook = std::function<void(const CFileException&)>;
FileErrorHook SetFileErrorHook(FileErrorHook hook);
void ReportFileError(const CFileException& e);

// While it lives, the reports of the calling thread about the file named path are kept here instead
// of reaching the hook: a save that fails in several places (a line, then the close) is reported
// once, by the save. Captures nest; reports about other files pass on.
class CFileErrorCapture {
public:
    explicit CFileErrorCapture(std::string path);
    ~CFileErrorCapture();
    CFileErrorCapture(const CFileErrorCapture&) = delete;
    CFileErrorCapture& operator=(const CFileErrorCapture&) = delete;

    bool Failed() const { return m_bFailed; }
    // The first report kept.
    const CFileException& First() const { return m_First; }

private:
    friend void ReportFileError(const CFileException& e);
    std::string m_strPath;
    bool m_bFailed = false;
    CFileException m_First;
    CFileErrorCapture* m_pOuter;
};

// Notes about the user's files for the log (a file library's own messages, leftovers removed); the
// program sends them to its log, the default writes them to standard error. Returns the previous hook.
using FileNoteHook = std::function<void(const std::string&)>;
FileNoteHook SetFileNoteHook(FileNoteHook hook);
void ReportFileNote(const std::string& text);
// Notes about the user's files that the user is to read (an interrupted save finished or undone, an
// earlier file that could not be put back and where it lies): the program shows them in its status
// box and logs them, the default writes them to standard error. Returns the previous hook.
FileNoteHook SetFileStatusHook(FileNoteHook hook);
void ReportFileStatus(const std::string& text);

class CFile {
public:
    enum OpenFlags : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        // Every write lands at the end of the file as it is then, in one call to the system, so what
        // another program appends at the same time never overwrites it nor lands inside it.
        modeAppend = 0x0100,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
        // Reading: only a regular file opens. A device, a pipe or a folder is refused at once, without
        // waiting for a pipe's writer or reading a device's endless bytes.
        modeRegularOnly = 0x10000,
    };
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    CFile();
    // Opens at once; throws CFileException on failure.
    CFile(const std::string& path, unsigned flags);
    virtual ~CFile();

    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Returns false on failure and fills *error when given. Share flags are accepted and not
    // enforced (the platform has no mandatory locks). modeCreate truncates unless modeNoTruncate.
    virtual bool Open(const std::string& path, unsigned flags, CFileException* error = nullptr);
    // Flushes and closes; throws on a failed flush. Harmless when not open.
    virtual void Close();
    // Closes without throwing.
    void Abort();

    // Reads up to count bytes; returns the count read (short at the end of the file).
    uint64_t Read(void* buffer, uint64_t count);
    // Writes all bytes or throws.
    void Write(const void* buffer, uint64_t count);

    uint64_t Seek(int64_t offset, SeekPosition from);
    void SeekToBegin() { Seek(0, begin); }
    uint64_t SeekToEnd() { return Seek(0, end); }
    uint64_t GetPosition() const;
    uint64_t GetLength() const;
    void Flush();

    bool IsOpen() const { return m_pFile != nullptr; }
    const std::string& GetFilePath() const { return m_strPath; }

    static bool Exists(const std::string& path);
    // Deletes a file; throws CFileException on failure.
    static void Remove(const std::string& path);
    // Length of a file on disk, or -1 when it cannot be examined.
    static int64_t FileLength(const std::string& path);
    // True when the path names something that is there but is no regular file (a device, a pipe, a
    // folder): what modeRegularOnly refuses.
    static bool IsOtherThanRegular(const std::string& path);

protected:
    [[noreturn]] void Throw(int err) const;
    bool IsText() const { return m_bText; }

    FILE* m_pFile = nullptr;
    std::string m_strPath;
    bool m_bText = false;
    bool m_bAttached = false;  // the stream is another owner's
    bool m_bAppend = false;    // opened with modeAppend
};

// Text file: opened in text mode unless typeBinary is given.
class CStdioFile : public CFile {
public:
    CStdioFile() = default;
    CStdioFile(const std::string& path, unsigned flags);

    bool Open(const std::string& path, unsigned flags, CFileException* error = nullptr) override;

    // Reads one line without its CR LF or LF; a last line without an end is returned too.
    // Returns false only at the end of the file with nothing left to read.
    bool ReadString(std::string& line);
    // The same, keeping at most limit + 1 characters of a longer line: such a line comes back cut
    // there (line.size() > limit), the rest of it unread.
    bool ReadString(std::string& line, size_t limit);
    // Writes the text; in text mode every LF reaches the disk as CR LF.
    void WriteString(const std::string& text);

    // Works on a stream that another owner opened (the temporary file of a save), in text mode
    // unless typeBinary is given; errors name displayName. Close and Abort leave the stream open.
    void Attach(std::FILE* stream, std::string displayName, unsigned flags);
};
