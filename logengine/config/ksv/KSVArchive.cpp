// Copyright (c) Kurmo Rivex developers.
#include "config/ksv/KSVArchive.h"

#include <climits>
#include <cstring>

#include "config/ksv/KSVScrambleKey.h"
#include "foundation/CharsetUtil.h"
#include "foundation/EventLog.h"
#include "foundation/KException.h"

namespace {

// Values are assembled byte by byte so the host's byte order never matters.
template <class T>
T fn_x_FromLittleEndian(const uint8_t* bytes) {
    T value = 0;
    // The inner cast widens the byte before the shift: in a uint64_t the last byte moves up by 56
    // bits, more than an int can hold. The bytes 01 03 02 00 read as uint32_t give 0x00020301.
    for (size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(static_cast<T>(bytes[i]) << (8 * i));
    return value;
}

// A std::string keeps embedded NULs, so the cut has to be explicit. Callers read the full stored
// length first and cut afterwards; the archive therefore stands at the next field whatever the
// text held.
void fn_v_CutAtNul(std::string& text) {
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
}

}  // namespace

CKSVArchive::CKSVArchive(FILE* stream, uint64_t size, uint64_t baseOffset, uint32_t version,
                         const CKSVScrambleKey* key)
    : m_pStream(stream), m_u64Left(size), m_u64Offset(baseOffset), m_dwVersion(version), m_pKey(key) {}

// The offset is that of the next unread byte. A bad count or length is thus reported just behind
// its own bytes: a negative count stored at offset 100 is reported at 104.
void CKSVArchive::mfn_v_Fail(const std::string& what) const {
    throw CKException(fn_s_Format("%s at offset %llu", what.c_str(), static_cast<unsigned long long>(m_u64Offset))
                          .c_str());
}

void CKSVArchive::mfn_v_Need(uint64_t n) const {
    // Compares with what is left instead of adding n to the offset, so a huge n from a damaged
    // length cannot wrap around and pass.
    if (n > m_u64Left)
        mfn_v_Fail(fn_s_Format("end of file: %llu bytes needed, %llu left", static_cast<unsigned long long>(n),
                               static_cast<unsigned long long>(m_u64Left)));
}

void CKSVArchive::mfn_v_Read(void* buffer, uint64_t n) {
    mfn_v_Need(n);
    // A zero length ends here without touching the stream, so an empty text as the last field of
    // the file still reads.
    if (n == 0) return;
    // A short read throws before the two counters move, so the message names the offset where this
    // read began.
    if (!m_pStream || std::fread(buffer, 1, n, m_pStream) != n) mfn_v_Fail("end of file: read failed");
    m_u64Left -= n;
    m_u64Offset += n;
}

std::string CKSVArchive::mfn_s_ReadBytes(uint64_t n) {
    mfn_v_Need(n);  // before the allocation
    std::string bytes(n, '\0');
    mfn_v_Read(bytes.data(), n);
    return bytes;
}

uint8_t CKSVArchive::mfn_by_ReadByte() {
    uint8_t b = 0;
    mfn_v_Read(&b, 1);
    return b;
}

uint16_t CKSVArchive::mfn_w_ReadUInt16() {
    uint8_t b[2];
    mfn_v_Read(b, sizeof b);
    return fn_x_FromLittleEndian<uint16_t>(b);
}

uint32_t CKSVArchive::mfn_dw_ReadUInt32() {
    uint8_t b[4];
    mfn_v_Read(b, sizeof b);
    return fn_x_FromLittleEndian<uint32_t>(b);
}

int32_t CKSVArchive::mfn_i_ReadInt32() { return static_cast<int32_t>(mfn_dw_ReadUInt32()); }

uint64_t CKSVArchive::mfn_u64_ReadUInt64() {
    uint8_t b[8];
    mfn_v_Read(b, sizeof b);
    return fn_x_FromLittleEndian<uint64_t>(b);
}

int64_t CKSVArchive::mfn_i64_ReadInt64() { return static_cast<int64_t>(mfn_u64_ReadUInt64()); }

// A plain time is cast to int32_t before it widens, which keeps its sign: FF FF FF FF gives -1,
// not 4294967295. The mark taken as a number would be -2147483638, so that one time can only be
// stored in the int64 form.
int64_t CKSVArchive::mfn_i64_ReadTime() {
    const uint32_t low = mfn_dw_ReadUInt32();
    if (low == kTime64Mark) return mfn_i64_ReadInt64();
    return static_cast<int32_t>(low);
}

// Each width gives up its highest value as the escape to the next. Length 5 is stored as 05, 300
// as FF 2C 01, and 70000 as FF FF FF 70 11 01 00.
uint64_t CKSVArchive::mfn_u64_ReadStringLength(bool& wide) {
    wide = false;
    const uint8_t first = mfn_by_ReadByte();
    if (first < 0xFF) return first;
    uint16_t word = mfn_w_ReadUInt16();
    // The UTF-16 mark is looked for once, in the first uint16 only. A text of three units starts
    // with FF FE FF 03: escape, mark, then the length from a fresh single byte.
    if (word == 0xFFFE) {
        wide = true;
        const uint8_t wideFirst = mfn_by_ReadByte();
        if (wideFirst < 0xFF) return wideFirst;
        word = mfn_w_ReadUInt16();  // 0xFFFE is an ordinary length from here
    }
    if (word < 0xFFFF) return word;
    const uint32_t dword = mfn_dw_ReadUInt32();
    if (dword != 0xFFFFFFFF) return dword;
    return mfn_u64_ReadUInt64();
}

std::string CKSVArchive::mfn_s_ReadString() {
    bool wide = false;
    const uint64_t length = mfn_u64_ReadStringLength(wide);
    // The class library takes the length as a signed 32-bit number.
    if (length > static_cast<uint64_t>(INT32_MAX))
        mfn_v_Fail(fn_s_Format("invalid string length %llu", static_cast<unsigned long long>(length)));
    // Single-byte text is passed on as stored, without a character set conversion; only the UTF-16
    // form becomes UTF-8.
    if (!wide) {
        std::string text = mfn_s_ReadBytes(length);
        fn_v_CutAtNul(text);
        return text;
    }
    // The length counts UTF-16 units, hence two bytes each. With the limit above, the doubled
    // value is at most 4294967294 and fits the uint64_t.
    return fn_s_UTF16LEToUTF8(mfn_s_ReadBytes(length * 2));
}

std::string CKSVArchive::mfn_s_ReadStringScrambledFrom(uint32_t v) {
    std::string text;
    if (mfn_b_From(v)) return fn_s_ReadScrambledString(*this, text);
    return mfn_s_ReadString();
}

int32_t CKSVArchive::mfn_i_ReadCount(uint32_t minItemBytes) {
    const int32_t count = mfn_i_ReadInt32();
    if (count < 0) mfn_v_Fail(fn_s_Format("negative count %d", count));
    // The count is widened to 64 bits before the multiplication, so a large count cannot wrap to a
    // small product. Ten items of 4 bytes need 40 bytes left; a minItemBytes of 0 is taken as 1.
    if (static_cast<uint64_t>(count) * (minItemBytes ? minItemBytes : 1) > m_u64Left)
        mfn_v_Fail(fn_s_Format("count %d larger than the file", count));
    return count;
}

void CKSVArchive::mfn_v_ReadStringList(kvector<std::string>& out) {
    out.clear();
    // One byte is the least a string can take: an empty one is the single length byte 00.
    const int32_t count = mfn_i_ReadCount(1);
    for (int32_t i = 0; i < count; ++i) out.push_back(mfn_s_ReadString());
}

void CKSVArchive::mfn_v_ReadUInt32List(kvector<uint32_t>& out) {
    out.clear();
    const int32_t count = mfn_i_ReadCount(4);
    out.reserve(count);
    for (int32_t i = 0; i < count; ++i) out.push_back(mfn_dw_ReadUInt32());
}

std::string& fn_s_ReadKSVString(CKSVArchive& archive, std::string& target) {
    if (!archive.mfn_b_From(CKSVArchive::kLongStringVersion)) {
        target = archive.mfn_s_ReadString();
        return target;
    }
    const uint64_t length = archive.mfn_u64_ReadUInt64();
    if (length > static_cast<uint64_t>(INT32_MAX) - 1)
        archive.mfn_v_Fail(fn_s_Format("invalid long string length %llu", static_cast<unsigned long long>(length)));
    target = archive.mfn_s_ReadBytes(length);
    fn_v_CutAtNul(target);
    return target;
}

std::string& fn_s_ReadScrambledString(CKSVArchive& archive, std::string& target) {
    target.clear();
    const CKSVScrambleKey* key = archive.mfn_p_GetKey();
    // Checked before the length is read, so the offset in the message is that of the scrambled
    // field itself.
    if (!key || !key->mfn_b_IsSet())
        archive.mfn_v_Fail(std::string("no key for scrambled strings: set ") + CKSVScrambleKey::kKeyFileEnv +
                           " or put " + CKSVScrambleKey::kKeyFileName + " in the program folder");
    // The XOR is done on unsigned values and only the result is taken as signed, which is how -1
    // for an empty text comes out.
    const int32_t length = static_cast<int32_t>(archive.mfn_dw_ReadUInt32() ^ key->mfn_dw_GetLengthKey());
    if (length < -1) archive.mfn_v_Fail(fn_s_Format("invalid scrambled string length %d", length));
    if (length <= 0) return target;
    target = archive.mfn_s_ReadBytes(static_cast<uint64_t>(length));
    // The table index restarts at 0 for each string, so a string decodes the same wherever it
    // stands in the file. The cut at the NUL must follow this loop: before the XOR a zero byte may
    // stand for an ordinary character.
    for (size_t i = 0; i < target.size(); ++i)
        target[i] = static_cast<char>(static_cast<uint8_t>(target[i]) ^ key->mfn_by_GetTableByte(i));
    fn_v_CutAtNul(target);
    return target;
}

std::string fn_s_UTF16LEToUTF8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Rounds down, so an odd last byte is ignored.
    const size_t units = bytes.size() / 2;
    auto unitAt = [&bytes](size_t i) {
        return static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                     static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    };
    for (size_t i = 0; i < units; ++i) {
        const char16_t u = unitAt(i);
        if (u == 0) break;
        char32_t cp = u;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const char16_t next = unitAt(i + 1);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                // Each half of the pair carries 10 bits. D83D DE00 gives 0x10000 + (0x3D << 10) +
                // 0x200 = 0x1F600. The extra step of i then skips the second half, which would
                // otherwise come out as an unpaired surrogate.
                cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            }
        }
        // A joined pair is at least 0x10000, so only a surrogate left without its partner falls
        // into this range.
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
        CCharsetUtil::mfn_v_AppendUTF8(out, cp);
    }
    return out;
}
