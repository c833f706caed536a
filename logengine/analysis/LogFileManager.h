// Copyright (c) Kurmo Rivex developers.
//
// CLogFileManager: one stream of records over all log sources of a project
// (the servers of a load-balanced site). It holds one reader per log source,
// merges their records by time (between equal times the earlier source
// wins), stamps each record with its source's name (slot 5) and carries the
// readers' read states to and from the statistics store.
// CHTTPLogFileManager creates the readers of this build.
//
// Errors: a reader whose initialisation fails is logged and passed over;
// an exception from a reader's initialisation (a local path that matches
// nothing) leaves mfn_b_Init. Not thread-safe: the analysis thread alone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "analysis/LogFileReader.h"
#include "config/LogFileCfgData.h"
#include "foundation/KContainers.h"
#include "statdb/KField.h"
#include "statdb/LogFileItem.h"

class CPerformanceCounter;
class CProgressCallbackData;

class CLogFileManager {
public:
    CLogFileManager() = default;
    virtual ~CLogFileManager();
    CLogFileManager(const CLogFileManager&) = delete;
    CLogFileManager& operator=(const CLogFileManager&) = delete;

    // Copies the configuration and creates and initialises the readers.
    // False (logged) when every reader failed; true also without sources.
    // Throws CKException as CLogFileReader::mfn_b_Init.
    bool mfn_b_Init(const CLogFileCfgData& config, CProgressCallbackData& progress);

    // The states stored by the previous analysis. With an ODBC source they
    // go to the readers by position; otherwise the items of all of them go
    // to the items of all readers, each to at most one, by path and member
    // and by the first bytes of the data (CLogFileReader::fn_x_HandReadStates).
    void mfn_v_SetLogFileReadStates(const kvector<CLogFileReadState>& states);
    // For reading again what an analysis read already (the stored items
    // carry where to begin and their stop offsets): files that took no
    // stored item are not read (CLogFileReader::mfn_v_ReadOnlyStoredItems).
    void mfn_v_ReadOnlyStoredItems();
    // Whether every stored item with something to read (a resume offset
    // before its stop offset) was taken by a file that still holds that
    // part; files := the paths of those files. False with why otherwise:
    // a file gone or changed (or shorter now), a source that failed, or a
    // table source (it keeps no offsets).
    bool mfn_b_HoldsStoredItems(std::string& why, kvector<std::string>& files) const;
    // One state per reader, in source order. A reader whose initialisation
    // failed (its files could not be listed or downloaded) read nothing: its
    // slot keeps what was stored for it (by position with an ODBC source;
    // otherwise the first failed slot gets every stored item that no other
    // reader has), so that its files are read on where they were when they
    // can be. A record a reader read ahead for the merge but that was not
    // handed out yet is left unread in its state.
    void mfn_v_GetLogFileReadStates(kvector<CLogFileReadState>& states);
    // The readers' items as the analysis starts reading (see
    // CLogFileReader::mfn_v_MarkAnalysisStart).
    void mfn_v_MarkAnalysisStart();
    // Where every reader stands before its ready record (the record handed
    // out last included), cheaply; mfn_v_GetReadStatesAt turns them into
    // the read states of that moment, as mfn_v_GetLogFileReadStates gives
    // them.
    kvector<CReadCheckpoint> mfn_x_GetCheckpoints() const;
    void mfn_v_GetReadStatesAt(const kvector<CReadCheckpoint>& checkpoints, kvector<CLogFileReadState>& states);

    // The record with the smallest time over all readers (the earlier
    // source on a tie), or null when none is left. The record belongs to
    // its reader and stays valid until the next call or mfn_v_Rewind.
    CKField* mfn_p_GetNextRecord();
    // The line the record last handed out was cut from and the buffer it
    // lies in (CLogFileReader::mfn_r_GetRecordBuffer); null when there is
    // none.
    const std::shared_ptr<char[]>* mfn_p_GetRecordLine(const char*& begin, const char*& end) const {
        if (m_pLastWinner == nullptr || m_pLastWinner->mfn_pch_GetRecordText() == nullptr) return nullptr;
        begin = m_pLastWinner->mfn_pch_GetRecordText();
        end = m_pLastWinner->mfn_pch_GetRecordEnd();
        return &m_pLastWinner->mfn_r_GetRecordBuffer();
    }
    // Every reader starts again at its first item (items keep their state).
    void mfn_v_Rewind();

    // Writes to the event log what every log file read since the start (or
    // the last rewind) gave: one line each with its lines and rejected
    // lines. Files the user must hear of go through KREPORT_SERIOUS (the
    // event log, and standard error in batch runs): a file that cannot be
    // opened ("<file>: the log file cannot be read: <reason>"), damaged
    // compressed data, no line read, most lines rejected. The number of
    // input errors: one per file that cannot be opened, per damaged file,
    // per source whose files could not be listed or downloaded (reported
    // when it failed), per table reader that failed (connect or read), and
    // one when the files had lines but none could be counted.
    int32_t mfn_i_ReportInput() const;

    // Progress sums over the readers whose initialisation did not fail.
    int64_t mfn_i64_GetTotalLength();
    int64_t mfn_i64_GetAnalyzePos();
    // True when a usable reader may have new lines
    // (CLogFileReader::mfn_b_MayHaveNewLines). Before reading starts.
    bool mfn_b_MayHaveNewLines();

    void mfn_v_SetPerformanceCounter(CPerformanceCounter* counter);
    // Each reader cuts its lines ahead on threads workers of its own, or
    // stops them (0): CLogFileReader::mfn_v_PrepareLines.
    void mfn_v_PrepareLines(int threads);
    size_t mfn_i_GetReaderCount() const { return m_readers.size(); }

protected:
    // Creates and initialises one reader per log source into m_readers.
    virtual bool mfn_b_InitLogReader(CProgressCallbackData& progress) = 0;
    void mfn_v_DeleteReaders();
    // Gives the slots of the failed readers in states their stored items.
    void mfn_v_KeepFailedStates(kvector<CLogFileReadState>& states) const;

    CPerformanceCounter* m_pPerformanceCounter = nullptr;  // not owned; not used here
    CLogFileCfgData m_xConfig;
    // Reader i reads source i; null for a source this build cannot read.
    kvector<std::unique_ptr<CLogFileReader>> m_readers;
    CLogFileReader* m_pLastWinner = nullptr;
    // The states given by mfn_v_SetLogFileReadStates: by position (with an
    // ODBC source), or combined.
    kvector<CLogFileReadState> m_vStoredByPosition;
    kvector<CLogFileItem> m_xStoredItems;
};

// combined := every item of states, in order, the first of each path and
// member; first-row time and rows 0.
void fn_v_BuildLogFileItemList(const kvector<CLogFileReadState>& states, CLogFileReadState& combined);

class CHTTPLogFileManager : public CLogFileManager {
public:
    ~CHTTPLogFileManager() override;

protected:
    // A CHTTPLogFileReader per file source (local, FTP, HTTP), a
    // CODBCLogReader per ODBC source. True when fewer readers failed than
    // were created, or there is no source.
    bool mfn_b_InitLogReader(CProgressCallbackData& progress) override;
    // The reader of one source; null for a source type without a reader in
    // this build.
    virtual std::unique_ptr<CLogFileReader> mfn_p_CreateReader(const CServerLogCfgData& source);
};
