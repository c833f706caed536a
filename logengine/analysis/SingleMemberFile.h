// Copyright (c) Kurmo Rivex developers.
//
// CSingleMemberFile: what the gzip and bzip2 handlers share. Each presents a
// compressed file as an archive with exactly one member, handle 0, named
// after the file without its compression extension; the member's time is
// the compressed file's modification time and its size is unknown (-1).
// The subclasses supply the stream: open, close, read, position.
//
// Data is handed out only once its check passed: the subclasses decode a
// unit (a gzip member, a bzip2 block) into the pending buffer here and
// deliver it after the unit's check; damage ends the data at the last unit
// that passed.
//
// Not thread-safe (see CompressedFile.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "analysis/CompressedFile.h"

// Makes data (size bytes, the first used of them holding content) at least
// bytes long, at least twice as long as it was and at most limit, keeping
// its content; false when bytes passes limit or memory runs out.
bool fn_b_GrowBuffer(std::unique_ptr<char[]>& data, size_t& size, size_t used, size_t bytes, size_t limit);

class CSingleMemberFile : public CCompressedFile {
public:
    // The one member's handle.
    static constexpr int kMember = 0;
    // The largest piece mfn_b_Seek reads and discards at a time.
    static constexpr int64_t kSkipPieceBytes = 1048576;

    // Same path as the open one: true, the stream stays where it stands.
    // Otherwise closes, stores path, reads its status and opens the stream;
    // false (with an "ERROR!" line) leaves the handler closed.
    bool mfn_b_OpenCompressedFile(const char* path) override;

    int mfn_h_GetFirstFileHandle() override;
    int mfn_h_GetNextFile(int handle) override;
    // 0 when name equals the member name ignoring ASCII case, else -1 (the
    // lookups other than mfn_h_IsOpened log an "ERROR!" line).
    int mfn_h_GetHandleByPathName(const char* name) override;
    bool mfn_b_IsOpened(int handle) override;
    int mfn_h_IsOpened(const char* name) override;
    // Only checks the name: the stream is not moved.
    int mfn_h_Open(const char* name) override;
    // True for handle 0; the stream is not moved.
    bool mfn_b_OpenByHandle(int handle) override;
    int64_t mfn_i64_GetUnCompressedLength(int handle) override;
    bool mfn_b_IsValid() override;
    int mfn_h_FirstFindDirFile(const std::string& folder, bool recursive) override;
    // The walk yields the one member: 0 after -1, then -1.
    int mfn_h_NextFindDirFile(int handle, const std::string& folder, bool recursive) override;
    // False; has is left untouched.
    bool mfn_b_IsHaveSubFolder(const std::string& folder, bool& has) override;
    bool mfn_b_GetFileAtrri(int handle, uint32_t& attributes) override;
    bool mfn_b_GetFileInfo(int handle, sCompressedFileInfo& info) override;
    bool mfn_b_GetFileName(int handle, std::string& name) override;

    // Places the next read of the member at offset (origin 0: from the
    // start, 1: from the current position). Backwards puts the member back
    // at its start (mfn_b_Close) and reads from there; forwards reads and
    // discards in pieces of kSkipPieceBytes. False for origin 2 or any
    // other, a negative target, no stream (not logged), or a member that
    // ends or fails before the target.
    bool mfn_b_Seek(int64_t offset, int origin);


protected:
    // Opens the stream of m_sPath; false (after an "ERROR!" line) when it
    // cannot be opened.
    virtual bool mfn_b_OpenStream() = 0;
    virtual bool mfn_b_HasStream() const = 0;
    // The member name of a file name.
    virtual std::string mfn_s_MemberNameOf(const std::string& fileName) const = 0;

    // True for handle 0 with an open stream; otherwise an "ERROR!" line.
    bool mfn_b_IsReadable(int handle) const;

    // Pending bytes: decoded and checked, not yet delivered.
    size_t mfn_n_PendingLeft() const { return m_nPendingEnd - m_nPendingAt; }
    // Copies up to size pending bytes to out: the count.
    size_t mfn_n_TakePending(char* out, size_t size);
    // Forgets the pending bytes (the buffer stays).
    void mfn_v_DropPending() { m_nPendingAt = m_nPendingEnd = 0; }
    // Forgets the pending bytes and frees the buffer.
    void mfn_v_FreePending() {
        mfn_v_DropPending();
        m_pPending.reset();
        m_nPendingSize = 0;
    }
    // Makes the pending buffer at least bytes long, keeping its content;
    // false when bytes passes limit or memory runs out.
    bool mfn_b_GrowPending(size_t bytes, size_t limit);
    // Records why reading stopped early (logged once, with the path and the
    // bytes delivered so far).
    void mfn_v_SetReadError(const std::string& reason);

    std::unique_ptr<char[]> m_pPending;
    size_t m_nPendingSize = 0;  // allocated bytes
    size_t m_nPendingAt = 0;    // next byte to deliver
    size_t m_nPendingEnd = 0;   // end of the checked bytes
    int64_t m_i64Position = 0;  // uncompressed bytes delivered

    std::string m_sMemberName;
};
