// Detector list files: a header line, the version, the count and one line per detector, each line
// with its comment at column 40. Written by the detector setup and beside Tessel parameter files.
#pragma once

#include "params/DetectorParams.h"

#include <string>
#include <vector>

class CLogFile;

// Reads the detectors of a list file (versions 2016021801 and 2013041001). The file is accepted only
// when its first line names the block, version and count can be read, the count is at least 1 and
// every announced line parses; otherwise 0 and `detectors` keeps its content. Lines after the
// announced ones are ignored. Detectors read from a file have no k-space moment.
int ReadDetectorListFile(const std::string& path, std::vector<CDetectorParams>& detectors, CLogFile* log,
                         bool* opened = nullptr);

// Writes the list in the current version through a temporary file, so a failed write keeps an
// existing file. 1 when every line was written.
int WriteDetectorListFile(const std::string& path, const std::vector<CDetectorParams>& detectors, CLogFile* log);

// Texts the list format cannot carry back: it has no escaping for single quotes and is line based.
bool FitsDetectorListText(const std::string& text);
