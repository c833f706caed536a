// Copyright (c) Kurmo Rivex developers.
//
// CGZipFile: the archive handler for gzip files (extension "gz"), inflated
// with zlib. The file is one member named after it without ".gz"; it reads
// every gzip member of the file in turn (what `cat a.gz b.gz` and pigz
// write), passes content that is not gzip through unchanged and ignores
// bytes after the last member, as zlib's gzread does. Unlike gzread, it
// delivers every byte inflated before damaged or truncated data and then
// fails its reads with the reason (mfn_s_GetReadError). The member's size
// is unknown (-1).
//
// Also the inner stream of plain and gzip-compressed tar archives
// (TarFile.h).
//
// Not thread-safe (see CompressedFile.h).
#pragma once

#include <zlib.h>

#include <cstdio>
#include <memory>

#include "analysis/SingleMemberFile.h"

class CGZipFile : public CSingleMemberFile {
public:
    // Compressed bytes read from the file at a time.
    static constexpr unsigned kInputBytes = 131072;

    CGZipFile() = default;
    ~CGZipFile() override;

    // Closes the file; the handler is closed afterwards.
    void mfn_v_CloseCompressedFile() override;
    // Puts the member back at its first byte (and clears a read error);
    // false without a stream or when the file cannot be rewound.
    bool mfn_b_Close(int handle) override;
    // Up to size bytes: the count, 0 at the end; -1 without a stream, for a
    // handle other than 0, and once damaged or truncated data was met (the
    // bytes before it were delivered first).
    int mfn_i_Read(int handle, void* buffer, unsigned size) override;
    // The uncompressed offset; -1 without a stream or for another handle.
    int64_t mfn_i64_Tell(int handle) override;
    // Extensions {"gz"}.
    bool mfn_b_Init() override;

protected:
    bool mfn_b_OpenStream() override;
    bool mfn_b_HasStream() const override { return m_pFile != nullptr; }
    // "access.log.gz" -> "access.log"; a name of 3 characters or fewer, or
    // without ".gz" (any case), stays whole.
    std::string mfn_s_MemberNameOf(const std::string& fileName) const override;

private:
    // What the bytes at the input are.
    enum EPart : uint8_t {
        emLook,    // the start of a member (or of the file) is looked for
        emMember,  // inside a gzip member
        emCopy,    // not gzip: passed through
        emEnd,     // nothing more is delivered
    };

    // Back to the start of the file with a fresh inflate state.
    bool mfn_b_Rewind();
    // Appends file bytes after the input not yet taken; false at the end of
    // the file or on a read error (m_sReadError set).
    bool mfn_b_FillInput();
    // Records why reading stopped early (logged once).
    void mfn_v_SetReadError(const char* reason);

    FILE* m_pFile = nullptr;
    z_stream m_xInflate{};
    bool m_bInflateReady = false;             // inflateInit2 done
    std::unique_ptr<unsigned char[]> m_pInput;  // kInputBytes, kept while the handler lives
    EPart m_ePart = emLook;
    bool m_bMemberSeen = false;  // a gzip member started in this file
    int64_t m_i64Position = 0;   // uncompressed bytes delivered
};
