// Copyright (c) Kurmo Rivex developers.
//
// CBZ2File: the archive handler for bzip2 files (extensions "bz", "bz2"),
// decompressed with libbz2. The file is one member named after it without
// the extension; it reads every bzip2 stream of the file in turn (what
// pbzip2 and `cat a.bz2 b.bz2` write) and ignores bytes after the last one,
// as bzip2 does. It delivers every byte decompressed before damaged or
// truncated data and then fails its reads with the reason
// (mfn_s_GetReadError). The member's size is unknown (-1). Also the inner
// stream of bzip2-compressed tar archives (TarFile.h).
//
// Not thread-safe (see CompressedFile.h).
#pragma once

#include <bzlib.h>

#include <cstdio>
#include <memory>

#include "analysis/SingleMemberFile.h"

class CBZ2File : public CSingleMemberFile {
public:
    // Compressed bytes read from the file at a time.
    static constexpr unsigned kInputBytes = 131072;

    CBZ2File() = default;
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
    // truncated data (an empty file too) was met, the bytes before it
    // delivered first.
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
    // the file or on a read error (m_sReadError set).
    bool mfn_b_FillInput();
    // Records why reading stopped early (logged once).
    void mfn_v_SetReadError(const char* reason);
    // Ends the decompressor of the current stream, if one runs.
    void mfn_v_EndStream();

    FILE* m_pFile = nullptr;
    bz_stream m_xStream{};
    std::unique_ptr<char[]> m_pInput;  // kInputBytes, kept while the handler lives
    bool m_bInStream = false;    // a stream's decompressor runs
    bool m_bStreamSeen = false;  // a stream of this file ended
    bool m_bEnded = false;       // nothing more is delivered
    int64_t m_i64Position = 0;
};
