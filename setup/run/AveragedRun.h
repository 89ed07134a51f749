// What the probe propagation and the precession runs share: the engine averages every job's planes
// per core; the run reads the weighted average over the cores into the caller's array, diffraction
// planes centred, every few seconds while jobs run and once at the end.
#pragma once

#include "setup/run/CalcRun.h"

#include <vector>

class CAveragedRun : public CCalcRun {
public:
    explicit CAveragedRun(CMultisliceCalc& calc) : CCalcRun(calc) {}

    int AfterDetectors() override;
    // The sum buffer and the centred index table; 0 when stopped.
    int AfterCores() override;
    // A refresh of the intermediate results when one is due.
    int Collect(MultisliceJob& job, bool gpu) override;
    // The averages of the jobs done, after the last job or a cancel.
    void ReadFinal() override;
    void FreeBuffers() override;
    // The jobs averaged into what the last read stored (a read leaves out the cores still running).
    int64_t ResultJobs() const override { return m_held; }

protected:
    // The stop text of a failed buffer allocation.
    virtual std::string BufferMessage() const = 0;
    // Writes the results of the jobs averaged so far (kind bits: DetImageAvg, DetDiffractionAvg).
    virtual void ReadResults() = 0;
    // Averages of a kind over the cores into the sum buffer; false when nothing is averaged yet.
    bool Sum(int kind);
    // The sum buffer into the caller's array from value `offset` on: as it stands, or centred.
    void StoreSum(uint64_t offset, bool centred);

    int m_np = 0;        // detection planes
    uint64_t m_a = 0;    // nx * ny
    std::vector<float> m_sum;
    std::vector<int> m_table;  // centred pixel -> frequency-ordered pixel
    int64_t m_refresh = 0;     // clock of the last intermediate refresh
    float m_sumWeight = 0.f;   // averaging weight of the last sum

private:
    // ReadResults, counting the jobs it stores.
    void Read();
    int64_t m_readJobs = -1;  // jobs in the stores of the read under way, -1 before its first
    int64_t m_held = 0;

    static constexpr int64_t kRefreshSeconds = 4;
};
