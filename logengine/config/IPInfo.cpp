// Copyright (c) Kurmo Rivex developers.
#include "config/IPInfo.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "config/CountryTables.h"
#include "foundation/EventLog.h"
#include "foundation/IPAddr.h"
#include "foundation/KFile.h"
#include "foundation/Progress.h"

static_assert(kIPSyntheticCount == kCountryCount);

namespace {

constexpr int32_t kRangeChunk = 131072;  // records per read
constexpr int32_t kProgressStep = 1000;  // locations or names between polls
constexpr int32_t kEuropeCountry = 241;
constexpr int32_t kAsiaPacificCountry = 242;

uint32_t fn_dw_GetLE32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void fn_v_PutLE32(std::string& out, uint32_t value) {
    const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 24)};
    out.append(bytes, 4);
}

bool fn_b_IsPrivateIPv4(uint32_t v) {
    return (v >> 24) == 10 || (v >> 20) == 0xAC1 || (v >> 16) == 0xC0A8;
}

// Reads one file into tables of its own; the caller takes them only when the
// whole file was read, so a stop or a throw leaves the CIPInfo empty.
class CIPInfoReader {
public:
    CIPInfoReader(const char* path, CProgressCallbackData& progress) : m_sPath(path), m_progress(progress) {}

    // False when the file cannot be opened or a stop was requested.
    bool mfn_b_Read(CIPInfo& out) {
        if (!m_file.mfn_b_Open(m_sPath, "rbS")) {
            KLOG_ERROR("");
            return false;
        }
        struct stat st {};
        m_i64Size = ::fstat(::fileno(m_file.m_pStream), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
        m_progress.mfn_v_SetRange(0, m_i64Size);
        m_file.m_readBuffer.mfn_v_SetBufferSize(kIPNameBufferSize);

        if (static_cast<uint32_t>(mfn_i_ReadInt()) != kIPInfoMagic) KTHROW_SERIOUS("wrong ipinfo data format");
        if (mfn_i_ReadInt() != kIPInfoVersion) KLOG_CHARSET("different ipinfo data version");

        const int32_t rangeCount = mfn_i_ReadCount(kIPRangeRecordSize);
        if (!mfn_b_ReadRanges(rangeCount)) return false;

        const int32_t locationCount = mfn_i_ReadCount(kIPLocationRecordSize);
        if (!mfn_b_ReadLocations(locationCount)) return false;

        for (int32_t j = 0; j < kIPSyntheticCount; ++j) {
            m_locations[static_cast<size_t>(locationCount + j)] = CIPLocationData{j, -1, -1};
            m_ranges[static_cast<size_t>(rangeCount + j)] = CIPRangeData{0, 0, locationCount + j, -1, -1};
        }

        // Each name takes at least its 4-byte length.
        const int32_t nameCount = mfn_i_ReadCount(4);
        m_names.reserve(static_cast<size_t>(nameCount));
        std::string name;
        for (int32_t k = 0; k < nameCount; ++k) {
            if (k % kProgressStep == 0 && mfn_b_Stopped()) return false;
            if (m_file.mfn_i_Read(name) < 0) KTHROW_SERIOUS("wrong ipinfo data format");
            m_names.push_back(name);
        }
        m_file.mfn_v_Close();

        mfn_v_CheckIndexes(rangeCount, locationCount);
        out.m_names = std::move(m_names);
        out.m_ranges = std::move(m_ranges);
        out.m_locations = std::move(m_locations);
        return true;
    }

private:
    [[noreturn]] void mfn_v_ThrowShortRead() { KTHROW_SERIOUS(fn_s_Format("failed in reading %s", m_sPath.c_str())); }

    void mfn_v_ReadBytes(unsigned char* out, size_t n) {
        if (std::fread(out, 1, n, m_file.m_pStream) != n) mfn_v_ThrowShortRead();
    }

    int32_t mfn_i_ReadInt() {
        unsigned char bytes[4];
        mfn_v_ReadBytes(bytes, 4);
        return static_cast<int32_t>(fn_dw_GetLE32(bytes));
    }

    // A count of records of recordSize bytes each: negative is damage, more
    // than the rest of the file can hold is a short read found early.
    int32_t mfn_i_ReadCount(int32_t recordSize) {
        const int32_t count = mfn_i_ReadInt();
        if (count < 0) KTHROW_SERIOUS("wrong ipinfo data format");
        const int64_t rest = m_i64Size - static_cast<int64_t>(::ftello(m_file.m_pStream));
        if (static_cast<int64_t>(count) * recordSize > rest) mfn_v_ThrowShortRead();
        return count;
    }

    bool mfn_b_Stopped() {
        m_progress.mfn_v_SetPos(static_cast<int64_t>(::ftello(m_file.m_pStream)));
        return m_progress.mfn_b_IsStopped();
    }

    bool mfn_b_ReadRanges(int32_t count) {
        m_ranges.resize(static_cast<size_t>(count) + kIPSyntheticCount);
        std::string chunk(static_cast<size_t>(std::min(count, kRangeChunk)) * kIPRangeRecordSize, '\0');
        auto* bytes = reinterpret_cast<unsigned char*>(chunk.data());
        for (int32_t done = 0; done < count;) {
            if (mfn_b_Stopped()) return false;
            const int32_t n = std::min(count - done, kRangeChunk);
            mfn_v_ReadBytes(bytes, static_cast<size_t>(n) * kIPRangeRecordSize);
            for (int32_t r = 0; r < n; ++r) {
                const unsigned char* p = bytes + static_cast<size_t>(r) * kIPRangeRecordSize;
                CIPRangeData& range = m_ranges[static_cast<size_t>(done + r)];
                range.m_dwFirst = fn_dw_GetLE32(p);
                range.m_dwLast = fn_dw_GetLE32(p + 4);
                range.m_iLocation = static_cast<int32_t>(fn_dw_GetLE32(p + 8));
                range.m_iProvider = static_cast<int32_t>(fn_dw_GetLE32(p + 12));
                range.m_iDomain = static_cast<int32_t>(fn_dw_GetLE32(p + 16));
            }
            done += n;
        }
        return true;
    }

    bool mfn_b_ReadLocations(int32_t count) {
        m_locations.resize(static_cast<size_t>(count) + kIPSyntheticCount);
        unsigned char bytes[kIPLocationRecordSize];
        for (int32_t i = 0; i < count; ++i) {
            if (i % kProgressStep == 0 && mfn_b_Stopped()) return false;
            mfn_v_ReadBytes(bytes, sizeof bytes);
            CIPLocationData& location = m_locations[static_cast<size_t>(i)];
            location.m_iCountry = static_cast<int32_t>(fn_dw_GetLE32(bytes));
            location.m_iRegion = static_cast<int32_t>(fn_dw_GetLE32(bytes + 4));
            location.m_iCity = static_cast<int32_t>(fn_dw_GetLE32(bytes + 8));
        }
        return true;
    }

    // The lookups and their callers index with these values unchecked: a
    // file whose indexes leave their tables is refused here.
    void mfn_v_CheckIndexes(int32_t rangeCount, int32_t locationCount) const {
        const auto nameCount = static_cast<int32_t>(m_names.size());
        auto nameOK = [nameCount](int32_t index) { return index >= -1 && index < nameCount; };
        for (int32_t i = 0; i < locationCount; ++i) {
            const CIPLocationData& location = m_locations[static_cast<size_t>(i)];
            if (location.m_iCountry < 0 || location.m_iCountry >= kCountryCount || !nameOK(location.m_iRegion) ||
                !nameOK(location.m_iCity))
                KTHROW_SERIOUS("wrong ipinfo data format");
        }
        const auto allLocations = static_cast<int32_t>(m_locations.size());
        for (int32_t i = 0; i < rangeCount; ++i) {
            const CIPRangeData& range = m_ranges[static_cast<size_t>(i)];
            if (range.m_iLocation < 0 || range.m_iLocation >= allLocations || !nameOK(range.m_iProvider) ||
                !nameOK(range.m_iDomain))
                KTHROW_SERIOUS("wrong ipinfo data format");
        }
    }

    const std::string m_sPath;
    CProgressCallbackData& m_progress;
    CKFile m_file;
    int64_t m_i64Size = 0;
    kvector<std::string> m_names;
    kvector<CIPRangeData> m_ranges;
    kvector<CIPLocationData> m_locations;
};

}  // namespace

bool CIPInfo::mfn_b_Load(const char* path, CProgressCallbackData& progress) {
    mfn_v_Clear();
    if (!path) {
        KLOG_ERROR("");
        return false;
    }
    CIPInfoReader reader(path, progress);
    return reader.mfn_b_Read(*this);
}

void CIPInfo::mfn_v_Clear() {
    // Give the memory back: a table may hold millions of ranges.
    kvector<std::string>().swap(m_names);
    kvector<CIPRangeData>().swap(m_ranges);
    kvector<CIPLocationData>().swap(m_locations);
}

int32_t CIPInfo::mfn_i_GetFileRangeCount() const {
    return mfn_b_IsLoaded() ? static_cast<int32_t>(m_ranges.size()) - kIPSyntheticCount : 0;
}

int32_t CIPInfo::mfn_i_GetCountry(const CIPRangeData* range) const {
    const CIPLocationData* location = range ? mfn_p_GetLocation(*range) : nullptr;
    return location ? location->m_iCountry : 0;
}

const CIPRangeData* CIPInfo::mfn_p_GetCountryRange(int32_t country) const {
    if (!mfn_b_IsLoaded() || country < 0 || country >= kIPSyntheticCount) return nullptr;
    return &m_ranges[static_cast<size_t>(mfn_i_GetFileRangeCount() + country)];
}

const CIPLocationData* CIPInfo::mfn_p_GetLocation(const CIPRangeData& range) const {
    if (range.m_iLocation < 0 || static_cast<size_t>(range.m_iLocation) >= m_locations.size()) return nullptr;
    return &m_locations[static_cast<size_t>(range.m_iLocation)];
}

const std::string* CIPInfo::mfn_p_GetName(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_names.size()) return nullptr;
    return &m_names[static_cast<size_t>(index)];
}

const CIPRangeData* CIPInfo::mfn_p_GetIPRangeData(const char* host) const {
    if (!mfn_b_IsLoaded()) return nullptr;
    if (!host) return mfn_p_GetCountryRange(0);
    return mfn_p_GetIPRangeData(std::string_view(host));
}

const CIPRangeData* CIPInfo::mfn_p_GetIPRangeData(std::string_view host) const {
    if (!mfn_b_IsLoaded()) return nullptr;
    const CIPRangeData* unknown = mfn_p_GetCountryRange(0);

    CIPAddr addr;
    if (fn_b_Ascii2Addr(host, addr)) {
        uint32_t v = 0;
        if (addr.m_iType == CIPAddr::eIPv4) {
            v = addr.mfn_dw_GetIPv4();
        } else {
            if (addr.m_awWords[0] != 0x2002) return unknown;  // only 6to4 carries an IPv4 address
            v = static_cast<uint32_t>(addr.m_awWords[1]) << 16 | addr.m_awWords[2];
        }
        if (v == 0) {
            KLOG_ERROR(std::string(host) + " invalid client IP!!");
            return unknown;
        }
        if (fn_b_IsPrivateIPv4(v)) return unknown;
        const int32_t i = mfn_i_FindRangeIndex(v);
        if (i < 0 || static_cast<size_t>(i) >= m_ranges.size()) return unknown;
        const CIPRangeData* range = &m_ranges[static_cast<size_t>(i)];
        const int32_t country = mfn_i_GetCountry(range);
        return country == kEuropeCountry || country == kAsiaPacificCountry ? unknown : range;
    }

    // A host name: its last label may be a country code. Codes are two
    // letters, so the label is upper-cased into a fixed buffer.
    const size_t dot = host.rfind('.');
    if (dot == std::string_view::npos || host.size() - dot - 1 != 2) return unknown;
    char code[2];
    for (size_t k = 0; k < 2; ++k) {
        const char ch = host[dot + 1 + k];
        code[k] = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
    }
    const int32_t country = fn_i_GetCountryIndex(std::string_view(code, 2));
    return country < 0 ? unknown : mfn_p_GetCountryRange(country);
}

int32_t CIPInfo::mfn_i_FindRangeIndex(uint32_t ip) const {
    if (m_ranges.empty()) return -1;
    int32_t low = 0;
    int32_t high = mfn_i_GetFileRangeCount() - 1;
    if (high < 0) return 0;
    int32_t below = -1;
    while (low <= high) {
        const int32_t mid = low + (high - low) / 2;
        const uint32_t first = m_ranges[static_cast<size_t>(mid)].m_dwFirst;
        if (first == ip) return mid;
        if (first < ip) {
            below = mid;
            low = mid + 1;
        } else {
            high = mid - 1;
        }
    }
    return below;
}

int32_t CIPInfo::mfn_i_GetBlockCountry(uint32_t ip, uint32_t mask) const {
    const int32_t i = mfn_i_FindRangeIndex(ip);
    if (i < 0 || static_cast<size_t>(i) >= m_ranges.size()) return 0;
    const int32_t fileCount = mfn_i_GetFileRangeCount();
    const uint32_t block = ip & mask;
    auto inBlock = [&](int32_t j) { return (m_ranges[static_cast<size_t>(j)].m_dwFirst & mask) == block; };
    auto countryOf = [&](int32_t j) { return mfn_i_GetCountry(&m_ranges[static_cast<size_t>(j)]); };

    const int32_t country = countryOf(i);
    int32_t j = i;
    for (; j < fileCount; ++j) {
        if (!inBlock(j)) return country;
        if (countryOf(j) != country) break;
    }
    if (j >= fileCount) return country;

    // The block holds several countries: answer with their common region.
    const int32_t region = fn_i_GetCountryRegion(country);
    for (; j < fileCount && inBlock(j); ++j)
        if (fn_i_GetCountryRegion(countryOf(j)) != region) return 0;
    return region;
}

bool fn_b_WriteIPInfoFile(const std::string& path, const kvector<CIPRangeData>& ranges,
                          const kvector<CIPLocationData>& locations, const kvector<std::string>& names) {
    std::string bytes;
    bytes.reserve(16 + ranges.size() * kIPRangeRecordSize + locations.size() * kIPLocationRecordSize);
    fn_v_PutLE32(bytes, kIPInfoMagic);
    fn_v_PutLE32(bytes, static_cast<uint32_t>(kIPInfoVersion));
    fn_v_PutLE32(bytes, static_cast<uint32_t>(ranges.size()));
    for (const CIPRangeData& range : ranges) {
        fn_v_PutLE32(bytes, range.m_dwFirst);
        fn_v_PutLE32(bytes, range.m_dwLast);
        fn_v_PutLE32(bytes, static_cast<uint32_t>(range.m_iLocation));
        fn_v_PutLE32(bytes, static_cast<uint32_t>(range.m_iProvider));
        fn_v_PutLE32(bytes, static_cast<uint32_t>(range.m_iDomain));
    }
    fn_v_PutLE32(bytes, static_cast<uint32_t>(locations.size()));
    for (const CIPLocationData& location : locations) {
        fn_v_PutLE32(bytes, static_cast<uint32_t>(location.m_iCountry));
        fn_v_PutLE32(bytes, static_cast<uint32_t>(location.m_iRegion));
        fn_v_PutLE32(bytes, static_cast<uint32_t>(location.m_iCity));
    }
    fn_v_PutLE32(bytes, static_cast<uint32_t>(names.size()));
    for (const std::string& name : names) {
        fn_v_PutLE32(bytes, static_cast<uint32_t>(name.size()));
        bytes += name;
    }

    const std::string temp = path + ".tmp";
    FILE* file = fn_p_OpenStream(temp.c_str(), "wb", 0644);
    if (!file) {
        KLOG_ERROR(fn_s_Format("%s: %s", temp.c_str(), std::strerror(errno)));
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = std::fflush(file) == 0 && ok;
    int err = ok ? 0 : errno;
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        std::remove(temp.c_str());
        KLOG_ERROR(fn_s_Format("%s: %s", path.c_str(), std::strerror(err)));
    }
    return ok;
}
