// The 4D-STEM output of a scan: one raw float32 file of diffraction patterns per scan pixel, the
// pattern averaged over the scan, and a JSON description of the data set; with its pieces, the
// centred (and cropped) copy of a diffraction pattern and the JSON value texts. Each file gets its
// name only when whole. A run writes its files into a set (platform/StagedFiles.h) that takes their
// names together, the description last, only once the run has finished soundly.
#pragma once

#include "platform/StagedFiles.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CMultiSliceParams;
struct ScanFrame;

// The pattern file name's suffix of the scan pixel at row, column: "_RRRR_CCCC", as the description
// names the files.
inline constexpr const char* kScanPixelSuffix = "_%04d_%04d";
std::string ScanPixelSuffix(int row, int column);

// One pattern file: data holds planes patterns of size[0] x size[1] in FFT order (zero frequency
// at index 0); the file [out folder][out name][suffix].dat gets them centred, cropped when ms says
// so, divided by weight (unscaled for weight 0). Into the run's set when one is given. 1 when the
// file was written, 0 otherwise.
int WriteScanDiffraction(const CMultiSliceParams& ms, const float* data, std::array<int, 2> size, int planes,
                         const std::string& suffix, float weight, CStagedFiles* set = nullptr);
// The JSON description [out folder][out name].json of the data set scanned over frame; into the
// run's set when one is given. 1 when written completely.
int WriteScanDiffractionMetadata(const CMultiSliceParams& ms, const ScanFrame& frame, std::array<int, 2> size,
                                 int planes, const std::string& version, float highTension,
                                 CStagedFiles* set = nullptr);
// [out folder][out name]: the files of the data set are this and a suffix.
std::string ScanDiffractionBase(const CMultiSliceParams& ms);
// The output folder with its trailing separator; empty for the working folder.
std::string ScanDiffractionFolder(const CMultiSliceParams& ms);
// Makes the run's set in the output folder; false when it cannot be made, the error in *error when
// given, else reported.
bool BeginScanDiffractionSet(const CMultiSliceParams& ms, CStagedFiles& set, CFileException* error = nullptr);
// Puts the set's files in place, the description last, and brings them to the disk; a description
// of the name that the set does not hold and the files of obsolete (names in the output folder) are
// removed. False with the error in *error (see CStagedFiles::Commit).
bool CommitScanDiffractionSet(const CMultiSliceParams& ms, CStagedFiles& set, const std::vector<std::string>& obsolete,
                              CStagedFiles::CommitResult* result, CFileException* error);

// What a file is to a data set named name: one of its pattern files, exactly as ScanPixelSuffix
// names them, its averaged pattern, its description, or none of them.
enum class ScanFileKind { None, Pattern, Average, Description };
ScanFileKind ScanDiffractionFileKind(const std::string& name, const std::string& file);
// The files of the data set's name that stand in the output folder (names without the folder,
// sorted) into found. False when the folder stands but cannot be listed (a folder that can be written
// but not read): then what stands there is not known. A missing folder holds none.
bool ListScanDiffractionFiles(const CMultiSliceParams& ms, std::vector<std::string>& found);
// The output name of the data set: the files are [out folder] + this + a suffix.
std::string ScanDiffractionName(const CMultiSliceParams& ms);

// Copies planes patterns of nx x ny in FFT order (zero frequency at index 0) into out as planes
// patterns of ox x oy with the zero frequency at (ox/2, oy/2), each value times scale. A window
// larger than the grid is padded with zeros. out must hold ox * oy * planes values. False when a
// size is not positive or the index tables cannot be allocated; out is then untouched.
bool CentreDiffraction(const float* data, int nx, int ny, int64_t planes, float scale, int ox, int oy, float* out);

// A JSON string literal: the text between double quotes, with quotes, backslashes and control
// characters escaped.
std::string JsonString(const std::string& text);
// A JSON number in the printf format given (one double argument), or null when it is not finite.
std::string JsonNumber(double value, const char* format);
