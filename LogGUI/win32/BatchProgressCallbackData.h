// Copyright (c) Kurmo Rivex developers.
//
// CBatchProgressCallbackData: the progress callback of a batch run, and the
// base of the desktop program's (CWin32ProgressCallbackData). It records
// the texts, ranges and positions the analysis thread reports, for anyone
// who asks, runs an attached CPU limiter at every position report and
// shows nothing. No Qt: a batch start never loads the toolkit.
//
// Positions are 64-bit, the bar 32-bit: ranges above 2^30 are shifted right
// by 20 bits before they reach the bar, positions the same way.
//
// Thread-safety: construct, start and destroy on the main thread; the
// display calls and the stop test may come from any one worker thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "foundation/Progress.h"

class CBatchProgressCallbackData : public CProgressCallbackData {
public:
    // limiter: not owned, may be null; started with cpuPercent.
    explicit CBatchProgressCallbackData(CCPUPercentControler* limiter = nullptr, double cpuPercent = 1.0);
    ~CBatchProgressCallbackData() override;

    void mfn_v_SetMessage(const std::string& text) override;
    void mfn_v_SetRange(int64_t low, int64_t high) override;
    void mfn_v_SetPos(int64_t position) override;
    // Starts the limiter. True.
    bool mfn_b_Start() override;

    // Bar values of a 64-bit range and position.
    static int32_t mfn_i_GetShift(int64_t low, int64_t high);
    static int32_t mfn_i_GetBarRange(int64_t low, int64_t high);
    static int32_t mfn_i_GetBarPos(int64_t low, int64_t high, int64_t position);

    // The values last reported (any thread).
    std::string mfn_s_GetMessage() const;
    void mfn_v_GetBar(int32_t& range, int32_t& pos) const;

protected:
    // Called on the reporting thread after each recorded change, before
    // the limiter runs. Nothing here.
    virtual void mfn_v_OnChange() {}

private:
    // Constant after construction.
    CCPUPercentControler* m_pLimiter;
    const double m_dCPUPercent;

    // Guarded by m_lock.
    mutable std::mutex m_lock;
    std::string m_sMessage;
    int64_t m_i64Low = 0;
    int64_t m_i64High = 0;
    int32_t m_iBarRange = 1;
    int32_t m_iBarPos = 0;
};
