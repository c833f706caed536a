// Copyright (c) Kurmo Rivex developers.
//
// CLineTokenizePipeline: tokenizes the lines of a log reader's buffer ahead
// of the reader on worker threads, so that the reader's own thread only
// takes finished records, in line order. A region of whole lines (from the
// reader's cursor to a line start it picks) is cut into chunks at "\n"
// boundaries; each chunk is tokenized by one thread with a copy of the
// reader's parser settings, exactly as the reader would have done it line
// by line (same field ends written into the buffer, same records, same
// line counts), so results never depend on the thread count.
//
// What stays with the reader: file opening, format detection, comment
// lines (a region ends before the first line that may be one), refills
// and everything after the record is cut (time order, time window).
//
// Thread-safety: the owner (one reader's thread) calls every member; the
// worker threads touch only the chunks handed to them and the buffer bytes
// inside those chunks. The worker threads are shared by all pipelines of
// the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/LogLineParser.h"
#include "statdb/KField.h"

class CLineTokenizePipeline {
public:
    // One tokenized line.
    struct SLine {
        CKField record;          // completed (times shifted), impossible time cleared
        char* start = nullptr;   // first byte of the line
        char* next = nullptr;    // where the next line starts (line ends passed)
        int64_t lineEnds = 0;    // line ends passed after the line
    };

    // threads: the worker threads to use besides the owner's (at least 1).
    explicit CLineTokenizePipeline(int32_t threads);
    ~CLineTokenizePipeline();
    CLineTokenizePipeline(const CLineTokenizePipeline&) = delete;
    CLineTokenizePipeline& operator=(const CLineTokenizePipeline&) = delete;

    // Starts tokenizing the data lines from start, the line at the reader's
    // cursor (not a comment line), in a buffer whose valid data ends at
    // dataEnd (followed by "\n" and a NUL); full: the buffer is full, so its
    // last line may be cut. Lines are taken up to the last "\n" (all of
    // them when not full) and stop before a line that may start with "#".
    // False when no line would be taken (the reader reads on by itself).
    // REQUIRES: nothing pending (mfn_b_HasPending false).
    bool mfn_b_Start(const CLogLineParser& settings, int64_t timeShift, char* start, char* dataEnd, bool full);

    // The next line when it starts at p (waiting for its chunk); null when
    // nothing is pending or the next line starts elsewhere.
    const SLine* mfn_p_Take(const char* p);
    bool mfn_b_HasPending() const { return m_iChunk < m_iChunkCount; }
    // Waits for the chunks in work and drops what is pending (before the
    // buffer is moved, refilled or freed).
    void mfn_v_Drop();

    struct SChunk;

private:
    void mfn_v_WaitAll();

    std::vector<std::unique_ptr<SChunk>> m_vChunks;  // reused across regions
    int32_t m_iChunkCount = 0;                        // chunks of the current region
    int32_t m_iChunk = 0;                             // the chunk being taken
    size_t m_iLine = 0;                               // next line of that chunk
    int32_t m_iThreads = 1;
};
