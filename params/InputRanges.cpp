/*
 * Narrows entries of the range table at run time, where a limit depends on another value or on the
 * machine. The FieldRange functions work on a copy and change only its bounds, so the shared table
 * and the labels stay as they are. The ValueSource functions build the phrases that name a value's
 * origin.
 */
#include "params/InputRanges.h"

#include <algorithm>
#include <cmath>

FieldRange RangeFrom(const FieldRange& field, double minimum, bool above)
{
    FieldRange f = field;
    // A bound that is no number bounds nothing: the field keeps its own range.
    if (std::isfinite(minimum) && (minimum > f.range.minimum || (minimum == f.range.minimum && above))) {
        // An inner angle of 0 only equals the table's minimum, yet has to pass the test with
        // `above` set, so that 0 itself drops out of the outer angle's range.
        f.range.minimum = minimum;
        f.range.aboveMinimum = above;
    }
    return f;
}

FieldRange OuterAngle(float inner) { return RangeFrom(InputRange::DetectorOuter, inner, true); }

FieldRange CriticalAngle(float characteristic) { return RangeFrom(InputRange::PlasmonAngleC, characteristic); }

FieldRange CpuProcesses(int maxProcesses, bool gpu)
{
    FieldRange f = InputRange::MultisliceProcesses;
    f.range.minimum = gpu ? 0.0 : 1.0;
    // A processor count below 1 counts as 1; otherwise the range without a GPU, which starts at 1,
    // would be empty.
    f.range.maximum = std::max(maxProcesses, 1);
    return f;
}

FieldRange SliceProcesses(int maxProcesses)
{
    FieldRange f = InputRange::SliceProcessesEntry;
    f.range.maximum = std::max(maxProcesses, 1);
    return f;
}

FieldRange CellFactor(const FieldRange& factor, float length)
{
    FieldRange f = factor;
    // A cell of 0.5 nm allows a factor up to 1000 / 0.5 = 2000. A length that is zero, negative or
    // no number must not reach the division and leaves the factor's own limit.
    if (std::isfinite(length) && length > 0.0f)
        f.range.maximum = std::min(f.range.maximum, InputRange::CellLength.maximum / double(length));
    return f;
}

NumberRange AberrationRange(int order)
{
    // Orders outside 1 to 8 take the nearest one: order 0 gives 10^4 nm like order 1.
    const double bound = std::pow(10.0, std::clamp(order, 1, 8) + 3);
    return {-bound, bound};
}

namespace ValueSource {

std::string ParameterFile(const std::string& path) { return "read from the parameter file [" + path + "]"; }
std::string DetectorListFile(const std::string& path) { return "read from the detector list file [" + path + "]"; }
std::string Preset(const std::string& name) { return "taken from the microscope preset \"" + name + "\""; }
std::string AberrationTable(const std::string& path) { return "read from the dropped aberration table [" + path + "]"; }
std::string Dialog(const std::string& caption) { return "typed in the dialog \"" + caption + "\""; }
std::string File(const std::string& path) { return "read from [" + path + "]"; }

}  // namespace ValueSource
