// Copyright (c) Kurmo Rivex developers.
//
// The version of the configuration file being (or last) loaded. The data
// root sets it before anything else in the file is read, so that every
// class's load can compare it with its own thresholds; a save leaves it
// alone. Bits: major 16 and up, minor 12-15, build 8-11, revision 0-7.
//
// Not thread-safe: set and read on the thread that loads the configuration.
#pragma once

#include <cstdint>

// The version this program writes (4.1.11.0: search engines named as they
// are today, with their current hosts, and scanner and monitor rows merged
// into older agent lists; 4.1.10.0: current built-in agent and
// search-engine rows merged into older option lists; the SMTP password
// enciphered).
inline constexpr uint32_t kCurrentConfigVersion = 0x41B00;

// kCurrentConfigVersion until a load sets it.
extern uint32_t g_dwConfigVersion;
