/*
 * Appends time-stamped entries to a text log and hands copies of them to the taps of the writing
 * thread. Write opens the file when nobody holds it open and closes it again afterwards. One
 * recursive mutex per log covers the file state and the chain of taps; the methods ending in
 * Locked expect the caller to hold it.
 */
#include "params/LogFile.h"

#include <climits>
#include <cstdlib>
#include <ctime>

std::string FormatTimeStamp(int64_t time)
{
    const time_t t = static_cast<time_t>(time);
    struct tm local {};
    // Where time_t has fewer than 64 bits, the cast can change the time; comparing it with the
    // original catches that.
    if (static_cast<int64_t>(t) != time || localtime_r(&t, &local) == nullptr)
        return {};
    char buffer[128];
    const size_t n = std::strftime(buffer, sizeof buffer, "%Y/%m/%d %H:%M:%S", &local);
    if (n == 0)
        return {};
    return std::string(buffer, n);
}

CLogFile::CLogFile() = default;

CLogFile::~CLogFile()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    CloseLocked();
}

void CLogFile::SetPath(const std::string& path)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_strPath = path;
}

void CLogFile::CloseLocked()
{
    if (IsOpen()) {
        // The destructor comes through here, and an exception leaving it would end the program, so
        // a failed flush is dropped.
        try {
            Flush();
        } catch (const CFileException&) {
        }
        Abort();
    }
    m_bOpen = 0;
}

int CLogFile::OpenAppendLocked(const std::string& path)
{
    const std::string target = path.empty() ? m_strPath : path;
    if (target.empty())
        return 0;
    if (IsOpen())
        CloseLocked();
    // Appending: another copy of the program may write its entries into the same log at the same time.
    if (!CStdioFile::Open(target, modeCreate | modeNoTruncate | modeWrite | modeAppend | typeText | shareDenyWrite))
        return 0;
    m_bOpen = 1;
    // The absolute path is stored, so that later entries reach the same file after a change of the
    // working directory. realpath needs an existing file, hence its place after Open; when it
    // fails the path stays as given.
    char* full = realpath(target.c_str(), nullptr);
    m_strPath = full ? std::string(full) : target;
    std::free(full);
    return 1;
}

int CLogFile::OpenAppend(const std::string& path)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return OpenAppendLocked(path);
}

int CLogFile::Write(const std::string& message)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Taps are served before the file is tried, so a caller still gets the reason for a failure
    // when no log can be opened. Nested taps of one thread each take a copy.
    for (CLogTap* tap = m_pTap; tap; tap = tap->m_pOuter)
        if (tap->m_Thread == std::this_thread::get_id())
            tap->m_Entries.push_back(message);
    const bool wasOpen = m_bOpen != 0 && IsOpen();
    if (!wasOpen)
        OpenAppendLocked({});
    if (!IsOpen())
        return 0;
    int result = 1;
    try {
        // One write: the system puts it at the end, whole, between the entries of other programs.
        std::string entry = "\n";
        entry += FormatTimeStamp(static_cast<int64_t>(std::time(nullptr)));
        entry += ": ";
        entry += message;
        WriteString(entry);
    } catch (const CFileException&) {
        result = 0;
    }
    // A file that was open on entry stays open for its owner.
    if (!wasOpen)
        CloseLocked();
    return result;
}

int CLogFile::WriteDebug(const std::string& message, unsigned level)
{
    if (level < 1 || level > m_nDebugLevel)
        return 0;
    std::string text = "DEBUG>";
    text.append(2 * static_cast<size_t>(level), ' ');
    text += message;
    return Write(text);
}

CLogTap::CLogTap(CLogFile* log) : m_pLog(log), m_Thread(std::this_thread::get_id())
{
    if (!m_pLog)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_pLog->m_lock);
    m_pOuter = m_pLog->m_pTap;
    m_pLog->m_pTap = this;
}

CLogTap::~CLogTap()
{
    if (!m_pLog)
        return;
    // The loop holds the address of the pointer leading to each tap, so the head of the chain and
    // a tap in its middle are unlinked by the same assignment.
    std::lock_guard<std::recursive_mutex> lock(m_pLog->m_lock);
    // Taps end in the reverse order of their start on one thread; another thread's may lie between.
    for (CLogTap** link = &m_pLog->m_pTap; *link; link = &(*link)->m_pOuter)
        if (*link == this) {
            *link = m_pOuter;
            break;
        }
}

std::string CLogTap::FirstError() const
{
    for (const std::string& entry : m_Entries) {
        if (entry.rfind("ERROR", 0) != 0 && entry.rfind("Error", 0) != 0)
            continue;
        // Both words have five letters, so the search starts right behind them: "ERROR: no header"
        // gives "no header", and a bare "ERROR:" gives an empty text.
        const size_t text = entry.find_first_not_of(": ", 5);
        return text == std::string::npos ? std::string() : entry.substr(text);
    }
    return {};
}

uint64_t CLogFile::GetLogSize()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const bool wasOpen = m_bOpen != 0 && IsOpen();
    // Opening creates a missing log, so asking for the size can leave an empty file behind. A log
    // that cannot be opened reports 0.
    if (!wasOpen && !OpenAppendLocked({}))
        return 0;
    uint64_t size = 0;
    try {
        size = GetLength();
    } catch (const CFileException&) {
        size = 0;
    }
    if (!wasOpen)
        CloseLocked();
    return size;
}

int CLogFile::Erase()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    CloseLocked();
    try {
        CFile::Remove(m_strPath);
    } catch (const CFileException&) {
        return 0;
    }
    // Opening once creates the empty file at once. The log ends up closed, even if it was open
    // before.
    const int result = OpenAppendLocked({});
    CloseLocked();
    return result;
}

int EraseLogWhenTooLong(CLogFile& log)
{
    if (log.GetLogSize() <= kLogSizeLimit)
        return 0;
    log.Erase();
    log.Write("");
    log.Write("The previous log file was too long and has been erased.");
    log.Write("");
    return 1;
}
