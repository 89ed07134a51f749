// The program's log: time-stamped entries, each appended by opening, writing and closing the file,
// so the log is complete on disk after every entry.
#pragma once

#include "platform/File.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Local time as "%Y/%m/%d %H:%M:%S"; empty when the time cannot be converted or formatted.
std::string FormatTimeStamp(int64_t time);

class CLogFile;

// Collects the entries that the creating thread writes to a log while the tap lives, so that a caller
// can show the user the reason a reader gave for a failure. Entries of other threads are not taken.
class CLogTap {
public:
    explicit CLogTap(CLogFile* log);  // a null log collects nothing
    ~CLogTap();
    CLogTap(const CLogTap&) = delete;
    CLogTap& operator=(const CLogTap&) = delete;

    const std::vector<std::string>& Entries() const { return m_Entries; }
    // The first entry starting with "ERROR" or "Error", without that word and what follows it up
    // to the text ("ERROR: " is taken off); empty without one.
    std::string FirstError() const;

private:
    friend class CLogFile;
    CLogFile* m_pLog;
    std::thread::id m_Thread;
    CLogTap* m_pOuter = nullptr;  // the tap that was set before this one
    std::vector<std::string> m_Entries;
};

// Size above which the program's log is erased at start-up.
constexpr uint64_t kLogSizeLimit = 2097152;

// At start-up: erases a log larger than kLogSizeLimit and notes that in three entries
// (empty, the notice, empty). Returns 1 when the log was erased.
int EraseLogWhenTooLong(CLogFile& log);

class CLogFile : public CStdioFile {
public:
    CLogFile();
    ~CLogFile() override;

    void SetPath(const std::string& path);
    // Appends "\n<time stamp>: <message>"; 1 written, 0 not.
    int Write(const std::string& message);
    // Writes "DEBUG>" + two blanks per level + message when 1 <= level <= m_nDebugLevel.
    int WriteDebug(const std::string& message, unsigned level);
    // Opens for appending (creating, never truncating); an empty path means the stored one.
    int OpenAppend(const std::string& path = {});
    uint64_t GetLogSize();
    int Erase();

    int m_bOpen = 0;
    std::string m_strPath;
    unsigned m_nDebugLevel = 0;

private:
    friend class CLogTap;
    int OpenAppendLocked(const std::string& path);
    void CloseLocked();

    // Re-entrant: an owner holding the file open may log while it holds the lock.
    std::recursive_mutex m_lock;
    CLogTap* m_pTap = nullptr;  // the innermost tap, guarded by m_lock
};
