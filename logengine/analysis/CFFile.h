// Copyright (c) Kurmo Rivex developers.
//
// CCFFile: the one sequential reader through which a log reader reads either
// a plain file or a member of an archive (CompressedFile.h).
//
// With more than one worker thread (foundation/WorkerThreads.h), large reads
// after the first are served by a read-ahead thread that reads (and for a
// member, inflates) the next kAheadChunkBytes pieces while the caller parses
// the last ones.
// The caller sees what direct reads give it: the same bytes, a count below
// the request only at the end or on an error, the read error only after the
// short read that reached it, and positions of the bytes delivered. A plain
// seek stops the read-ahead; a member's forward seek reads through it.
// With one thread every read goes straight into the caller's buffer.
//
// Failures write an "ERROR!" line; nothing throws (exceptions inside the
// opens, the close and the plain seek are caught and logged). Not
// thread-safe: one reader, one thread (the read-ahead is this object's own,
// and touches the file or the archive only while the caller does not).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class CCompressedFile;

class CCFFile {
public:
    enum EKind : int32_t { emPlainFile = 0, emArchiveMember = 1 };

    // The piece size of a member's forward seek.
    static constexpr int64_t kSeekPieceBytes = 4194304;
    // The read-ahead: a read of at least kAheadMinRead bytes that gets all it
    // asked for starts it; it keeps up to kAheadChunks pieces of
    // kAheadChunkBytes ready.
    static constexpr uint32_t kAheadMinRead = 65536;
    static constexpr uint32_t kAheadChunkBytes = 524288;
    static constexpr size_t kAheadChunks = 8;

    CCFFile();
    virtual ~CCFFile();
    CCFFile(const CCFFile&) = delete;
    CCFFile& operator=(const CCFFile&) = delete;

    // Closes what is open, then opens the named member of the archive that
    // archive has open. False when archive is null or has no such member.
    // archive is not owned. REQUIRES: it outlives the reading.
    virtual bool mfn_b_Open(CCompressedFile* archive, const char* member);
    // Closes what is open, then opens the plain file at path for reading.
    virtual bool mfn_b_Open(const char* path);
    // Up to size bytes into buffer: the count (fewer only at the end or on a
    // read error), 0 at the end, -1 when a member read fails or nothing is
    // open. A member with damaged data delivers the bytes before the damage
    // first.
    virtual int32_t mfn_n_Read(void* buffer, uint32_t size);
    // Why reading stopped before the end of the data (damaged or truncated
    // compressed data, a read error of the file); "" while it did not.
    const std::string& mfn_s_GetReadError() const;
    // Ends reading; kind and name stay as they were.
    virtual void mfn_v_Close();
    // Bytes delivered so far (the stream position of a plain file); 0 when
    // nothing is open or the handler fails.
    virtual int64_t mfn_i64_GetPosition();
    // Size of a plain file; a member's uncompressed size, -1 when its handler
    // cannot tell (gzip, bzip2); 0 when nothing is open. The read position
    // does not move.
    virtual int64_t mfn_i64_GetLength();
    // Places the next read at offset bytes from the start; origin is ignored.
    // A member cannot go backwards: it reads forward and discards, in pieces
    // of kSeekPieceBytes, and fails when it ends before offset.
    bool mfn_b_Seek(int64_t offset, int origin);

    // A plain file or a member is open (its archive still has the member).
    bool mfn_b_IsOpen();
    int32_t mfn_i_GetKind() const { return m_iKind; }
    const std::string& mfn_s_GetName() const { return m_sName; }
    int mfn_h_GetHandle() const { return m_hMember; }

private:
    class CReadAhead;

    bool mfn_b_SkipMember(int64_t offset);
    // A member of an archive is open.
    bool mfn_b_MemberOpen() const;
    // A read straight from the file or the member; a plain file's read error
    // goes to error (the member's stays in its archive).
    int32_t mfn_n_ReadDirect(void* buffer, uint32_t size, std::string& error);
    // Ends the read-ahead; a plain file's stream is put back at the position
    // of the bytes delivered.
    void mfn_v_StopReadAhead();

    int32_t m_iKind = emPlainFile;
    std::string m_sName;                    // path or member name, as opened
    CCompressedFile* m_pArchive = nullptr;  // not owned
    int m_hMember = -1;
    FILE* m_pStream = nullptr;
    std::string m_sReadError;  // of the plain file, or of the read-ahead
    std::unique_ptr<CReadAhead> m_pAhead;
    bool m_bAheadUsed = false;  // since the open: a member's error is m_sReadError
    int64_t m_i64AheadBase = 0;  // the position where the read-ahead started
};
