// Copyright (c) Kurmo Rivex developers.
//
// CTarFile: the archive handler for tar archives, plain or compressed
// (extensions "tgz", "tar", "tar.gz", "tbz2", "tbz", "tar.bz", "tar.bz2").
// The decompressed stream comes from an inner CGZipFile (gzip-compressed
// and plain archives: it passes plain content through) or CBZ2File
// (bzip2-compressed ones), so only data that passed its check is read; the
// tar format itself is read by libarchive: ustar, GNU (long names, sparse
// and large members), pax (long names, sizes, sparse members) and old v7
// headers, members of any size.
//
// Opening reads every header once into the entry list (IndexedArchive.h),
// with where each member's data starts in the decompressed stream. Reading
// a member moves the stream to its data (a sparse member: libarchive's
// reader to it): forwards by reading on, backwards by reading again from
// the start of the archive, so reading members in archive order costs one
// pass.
//
// A file that is not a tar archive fails to open, and the manager hands it
// to the next handler that claims its extension. A tar archive that is cut
// short or damaged after at least one file member opens with the members
// before the damage; the last one delivers its data (as far as it is there)
// and then fails its reads with the reason (mfn_s_GetReadError). One
// damaged before its first file member fails to open and is no other
// handler's (mfn_b_IsOwnContentRefused).
//
// Not thread-safe (see CompressedFile.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "analysis/BZ2File.h"
#include "analysis/GZipFile.h"
#include "analysis/IndexedArchive.h"

struct archive;

class CTarFile : public CIndexedArchive {
public:
    static constexpr int kBlockBytes = 512;
    // Decompressed bytes handed to libarchive at a time.
    static constexpr unsigned kStreamPieceBytes = 262144;

    CTarFile();
    ~CTarFile() override;

    // Same path as the open one: true, kept as it stands. Otherwise closes,
    // opens the stream and lists the headers; false (with an "ERROR!" line)
    // leaves the handler closed: a missing file, one that is not a tar
    // archive, or one damaged before its first file member.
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
    // The holes of a sparse member read as zero bytes.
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
        bool sparse = false;        // read through libarchive (holes)
        int64_t openPosition = -1;  // -1 while not open
        int64_t readPosition = 0;   // kept after closing
        std::string damageAfter;    // the listing stopped after this member, why
    };
    struct sArchiveDeleter {
        void operator()(archive* a) const;
    };

    static long fn_l_ReadCallback(archive* a, void* self, const void** buffer);
    static int64_t fn_i64_SkipCallback(archive* a, void* self, int64_t request);

    // A new libarchive reader at the start of the stream; false (logged).
    bool mfn_b_StartReader();
    // Reads the headers into the entry list; false when the archive cannot
    // be used (logged).
    bool mfn_b_ReadEntries();
    // Puts the reader at byte position of entry handle's data; false with
    // the reason in why.
    bool mfn_b_MoveTo(int handle, int64_t position, std::string& why);
    // Why reading stopped: the inner stream's read error, a cut, else
    // libarchive's text.
    std::string mfn_s_ReaderFailure() const;
    // Records why reading the member stopped early (logged).
    void mfn_v_SetReadError(int handle, const std::string& reason);

    CGZipFile m_xGzip;
    CBZ2File m_xBzip2;
    CSingleMemberFile* m_pStream = nullptr;  // one of the two while open
    kvector<sMember> m_vMembers;             // beside m_vEntries
    std::unique_ptr<archive, sArchiveDeleter> m_pReader;
    std::unique_ptr<char[]> m_pPiece;  // kStreamPieceBytes, for libarchive
    int m_iReaderEntry = -1;           // the entry whose header the reader read last
    int64_t m_i64ReaderData = 0;       // bytes of that entry's data read
    bool m_bStreamEnded = false;       // the reader met the end of the stream
};
