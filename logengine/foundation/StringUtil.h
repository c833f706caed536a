// Copyright (c) Kurmo Rivex developers.
//
// Small text helpers shared by the whole engine: blank trimming. Only the
// blank (0x20) is trimmed; tabs, CR and LF stay. Pure functions,
// thread-safe.
#pragma once

#include <string>

// text without trailing blanks.
std::string fn_s_TrimRight(const std::string& text);
// text without leading blanks.
std::string fn_s_TrimLeft(const std::string& text);
// text without leading and trailing blanks; blanks only give "".
std::string fn_s_Trim(const std::string& text);
