// Copyright (c) Kurmo Rivex developers.
#include "config/IPInfo.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

#include "config/CountryTables.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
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

// The records are used in place where the file's layout is the structs'
// layout: little-endian, no padding, fields in file order.
constexpr bool kRecordsInPlace =
    std::endian::native == std::endian::little && sizeof(CIPRangeData) == kIPRangeRecordSize &&
    sizeof(CIPLocationData) == kIPLocationRecordSize && offsetof(CIPRangeData, m_dwLast) == 4 &&
    offsetof(CIPRangeData, m_iLocation) == 8 && offsetof(CIPRangeData, m_iProvider) == 12 &&
    offsetof(CIPRangeData, m_iDomain) == 16 && offsetof(CIPLocationData, m_iRegion) == 4 &&
    offsetof(CIPLocationData, m_iCity) == 8 && alignof(CIPRangeData) <= 4 && alignof(CIPLocationData) <= 4;
static_assert(std::is_trivially_copyable_v<CIPRangeData> && std::is_standard_layout_v<CIPRangeData>);
static_assert(std::is_trivially_copyable_v<CIPLocationData> && std::is_standard_layout_v<CIPLocationData>);

// Faulted in by the index check, which reads every record: populating the
// mapping at once takes no less time here (the kernel maps large
// page-cache folios per fault) and holds the process's mapping lock
// throughout, so that threads mapping memory beside the load wait for it.
constexpr int kMapFlags = MAP_PRIVATE;

// The bytes of one file and, where the records cannot be used in place,
// their decoded copies.
struct SIPInfoStorage {
    SIPInfoStorage() = default;
    SIPInfoStorage(const SIPInfoStorage&) = delete;
    SIPInfoStorage& operator=(const SIPInfoStorage&) = delete;
    ~SIPInfoStorage() {
        if (m_bMapped) ::munmap(const_cast<unsigned char*>(m_pBytes), m_nSize);
    }
    // Drops the mapped pages from the process's resident set once the checks
    // have read them all: lookups fault back in, from the page cache, the
    // few pages they touch.
    void mfn_v_ReleasePages() const {
        if (m_bMapped) ::madvise(const_cast<unsigned char*>(m_pBytes), m_nSize, MADV_DONTNEED);
    }

    const unsigned char* m_pBytes = nullptr;
    size_t m_nSize = 0;
    bool m_bMapped = false;
    std::unique_ptr<unsigned char[]> m_pHeap;  // when the file could not be mapped
    kvector<CIPRangeData> m_ranges;            // when not kRecordsInPlace
    kvector<CIPLocationData> m_locations;
};

// What one read found; nothing of it reaches the CIPInfo unless the whole
// file was read and checked, so a stop or a throw leaves the CIPInfo empty.
struct SIPInfoTables {
    std::shared_ptr<SIPInfoStorage> m_pStorage;
    const CIPRangeData* m_pRanges = nullptr;
    int32_t m_iRangeCount = 0;
    const CIPLocationData* m_pLocations = nullptr;
    int32_t m_iLocationCount = 0;
    kvector<std::string_view> m_names;
};

class CIPInfoReader {
public:
    CIPInfoReader(const char* path, CProgressCallbackData& progress) : m_sPath(path), m_progress(progress) {}

    // False when the file cannot be opened or a stop was requested.
    bool mfn_b_Read(SIPInfoTables& out) {
        out.m_pStorage = std::make_shared<SIPInfoStorage>();
        if (!mfn_b_Open(*out.m_pStorage)) return false;

        if (mfn_dw_Take() != kIPInfoMagic) KTHROW_SERIOUS("wrong ipinfo data format");
        if (static_cast<int32_t>(mfn_dw_Take()) != kIPInfoVersion) KLOG_CHARSET("different ipinfo data version");

        const int32_t rangeCount = mfn_i_ReadCount(kIPRangeRecordSize);
        const size_t rangesAt = m_nAt;
        for (int32_t done = 0; done < rangeCount; done += kRangeChunk)
            if (mfn_b_Stopped(rangesAt + static_cast<size_t>(done) * kIPRangeRecordSize)) return false;
        m_nAt += static_cast<size_t>(rangeCount) * kIPRangeRecordSize;

        const int32_t locationCount = mfn_i_ReadCount(kIPLocationRecordSize);
        const size_t locationsAt = m_nAt;
        for (int32_t done = 0; done < locationCount; done += kProgressStep)
            if (mfn_b_Stopped(locationsAt + static_cast<size_t>(done) * kIPLocationRecordSize)) return false;
        m_nAt += static_cast<size_t>(locationCount) * kIPLocationRecordSize;

        // Each name takes at least its 4-byte length.
        const int32_t nameCount = mfn_i_ReadCount(4);
        out.m_names.reserve(static_cast<size_t>(nameCount));
        for (int32_t k = 0; k < nameCount; ++k) {
            if (k % kProgressStep == 0 && mfn_b_Stopped(m_nAt)) return false;
            out.m_names.push_back(mfn_s_TakeName());
        }

        out.m_iRangeCount = rangeCount;
        out.m_iLocationCount = locationCount;
        mfn_v_PlaceRecords(out, rangesAt, locationsAt);
        mfn_v_CheckIndexes(out);
        return true;
    }

private:
    [[noreturn]] void mfn_v_ThrowShortRead() { KTHROW_SERIOUS(fn_s_Format("failed in reading %s", m_sPath.c_str())); }

    // Opens and maps the file, or reads it whole when it cannot be mapped.
    bool mfn_b_Open(SIPInfoStorage& storage) {
        CKFile file;
        if (!file.mfn_b_Open(m_sPath, "rbS")) {
            struct stat missing {};
            const bool absent = ::stat(m_sPath.c_str(), &missing) != 0 && errno == ENOENT;
            const std::string reason = absent ? std::strerror(ENOENT) : "it cannot be read";
            // The run goes on without it: say what the report lacks. A table
            // that was never installed is an event line; one that is there
            // and cannot be read is a problem the user must see.
            const std::string text = fn_s_Format(
                "the IP address table %s cannot be opened (%s): countries and cities are shown as unknown",
                m_sPath.c_str(), reason.c_str());
            if (absent) {
                fn_v_LogEventMsg("%s", text.c_str());
            } else {
                KREPORT_SERIOUS(text);
            }
            return false;
        }
        const int fd = ::fileno(file.m_pStream);
        struct stat st {};
        const int64_t size = ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
        m_progress.mfn_v_SetRange(0, size);
        if (size <= 0) return true;  // nothing to read: the magic is a short read

        const auto n = static_cast<size_t>(size);
        void* at = ::mmap(nullptr, n, PROT_READ, kMapFlags, fd, 0);
        if (at != MAP_FAILED) {
            storage.m_pBytes = static_cast<const unsigned char*>(at);
            storage.m_bMapped = true;
        } else {
            storage.m_pHeap = std::make_unique_for_overwrite<unsigned char[]>(n);
            if (std::fread(storage.m_pHeap.get(), 1, n, file.m_pStream) != n) mfn_v_ThrowShortRead();
            storage.m_pBytes = storage.m_pHeap.get();
        }
        storage.m_nSize = n;
        m_pBytes = storage.m_pBytes;
        m_nSize = n;
        return true;
    }

    uint32_t mfn_dw_Take() {
        if (m_nSize - m_nAt < 4) mfn_v_ThrowShortRead();
        const uint32_t value = fn_dw_GetLE32(m_pBytes + m_nAt);
        m_nAt += 4;
        return value;
    }

    // A count of records of recordSize bytes each: negative is damage, more
    // than the rest of the file can hold is a short read found early.
    int32_t mfn_i_ReadCount(int32_t recordSize) {
        const auto count = static_cast<int32_t>(mfn_dw_Take());
        if (count < 0) KTHROW_SERIOUS("wrong ipinfo data format");
        if (static_cast<uint64_t>(count) * static_cast<uint64_t>(recordSize) > m_nSize - m_nAt)
            mfn_v_ThrowShortRead();
        return count;
    }

    // A name: int32 length, that many bytes. A name that cannot be read, or
    // as long as the name buffer, is damage. The text ends at a NUL.
    std::string_view mfn_s_TakeName() {
        if (m_nSize - m_nAt < 4) {
            KLOG_ERROR(fn_s_Format("failed in reading string length data from %s", m_sPath.c_str()));
            KTHROW_SERIOUS("wrong ipinfo data format");
        }
        const auto length = static_cast<int32_t>(fn_dw_GetLE32(m_pBytes + m_nAt));
        m_nAt += 4;
        if (length < 0 || length >= kIPNameBufferSize || static_cast<size_t>(length) > m_nSize - m_nAt) {
            KLOG_ERROR(fn_s_Format("failed in reading string data from %s", m_sPath.c_str()));
            KTHROW_SERIOUS("wrong ipinfo data format");
        }
        const char* text = reinterpret_cast<const char*>(m_pBytes + m_nAt);
        m_nAt += static_cast<size_t>(length);
        const void* nul = std::memchr(text, '\0', static_cast<size_t>(length));
        return {text, nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : static_cast<size_t>(length)};
    }

    bool mfn_b_Stopped(size_t position) {
        m_progress.mfn_v_SetPos(static_cast<int64_t>(position));
        return m_progress.mfn_b_IsStopped();
    }

    // Points the tables at the records in the file's bytes, or at decoded
    // copies where their layout differs. Both offsets are multiples of 4.
    void mfn_v_PlaceRecords(SIPInfoTables& out, size_t rangesAt, size_t locationsAt) const {
        const auto ranges = static_cast<size_t>(out.m_iRangeCount);
        const auto locations = static_cast<size_t>(out.m_iLocationCount);
        if constexpr (kRecordsInPlace) {
            if (ranges > 0) out.m_pRanges = reinterpret_cast<const CIPRangeData*>(m_pBytes + rangesAt);
            if (locations > 0) out.m_pLocations = reinterpret_cast<const CIPLocationData*>(m_pBytes + locationsAt);
        } else {
            SIPInfoStorage& storage = *out.m_pStorage;
            storage.m_ranges.resize(ranges);
            for (size_t i = 0; i < ranges; ++i) {
                const unsigned char* p = m_pBytes + rangesAt + i * kIPRangeRecordSize;
                storage.m_ranges[i] = CIPRangeData{fn_dw_GetLE32(p), fn_dw_GetLE32(p + 4),
                                                   static_cast<int32_t>(fn_dw_GetLE32(p + 8)),
                                                   static_cast<int32_t>(fn_dw_GetLE32(p + 12)),
                                                   static_cast<int32_t>(fn_dw_GetLE32(p + 16))};
            }
            storage.m_locations.resize(locations);
            for (size_t i = 0; i < locations; ++i) {
                const unsigned char* p = m_pBytes + locationsAt + i * kIPLocationRecordSize;
                storage.m_locations[i] =
                    CIPLocationData{static_cast<int32_t>(fn_dw_GetLE32(p)), static_cast<int32_t>(fn_dw_GetLE32(p + 4)),
                                    static_cast<int32_t>(fn_dw_GetLE32(p + 8))};
            }
            if (ranges > 0) out.m_pRanges = storage.m_ranges.data();
            if (locations > 0) out.m_pLocations = storage.m_locations.data();
        }
    }

    // The lookups and their callers index with these values unchecked: a
    // file whose indexes leave their tables is refused here. Branch-free per
    // record: this reads every record of the file.
    void mfn_v_CheckIndexes(const SIPInfoTables& tables) const {
        const auto names = static_cast<uint32_t>(tables.m_names.size());
        // index >= -1 && index < names, with -1 mapped to 0.
        auto nameBad = [names](int32_t index) { return static_cast<uint32_t>(index) + 1u > names; };
        bool bad = false;
        for (int32_t i = 0; i < tables.m_iLocationCount; ++i) {
            const CIPLocationData& location = tables.m_pLocations[i];
            bad |= static_cast<uint32_t>(location.m_iCountry) >= static_cast<uint32_t>(kCountryCount);
            bad |= nameBad(location.m_iRegion) | nameBad(location.m_iCity);
        }
        const auto allLocations = static_cast<uint32_t>(tables.m_iLocationCount + kIPSyntheticCount);
        for (int32_t i = 0; i < tables.m_iRangeCount; ++i) {
            const CIPRangeData& range = tables.m_pRanges[i];
            bad |= static_cast<uint32_t>(range.m_iLocation) >= allLocations;
            bad |= nameBad(range.m_iProvider) | nameBad(range.m_iDomain);
        }
        if (bad) KTHROW_SERIOUS("wrong ipinfo data format");
    }

    const std::string m_sPath;
    CProgressCallbackData& m_progress;
    const unsigned char* m_pBytes = nullptr;
    size_t m_nSize = 0;
    size_t m_nAt = 0;
};

}  // namespace

bool CIPInfo::mfn_b_Load(const char* path, CProgressCallbackData& progress) {
    mfn_v_Clear();
    if (!path) {
        KLOG_ERROR("");
        return false;
    }
    SIPInfoTables tables;
    if (!CIPInfoReader(path, progress).mfn_b_Read(tables)) return false;

    const int32_t locationCount = tables.m_iLocationCount;
    m_ranges.m_pFile = tables.m_pRanges;
    m_ranges.m_nFile = static_cast<size_t>(tables.m_iRangeCount);
    m_ranges.m_synthetic.resize(kIPSyntheticCount);
    m_locations.m_pFile = tables.m_pLocations;
    m_locations.m_nFile = static_cast<size_t>(locationCount);
    m_locations.m_synthetic.resize(kIPSyntheticCount);
    for (int32_t j = 0; j < kIPSyntheticCount; ++j) {
        m_locations.m_synthetic[static_cast<size_t>(j)] = CIPLocationData{j, -1, -1};
        m_ranges.m_synthetic[static_cast<size_t>(j)] = CIPRangeData{0, 0, locationCount + j, -1, -1};
    }
    m_names = std::move(tables.m_names);
    m_pIPv6 = std::make_shared<CIPv6Table>();
    m_pIPv6->path = fn_s_GetIPv6InfoPath(path);
    if (tables.m_pStorage) tables.m_pStorage->mfn_v_ReleasePages();
    m_pStorage = std::move(tables.m_pStorage);
    return true;
}

void CIPInfo::mfn_v_Clear() {
    // Give the memory back: a table may hold millions of names.
    kvector<std::string_view>().swap(m_names);
    m_pIPv6.reset();
    m_ranges = {};
    m_locations = {};
    m_pStorage.reset();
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

const std::string_view* CIPInfo::mfn_p_GetName(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_names.size()) return nullptr;
    return &m_names[static_cast<size_t>(index)];
}

int32_t CIPInfo::mfn_i_FindIPv6Country(uint64_t prefix) const {
    if (!m_pIPv6) return 0;
    CIPv6Table& table = *m_pIPv6;
    std::call_once(table.read, [&table] { fn_b_ReadIPv6InfoFile(table.path, table.ranges); });
    const kvector<SIPv6Range>& ranges = table.ranges;
    const auto after =
        std::upper_bound(ranges.begin(), ranges.end(), prefix,
                         [](uint64_t value, const SIPv6Range& range) { return value < range.m_qwFirst; });
    if (after == ranges.begin()) return 0;
    const SIPv6Range& range = *(after - 1);
    return prefix <= range.m_qwLast ? range.m_iCountry : 0;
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
            if (addr.m_awWords[0] != 0x2002) {
                const uint64_t prefix = static_cast<uint64_t>(addr.m_awWords[0]) << 48 |
                                        static_cast<uint64_t>(addr.m_awWords[1]) << 32 |
                                        static_cast<uint64_t>(addr.m_awWords[2]) << 16 | addr.m_awWords[3];
                const int32_t country = mfn_i_FindIPv6Country(prefix);
                if (country <= 0 || country == kEuropeCountry || country == kAsiaPacificCountry) return unknown;
                return mfn_p_GetCountryRange(country);
            }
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
    const CIPRangeData* ranges = m_ranges.data();
    while (low <= high) {
        const int32_t mid = low + (high - low) / 2;
        const uint32_t first = ranges[mid].m_dwFirst;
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
    const CIPRangeData* ranges = m_ranges.data();
    auto inBlock = [&](int32_t j) { return (ranges[j].m_dwFirst & mask) == block; };
    // i is 0 with no file ranges: the no-country entry.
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

namespace {

constexpr char kIPv6Magic[4] = {'K', 'R', 'V', '6'};

}  // namespace

std::string fn_s_GetIPv6InfoPath(const std::string& path) { return path + ".v6"; }

// Layout: "KRV6", a 32-bit count, then per range the first and last prefix
// (64-bit) and the country (32-bit), all little-endian as the host writes.
bool fn_b_WriteIPv6InfoFile(const std::string& path, const kvector<SIPv6Range>& ranges) {
    const std::string temp = path + ".tmp";
    std::FILE* file = std::fopen(temp.c_str(), "wb");
    bool ok = file != nullptr;
    const auto count = static_cast<uint32_t>(ranges.size());
    if (ok) ok = std::fwrite(kIPv6Magic, 1, 4, file) == 4 && std::fwrite(&count, 4, 1, file) == 1;
    for (size_t i = 0; ok && i < ranges.size(); ++i) {
        const SIPv6Range& range = ranges[i];
        ok = std::fwrite(&range.m_qwFirst, 8, 1, file) == 1 && std::fwrite(&range.m_qwLast, 8, 1, file) == 1 &&
             std::fwrite(&range.m_iCountry, 4, 1, file) == 1;
    }
    if (file && std::fclose(file) != 0) ok = false;
    if (ok && std::rename(temp.c_str(), path.c_str()) == 0) return true;
    std::remove(temp.c_str());
    KLOG_ERROR("failed in writing " + path);
    return false;
}

bool fn_b_ReadIPv6InfoFile(const std::string& path, kvector<SIPv6Range>& ranges) {
    kvector<SIPv6Range>().swap(ranges);
    // Read whole and decoded from memory: field by field, a table of
    // 200,000 ranges took longer than the rest of a run with nothing new.
    constexpr size_t kHeader = 8, kRecord = 20;
    std::string bytes;
    if (!fn_b_ReadWholeFile(path, bytes) || bytes.size() < kHeader) return false;
    uint32_t count = 0;
    std::memcpy(&count, bytes.data() + 4, 4);
    bool ok = std::memcmp(bytes.data(), kIPv6Magic, 4) == 0 && (bytes.size() - kHeader) / kRecord >= count;
    if (ok) ranges.reserve(count);
    for (uint32_t i = 0; ok && i < count; ++i) {
        const char* at = bytes.data() + kHeader + size_t{i} * kRecord;
        SIPv6Range range{};
        std::memcpy(&range.m_qwFirst, at, 8);
        std::memcpy(&range.m_qwLast, at + 8, 8);
        std::memcpy(&range.m_iCountry, at + 16, 4);
        ok = range.m_iCountry >= 0 && range.m_iCountry < kCountryCount &&
             (ranges.empty() || ranges.back().m_qwLast < range.m_qwFirst);
        if (ok) ranges.push_back(range);
    }
    if (!ok) kvector<SIPv6Range>().swap(ranges);
    return ok;
}
