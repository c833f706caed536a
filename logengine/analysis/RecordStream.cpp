// Copyright (c) Kurmo Rivex developers.
#include "analysis/RecordStream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "analysis/LogFileManager.h"
#include "foundation/SpinWait.h"

namespace {

constexpr size_t kBatchRecords = 4096;
constexpr size_t kFirstBatchRecords = 256;
constexpr size_t kBatchCount = 4;
constexpr size_t kTextBlockBytes = 262144;

// The slots that hold texts the stream copies, in slot order: the source's
// name is the manager's configuration text.
struct CTextSlots {
    int32_t slots[CKField::kSlotCount];
    int32_t count = 0;
    CTextSlots() {
        for (int32_t type = 0; type < CKField::kSlotCount; ++type)
            if (fn_i_GetLogFieldKind(type) == emLFKText && type != emLFFTLoadBalanceServerName) slots[count++] = type;
    }
};

const CTextSlots& fn_x_TextSlots() {
    static const CTextSlots slots;
    return slots;
}

constexpr int kSpinRounds = 4000;

// The day number the analysis switches days by.
int64_t fn_i64_DayNumber(int64_t time) {
    return static_cast<uint32_t>(static_cast<uint64_t>(time)) / 86400;
}

}  // namespace

// Records handed out, side by side in the order the caller reads them (the
// reading thread's copies stream to the caller's cache); their texts stay in
// the reorder window's blocks until the batch is filled again. Cache lines
// of its own: the two threads write to different batches.
struct alignas(64) CRecordStream::CBatch {
    kvector<CKField> records;
    kvector<uint32_t> textBlocks;  // per record, its texts' block; kNoBlock: none
    kvector<size_t> checkpointAt;  // ascending record indexes
    kvector<CTakenCheckpoint> checkpoints;
    int64_t totalLength = 0;
    int64_t analyzePos = 0;
};

// The reorder window over the manager's records: held records with their
// texts, ordered by (key, read index): records read in that order (nearly
// all) wait in a queue, the others in a heap; the earlier front of the two
// goes first. Also what a checkpoint needs. On cache lines of its own, as
// each held record is: the caller reads the batches beside it. Used on
// the reading side alone. Nothing is allocated per record once the window
// has grown to its size.
class alignas(64) CRecordStream::CReorder {
public:
    // Reads the manager's next record into the window; false at its end or
    // after an exception (kept in m_xError).
    bool mfn_b_ReadOne(CLogFileManager& manager) {
        const CKField* record = nullptr;
        try {
            record = manager.mfn_p_GetNextRecord();
        } catch (...) {
            m_xError = std::current_exception();
        }
        if (!record) {
            m_bEnded = true;
            return false;
        }
        mfn_v_Hold(manager, *record);
        return true;
    }
    bool mfn_b_Ended() const { return m_bEnded; }
    bool mfn_b_Empty() const { return m_vHeap.empty() && m_u64QueueHead == m_u64QueueTail; }
    // A record may go: the newest time is the window past it, the window is
    // full, or nothing more comes.
    bool mfn_b_Ready() const {
        const size_t queued = static_cast<size_t>(m_u64QueueTail - m_u64QueueHead);
        if (queued == 0 && m_vHeap.empty()) return false;
        if (m_bEnded || queued + m_vHeap.size() > kReorderRecords) return true;
        const int64_t limit = m_i64Newest - kReorderSeconds;
        return (queued > 0 && mfn_r_QueueFront().key <= limit) || (!m_vHeap.empty() && m_vHeap.front().key <= limit);
    }
    // Copies the earliest held record to batch, with its checkpoint when it
    // has one, and frees its slot; its texts stay where they are. REQUIRES:
    // !mfn_b_Empty().
    void mfn_v_Release(CBatch& batch);
    // Empties batch: the texts of its records may go.
    void mfn_v_Recycle(CBatch& batch) {
        for (const uint32_t block : batch.textBlocks)
            if (block != kNoBlock) mfn_v_FreeText(block);
        batch.records.clear();
        batch.textBlocks.clear();
        batch.checkpointAt.clear();
        batch.checkpoints.clear();
    }
    static constexpr uint32_t kNoBlock = 0xffffffffu;
    std::exception_ptr mfn_x_TakeError() { return std::exchange(m_xError, nullptr); }

private:
    struct alignas(64) CHeld {
        CKField record;
        uint64_t index = 0;  // read index
        uint32_t block = 0;  // its texts' block, or kNoBlock
    };
    struct CEntry {
        int64_t key;
        uint64_t index;
        uint32_t slot;
    };
    // A min-heap by key, then read index (a functor, so that the heap
    // operations inline it).
    struct CAfter {
        bool operator()(const CEntry& a, const CEntry& b) const {
            return a.key != b.key ? a.key > b.key : a.index > b.index;
        }
    };
    struct CBlock {
        std::unique_ptr<char[]> bytes;
        size_t size = 0;
        size_t used = 0;
        size_t live = 0;  // records with texts here, held or in a batch not yet recycled
        // Or a reader's buffer whose records' texts stay where the reader
        // cut them: held while live.
        std::shared_ptr<char[]> line;
    };

    void mfn_v_Hold(CLogFileManager& manager, const CKField& record);
    char* mfn_p_TakeText(size_t bytes, uint32_t& block);
    void mfn_v_FreeText(uint32_t block);
    // The block of the reader's buffer line: a held record's texts stay
    // there.
    uint32_t mfn_u_LineBlock(const std::shared_ptr<char[]>& line);
    void mfn_v_MarkReleased(uint64_t index);
    const CEntry& mfn_r_QueueFront() const { return m_vQueue[m_u64QueueHead & (m_vQueue.size() - 1)]; }
    void mfn_v_GrowQueue();

    // Held records; a freed slot is the next one taken, so that the slots in
    // use stay few and in the reading thread's cache.
    std::deque<CHeld> m_vSlots;
    kvector<uint32_t> m_vFreeSlots;
    kvector<CEntry> m_vHeap;
    // The queue, a ring over [m_u64QueueHead, m_u64QueueTail).
    kvector<CEntry> m_vQueue = kvector<CEntry>(1024);
    uint64_t m_u64QueueHead = 0;
    uint64_t m_u64QueueTail = 0;
    kvector<CBlock> m_vBlocks;
    kvector<uint32_t> m_vFreeBlocks;
    uint32_t m_uFillBlock = kNoBlock;
    kvector<uint32_t> m_vFreeLineBlocks;
    uint32_t m_uLineBlock = kNoBlock;  // the block of the buffer read last

    static constexpr int64_t kNoTime = std::numeric_limits<int64_t>::min() / 2;
    int64_t m_i64Newest = kNoTime;  // the newest time read
    int64_t m_i64Floor = kNoTime;   // the key handed out last
    bool m_bEnded = false;
    std::exception_ptr m_xError;

    // Read and released records, by read index: m_vReleased is a ring over
    // [m_u64Lowest, m_u64Read) (1: released), m_u64Lowest the first not
    // released.
    uint64_t m_u64Read = 0;
    uint64_t m_u64Released = 0;
    uint64_t m_u64Lowest = 0;
    kvector<uint8_t> m_vReleased = kvector<uint8_t>(1024, 0);
    // Checkpoints taken as records were read, by read index; the day number
    // of the last record read and of the last one handed out.
    std::deque<std::pair<uint64_t, CTakenCheckpoint>> m_vTaken;
    int64_t m_i64ReadDay = -1;
    int64_t m_i64OutDay = -1;
};

char* CRecordStream::CReorder::mfn_p_TakeText(size_t bytes, uint32_t& block) {
    if (m_uFillBlock != kNoBlock) {
        CBlock& fill = m_vBlocks[m_uFillBlock];
        if (fill.used + bytes <= fill.size) {
            block = m_uFillBlock;
            ++fill.live;
            char* at = fill.bytes.get() + fill.used;
            fill.used += bytes;
            return at;
        }
        // Full: it goes back to the free blocks once its records are out.
        const uint32_t full = m_uFillBlock;
        m_uFillBlock = kNoBlock;
        if (fill.live == 0) {
            fill.used = 0;
            m_vFreeBlocks.push_back(full);
        }
    }
    uint32_t next = static_cast<uint32_t>(m_vBlocks.size());
    for (size_t i = m_vFreeBlocks.size(); i-- > 0;) {
        if (m_vBlocks[m_vFreeBlocks[i]].size >= bytes) {
            next = m_vFreeBlocks[i];
            m_vFreeBlocks.erase(m_vFreeBlocks.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    if (next == m_vBlocks.size()) {
        m_vBlocks.emplace_back();
        m_vBlocks.back().size = std::max(kTextBlockBytes, bytes);
        m_vBlocks.back().bytes = std::make_unique<char[]>(m_vBlocks.back().size);
    }
    m_uFillBlock = next;
    m_vBlocks[next].used = 0;
    m_vBlocks[next].live = 0;
    return mfn_p_TakeText(bytes, block);
}

void CRecordStream::CReorder::mfn_v_FreeText(uint32_t block) {
    CBlock& held = m_vBlocks[block];
    if (held.live > 0) --held.live;
    if (held.line) {
        // Let go at once, so that the reader may read into it again.
        if (held.live == 0) {
            held.line.reset();
            m_vFreeLineBlocks.push_back(block);
            if (block == m_uLineBlock) m_uLineBlock = kNoBlock;
        }
        return;
    }
    if (held.live == 0 && block != m_uFillBlock) {
        held.used = 0;
        m_vFreeBlocks.push_back(block);
    }
}

uint32_t CRecordStream::CReorder::mfn_u_LineBlock(const std::shared_ptr<char[]>& line) {
    if (m_uLineBlock != kNoBlock && m_vBlocks[m_uLineBlock].line == line) return m_uLineBlock;
    if (!m_vFreeLineBlocks.empty()) {
        m_uLineBlock = m_vFreeLineBlocks.back();
        m_vFreeLineBlocks.pop_back();
    } else {
        m_uLineBlock = static_cast<uint32_t>(m_vBlocks.size());
        m_vBlocks.emplace_back();
    }
    m_vBlocks[m_uLineBlock].line = line;
    m_vBlocks[m_uLineBlock].live = 0;
    return m_uLineBlock;
}

void CRecordStream::CReorder::mfn_v_Hold(CLogFileManager& manager, const CKField& record) {
    const uint64_t index = m_u64Read++;
    const int64_t time = record.mfn_i64_GetRecordTime();
    // Where a read position can stand before this record.
    const int64_t day = fn_i64_DayNumber(time);
    const bool newDay = day != m_i64ReadDay;
    if (newDay || index % static_cast<uint64_t>(kCheckpointStep) == 0) {
        CTakenCheckpoint& taken = m_vTaken.emplace_back(index, CTakenCheckpoint()).second;
        taken.at = manager.mfn_x_GetCheckpoints();
        // At a change of day the read states too, while the manager is the
        // reading side's: the caller would wait for a batch to be filled to
        // take them.
        if (newDay) {
            manager.mfn_v_GetReadStatesAt(taken.at, taken.states);
            taken.hasStates = true;
        }
    }
    m_i64ReadDay = day;

    // A record behind what was handed out goes where the log has it.
    int64_t key = time;
    if (time < m_i64Floor) {
        key = m_i64Newest;
    } else {
        m_i64Newest = std::max(m_i64Newest, time);
    }

    if (index - m_u64Lowest >= m_vReleased.size()) {
        kvector<uint8_t> grown(m_vReleased.size() * 2, 0);
        const uint64_t oldMask = m_vReleased.size() - 1, newMask = grown.size() - 1;
        for (uint64_t i = m_u64Lowest; i < index; ++i) grown[i & newMask] = m_vReleased[i & oldMask];
        m_vReleased.swap(grown);
    }
    m_vReleased[index & (m_vReleased.size() - 1)] = 0;

    uint32_t slot;
    if (!m_vFreeSlots.empty()) {
        slot = m_vFreeSlots.back();
        m_vFreeSlots.pop_back();
    } else {
        slot = static_cast<uint32_t>(m_vSlots.size());
        m_vSlots.emplace_back();
    }
    CHeld& held = m_vSlots[slot];
    held.record = record;
    held.index = index;
    // The texts: where the reader cut them from its buffer, which is then
    // held (nearly always); otherwise copied, one after the other in one
    // block.
    const CTextSlots& text = fn_x_TextSlots();
    const char* lineBegin = nullptr;
    const char* lineEnd = nullptr;
    const std::shared_ptr<char[]>* line = manager.mfn_p_GetRecordLine(lineBegin, lineEnd);
    bool inLine = line != nullptr && *line;
    for (int32_t i = 0; inLine && i < text.count; ++i) {
        const char* source = record.mfn_psz_GetText(text.slots[i]);
        inLine = source == nullptr || (source >= lineBegin && source <= lineEnd);
    }
    if (inLine) {
        held.block = mfn_u_LineBlock(*line);
        ++m_vBlocks[held.block].live;
    } else {
        size_t lengths[CKField::kSlotCount];
        size_t bytes = 0;
        for (int32_t i = 0; i < text.count; ++i) {
            const char* source = record.mfn_psz_GetText(text.slots[i]);
            lengths[i] = source ? std::strlen(source) + 1 : 0;
            bytes += lengths[i];
        }
        held.block = kNoBlock;
        char* to = bytes > 0 ? mfn_p_TakeText(bytes, held.block) : nullptr;
        for (int32_t i = 0; i < text.count; ++i) {
            if (lengths[i] == 0) continue;
            std::memcpy(to, record.mfn_psz_GetText(text.slots[i]), lengths[i]);
            held.record.mfn_v_SetText(text.slots[i], to);
            to += lengths[i];
        }
    }
    // After the queue's last record: it joins the queue.
    const bool inOrder = m_u64QueueHead == m_u64QueueTail ||
                         m_vQueue[(m_u64QueueTail - 1) & (m_vQueue.size() - 1)].key <= key;
    if (inOrder) {
        if (m_u64QueueTail - m_u64QueueHead == m_vQueue.size()) mfn_v_GrowQueue();
        CEntry& last = m_vQueue[m_u64QueueTail++ & (m_vQueue.size() - 1)];
        last.key = key;
        last.index = index;
        last.slot = slot;
    } else {
        m_vHeap.push_back({key, index, slot});
        std::push_heap(m_vHeap.begin(), m_vHeap.end(), CAfter());
    }
}

void CRecordStream::CReorder::mfn_v_GrowQueue() {
    kvector<CEntry> grown(m_vQueue.size() * 2);
    const uint64_t oldMask = m_vQueue.size() - 1, newMask = grown.size() - 1;
    for (uint64_t i = m_u64QueueHead; i < m_u64QueueTail; ++i) grown[i & newMask] = m_vQueue[i & oldMask];
    m_vQueue.swap(grown);
}

void CRecordStream::CReorder::mfn_v_MarkReleased(uint64_t index) {
    const uint64_t mask = m_vReleased.size() - 1;
    m_vReleased[index & mask] = 1;
    ++m_u64Released;
    while (m_u64Lowest < m_u64Read && m_vReleased[m_u64Lowest & mask]) ++m_u64Lowest;
}

void CRecordStream::CReorder::mfn_v_Release(CBatch& batch) {
    CEntry entry;
    if (m_u64QueueHead != m_u64QueueTail && (m_vHeap.empty() || CAfter()(m_vHeap.front(), mfn_r_QueueFront()))) {
        entry = mfn_r_QueueFront();
        ++m_u64QueueHead;
    } else {
        std::pop_heap(m_vHeap.begin(), m_vHeap.end(), CAfter());
        entry = m_vHeap.back();
        m_vHeap.pop_back();
    }
    CHeld& held = m_vSlots[entry.slot];
    m_i64Floor = entry.key;

    const uint64_t out = m_u64Released;
    const int64_t day = fn_i64_DayNumber(held.record.mfn_i64_GetRecordTime());
    const bool wanted = out % static_cast<uint64_t>(kCheckpointStep) == 0 || day != m_i64OutDay;
    m_i64OutDay = day;
    while (!m_vTaken.empty() && m_vTaken.front().first < out) m_vTaken.pop_front();
    // The records out so far are the first ones read: the readers' position
    // before the record read as number out stands before this one.
    if (wanted && m_u64Lowest == out && !m_vTaken.empty() && m_vTaken.front().first == out) {
        batch.checkpointAt.push_back(batch.records.size());
        batch.checkpoints.push_back(std::move(m_vTaken.front().second));
        m_vTaken.pop_front();
    }
    batch.records.push_back(held.record);
    batch.textBlocks.push_back(held.block);
    mfn_v_MarkReleased(held.index);
    m_vFreeSlots.push_back(entry.slot);
}

CRecordStream::CRecordStream(CLogFileManager& manager, bool threaded, int prepareThreads)
    : m_rManager(manager), m_bThreaded(threaded), m_iPrepareThreads(threaded ? prepareThreads : 0),
      m_pReorder(std::make_unique<CReorder>()),
      m_iBatchLimit(std::min(kFirstBatchRecords, kBatchRecords)) {
    m_i64TotalLength = m_rManager.mfn_i64_GetTotalLength();
    m_i64AnalyzePos = m_rManager.mfn_i64_GetAnalyzePos();
    if (m_iPrepareThreads > 0) m_rManager.mfn_v_PrepareLines(m_iPrepareThreads);
    const size_t batches = m_bThreaded ? kBatchCount : 1;
    for (size_t i = 0; i < batches; ++i) {
        m_vFree.push_back(std::make_unique<CBatch>());
        m_vFree.back()->records.reserve(kBatchRecords);
        m_vFree.back()->textBlocks.reserve(kBatchRecords);
    }
}

CRecordStream::~CRecordStream() { mfn_v_Finish(); }

void CRecordStream::mfn_v_Start() {
    if (!m_bThreaded || m_bStarted || m_bFinished) return;
    m_bStarted = true;
    m_thread = std::thread([this] { mfn_v_Run(); });
}

void CRecordStream::mfn_v_Finish() {
    m_bFinished = true;
    if (m_thread.joinable()) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_bCancel = true;
        }
        m_xChanged.notify_all();
        m_thread.join();
    }
    if (m_iPrepareThreads > 0) m_rManager.mfn_v_PrepareLines(0);
}

bool CRecordStream::mfn_b_Fill(CBatch& batch) {
    std::lock_guard<std::mutex> hold(m_xManagerLock);
    // Read once: the caller writes beside it.
    CLogFileManager& manager = m_rManager;
    CReorder& window = *m_pReorder;
    window.mfn_v_Recycle(batch);
    // The first batches are short, so that the caller starts early.
    const size_t limit = m_iBatchLimit;
    m_iBatchLimit = std::min(kBatchRecords, 2 * m_iBatchLimit);
    while (batch.records.size() < limit) {
        if (window.mfn_b_Ready()) {
            window.mfn_v_Release(batch);
        } else if (window.mfn_b_Ended() || !window.mfn_b_ReadOne(manager)) {
            if (window.mfn_b_Empty()) break;
        }
    }
    batch.totalLength = manager.mfn_i64_GetTotalLength();
    batch.analyzePos = manager.mfn_i64_GetAnalyzePos();
    return !(window.mfn_b_Ended() && window.mfn_b_Empty());
}

void CRecordStream::mfn_v_Run() {
    for (;;) {
        std::unique_ptr<CBatch> batch;
        {
            std::unique_lock<std::mutex> guard(m_lock);
            m_xChanged.wait(guard, [this] { return m_bCancel || !m_vFree.empty(); });
            if (m_bCancel) return;
            batch = std::move(m_vFree.back());
            m_vFree.pop_back();
        }
        bool more = false;
        std::exception_ptr error;
        try {
            more = mfn_b_Fill(*batch);
        } catch (...) {
            error = std::current_exception();
        }
        // The records read before the exception go out first.
        if (!more && !error) error = m_pReorder->mfn_x_TakeError();
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_vReady.push_back(std::move(batch));
            m_bReadyHint.store(true, std::memory_order_release);
            if (!more) {
                m_bEnd = true;
                // Moved: the reading thread keeps no hold on the exception,
                // which the caller may rethrow and free at once.
                m_xError = std::move(error);
            }
        }
        m_xChanged.notify_all();
        if (!more) return;
    }
}

void CRecordStream::mfn_v_FillDirect() {
    if (!m_pCurrent) {
        m_pCurrent = std::move(m_vFree.back());
        m_vFree.pop_back();
    }
    bool more = false;
    try {
        more = mfn_b_Fill(*m_pCurrent);
    } catch (...) {
        m_pCurrent->records.clear();
        m_xError = std::current_exception();
    }
    if (!more) {
        m_bEnd = true;
        if (!m_xError) m_xError = m_pReorder->mfn_x_TakeError();
    }
    m_iNext = 0;
    m_i64TotalLength = m_pCurrent->totalLength;
    m_i64AnalyzePos = m_pCurrent->analyzePos;
}

CKField* CRecordStream::mfn_p_Next() {
    if (m_bFinished) return nullptr;
    for (;;) {
        if (m_pCurrent && m_iNext < m_pCurrent->records.size()) return &m_pCurrent->records[m_iNext++];
        if (!m_bThreaded) {
            if (!m_bEnd) {
                mfn_v_FillDirect();
                continue;
            }
            m_bFinished = true;
            if (std::exception_ptr error = std::exchange(m_xError, nullptr)) std::rethrow_exception(error);
            return nullptr;
        }
        mfn_v_Start();
        std::unique_lock<std::mutex> guard(m_lock);
        if (m_pCurrent) {
            m_vFree.push_back(std::move(m_pCurrent));
            m_xChanged.notify_all();
        }
        if (!m_bEnd && m_vReady.empty()) {
            // The next batch is often close: a short spin spares the sleep
            // and the wake-up.
            guard.unlock();
            fn_b_SpinUntil(kSpinRounds, [this] { return m_bReadyHint.load(std::memory_order_acquire); });
            guard.lock();
        }
        m_xChanged.wait(guard, [this] { return m_bEnd || !m_vReady.empty(); });
        if (m_vReady.empty()) {
            m_bFinished = true;
            if (std::exception_ptr error = std::exchange(m_xError, nullptr)) {
                guard.unlock();
                std::rethrow_exception(error);
            }
            return nullptr;
        }
        m_pCurrent = std::move(m_vReady.front());
        m_vReady.pop_front();
        m_bReadyHint.store(!m_vReady.empty(), std::memory_order_relaxed);
        m_iNext = 0;
        m_i64TotalLength = m_pCurrent->totalLength;
        m_i64AnalyzePos = m_pCurrent->analyzePos;
    }
}

const CRecordStream::CTakenCheckpoint* CRecordStream::mfn_p_Taken() const {
    if (!m_pCurrent || m_iNext == 0) return nullptr;
    const kvector<size_t>& at = m_pCurrent->checkpointAt;
    const auto found = std::lower_bound(at.begin(), at.end(), m_iNext - 1);
    if (found == at.end() || *found != m_iNext - 1) return nullptr;
    return &m_pCurrent->checkpoints[static_cast<size_t>(found - at.begin())];
}

const kvector<CReadCheckpoint>* CRecordStream::mfn_p_Checkpoints() {
    const CTakenCheckpoint* taken = mfn_p_Taken();
    return taken ? &taken->at : nullptr;
}

const kvector<CLogFileReadState>& CRecordStream::mfn_r_ReadStates(kvector<CLogFileReadState>& scratch) {
    const CTakenCheckpoint& taken = *mfn_p_Taken();
    if (taken.hasStates) return taken.states;
    std::lock_guard<std::mutex> manager(m_xManagerLock);
    m_rManager.mfn_v_GetReadStatesAt(taken.at, scratch);
    return scratch;
}

int64_t CRecordStream::mfn_i64_TotalLength() { return m_i64TotalLength; }

int64_t CRecordStream::mfn_i64_AnalyzePos() { return m_i64AnalyzePos; }
