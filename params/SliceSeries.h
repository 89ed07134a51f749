// A slice series: every slice of the set-up in a numbered binary slice file (params/SliceFile.h)
// and one text file (.slp) with the grid, sampling, tilt, the object stack and the block of every
// slice. Only written; the slice stack editor reads series back.
#pragma once

#include <cstddef>
#include <string>

class CMultiSliceParams;

// base + "_%03d.sli": the file of slice index (from 1) in a series.
std::string SliceSeriesFileName(const std::string& base, size_t index);
// Writes every slice as folder/name_NNN.sli and the parameter file folder/name.slp. Sets the
// slices' file names and, after a complete save, the series folder and name of ms. 1 when every
// file was written completely, else 0.
int WriteSliceSeries(CMultiSliceParams& ms, std::string folder, const std::string& name);
