// Copyright (c) Kurmo Rivex developers.
//
// Fixed-width stand-ins for the platform types the engine's stored formats
// and interfaces were defined with. Header only.
#pragma once

#include <cstdint>

using DWORD = uint32_t;
using WORD = uint16_t;
using BYTE = uint8_t;
static_assert(sizeof(DWORD) == 4, "DWORD is 32 bits");

// Calendar record of a point in time (month 1-12, day of week 0-6 with
// Sunday 0).
struct SYSTEMTIME {
    WORD wYear = 0;
    WORD wMonth = 0;
    WORD wDayOfWeek = 0;
    WORD wDay = 0;
    WORD wHour = 0;
    WORD wMinute = 0;
    WORD wSecond = 0;
    WORD wMilliseconds = 0;
};
