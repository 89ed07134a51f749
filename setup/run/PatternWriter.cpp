/*
 * Passes patterns from the submitting thread to one writer thread through a fixed pool of buffers.
 * A buffer's index goes from the free list to the submitter, into the waiting queue, to the writer
 * and back, so one thread at a time touches its floats. One lock guards the lists, the end flag
 * and the counts, and one condition variable reports their changes to both sides.
 */
#include "setup/run/PatternWriter.h"

#include "params/MultiSliceParams.h"
#include "params/ScanDiffraction.h"

#include <algorithm>
#include <new>

bool CPatternWriter::Start(const CMultiSliceParams& ms, CStagedFiles& set, std::array<int, 2> size, int planes,
                           size_t depth)
{
    Finish();
    m_pMS = &ms;
    m_pSet = &set;
    m_size = size;
    m_planes = planes;
    m_written = m_failed = 0;
    m_failedRow = m_failedColumn = -1;
    m_bEnd = false;
    const uint64_t values = uint64_t(std::max(size[0], 0)) * uint64_t(std::max(size[1], 0)) * uint64_t(std::max(planes, 0));
    try {
        m_buffers.assign(depth, std::vector<float>(size_t(values)));
    } catch (const std::bad_alloc&) {
        m_buffers.clear();
        return false;
    }
    m_free.clear();
    for (size_t i = 0; i < depth; ++i)
        m_free.push_back(i);
    m_pThread = CWinThread::Begin(&CPatternWriter::Run, this);
    if (!m_pThread)
        std::vector<std::vector<float>>().swap(m_buffers);
    return m_pThread != nullptr;
}

void CPatternWriter::Submit(const float* data, int row, int column, float weight)
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [this] { return !m_free.empty(); });
    const size_t buffer = m_free.back();
    m_free.pop_back();
    // Off both lists, this buffer belongs to the caller, so the copy needs no lock and the writer
    // can go on meanwhile.
    lock.unlock();
    std::copy_n(data, m_buffers[buffer].size(), m_buffers[buffer].begin());
    lock.lock();
    m_waiting.push_back({buffer, row, column, weight});
    m_changed.notify_all();
}

void CPatternWriter::Finish()
{
    if (!m_pThread)
        return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bEnd = true;
        m_changed.notify_all();
    }
    m_pThread->Join();
    m_pThread.reset();
    std::vector<std::vector<float>>().swap(m_buffers);
}

unsigned CPatternWriter::Run(void* self)
{
    static_cast<CPatternWriter*>(self)->Write();
    return 0;
}

void CPatternWriter::Write()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [this] { return m_bEnd || !m_waiting.empty(); });
        // Tested instead of the end flag, so that patterns still queued when Finish is called get
        // written first.
        if (m_waiting.empty())
            return;
        const Pattern p = m_waiting.front();
        m_waiting.pop_front();
        lock.unlock();
        const bool ok = m_pMS->SaveScanDiffraction(m_buffers[p.buffer].data(), m_size, m_planes,
                                                   ScanPixelSuffix(p.row, p.column), p.weight, m_pSet) != 0;
        lock.lock();
        // A failed file does not end the thread; the post-increment lets just the first failure
        // record its pixel.
        if (ok) {
            ++m_written;
        } else if (m_failed++ == 0) {
            m_failedRow = p.row;
            m_failedColumn = p.column;
        }
        m_free.push_back(p.buffer);
        m_changed.notify_all();
    }
}
