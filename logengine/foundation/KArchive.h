// Copyright (c) Kurmo Rivex developers.
//
// CKArchive: little-endian fixed-width primitives over an open CKFile, used
// for the statistics database files, the saved read positions of log files
// and the page-title cache. Record layouts belong to their owners; this file
// fixes only the encoding of each primitive. Values are written with their
// natural width, without alignment or padding.
//
//   int32 / uint32        4 bytes
//   bool                  1 byte, 0 or 1
//   count (size_t)        written as 4 bytes (the low 32 bits); read as 4
//                         bytes sign-extended while the 32-bit count flag is
//                         set, else as 8 bytes
//   string                int32 L = bytes that follow, the NUL included;
//                         L bytes: the text and one NUL. L is at most 4096:
//                         longer texts are cut to 4095 bytes. An empty
//                         std::string is L = 1 and a NUL; an empty key string
//                         is L = 0 with nothing after it.
//
// The archive does not own the file and never opens or closes it; reads and
// writes go straight through the file's buffered stream (open it in a "b"
// mode). Not thread-safe: one archive and its file belong to one thread. The
// 32-bit count flag is process-wide and atomic; it is set when the process
// starts.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class CKFile;
class CFixedStrMapKeyString;

// The little-endian encoding of the primitives, for callers that lay out
// bytes themselves (a file's trailer): bytes low bytes of value at out.
inline void fn_v_PutLE(uint8_t* out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}
inline uint64_t fn_u64_GetLE(const uint8_t* in, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(in[i]) << (8 * i);
    return value;
}

class CKArchive {
public:
    // The direction field: set by whoever builds the archive; no primitive
    // looks at it.
    enum EDirection : int32_t { eStore = 0, eLoad = 1 };

    // The largest stored string length L (4095 bytes of text and the NUL).
    static constexpr int32_t kMaxStringBytes = 4096;

    CKArchive() = default;
    // file may be NULL (then writes do nothing and reads return 0 bytes).
    // REQUIRES: file outlives the archive.
    CKArchive(CKFile* file, EDirection direction) : m_iDirection(direction), m_pFile(file) {}
    virtual ~CKArchive();
    CKArchive(const CKArchive&) = delete;
    CKArchive& operator=(const CKArchive&) = delete;

    // The process-wide 32-bit count flag: false when the process starts; the
    // statistics store sets it from the layout of a database's info file.
    static void mfn_v_Set32BitCount(bool on);
    static bool mfn_b_Is32BitCount();

    // Reads exactly n bytes and returns n. Without a file (or with a closed
    // one) returns 0 and reads nothing. Throws CKException("end of file")
    // after a "SERIOUS ERROR!" line when fewer than n bytes can be read;
    // whatever was read before stays in buffer.
    uint32_t Read(void* buffer, uint32_t n);
    // Writes n bytes; write errors are not reported (check the file after).
    void Write(const void* buffer, uint32_t n);

    CKArchive& operator<<(int32_t value);
    CKArchive& operator<<(uint32_t value);  // DWORD binds here
    CKArchive& operator<<(bool value);
    // A count: always 4 bytes, the low 32 bits. Note that uint64_t is size_t
    // here, so a uint64_t also lands here; use mfn_v_WriteUInt64 for an
    // 8-byte value.
    CKArchive& operator<<(const size_t& count);
    // Other 64-bit widths must say what they mean.
    CKArchive& operator<<(int64_t) = delete;
    CKArchive& operator<<(long long) = delete;
    CKArchive& operator<<(unsigned long long) = delete;

    // Reads through Read: may throw CKException; without a file the value is
    // left untouched.
    CKArchive& operator>>(int32_t& value);
    CKArchive& operator>>(uint32_t& value);
    CKArchive& operator>>(bool& value);  // any non-zero byte is true
    // A count: 4 bytes sign-extended while the 32-bit count flag is set, else
    // 8 bytes. The value is whatever the file says: callers check it against
    // what the file can hold before they allocate.
    CKArchive& operator>>(size_t& count);

    // Explicit 8-byte values (times, 64-bit counters).
    void mfn_v_WriteInt64(int64_t value);
    void mfn_v_WriteUInt64(uint64_t value);
    void mfn_v_ReadInt64(int64_t& value);
    // count such values, stored as count calls of the above store them,
    // moved in one piece (a day's totals are runs of a hundred and more).
    // A read that fails part-way throws with the values before it read.
    void mfn_v_WriteInt64s(const int64_t* values, uint32_t count);
    void mfn_v_ReadInt64s(int64_t* values, uint32_t count);

    // The std::string form (also for texts in other string types).
    void WriteString(std::string_view text);
    // A key of length 0 is written as L = 0 alone.
    void WriteString(const CFixedStrMapKeyString& key);

    // Reads one string. The text is the stored bytes up to the first NUL
    // among them (all of them when there is none); L = 0 gives the empty
    // text. Returns false, with an "ERROR!" line, when no file is attached.
    // Throws CKException after a "SERIOUS ERROR!" line at the end of the file
    // or when L is below 0 or above 4096 (a damaged file; nothing past the
    // length is read then). On a throw text is unchanged.
    bool ReadString(std::string& text);
    // As above; the key is assigned the text through its text assignment
    // (arena copy), the empty text included.
    bool ReadString(CFixedStrMapKeyString& key);

    // Bytes between the read position and the end of the file; -1 without a
    // file or when the stream cannot tell. A loading archive takes the size
    // of a regular file once (its file does not change under it); other
    // streams are measured again each time. Throws CKException when the
    // stream cannot be set back to the read position.
    int64_t mfn_i64_BytesLeft();
    // Makes the archive take end as the end of its data (a file with a
    // trailer after it). Reads are not stopped there.
    void mfn_v_SetLoadEnd(int64_t end) { m_i64LoadEnd = end; }

    int32_t m_iDirection = eStore;
    CKFile* m_pFile = nullptr;  // not owned

private:
    bool mfn_b_HasStream() const;
    // Read and Write for the fixed-width primitives: inlined where the
    // width is known (defined in the archive's own source only).
    inline uint32_t mfn_u_ReadKnown(void* buffer, uint32_t n);
    inline void mfn_v_WriteKnown(const void* buffer, uint32_t n);
    // Reads L and the L bytes into buffer (kMaxStringBytes); returns the text
    // length up to the first NUL, or -1 without a file.
    int32_t mfn_i_ReadStringBytes(char* buffer);
    void mfn_v_WriteStringBytes(const char* text, size_t length);

    static std::atomic<bool> ms_b32BitCount;
    int64_t m_i64LoadEnd = -1;  // file size seen by a loading archive, -1 not yet
};
