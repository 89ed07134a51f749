// Aberration tables (*.aat): one aberration set of 28 little-endian 32-bit floats (112 bytes),
// copied bit for bit onto the first 15 coefficient pairs of the microscope record. Only read.
#pragma once

#include <string>

class CFile;
class CSTEMParams;

// Reads one table from the file's position onto the first min(count, 15) pairs of stem (all 15
// for a count outside 0 .. 15); pairs the table holds no word for keep their values. 0 with the
// pairs untouched for a short table, a zero count or no file.
int ReadAberrationTable(CSTEMParams& stem, CFile* file);
// Opens path and reads one table as above; failures are logged to stem's log.
int ReadAberrationTableFile(CSTEMParams& stem, const std::string& path);
