// The library's process-wide state. The structure and the parameters live apart from the calculation data, which
// TS_INITDATA and TS_UNINITDATA create and release before and after every run.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "dovrin/Cell.h"
#include "dovrin/Parameters.h"
#include "dovrin/Potential.h"
#include "dovrin/Slicing.h"

namespace dovrin {

// Held only between TS_INITDATA and TS_UNINITDATA: what one run works with.
struct CalculationData {
    Parameters parameters; // snapshot taken when the run's data were set up
};

struct LibraryState {
    std::mutex mutex; // guards everything below
    Cell cell;
    Parameters parameters;
    std::unique_ptr<CalculationData> calculation;
    // The current partition and the scattering amplitudes prepared from it; both read-only once made, so that
    // gratings are computed outside the lock from a reference taken under it.
    std::shared_ptr<const Slicing> slicing;
    std::shared_ptr<const PreparedSlices> prepared;
    unsigned threads = 1;
};

LibraryState& State();

// The text of the last failure, shared by all threads.
void SetLastError(const std::string& text);
std::string LastError();

} // namespace dovrin
