// The check of every value a run uses against the range table (params/InputRanges.h), made once at
// the calculation start over the whole set-up the run reads, whatever its source: Setup.prm, a
// parameter file, a detector list file, a preset, a dropped table or a dialog.
#pragma once

#include "engine/MultiSlice.h"
#include "params/ValueCheck.h"

#include <string>
#include <vector>

class CMultiSliceParams;
class CSTEMParams;
class QProbeGen;

// The sensitivity profiles a start read and checked, handed on to the run so that it never reads the
// files again: one table per detector (an empty one for a detector without a profile), and a line for
// the status box on each profile that holds fewer samples than its first line names.
struct RunProfiles {
    std::vector<QMultiSlice::SensitivityTable> tables;
    std::vector<std::string> notes;
};

// The first value that the run of the multislice record's calculation type would use and that lies
// outside its range: the microscope (the source size and focus spread only with their switches on,
// the first aberrations the probe takes, the detectors of a scan with their sensitivity profiles, which
// the engine must be able to read), the calculation set-up (the scan
// frame of a scan, the precession ring of a precession run or a tilt-averaged scan, the plasmon
// values where the Monte-Carlo runs, the crop of written 4D-STEM patterns) and the CPU processes. The
// probe generator names the aberrations and gives their order. The profiles read go to `profiles`.
ValueRefusal FindRunValueRefusal(const CSTEMParams& stem, const CMultiSliceParams& ms, const QProbeGen& probe,
                                 RunProfiles* profiles = nullptr);

// The source profile's kind when it is none that "Apply Source Profile" can convolve with.
ValueRefusal FindSourceKindRefusal(const CSTEMParams& stem);

// The plasmon Monte-Carlo runs when it is switched on with a maximum level above 0: at level 0 nothing
// is excited, and its other values are not used.
bool PlasmonScatteringRuns(const CMultiSliceParams& ms);
