// Folders and system facts the program asks the desktop for.
#pragma once

#include <cstdint>
#include <functional>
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

// How a started program ended: its exit status, 128 + the signal that ended it, or -1 when unknown.
using ProgramEnded = std::function<void(int status)>;

// Starts a program with arguments without a shell and without waiting for it. A thread of its own
// waits for the program's end (no zombie stays) and then calls ended there, on that thread. False,
// with the system's error number in *error, when the program could not be started (ENOENT: not found).
bool SpawnDetached(const std::vector<std::string>& argv, ProgramEnded ended = {}, int* error = nullptr);
// Opens a file in the user's default application through xdg-open, started as by SpawnDetached;
// xdg-open ends with 3 when it finds no viewer for the file.
bool OpenInDefaultApplication(const std::string& path, ProgramEnded ended = {}, int* error = nullptr);
