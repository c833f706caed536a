// Copyright (c) Kurmo Rivex developers.
//
// CRecordStream: the log file manager's records as the analysis takes them,
// one at a time and in the manager's order. Threaded, a reading thread
// takes the records from the manager ahead of the analysis and hands them
// over in batches, each record with copies of its texts (the source's name
// stays the manager's), so that reading and tokenizing run beside the
// counting. Direct, every call goes to the
// manager. Both give the same records in the same order.
//
// Read positions: the analysis asks where the readers stood before a record
// (a checkpoint, CLogFileManager::mfn_v_GetCheckpoints) only at a change of
// day and every kCheckpointStep records. The reading thread takes them at
// exactly those records: the first one, one whose time lies in another day
// number (time / 86400) than the record before, and each record whose index
// (from 0) is a multiple of kCheckpointStep.
//
// A record stays valid, and may be written through, until the next call of
// mfn_p_Next or the stream's end. Thread-safety: the stream's calls belong
// to one thread; while the reading thread runs, the manager is the stream's:
// the caller reaches it through mfn_v_GetReadStatesAt, or after mfn_v_Finish.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "analysis/LogFileReader.h"
#include "foundation/KContainers.h"
#include "statdb/KField.h"

class CLogFileManager;

class CRecordStream {
public:
    static constexpr int64_t kCheckpointStep = 10000;

    // threaded: a reading thread fetches ahead (started on the first call
    // of mfn_p_Next). The manager must outlive the stream.
    CRecordStream(CLogFileManager& manager, bool threaded);
    ~CRecordStream();
    CRecordStream(const CRecordStream&) = delete;
    CRecordStream& operator=(const CRecordStream&) = delete;

    // The next record, null at the end. An exception of the reading thread
    // passes here, after the records read before it.
    CKField* mfn_p_Next();
    // Where the readers stood before the record handed out last. Threaded,
    // only at the records the header names; null elsewhere.
    const kvector<CReadCheckpoint>* mfn_p_Checkpoints();
    // The manager's read states at checkpoints (mfn_v_GetReadStatesAt), taken
    // between two of the reading thread's batches.
    void mfn_v_GetReadStatesAt(const kvector<CReadCheckpoint>& checkpoints, kvector<CLogFileReadState>& states);
    // Progress, as the reading thread last saw it (threaded) or now.
    int64_t mfn_i64_TotalLength();
    int64_t mfn_i64_AnalyzePos();
    // Stops the reading thread and waits for it; the manager is then the
    // caller's again. The stream hands out nothing more.
    void mfn_v_Finish();

private:
    struct CBatch;
    void mfn_v_Run();
    bool mfn_b_Fill(CBatch& batch);

    // The caller's side: its batch, the next record in it, progress.
    CLogFileManager& m_rManager;
    const bool m_bThreaded;
    bool m_bStarted = false;
    bool m_bFinished = false;
    std::unique_ptr<CBatch> m_pCurrent;
    size_t m_iNext = 0;
    int64_t m_i64TotalLength = 0;
    int64_t m_i64AnalyzePos = 0;
    kvector<CReadCheckpoint> m_vDirect;  // direct: the last checkpoints asked for
    std::thread m_thread;

    // The hand-over, under m_lock; a cache line of its own, away from both
    // sides' hot members.
    alignas(64) std::mutex m_lock;
    std::condition_variable m_xChanged;
    kvector<std::unique_ptr<CBatch>> m_vFree;        // batches for the reading thread
    std::deque<std::unique_ptr<CBatch>> m_vReady;  // filled, oldest first
    bool m_bEnd = false;     // the reading thread filled its last batch
    bool m_bCancel = false;  // mfn_v_Finish asks the reading thread to stop
    std::exception_ptr m_xError;

    // The reading thread's side: held while it fills a batch, its record
    // count and the day number of its last record.
    alignas(64) std::mutex m_xManagerLock;
    int64_t m_i64Produced = 0;
    int64_t m_i64LastDay = -1;
};
