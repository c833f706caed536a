// Copyright (c) Kurmo Rivex developers.
#include "foundation/StringUtil.h"

// Trims by searching for the outermost character that is not a blank; when there is none, as in
// empty or all-blank text, the result is empty.
std::string fn_s_TrimRight(const std::string& text) {
    const size_t last = text.find_last_not_of(' ');
    if (last == std::string::npos) return std::string();
    return text.substr(0, last + 1);
}

std::string fn_s_TrimLeft(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return text.substr(first);
}

std::string fn_s_Trim(const std::string& text) { return fn_s_TrimLeft(fn_s_TrimRight(text)); }
