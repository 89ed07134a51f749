// The averaged runs' read-out: the sum over the cores, stored centred where asked, every few seconds
// while jobs run and once at the end.
#include "setup/run/AveragedRun.h"

#include <algorithm>
#include <cmath>
#include <new>

int CAveragedRun::AfterDetectors()
{
    m_np = m_calc.m_MS.GetNumDetPlanes();
    m_a = (uint64_t)m_nx * (uint64_t)m_ny;
    return 1;
}

int CAveragedRun::AfterCores()
{
    const uint64_t e = m_np > 0 ? (uint64_t)m_np * m_a : 0;
    try {
        m_sum.assign((size_t)e, 0.f);
        m_table.assign((size_t)m_a, 0);
    } catch (const std::bad_alloc&) {
        Stop(BufferMessage());
        return 0;
    }
    if (e == 0 || m_calc.m_MS.GetCentredIndexTable(m_table.data()) != 0) {
        Stop(BufferMessage());
        return 0;
    }
    return 1;
}

int CAveragedRun::Collect(MultisliceJob&, bool)
{
    // Here the collected core's planes are still: at least that core is read. Cores whose worker
    // runs are left out, so an intermediate result averages a subset of the jobs done.
    const int64_t now = m_calc.Now();
    if (now - m_refresh > kRefreshSeconds) {
        Read();
        m_refresh = now;
    }
    return 1;
}

void CAveragedRun::ReadFinal()
{
    m_calc.SetStatusText("Reading final results.");
    Read();
}

void CAveragedRun::Read()
{
    m_readJobs = -1;
    ReadResults();
    if (m_readJobs >= 0)
        m_held = m_readJobs;
}

bool CAveragedRun::Sum(int kind)
{
    m_sumWeight = m_calc.SumOutputPlanes(m_d.gpu ? 1 : 0, m_d.cpuSlots, kind, m_sum.data());
    return m_sumWeight != 0.f;
}

void CAveragedRun::StoreSum(uint64_t offset, bool centred)
{
    float* out = m_calc.m_pfResult;
    m_calc.m_bResultWritten = true;
    // Every job of these runs is one pass of weight 1: the averaging weight counts the jobs in the sum.
    const int64_t jobs = std::llround(m_sumWeight);
    m_readJobs = m_readJobs < 0 ? jobs : std::min(m_readJobs, jobs);
    for (uint64_t p = 0; p < (uint64_t)m_np; ++p) {
        const float* plane = m_sum.data() + p * m_a;
        for (uint64_t c = 0; c < m_a; ++c)
            StoreResult(out, offset + p * m_a + c, centred ? plane[m_table[(size_t)c]] : plane[c]);
    }
}

void CAveragedRun::FreeBuffers()
{
    std::vector<float>().swap(m_sum);
    std::vector<int>().swap(m_table);
}
