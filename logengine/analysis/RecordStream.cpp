// Copyright (c) Kurmo Rivex developers.
#include "analysis/RecordStream.h"

#include <algorithm>
#include <cstring>

#include "analysis/LogFileManager.h"

namespace {

constexpr size_t kBatchRecords = 512;
constexpr size_t kBatchCount = 4;
constexpr size_t kTextBlockBytes = 262144;

// The slots that hold texts, in slot order.
struct CTextSlots {
    int32_t slots[CKField::kSlotCount];
    int32_t count = 0;
    CTextSlots() {
        for (int32_t type = 0; type < CKField::kSlotCount; ++type)
            if (fn_i_GetLogFieldKind(type) == emLFKText) slots[count++] = type;
    }
};

const CTextSlots& fn_x_TextSlots() {
    static const CTextSlots slots;
    return slots;
}

// The day number the analysis switches days by.
int64_t fn_i64_DayNumber(int64_t time) {
    return static_cast<uint32_t>(static_cast<uint64_t>(time)) / 86400;
}

}  // namespace

// Records with their texts copied into blocks that live as long as the batch.
struct CRecordStream::CBatch {
    kvector<CKField> records;
    kvector<size_t> checkpointAt;  // ascending record indexes
    kvector<kvector<CReadCheckpoint>> checkpoints;
    kvector<std::unique_ptr<char[]>> blocks;
    kvector<size_t> blockSizes;
    size_t block = 0;  // the block being filled
    size_t used = 0;   // bytes used in it
    int64_t totalLength = 0;
    int64_t analyzePos = 0;

    void mfn_v_Clear() {
        records.clear();
        checkpointAt.clear();
        checkpoints.clear();
        block = 0;
        used = 0;
    }
    // Room for bytes in one block.
    char* mfn_p_Take(size_t bytes) {
        while (block < blocks.size() && used + bytes > blockSizes[block]) {
            ++block;
            used = 0;
        }
        if (block == blocks.size()) {
            const size_t size = std::max(kTextBlockBytes, bytes);
            blocks.push_back(std::make_unique<char[]>(size));
            blockSizes.push_back(size);
            used = 0;
        }
        char* at = blocks[block].get() + used;
        used += bytes;
        return at;
    }
    // The record with its texts copied, each on its own: a reader's texts
    // need not lie in one buffer.
    void mfn_v_Add(const CKField& from) {
        records.push_back(from);
        CKField& record = records.back();
        const CTextSlots& text = fn_x_TextSlots();
        for (int32_t i = 0; i < text.count; ++i) {
            const char* source = record.mfn_psz_GetText(text.slots[i]);
            // The source's name is the manager's configuration text.
            if (!source || text.slots[i] == emLFFTLoadBalanceServerName) continue;
            const size_t bytes = std::strlen(source) + 1;
            char* copy = mfn_p_Take(bytes);
            std::memcpy(copy, source, bytes);
            record.mfn_v_SetText(text.slots[i], copy);
        }
    }
};

CRecordStream::CRecordStream(CLogFileManager& manager, bool threaded)
    : m_rManager(manager), m_bThreaded(threaded) {
    if (!m_bThreaded) return;
    m_i64TotalLength = m_rManager.mfn_i64_GetTotalLength();
    m_i64AnalyzePos = m_rManager.mfn_i64_GetAnalyzePos();
    for (size_t i = 0; i < kBatchCount; ++i) {
        m_vFree.push_back(std::make_unique<CBatch>());
        m_vFree.back()->records.reserve(kBatchRecords);
    }
}

CRecordStream::~CRecordStream() { mfn_v_Finish(); }

void CRecordStream::mfn_v_Finish() {
    m_bFinished = true;
    if (!m_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bCancel = true;
    }
    m_xChanged.notify_all();
    m_thread.join();
}

bool CRecordStream::mfn_b_Fill(CBatch& batch) {
    std::lock_guard<std::mutex> hold(m_xManagerLock);
    CLogFileManager& manager = m_rManager;
    batch.mfn_v_Clear();
    bool more = true;
    while (batch.records.size() < kBatchRecords) {
        const CKField* record = manager.mfn_p_GetNextRecord();
        if (!record) {
            more = false;
            break;
        }
        const int64_t day = fn_i64_DayNumber(record->mfn_i64_GetRecordTime());
        if (m_i64Produced % kCheckpointStep == 0 || day != m_i64LastDay) {
            batch.checkpointAt.push_back(batch.records.size());
            batch.checkpoints.push_back(manager.mfn_v_GetCheckpoints());
        }
        m_i64LastDay = day;
        ++m_i64Produced;
        batch.mfn_v_Add(*record);
    }
    batch.totalLength = manager.mfn_i64_GetTotalLength();
    batch.analyzePos = manager.mfn_i64_GetAnalyzePos();
    return more;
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
            // The records read before the exception go out first.
            error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_vReady.push_back(std::move(batch));
            if (!more) {
                m_bEnd = true;
                m_xError = error;
            }
        }
        m_xChanged.notify_all();
        if (!more) return;
    }
}

CKField* CRecordStream::mfn_p_Next() {
    if (m_bFinished) return nullptr;
    if (!m_bThreaded) return m_rManager.mfn_p_GetNextRecord();
    for (;;) {
        if (m_pCurrent && m_iNext < m_pCurrent->records.size()) return &m_pCurrent->records[m_iNext++];
        if (!m_bStarted) {
            m_bStarted = true;
            m_thread = std::thread([this] { mfn_v_Run(); });
        }
        std::unique_lock<std::mutex> guard(m_lock);
        if (m_pCurrent) {
            m_vFree.push_back(std::move(m_pCurrent));
            m_xChanged.notify_all();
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
        m_iNext = 0;
        m_i64TotalLength = m_pCurrent->totalLength;
        m_i64AnalyzePos = m_pCurrent->analyzePos;
    }
}

const kvector<CReadCheckpoint>* CRecordStream::mfn_p_Checkpoints() {
    if (!m_bThreaded) {
        m_vDirect = m_rManager.mfn_v_GetCheckpoints();
        return &m_vDirect;
    }
    if (!m_pCurrent || m_iNext == 0) return nullptr;
    const kvector<size_t>& at = m_pCurrent->checkpointAt;
    const auto found = std::lower_bound(at.begin(), at.end(), m_iNext - 1);
    if (found == at.end() || *found != m_iNext - 1) return nullptr;
    return &m_pCurrent->checkpoints[static_cast<size_t>(found - at.begin())];
}

void CRecordStream::mfn_v_GetReadStatesAt(const kvector<CReadCheckpoint>& checkpoints,
                                          kvector<CLogFileReadState>& states) {
    std::lock_guard<std::mutex> manager(m_xManagerLock);
    m_rManager.mfn_v_GetReadStatesAt(checkpoints, states);
}

int64_t CRecordStream::mfn_i64_TotalLength() {
    return m_bThreaded ? m_i64TotalLength : m_rManager.mfn_i64_GetTotalLength();
}

int64_t CRecordStream::mfn_i64_AnalyzePos() {
    return m_bThreaded ? m_i64AnalyzePos : m_rManager.mfn_i64_GetAnalyzePos();
}
