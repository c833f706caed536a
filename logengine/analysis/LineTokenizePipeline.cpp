// Copyright (c) Kurmo Rivex developers.
#include "analysis/LineTokenizePipeline.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <type_traits>

#include "analysis/LogLineScan.h"

namespace {

// A first chunk small enough that the owner soon has its first record, the
// others large enough that handing them out costs nothing.
constexpr int64_t kFirstChunkBytes = 16384;
constexpr int64_t kChunkBytes = 131072;

inline bool fn_b_IsLineEndOrNul(char c) { return c == '\n' || c == '\r' || c == '\0'; }

// Where the line after a "\n" at p starts: the line ends and NULs after it
// passed, up to end.
char* fn_pch_AfterLineEnds(char* p, char* end) {
    while (p < end && fn_b_IsLineEndOrNul(*p)) ++p;
    return p;
}

}  // namespace

struct CLineTokenizePipeline::SChunk {
    CLogLineParser parser;
    int64_t timeShift = 0;
    char* begin = nullptr;
    char* end = nullptr;      // a line start, or the data end
    char* dataEnd = nullptr;
    std::vector<SLine> lines;  // capacity kept across regions
    std::atomic<int> done{0};

    void mfn_v_Run();
};

namespace {

// The worker threads of all pipelines: chunks in, done flags out.
class CTokenizeThreads {
public:
    static CTokenizeThreads& mfn_x_Get() {
        static CTokenizeThreads threads;
        return threads;
    }
    ~CTokenizeThreads() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bStop = true;
        }
        m_cv.notify_all();
        for (std::thread& t : m_vThreads) t.join();
    }
    void mfn_v_Post(CLineTokenizePipeline::SChunk* const* chunks, int32_t count, int32_t threads) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            while (static_cast<int32_t>(m_vThreads.size()) < threads)
                m_vThreads.emplace_back([this] { mfn_v_Loop(); });
            for (int32_t i = 0; i < count; ++i) m_queue.push_back(chunks[i]);
        }
        m_cv.notify_all();
    }

private:
    void mfn_v_Loop() {
        for (;;) {
            CLineTokenizePipeline::SChunk* chunk = nullptr;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_cv.wait(lock, [this] { return m_bStop || !m_queue.empty(); });
                if (m_queue.empty()) return;
                chunk = m_queue.front();
                m_queue.pop_front();
            }
            chunk->mfn_v_Run();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<CLineTokenizePipeline::SChunk*> m_queue;  // guarded by m_mutex
    std::vector<std::thread> m_vThreads;                 // guarded by m_mutex
    bool m_bStop = false;                                // guarded by m_mutex
};

}  // namespace

// The reader's per-line steps (CLogFileReader::mfn_v_TakeLine and the
// record completion of mfn_b_ReadLine) over the chunk's lines.
void CLineTokenizePipeline::SChunk::mfn_v_Run() {
    lines.clear();
    char* p = begin;
    while (p < end) {
        CKField& record = parser.m_record;
        record.mfn_v_Clear();
        bool lineEnded = false;
        char* q = parser.mfn_pch_TokenizeLine(p, lineEnded);
        if (q > dataEnd) q = dataEnd;
        char c = parser.m_cLineEnd;
        if (!lineEnded) {
            q = logscan::fn_pch_FindLineEnd(q);
            if (q > dataEnd) q = dataEnd;
            c = *q;
        }
        // The line ends after the line, as the reader passes them; the byte
        // at an inner chunk's end is the next chunk's (another thread's) and
        // is known to start a line.
        int64_t ended = 0;
        if (fn_b_IsLineEndOrNul(c)) {
            while (q < end && fn_b_IsLineEndOrNul(c)) {
                const char next = (q + 1 < end || end == dataEnd) ? q[1] : 'x';
                ended += c == '\n' || (c == '\r' && next != '\n');
                ++q;
                c = next;
            }
        }
        record.mfn_v_Complete(timeShift);
        if (parser.m_bImpossibleTime) {
            parser.m_bImpossibleTime = false;
            record.mfn_v_SetTime(emLFFTCLFTime, 0);
        }
        lines.push_back(SLine{record, p, q, ended});
        p = q;
    }
    done.store(1, std::memory_order_release);
    done.notify_one();
}

CLineTokenizePipeline::CLineTokenizePipeline(int32_t threads) : m_iThreads(threads < 1 ? 1 : threads) {}

CLineTokenizePipeline::~CLineTokenizePipeline() { mfn_v_WaitAll(); }

void CLineTokenizePipeline::mfn_v_WaitAll() {
    for (int32_t i = 0; i < m_iChunkCount; ++i) m_vChunks[static_cast<size_t>(i)]->done.wait(0, std::memory_order_acquire);
}

void CLineTokenizePipeline::mfn_v_Drop() {
    mfn_v_WaitAll();
    m_iChunkCount = 0;
    m_iChunk = 0;
    m_iLine = 0;
}

bool CLineTokenizePipeline::mfn_b_Start(const CLogLineParser& settings, int64_t timeShift, char* start, char* dataEnd,
                                        bool full) {
    mfn_v_Drop();
    if (start == nullptr || start >= dataEnd) return false;
    // The region's end: after the last "\n" of a full buffer (its last line
    // may be cut), and before a line that may be a comment (any "#" right
    // after a line end or NUL is taken for one).
    char* limit = dataEnd;
    if (full) {
        char* lf = static_cast<char*>(memrchr(start, '\n', static_cast<size_t>(dataEnd - start)));
        if (lf == nullptr) return false;
        limit = fn_pch_AfterLineEnds(lf + 1, dataEnd);
    }
    for (char* h = start + 1; h < limit;) {
        h = static_cast<char*>(std::memchr(h, '#', static_cast<size_t>(limit - h)));
        if (h == nullptr) break;
        if (fn_b_IsLineEndOrNul(h[-1])) {
            char* lf = static_cast<char*>(memrchr(start, '\n', static_cast<size_t>(h - start)));
            if (lf == nullptr) return false;
            limit = fn_pch_AfterLineEnds(lf + 1, h);
            break;
        }
        ++h;
    }
    if (limit <= start) return false;

    std::vector<SChunk*> posted;
    char* begin = start;
    while (begin < limit) {
        const int64_t want = m_iChunkCount == 0 ? kFirstChunkBytes : kChunkBytes;
        char* end = limit;
        if (limit - begin > want) {
            char* lf = static_cast<char*>(std::memchr(begin + want, '\n', static_cast<size_t>(limit - begin - want)));
            if (lf != nullptr) end = fn_pch_AfterLineEnds(lf + 1, limit);
        }
        if (static_cast<size_t>(m_iChunkCount) == m_vChunks.size()) m_vChunks.push_back(std::make_unique<SChunk>());
        SChunk& chunk = *m_vChunks[static_cast<size_t>(m_iChunkCount++)];
        chunk.parser.mfn_v_CopySettings(settings);
        chunk.timeShift = timeShift;
        chunk.begin = begin;
        chunk.end = end;
        chunk.dataEnd = dataEnd;
        chunk.done.store(0, std::memory_order_relaxed);
        posted.push_back(&chunk);
        begin = end;
    }
    CTokenizeThreads::mfn_x_Get().mfn_v_Post(posted.data(), static_cast<int32_t>(posted.size()), m_iThreads);
    return true;
}

const CLineTokenizePipeline::SLine* CLineTokenizePipeline::mfn_p_Take(const char* p) {
    while (m_iChunk < m_iChunkCount) {
        SChunk& chunk = *m_vChunks[static_cast<size_t>(m_iChunk)];
        chunk.done.wait(0, std::memory_order_acquire);
        if (m_iLine < chunk.lines.size()) {
            const SLine& line = chunk.lines[m_iLine];
            if (line.start != p) return nullptr;
            if (++m_iLine == chunk.lines.size()) {
                ++m_iChunk;
                m_iLine = 0;
            }
            return &line;
        }
        ++m_iChunk;
        m_iLine = 0;
    }
    return nullptr;
}
