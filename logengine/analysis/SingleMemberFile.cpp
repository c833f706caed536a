// Copyright (c) Kurmo Rivex developers.
#include "analysis/SingleMemberFile.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"

namespace {

// A null name matches nothing; the test has to come first because strcasecmp must not be given a
// null pointer.
bool fn_b_SameName(const char* name, const std::string& member) {
    return name != nullptr && strcasecmp(name, member.c_str()) == 0;
}

}  // namespace

bool CSingleMemberFile::mfn_b_OpenCompressedFile(const char* path) {
    const EOpenStep step = mfn_e_StartOpen(path);
    if (step != emOpenFresh) return step == emOpenKept;
    // Stored before the two calls below, since mfn_b_OpenStream opens m_sPath. The member name
    // follows last, once there is a stream to read.
    m_sPath = path;
    if (!mfn_b_GetLastModTimeandSize()) return false;
    if (!mfn_b_OpenStream()) return false;
    m_sMemberName = mfn_s_MemberNameOf(fn_cp_cfPathFindFileName(path));
    return true;
}

int CSingleMemberFile::mfn_h_GetFirstFileHandle() { return mfn_b_HasStream() ? kMember : kNoHandle; }

int CSingleMemberFile::mfn_h_GetNextFile(int /*handle*/) { return kNoHandle; }

int CSingleMemberFile::mfn_h_GetHandleByPathName(const char* name) {
    if (fn_b_SameName(name, m_sMemberName)) return kMember;
    KLOG_ERROR(fn_s_Format("no member %s in %s", name ? name : "", m_sPath.c_str()));
    return kNoHandle;
}

// Looks at the number alone, so handle 0 passes even without a stream; mfn_b_IsReadable is the
// check that asks for both.
bool CSingleMemberFile::mfn_b_IsOpened(int handle) {
    if (handle == kMember) return true;
    KLOG_ERROR(fn_s_Format("invalid handle %d", handle));
    return false;
}

int CSingleMemberFile::mfn_h_IsOpened(const char* name) {
    return fn_b_SameName(name, m_sMemberName) ? kMember : kNoHandle;
}

int CSingleMemberFile::mfn_h_Open(const char* name) { return mfn_h_GetHandleByPathName(name); }

bool CSingleMemberFile::mfn_b_OpenByHandle(int handle) { return mfn_b_IsOpened(handle); }

int64_t CSingleMemberFile::mfn_i64_GetUnCompressedLength(int /*handle*/) { return -1; }

bool CSingleMemberFile::mfn_b_IsValid() { return mfn_b_HasStream(); }

// The value returned here is also the one mfn_h_NextFindDirFile takes as the start of its walk.
int CSingleMemberFile::mfn_h_FirstFindDirFile(const std::string& /*folder*/, bool /*recursive*/) { return kNoHandle; }

int CSingleMemberFile::mfn_h_NextFindDirFile(int handle, const std::string& /*folder*/, bool /*recursive*/) {
    return handle == kNoHandle ? kMember : kNoHandle;
}

bool CSingleMemberFile::mfn_b_IsHaveSubFolder(const std::string& /*folder*/, bool& /*has*/) { return false; }

bool CSingleMemberFile::mfn_b_IsReadable(int handle) const {
    if (handle == kMember && mfn_b_HasStream()) return true;
    KLOG_ERROR(fn_s_Format("invalid handle %d or no open stream", handle));
    return false;
}

bool CSingleMemberFile::mfn_b_GetFileAtrri(int handle, uint32_t& attributes) {
    if (!mfn_b_IsReadable(handle)) return false;
    attributes = 0;
    return true;
}

bool CSingleMemberFile::mfn_b_GetFileInfo(int handle, sCompressedFileInfo& info) {
    if (!mfn_b_IsReadable(handle)) return false;
    info.name = m_sMemberName;
    info.size = -1;
    info.time = m_i64ArchiveModTime;
    return true;
}

bool CSingleMemberFile::mfn_b_GetFileName(int handle, std::string& name) {
    if (!mfn_b_IsReadable(handle)) return false;
    name = m_sMemberName;
    return true;
}

// Turns offset into an absolute target first, then compares it with the current position. At
// position 1000, offset -200 with origin 1 gives target 800: that lies behind, so the member
// restarts at 0 and 800 bytes are read and dropped.
bool CSingleMemberFile::mfn_b_Seek(int64_t offset, int origin) {
    if (!mfn_b_HasStream()) return false;
    int64_t position = mfn_i64_Tell(kMember);
    if (origin == 1) {
        offset += position;
    } else if (origin == 2) {
        KLOG_ERROR(fn_s_Format("cannot seek from the end of %s", m_sPath.c_str()));
        return false;
    } else if (origin != 0) {
        return false;
    }
    // Tested after the origin is applied, because a negative offset is legal relative to the
    // current position.
    if (offset < 0) {
        KLOG_ERROR(fn_s_Format("negative seek target %lld", static_cast<long long>(offset)));
        return false;
    }
    if (offset < position) {
        if (!mfn_b_Close(kMember)) {
            KLOG_ERROR(fn_s_Format("cannot read %s again from its start", m_sPath.c_str()));
            return false;
        }
        // Asked again after the restart, so that the distance below counts from where the stream
        // now stands.
        position = mfn_i64_Tell(kMember);
    }
    int64_t remaining = offset - position;
    if (remaining == 0) return true;

    const size_t pieceBytes = static_cast<size_t>(std::min(remaining, kSkipPieceBytes));
    const std::unique_ptr<char[]> work(new (std::nothrow) char[pieceBytes]);
    if (!work) {
        KLOG_ERROR("out of memory for the seek buffer");
        return false;
    }
    // A distance of 2500000 takes pieces of 1048576, 1048576 and 402848 bytes when each read is
    // full; shorter reads just add rounds. When the data runs out early the stream stays where it
    // stopped, not at its old position.
    while (remaining > 0) {
        const int n = mfn_i_Read(kMember, work.get(), static_cast<unsigned>(std::min(remaining, kSkipPieceBytes)));
        if (n <= 0) break;
        remaining -= n;
    }
    if (remaining == 0) return true;
    KLOG_ERROR(fn_s_Format("%s ends %lld bytes before %lld", m_sPath.c_str(), static_cast<long long>(remaining),
                           static_cast<long long>(offset)));
    return false;
}

// Once the last pending byte is taken both offsets return to 0, so the buffer can be filled from
// its front again. m_i64Position is not advanced here.
size_t CSingleMemberFile::mfn_n_TakePending(char* out, size_t size) {
    const size_t n = std::min(size, mfn_n_PendingLeft());
    std::memcpy(out, m_pPending.get() + m_nPendingAt, n);
    m_nPendingAt += n;
    if (m_nPendingAt == m_nPendingEnd) mfn_v_DropPending();
    return n;
}

// With size 1000 and limit 1000000, a request for 1100 allocates 2000 and one for 5000 allocates
// 5000; with limit 1500 the first gets 1500. On failure data and size stay as they were. used must
// not exceed size.
bool fn_b_GrowBuffer(std::unique_ptr<char[]>& data, size_t& size, size_t used, size_t bytes, size_t limit) {
    if (bytes <= size) return true;
    if (bytes > limit) return false;
    const size_t grown = std::min(limit, std::max(bytes, size * 2));
    std::unique_ptr<char[]> bigger(new (std::nothrow) char[grown]);
    if (!bigger) return false;
    if (used > 0) std::memcpy(bigger.get(), data.get(), used);
    data = std::move(bigger);
    size = grown;
    return true;
}

bool CSingleMemberFile::mfn_b_GrowPending(size_t bytes, size_t limit) {
    // Content counts up to m_nPendingEnd, delivered bytes included, so both offsets stay valid in
    // the larger buffer.
    return fn_b_GrowBuffer(m_pPending, m_nPendingSize, m_nPendingEnd, bytes, limit);
}

void CSingleMemberFile::mfn_v_SetReadError(const std::string& reason) {
    // The first reason stands; later ones are neither stored nor logged.
    if (!m_sReadError.empty()) return;
    // An empty m_sReadError means no error, so a reason without text needs a substitute.
    m_sReadError = reason.empty() ? "damaged data" : reason;
    KLOG_ERROR(fn_s_Format("failed in reading %s after %lld bytes: %s", m_sPath.c_str(),
                           static_cast<long long>(m_i64Position), m_sReadError.c_str()));
}
