// The check of every value slice creation uses against the range table, made where it starts whatever
// the values' source (the sample dialog, Setup.prm, a parameter file), with the calculation start's
// message: "Fix absorption parameter is -1 (read from Setup.prm), it takes a number between 0 and 1."
#pragma once

#include "params/ValueCheck.h"

#include <string>

class CMainParams;
class CSliceParams;

// The first value slice creation would use that lies outside its range: the grid, the slicing scheme
// and the slice count it asks for, the switches with the variant count and (when fixed) the absorption
// factor, the periodic repetition of the wave the slices make, the processes and the high tension.
// Without `fields`, the values the sample dialog's number fields show (grid, slice count, variant
// count, absorption factor, repetition) are left out: the dialog checks them as they stand there.
ValueRefusal FindSliceValueRefusal(const CMainParams& params, bool fields = true);

// The periodic repetition `entry` (X or Y) of a slice grid of `grid` pixels: the wave it makes stays
// within the largest grid of a run.
FieldRange RepetitionRange(const FieldRange& entry, int grid);

// The refusal's message as the sample dialog shows it.
std::string SliceRefusalMessage(const ValueRefusal& refusal);

// The first value of a slice file's header, as read into `slice`, outside what a slice of the program
// takes: the grid, the variant count, the thickness, the slice size and the high tension.
ValueRefusal FindSliceFileRefusal(const CSliceParams& slice, const std::string& source);
// Why a refused slice file is left out: "Slice thickness [nm] is -0.1, it takes a number above 0 and at
// most 1000."
std::string SliceFileRefusalReason(const ValueRefusal& refusal);
