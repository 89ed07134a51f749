// The program's file-error box: every file error that the program's code reports is logged at once,
// from whatever thread it happens on, and shown in a message box with the file's name and the
// reason. Only the GUI thread opens windows: a worker's error waits in the GUI thread's queue, and
// while one such box is waiting or open, further worker errors are logged only. Notes about files
// (a file library's own messages, leftovers of killed saves removed) are logged only; notes the user
// is to read (an interrupted save finished or undone) go to the status line function.
#pragma once

#include "platform/File.h"

#include <functional>
#include <memory>
#include <string>

class CFileErrorBox {
public:
    using LogLine = std::function<void(const std::string&)>;

    // Installs the box as the file layer's error and note hooks; call on the GUI thread. log gets
    // "ERROR: " and the message, or the note, on the reporting thread; it may be empty. status gets
    // the notes for the user on the GUI thread (a worker's wait in its queue); empty: log.
    explicit CFileErrorBox(LogLine log, LogLine status = nullptr);
    // Puts the previous hook back; a report still running on a worker no longer logs.
    ~CFileErrorBox();
    CFileErrorBox(const CFileErrorBox&) = delete;
    CFileErrorBox& operator=(const CFileErrorBox&) = delete;

private:
    struct State;
    std::shared_ptr<State> m_pState;
    FileErrorHook m_Previous;
    FileNoteHook m_PreviousNote;
    FileNoteHook m_PreviousStatus;
};
