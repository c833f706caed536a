// Copyright (c) Kurmo Rivex developers.
#include "analysis/GZipFile.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "foundation/EventLog.h"

namespace {

// Inflated bytes thrown away per call while a large member is checked.
constexpr size_t kCheckPieceBytes = 1048576;

// The reason for an ISA-L error code (in zlib's words for the wrapper's).
const char* fn_psz_InflateError(int status) {
    // The negative codes that mfn_i_Inflate passes on are named here. Both callers handle kCut
    // first, because its value 2 would otherwise fall through to "damaged data".
    switch (status) {
    case ISAL_INVALID_BLOCK: return "invalid block";
    case ISAL_INVALID_SYMBOL: return "invalid code";
    case ISAL_INVALID_LOOKBACK: return "invalid distance too far back";
    case ISAL_INVALID_WRAPPER: return "incorrect header check";
    case ISAL_UNSUPPORTED_METHOD: return "unknown compression method";
    case ISAL_INCORRECT_CHECKSUM: return "incorrect data check";
    default: return "damaged data";
    }
}

}  // namespace

// Inside a destructor the virtual call binds to this class's own version, so the stream is closed
// while the members it uses still exist.
CGZipFile::~CGZipFile() { mfn_v_CloseCompressedFile(); }

bool CGZipFile::mfn_b_Init() {
    m_asExtensions.clear();
    m_asExtensions.push_back("gz");
    return true;
}

void CGZipFile::mfn_v_CloseCompressedFile() {
    // The null test makes a second close harmless, and the null stored afterwards is what
    // mfn_b_HasStream reports. The input buffer and the inflate state are kept for the next open.
    if (m_pFile != nullptr) std::fclose(m_pFile);
    m_pFile = nullptr;
    mfn_v_FreePending();
}

bool CGZipFile::mfn_b_OpenStream() {
    // "e": the log stream must not leak into spawned programs.
    m_pFile = std::fopen(m_sPath.c_str(), "rbe");
    if (m_pFile == nullptr) {
        KLOG_ERROR(fn_s_Format("cannot open %s: %s", m_sPath.c_str(), std::strerror(errno)));
        return false;
    }
    if (!m_pInput) m_pInput = std::make_unique<unsigned char[]>(kInputBytes);
    if (!m_pInflate) m_pInflate = std::make_unique<inflate_state>();
    // A stream that cannot be put at its start is closed again, so a failed open never leaves
    // mfn_b_HasStream true.
    if (mfn_b_Rewind()) return true;
    mfn_v_CloseCompressedFile();
    return false;
}

std::string CGZipFile::mfn_s_MemberNameOf(const std::string& fileName) const {
    const size_t n = fileName.size();
    // At least one character must precede the suffix: "a.gz" (n = 4) gives "a", while ".gz" (n =
    // 3) stays whole instead of becoming an empty name.
    if (n >= 4 && strcasecmp(fileName.c_str() + n - 3, ".gz") == 0) return fileName.substr(0, n - 3);
    return fileName;
}

bool CGZipFile::mfn_b_SeekInput(int64_t offset) {
    if (fseeko(m_pFile, static_cast<off_t>(offset), SEEK_SET) != 0) {
        KLOG_ERROR(fn_s_Format("cannot seek %s to %lld: %s", m_sPath.c_str(), static_cast<long long>(offset),
                               std::strerror(errno)));
        return false;
    }
    // A successful seek clears the end-of-file mark but not the error mark. mfn_b_FillInput asks
    // ferror after an empty read, so an old error would be reported again.
    std::clearerr(m_pFile);
    m_i64InputBase = offset;
    m_pInflate->next_in = m_pInput.get();
    m_pInflate->avail_in = 0;
    return true;
}

// The input position is saved around the init, because the buffer may already hold bytes of the
// member to be read next. Losing them would skip file data that mfn_i64_InputOffset still counts.
void CGZipFile::mfn_v_ResetInflate() {
    inflate_state& s = *m_pInflate;
    uint8_t* const in = s.next_in;
    const uint32_t available = s.avail_in;
    isal_inflate_init(&s);
    // The gzip wrapper: its header read, its CRC and length checked.
    s.crc_flag = ISAL_GZIP;
    s.next_in = in;
    s.avail_in = available;
}

bool CGZipFile::mfn_b_Rewind() {
    // A failed seek returns before anything is changed, so the part, the position and the read
    // error stay as they were.
    if (!mfn_b_SeekInput(0)) return false;
    mfn_v_ResetInflate();
    m_ePart = emLook;
    m_bMemberSeen = false;
    m_i64Position = 0;
    // mfn_i_Read stops at a set read error, so without this a rewound member could not be read
    // again.
    m_sReadError.clear();
    mfn_v_DropPending();
    return true;
}

bool CGZipFile::mfn_b_Close(int /*handle*/) {
    if (m_pFile == nullptr) {
        KLOG_ERROR("no open stream");
        return false;
    }
    return mfn_b_Rewind();
}

bool CGZipFile::mfn_b_FillInput() {
    inflate_state& s = *m_pInflate;
    // The base must advance before the refill changes next_in. With base 0 and 131070 bytes taken
    // it becomes 131070, the file offset of the first byte not yet taken, which the refill keeps
    // at the buffer's front.
    m_i64InputBase += s.next_in - m_pInput.get();
    const size_t n = fn_n_RefillInput(m_pFile, m_pInput.get(), kInputBytes, s.next_in, s.avail_in);
    if (n == 0 && std::ferror(m_pFile)) mfn_v_SetReadError(std::strerror(errno));
    return n > 0;
}

// An empty reason arrives when the file read itself failed and has already set the read error; it
// is worded as "damaged data".
void CGZipFile::mfn_v_SetMemberDamage(const char* reason, int64_t start) {
    mfn_v_SetReadError(fn_s_Format("%s in the gzip member at byte %lld", reason != nullptr && *reason ? reason
                                                                                                      : "damaged data",
                                   static_cast<long long>(start)));
}

int CGZipFile::mfn_i_Inflate(char* out, size_t size, size_t& produced) {
    inflate_state& s = *m_pInflate;
    s.next_out = reinterpret_cast<uint8_t*>(out);
    // avail_out has 32 bits, so a larger size is served only in part; callers go by produced, not
    // by size.
    s.avail_out = static_cast<uint32_t>(std::min<size_t>(size, INT_MAX));
    const uint32_t wanted = s.avail_out;
    int status = kOutFull;
    while (s.avail_out > 0) {
        // At the file's end the state may still hold input it took ahead
        // (the trailer among it): the member is cut once nothing comes out.
        const bool input = s.avail_in > 0 || mfn_b_FillInput();
        const uint32_t room = s.avail_out;
        const int result = isal_inflate(&s);
        if (result < 0) {
            status = result;
            break;
        }
        // The end is tested before the cut: a last call may consume just the trailer and put out
        // nothing, which at the end of the file would otherwise look like a cut member.
        if (s.block_state == ISAL_BLOCK_FINISH) {
            status = kMemberEnd;
            break;
        }
        if (!input && s.avail_out == room) {
            status = kCut;
            break;
        }
    }
    // Set on every way out, errors included, so bytes written before a failure are counted too.
    produced = wanted - s.avail_out;
    return status;
}

bool CGZipFile::mfn_b_CheckMember() {
    // Taken before any byte is consumed: it is both the offset named in a damage message and the
    // place a large member is read again from.
    const int64_t start = mfn_i64_InputOffset();
    mfn_v_ResetInflate();
    // From here on, bytes that are not a gzip header count as trailing data and are no longer
    // passed through.
    m_bMemberSeen = true;
    mfn_v_DropPending();
    // A member that fails its check delivers nothing.
    const auto fail = [&](const char* reason) {
        mfn_v_DropPending();
        mfn_v_SetMemberDamage(reason, start);
        return false;
    };
    const auto reasonOf = [this](int status) {
        return status == kCut ? (m_sReadError.empty() ? "unexpected end of file" : "") : fn_psz_InflateError(status);
    };
    // Reserved flag bits, which zlib refuses and ISA-L passes over.
    const inflate_state& s = *m_pInflate;
    // The flags are the fourth header byte, and a header may lie across two refills. 0xe0 masks
    // the top three bits: flags 0x08 pass, 0x28 leaves 0x20 and is refused.
    while (s.avail_in < 4 && mfn_b_FillInput()) {
    }
    if (s.avail_in < 4) return fail(reasonOf(kCut));
    if ((s.next_in[3] & 0xe0) != 0) return fail("unknown header flags set");
    // Small members: inflated once, into the pending buffer.
    for (;;) {
        // The first request is 131072 * 8 = 1048576 bytes, already the whole of kPendingBytes.
        // Once that is full, the doubled request exceeds the limit and the loop ends with the
        // member unfinished.
        if (m_nPendingEnd == m_nPendingSize && !mfn_b_GrowPending(std::max<size_t>(m_nPendingSize * 2, kInputBytes * 8),
                                                                  kPendingBytes))
            break;
        size_t produced = 0;
        const int status = mfn_i_Inflate(m_pPending.get() + m_nPendingEnd, m_nPendingSize - m_nPendingEnd, produced);
        m_nPendingEnd += produced;
        if (status == kMemberEnd) {
            // mfn_i_Read hands out pending bytes before it looks at the part, so the next member
            // is not looked for until these are gone.
            m_ePart = emLook;
            return true;
        }
        if (status != kOutFull) return fail(reasonOf(status));
    }
    // A large member: checked to its end first, then inflated again.
    if (!m_pPending) {
        mfn_v_SetReadError("out of memory");
        return false;
    }
    // Goes on where the first loop stopped, with the same inflate state, so the checksum covers
    // the whole member. The output overwrites the buffer and is not kept.
    for (;;) {
        size_t produced = 0;
        const int status = mfn_i_Inflate(m_pPending.get(), std::min(m_nPendingSize, kCheckPieceBytes), produced);
        if (status == kMemberEnd) break;
        if (status != kOutFull) return fail(reasonOf(status));
    }
    // The buffer now holds overwritten pieces, but its end mark still counts them as pending;
    // undropped, they would be delivered ahead of the real data.
    mfn_v_DropPending();
    if (!mfn_b_SeekInput(start)) {
        mfn_v_SetReadError("cannot go back to the member's start");
        return false;
    }
    mfn_v_ResetInflate();
    m_ePart = emVerified;
    return true;
}

int CGZipFile::mfn_i_Read(int handle, void* buffer, unsigned size) {
    if (!mfn_b_IsReadable(handle)) return -1;
    char* out = static_cast<char*>(buffer);
    // The count is returned as an int, so a request is capped at what an int can hold.
    const size_t wanted = std::min<unsigned>(size, INT_MAX);
    size_t delivered = 0;
    while (delivered < wanted) {
        if (mfn_n_PendingLeft() > 0) {
            delivered += mfn_n_TakePending(out + delivered, wanted - delivered);
            continue;
        }
        // Tested only when nothing is pending. Bytes already delivered in this call are still
        // returned, and the next call reports the error.
        if (!m_sReadError.empty() || m_ePart == emEnd) break;
        inflate_state& z = *m_pInflate;
        if (m_ePart == emVerified) {
            size_t produced = 0;
            const int status = mfn_i_Inflate(out + delivered, wanted - delivered, produced);
            delivered += produced;
            if (status == kMemberEnd) {
                m_ePart = emLook;
            } else if (status != kOutFull) {
                // The file changed after the member was checked.
                const char* reason = status == kCut ? "unexpected end of file" : fn_psz_InflateError(status);
                mfn_v_SetReadError(fn_s_Format("the checked data changed: %s", reason));
            }
            continue;
        }
        if (z.avail_in == 0 && !mfn_b_FillInput()) {
            m_ePart = emEnd;
            break;
        }
        if (m_ePart == emLook) {
            // A member starts with the bytes 1f 8b.
            if (z.avail_in < 2 && mfn_b_FillInput()) continue;
            if (z.avail_in >= 2 && z.next_in[0] == 0x1f && z.next_in[1] == 0x8b) {
                if (!mfn_b_CheckMember()) break;
            } else if (!m_bMemberSeen && !(z.avail_in == 1 && z.next_in[0] == 0x1f)) {
                // A file that does not start as gzip is passed through.
                m_ePart = emCopy;
            } else {
                // Bytes after the last member are ignored; a lone first
                // byte of a header is a cut member.
                if (!m_bMemberSeen) mfn_v_SetMemberDamage("unexpected end of file", mfn_i64_InputOffset());
                m_ePart = emEnd;
            }
            continue;
        }
        // emCopy
        const size_t n = std::min<size_t>(z.avail_in, wanted - delivered);
        std::memcpy(out + delivered, z.next_in, n);
        z.next_in += n;
        z.avail_in -= static_cast<uint32_t>(n);
        delivered += n;
    }
    m_i64Position += static_cast<int64_t>(delivered);
    // An error is returned only by a call that delivered nothing; otherwise the caller would lose
    // the count of good bytes in its buffer.
    if (delivered == 0 && !m_sReadError.empty()) return -1;
    return static_cast<int>(delivered);
}

int64_t CGZipFile::mfn_i64_Tell(int handle) {
    if (!mfn_b_IsReadable(handle)) return -1;
    return m_i64Position;
}
