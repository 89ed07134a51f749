// The 4D-STEM output of a scan: one raw float32 file of diffraction patterns per scan pixel, the
// pattern averaged over the scan, and a JSON description of the data set; with its pieces, the
// centred (and cropped) copy of a diffraction pattern and the JSON value texts. Each file gets its
// name only when whole; they reach the disk together, by SyncScanDiffraction at the end of the run.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class CMultiSliceParams;
struct ScanFrame;

// The pattern file name's suffix of the scan pixel at row, column: "_RRRR_CCCC", as the description
// names the files.
inline constexpr const char* kScanPixelSuffix = "_%04d_%04d";
std::string ScanPixelSuffix(int row, int column);

// One pattern file: data holds planes patterns of size[0] x size[1] in FFT order (zero frequency
// at index 0); the file [out folder][out name][suffix].dat gets them centred, cropped when ms says
// so, divided by weight (unscaled for weight 0). 1 when the file was written, 0 otherwise.
int WriteScanDiffraction(const CMultiSliceParams& ms, const float* data, std::array<int, 2> size, int planes,
                         const std::string& suffix, float weight);
// The JSON description [out folder][out name].json of the data set scanned over frame; 1 when
// written completely.
int WriteScanDiffractionMetadata(const CMultiSliceParams& ms, const ScanFrame& frame, std::array<int, 2> size,
                                 int planes, const std::string& version, float highTension);
// Brings the files written so far to the disk (one sync of the output folder's file system); 0 when
// the system could not, and the error is reported.
int SyncScanDiffraction(const CMultiSliceParams& ms);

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
