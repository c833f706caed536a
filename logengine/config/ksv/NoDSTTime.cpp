// Copyright (c) Kurmo Rivex developers.
#include "config/ksv/NoDSTTime.h"

#include <ctime>

#include "foundation/KTime.h"

// Converts by way of local calendar fields, so the result keeps the wall-clock reading of the
// moment, not its UTC offset.
int64_t fn_i64_GetNoDSTTime(int64_t& result, int64_t cTime) {
    const time_t t = static_cast<time_t>(cTime);
    std::tm local{};
    result = 0;
    if (localtime_r(&t, &local) == nullptr) return result;
    const int64_t time = fn_i64_MakeTime(local);
    result = time == -1 ? 0 : time;
    return result;
}
