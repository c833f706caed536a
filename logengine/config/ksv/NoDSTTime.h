// Copyright (c) Kurmo Rivex developers.
//
// fn_i64_GetNoDSTTime: a C time value (seconds since 1970-01-01 00:00:00
// UTC) as engine time (KTime.h: seconds of local wall-clock time, no zone,
// no daylight saving). Used by the version-2 import and the ODBC log reader.
//
// Thread-safe (localtime_r); reads the process time zone (TZ).
#pragma once

#include <cstdint>

// Breaks cTime into the local calendar (daylight saving applied as the C
// library does for TZ) and encodes the fields with fn_i64_MakeTime. A time
// the C library cannot convert, and a result of -1, give 0. Writes the
// result to result and returns it.
int64_t fn_i64_GetNoDSTTime(int64_t& result, int64_t cTime);
