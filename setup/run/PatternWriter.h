// The 4D-STEM pattern files of a scan, written on a thread of their own: the control thread copies a
// pixel's patterns and goes on handing out jobs while the disk takes the file.
#pragma once

#include "platform/Thread.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CMultiSliceParams;
class CStagedFiles;

class CPatternWriter {
public:
    CPatternWriter() = default;
    ~CPatternWriter() { Finish(); }
    CPatternWriter(const CPatternWriter&) = delete;
    CPatternWriter& operator=(const CPatternWriter&) = delete;

    // Starts the thread for patterns of planes x size[0] x size[1] floats, at most depth of them
    // waiting (their memory is taken here, once), written into the run's set of files. False when
    // memory or a thread is not to be had.
    bool Start(const CMultiSliceParams& ms, CStagedFiles& set, std::array<int, 2> size, int planes, size_t depth);
    bool Started() const { return m_pThread != nullptr; }
    // Copies the patterns of the pixel at row, column for the file; waits while depth wait already.
    void Submit(const float* data, int row, int column, float weight);
    // Writes what waits and ends the thread.
    void Finish();

    // After Finish: files written, files that failed and the first of those.
    int Written() const { return m_written; }
    int Failed() const { return m_failed; }
    int FailedRow() const { return m_failedRow; }
    int FailedColumn() const { return m_failedColumn; }

private:
    struct Pattern {
        size_t buffer;
        int row, column;
        float weight;
    };
    static unsigned Run(void* self);
    void Write();

    const CMultiSliceParams* m_pMS = nullptr;
    CStagedFiles* m_pSet = nullptr;
    std::array<int, 2> m_size{0, 0};
    int m_planes = 0;
    std::vector<std::vector<float>> m_buffers;
    std::vector<size_t> m_free;
    std::deque<Pattern> m_waiting;
    bool m_bEnd = false;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::unique_ptr<CWinThread> m_pThread;
    int m_written = 0, m_failed = 0, m_failedRow = -1, m_failedColumn = -1;
};
