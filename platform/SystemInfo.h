// Folders and system facts the program asks the desktop for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Folder of the running executable, with a trailing '/'.
std::string GetProgramFolder();
// Base name of the running executable ("kestran").
std::string GetProgramBaseName();
// Where programs keep their data: ${XDG_DATA_HOME:-$HOME/.local/share}/ with a trailing '/'; never the
// root folder. Empty when no home is known.
std::string GetDataRoot();
// The user's data folder of the program: ${XDG_DATA_HOME:-$HOME/.local/share}/<executable base name>/,
// with a trailing '/'; never the root folder. Empty when no home is known.
std::string GetDataFolder();
// The program's cache folder: ${XDG_CACHE_HOME:-$HOME/.cache}/kestran/, with a trailing '/'; never the
// root folder. Empty when no home is known. What it holds can be made again (it only saves time).
std::string GetCacheFolder();
// Creates a folder and its parents; true when it exists afterwards.
bool CreateFolder(const std::string& path);

// Processor brand string (CPUID where available, else /proc/cpuinfo), logical processor count
// (at least 1), available physical memory in bytes (0 when unknown).
std::string GetCPUBrand();
unsigned GetCPUCount();
uint64_t GetAvailableMemory();

// Opens a file in the user's default application (xdg-open), started without a shell.
// True when the opener could be started and did not report a failure (no viewer) at once.
bool OpenInDefaultApplication(const std::string& path);
// Starts a program with arguments without a shell and without waiting for it to end; true when
// started and, with verdictMs above 0, when it did not end with a failure within that many ms.
bool SpawnDetached(const std::vector<std::string>& argv, int verdictMs = 0);
