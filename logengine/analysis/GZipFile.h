// Copyright (c) Kurmo Rivex developers.
//
// CGZipFile: the archive handler for gzip files (extension "gz"), inflated
// with ISA-L's igzip (libisal), about three times zlib's speed here. The
// file is one member named after it without ".gz"; it reads every gzip
// member of the file in turn (what `cat a.gz b.gz` and pigz write), passes
// content that is not gzip through unchanged and ignores bytes after the
// last member, as zlib's gzread does, and refuses what gzread refuses
// (reserved header flags, a CRC or length that does not match). The
// member's size is unknown (-1).
//
// A gzip member's bytes are delivered only after its CRC and length were
// checked: a member that inflates to at most kPendingBytes is inflated once
// into a buffer and handed out from there; a larger one is inflated once to
// check it, then again to deliver it. A member that is damaged or cut (no
// trailer) delivers nothing: the data ends after the last member that
// passed, and reads then fail with the reason and the member's byte offset
// in the file (mfn_s_GetReadError).
//
// Also the inner stream of plain and gzip-compressed tar archives
// (TarFile.h).
//
// Not thread-safe (see CompressedFile.h).
#pragma once

#include <isa-l/igzip_lib.h>

#include <cstdio>
#include <memory>

#include "analysis/SingleMemberFile.h"

class CGZipFile : public CSingleMemberFile {
public:
    // Compressed bytes read from the file at a time.
    static constexpr unsigned kInputBytes = 131072;
    // A member that inflates to more than this is checked by a pass of its
    // own before it is delivered. Small: a fresh page costs more than
    // inflating its bytes again (about 2.5 ms a MiB of faults here against
    // 0.3 ms a MiB of inflating).
    static constexpr size_t kPendingBytes = 1048576;

    CGZipFile() = default;
    ~CGZipFile() override;

    // Closes the file; the handler is closed afterwards.
    void mfn_v_CloseCompressedFile() override;
    // Puts the member back at its first byte (and clears a read error);
    // false without a stream or when the file cannot be rewound.
    bool mfn_b_Close(int handle) override;
    // Up to size bytes: the count, 0 at the end; -1 without a stream, for a
    // handle other than 0, and once damaged or truncated data was met (the
    // bytes of the members before it were delivered first).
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
        emVerified,  // inside a member that passed its check: inflated again
        emCopy,    // not gzip: passed through
        emEnd,     // nothing more is delivered
    };

    // Back to the start of the file with a fresh inflate state.
    bool mfn_b_Rewind();
    // Puts the input at byte offset of the file (buffer emptied).
    bool mfn_b_SeekInput(int64_t offset);
    // Appends file bytes after the input not yet taken; false at the end of
    // the file or on a read error (read error set).
    bool mfn_b_FillInput();
    // The file offset of the next input byte.
    int64_t mfn_i64_InputOffset() const { return m_i64InputBase + (m_pInflate->next_in - m_pInput.get()); }
    // At a member's start: inflates it and checks it. True with its bytes
    // pending, or (a large member) with the input back at its start and the
    // part emVerified; false at damage (read error set).
    bool mfn_b_CheckMember();
    // What mfn_i_Inflate ends with; ISA-L's negative error codes besides.
    static constexpr int kOutFull = 0;    // out is full, the member goes on
    static constexpr int kMemberEnd = 1;  // the member ended, its trailer matched
    static constexpr int kCut = 2;        // the file ended inside the member
    // Inflates into out (size bytes) until the member ends or out is full.
    int mfn_i_Inflate(char* out, size_t size, size_t& produced);
    // A fresh inflate state for the member at the input.
    void mfn_v_ResetInflate();
    // Damage in the member starting at byte start of the file.
    void mfn_v_SetMemberDamage(const char* reason, int64_t start);

    FILE* m_pFile = nullptr;
    std::unique_ptr<inflate_state> m_pInflate;  // made at the first open (85 KiB)
    std::unique_ptr<unsigned char[]> m_pInput;  // kInputBytes, kept while the handler lives
    int64_t m_i64InputBase = 0;                 // file offset of m_pInput[0]
    EPart m_ePart = emLook;
    bool m_bMemberSeen = false;  // a gzip member started in this file
};
