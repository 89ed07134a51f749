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

    static constexpr int64_t kRefreshSeconds = 4;
};
