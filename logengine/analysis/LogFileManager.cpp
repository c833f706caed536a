// Copyright (c) Kurmo Rivex developers.
#include "analysis/LogFileManager.h"

#include <unordered_set>

#include "analysis/HTTPLogFileReader.h"
#include "analysis/ODBCLogReader.h"
#include "foundation/EventLog.h"

namespace {

// A reader that takes part in merging, read states and progress.
inline bool fn_b_IsUsable(const std::unique_ptr<CLogFileReader>& reader) {
    // A reader whose Init failed keeps its slot in m_readers, so the loops here test for this as
    // well as for null instead of assuming that each slot can be read.
    return reader != nullptr && !reader->mfn_b_IsInitFailed();
}

}  // namespace

CLogFileManager::~CLogFileManager() { mfn_v_DeleteReaders(); }

// The readers are owned by m_readers, while m_pLastWinner is a bare pointer to one of them. It is
// cleared together with them, or the next mfn_p_GetNextRecord would advance a reader that is
// already destroyed.
void CLogFileManager::mfn_v_DeleteReaders() {
    m_pLastWinner = nullptr;
    m_readers.clear();
}

// The pointer is also kept in the manager, because mfn_b_InitLogReader creates new readers later
// and hands it on to them. The readers that exist now get it at once.
void CLogFileManager::mfn_v_SetPerformanceCounter(CPerformanceCounter* counter) {
    m_pPerformanceCounter = counter;
    for (const std::unique_ptr<CLogFileReader>& reader : m_readers)
        if (reader) reader->mfn_v_SetPerformanceCounter(counter);
}

// Starts over with a fresh configuration: the old readers go first, then the four format fields
// below and the server list are copied. Any other setting in config stays at its default here and
// does not reach the readers. The result is that of mfn_b_InitLogReader, which tolerates some
// failed sources.
bool CLogFileManager::mfn_b_Init(const CLogFileCfgData& config, CProgressCallbackData& progress) {
    mfn_v_DeleteReaders();
    m_xConfig = CLogFileCfgData();
    m_xConfig.m_xFormat.m_iFileFormat = config.m_xFormat.m_iFileFormat;
    m_xConfig.m_xFormat.m_iDateFormat = config.m_xFormat.m_iDateFormat;
    m_xConfig.m_xFormat.m_sCustomLogFormat = config.m_xFormat.m_sCustomLogFormat;
    m_xConfig.m_xFormat.m_i64TimeShift = config.m_xFormat.m_i64TimeShift;
    m_xConfig.m_vServers = config.m_vServers;
    if (mfn_b_InitLogReader(progress)) return true;
    KLOG_ERROR("");
    return false;
}

// Flattens the states of all readers into one list without duplicates, in the order of the states.
// When the same path and member occur twice, the first one wins and the offsets of the later one
// are dropped.
void fn_v_BuildLogFileItemList(const kvector<CLogFileReadState>& states, CLogFileReadState& combined) {
    combined.m_i64FirstRowTime = 0;
    combined.m_i64RowsRead = 0;
    combined.m_items.clear();
    combined.m_items.reserve(100000);
    std::unordered_set<std::string> seen;
    for (const CLogFileReadState& state : states) {
        for (const CLogFileItem& item : state.m_items) {
            // The null character keeps path and member apart in the key: without it, path "a" with
            // member "bc" and path "ab" with member "c" would both give "abc", and the second
            // would be lost.
            if (seen.insert(item.m_sPath + '\0' + item.m_sMember).second) combined.m_items.push_back(item);
        }
    }
}

// Hands the stored read positions to the readers, so it needs the readers that mfn_b_Init creates.
// Either m_vStoredByPosition or m_xStoredItems is filled and the other is cleared;
// mfn_v_KeepFailedStates and mfn_b_HoldsStoredItems choose their way by that.
void CLogFileManager::mfn_v_SetLogFileReadStates(const kvector<CLogFileReadState>& states) {
    bool byPosition = false;
    // A single table source is enough to switch all sources, file sources included, to matching by
    // position.
    for (const CServerLogCfgData& source : m_xConfig.m_vServers) byPosition |= source.m_iType == CServerLogCfgData::eODBC;
    if (byPosition) {
        // The project may have gained or lost sources since the states were stored. Extra readers
        // then get no state, and extra states are not handed out.
        const size_t n = std::min(states.size(), m_readers.size());
        for (size_t i = 0; i < n; ++i)
            if (m_readers[i]) m_readers[i]->mfn_b_SetLogFileReadState(states[i]);
        m_vStoredByPosition = states;
        m_xStoredItems.clear();
        return;
    }
    m_vStoredByPosition.clear();
    // Each stored item goes to one item of all readers: a file keeps its
    // state when it moves from one source's files to another's.
    CLogFileReadState combined;
    fn_v_BuildLogFileItemList(states, combined);
    kvector<CLogFileReader*> readers;
    for (const std::unique_ptr<CLogFileReader>& reader : m_readers)
        if (reader) readers.push_back(reader.get());
    // What comes back is kept for the failed sources, whose readers could not claim their items;
    // mfn_v_KeepFailedStates writes it out again, so that their positions survive this run.
    m_xStoredItems = CLogFileReader::fn_x_HandReadStates(readers, combined.m_items);
}

void CLogFileManager::mfn_v_ReadOnlyStoredItems() {
    for (const std::unique_ptr<CLogFileReader>& reader : m_readers)
        if (reader) reader->mfn_v_ReadOnlyStoredItems();
}

// Checks that the logs still hold the stretch from each stored item's resume point up to its stop
// offset, and lists in files the inputs that have something to read. On false, why gives the
// reason and files may be filled only in part.
bool CLogFileManager::mfn_b_HoldsStoredItems(std::string& why, kvector<std::string>& files) const {
    files.clear();
    if (!m_vStoredByPosition.empty()) {
        why = "a table source keeps no read positions";
        return false;
    }
    for (const CLogFileItem& item : m_xStoredItems) {
        // An item with nothing left before its stop offset is not needed, so its absence does no
        // harm. With a stop at 500, an item resuming at 500 is passed over, while one resuming at
        // 200 makes the check fail.
        if (item.mfn_i64_ResumeAt() >= item.m_i64StopOffset) continue;
        why = fn_s_Format("the log file %s%s%s is gone or no longer begins as it did", item.m_sPath.c_str(),
                          item.m_sMember.empty() ? "" : ":", item.m_sMember.c_str());
        return false;
    }
    for (const std::unique_ptr<CLogFileReader>& reader : m_readers) {
        if (!reader) continue;
        if (reader->mfn_b_IsInitFailed()) {
            why = "a log source could not be read";
            return false;
        }
        for (const CLogFileItem& item : reader->mfn_x_GetItems()) {
            // A negative stop offset sets no limit to check against, and an item resuming at or
            // past its stop adds no lines; neither is listed.
            if (item.m_i64StopOffset < 0 || item.m_i64ResumeOffset >= item.m_i64StopOffset) continue;
            // A plain file shorter than what was read of it was emptied since.
            if (item.m_sMember.empty() && item.m_i64Size >= 0 && item.m_i64Size < item.m_i64StopOffset) {
                why = fn_s_Format("the log file %s is shorter than what was read of it", item.m_sPath.c_str());
                return false;
            }
            files.push_back(item.m_sMember.empty() ? item.m_sPath : item.m_sPath + ":" + item.m_sMember);
        }
    }
    return true;
}

// Fills in what the failed sources could not report themselves. If their slots were saved empty,
// the next run would have lost their positions and could count the same lines twice.
void CLogFileManager::mfn_v_KeepFailedStates(kvector<CLogFileReadState>& states) const {
    auto isFailed = [this](size_t i) { return m_readers[i] != nullptr && m_readers[i]->mfn_b_IsInitFailed(); };
    if (!m_vStoredByPosition.empty()) {
        // By position: a failed source keeps the state stored in its place.
        for (size_t i = 0; i < m_readers.size() && i < states.size() && i < m_vStoredByPosition.size(); ++i)
            if (isFailed(i)) states[i] = m_vStoredByPosition[i];
        return;
    }
    // The number of readers stands for "none failed". The loop stops at the first failed reader,
    // as the value then differs from that number.
    size_t failed = m_readers.size();
    for (size_t i = 0; i < m_readers.size() && failed == m_readers.size(); ++i)
        if (isFailed(i)) failed = i;
    if (failed == m_readers.size() || failed >= states.size() || m_xStoredItems.empty()) return;
    // The stored items no reader took are those of the failed sources (or
    // of sources gone from the project): they go to the first failed slot.
    states[failed].m_items.insert(states[failed].m_items.end(), m_xStoredItems.begin(), m_xStoredItems.end());
}

// Gives one state for each reader, at the same index as in m_readers. The record handed out last
// counts as read, the records waiting in the other readers do not.
void CLogFileManager::mfn_v_GetLogFileReadStates(kvector<CLogFileReadState>& states) {
    states.clear();
    states.resize(m_readers.size());
    for (size_t i = 0; i < m_readers.size(); ++i) {
        CLogFileReader* reader = m_readers[i].get();
        if (!fn_b_IsUsable(m_readers[i])) continue;
        // A ready record of another reader than the last winner was read
        // ahead for the merge and never handed out: it is read again.
        if (reader != m_pLastWinner)
            reader->mfn_b_GetReadStateAt(reader->mfn_x_GetCheckpoint(), states[i]);
        else
            reader->mfn_b_GetLogFileReadState(states[i]);
    }
    mfn_v_KeepFailedStates(states);
}

void CLogFileManager::mfn_v_PrepareLines(int threads) {
    for (const std::unique_ptr<CLogFileReader>& reader : m_readers)
        if (reader) reader->mfn_v_PrepareLines(threads);
}

void CLogFileManager::mfn_v_MarkAnalysisStart() {
    for (const std::unique_ptr<CLogFileReader>& reader : m_readers)
        if (reader) reader->mfn_v_MarkAnalysisStart();
}

// The slot of an unusable reader holds a default checkpoint, so that the indexes stay those of
// m_readers. mfn_v_GetReadStatesAt relies on this when it pairs the two lists again.
kvector<CReadCheckpoint> CLogFileManager::mfn_x_GetCheckpoints() const {
    kvector<CReadCheckpoint> checkpoints(m_readers.size());
    for (size_t i = 0; i < m_readers.size(); ++i)
        if (fn_b_IsUsable(m_readers[i])) checkpoints[i] = m_readers[i]->mfn_x_GetCheckpoint();
    return checkpoints;
}

void CLogFileManager::mfn_v_GetReadStatesAt(const kvector<CReadCheckpoint>& checkpoints,
                                            kvector<CLogFileReadState>& states) {
    states.clear();
    states.resize(m_readers.size());
    for (size_t i = 0; i < m_readers.size() && i < checkpoints.size(); ++i)
        if (fn_b_IsUsable(m_readers[i])) m_readers[i]->mfn_b_GetReadStateAt(checkpoints[i], states[i]);
    mfn_v_KeepFailedStates(states);
}

// Merges the readers by time: each holds one record ready, and the earliest of these is handed
// out. The record belongs to its reader and is overwritten when that reader advances at the next
// call, so the caller must be done with it by then. Null means that no reader has a record ready.
CKField* CLogFileManager::mfn_p_GetNextRecord() {
    // The record handed out last is used up: its reader moves on.
    if (m_pLastWinner != nullptr) m_pLastWinner->mfn_b_ReadNormalizedRecord();
    CLogFileReader* winner = nullptr;
    int64_t best = 0;
    for (size_t i = 0; i < m_readers.size(); ++i) {
        CLogFileReader* reader = m_readers[i].get();
        if (reader == nullptr || reader->mfn_b_IsInitFailed()) continue;
        if (reader->mfn_i_GetState() == CLogFileReader::emStateNotRead) reader->mfn_b_ReadNormalizedRecord();
        if (reader->mfn_i_GetState() != CLogFileReader::emStateReady) continue;
        CKField& record = reader->mfn_r_Record();
        const int64_t time = record.mfn_i64_GetRecordTime();
        // The strict comparison gives equal times to the source listed first, so the order is the
        // same on each run. The server name is set on each candidate that leads for a moment, not
        // just on the final winner; it points into m_xConfig, whose servers have the same indexes
        // as m_readers.
        if (winner == nullptr || time < best) {
            winner = reader;
            best = time;
            // The record's text slots are not written through.
            record.mfn_v_SetText(emLFFTLoadBalanceServerName,
                                 const_cast<char*>(m_xConfig.m_vServers[i].m_sName.c_str()));
        }
    }
    m_pLastWinner = winner;
    return winner != nullptr ? &winner->mfn_r_Record() : nullptr;
}

namespace {

// What a report names: the file, or the archive and its member.
std::string fn_s_InputName(const CLogFileItem& item) {
    return item.m_sMember.empty() ? item.m_sPath : item.m_sPath + " -> " + item.m_sMember;
}

// "1 line", "N lines".
std::string fn_s_LineCount(int64_t n) { return fn_s_Format("%lld line%s", static_cast<long long>(n), n == 1 ? "" : "s"); }

// ", the first at line N" (counted from where reading began).
std::string fn_s_FirstRejected(const CLogInputReport& report) {
    if (report.rejected == 0) return std::string();
    return fn_s_Format(", the first at line %lld%s", static_cast<long long>(report.firstRejectedLine),
                       report.startOffset > 0 ? " from there" : "");
}

}  // namespace

// Logs what was read from each input and returns the number of errors. Failed sources, unreadable
// files and damaged compressed data count as errors; a file with many rejected lines is reported
// as serious but does not count by itself.
int32_t CLogFileManager::mfn_i_ReportInput() const {
    int32_t errors = 0;
    int64_t lines = 0;
    int64_t counted = 0;
    kvector<CLogInputReport> reports;
    for (const std::unique_ptr<CLogFileReader>& reader : m_readers) {
        // A source whose files could not be listed or downloaded was
        // reported when it failed; nothing of it was read.
        if (reader != nullptr && reader->mfn_b_IsInitFailed()) ++errors;
        if (!fn_b_IsUsable(reader)) continue;
        // A table that could not be read was logged when it failed.
        if (reader->mfn_b_HasSourceFailure()) ++errors;
        reader->mfn_v_GetInputReports(reports);
        const kvector<CLogFileItem>& items = reader->mfn_x_GetItems();
        for (const CLogInputReport& report : reports) {
            if (report.item < 0 || static_cast<size_t>(report.item) >= items.size()) continue;
            const std::string name = fn_s_InputName(items[static_cast<size_t>(report.item)]);
            const char* path = name.c_str();
            if (!report.unreadable.empty()) {
                ++errors;
                KREPORT_SERIOUS(fn_s_Format("%s: the log file cannot be read: %s", path, report.unreadable.c_str()));
                continue;
            }
            const std::string read = fn_s_LineCount(report.lines);
            const std::string first = fn_s_FirstRejected(report);
            lines += report.lines;
            counted += report.lines - report.rejected;
            const std::string from =
                report.startOffset > 0 ? fn_s_Format(" from byte %lld on", static_cast<long long>(report.startOffset))
                                       : std::string();
            fn_v_LogEventMsg("Read %s%s: %s, %lld rejected%s", path, from.c_str(), read.c_str(),
                             static_cast<long long>(report.rejected), first.c_str());
            if (!report.firstRejectedWhy.empty())
                fn_v_LogEventMsg("%s: line %lld is rejected: %s: \"%s\"", path,
                                 static_cast<long long>(report.firstRejectedLine), report.firstRejectedWhy.c_str(),
                                 report.firstRejectedText.c_str());
            if (!report.damage.empty()) {
                ++errors;
                KREPORT_SERIOUS(fn_s_Format("%s: the compressed data is damaged (%s) after %s; the rest of the file "
                                            "is not read",
                                            path, report.damage.c_str(), read.c_str()));
            }
            // A file without lines passes both tests silently. Of 10 lines, 5 rejected give no
            // report, 6 give the second one and 10 the first.
            if (report.lines > 0 && report.rejected == report.lines) {
                const std::string why = report.refusal.empty() ? std::string() : ": " + report.refusal;
                KREPORT_SERIOUS(fn_s_Format("%s: no line could be read%s (%s rejected%s)", path, why.c_str(),
                                            fn_s_LineCount(report.rejected).c_str(), first.c_str()));
            } else if (report.rejected * 2 > report.lines) {
                KREPORT_SERIOUS(fn_s_Format("%s: %lld of %s rejected%s", path, static_cast<long long>(report.rejected),
                                            read.c_str(), first.c_str()));
            }
        }
    }
    // One more error for the run as a whole if lines were read but all were rejected. Two files of
    // 40 and 60 lines with 100 rejected add one error; a single accepted line in either adds none.
    if (lines > 0 && counted == 0) ++errors;
    return errors;
}

void CLogFileManager::mfn_v_Rewind() {
    for (const std::unique_ptr<CLogFileReader>& reader : m_readers)
        if (reader) reader->mfn_v_Rewind();
}

// Sums over the same usable readers as mfn_i64_GetAnalyzePos, so that the two can be compared as
// progress.
int64_t CLogFileManager::mfn_i64_GetTotalLength() {
    int64_t total = 0;
    for (const std::unique_ptr<CLogFileReader>& reader : m_readers)
        if (fn_b_IsUsable(reader)) total += reader->mfn_i64_GetTotalLength();
    return total;
}

bool CLogFileManager::mfn_b_MayHaveNewLines() {
    for (const std::unique_ptr<CLogFileReader>& reader : m_readers)
        if (fn_b_IsUsable(reader) && reader->mfn_b_MayHaveNewLines()) return true;
    return false;
}

int64_t CLogFileManager::mfn_i64_GetAnalyzePos() {
    int64_t position = 0;
    for (const std::unique_ptr<CLogFileReader>& reader : m_readers)
        if (fn_b_IsUsable(reader)) position += reader->mfn_i64_AnalyzePos();
    return position;
}

CHTTPLogFileManager::~CHTTPLogFileManager() = default;

std::unique_ptr<CLogFileReader> CHTTPLogFileManager::mfn_p_CreateReader(const CServerLogCfgData& source) {
    if (source.m_iType == CServerLogCfgData::eODBC) return std::make_unique<CODBCLogReader>();
    return std::make_unique<CHTTPLogFileReader>();
}

// Creates one reader for each server, at the same index. A source that fails is logged and keeps
// its slot, since the merge and the read states go by index. Of three sources, two may fail and
// the result is still true; it is false when all three fail. A project without sources also
// succeeds.
bool CHTTPLogFileManager::mfn_b_InitLogReader(CProgressCallbackData& progress) {
    mfn_v_DeleteReaders();
    m_readers.resize(m_xConfig.m_vServers.size());
    size_t failed = 0;
    for (size_t i = 0; i < m_xConfig.m_vServers.size(); ++i) {
        const CServerLogCfgData& source = m_xConfig.m_vServers[i];
        m_readers[i] = mfn_p_CreateReader(source);
        if (m_readers[i] == nullptr) {
            ++failed;
            continue;
        }
        m_readers[i]->mfn_v_SetPerformanceCounter(m_pPerformanceCounter);
        if (!m_readers[i]->mfn_b_Init(m_xConfig.m_xFormat, source, progress)) {
            KLOG_ERROR("");
            ++failed;
        }
    }
    return m_readers.empty() || failed < m_readers.size();
}
