// Copyright (c) Kurmo Rivex developers.
#include "statdb/KField.h"

#include <limits>

namespace {

// clang-format off
constexpr int32_t kFieldKinds[CKField::kSlotCount] = {
    emLFKText,       // 0  remote host
    emLFKText,       // 1  remote log name
    emLFKText,       // 2  remote user name
    emLFKText,       // 3  site name
    emLFKText,       // 4  server name
    emLFKText,       // 5  log source name
    emLFKText,       // 6  host asked for
    emLFKText,       // 7  server address
    emLFKText,       // 8  server port
    emLFKText,       // 9  method
    emLFKText,       // 10 request protocol
    emLFKText,       // 11 protocol version
    emLFKDateTime,   // 12 bracketed date and time
    emLFKTimeOfDay,  // 13 time of day
    emLFKDate,       // 14 date
    emLFKInteger,    // 15 total bytes
    emLFKInteger,    // 16 bytes sent
    emLFKInteger,    // 17 bytes received
    emLFKText,       // 18 request line
    emLFKText,       // 19 query
    emLFKText,       // 20 URL with query
    emLFKText,       // 21 URL stem
    emLFKText,       // 22 status
    emLFKText,       // 23 sub-status
    emLFKText,       // 24 Windows status
    emLFKText,       // 25 service
    emLFKInteger,    // 26 time taken, ms
    emLFKText,       // 27 referrer
    emLFKText,       // 28 user agent
    emLFKText,       // 29 cookie
    emLFKText,       // 30 process id
    emLFKInteger,    // 31 time taken, us
    emLFKInteger,    // 32 time taken, s
};
// clang-format on

}  // namespace

int32_t fn_i_GetLogFieldKind(int32_t type) { return CKField::mfn_b_HasSlot(type) ? kFieldKinds[type] : -1; }

void CKField::mfn_v_Complete(int64_t timeShift) {
    const int64_t date = mfn_i64_GetTime(emLFFTDate);
    if (date != 0) mfn_v_SetTime(emLFFTCLFTime, date + mfn_i_GetInt(emLFFTTime));

    if (mfn_i_GetInt(emLFFTBytes) == 0) {
        const int64_t sent = mfn_i_GetInt(emLFFTSCBytes);
        const int64_t received = mfn_i_GetInt(emLFFTCSBytes);
        if (sent != 0 || received != 0) {
            // Two saturated counts must not wrap into a negative total.
            const int64_t sum = sent + received;
            constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
            constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
            mfn_v_SetInt(emLFFTBytes, static_cast<int32_t>(sum > kMax ? kMax : (sum < kMin ? kMin : sum)));
        }
    }

    mfn_v_SetTime(emLFFTCLFTime, mfn_i64_GetTime(emLFFTCLFTime) + timeShift);
}
