// Copyright (c) Kurmo Rivex developers.
#include "analysis/PreparedLines.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <system_error>

#include "analysis/LogLineScan.h"
#include "foundation/Prefetch.h"
#include "foundation/SpinWait.h"

namespace {

constexpr int kSpinRounds = 2000;
// The reader asks for the lines this many lines on as it takes one: they
// were written on another core.
constexpr size_t kPrefetchLines = 6;

// The first line that starts with "#Fields:" in [p, end), or end. A line
// starts at p or after a line end or NUL.
char* fn_pch_FindFieldsLine(char* p, char* end) {
    static constexpr char kFields[] = "#Fields:";
    for (char* at = p; at < end;) {
        at = static_cast<char*>(std::memchr(at, '#', static_cast<size_t>(end - at)));
        if (at == nullptr) return end;
        if ((at == p || logscan::fn_b_IsLineEndOrNul(at[-1])) && std::strncmp(at, kFields, sizeof(kFields) - 1) == 0)
            return at;
        ++at;
    }
    return end;
}

// One past the last "\n" in [p, end), or p when there is none.
char* fn_pch_AfterLastLineFeed(char* p, char* end) {
    const void* last = memrchr(p, '\n', static_cast<size_t>(end - p));
    return last != nullptr ? static_cast<char*>(const_cast<void*>(last)) + 1 : p;
}

}  // namespace

CPreparedLines::CPreparedLines(int threads, size_t shownBytes, int64_t windowLow, int64_t windowHigh)
    : m_iThreads(threads > 0 ? threads : 0),
      m_iShownBytes(shownBytes),
      m_i64WindowLow(windowLow),
      m_i64WindowHigh(windowHigh) {}

CPreparedLines::~CPreparedLines() { mfn_v_StopThreads(); }

void CPreparedLines::mfn_v_WaitIdle(std::unique_lock<std::mutex>& lock) {
    m_xIdle.wait(lock, [this] { return m_iBusy == 0; });
}

void CPreparedLines::mfn_v_StopThreads() {
    m_bStopped = true;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_xWork.notify_all();
    for (std::thread& thread : m_vThreads) thread.join();
    m_vThreads.clear();
}

void CPreparedLines::mfn_v_Drop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // No chunk is taken after this; the ones being cut finish.
    m_iNext.store(m_iCount, std::memory_order_relaxed);
    mfn_v_WaitIdle(lock);
    m_iCount = 0;
    m_iTakeChunk = m_iTakeLine = 0;
    m_pBase.reset();
}

bool CPreparedLines::mfn_b_Start(const CLogLineParser& format, int64_t timeShift, const std::shared_ptr<char[]>& base,
                                 char* p, char* limit, char* dataEnd) {
    if (m_bStopped) return false;
    char* end = fn_pch_AfterLastLineFeed(p, limit);
    end = fn_pch_FindFieldsLine(p, end);
    if (end <= p) return false;

    std::unique_lock<std::mutex> lock(m_mutex);
    // The workers of the region before may still be leaving it.
    mfn_v_WaitIdle(lock);
    m_pBase = base;
    m_pchDataEnd = dataEnd;
    m_i64TimeShift = timeShift;
    m_xFormat.mfn_v_CopyFormat(format);
    m_xOwn.mfn_v_CopyFormat(format);
    // Chunks end right after a line feed (or at the region's end).
    size_t count = 0;
    for (char* at = p; at < end; ++count) {
        char* cut = at + kChunkBytes < end
                        ? static_cast<char*>(std::memchr(at + kChunkBytes - 1, '\n',
                                                         static_cast<size_t>(end - (at + kChunkBytes - 1))))
                        : nullptr;
        cut = cut != nullptr ? cut + 1 : end;
        if (count == m_vChunks.size()) m_vChunks.push_back(std::make_unique<CChunk>());
        CChunk& chunk = *m_vChunks[count];
        chunk.begin = at;
        chunk.end = cut;
        chunk.lines.clear();
        chunk.texts.clear();
        chunk.error = nullptr;
        chunk.done.store(0, std::memory_order_relaxed);
        at = cut;
    }
    m_iCount = count;
    m_iTakeChunk = m_iTakeLine = 0;
    m_iNext.store(0, std::memory_order_relaxed);
    ++m_u64Generation;
    if (m_vThreads.empty() && !m_bStop && count > 1) {
        try {
            for (int i = 0; i < m_iThreads; ++i) m_vThreads.emplace_back([this] { mfn_v_Work(); });
        } catch (const std::system_error&) {
            // Fewer workers, or none: the reader cuts what they leave.
        }
    }
    lock.unlock();
    if (count > 1) m_xWork.notify_all();
    return true;
}

void CPreparedLines::mfn_v_Work() {
    CLogLineParser parser;
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_xWork.wait(lock, [&] { return m_bStop || m_u64Generation != seen; });
            if (m_bStop) return;
            seen = m_u64Generation;
            parser.mfn_v_CopyFormat(m_xFormat);
            ++m_iBusy;
        }
        while (mfn_b_CutNext(parser)) {}
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            --m_iBusy;
        }
        m_xIdle.notify_all();
    }
}

bool CPreparedLines::mfn_b_CutNext(CLogLineParser& parser) {
    const size_t index = m_iNext.fetch_add(1, std::memory_order_relaxed);
    if (index >= m_iCount) return false;
    mfn_v_Cut(index, parser);
    return true;
}

void CPreparedLines::mfn_v_Cut(size_t index, CLogLineParser& parser) {
    CChunk& chunk = *m_vChunks[index];
    try {
        mfn_v_CutLines(chunk, parser);
    } catch (...) {
        // Handed to the reader after the lines cut before it.
        chunk.error = std::current_exception();
    }
    chunk.done.store(1, std::memory_order_release);
    chunk.done.notify_all();
}

void CPreparedLines::mfn_v_CutLines(CChunk& chunk, CLogLineParser& parser) {
    char* const base = m_pBase.get();
    char* const dataEnd = m_pchDataEnd;
    int64_t lines = 0;  // counted by the line before
    char* p = chunk.begin;
    for (;;) {
        p = logscan::fn_pch_PassLineEnds(p, dataEnd, *p, lines);
        if (p >= chunk.end) break;
        if (*p == '#') {
            // A comment line, passed over as the reader passes it.
            p = std::min(logscan::fn_pch_FindLineEnd(p), dataEnd);
            continue;
        }
        CPreparedLine& line = chunk.lines.emplace_back();
        parser.mfn_v_ClearRecord();
        char lineEnd = '\0';
        char* const q = parser.mfn_pch_CutLine(p, dataEnd, m_i64TimeShift, lineEnd);
        line.record = parser.m_record;
        line.start = static_cast<uint32_t>(p - base);
        line.end = static_cast<uint32_t>(q - base);
        const int64_t time = parser.m_record.mfn_i64_GetRecordTime();
        if (time <= m_i64WindowLow || time >= m_i64WindowHigh) {
            line.text = static_cast<int32_t>(chunk.texts.size());
            chunk.texts.push_back(parser.mfn_s_RestoreLine(p, q, m_iShownBytes));
        }
        int64_t ended = 0;
        p = logscan::fn_pch_PassLineEnds(q, dataEnd, lineEnd, ended);
        line.next = static_cast<uint32_t>(p - base);
        line.ended = static_cast<int32_t>(ended);
    }
}

// The chunk the reader takes from, done; null when the region has no line
// left.
CPreparedLines::CChunk* CPreparedLines::mfn_p_TakeChunk() {
    while (m_iTakeChunk < m_iCount) {
        CChunk& chunk = *m_vChunks[m_iTakeChunk];
        if (chunk.done.load(std::memory_order_acquire) == 0) {
            // Cut the chunks nobody took yet, then wait for this one.
            while (chunk.done.load(std::memory_order_acquire) == 0 && mfn_b_CutNext(m_xOwn)) {}
            fn_b_SpinUntil(kSpinRounds, [&chunk] { return chunk.done.load(std::memory_order_acquire) != 0; });
            while (chunk.done.load(std::memory_order_acquire) == 0) chunk.done.wait(0, std::memory_order_acquire);
        }
        if (m_iTakeLine < chunk.lines.size()) return &chunk;
        if (chunk.error) {
            // What the reader's own cut would have thrown at this line.
            const std::exception_ptr error = chunk.error;
            mfn_v_Drop();
            std::rethrow_exception(error);
        }
        ++m_iTakeChunk;
        m_iTakeLine = 0;
    }
    // All taken: the buffer is the reader's alone again.
    if (m_pBase) mfn_v_Drop();
    return nullptr;
}

bool CPreparedLines::mfn_b_HasLines() { return mfn_p_TakeChunk() != nullptr; }

CPreparedLine* CPreparedLines::mfn_p_Take(const char* p) {
    CChunk* chunk = mfn_p_TakeChunk();
    if (chunk == nullptr) return nullptr;
    CPreparedLine& line = chunk->lines[m_iTakeLine];
    if (m_pBase.get() + line.start != p) return nullptr;
    if (m_iTakeLine + kPrefetchLines < chunk->lines.size()) {
        const char* ahead = reinterpret_cast<const char*>(&chunk->lines[m_iTakeLine + kPrefetchLines]);
        for (size_t offset = 0; offset < sizeof(CPreparedLine); offset += 64) fn_v_Prefetch(ahead + offset);
    }
    ++m_iTakeLine;
    return &line;
}

const std::string& CPreparedLines::mfn_r_Text(const CPreparedLine& line) const {
    return m_vChunks[m_iTakeChunk]->texts[static_cast<size_t>(line.text)];
}
