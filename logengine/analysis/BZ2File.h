// Copyright (c) Kurmo Rivex developers.
//
// CBZ2File: the archive handler for bzip2 files (extensions "bz", "bz2"),
// decompressed with libbz2. The file is one member named after it without
// the extension; it reads every bzip2 stream of the file in turn (what
// pbzip2 and `cat a.bz2 b.bz2` write) and ignores bytes after the last one,
// as bzip2 does. The member's size is unknown (-1). Also the inner stream
// of bzip2-compressed tar archives (TarFile.h).
//
// A block's bytes are delivered only after its CRC was checked: each block
// is decompressed whole into a buffer first (libbz2 checks a block's CRC
// as its last byte comes out, and cannot start the next block's output
// without further input). Damaged or truncated data ends the data after the
// last block that passed; reads then fail with the reason and the byte
// offset in the file where the failing block began (mfn_s_GetReadError).
//
// A file of kAheadMinFileBytes or more is decoded on worker threads when
// the engine has four or more: its blocks are found by their bit patterns
// (the block and end magic numbers), each is decoded as a stream of its own
// (its CRC checked) and delivered in order, and each stream's CRC is checked
// from its blocks' CRCs. Anything out of the ordinary (a block that does not
// decode, a pattern found inside a block's data, a stream CRC that does not
// match, bytes that are not a stream, the file's end inside a stream) sends
// the file back to the one decoder from its start, which passes over the
// bytes already delivered: what the reads give is the one decoder's, bytes
// and errors alike.
//
// Not thread-safe (see CompressedFile.h); the worker threads only decode
// the streams they are given.
#pragma once

#include <bzlib.h>

#include <cstdio>
#include <memory>

#include "analysis/SingleMemberFile.h"

class CBZ2File : public CSingleMemberFile {
public:
    // Compressed bytes read from the file at a time.
    static constexpr unsigned kInputBytes = 131072;
    // The most one block can give (900k run-length coded symbols expand to
    // less than 47 MB).
    static constexpr size_t kMaxBlockBytes = 67108864;
    // Files from this size on are decoded ahead on worker threads.
    static constexpr int64_t kAheadMinFileBytes = 262144;

    CBZ2File();
    ~CBZ2File() override;

    // Closes the file; the handler is closed afterwards.
    void mfn_v_CloseCompressedFile() override;
    // Handle 0: the position becomes 0 (the stream is not moved).
    bool mfn_b_OpenByHandle(int handle) override;
    // Reopens the file so that the next read starts at its beginning; false
    // without a stream or when the file cannot be opened again.
    bool mfn_b_Close(int handle) override;
    // Up to size bytes: the count, 0 once the last stream has ended; -1
    // without a stream, for a handle other than 0, and once damaged or
    // truncated data (an empty file too) was met, the bytes of the blocks
    // before it delivered first.
    int mfn_i_Read(int handle, void* buffer, unsigned size) override;
    // Bytes delivered since the stream was opened or the member reopened.
    int64_t mfn_i64_Tell(int handle) override;
    // Extensions {"bz", "bz2"}.
    bool mfn_b_Init() override;

protected:
    bool mfn_b_OpenStream() override;
    bool mfn_b_HasStream() const override { return m_pFile != nullptr; }
    // "ex0901.bz2" -> "ex0901", "a.bz" -> "a" (extension in any case); a
    // name of 3 characters or fewer stays whole.
    std::string mfn_s_MemberNameOf(const std::string& fileName) const override;

private:
    // Appends file bytes after the input not yet taken; false at the end of
    // the file or on a read error (read error set).
    bool mfn_b_FillInput();
    // Ends the decompressor of the current stream, if one runs.
    void mfn_v_EndStream();
    // Decompresses the next block into the pending buffer: true with its
    // checked bytes pending; false at the end of the data or at damage
    // (read error set).
    bool mfn_b_NextBlock();
    // Takes out what the current block has ready without giving more input:
    // the libbz2 status; produced counts the bytes added to the pending
    // buffer.
    int mfn_i_DrainBlock(size_t& produced);
    // The file offset of the next input byte.
    int64_t mfn_i64_InputOffset() const { return m_i64InputBase + (m_xStream.next_in - m_pInput.get()); }
    // A failure status of libbz2 in the block after byte start.
    void mfn_v_SetBlockDamage(int status, int64_t start);

    // The blocks decoded ahead (BZ2File.cpp).
    struct CAhead;
    // Finds the next block or stream end and gives the block to a worker.
    void mfn_v_AheadStep();
    // The next block decoded ahead into the pending buffer: true with its
    // bytes pending; false at the end of the data, or with m_pAhead gone
    // when the file went back to the one decoder.
    bool mfn_b_NextAheadBlock();
    // Back to the one decoder at the file's start, passing over the bytes
    // the blocks decoded ahead gave.
    void mfn_v_FallBack();

    FILE* m_pFile = nullptr;
    bz_stream m_xStream{};
    std::unique_ptr<char[]> m_pInput;  // kInputBytes, kept while the handler lives
    int64_t m_i64InputBase = 0;        // file offset of m_pInput[0]
    bool m_bInStream = false;          // a stream's decompressor runs
    bool m_bStreamSeen = false;        // a stream of this file ended
    bool m_bEnded = false;             // nothing more is delivered
    std::unique_ptr<CAhead> m_pAhead;  // null: the one decoder
    int m_iAheadThreads = 0;           // for m_pAhead at the stream's first read
    int64_t m_i64AheadBytes = 0;       // bytes the blocks decoded ahead gave
    int64_t m_i64SkipBytes = 0;        // of the one decoder's, still to pass over
};
