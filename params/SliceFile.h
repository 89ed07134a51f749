// The binary slice file ("sli"): a fixed header of 4352 bytes, the structure block and the
// complex data of all variations. Files are written little-endian; files from big-endian
// machines are recognised and read byte-swapped. Everything a header states is checked against
// the file's length before it drives a loop or an allocation. Failures are logged to the slice's
// log; file errors go through ReportFileError.
#pragma once

#include <string>

class CSliceParams;

// Writes grid, title, variation count, thickness, high tension, the atoms of the slice's structure
// and the data of every variation (one without the count); 1 when the whole file was written.
int WriteSliceFile(CSliceParams& slice, const std::string& fileName);
// Reads everything but the data into slice (its own data is freed first); 1 when the header and
// structure block were read, 0 with the record's fields unchanged otherwise, and with why in `reason`
// when given.
int ReadSliceFileHeader(CSliceParams& slice, const std::string& fileName, std::string* reason = nullptr);
// Reads the data of the slice's allocated variations (as many as the file holds); potential data
// are turned into phase gratings. 0 with every variation zero when the file cannot give them, and with
// why in `reason` when given.
int ReadSliceFileData(CSliceParams& slice, const std::string& fileName, std::string* reason = nullptr);
