// Copyright (c) Kurmo Rivex developers.
//
// Report pages for comparison in tests.
#pragma once

#include <string>

// The page without the time it was generated at (its footer's
// "Generated <time>").
inline std::string fn_s_WithoutGeneratedTime(std::string page) {
    for (size_t at = page.find("Generated "); at != std::string::npos; at = page.find("Generated ", at + 1)) {
        const size_t end = page.find('<', at);
        if (end != std::string::npos) page.erase(at + 10, end - at - 10);
    }
    return page;
}
