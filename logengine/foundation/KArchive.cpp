// Copyright (c) Kurmo Rivex developers.
#include "foundation/KArchive.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <bit>
#include <cstdio>
#include <cstring>

#include "foundation/EventLog.h"
#include "foundation/FixedStrMapAllocator.h"
#include "foundation/KFile.h"

// Set when the process starts: every file this system writes holds 4-byte
// counts; the statistics store clears it for a database of the 64-bit layout.
std::atomic<bool> CKArchive::ms_b32BitCount{true};

CKArchive::~CKArchive() { m_pFile = nullptr; }

void CKArchive::mfn_v_Set32BitCount(bool on) { ms_b32BitCount.store(on, std::memory_order_relaxed); }

bool CKArchive::mfn_b_Is32BitCount() { return ms_b32BitCount.load(std::memory_order_relaxed); }

bool CKArchive::mfn_b_HasStream() const { return m_pFile != nullptr && m_pFile->m_pStream != nullptr; }

namespace {

// The stream's buffered bytes taken or filled in place, as getc_unlocked
// and putc_unlocked do: most values are a few bytes, and a call would cost
// more. A stream that must flush (full, line-buffered, unbuffered) keeps no
// room for writes there. False: go through stdio.
inline bool fn_b_TakeBuffered(FILE* stream, void* buffer, uint32_t n) {
#if defined(__GLIBC__)
    if (static_cast<size_t>(stream->_IO_read_end - stream->_IO_read_ptr) < n) return false;
    std::memcpy(buffer, stream->_IO_read_ptr, n);
    stream->_IO_read_ptr += n;
    return true;
#else
    (void)stream, (void)buffer, (void)n;
    return false;
#endif
}

inline bool fn_b_PutBuffered(FILE* stream, const void* buffer, uint32_t n) {
#if defined(__GLIBC__)
    if (static_cast<size_t>(stream->_IO_write_end - stream->_IO_write_ptr) < n) return false;
    std::memcpy(stream->_IO_write_ptr, buffer, n);
    stream->_IO_write_ptr += n;
    return true;
#else
    (void)stream, (void)buffer, (void)n;
    return false;
#endif
}

// Whether count 8-byte values are stored as they lie in memory (little
// endian), in one move of at most UINT32_MAX bytes.
constexpr bool fn_b_Int64sAsInMemory(uint32_t count) {
    return std::endian::native == std::endian::little && count <= UINT32_MAX / 8;
}

}  // namespace

uint32_t CKArchive::Read(void* buffer, uint32_t n) {
    if (!mfn_b_HasStream()) return 0;
    if (n == 0) return 0;
    FILE* const stream = m_pFile->m_pStream;
    if (fn_b_TakeBuffered(stream, buffer, n)) return n;
    // One thread owns the archive and its stream: no stdio locking.
    size_t got = fread_unlocked(buffer, 1, n, stream);
    if (got < n) KTHROW_SERIOUS("end of file");
    return n;
}

void CKArchive::Write(const void* buffer, uint32_t n) {
    if (!mfn_b_HasStream() || n == 0) return;
    FILE* const stream = m_pFile->m_pStream;
    if (fn_b_PutBuffered(stream, buffer, n)) return;
    (void)fwrite_unlocked(buffer, 1, n, stream);
}

inline uint32_t CKArchive::mfn_u_ReadKnown(void* buffer, uint32_t n) {
    if (mfn_b_HasStream() && fn_b_TakeBuffered(m_pFile->m_pStream, buffer, n)) return n;
    return Read(buffer, n);
}

inline void CKArchive::mfn_v_WriteKnown(const void* buffer, uint32_t n) {
    if (mfn_b_HasStream() && fn_b_PutBuffered(m_pFile->m_pStream, buffer, n)) return;
    Write(buffer, n);
}

CKArchive& CKArchive::operator<<(int32_t value) { return *this << static_cast<uint32_t>(value); }

CKArchive& CKArchive::operator<<(uint32_t value) {
    uint8_t bytes[4];
    fn_v_PutLE(bytes, value, 4);
    mfn_v_WriteKnown(bytes, 4);
    return *this;
}

CKArchive& CKArchive::operator<<(bool value) {
    uint8_t byte = value ? 1 : 0;
    mfn_v_WriteKnown(&byte, 1);
    return *this;
}

CKArchive& CKArchive::operator<<(const size_t& count) { return *this << static_cast<uint32_t>(count); }

CKArchive& CKArchive::operator>>(int32_t& value) {
    uint8_t bytes[4];
    if (mfn_u_ReadKnown(bytes, 4) == 4) value = static_cast<int32_t>(static_cast<uint32_t>(fn_u64_GetLE(bytes, 4)));
    return *this;
}

CKArchive& CKArchive::operator>>(uint32_t& value) {
    uint8_t bytes[4];
    if (mfn_u_ReadKnown(bytes, 4) == 4) value = static_cast<uint32_t>(fn_u64_GetLE(bytes, 4));
    return *this;
}

CKArchive& CKArchive::operator>>(bool& value) {
    uint8_t byte = 0;
    if (mfn_u_ReadKnown(&byte, 1) == 1) value = byte != 0;
    return *this;
}

CKArchive& CKArchive::operator>>(size_t& count) {
    if (mfn_b_Is32BitCount()) {
        uint8_t bytes[4];
        if (mfn_u_ReadKnown(bytes, 4) != 4) return *this;
        const auto narrow = static_cast<int32_t>(static_cast<uint32_t>(fn_u64_GetLE(bytes, 4)));
        // Sign extension is part of the format: an all-ones count reads as -1.
        count = static_cast<size_t>(static_cast<int64_t>(narrow));
    } else {
        uint8_t bytes[8];
        if (mfn_u_ReadKnown(bytes, 8) == 8) count = static_cast<size_t>(fn_u64_GetLE(bytes, 8));
    }
    return *this;
}

void CKArchive::mfn_v_WriteInt64(int64_t value) { mfn_v_WriteUInt64(static_cast<uint64_t>(value)); }

void CKArchive::mfn_v_WriteUInt64(uint64_t value) {
    uint8_t bytes[8];
    fn_v_PutLE(bytes, value, 8);
    mfn_v_WriteKnown(bytes, 8);
}

void CKArchive::mfn_v_ReadInt64(int64_t& value) {
    uint8_t bytes[8];
    if (mfn_u_ReadKnown(bytes, 8) == 8) value = static_cast<int64_t>(fn_u64_GetLE(bytes, 8));
}

void CKArchive::mfn_v_WriteInt64s(const int64_t* values, uint32_t count) {
    if (count == 0) return;  // values may be null
    if (fn_b_Int64sAsInMemory(count))
        mfn_v_WriteKnown(values, count * 8);
    else
        for (uint32_t i = 0; i < count; ++i) mfn_v_WriteInt64(values[i]);
}

void CKArchive::mfn_v_ReadInt64s(int64_t* values, uint32_t count) {
    if (count == 0) return;  // values may be null
    if (fn_b_Int64sAsInMemory(count))
        mfn_u_ReadKnown(values, count * 8);
    else
        for (uint32_t i = 0; i < count; ++i) mfn_v_ReadInt64(values[i]);
}

void CKArchive::mfn_v_WriteStringBytes(const char* text, size_t length) {
    static const char kNul = '\0';
    if (length > static_cast<size_t>(kMaxStringBytes - 1)) length = kMaxStringBytes - 1;
    *this << static_cast<int32_t>(length + 1);
    Write(text, static_cast<uint32_t>(length));
    Write(&kNul, 1);
}

void CKArchive::WriteString(std::string_view text) { mfn_v_WriteStringBytes(text.data(), text.size()); }

void CKArchive::WriteString(const CFixedStrMapKeyString& key) {
    if (key.length <= 0 || key.data == nullptr) {
        *this << int32_t{0};
        return;
    }
    mfn_v_WriteStringBytes(key.data, static_cast<size_t>(key.length));
}

int32_t CKArchive::mfn_i_ReadStringBytes(char* buffer) {
    if (!mfn_b_HasStream()) {
        KLOG_ERROR("");
        return -1;
    }
    int32_t stored = 0;
    *this >> stored;
    if (stored == 0) return 0;
    if (stored < 0 || stored > kMaxStringBytes) {
        KTHROW_SERIOUS(fn_s_Format("damaged file %s: string length %d", m_pFile->mfn_s_GetFileName().c_str(),
                                   static_cast<int>(stored)));
    }
    Read(buffer, static_cast<uint32_t>(stored));
    // A damaged file may hold no NUL: the text then ends with the stored bytes.
    const void* nul = std::memchr(buffer, '\0', static_cast<size_t>(stored));
    return nul ? static_cast<int32_t>(static_cast<const char*>(nul) - buffer) : stored;
}

bool CKArchive::ReadString(std::string& text) {
    char buffer[kMaxStringBytes];
    int32_t length = mfn_i_ReadStringBytes(buffer);
    if (length < 0) return false;
    text.assign(buffer, static_cast<size_t>(length));
    return true;
}

bool CKArchive::ReadString(CFixedStrMapKeyString& key) {
    char buffer[kMaxStringBytes];
    int32_t length = mfn_i_ReadStringBytes(buffer);
    if (length < 0) return false;
    key.mfn_v_Assign(std::string_view(buffer, static_cast<size_t>(length)));
    return true;
}

int64_t CKArchive::mfn_i64_BytesLeft() {
    if (!mfn_b_HasStream()) return -1;
    FILE* stream = m_pFile->m_pStream;
    const off_t here = ftello(stream);
    if (here < 0) return -1;
    off_t end = m_i64LoadEnd;
    if (end < 0) {
        // A regular file tells its size; other streams are seeked to their end.
        struct stat info {};
        const int fd = fileno(stream);
        const bool regular = fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
        if (regular)
            end = info.st_size;
        else if (fseeko(stream, 0, SEEK_END) != 0)
            return -1;
        else
            end = ftello(stream);
        // Back to here: the next read must not start at the end, and a stream
        // once seeked keeps its file offset, so that later ftello calls need
        // no system call.
        if (fseeko(stream, here, SEEK_SET) != 0)
            KTHROW_SERIOUS(fn_s_Format("failed in seeking %s", m_pFile->mfn_s_GetFileName().c_str()));
        if (end < 0) return -1;
        if (regular && m_iDirection == eLoad) m_i64LoadEnd = end;
    }
    return end < here ? 0 : static_cast<int64_t>(end - here);
}
