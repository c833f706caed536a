// Copyright (c) Kurmo Rivex developers.
#include "ServiceTestSupport.h"

#include <sys/stat.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "TestSupport.h"

void fn_v_WriteScript(const std::string& path, const std::string& text) {
    fn_v_WriteWholeFile(path, text);
    ::chmod(path.c_str(), 0755);
}

bool fn_b_WaitUntil(const std::function<bool()>& done, int64_t timeoutMs) {
    // The steady clock keeps the limit right even when the system time is changed while waiting.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the time, so it is tried at least once, even with a timeout
    // of 0, and once more after the last sleep.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void fn_v_WriteFakeKrvx64(const std::string& dir) {
    // The name is appended directly, so dir must end with a slash. The script finds its folder
    // through its own path and needs no other setting. The inode it records tells a replaced
    // schedule.ml from one written in place.
    fn_v_WriteScript(dir + "krvx64",
                     "#!/bin/sh\n"
                     "d=$(dirname \"$0\")\n"
                     "echo \"start $* nice=$(nice) inode=$(stat -c %i \"$d/schedule.ml\")\" >> \"$d/runs\"\n"
                     "if [ -f \"$d/desktop.ml\" ]; then cp \"$d/desktop.ml\" \"$d/schedule.ml\"; fi\n"
                     "if [ -f \"$d/sleep\" ]; then sleep \"$(cat \"$d/sleep\")\"; fi\n"
                     "echo \"end $*\" >> \"$d/runs\"\n"
                     "if [ -f \"$d/fail\" ]; then exit \"$(cat \"$d/fail\")\"; fi\n");
}

std::vector<std::string> fn_v_ReadLines(const std::string& path) {
    std::istringstream in(fn_s_ReadWholeFile(path));
    std::vector<std::string> lines;
    // A last line without a line end counts as well, and an empty file gives no lines.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

CScheduleItem fn_x_MakeItem(int32_t id, const std::string& name, int64_t start, int64_t next) {
    CScheduleItem item;
    item.m_iID = id;
    item.m_sName = name;
    item.m_i64StartTime = start;
    item.m_i64NextRunTime = next;
    item.m_iSpan = 1;
    item.m_iSpanUnit = CScheduleItem::kDays;
    item.m_iPriority = CScheduleItem::kNormal;
    return item;
}
