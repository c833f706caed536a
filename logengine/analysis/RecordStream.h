// Copyright (c) Kurmo Rivex developers.
//
// CRecordStream: the log file manager's records as the analysis takes them,
// one at a time, put back in time order within a bounded window. Each
// record is copied into the window, and from there into the batch it is
// handed out in; its texts stay in the reader's buffer they were cut from,
// which the stream holds until the batch is done with (a text from
// elsewhere is copied, the source's name stays the manager's). Threaded, a reading thread fills the batches ahead of
// the analysis, so that reading and tokenizing run beside the counting;
// direct, the caller's thread fills them when it needs the next one. Both
// give the same records in the same order with the same checkpoints.
//
// Order: web servers write a line when its request ends, stamped with the
// time it began, so lines run behind the newest time by up to the longest
// request; a rotated file's first lines may also precede the last lines of
// the file before it. The stream holds each record until the newest time
// seen is kReorderSeconds past it (or kReorderRecords records are held),
// and hands them out by time, equal times in the order read. A record
// behind a time already handed out cannot be put in place: it keeps its
// time and is handed out as if it came at the newest time seen, that is
// where the unsorted log has it. The readers leave a record less than
// kReorderSeconds behind its file's newest one its own time
// (CLogFileReader::kReorderWindow); further disorder keeps their handling.
//
// Read positions: the analysis asks where the readers stood before a record
// (a checkpoint, CLogFileManager::mfn_x_GetCheckpoints) only at a change of
// day and every kCheckpointStep records. The stream has one for the record
// it hands out as index k (from 0) when that is the first record, one whose
// time lies in another day number (time / 86400) than the record before, or
// k is a multiple of kCheckpointStep; and only when the k records handed
// out before it are exactly the first k the manager gave (a read position
// cannot leave out a record read before it nor take in one read after it).
// Around a midnight whose lines interleave there is then none: the caller
// keeps an earlier one.
//
// A record stays valid, and may be written through, until the next call of
// mfn_p_Next or the stream's end. Thread-safety: the stream's calls belong
// to one thread; while the reading thread runs, the manager is the stream's:
// the caller reaches it through mfn_r_ReadStates, or after mfn_v_Finish.
#pragma once

#include <atomic>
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
    // The reorder window: in log time, and at most this many records held.
    static constexpr int64_t kReorderSeconds = CLogFileReader::kReorderWindow;
    static constexpr size_t kReorderRecords = 65536;

    // threaded: a reading thread fetches ahead (started by mfn_v_Start or
    // the first call of mfn_p_Next); with prepareThreads, that many more
    // cut the lines ahead of it until the stream finishes
    // (CLogFileManager::mfn_v_PrepareLines). The manager must outlive the
    // stream.
    CRecordStream(CLogFileManager& manager, bool threaded, int prepareThreads = 0);
    ~CRecordStream();
    CRecordStream(const CRecordStream&) = delete;
    CRecordStream& operator=(const CRecordStream&) = delete;

    // Starts the reading thread (threaded); the manager is then the stream's.
    void mfn_v_Start();
    // The next record, null at the end. An exception of the reading (either
    // thread) passes here, after the records read before it.
    CKField* mfn_p_Next();
    // Where the readers stood before the record handed out last, at the
    // records the header names; null elsewhere.
    const kvector<CReadCheckpoint>* mfn_p_Checkpoints();
    // The manager's read states at those checkpoints
    // (CLogFileManager::mfn_v_GetReadStatesAt). A read state at a checkpoint
    // does not change as reading goes on: at a change of day, which asks for
    // them every time, the stream took them as it read the record, and they
    // are given without waiting for the reading thread; at the other
    // checkpoints (a copy of every item of every reader, for a rare memory
    // flush) they are taken into scratch now, between two of the reading
    // thread's batches. REQUIRES: mfn_p_Checkpoints is not null.
    const kvector<CLogFileReadState>& mfn_r_ReadStates(kvector<CLogFileReadState>& scratch);
    // Progress, as the last batch saw it.
    int64_t mfn_i64_TotalLength();
    int64_t mfn_i64_AnalyzePos();
    // Stops the reading thread and waits for it; the manager is then the
    // caller's again. The stream hands out nothing more.
    void mfn_v_Finish();

private:
    struct CBatch;
    class CReorder;
    // A checkpoint and, at a change of day, the read states at it.
    struct CTakenCheckpoint {
        kvector<CReadCheckpoint> at;
        bool hasStates = false;
        kvector<CLogFileReadState> states;
    };
    // The checkpoint of the record handed out last, or null.
    const CTakenCheckpoint* mfn_p_Taken() const;
    void mfn_v_Run();
    // Fills batch; false when the stream has nothing more after it. An
    // exception of the manager is kept in m_pReorder until the records read
    // before it are out.
    bool mfn_b_Fill(CBatch& batch);
    // Direct: fills the next batch on the caller's thread.
    void mfn_v_FillDirect();

    CLogFileManager& m_rManager;
    const bool m_bThreaded;
    const int m_iPrepareThreads;
    // The caller's side: its batch, the next record in it, progress; a
    // cache line of its own, written for each record.
    alignas(64) bool m_bStarted = false;
    bool m_bFinished = false;
    std::unique_ptr<CBatch> m_pCurrent;
    size_t m_iNext = 0;
    int64_t m_i64TotalLength = 0;
    int64_t m_i64AnalyzePos = 0;
    std::thread m_thread;

    // The hand-over, under m_lock; a cache line of its own, away from both
    // sides' hot members.
    alignas(64) std::mutex m_lock;
    std::condition_variable m_xChanged;
    kvector<std::unique_ptr<CBatch>> m_vFree;        // batches for the reading thread
    std::deque<std::unique_ptr<CBatch>> m_vReady;  // filled, oldest first
    bool m_bEnd = false;     // the last batch is filled
    // Set with a batch made ready or the end, so that the caller may look
    // without the lock before it waits.
    std::atomic<bool> m_bReadyHint{false};
    bool m_bCancel = false;  // mfn_v_Finish asks the reading thread to stop
    std::exception_ptr m_xError;

    // The reading side (the reading thread, or the caller when direct):
    // held while a batch is filled.
    alignas(64) std::mutex m_xManagerLock;
    std::unique_ptr<CReorder> m_pReorder;
    size_t m_iBatchLimit;  // records in the next batch
};
