// Copyright (c) Kurmo Rivex developers.
#include "analysis/TarFile.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"

namespace {

// Header fields: offset and length.
struct SField {
    int offset, length;
};
constexpr SField kName{0, 100};
constexpr SField kSize{124, 12};
constexpr SField kTime{136, 12};
constexpr SField kChecksum{148, 8};
constexpr int kTypeOffset = 156;
constexpr SField kMagic{257, 6};
constexpr SField kPrefix{345, 155};

// Long names and pax headers larger than this are damage.
constexpr int64_t kMaxExtendedHeaderBytes = 1048576;

std::string fn_s_Text(const char* block, SField field) {
    const char* p = block + field.offset;
    return std::string(p, strnlen(p, static_cast<size_t>(field.length)));
}

// A numeric field: octal digits, or GNU's base-256 form (first byte 0x80).
// Nothing for any other character or a negative base-256 value.
std::optional<int64_t> fn_o_Number(const char* block, SField field) {
    const auto* p = reinterpret_cast<const unsigned char*>(block + field.offset);
    const auto* end = p + field.length;
    uint64_t value = 0;
    if (*p & 0x80) {
        if (*p != 0x80) return std::nullopt;
        for (++p; p < end; ++p) {
            if (value >> 55) return std::nullopt;
            value = value << 8 | *p;
        }
        return static_cast<int64_t>(value);
    }
    // Blanks anywhere; a NUL ends the number.
    for (; p < end && *p != '\0'; ++p) {
        if (*p == ' ') continue;
        if (*p < '0' || *p > '7' || (value >> 60) != 0) return std::nullopt;
        value = value * 8 + (*p - '0');
    }
    return static_cast<int64_t>(value);
}

// The stored checksum matches the header's bytes (summed as unsigned or,
// as some old writers did, signed), the checksum field counted as blanks.
bool fn_b_ChecksumMatches(const char* block) {
    const std::optional<int64_t> stored = fn_o_Number(block, kChecksum);
    if (!stored) return false;
    int64_t sumUnsigned = 0;
    int64_t sumSigned = 0;
    for (int i = 0; i < CTarFile::kBlockBytes; ++i) {
        const bool inField = i >= kChecksum.offset && i < kChecksum.offset + kChecksum.length;
        sumUnsigned += inField ? ' ' : static_cast<unsigned char>(block[i]);
        sumSigned += inField ? ' ' : static_cast<signed char>(block[i]);
    }
    return *stored == sumUnsigned || *stored == sumSigned;
}

int64_t fn_i64_Padded(int64_t size) {
    return (size + CTarFile::kBlockBytes - 1) / CTarFile::kBlockBytes * CTarFile::kBlockBytes;
}

// The "path" and "size" records of a pax header (size stays as it is
// when absent) ("<length> <key>=<value>\n").
void fn_v_ReadPax(const std::string& data, std::string& path, int64_t& size) {
    size_t at = 0;
    while (at < data.size()) {
        char* end = nullptr;
        const unsigned long long length = std::strtoull(data.c_str() + at, &end, 10);
        if (length == 0 || length > data.size() - at || *end != ' ' || end + 1 > data.c_str() + at + length - 1)
            return;
        const std::string record(static_cast<const char*>(end) + 1, data.c_str() + at + length - 1);  // no "\n"
        at += length;
        const size_t equals = record.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = record.substr(0, equals);
        const std::string value = record.substr(equals + 1);
        if (key == "path") {
            path = value;
        } else if (key == "size") {
            char* stop = nullptr;
            const long long n = std::strtoll(value.c_str(), &stop, 10);
            if (*stop == '\0' && n >= 0) size = n;
        }
    }
}

}  // namespace

CTarFile::~CTarFile() { mfn_v_CloseCompressedFile(); }

bool CTarFile::mfn_b_Init() {
    m_asExtensions.clear();
    for (const char* extension : {"tgz", "tar", "tar.gz", "tbz2", "tbz", "tar.bz", "tar.bz2"})
        m_asExtensions.push_back(extension);
    return true;
}

bool CTarFile::mfn_b_IsValid() { return m_pStream != nullptr && m_pStream->mfn_b_IsValid(); }

void CTarFile::mfn_v_CloseCompressedFile() {
    if (m_pStream != nullptr) m_pStream->mfn_v_CloseCompressedFile();
    m_pStream = nullptr;
    m_sPath.clear();
    m_sReadError.clear();
    mfn_v_ClearEntries();
    m_vMembers.clear();
}

bool CTarFile::mfn_b_OpenCompressedFile(const char* path) {
    const EOpenStep step = mfn_e_StartOpen(path);
    if (step != emOpenFresh) return step == emOpenKept;
    std::string extension;
    if (const char* ext = fn_psz_GetExtFromFileName(path)) extension = ext;
    const bool bzip2 = strcasecmp(extension.c_str(), "tbz2") == 0 || strcasecmp(extension.c_str(), "tbz") == 0 ||
                       strcasecmp(extension.c_str(), "bz") == 0 || strcasecmp(extension.c_str(), "bz2") == 0;
    m_pStream = bzip2 ? static_cast<CSingleMemberFile*>(&m_xBzip2) : &m_xGzip;
    if (!m_pStream->mfn_b_OpenCompressedFile(path)) {
        KLOG_ERROR(fn_s_Format("failed in opening tar archive %s", path));
        m_pStream = nullptr;
        return false;
    }
    m_sPath = path;
    m_i64ArchiveModTime = m_pStream->mfn_i64_GetArchiveModTime();
    m_i64ArchiveSize = m_pStream->mfn_i64_GetArchiveSize();
    if (!mfn_b_ReadEntries()) {
        mfn_v_CloseCompressedFile();
        return false;
    }
    mfn_v_BuildNameIndex();
    return true;
}

int64_t CTarFile::mfn_i64_ReadStream(char* buffer, int64_t bytes) {
    int64_t got = 0;
    while (got < bytes) {
        const int n = m_pStream->mfn_i_Read(CSingleMemberFile::kMember, buffer + got,
                                            static_cast<unsigned>(std::min<int64_t>(bytes - got, 1 << 30)));
        if (n <= 0) break;
        got += n;
    }
    return got;
}

std::string CTarFile::mfn_s_StreamFailure() const {
    const std::string& inner = m_pStream->mfn_s_GetReadError();
    return inner.empty() ? "unexpected end of file" : inner;
}

bool CTarFile::mfn_b_ReadEntries() {
    char block[kBlockBytes];
    std::string longName;  // from a GNU 'L' or a pax header, for the next entry
    int64_t paxSize = -1;  // from a pax header, for the next entry
    std::string damage;
    for (;;) {
        const int64_t offset = m_pStream->mfn_i64_Tell(CSingleMemberFile::kMember);
        const int64_t n = mfn_i64_ReadStream(block, kBlockBytes);
        if (n < kBlockBytes) {
            damage = mfn_s_StreamFailure();
            break;
        }
        if (block[0] == '\0') return true;  // the end of the archive
        const std::optional<int64_t> headerSize = fn_o_Number(block, kSize);
        if (!fn_b_ChecksumMatches(block) || !headerSize) {
            damage = fn_s_Format("not a tar header at byte %lld", static_cast<long long>(offset));
            break;
        }
        const char type = block[kTypeOffset];
        const bool extended = type == 'L' || type == 'K' || type == 'x' || type == 'g';
        const int64_t size = extended || paxSize < 0 ? *headerSize : paxSize;
        const int64_t dataOffset = offset + kBlockBytes;
        if (size > kMaxStreamBytes || dataOffset + fn_i64_Padded(size) > kMaxStreamBytes) {
            KLOG_ERROR(fn_s_Format("the tar archive %s goes past %lld bytes, which cannot be read: refused",
                                   m_sPath.c_str(), static_cast<long long>(kMaxStreamBytes)));
            return false;
        }
        if (type == 'L' || type == 'x') {
            if (size > kMaxExtendedHeaderBytes) {
                damage = fn_s_Format("an extended header of %lld bytes at byte %lld", static_cast<long long>(size),
                                     static_cast<long long>(offset));
                break;
            }
            std::string data(static_cast<size_t>(size), '\0');
            if (mfn_i64_ReadStream(data.data(), size) != size) {
                damage = mfn_s_StreamFailure();
                break;
            }
            if (type == 'L')
                longName.assign(data.c_str());
            else
                fn_v_ReadPax(data, longName, paxSize);
        } else if (type != 'K' && type != 'g') {
            sEntry entry;
            entry.name = fn_s_Text(block, kName);
            if (std::memcmp(block + kMagic.offset, "ustar", kMagic.length) == 0) {
                const std::string prefix = fn_s_Text(block, kPrefix);
                if (!prefix.empty()) entry.name = prefix + "/" + entry.name;
            }
            if (!longName.empty()) entry.name = longName;
            if (type == '5' && (entry.name.empty() || entry.name.back() != '/')) entry.name += '/';
            entry.size = size;
            entry.time = fn_o_Number(block, kTime).value_or(0);
            entry.file = type == '0' || type == '\0' || type == '7';
            mfn_v_AddEntry(std::move(entry));
            sMember member;
            member.dataOffset = dataOffset;
            m_vMembers.push_back(member);
            longName.clear();
            paxSize = -1;
        }
        if (!m_pStream->mfn_b_Seek(dataOffset + fn_i64_Padded(size), 0)) {
            damage = mfn_s_StreamFailure();
            break;
        }
    }
    // Cut or damaged: the members before it stay readable; the last one
    // tells the damage once its data is read.
    const int last = [this] {
        for (int i = mfn_i_GetEntryCount() - 1; i >= 0; --i)
            if (m_vEntries[static_cast<size_t>(i)].file) return i;
        return kNoHandle;
    }();
    if (last == kNoHandle) {
        KLOG_ERROR(fn_s_Format("%s is not a tar archive, or is damaged before its first file: %s", m_sPath.c_str(),
                               damage.c_str()));
        return false;
    }
    KLOG_ERROR(fn_s_Format("the tar archive %s is damaged after member %s: %s", m_sPath.c_str(),
                           m_vEntries[static_cast<size_t>(last)].name.c_str(), damage.c_str()));
    m_vMembers[static_cast<size_t>(last)].damageAfter = damage;
    return true;
}

bool CTarFile::mfn_b_IsOpened(int handle) {
    return mfn_b_IsEntry(handle) && m_vMembers[static_cast<size_t>(handle)].openPosition >= 0;
}

int CTarFile::mfn_h_IsOpened(const char* name) {
    const int handle = mfn_h_GetHandleByPathName(name);
    return handle != kNoHandle && m_vMembers[static_cast<size_t>(handle)].openPosition >= 0 ? handle : kNoHandle;
}

int CTarFile::mfn_h_Open(const char* name) {
    const int handle = mfn_h_GetHandleByPathName(name);
    return handle != kNoHandle && mfn_b_OpenByHandle(handle) ? handle : kNoHandle;
}

bool CTarFile::mfn_b_OpenByHandle(int handle) {
    if (!mfn_b_IsEntry(handle)) return false;
    if (!m_vEntries[static_cast<size_t>(handle)].file) {
        KLOG_ERROR(fn_s_Format("%s in %s is not a file", m_vEntries[static_cast<size_t>(handle)].name.c_str(),
                               m_sPath.c_str()));
        return false;
    }
    sMember& member = m_vMembers[static_cast<size_t>(handle)];
    if (member.openPosition >= 0) {
        KLOG_ERROR("the file already opened");
        return false;
    }
    member.openPosition = 0;
    member.readPosition = 0;
    m_sReadError.clear();
    return true;
}

bool CTarFile::mfn_b_Close(int handle) {
    if (!mfn_b_IsEntry(handle)) return false;
    m_vMembers[static_cast<size_t>(handle)].openPosition = -1;
    return true;
}

void CTarFile::mfn_v_SetReadError(int handle, const std::string& reason) {
    m_sReadError = reason;
    const sMember& member = m_vMembers[static_cast<size_t>(handle)];
    KLOG_ERROR(fn_s_Format("failed in reading %s -> %s after %lld bytes: %s", m_sPath.c_str(),
                           m_vEntries[static_cast<size_t>(handle)].name.c_str(),
                           static_cast<long long>(member.readPosition), reason.c_str()));
}

int CTarFile::mfn_i_Read(int handle, void* buffer, unsigned size) {
    if (!mfn_b_IsEntry(handle)) return -1;
    if (!mfn_b_IsValid()) {
        KLOG_ERROR(fn_s_Format("no open archive for %s", m_vEntries[static_cast<size_t>(handle)].name.c_str()));
        return -1;
    }
    sMember& member = m_vMembers[static_cast<size_t>(handle)];
    if (member.openPosition < 0) {
        KLOG_ERROR("File has not been opened");
        return -1;
    }
    if (!m_sReadError.empty()) return -1;
    const int64_t wanted = std::min<int64_t>(size, m_vEntries[static_cast<size_t>(handle)].size - member.readPosition);
    if (wanted <= 0) {
        if (member.damageAfter.empty()) return 0;
        mfn_v_SetReadError(handle, member.damageAfter);
        return -1;
    }
    if (!m_pStream->mfn_b_Seek(member.dataOffset + member.openPosition, 0)) {
        mfn_v_SetReadError(handle, mfn_s_StreamFailure());
        return -1;
    }
    const int64_t got = mfn_i64_ReadStream(static_cast<char*>(buffer), wanted);
    member.openPosition += got;
    member.readPosition += got;
    // The read that delivers the last bytes before damage tells it: a short
    // read is the end of the data for the caller.
    if (got < wanted)
        mfn_v_SetReadError(handle, mfn_s_StreamFailure());
    else if (got < size && !member.damageAfter.empty())
        mfn_v_SetReadError(handle, member.damageAfter);
    return got > 0 ? static_cast<int>(got) : -1;
}

int64_t CTarFile::mfn_i64_Tell(int handle) {
    return mfn_b_IsEntry(handle) ? m_vMembers[static_cast<size_t>(handle)].readPosition : -1;
}

int64_t CTarFile::mfn_i64_GetUnCompressedLength(int handle) {
    return mfn_b_IsEntry(handle) ? m_vEntries[static_cast<size_t>(handle)].size : -1;
}
