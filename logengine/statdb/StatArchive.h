// Copyright (c) Kurmo Rivex developers.
//
// What every reader and writer of statistics files shares beyond the
// primitives of CKArchive: the process-wide archive version the record
// readers gate on, the 32-bit time field, and the check of a stored count
// against the bytes left in the file.
//
// The archive version is the version of the statistics file whose contents
// are being read. The reader of a day file stores the file's version here
// before it reads the day; every record reader compares it, unsigned and "at
// least", with the version that introduced a field. Fields a file predates
// read as 0.
//
// Thread-safety: the version is atomic, but one analysis or report
// generation runs at a time, so a value set before a read holds for the
// whole read.
#pragma once

#include <cstdint>
#include <string>

class CKArchive;

// Version written into every day file by this program.
constexpr uint32_t kCurrentArchiveVersion = 0x10104;

// The version the record readers gate on, per thread: a file's reader sets
// it from the file's header. Starts at kCurrentArchiveVersion on every thread.
uint32_t fn_dw_GetArchiveVersion();
void fn_v_SetArchiveVersion(uint32_t version);

// True when the file being read is at least gate (unsigned compare).
inline bool fn_b_ArchiveVersionAtLeast(uint32_t gate) { return fn_dw_GetArchiveVersion() >= gate; }

// A time stored in 32 bits: the low half written as a count (4 bytes), read
// back through the count reader (4 bytes sign-extended while the 32-bit
// count flag is set, else 8 bytes). Reading may throw CKException.
void fn_v_WriteTime32(CKArchive& ar, int64_t time);
int64_t fn_i64_ReadTime32(CKArchive& ar);

// Refuses a count read from the file before anything is sized by it: throws
// CKException (after a "SERIOUS ERROR!" line naming the file, what and the
// count) when count is negative or count * minBytesEach exceeds the bytes
// left. A stream that cannot tell its size is taken to hold at most 2 GiB.
// REQUIRES: minBytesEach > 0.
void fn_v_CheckStoredCount(CKArchive& ar, int64_t count, int64_t minBytesEach, const char* what);

// Throws CKException (after a "SERIOUS ERROR!" line) with the text
// "damaged file <name>: <what>".
[[noreturn]] void fn_v_ThrowDamagedFile(CKArchive& ar, const std::string& what);
