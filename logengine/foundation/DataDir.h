// Copyright (c) Kurmo Rivex developers.
//
// Where the program and its data live, the machine's physical memory, and
// the display names of the profile time-range types.
//
// Program folder: the folder of the running program file (/proc/self/exe),
// ending with "/". Data folder: the program folder when it holds a file
// named "krvx.dat" (a portable install), else "$XDG_DATA_HOME/Kurmo Rivex 4/"
// ($HOME/.local/share when XDG_DATA_HOME is unset, empty or relative). The
// desktop program and the schedule service use the same rule so that they
// share configuration and schedule files. Both folders are worked out anew
// on each call; nothing is cached.
//
// Thread-safety: all functions may be called from any thread. The test
// overrides must be set before other threads use the values.
#pragma once

#include <cstdint>
#include <string>

// Full path of the running program file; "" when the system cannot say.
std::string fn_s_GetProgramPath();

// The program folder, ending with "/"; "" when the program path holds no "/".
std::string fn_s_GetProgramDir();

// The data folder, ending with "/". Creates "Kurmo Rivex 4/" (mode 0700) and
// any missing levels of the XDG base above it (mode 0700) when missing.
// When the XDG base cannot be had or made, the program folder is returned.
// When "Kurmo Rivex 4/" cannot be made, logs an "ERROR!" line (only when
// reportErrors is on) and returns "". The event log works out its own file
// name with reportErrors off: logging from there would re-enter the log
// while it is being built.
std::string fn_s_GetDataDir(bool reportErrors = true);

// The process-wide total physical memory in bytes: sysconf(_SC_PHYS_PAGES)
// times the page size, or the cgroup limit (/sys/fs/cgroup/memory.max) when
// that is lower. Read once, by a static initialiser or the first call,
// whichever comes first. The pointer stays valid for the life of the process
// and always points at the same value.
uint64_t* fn_p_GetTotalPhysMemory();

// Display name of a profile time-range type (-1 to 37, and 41) from the
// string table; "" for a type without a name.
std::string fn_s_GetTimeRangeTypeName(int type);

// Test hooks.
// Replaces the value fn_p_GetTotalPhysMemory points at.
void fn_v_SetTotalPhysMemoryForTest(uint64_t bytes);
// Makes fn_s_GetProgramDir (and so fn_s_GetDataDir) return dir, with "/"
// appended when missing; "" restores the real program folder.
// fn_s_GetProgramPath is not affected.
void fn_v_SetProgramDirForTest(const std::string& dir);
