// Copyright (c) Kurmo Rivex developers.
//
// CKSVArchive: the bounded, load-only reader of the version-2 data file
// ("krvx.dat" of the previous major version) and the value encodings its
// records use. All numbers are little-endian:
//
//   int32 / uint32 / int64   4 / 4 / 8 bytes
//   wide int32               4 bytes, sign-extended into 64 bits
//   time                     int32 C time, sign-extended; the int32
//                            0x8000000A is followed by the int64 time
//   string                   the class library's archive string: a length
//                            in 1, 3, 7 or 15 bytes (0xFF / 0xFFFF /
//                            0xFFFFFFFF escape to the next width; the
//                            uint16 0xFFFE after 0xFF switches to UTF-16
//                            and restarts with one byte), then the single
//                            bytes or the UTF-16 units (converted to UTF-8)
//   long string              from 0x20301: uint64 length + bytes, earlier
//                            a string (fn_s_ReadKSVString)
//   scrambled string         int32 length XOR K, bytes XOR T[i % 18]
//                            (fn_s_ReadScrambledString, KSVScrambleKey.h)
//   list of X                int32 count, then the items
//
// Every text stops at its first NUL. Every length and count is checked
// against the bytes left in the file before anything is read or allocated:
// a cut or damaged file throws CKException (no log line of its own; the
// load that catches it logs). The archive never writes.
//
// Not thread-safe: one archive belongs to one load on one thread. The
// version of the file is held here, not process-wide, so loads of
// different files do not disturb each other.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/KContainers.h"

class CKSVScrambleKey;

class CKSVArchive {
public:
    // The time escape: these four bytes announce an int64 time.
    static constexpr uint32_t kTime64Mark = 0x8000000A;
    // Long strings carry a uint64 length from this version.
    static constexpr uint32_t kLongStringVersion = 0x20301;

    // stream: not owned, positioned where reading starts; size: the bytes
    // that may be read from there (the rest of the file); baseOffset: the
    // file offset of that position (used in messages only). key: may be
    // NULL (then a scrambled field throws); must outlive the archive.
    CKSVArchive(FILE* stream, uint64_t size, uint64_t baseOffset, uint32_t version, const CKSVScrambleKey* key);
    CKSVArchive(const CKSVArchive&) = delete;
    CKSVArchive& operator=(const CKSVArchive&) = delete;

    // Gate "from v": the file's version is v or higher.
    bool mfn_b_From(uint32_t v) const { return m_dwVersion >= v; }
    // Gate "up to v": the file's version is v or lower.
    bool mfn_b_UpTo(uint32_t v) const { return m_dwVersion <= v; }
    const CKSVScrambleKey* mfn_p_GetKey() const { return m_pKey; }

    uint64_t mfn_u64_GetBytesLeft() const { return m_u64Left; }
    // File offset of the next byte to read.
    uint64_t mfn_u64_GetOffset() const { return m_u64Offset; }

    // Throws CKException with what and the current file offset.
    [[noreturn]] void mfn_v_Fail(const std::string& what) const;

    // Exactly n bytes into buffer; throws ("end of file") when fewer than n
    // are left or the stream fails. Nothing is read then.
    void mfn_v_Read(void* buffer, uint64_t n);
    // n bytes, checked the same way, into a string sized n (allocated only
    // after the check).
    std::string mfn_s_ReadBytes(uint64_t n);

    uint8_t mfn_by_ReadByte();
    uint16_t mfn_w_ReadUInt16();
    int32_t mfn_i_ReadInt32();
    uint32_t mfn_dw_ReadUInt32();
    int64_t mfn_i64_ReadInt64();
    uint64_t mfn_u64_ReadUInt64();
    int64_t mfn_i64_ReadWideInt32() { return mfn_i_ReadInt32(); }
    int64_t mfn_i64_ReadTime();

    // The class library's archive string (see above), cut at its first NUL.
    // Throws for a length above INT32_MAX (negative as the class library
    // reads it) or beyond the bytes left.
    std::string mfn_s_ReadString();
    // From version v the scrambled form, before it the plain string.
    std::string mfn_s_ReadStringScrambledFrom(uint32_t v);

    // An int32 count of items that take at least minItemBytes each (>= 1);
    // throws when it is negative or the bytes left cannot hold it.
    int32_t mfn_i_ReadCount(uint32_t minItemBytes = 1);
    // list of string / list of uint32; out is replaced.
    void mfn_v_ReadStringList(kvector<std::string>& out);
    void mfn_v_ReadUInt32List(kvector<uint32_t>& out);
    // list of records held by value: each item is default-constructed and
    // read by its mfn_b_Load(CKSVArchive&). Items are appended one by one as
    // they are read, so memory grows only with what the file really holds.
    template <class T>
    void mfn_v_ReadList(kvector<T>& out) {
        out.clear();
        const int32_t count = mfn_i_ReadCount();
        for (int32_t i = 0; i < count; ++i) {
            out.emplace_back();
            out.back().mfn_b_Load(*this);
        }
    }

private:
    // Throws ("end of file") when fewer than n bytes are left.
    void mfn_v_Need(uint64_t n) const;
    // The length prefix of a class-library string; wide is set for UTF-16.
    uint64_t mfn_u64_ReadStringLength(bool& wide);

    FILE* m_pStream;
    uint64_t m_u64Left;
    uint64_t m_u64Offset;
    uint32_t m_dwVersion;
    const CKSVScrambleKey* m_pKey;
};

// The long string: from version 0x20301 a uint64 length L (L + 1 must fit
// a positive int32) and L bytes, before it a class-library string; cut at
// the first NUL. Fills and returns target. Throws as the archive does.
std::string& fn_s_ReadKSVString(CKSVArchive& archive, std::string& target);
// Empties target, then reads a scrambled string into it: L = int32 XOR K;
// L below -1 throws, -1 and 0 give "", otherwise L bytes XOR T. Cut at the
// first NUL. Throws ("no key for scrambled strings ...") when the archive
// has no usable key. Returns target.
std::string& fn_s_ReadScrambledString(CKSVArchive& archive, std::string& target);

// UTF-16LE units to UTF-8; unpaired surrogates become U+FFFD. Stops at the
// first NUL unit.
std::string fn_s_UTF16LEToUTF8(const std::string& bytes);
