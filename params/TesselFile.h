// The parameter file of the Tessel command-line tool: the microscope and multislice values it
// needs, each on its own commented line, and the slice series it is to load. Never read back.
#pragma once

class CMainParams;
class CStdioFile;

// Writes the file from the set's microscope and multislice records; 1 when every line was written.
// Warns (log and the set's warning box) when the slice series it names is not on disk.
int WriteTesselParameterFile(CMainParams& set, CStdioFile* file);
