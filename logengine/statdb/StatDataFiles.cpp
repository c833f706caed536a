// Copyright (c) Kurmo Rivex developers.
#include "statdb/StatDataFiles.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "config/LogDataManager.h"
#include "foundation/CheckedFile.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/KArchive.h"
#include "foundation/KFile.h"
#include "foundation/TaskPool.h"
#include "foundation/WorkerThreads.h"
#include "statdb/StatArchive.h"

namespace {

// One run of counters in the file, read only from version gate on.
struct CTotalsRun {
    int32_t first;
    int32_t count;
    uint32_t gate;
};

// clang-format off
// The file order of the totals block. A referrer group's extras follow its
// four counters as a run of their own.
constexpr CTotalsRun kTotalsRuns[] = {
    {0,                          13, 0},
    {DAYSTAT_RESERVED14,         3,  0},        // 14, 15, 16
    {DAYSTAT_SINGLEPAGEVISITS,   1,  0},        // 13
    {DAYSTAT_STOLENOBJECTVISITS, 1,  0},        // 17
    {DAYSTAT_PATHVISITS,         2,  0},        // 125, 126
    {DAYSTAT_URLS,               16, 0},        // 18-33
    {DAYSTAT_REFERRINGSITES,     4,  0},
    {DAYSTAT_REFERRINGSITES + 4, 3,  0x10102},
    {DAYSTAT_TRACKEDFILES,       28, 0},        // 34-61
    {DAYSTAT_USERS,              4,  0},
    {DAYSTAT_USERS + 4,          3,  0x10103},
    {DAYSTAT_SEARCHPHRASES,      4,  0},
    {DAYSTAT_SEARCHPHRASES + 4,  3,  0x10102},
    {DAYSTAT_KEYWORDS,           4,  0},
    {DAYSTAT_SEARCHENGINES,      4,  0},
    {DAYSTAT_SEARCHENGINES + 4,  3,  0x10102},
    {DAYSTAT_FILETYPES,          4,  0},
    {DAYSTAT_SERVERS,            20, 0},        // 105-124
    {DAYSTAT_DEPARTMENTS,        4,  0},
    {DAYSTAT_DEPARTMENTS + 4,    3,  0x10102},
    {DAYSTAT_MOBILEDEVICES,      8,  0x10104},  // 127-134
};
// clang-format on

// Lowest number of bytes an hourly block takes in any file version.
constexpr int64_t kMinTotalsBytes = 8 * 112;

// Lowest numbers of bytes of a stored element, for the count checks.
constexpr int64_t kMinSearchEngineBytes = 32;
constexpr int64_t kMinAttackBytes = 16;
constexpr int64_t kMinAdvertisingBytes = 64;
constexpr int64_t kMinCounterBytes = 32;
constexpr int64_t kMinRegionBytes = 33;
constexpr int64_t kMinIndexEntryBytes = 8;
constexpr int64_t kMinAddressBytes = 4;

}  // namespace

// ---------------------------------------------------------------------------
// Day parts

CKArchive& operator<<(CKArchive& ar, const CAdvertisingStatData& data) { return ar << data.views << data.clicks; }
CKArchive& operator>>(CKArchive& ar, CAdvertisingStatData& data) { return ar >> data.views >> data.clicks; }

CKArchive& operator<<(CKArchive& ar, const CDayStatBasicData& data)
{
    for (const CTotalsRun& run : kTotalsRuns)
        ar.mfn_v_WriteInt64s(&data.counters[run.first], static_cast<uint32_t>(run.count));
    return ar;
}

CKArchive& operator>>(CKArchive& ar, CDayStatBasicData& data)
{
    fn_v_DayStatBasicData_Init(data);
    for (const CTotalsRun& run : kTotalsRuns) {
        if (!fn_b_ArchiveVersionAtLeast(run.gate)) continue;
        ar.mfn_v_ReadInt64s(&data.counters[run.first], static_cast<uint32_t>(run.count));
    }
    return ar;
}

namespace {

// The CDayStatData part up to the URLs, and from the map after them on.
void fn_v_WriteDayBeforeURLs(CKArchive& ar, const CDayStatData& day)
{
    fn_v_WriteTime32(ar, day.firstTime.GetTime());
    fn_v_WriteTime32(ar, day.lastTime.GetTime());
    ar.Write(&day.hasTimes, 1);
    ar << day.reserved << day.flags << day.totals;
    fn_b_WriteStatMap(ar, day.clientHosts);
    fn_b_WriteStatMap(ar, day.clientAddresses);
    fn_b_WriteStatMap(ar, day.users);
}

void fn_v_WriteDayAfterURLs(CKArchive& ar, const CDayStatData& day)
{
    fn_b_WriteStatMap(ar, day.directories);
    fn_b_WriteStatMap(ar, day.extensions);
    fn_b_WriteStatMap(ar, day.userAgents);
    fn_b_WriteStatMap(ar, day.errors);
    fn_b_WriteStatMap(ar, day.windowsErrors);
    fn_b_WriteStatMap(ar, day.fileReferrers);
    fn_b_WriteStatMap(ar, day.referringURLs);
    fn_b_WriteStatMap(ar, day.referringSites);
    fn_b_WriteStatMap(ar, day.trackedFiles);
    for (POSITION pos = day.visitLengths.GetStartPosition(); pos;) {
        const CVisitLengthMap::CAssoc* node = nullptr;
        day.visitLengths.GetNextAssoc(pos, node);
        if (node->value != 0) ar << node->key << node->value;
    }
    ar << int32_t{0} << int32_t{0};
    fn_v_WriteStatVector(ar, day.searchEngines);
    ar << day.visitPathRoot;
    fn_v_WriteStatVector(ar, day.serverAttacks);
    fn_v_WriteStatVector(ar, day.advertisings);
    fn_v_WriteStatVector(ar, day.hourly);
    fn_v_WriteStatVector(ar, day.fileTypes);
    fn_b_WriteStatMap(ar, day.servers);
    fn_b_WriteStatMap(ar, day.sites);
    fn_b_WriteStatMap(ar, day.ipPorts);
    fn_b_WriteStatMap(ar, day.computers);
    fn_b_WriteStatMap(ar, day.hosts);
}

}  // namespace

CKArchive& operator<<(CKArchive& ar, const CDayStatData& day)
{
    fn_v_WriteDayBeforeURLs(ar, day);
    fn_b_WriteStatMap(ar, day.urls);
    fn_v_WriteDayAfterURLs(ar, day);
    return ar;
}

CKArchive& operator>>(CKArchive& ar, CDayStatData& day)
{
    day.firstTime = CKTime(fn_i64_ReadTime32(ar));
    day.lastTime = CKTime(fn_i64_ReadTime32(ar));
    ar.Read(&day.hasTimes, 1);
    ar >> day.reserved >> day.flags >> day.totals;
    // Hosts point into the maps read after them; they are emptied first.
    fn_b_ReadStatMap(ar, day.clientHosts);
    fn_b_ReadStatMap(ar, day.clientAddresses);
    fn_b_ReadStatMap(ar, day.users);
    fn_b_ReadStatMap(ar, day.urls);
    fn_b_ReadStatMap(ar, day.directories);
    fn_b_ReadStatMap(ar, day.extensions);
    fn_b_ReadStatMap(ar, day.userAgents);
    fn_b_ReadStatMap(ar, day.errors);
    fn_b_ReadStatMap(ar, day.windowsErrors);
    fn_b_ReadStatMap(ar, day.fileReferrers);
    fn_b_ReadStatMap(ar, day.referringURLs);
    fn_b_ReadStatMap(ar, day.referringSites);
    fn_b_ReadStatMap(ar, day.trackedFiles);
    day.visitLengths.RemoveAll();
    for (;;) {
        uint32_t minutes = 0;
        uint32_t visits = 0;
        ar >> minutes >> visits;
        if (minutes == 0 && visits == 0) break;
        day.visitLengths[minutes] = visits;
    }
    fn_v_ReadStatVector(ar, day.searchEngines, kMinSearchEngineBytes);
    ar >> day.visitPathRoot;
    fn_v_ReadStatVector(ar, day.serverAttacks, kMinAttackBytes);
    fn_v_ReadStatVector(ar, day.advertisings, kMinAdvertisingBytes);
    fn_v_ReadStatVector(ar, day.hourly, kMinTotalsBytes);
    fn_v_ReadStatVector(ar, day.fileTypes, kMinCounterBytes);
    const size_t fileTypeCount = fn_p_GetLogDataManager()->m_xOption.m_vFileType.size() + 1;
    if (day.fileTypes.size() < fileTypeCount) day.fileTypes.resize(fileTypeCount);
    fn_b_ReadStatMap(ar, day.servers);
    fn_b_ReadStatMap(ar, day.sites);
    fn_b_ReadStatMap(ar, day.ipPorts);
    fn_b_ReadStatMap(ar, day.computers);
    fn_b_ReadStatMap(ar, day.hosts);
    return ar;
}

CKArchive& operator<<(CKArchive& ar, const CExDayStatData& day)
{
    fn_b_WriteStatMap(ar, day.keywords);
    fn_b_WriteStatMap(ar, day.phrases);
    fn_b_WriteStatMap(ar, day.platforms);
    fn_b_WriteStatMap(ar, day.spiders);
    fn_b_WriteStatMap(ar, day.browsers);
    fn_b_WriteStatMap(ar, day.topLevelDomains);
    fn_b_WriteStatMap(ar, day.domains);
    fn_b_WriteStatMap(ar, day.isps);
    fn_b_WriteStatMap(ar, day.departments);
    ar << day.classC << day.classB << day.classA;
    fn_v_WriteStatVector(ar, day.visitDepths);
    ar << day.ipv4Totals << day.ipv6Totals << day.sixToFourTotals;
    fn_v_WriteStatVector(ar, day.regions);
    if (day.regions.size() != static_cast<size_t>(kRegionCount)) KLOG_ERROR("");
    fn_b_WriteCountMap(ar, day.uniqueVisitors);
    fn_b_WriteStatMap(ar, day.mobileDevices);
    fn_b_WriteStatMap(ar, day.browserLanguages);
    return ar;
}

CKArchive& operator>>(CKArchive& ar, CExDayStatData& day)
{
    fn_b_ReadStatMap(ar, day.keywords);
    fn_b_ReadStatMap(ar, day.phrases);
    fn_b_ReadStatMap(ar, day.platforms);
    fn_b_ReadStatMap(ar, day.spiders);
    fn_b_ReadStatMap(ar, day.browsers);
    fn_b_ReadStatMap(ar, day.topLevelDomains);
    fn_b_ReadStatMap(ar, day.domains);
    fn_b_ReadStatMap(ar, day.isps);
    fn_b_ReadStatMap(ar, day.departments);
    ar >> day.classC >> day.classB >> day.classA;
    fn_v_ReadStatVector(ar, day.visitDepths, 8);
    ar >> day.ipv4Totals >> day.ipv6Totals >> day.sixToFourTotals;
    fn_v_ReadStatVector(ar, day.regions, kMinRegionBytes);
    day.uniqueVisitors.RemoveAll();
    day.mobileDevices.RemoveAll();
    day.browserLanguages.RemoveAll();
    if (fn_b_ArchiveVersionAtLeast(0x10100)) {
        fn_b_ReadCountMap(ar, day.uniqueVisitors);
        if (!day.uniqueVisitors.IsEmpty()) day.totals.counters[DAYSTAT_UNIQUEVISITORS] = day.uniqueVisitors.GetCount();
    }
    if (fn_b_ArchiveVersionAtLeast(0x10104)) {
        fn_b_ReadStatMap(ar, day.mobileDevices);
        fn_b_ReadStatMap(ar, day.browserLanguages);
    }
    return ar;
}

// ---------------------------------------------------------------------------
// Day-file index

CKArchive& operator<<(CKArchive& ar, const CStatDayFileIndex& index)
{
    ar << static_cast<int32_t>(index.size());
    for (const auto& [path, dayIdx] : index) {
        ar.WriteString(path);
        ar << dayIdx;
    }
    return ar;
}

CKArchive& operator>>(CKArchive& ar, CStatDayFileIndex& index)
{
    index.clear();
    int32_t count = 0;
    ar >> count;
    fn_v_CheckStoredCount(ar, count, kMinIndexEntryBytes, "day file");
    std::string path;
    for (int32_t i = 0; i < count; ++i) {
        int32_t dayIdx = 0;
        ar.ReadString(path);
        ar >> dayIdx;
        index[path] = dayIdx;
    }
    return ar;
}

std::string fn_s_GetStatFilePath(const std::string& folder, const std::string& name)
{
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string fn_s_GetDayFileName(int32_t dayIdx) { return fn_s_Format("%d.dat", dayIdx); }

bool fn_b_RebuildDayFileIndex(const std::string& folder, CStatDayFileIndex& index)
{
    index.clear();
    kvector<std::string> found;
    if (!fn_b_FindFiles(fn_s_GetStatFilePath(folder, "2*.dat"), found)) return true;
    for (const std::string& path : found) {
        const std::string name = fn_pch_cfPathFindFileName(path.c_str(), '/');
        if (name.size() < 12) continue;
        index[fn_s_GetStatFilePath(folder, name)] = static_cast<int32_t>(std::strtol(name.substr(0, 8).c_str(), nullptr, 10));
    }
    return true;
}

std::vector<CDamagedDayFile> fn_x_FindDamagedDayFiles(const std::string& folder)
{
    std::vector<CDamagedDayFile> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        constexpr std::string_view kSuffix = ".dat.damaged";
        if (name.size() < 8 + kSuffix.size() || name.compare(8, kSuffix.size(), kSuffix) != 0) continue;
        const auto digits = [](std::string_view text) {
            return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        if (!digits(std::string_view(name).substr(0, 8)) || !digits(std::string_view(name).substr(8 + kSuffix.size())))
            continue;
        found.push_back({static_cast<int32_t>(std::strtol(name.substr(0, 8).c_str(), nullptr, 10)),
                         fn_s_GetStatFilePath(folder, name)});
    }
    std::sort(found.begin(), found.end(), [](const CDamagedDayFile& a, const CDamagedDayFile& b) {
        return a.dayIdx != b.dayIdx ? a.dayIdx < b.dayIdx : a.path < b.path;
    });
    return found;
}

// ---------------------------------------------------------------------------
// Whole files

namespace {

// The oldest version of a day file or "main.dat" this reader knows.
constexpr uint32_t kOldestFileVersion = 0x10000;

// Writes path whole through a checked writer (see CheckedFile.h).
void fn_v_WriteChecked(const std::string& path, const std::function<void(CKArchive&)>& write)
{
    CCheckedFileWriter writer(path);
    CKArchive ar(&writer.mfn_x_File(), CKArchive::eStore);
    write(ar);
    writer.mfn_v_Commit(false);
}

// Throws (CKException, which the checked reader turns into damage) for a
// version word outside [oldest, newest].
void fn_v_CheckVersion(uint32_t version, uint32_t oldest, uint32_t newest)
{
    if (version < oldest || version > newest) KTHROW_SERIOUS(fn_s_Format("unknown version 0x%x", version));
}

// Silences the event log while a layout is tried: a failed try is expected
// and its "end of file" is no error. Process-wide, like everything here.
class CQuietLog {
public:
    CQuietLog() : m_iLevel(fn_i_GetDebugLevel()) { fn_v_SetDebugLevel(-1); }
    ~CQuietLog() { fn_v_SetDebugLevel(m_iLevel); }
    CQuietLog(const CQuietLog&) = delete;
    CQuietLog& operator=(const CQuietLog&) = delete;

private:
    int32_t m_iLevel;
};

// Reads "main.dat" from offset 4 (after the version) under the current
// count flag.
void fn_v_ReadInfoBody(CKArchive& ar, const std::string& folder, CStatInfoData& info)
{
    info.firstTime = fn_i64_ReadTime32(ar);
    info.lastTime = fn_i64_ReadTime32(ar);
    CStatDayFileIndex stored;
    ar >> stored;
    // A moved folder keeps working: only the file names are kept.
    for (const auto& [path, dayIdx] : stored) {
        const char* name = fn_pch_cfPathFindFileName(fn_pch_cfPathFindFileName(path.c_str(), '\\'), '/');
        info.dayFiles[fn_s_GetStatFilePath(folder, name)] = dayIdx;
    }
    fn_v_ReadReadStates(ar, info.readStates, info.version >= kInfoHeadBytesVersion);
    int32_t count = 0;
    ar >> count;
    fn_v_CheckStoredCount(ar, count, kMinIndexEntryBytes, "report folder");
    std::string text;
    for (int32_t i = 0; i < count; ++i) {
        int32_t period = 0;
        ar >> period;
        ar.ReadString(text);
        info.reportFolders[period] = text;
    }
    if (info.version >= kInfoUniqueIPDaysVersion) ar >> info.uniqueIPDay >> info.storedUniqueIPDay;
}

// True when the file parses whole, to the end of its data, with the given
// count flag.
bool fn_b_ParsesExactly(FILE* stream, CKArchive& ar, const std::string& folder, uint32_t version, bool is32)
{
    CQuietLog quiet;
    CKArchive::mfn_v_Set32BitCount(is32);
    CStatInfoData trial;
    trial.version = version;
    try {
        std::fseek(stream, 4, SEEK_SET);
        fn_v_ReadInfoBody(ar, folder, trial);
        return ar.mfn_i64_BytesLeft() == 0;
    } catch (...) {
        return false;
    }
}

}  // namespace

void fn_v_SaveStatInfoFile(const std::string& path, const CStatInfoData& info)
{
    fn_v_WriteChecked(path, [&info](CKArchive& ar) {
        ar << kInfoFileVersion;
        fn_v_WriteTime32(ar, info.firstTime);
        fn_v_WriteTime32(ar, info.lastTime);
        ar << info.dayFiles;
        fn_v_WriteReadStates(ar, info.readStates, true);
        ar << static_cast<int32_t>(info.reportFolders.size());
        for (const auto& [period, text] : info.reportFolders) {
            ar << period;
            ar.WriteString(text);
        }
        ar << info.uniqueIPDay << info.storedUniqueIPDay;
    });
}

bool fn_b_LoadStatInfoFile(const std::string& path, const std::string& folder, CStatInfoData& info)
{
    info = CStatInfoData();
    return fn_b_ReadCheckedFile(path, [&](CKArchive& ar) {
        FILE* stream = ar.m_pFile->m_pStream;
        uint32_t word4 = 0;
        uint32_t word8 = 0;
        ar >> info.version;
        fn_v_CheckVersion(info.version, kOldestFileVersion, kInfoFileVersion);
        ar >> word4 >> word8;
        // A zero word at offset 8 is either the 64-bit layout or this layout
        // without any saved day; the layout that parses to the end decides,
        // this writer's layout when neither does.
        bool is32 = word8 != 0;
        if (!is32) is32 = fn_b_ParsesExactly(stream, ar, folder, info.version, true) ||
                          !fn_b_ParsesExactly(stream, ar, folder, info.version, false);
        CKArchive::mfn_v_Set32BitCount(is32);
        if (std::fseek(stream, 4, SEEK_SET) != 0) KTHROW_SERIOUS(fn_s_Format("failed in seeking %s", path.c_str()));
        fn_v_ReadInfoBody(ar, folder, info);
    });
}

namespace {

// A day with this many URLs has its file written in parts side by side.
constexpr uint32_t kPartedDayWriteURLs = 100000;
// Threads beside the caller's for those parts, at most.
constexpr int kMaxDayWriteThreads = 3;

// Bytes an archive wrote into memory, kept in blocks that never move (a
// growing buffer would copy a large part again at each step). The blocks
// are below the size the heap maps for itself: a block of its own mapping
// costs page faults at each use, and once freed it raises that size for
// the rest of the run (larger buffers then stay in the heap).
class CMemoryArchive {
public:
    struct CBlock {
        char* data = nullptr;
        size_t size = 0;
    };

    CMemoryArchive() {
        static constexpr cookie_io_functions_t kSink = {nullptr, &CMemoryArchive::fn_i_Write, nullptr, nullptr};
        m_file.m_pStream = fopencookie(this, "wb", kSink);
        if (!m_file.m_pStream) throw std::bad_alloc();
        m_pBuffer = fn_p_GiveStreamBuffer(m_file.m_pStream, kBufferBytes);
    }
    ~CMemoryArchive() {
        if (m_file.m_pStream) std::fclose(m_file.m_pStream);
        m_file.m_pStream = nullptr;
        for (const CBlock& block : m_vBlocks) ::operator delete(block.data);
    }
    CMemoryArchive(const CMemoryArchive&) = delete;
    CMemoryArchive& operator=(const CMemoryArchive&) = delete;

    CKArchive& mfn_x_Archive() { return m_archive; }
    // Ends the writing; the blocks written, in order. Throws std::bad_alloc
    // when they could not be held.
    const std::vector<CBlock>& mfn_x_Close() {
        const bool flushed = std::fclose(m_file.m_pStream) == 0;
        m_file.m_pStream = nullptr;
        if (!flushed || m_bFailed) throw std::bad_alloc();
        return m_vBlocks;
    }

private:
    static constexpr size_t kBufferBytes = size_t{16} << 10;
    static constexpr size_t kBlockBytes = size_t{64} << 10;
    std::unique_ptr<char[]> m_pBuffer;  // the stream's; the stream is closed before it goes

    static ssize_t fn_i_Write(void* cookie, const char* data, size_t size) {
        auto* self = static_cast<CMemoryArchive*>(cookie);
        try {
            for (size_t done = 0; done < size;) {
                if (self->m_vBlocks.empty() || self->m_vBlocks.back().size == kBlockBytes) {
                    self->m_vBlocks.reserve(self->m_vBlocks.size() + 1);
                    self->m_vBlocks.push_back({static_cast<char*>(::operator new(kBlockBytes)), 0});
                }
                CBlock& block = self->m_vBlocks.back();
                const size_t n = std::min(size - done, kBlockBytes - block.size);
                std::memcpy(block.data + block.size, data + done, n);
                block.size += n;
                done += n;
            }
        } catch (const std::bad_alloc&) {
            self->m_bFailed = true;
            errno = ENOMEM;
            return -1;
        }
        return static_cast<ssize_t>(size);
    }

    std::vector<CBlock> m_vBlocks;
    bool m_bFailed = false;
    CKFile m_file;
    CKArchive m_archive{&m_file, CKArchive::eStore};
};

// The day written as fn_v_SaveDayFile's one stream does, with the URLs'
// list cut by bucket ranges into parts that threads write to memory, in
// order, while this thread writes the part before them to the file and
// then each part as it is done; the bytes are the same.
void fn_v_WriteDayInParts(CKArchive& ar, const CExDayStatData& day, int threads)
{
    // Several ranges a thread, so that the first ones are done, and go to
    // the file, while the later ones are written.
    const uint32_t ranges = static_cast<uint32_t>(threads) * 4;
    const uint32_t parts = ranges + 1;  // the last: the rest of the day
    const uint32_t buckets = day.urls.tableSize;
    const auto bucketAt = [&](uint32_t range) {
        return static_cast<uint32_t>(static_cast<uint64_t>(buckets) * range / ranges);
    };
    std::vector<std::unique_ptr<CMemoryArchive>> memory(parts);
    for (auto& part : memory) part = std::make_unique<CMemoryArchive>();
    // What a part threw, rethrown here as the one stream would have thrown it.
    std::vector<std::exception_ptr> thrown(parts);
    std::mutex mutex;
    std::condition_variable partDone;
    std::vector<char> done(parts);  // guarded by mutex
    // The pool's end waits for the parts given to it, also when this thread
    // throws.
    CTaskPool pool(threads);
    const auto start = [&](uint32_t part) {
        pool.mfn_v_Run([&, part] {
            try {
                CKArchive& into = memory[part]->mfn_x_Archive();
                if (part < ranges) {
                    fn_v_WriteStatListEntries(into, day.urls, EStatListRule::eMap, bucketAt(part), bucketAt(part + 1));
                } else {
                    fn_v_WriteStatListEnd<CWebFileStatData>(into);
                    fn_v_WriteDayAfterURLs(into, day);
                    into << day;
                }
            } catch (...) {
                thrown[part] = std::current_exception();
            }
            std::lock_guard<std::mutex> lock(mutex);
            done[part] = 1;
            partDone.notify_all();
        });
    };
    // A part starts once the part a thread count and one before it went to
    // the file: the parts held in memory stay few when this thread falls
    // behind.
    const uint32_t ahead = std::min(parts, static_cast<uint32_t>(threads) + 1);
    for (uint32_t part = 0; part < ahead; ++part) start(part);
    ar << kCurrentArchiveVersion;
    fn_v_WriteDayBeforeURLs(ar, day);
    for (uint32_t part = 0; part < parts; ++part) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            partDone.wait(lock, [&] { return done[part] != 0; });
        }
        if (thrown[part]) std::rethrow_exception(thrown[part]);
        for (const CMemoryArchive::CBlock& block : memory[part]->mfn_x_Close())
            ar.Write(block.data, static_cast<uint32_t>(block.size));
        memory[part].reset();
        if (part + ahead < parts) start(part + ahead);
    }
}

}  // namespace

void fn_v_SaveDayFile(const std::string& path, const CExDayStatData& day)
{
    const int threads = std::min(fn_i_GetWorkerThreadCount() - 1, kMaxDayWriteThreads);
    fn_v_WriteChecked(path, [&day, threads](CKArchive& ar) {
        if (threads >= 1 && day.urls.GetCount() >= kPartedDayWriteURLs)
            fn_v_WriteDayInParts(ar, day, threads);
        else
            ar << kCurrentArchiveVersion << static_cast<const CDayStatData&>(day) << day;
    });
}

bool fn_b_LoadDayFile(const std::string& path, CExDayStatData& day)
{
    return fn_b_ReadCheckedFile(path, [&day](CKArchive& ar) {
        uint32_t version = 0;
        ar >> version;
        fn_v_CheckVersion(version, kOldestFileVersion, kCurrentArchiveVersion);
        fn_v_SetArchiveVersion(version);
        ar >> static_cast<CDayStatData&>(day) >> day;
    });
}

bool fn_b_MergeDayWithFile(const std::string& path, CExDayStatData& day, const CProjectData& project,
                           const CProfileData& profile, const CUniqueVisitorMap* dayAddresses,
                           int64_t* pathHitsBefore)
{
    CExDayStatData stored;
    stored.mfn_v_Init(project, profile);
    const bool found = !path.empty() && fn_b_LoadDayFile(path, stored);
    if (found) {
        if (pathHitsBefore) *pathHitsBefore = day.visitPathRoot.mfn_i64_GetSignedHits();
        day += stored;
    }
    // Both runs counted the addresses they saw; the set holds the day's.
    if (dayAddresses && !dayAddresses->IsEmpty())
        day.totals.counters[DAYSTAT_UNIQUEVISITORS] = dayAddresses->GetCount();
    return found;
}

void fn_v_SaveUniqueIPFile(const std::string& path, int32_t dayIdx, const CUniqueVisitorMap& addresses)
{
    fn_v_WriteChecked(path, [&](CKArchive& ar) {
        ar << kUniqueIPFileVersion << dayIdx << static_cast<int32_t>(addresses.GetCount());
        for (POSITION pos = addresses.GetStartPosition(); pos;) {
            const CUniqueVisitorMap::CAssoc* node = nullptr;
            addresses.GetNextAssoc(pos, node);
            ar.WriteString(node->key);
        }
    });
}

bool fn_b_LoadUniqueIPFile(const std::string& path, int32_t& dayIdx, CUniqueVisitorMap& addresses)
{
    dayIdx = 0;
    addresses.RemoveAll();
    const bool found = fn_b_ReadCheckedFile(path, [&](CKArchive& ar) {
        uint32_t version = 0;
        int32_t count = 0;
        ar >> version;
        // Not tested by the format; this writer only ever wrote one.
        fn_v_CheckVersion(version, kUniqueIPFileVersion, kUniqueIPFileVersion);
        ar >> dayIdx >> count;
        fn_v_CheckStoredCount(ar, count, kMinAddressBytes, "address");
        std::string address;
        for (int32_t i = 0; i < count; ++i) {
            ar.ReadString(address);
            addresses[std::string_view(address)] = 1;
        }
    });
    return found;
}

void fn_v_SaveTouchedDaysFile(const std::string& path, const khash_map<int32_t, int32_t>& days)
{
    fn_v_WriteChecked(path, [&days](CKArchive& ar) {
        ar << kTouchedDaysFileVersion << static_cast<int32_t>(days.size());
        for (const auto& entry : days) ar << entry.first;
    });
}

bool fn_b_LoadTouchedDaysFile(const std::string& path, khash_map<int32_t, int32_t>& days)
{
    return fn_b_ReadCheckedFile(path, [&days](CKArchive& ar) {
        uint32_t version = 0;
        int32_t count = 0;
        ar >> version;
        fn_v_CheckVersion(version, kTouchedDaysFileVersion, kTouchedDaysFileVersion);
        ar >> count;
        fn_v_CheckStoredCount(ar, count, 4, "day");
        for (int32_t i = 0; i < count; ++i) {
            int32_t dayIdx = 0;
            ar >> dayIdx;
            days[dayIdx] = 1;
        }
    });
}

void fn_v_SaveCarriedDayFile(const std::string& path, const CCarriedDayState& carried)
{
    fn_v_WriteChecked(path, [&carried](CKArchive& ar) {
        ar << kCarriedDayFileVersion << carried.dayIdx << static_cast<int32_t>(carried.entries.size());
        for (const CCarriedPhrase& entry : carried.entries) {
            ar.WriteString(entry.visitor);
            ar << entry.engine;
            ar.WriteString(entry.phrase);
        }
        ar << static_cast<int32_t>(carried.tableSizes.size());
        for (const uint32_t size : carried.tableSizes) ar << size;
    });
}

bool fn_b_LoadCarriedDayFile(const std::string& path, CCarriedDayState& carried)
{
    carried = CCarriedDayState();
    return fn_b_ReadCheckedFile(path, [&carried](CKArchive& ar) {
        uint32_t version = 0;
        int32_t count = 0;
        ar >> version;
        fn_v_CheckVersion(version, kCarriedDayFileVersion, kCarriedDayFileVersion);
        ar >> carried.dayIdx >> count;
        fn_v_CheckStoredCount(ar, count, 12, "phrase");
        carried.entries.resize(static_cast<size_t>(count));
        for (CCarriedPhrase& entry : carried.entries) {
            ar.ReadString(entry.visitor);
            ar >> entry.engine;
            ar.ReadString(entry.phrase);
        }
        ar >> count;
        fn_v_CheckStoredCount(ar, count, 4, "table size");
        carried.tableSizes.resize(static_cast<size_t>(count));
        for (uint32_t& size : carried.tableSizes) ar >> size;
    });
}

void fn_v_SaveDayStartsFile(const std::string& path, const kvector<CDayStart>& starts)
{
    fn_v_WriteChecked(path, [&starts](CKArchive& ar) {
        ar << kDayStartsFileVersion << static_cast<int32_t>(starts.size());
        for (const CDayStart& start : starts) {
            ar << start.dayIdx;
            fn_v_WriteReadStates(ar, start.readers, true);
        }
    });
}

bool fn_b_LoadDayStartsFile(const std::string& path, kvector<CDayStart>& starts)
{
    starts.clear();
    return fn_b_ReadCheckedFile(path, [&starts](CKArchive& ar) {
        uint32_t version = 0;
        int32_t count = 0;
        ar >> version;
        fn_v_CheckVersion(version, kDayStartsFileVersion, kDayStartsFileVersion);
        ar >> count;
        fn_v_CheckStoredCount(ar, count, 8, "day start");
        starts.resize(static_cast<size_t>(count));
        for (CDayStart& start : starts) {
            ar >> start.dayIdx;
            fn_v_ReadReadStates(ar, start.readers, true);
        }
    });
}
