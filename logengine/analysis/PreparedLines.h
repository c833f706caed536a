// Copyright (c) Kurmo Rivex developers.
//
// CPreparedLines: a log file reader's lines cut into records ahead of the
// reader, on worker threads of its own, while the reader hands out the
// records before them. The reader gives it a run of whole lines of its
// buffer (a region); the region is cut into chunks at line feeds, and each
// chunk is tokenized by whichever thread takes it first, a worker or the
// reader while it waits, with a parser that has the reader's format
// (CLogLineParser::mfn_pch_CutLine). The reader then takes the prepared
// lines in order, each at the place where its own scan finds the line;
// the rest of the per-line work (line ends and numbers, comment lines,
// read offsets, the time window) stays the reader's, so that the records
// and everything around them are the ones the reader would cut alone.
//
// A region's lines are those that start in it. It ends right after a line
// feed, which no line runs past (the tokenizer stops at one), and before
// the first line that starts with "#Fields:", which may change the field
// order; other comment lines are passed over as the reader passes them.
// Tokenizing writes the field ends into the buffer: every line of a region
// must be taken, or the region dropped with the buffer's data; a line of it
// is never cut again.
//
// Thread-safety: the calls belong to the reader's thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "analysis/LogLineParser.h"
#include "foundation/KContainers.h"
#include "statdb/KField.h"

// A line cut ahead.
struct CPreparedLine {
    CKField record;      // as CLogLineParser::mfn_pch_CutLine leaves it
    uint32_t start = 0;  // where the line starts, from the region's base
    uint32_t end = 0;    // where it ends (mfn_pch_CutLine's result), from the base
    // Past the line ends after it (logscan::fn_pch_PassLineEnds from end),
    // from the base, and the lines those ended.
    uint32_t next = 0;
    int32_t ended = 0;
    // The line as CLogLineParser::mfn_s_RestoreLine gives it (at most
    // kShownBytes), kept for a record whose time lies outside
    // (windowLow, windowHigh): index into the chunk's texts; -1 none.
    int32_t text = -1;
};

class CPreparedLines {
public:
    // Chunks are cut at the first line feed this many bytes on.
    static constexpr size_t kChunkBytes = 16384;

    // threads: the workers, started with the first region; 0: the reader
    // cuts every chunk itself. shownBytes, windowLow, windowHigh: what
    // CPreparedLine::text keeps.
    CPreparedLines(int threads, size_t shownBytes, int64_t windowLow, int64_t windowHigh);
    // Waits for the chunks being cut and stops the workers.
    ~CPreparedLines();
    CPreparedLines(const CPreparedLines&) = delete;
    CPreparedLines& operator=(const CPreparedLines&) = delete;

    // Starts a region at p: the lines from p that start before the last
    // line feed in [p, limit) and before the first "#Fields:" line; base is
    // the buffer (held until the region's last line is taken), dataEnd the
    // end of its data (followed by "\n"). format's parser settings and
    // timeShift cut the lines. False when the region would hold no line.
    // REQUIRES: no line of the region before is left to take; p is where a
    // line starts (or line ends before one); limit <= dataEnd.
    bool mfn_b_Start(const CLogLineParser& format, int64_t timeShift, const std::shared_ptr<char[]>& base, char* p,
                     char* limit, char* dataEnd);
    // The region's next line when it starts at p (waiting for its chunk,
    // or cutting chunks meanwhile), taken; null when it starts elsewhere or
    // the region has no line left. An exception thrown while a line was cut
    // (no memory) passes here in that line's place, and ends the region.
    CPreparedLine* mfn_p_Take(const char* p);
    // Whether the region has lines left to take.
    bool mfn_b_HasLines();
    // The text of line (CPreparedLine::text), taken last by mfn_p_Take.
    const std::string& mfn_r_Text(const CPreparedLine& line) const;
    // Waits for the chunks being cut and forgets the region (its buffer
    // too). Its lines not taken stay cut.
    void mfn_v_Drop();
    // Stops the workers, once the chunks being cut are done; the reader
    // cuts what is left of the region itself, and no region starts again.
    void mfn_v_StopThreads();

private:
    struct CChunk {
        char* begin = nullptr;  // lines that start in [begin, end)
        char* end = nullptr;
        kvector<CPreparedLine> lines;
        kvector<std::string> texts;
        // Thrown while cutting the line after the last one in lines.
        std::exception_ptr error;
        std::atomic<uint32_t> done{0};
    };
    CChunk* mfn_p_TakeChunk();
    // Cuts chunk index with parser; marks it done.
    void mfn_v_Cut(size_t index, CLogLineParser& parser);
    void mfn_v_CutLines(CChunk& chunk, CLogLineParser& parser);
    // Cuts chunks until none is left to take; false when none was.
    bool mfn_b_CutNext(CLogLineParser& parser);
    void mfn_v_Work();
    // Waits until no worker cuts a chunk. REQUIRES: m_mutex held by lock.
    void mfn_v_WaitIdle(std::unique_lock<std::mutex>& lock);

    const int m_iThreads;
    const size_t m_iShownBytes;
    const int64_t m_i64WindowLow;
    const int64_t m_i64WindowHigh;
    kvector<std::thread> m_vThreads;

    // The region: set by the reader while no worker cuts.
    std::shared_ptr<char[]> m_pBase;
    char* m_pchDataEnd = nullptr;
    int64_t m_i64TimeShift = 0;
    CLogLineParser m_xFormat;                    // the workers copy their parsers' format from it
    CLogLineParser m_xOwn;                       // the reader's parser for the chunks it cuts
    kvector<std::unique_ptr<CChunk>> m_vChunks;  // [0, m_iCount) are the region's
    size_t m_iCount = 0;
    std::atomic<size_t> m_iNext{0};  // the next chunk to take

    bool m_bStopped = false;  // mfn_v_StopThreads was called
    // The reader's place in the region.
    size_t m_iTakeChunk = 0;
    size_t m_iTakeLine = 0;

    // Workers: a new region is a new generation; m_iBusy of them are in one.
    std::mutex m_mutex;
    std::condition_variable m_xWork;
    std::condition_variable m_xIdle;
    uint64_t m_u64Generation = 0;
    int m_iBusy = 0;
    bool m_bStop = false;
};
