// Copyright (c) Kurmo Rivex developers.
//
// Helpers of the schedule-service tests: executable scripts (the fake
// krvx64 and systemctl), waiting for something another thread or process
// does, and schedule files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/ScheduleData.h"

// Writes text to path with mode 0755.
void fn_v_WriteScript(const std::string& path, const std::string& text);

// Polls done every 20 ms; true as soon as it holds, false after timeoutMs.
bool fn_b_WaitUntil(const std::function<bool()>& done, int64_t timeoutMs = 10000);

// A fake krvx64 for folder dir (which also holds "schedule.ml"): appends
// "start <args> nice=<n> inode=<inode of schedule.ml>" to dir/"runs",
// copies dir/"desktop.ml" over "schedule.ml" when it exists (the desktop
// program saving meanwhile), sleeps the seconds in dir/"sleep" when that
// exists, then appends "end <args>" and exits with the code in dir/"fail"
// when that exists (else 0).
void fn_v_WriteFakeKrvx64(const std::string& dir);

// The lines of a file, without their line ends.
std::vector<std::string> fn_v_ReadLines(const std::string& path);

// An item repeating every day from start, next run at next.
CScheduleItem fn_x_MakeItem(int32_t id, const std::string& name, int64_t start, int64_t next);
