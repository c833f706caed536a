// Copyright (c) Kurmo Rivex developers.
#include "analysis/CFFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "analysis/CompressedFile.h"
#include "foundation/CaughtException.h"
#include "foundation/EventLog.h"
#include "foundation/WorkerThreads.h"

namespace {

// Runs body; an exception is logged and counts as a failure.
template <class F>
bool fn_b_Guarded(F&& body) {
    // A throw ends in the false below, so callers cannot tell it from body's own false. Whatever
    // body changed before it threw stays changed.
    try {
        return body();
    } catch (...) {
        KLOG_CAUGHT("");
    }
    return false;
}

}  // namespace

// Pieces read ahead on a thread, handed out in order. The thread alone
// touches the file or the member while it runs, under m_xSourceLock, which
// the owner takes for what it asks the archive meanwhile.
class CCFFile::CReadAhead {
public:
    explicit CReadAhead(CCFFile& file) : m_rFile(file), m_xThread([this] { mfn_v_Run(); }) {}
    ~CReadAhead() {
        {
            // The flag is set under the lock with which the waiting thread tests it; otherwise the
            // change could fall between that test and the sleep, and the join would hang. A piece
            // being read is finished first.
            std::lock_guard<std::mutex> guard(m_xLock);
            m_bStop = true;
        }
        m_xChanged.notify_all();
        m_xThread.join();
    }
    CReadAhead(const CReadAhead&) = delete;
    CReadAhead& operator=(const CReadAhead&) = delete;

    // As CCFFile::mfn_n_Read. Reads end where the direct reads did: after
    // a short piece, and with a piece of 0 (the end) or -1 (a failure); a
    // piece's error goes to error once the piece is taken.
    int32_t mfn_n_Take(char* buffer, uint32_t size, std::string& error) {
        uint32_t copied = 0;
        // Example: with two full pieces ready, a request for 700000 bytes takes all 524288 of the
        // first and 175712 of the second, whose taken then marks where the next call goes on.
        while (copied < size) {
            std::unique_lock<std::mutex> guard(m_xLock);
            m_xChanged.wait(guard, [this] { return !m_dqReady.empty() || m_bEnded; });
            // Nothing is ready and the last piece was taken by an earlier call: the result is 0,
            // so calls after the end or a failure return at once instead of waiting for a thread
            // that has finished.
            if (m_dqReady.empty()) break;
            SPiece& piece = m_dqReady.front();
            if (piece.count <= 0) {
                // The end, or a failed read after the bytes before it.
                if (copied != 0) break;
                if (!piece.error.empty() && error.empty()) error = piece.error;
                const int32_t count = piece.count;
                m_dqReady.pop_front();
                m_bEnded = true;
                return count;
            }
            // Copying runs unlocked so that the thread can go on queueing. The reference stays
            // valid because push_back on a deque does not move its elements, and only the owner
            // removes the front.
            guard.unlock();
            const uint32_t take = std::min(static_cast<uint32_t>(piece.count) - piece.taken, size - copied);
            std::memcpy(buffer + copied, piece.data.get() + piece.taken, take);
            copied += take;
            m_i64Delivered += take;
            piece.taken += take;
            if (piece.taken < static_cast<uint32_t>(piece.count)) continue;
            const bool shortPiece = piece.count < static_cast<int32_t>(kAheadChunkBytes);
            if (!piece.error.empty() && error.empty()) error = piece.error;
            guard.lock();
            m_vSpare.push_back(std::move(piece.data));
            m_dqReady.pop_front();
            guard.unlock();
            m_xChanged.notify_all();
            if (shortPiece) break;
        }
        return static_cast<int32_t>(copied);
    }
    int64_t mfn_i64_Delivered() const { return m_i64Delivered; }
    std::mutex& mfn_x_SourceLock() { return m_xSourceLock; }

private:
    // The result of one mfn_n_ReadDirect with its own buffer and error, so that a failure met
    // ahead stays hidden until the owner reaches it. The bytes from taken up to count are still to
    // be handed out.
    struct SPiece {
        std::unique_ptr<char[]> data;
        int32_t count = 0;  // -1: the read failed
        uint32_t taken = 0;
        std::string error;
    };

    // Reads until a piece has a count of 0 or less, or the owner stops it. A short piece does not
    // end the loop: the read after it tells whether the data ended or failed there.
    void mfn_v_Run() {
        for (;;) {
            std::unique_ptr<char[]> data;
            {
                std::unique_lock<std::mutex> guard(m_xLock);
                // Only this thread adds pieces, so the size tested here can only shrink before the
                // push, and the queue holds at most 8 pieces, 4194304 bytes.
                m_xChanged.wait(guard, [this] { return m_bStop || m_dqReady.size() < kAheadChunks; });
                if (m_bStop) return;
                if (!m_vSpare.empty()) {
                    data = std::move(m_vSpare.back());
                    m_vSpare.pop_back();
                }
            }
            // Nothrow, because an exception leaving a thread's function would end the program. A
            // null buffer becomes a failed piece instead, and the owner returns its -1 without
            // touching the data.
            if (!data) data.reset(new (std::nothrow) char[kAheadChunkBytes]);
            SPiece piece;
            if (data) {
                std::lock_guard<std::mutex> source(m_xSourceLock);
                piece.count = m_rFile.mfn_n_ReadDirect(data.get(), kAheadChunkBytes, piece.error);
                // mfn_n_ReadDirect does not put a member's error into its argument, so it is
                // copied from the archive here, while the lock still keeps the owner out.
                if (m_rFile.m_pArchive != nullptr) piece.error = m_rFile.m_pArchive->mfn_s_GetReadError();
            } else {
                KLOG_ERROR(fn_s_Format("out of memory for reading %s", m_rFile.m_sName.c_str()));
                piece.count = -1;
            }
            piece.data = std::move(data);
            const bool last = piece.count <= 0;
            {
                std::lock_guard<std::mutex> guard(m_xLock);
                m_dqReady.push_back(std::move(piece));
            }
            m_xChanged.notify_all();
            if (last) return;
        }
    }

    CCFFile& m_rFile;
    std::mutex m_xLock;  // the pieces and the flags
    std::condition_variable m_xChanged;
    std::deque<SPiece> m_dqReady;
    std::vector<std::unique_ptr<char[]>> m_vSpare;
    bool m_bStop = false;
    bool m_bEnded = false;       // the owner took the last piece
    int64_t m_i64Delivered = 0;  // owner's side only
    // Held for one whole read of the source. It is separate from m_xLock so that the owner can
    // take ready pieces while a slow read is under way.
    std::mutex m_xSourceLock;
    std::thread m_xThread;       // last: starts when the rest is built
};

CCFFile::CCFFile() = default;
CCFFile::~CCFFile() { mfn_v_Close(); }

bool CCFFile::mfn_b_MemberOpen() const { return m_pArchive != nullptr && m_hMember != CCompressedFile::kNoHandle; }

bool CCFFile::mfn_b_Open(CCompressedFile* archive, const char* member) {
    return fn_b_Guarded([&] {
        mfn_v_Close();
        if (archive == nullptr) {
            KLOG_ERROR("no archive handler");
            return false;
        }
        const int handle = archive->mfn_h_Open(member ? member : "");
        if (handle == CCompressedFile::kNoHandle) {
            KLOG_ERROR(fn_s_Format("no member %s in %s", member ? member : "", archive->mfn_s_GetPath().c_str()));
            return false;
        }
        m_iKind = emArchiveMember;
        m_sName = member ? member : "";
        m_pArchive = archive;
        m_hMember = handle;
        return true;
    });
}

bool CCFFile::mfn_b_Open(const char* path) {
    const bool opened = fn_b_Guarded([&] {
        mfn_v_Close();
        if (path == nullptr) {
            KLOG_ERROR("no path");
            return false;
        }
        // "e": the log stream must not leak into spawned programs.
        m_pStream = std::fopen(path, "rbe");
        if (m_pStream == nullptr) {
            KLOG_ERROR(fn_s_Format("cannot open %s: %s", path, std::strerror(errno)));
            return false;
        }
        posix_fadvise(fileno(m_pStream), 0, 0, POSIX_FADV_SEQUENTIAL);
        m_iKind = emPlainFile;
        m_sName = path;
        return true;
    });
    // An exception after the stream was opened, such as one from copying the name, leaves the
    // stream held; this closes it.
    if (!opened) mfn_v_Close();
    return opened;
}

// Runs on the caller's thread or on the read-ahead thread, hence the error argument: the thread
// fills its piece's error and leaves m_sReadError to the caller. A plain file's read error gives a
// short count or 0 with the reason in error, not -1.
int32_t CCFFile::mfn_n_ReadDirect(void* buffer, uint32_t size, std::string& error) {
    if (mfn_b_MemberOpen()) {
        const int n = m_pArchive->mfn_i_Read(m_hMember, buffer, size);
        if (n < 0) KLOG_ERROR(fn_s_Format("failed in reading %s", m_sName.c_str()));
        return n;
    }
    if (m_pStream != nullptr) {
        const size_t n = std::fread(buffer, 1, size, m_pStream);
        if (n < size && std::ferror(m_pStream) && error.empty()) {
            error = std::strerror(errno);
            KLOG_ERROR(fn_s_Format("failed in reading %s: %s", m_sName.c_str(), error.c_str()));
        }
        return static_cast<int32_t>(n);
    }
    KLOG_ERROR("no file is open");
    return -1;
}

// A large read that gets all it asked for starts the read-ahead, and later reads of whatever size
// come from its pieces. Example: a first read of 1048576 bytes is direct; if all arrive, the base
// becomes 1048576 and the next call is served from the pieces read from there on.
int32_t CCFFile::mfn_n_Read(void* buffer, uint32_t size) {
    // Not again after a plain file's read error (a member's ends its
    // read-ahead only at the close).
    if (!m_pAhead && (m_pStream != nullptr || mfn_b_MemberOpen()) && m_sReadError.empty() && size >= kAheadMinRead &&
        fn_i_GetWorkerThreadCount() > 1) {
        // This read goes straight into the caller's buffer, the read-ahead
        // starts after it: through a new thread and fresh pieces the first
        // records of a file would wait for as many pieces as the read asks.
        const int32_t n = mfn_n_ReadDirect(buffer, size, m_sReadError);
        if (n != static_cast<int32_t>(size)) return n;  // the end, damage or a failure: nothing more to read
        // Taken before the thread exists: afterwards the source's own position would already be
        // moving, and mfn_i64_GetPosition would add to a base not yet set.
        m_i64AheadBase = mfn_i64_GetPosition();
        m_pAhead = std::make_unique<CReadAhead>(*this);
        m_bAheadUsed = true;
        return n;
    }
    if (m_pAhead) return m_pAhead->mfn_n_Take(static_cast<char*>(buffer), size, m_sReadError);
    return mfn_n_ReadDirect(buffer, size, m_sReadError);
}

// Once the read-ahead has run, the archive's own error may belong to data the caller has not
// reached, and the thread may be writing it. m_sReadError receives it only with the piece taken.
const std::string& CCFFile::mfn_s_GetReadError() const {
    if (mfn_b_MemberOpen() && !m_bAheadUsed)
        return m_pArchive->mfn_s_GetReadError();
    return m_sReadError;
}

void CCFFile::mfn_v_StopReadAhead() {
    if (!m_pAhead) return;
    // Read before the reset, which destroys the count; the seek has to follow the reset, which
    // joins the thread using the same stream. Example: base 1048576 and 700000 bytes delivered put
    // the stream back at 1748576, however far the thread had read.
    const int64_t delivered = m_i64AheadBase + m_pAhead->mfn_i64_Delivered();
    m_pAhead.reset();
    if (m_pStream != nullptr && fseeko(m_pStream, static_cast<off_t>(delivered), SEEK_SET) != 0)
        KLOG_ERROR(fn_s_Format("cannot seek %s to %lld: %s", m_sName.c_str(), static_cast<long long>(delivered),
                               std::strerror(errno)));
}

bool CCFFile::mfn_b_IsOpen() {
    if (m_pStream != nullptr) return true;
    if (m_pArchive == nullptr) return false;
    // The member stays open while the read-ahead runs: only the close ends
    // both (and this is asked for every line, unlocked).
    return m_pAhead != nullptr || m_pArchive->mfn_b_IsOpened(m_hMember);
}

void CCFFile::mfn_v_Close() {
    fn_b_Guarded([&] {
        // This comes first because the join ends the thread's use of the member and the stream,
        // which are closed below.
        m_pAhead.reset();
        m_bAheadUsed = false;
        if (mfn_b_MemberOpen()) m_pArchive->mfn_b_Close(m_hMember);
        m_hMember = CCompressedFile::kNoHandle;
        m_pArchive = nullptr;
        if (m_pStream != nullptr) {
            std::fclose(m_pStream);
            m_pStream = nullptr;
        }
        m_sReadError.clear();
        return true;
    });
}

int64_t CCFFile::mfn_i64_GetPosition() {
    if (m_pAhead) return m_i64AheadBase + m_pAhead->mfn_i64_Delivered();
    if (mfn_b_MemberOpen()) {
        const int64_t position = m_pArchive->mfn_i64_Tell(m_hMember);
        if (position >= 0) return position;
        KLOG_ERROR(fn_s_Format("no position in %s", m_sName.c_str()));
        return 0;
    }
    if (m_pStream != nullptr) return static_cast<int64_t>(ftello(m_pStream));
    KLOG_ERROR("no file is open");
    return 0;
}

int64_t CCFFile::mfn_i64_GetLength() {
    if (mfn_b_MemberOpen()) {
        // Without a read-ahead this lock stays empty and does nothing. With one, the call waits
        // until the piece being read is complete, because the archive must not be used by two
        // threads at once.
        std::unique_lock<std::mutex> source;
        if (m_pAhead) source = std::unique_lock<std::mutex>(m_pAhead->mfn_x_SourceLock());
        return m_pArchive->mfn_i64_GetUnCompressedLength(m_hMember);
    }
    if (m_pStream != nullptr) {
        struct stat status {};
        if (fstat(fileno(m_pStream), &status) == 0) return static_cast<int64_t>(status.st_size);
        KLOG_ERROR(fn_s_Format("cannot read the size of %s: %s", m_sName.c_str(), std::strerror(errno)));
        return 0;
    }
    KLOG_ERROR("no file is open");
    return 0;
}

bool CCFFile::mfn_b_Seek(int64_t offset, int /*origin*/) {
    if (m_iKind == emArchiveMember) return mfn_b_SkipMember(offset);
    return fn_b_Guarded([&] {
        if (m_pStream == nullptr) {
            KLOG_ERROR("no file is open");
            return false;
        }
        mfn_v_StopReadAhead();
        if (fseeko(m_pStream, static_cast<off_t>(offset), SEEK_SET) == 0) return true;
        KLOG_ERROR(fn_s_Format("cannot seek %s to %lld: %s", m_sName.c_str(), static_cast<long long>(offset),
                               std::strerror(errno)));
        return false;
    });
}

bool CCFFile::mfn_b_SkipMember(int64_t offset) {
    if (m_pArchive == nullptr || m_hMember == CCompressedFile::kNoHandle) {
        KLOG_ERROR("no archive member is open");
        return false;
    }
    // While the read-ahead runs, the archive's own position is ahead of the caller's and may be
    // changing, so the delivered count is used.
    const int64_t position = m_pAhead ? mfn_i64_GetPosition() : m_pArchive->mfn_i64_Tell(m_hMember);
    if (position < 0) {
        KLOG_ERROR(fn_s_Format("no position in %s", m_sName.c_str()));
        return false;
    }
    if (offset < position) {
        KLOG_ERROR(fn_s_Format("cannot seek %s backwards from %lld to %lld", m_sName.c_str(),
                               static_cast<long long>(position), static_cast<long long>(offset)));
        return false;
    }
    int64_t remaining = offset - position;
    if (remaining == 0) return true;

    const std::unique_ptr<char[]> work(new (std::nothrow) char[kSeekPieceBytes]);
    if (!work) {
        KLOG_ERROR("out of memory for the seek buffer");
        return false;
    }
    // Example: going from 1000000 to 10000000, the 9000000 bytes are read in pieces of 4194304,
    // 4194304 and 611392.
    while (remaining > 0) {
        const uint32_t piece = static_cast<uint32_t>(remaining >= kSeekPieceBytes ? kSeekPieceBytes : remaining);
        // Through the read-ahead when it runs (it holds the next bytes),
        // else in the pieces themselves.
        const int32_t n = m_pAhead ? mfn_n_Read(work.get(), piece) : mfn_n_ReadDirect(work.get(), piece, m_sReadError);
        if (n <= 0) break;
        remaining -= n;
        if (n != kSeekPieceBytes) break;
    }
    if (remaining == 0) return true;
    // The bytes read on the way are gone: after this failure the member stands where its data
    // stopped, not at the old position.
    KLOG_ERROR(fn_s_Format("%s ends %lld bytes before %lld", m_sName.c_str(), static_cast<long long>(remaining),
                           static_cast<long long>(offset)));
    return false;
}
