// Copyright (c) Kurmo Rivex developers.
//
// CTarFile: the archive handler for tar archives, plain or compressed
// (extensions "tgz", "tar", "tar.gz", "tbz2", "tbz", "tar.bz", "tar.bz2").
// The decompressed stream comes from an inner CGZipFile (gzip-compressed
// and plain archives: it passes plain content through) or CBZ2File
// (bzip2-compressed ones). Opening reads every 512-byte header once into
// the entry list (IndexedArchive.h); reading a member moves the stream to
// the member's data first: forwards by reading on, backwards by reading
// again from the start of the archive, so reading members in archive order
// costs one pass.
//
// Headers are checked (checksum, octal fields): a file that is not a tar
// archive fails to open, and the manager hands it to the next handler that
// claims its extension. GNU long names ('L') and pax headers ('x': path and
// size) name the entry after them and are not entries themselves; ustar
// name prefixes are joined to the name. Offsets are 32-bit: an archive
// whose decompressed stream goes past 2 GiB - 1 bytes is refused.
//
// A stream that is cut short or damaged after at least one file member was
// listed opens with the members before the damage; the last one delivers
// its data (as far as it is there) and then fails its reads with the
// reason (mfn_s_GetReadError), so the damage is reported.
//
// Not thread-safe (see CompressedFile.h).
#pragma once

#include <cstdint>
#include <string>

#include "analysis/BZ2File.h"
#include "analysis/GZipFile.h"
#include "analysis/IndexedArchive.h"

class CTarFile : public CIndexedArchive {
public:
    static constexpr int kBlockBytes = 512;
    // The largest offset of the decompressed stream.
    static constexpr int64_t kMaxStreamBytes = 2147483647;

    CTarFile() = default;
    ~CTarFile() override;

    // Same path as the open one: true, kept as it stands. Otherwise closes,
    // opens the stream and lists the headers; false (with an "ERROR!" line)
    // leaves the handler closed: a missing file, one that is not a tar
    // archive, one damaged before its first file member, or one past
    // kMaxStreamBytes.
    bool mfn_b_OpenCompressedFile(const char* path) override;
    void mfn_v_CloseCompressedFile() override;
    // The member is open (each open member keeps its own position).
    bool mfn_b_IsOpened(int handle) override;
    int mfn_h_IsOpened(const char* name) override;
    int mfn_h_Open(const char* name) override;
    // Opens a file member at its first byte; false for a folder, a handle
    // out of range, or a member already open ("the file already opened").
    bool mfn_b_OpenByHandle(int handle) override;
    bool mfn_b_Close(int handle) override;
    // Up to size bytes of an open member: the count, 0 at its end; -1 for a
    // member not open ("File has not been opened") and once the member's
    // data was found cut or damaged (the bytes before it delivered first).
    int mfn_i_Read(int handle, void* buffer, unsigned size) override;
    // Bytes read since the member was opened; -1 for a handle out of range.
    int64_t mfn_i64_Tell(int handle) override;
    // The member's size from its header; -1 for a handle out of range.
    int64_t mfn_i64_GetUnCompressedLength(int handle) override;
    bool mfn_b_Init() override;
    bool mfn_b_IsValid() override;

    // The archive is read through libbz2 (else through the gzip stream).
    bool mfn_b_IsBzip2() const { return m_pStream == &m_xBzip2; }

private:
    // Where an entry's data lies and how far it was read.
    struct sMember {
        int64_t dataOffset = 0;     // first data byte in the decompressed stream
        int64_t openPosition = -1;  // -1 while not open
        int64_t readPosition = 0;   // kept after closing
        std::string damageAfter;    // the listing stopped after this member, why
    };

    // Reads the headers into the entry list; false when the archive cannot
    // be used (logged).
    bool mfn_b_ReadEntries();
    // Reads up to bytes of the stream into buffer: the count.
    int64_t mfn_i64_ReadStream(char* buffer, int64_t bytes);
    // Why the stream ended: the inner stream's read error or a cut.
    std::string mfn_s_StreamFailure() const;
    // Records why reading the member stopped early (logged).
    void mfn_v_SetReadError(int handle, const std::string& reason);

    CGZipFile m_xGzip;
    CBZ2File m_xBzip2;
    CSingleMemberFile* m_pStream = nullptr;  // one of the two while open
    kvector<sMember> m_vMembers;             // beside m_vEntries
};
