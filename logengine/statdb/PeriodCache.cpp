// Copyright (c) Kurmo Rivex developers.
#include "statdb/PeriodCache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <type_traits>

#include "foundation/CheckedFile.h"
#include "foundation/EventLog.h"
#include "foundation/KException.h"
#include "foundation/NoFollow.h"
#include "statdb/WebReportData.h"

namespace {

// Stores a period's report object in one file and reads it back from a memory mapping. The walk
// templates list the fields once, in order; CPut writes what they visit, CGet reads it, and CReset
// only gives maps fresh tables, so saving and loading cannot differ in order. A file holds magic,
// version, key, period, day table sizes, end mark and a closing check. mfn_b_Open must succeed
// before mfn_v_Load: it verifies the check, reads the key and notes where the period starts. Maps
// keep their table size and order, so a loaded one iterates as the saved one did.
constexpr char kMagic[8] = {'K', 'R', 'V', 'X', 'P', 'C', 'A', '1'};
// 2: the file ends with a check (CheckedFile.h); a file of version 1 is
// out of date. 3: the merge loads every day into a new object (before, into
// one object that kept its table sizes), so that its order differs; older
// files are out of date.
constexpr int32_t kFormatVersion = 3;
// Last value before the closing check. The load wants it exactly here, which shows that the walk
// stayed in step with the file to the end.
constexpr uint32_t kEndMark = 0x454E4421u;

// A damaged or short file; caught by the load.
struct CBadCache {};

// Per-day records are read into room of their exact count.
template <class M>
constexpr bool fn_b_IsPerDayMap = false;
template <class TDay>
constexpr bool fn_b_IsPerDayMap<CPerDayMap<TDay>> = true;

template <class T>
using Map = kmap_detail::CKMapCore<kmap_detail::CStringKeyTraits, T>;

// True for the sizes a map's table grows through from a new map's.
bool fn_b_IsTableSize(uint32_t size) {
    // Starts at the default size, so a smaller size is never accepted. The loop also ends where
    // growth returns its own argument, the largest size there is.
    uint32_t grown = kDefaultHashTableSize;
    while (grown < size && fn_dw_GrownTableSize(grown) != grown) grown = fn_dw_GrownTableSize(grown);
    return grown == size;
}

// ---- the two directions; the walks below take either ----------------------

// Encodes into a buffer that goes to the file in pieces of about 1 MiB.
class CPut {
public:
    // The 8 KiB beyond a chunk take the value that crosses the 1 MiB mark, mostly without a
    // reallocation; a longer text just makes the string grow.
    explicit CPut(FILE* file) : m_pFile(file) { m_sOut.reserve(kChunk + 8192); }

    // Writes the lowest byte first by shifting, so the file does not depend on the byte order of
    // the machine: an int32_t 300 becomes 2C 01 00 00. A bool takes one byte. Floating-point
    // values do not compile, as make_unsigned has no form for them.
    template <class T>
    void Num(const T& value) {
        static_assert(std::is_arithmetic_v<T>);
        using U = std::make_unsigned_t<std::conditional_t<std::is_same_v<T, bool>, uint8_t, T>>;
        const U bits = static_cast<U>(value);
        char bytes[sizeof(U)];
        for (size_t i = 0; i < sizeof(U); ++i) bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
        m_sOut.append(bytes, sizeof(U));
        if (m_sOut.size() >= kChunk) Flush();
    }
    void Bytes(std::string_view text) {
        Num(static_cast<uint32_t>(text.size()));
        m_sOut.append(text);
        if (m_sOut.size() >= kChunk) Flush();
    }
    // False once a write failed.
    bool Flush() {
        // The failure flag stays set, and the buffer is emptied even then, so that further output
        // after an error does not pile up in memory.
        if (!m_sOut.empty() && std::fwrite(m_sOut.data(), 1, m_sOut.size(), m_pFile) != m_sOut.size()) m_bFailed = true;
        m_sOut.clear();
        return !m_bFailed;
    }
    void Str(const std::string& text) { Bytes(text); }
    // The leading byte keeps a key without text apart from one with an empty text: the first is
    // 00, the second 01 followed by a length of zero.
    void Key(const CFixedStrMapKeyString& key) {
        Num(static_cast<uint8_t>(key.mfn_b_HasText()));
        if (key.mfn_b_HasText()) Bytes(key.mfn_s_View());
    }
    void Time(const CKTime& time) { Num(time.GetTime()); }

    // Table size, count, then the entries last to first. The nodes are
    // gathered on one stack for all maps (a visit path has a map in every
    // node): a nested map's nodes go above, and are gone when it is done.
    template <class Traits, class T, class F>
    void Map(const kmap_detail::CKMapCore<Traits, T>& map, F&& value) {
        using Node = typename kmap_detail::CKMapCore<Traits, T>::CAssoc;
        // This map's nodes lie in [base, end) of the shared stack; what outer maps put below base
        // must stay untouched.
        const size_t base = m_vNodes.size();
        map.mfn_v_ForEachAssoc([this](const Node* node) { m_vNodes.push_back(node); });
        const size_t end = m_vNodes.size();
        Num(map.tableSize);
        Num(static_cast<uint32_t>(end - base));
        // Goes by index and not by iterator, because value may save a nested map, which pushes
        // onto m_vNodes and can move its storage. Entries iterated A, B, C are stored C, B, A.
        for (size_t i = end; i-- > base;) {
            const Node* node = static_cast<const Node*>(m_vNodes[i]);
            if constexpr (std::is_same_v<Traits, kmap_detail::CStringKeyTraits>)
                Key(node->key);
            else
                Num(static_cast<uint64_t>(node->key));
            value(*this, node->value);
        }
        // Drops this map's nodes, so that the outer map finds the stack as it left it.
        m_vNodes.resize(base);
    }
    // A khash_map or a CPerDayMap.
    template <class M, class F>
    void Hash(const M& map, F&& value) {
        // No table size is stored here, just the count and the pairs in iteration order. For a
        // CPerDayMap that is ascending days, so the load appends each one.
        Num(static_cast<uint32_t>(map.size()));
        for (const auto& [key, record] : map) {
            Num(key);
            value(*this, record);
        }
    }
    template <class T, class F>
    void Vec(const kvector<T>& records, F&& value) {
        Num(static_cast<uint32_t>(records.size()));
        for (const T& record : records) value(*this, record);
    }
    // Recurses through Map, one level for each step of a visit path; the depth of the tree is the
    // depth of the call stack.
    void Tree(const CWebVisitPathItem& item) {
        Num(item.hits);
        Num(item.depth);
        Num(item.saveFlag);
        Map(item.children(), [](CPut& io, const CWebVisitPathItem& child) { io.Tree(child); });
    }

private:
    static constexpr size_t kChunk = size_t{1} << 20;
    // Not owned: the file must stay open as long as this object is used. There is no flush on
    // destruction, so the last piece is written only by an explicit Flush.
    FILE* m_pFile;
    std::string m_sOut;
    bool m_bFailed = false;
    // Untyped, since maps of different node types share it; Map casts each pointer back to the
    // type it pushed.
    kvector<const void*> m_vNodes;
};

// A cursor over bytes it does not own. Every read goes through Take, so a short file ends in
// CBadCache and not in a read past the end. Texts come back as views into those bytes and are
// valid only while they stay mapped.
class CGet {
public:
    CGet(const char* data, size_t size) : m_pPos(data), m_pEnd(data + size) {}

    size_t Left() const { return static_cast<size_t>(m_pEnd - m_pPos); }
    const char* Take(size_t n) {
        // Compares with the bytes left before moving, so a huge n cannot carry the pointer past
        // the end.
        if (Left() < n) throw CBadCache();
        const char* at = m_pPos;
        m_pPos += n;
        return at;
    }
    template <class T>
    void Num(T& value) {
        static_assert(std::is_arithmetic_v<T>);
        using U = std::make_unsigned_t<std::conditional_t<std::is_same_v<T, bool>, uint8_t, T>>;
        const auto* bytes = reinterpret_cast<const unsigned char*>(Take(sizeof(U)));
        U bits = 0;
        // The byte is widened to U before the shift; as a plain int it could not be shifted by 32
        // or more for a 64-bit value. 2C 01 00 00 gives 0x2C + (0x01 << 8) = 300.
        for (size_t i = 0; i < sizeof(U); ++i) bits |= static_cast<U>(static_cast<U>(bytes[i]) << (8 * i));
        value = static_cast<T>(bits);
    }
    template <class T>
    T Get() {
        T value{};
        Num(value);
        return value;
    }
    std::string_view Bytes() {
        const uint32_t n = Get<uint32_t>();
        // A non-null pointer also for the empty text.
        return std::string_view(Take(n), n);
    }
    void Str(std::string& text) { text.assign(Bytes()); }
    // A null data pointer means a key without text, while an empty text has a pointer and length
    // zero. Callers must therefore test data(), not empty().
    std::string_view KeyView() { return Get<uint8_t>() ? Bytes() : std::string_view(); }
    void Key(CFixedStrMapKeyString& key) {
        const std::string_view text = KeyView();
        if (text.data())
            key.mfn_v_Assign(text);
        else
            key.Empty();
    }
    void Time(CKTime& time) { time = CKTime(Get<int64_t>()); }
    // Refuses a count that the remaining bytes cannot hold, before anything is allocated for it.
    // With 100 bytes left and 2 bytes each, 50 passes and 51 throws. The product is taken in 64
    // bits so that it cannot wrap.
    uint32_t Count(size_t minBytesEach) {
        const uint32_t n = Get<uint32_t>();
        if (static_cast<uint64_t>(n) * minBytesEach > Left()) throw CBadCache();
        return n;
    }

    // Empties map with a table of the stored size; returns the stored count.
    template <class M>
    uint32_t EmptyMap(M& map) {
        const uint32_t size = Get<uint32_t>();
        // Two bytes are the least an entry can take: the flag byte of a text key and one byte of
        // value.
        const uint32_t n = Count(2);
        // Checked before the table is made: a damaged size must not decide an allocation, and a
        // size off the growth sequence would not be one that a map reaches by growing.
        if (!fn_b_IsTableSize(size)) throw CBadCache();
        map.RemoveAll();
        // One entry takes its table at its insertion, if its map wants one.
        if (n > 1 || size != map.tableSize) map.InitHashTable(size);
        return n;
    }

    // Insertion in the stored order (the reverse of iteration) into a table
    // of the stored size rebuilds the chains as they were.
    template <class Traits, class T, class F>
    void Map(kmap_detail::CKMapCore<Traits, T>& map, F&& value) {
        const uint32_t n = EmptyMap(map);
        for (uint32_t i = 0; i < n; ++i) {
            if constexpr (std::is_same_v<Traits, kmap_detail::CStringKeyTraits>) {
                const std::string_view key = KeyView();
                // A stored key without text is looked up as the empty text, with a non-null
                // pointer.
                value(*this, map[key.data() ? key : std::string_view("")]);
            } else {
                value(*this, map[static_cast<typename Traits::key_type>(Get<uint64_t>())]);
            }
        }
    }
    template <class M, class F>
    void Hash(M& map, F&& value) {
        using K = typename M::key_type;
        map.clear();
        // The key alone sets the lower limit for a record here.
        const uint32_t n = Count(sizeof(K));
        // A count of one needs no heap block, as the first record lies inside the map object.
        if constexpr (fn_b_IsPerDayMap<M>) map.reserve(n);
        for (uint32_t i = 0; i < n; ++i) value(*this, map[Get<K>()]);
    }
    template <class T, class F>
    void Vec(kvector<T>& records, F&& value) {
        const uint32_t n = Count(1);
        // Cleared first, so that resize makes new default records and nothing of the old ones
        // shows through.
        records.clear();
        records.resize(n);
        for (T& record : records) value(*this, record);
    }
    // The counterpart of CPut::Tree. Children are made through mfn_p_GetChild, and their stored
    // numbers, depth included, are then read over whatever it set.
    void Tree(CWebVisitPathItem& item) {
        Num(item.hits);
        Num(item.depth);
        Num(item.saveFlag);
        const uint32_t n = EmptyMap(item.children());
        for (uint32_t i = 0; i < n; ++i) {
            const std::string_view key = KeyView();
            CWebVisitPathItem* child = item.mfn_p_GetChild(key.data() ? key : std::string_view(""));
            // A child that the tree will not make leaves its data without a place, so the file is
            // treated as damaged.
            if (!child) throw CBadCache();
            Tree(*child);
        }
    }

private:
    const char* m_pPos;
    const char* m_pEnd;
};

// ---- records: every member a merge sets ------------------------------------

template <class IO, class R>
void fn_v_Base(IO& io, R& r) {
    // The number of counters is not stored; it comes from the object. Changing it changes the
    // layout and needs a new kFormatVersion.
    for (auto& counter : r.counters) io.Num(counter);
    io.Num(r.saveFlag);
}

template <class IO, class R>
void fn_v_Referrer(IO& io, R& r) {
    fn_v_Base(io, r);
    io.Num(r.singlePageVisits);
    io.Num(r.multiPageVisits);
    io.Num(r.stayLength);
}

// Counters alone, without the saveFlag that fn_v_Base adds.
template <class IO, class R>
void fn_v_Totals(IO& io, R& r) {
    for (auto& counter : r.counters) io.Num(counter);
}

// Declared ahead because the two depend on each other: CValue calls fn_v_Value, which hands CValue
// to the containers inside a record.
template <class IO, class V>
void fn_v_Value(IO& io, V& v);

// The value walk as a callable for the containers.
struct CValue {
    template <class IO, class V>
    void operator()(IO& io, V& v) const {
        fn_v_Value(io, v);
    }
};

// Picks the fields by type at compile time, for const records on saving and mutable ones on
// loading. The base-class test for CReferrerStatData stands after the exact tests of sites,
// engines and regions, so that those keep their additional fields.
template <class IO, class V>
void fn_v_Value(IO& io, V& v) {
    using T = std::remove_const_t<V>;
    // clang-format off
    if constexpr (std::is_arithmetic_v<T>) {
        io.Num(v);
    } else if constexpr (std::is_same_v<T, CClientHostStatData>) {
        fn_v_Base(io, v);
        io.Key(v.hostText);
        io.Num(v.visitStart); io.Num(v.lastAccess); io.Num(v.stayLength);
        io.Num(v.robotIndex); io.Num(v.isRobot); io.Num(v.lastPageTime);
        io.Num(v.visitDepth); io.Num(v.singleVisits); io.Num(v.multiVisits);
        io.Vec(v.visitPages, [](auto& in, auto& page) { in.Key(page); });
        io.Key(v.openVisitText);
    } else if constexpr (std::is_same_v<T, CUserStatData>) {
        fn_v_Base(io, v);
        io.Num(v.lastAccess); io.Num(v.stayLength);
    } else if constexpr (std::is_base_of_v<CBaseWebFileStatData, T> || std::is_same_v<T, CDayFileStatData>) {
        fn_v_Base(io, v);
        io.Num(v.entries); io.Num(v.exits); io.Num(v.bounces); io.Num(v.fileType);
        io.Num(v.pageStay); io.Num(v.timeTaken); io.Num(v.attackIndex);
        // Other types that take this branch end at attackIndex.
        if constexpr (std::is_same_v<T, CWebFileStatData>) {
            io.Num(v.fileFlags); io.Num(v.phraseHits); io.Num(v.aliasCut);
            io.Map(v.phrases, CValue());
        }
    } else if constexpr (std::is_same_v<T, CReferrerSiteStatData>) {
        fn_v_Referrer(io, v);
        io.Num(v.siteType); io.Num(v.engineParam); io.Num(v.mergeCount);
    } else if constexpr (std::is_same_v<T, CSearchEngineStatData>) {
        fn_v_Referrer(io, v);
        io.Map(v.phrases, CValue());
    } else if constexpr (std::is_same_v<T, CRegionData>) {
        fn_v_Referrer(io, v);
        // The map is reached through a pointer, which must be set in both directions, also in a
        // region that Vec has just created.
        io.Map(*v.subRegions, CValue());
    } else if constexpr (std::is_base_of_v<CReferrerStatData, T>) {  // referrer and referring URL
        fn_v_Referrer(io, v);
    } else if constexpr (std::is_same_v<T, CFileReferrerStataData>) {
        fn_v_Base(io, v);
        io.Map(v.referrers, CValue());
    } else if constexpr (std::is_same_v<T, CSplittedParameterStatData>) {
        fn_v_Base(io, v);
        io.Map(v.values, CValue());
    } else if constexpr (std::is_same_v<T, CErrorStatData>) {
        fn_v_Base(io, v);
        io.Map(v.urls, CValue());
    } else if constexpr (std::is_same_v<T, CTrackedFilesStatData>) {
        fn_v_Base(io, v);
        io.Map(v.referrers, CValue()); io.Map(v.visitReferrers, CValue());
        io.Map(v.queries, CValue());   io.Map(v.parameters, CValue());
    } else if constexpr (std::is_same_v<T, CWebBaseStatData>) {
        fn_v_Base(io, v);
    } else if constexpr (std::is_same_v<T, CDayStatBasicData>) {
        fn_v_Totals(io, v);
    } else if constexpr (std::is_same_v<T, CAdvertisingStatData>) {
        fn_v_Base(io, v.views); fn_v_Base(io, v.clicks);
    } else if constexpr (std::is_same_v<T, CServerAttackItem>) {
        // This record has no counters or saveFlag, and its host is a plain string without the flag
        // byte of a key.
        io.Str(v.hostText); io.Num(v.firstTime); io.Num(v.lastTime); io.Num(v.attackId);
    } else if constexpr (std::is_same_v<T, CPerDayMap<CWebBaseStatData>> ||
                         std::is_same_v<T, CPerDayMap<CDayFileStatData>>) {
        io.Hash(v, CValue());
    } else {
        // The condition depends on T, so it fails only when a value type without a branch is
        // actually walked.
        static_assert(sizeof(T) == 0, "no cache form for this value");
    }
    // clang-format on
}

// The whole period object, in one fixed order.
template <class IO, class D>
void fn_v_Period(IO& io, D& d) {
    // The order of these calls is the file layout, and nothing in the file names a field. Adding,
    // dropping or moving a call needs a new kFormatVersion, or existing files would be read into
    // the wrong fields. A member left out here is lost in the cache, unless the save refuses
    // objects that use it.
    const CValue value;
    // clang-format off
    io.Time(d.firstTime); io.Time(d.lastTime);
    io.Num(d.hasTimes); io.Num(d.reserved); io.Num(d.flags);
    fn_v_Totals(io, d.totals);
    io.Map(d.computers, value);      io.Map(d.hosts, value);          io.Map(d.ipPorts, value);
    io.Map(d.servers, value);        io.Map(d.sites, value);          io.Map(d.clientHosts, value);
    io.Map(d.clientAddresses, value); io.Map(d.users, value);         io.Map(d.urls, value);
    io.Map(d.directories, value);    io.Map(d.extensions, value);     io.Map(d.userAgents, value);
    io.Map(d.errors, value);         io.Map(d.windowsErrors, value);  io.Map(d.fileReferrers, value);
    io.Map(d.referringURLs, value);  io.Map(d.referringSites, value); io.Map(d.trackedFiles, value);
    io.Map(d.visitLengths, value);
    io.Vec(d.fileTypes, value);      io.Vec(d.searchEngines, value);  io.Vec(d.serverAttacks, value);
    io.Vec(d.advertisings, value);   io.Vec(d.hourly, value);
    io.Tree(d.visitPathRoot);

    io.Map(d.keywords, value);       io.Map(d.phrases, value);        io.Map(d.platforms, value);
    io.Map(d.spiders, value);        io.Map(d.browsers, value);       io.Map(d.topLevelDomains, value);
    io.Map(d.domains, value);        io.Map(d.isps, value);           io.Map(d.departments, value);
    io.Map(d.classC, value);         io.Map(d.classB, value);         io.Map(d.classA, value);
    io.Vec(d.visitDepths, value);
    fn_v_Base(io, d.ipv4Totals);     fn_v_Base(io, d.ipv6Totals);     fn_v_Base(io, d.sixToFourTotals);
    io.Vec(d.regions, value);
    io.Map(d.uniqueVisitors, value); io.Map(d.mobileDevices, value);  io.Map(d.browserLanguages, value);

    // Day and month totals go through Hash, so they have no stored table size and CReset leaves
    // them alone.
    io.Hash(d.dayTotals, value);     io.Hash(d.monthTotals, value);   io.Vec(d.weekdayTotals, value);
    io.Map(d.dailyServers, value);   io.Map(d.dailySites, value);     io.Map(d.dailyIPPorts, value);
    io.Map(d.dailyComputers, value); io.Map(d.dailyHosts, value);     io.Map(d.dailyURLs, value);
    io.Map(d.dailyDirectories, value); io.Map(d.dailyExtensions, value); io.Map(d.dailyErrors, value);
    io.Map(d.dailyReferringURLs, value); io.Map(d.dailyReferringSites, value);
    io.Map(d.dailyTrackedFiles, value);
    io.Vec(d.fileTypeSeries, value); io.Vec(d.searchEngineSeries, value);
    io.Map(d.dailyKeywords, value);  io.Map(d.dailyPhrases, value);   io.Map(d.dailyPlatforms, value);
    io.Map(d.dailySpiders, value);   io.Map(d.dailyBrowsers, value);  io.Map(d.dailyDepartments, value);
    io.Vec(d.countrySeries, value);
    io.Map(d.dailyMobileDevices, value); io.Map(d.dailyBrowserLanguages, value);
    io.Vec(d.visitsPerVisitor, value);
    // clang-format on
}

// Every map of a day object whose table size outlives its clear.
template <class D, class F>
void fn_v_ForEachDayMap(D& d, F&& fn) {
    // clang-format off
    fn(d.computers);     fn(d.hosts);           fn(d.ipPorts);        fn(d.servers);
    // A map's place in this list is its index in the saved day table sizes, so a new order needs a
    // new kFormatVersion too.
    fn(d.sites);         fn(d.clientHosts);     fn(d.clientAddresses); fn(d.users);
    fn(d.urls);          fn(d.directories);     fn(d.extensions);     fn(d.userAgents);
    fn(d.errors);        fn(d.windowsErrors);   fn(d.fileReferrers);  fn(d.referringURLs);
    // pendingVisitors is listed here though fn_v_Period does not walk it: its table size is kept,
    // its entries are not.
    fn(d.referringSites); fn(d.trackedFiles);   fn(d.visitLengths);   fn(d.pendingVisitors);
    fn(d.keywords);      fn(d.phrases);         fn(d.platforms);      fn(d.spiders);
    fn(d.browsers);      fn(d.topLevelDomains); fn(d.domains);        fn(d.isps);
    fn(d.departments);   fn(d.classC);          fn(d.classB);         fn(d.classA);
    fn(d.uniqueVisitors); fn(d.mobileDevices);  fn(d.browserLanguages);
    fn(d.visitPathRoot.children());
    // clang-format on
}

// The key comes before the period, so that opening a file can read it without loading the rest.
// Size and modification time of each day's file are part of it, so a day file that changed in
// either gives another key.
template <class IO, class K>
void fn_v_Key(IO& io, K& key) {
    io.Num(key.kind);
    io.Num(key.first);
    io.Num(key.coverEndDay);
    io.Vec(key.shape, CValue());
    io.Vec(key.days, [](auto& in, auto& day) {
        in.Num(day.dayIdx);
        in.Num(day.size);
        in.Num(day.mtimeNs);
    });
}

// The walk with a fresh table for every map and nothing read or written.
struct CReset {
    template <class T>
    void Num(T&) {}
    void Str(std::string&) {}
    void Key(CFixedStrMapKeyString&) {}
    void Time(CKTime&) {}
    template <class Traits, class T, class F>
    void Map(kmap_detail::CKMapCore<Traits, T>& map, F&&) {
        map.RemoveAll();
        // A map that already has the default size keeps its table settings; RemoveAll has emptied
        // it.
        if (map.tableSize != kDefaultHashTableSize) map.InitHashTable(kDefaultHashTableSize);
    }
    template <class M, class F>
    void Hash(M&, F&&) {}
    // Vectors keep their records and length, and maps inside those records are not reached.
    template <class T, class F>
    void Vec(kvector<T>&, F&&) {}
    void Tree(CWebVisitPathItem& root) { Map(root.children(), CValue()); }
};

}  // namespace

// False, with day unchanged, when path is missing or not a regular file. stat follows links, so a
// link to a regular file counts as that file.
bool fn_b_StatPeriodCacheDay(const std::string& path, int32_t dayIdx, CPeriodCacheDay& day) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    day.dayIdx = dayIdx;
    day.size = static_cast<int64_t>(info.st_size);
    // Seconds are widened before the multiplication; 2 s and 5 ns give 2000000005.
    day.mtimeNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return true;
}

kvector<uint32_t> fn_x_GetDayTableSizes(const CExDayStatData& day) {
    kvector<uint32_t> sizes;
    fn_v_ForEachDayMap(day, [&sizes](const auto& map) { sizes.push_back(map.tableSize); });
    return sizes;
}

bool fn_b_SetDayTableSizes(CExDayStatData& day, const kvector<uint32_t>& sizes) {
    // Tests the whole list first, so that one bad size leaves the maps as they were.
    if (!std::all_of(sizes.begin(), sizes.end(), fn_b_IsTableSize)) return false;
    size_t i = 0;
    fn_v_ForEachDayMap(day, [&](auto& map) {
        // Maps with entries are skipped. The index runs on past a short list, so the final
        // comparison sees a wrong length: 35 sizes for the 36 maps set the empty ones among the
        // first 35 and still return false.
        if (i < sizes.size() && map.IsEmpty() && map.tableSize != sizes[i]) map.InitHashTable(sizes[i]);
        ++i;
    });
    return i == sizes.size();
}

// The lengths of vectors in a fixed order, for the shape in the key. CGet::Vec takes the stored
// length whatever the object had, so a difference in shape has to be found by comparing keys
// before a load.
kvector<int32_t> fn_x_GetPeriodShape(const CWebReportData& data) {
    const auto size = [](const auto& records) { return static_cast<int32_t>(records.size()); };
    return {size(data.fileTypes),     size(data.searchEngines),  size(data.advertisings),
            size(data.hourly),        size(data.regions),        size(data.visitDepths),
            size(data.weekdayTotals), size(data.fileTypeSeries), size(data.searchEngineSeries),
            size(data.countrySeries)};
}

// Uses the same walk as the save, so a map added to fn_v_Period is reset here as well.
void fn_v_ResetPeriodTables(CWebReportData& data) {
    CReset reset;
    fn_v_Period(reset, data);
}

bool fn_b_SavePeriodCache(const std::string& path, const CPeriodCacheKey& key, const CWebReportData& data,
                          const kvector<uint32_t>& dayTables) {
    // pendingVisitors and trackedFileArray are not part of the walk, so an object with entries
    // there would come back incomplete. The refusal comes before the writer exists, so path is not
    // touched.
    if (!data.pendingVisitors.IsEmpty() || !data.trackedFileArray.empty() || data.mfn_b_DailyFromOwnTables())
        return false;
    // Declared before out, which uses its stream and must go first.
    CCheckedFileWriter writer(path);
    CPut out(writer.mfn_x_File().m_pStream);
    for (const char c : kMagic) out.Num(c);
    out.Num(kFormatVersion);
    fn_v_Key(out, key);
    fn_v_Period(out, data);
    out.Vec(dayTables, CValue());
    out.Num(kEndMark);
    out.Flush();  // a failed write surfaces in the commit
    writer.mfn_v_Commit(false);
    return true;
}

namespace {

// Reads the magic and the version; false for a file of another version.
bool fn_b_ReadHeader(CGet& in) {
    // A wrong magic or a file of fewer than 12 bytes counts as damage and throws; another version
    // is an ordinary result.
    if (std::memcmp(in.Take(sizeof(kMagic)), kMagic, sizeof(kMagic)) != 0) throw CBadCache();
    return in.Get<int32_t>() == kFormatVersion;
}

}  // namespace

CPeriodCacheFile::~CPeriodCacheFile() {
    // m_pData is set before the contents are checked, so this also frees the mapping after an open
    // that returned false or threw.
    if (m_pData) ::munmap(const_cast<char*>(m_pData), m_nSize);
}

// False means no usable cache: the file cannot be opened or has another version. Damage throws
// instead. REQUIRES: nothing mapped yet, since m_pData is simply overwritten.
bool CPeriodCacheFile::mfn_b_Open(const std::string& path) {
    m_sPath = path;
    // A link there is no cache: never read through.
    const int fd = fn_i_OpenHeld(path, O_RDONLY);
    if (fd < 0) return false;
    struct stat info {};
    // mmap refuses a length of zero, so an empty file leaves m_pData null and is reported below.
    // The mapping stays valid after the descriptor is closed.
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        void* at = ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (at != MAP_FAILED) {
            m_pData = static_cast<const char*>(at);
            m_nSize = static_cast<size_t>(info.st_size);
        }
    }
    ::close(fd);
    if (!m_pData) throw CKDamagedFileException(path, "it is empty or cannot be mapped");
    try {
        CGet header(m_pData, m_nSize);
        // The version is tested before the check, because a version 1 file has none and would
        // otherwise be reported as damaged and not as out of date.
        if (!fn_b_ReadHeader(header)) return false;  // out of date
        const int64_t data = fn_i64_CheckTrailerInMemory(path, m_pData, static_cast<int64_t>(m_nSize));
        if (data < 0) throw CKDamagedFileException(path, "its check is missing");
        m_nEnd = static_cast<size_t>(data);
        // A second reader that ends where the check begins, so its bytes cannot be parsed as data.
        // The header is read again just to step over it.
        CGet in(m_pData, m_nEnd);
        fn_b_ReadHeader(in);
        fn_v_Key(in, m_xKey);
        // The offset of the period: with m_nEnd 1000 and 900 bytes left after the key, it is 100.
        m_nBody = m_nEnd - in.Left();
        return true;
    } catch (const CBadCache&) {
        throw CKDamagedFileException(path, "its data does not parse");
    }
}

// REQUIRES: mfn_b_Open returned true. Each call parses anew from m_nBody. After an exception data
// and dayTables may be partly filled and must be discarded.
void CPeriodCacheFile::mfn_v_Load(CWebReportData& data, kvector<uint32_t>& dayTables) const {
    try {
        CGet in(m_pData + m_nBody, m_nEnd - m_nBody);
        fn_v_Period(in, data);
        in.Vec(dayTables, CValue());
        // Bytes left over are as wrong as missing ones; both cases end at the throw below.
        if (in.Get<uint32_t>() == kEndMark && in.Left() == 0) return;
    } catch (const CBadCache&) {
    }
    throw CKDamagedFileException(m_sPath, "its data does not parse");
}
