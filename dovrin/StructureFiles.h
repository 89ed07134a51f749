// Reading and writing structure files: CEL (our own text format, see README.md) and CIF (through gemmi).
#pragma once

#include <cstdio>
#include <string>

#include "dovrin/Cell.h"

namespace dovrin {

struct FileResult {
    int error = 0; // 0 or a DOVRIN_ERR_* code
    std::string message; // why it failed; after a successful read, what was adjusted (empty when nothing was)
};

// A number as the atom arrays hand it out: finite also in single precision.
bool FloatFinite(double value);

// Readers fill `cell` only on success.
FileResult ReadCel(const std::string& path, Cell& cell);
FileResult ReadCif(const std::string& path, Cell& cell);
// The text of a structure file for the cell; a cell a file cannot hold gives an error and no text.
FileResult CelText(const Cell& cell, std::string& text);
// Written in P1: every atom of the cell listed, one symmetry operation.
FileResult CifText(const Cell& cell, std::string& text);

// Limits that keep a malformed or hostile file from driving huge allocations.
constexpr size_t kMaxStructureFileBytes = size_t { 256 } << 20;
constexpr size_t kMaxAtoms = size_t { 20 } << 20;
// Images of one site (by symmetry or lattice translation) closer than this [nm] are one atom.
constexpr double kDuplicateDistance = 0.01;

// Whole file into text without a leading UTF-8 byte-order mark; a file above the limit or unreadable gives an error.
FileResult ReadTextFile(const std::string& path, std::string& text);
// Writes text as it stands (the writers put CR LF line ends into it).
FileResult WriteTextFile(const std::string& path, const std::string& text);
// The same into a stream the caller opened and keeps: flushed, never closed.
FileResult WriteTextStream(std::FILE* stream, const std::string& text);

// Shortest text that reads back as the same float: the atom arrays carry floats.
std::string FormatValue(double value);

} // namespace dovrin
