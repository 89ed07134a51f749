// Pieces of the 4D-STEM output: the centred (and cropped) copy of a diffraction pattern and the
// JSON value texts of the data set's description.
#pragma once

#include <cstdint>
#include <string>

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
