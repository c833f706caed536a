// Copyright (c) Kurmo Rivex developers.
//
// CODBCLogReader: the log reader of an ODBC log source. It reads the rows
// of one table, either the fourteen fixed columns of a web server's ODBC
// logging ("ClientHost" to "parameters") or the columns (any SQL
// expressions) that the source's field mapping assigns to field types, and
// hands out one record per row in the table's order. CODBCIISLogRecord is
// the recordset over that table.
//
// Resuming: the read state holds the time of the table's first row and the
// rows read from it; the next analysis skips those rows as long as the table
// still starts with a row of that time, and reads the table again from its
// first row when it does not. A row fetched but not yet handed to the
// analyzer is not counted in a checkpoint (mfn_x_GetCheckpoint), so a run
// stopped and restarted neither loses nor counts a row twice.
//
// Errors: a failed connect is logged once (a failure line with the data
// source name) and the reader then yields nothing; its stored state is kept
// and handed back unchanged. A failed row read is logged and ends the
// reader (state 3). mfn_b_HasSourceFailure tells of both. Passwords are
// never logged. Not thread-safe: the analysis thread alone.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "analysis/LogFileReader.h"
#include "analysis/RecordsetEx.h"

// The rows of a log table, bound column by column into fixed buffers.
class CODBCIISLogRecord : public CRecordsetEx {
public:
    // What a row holds, in the order of the fixed table's columns, then
    // the texts only a mapped table binds.
    enum EMember : int32_t {
        emClientHost, emUserName, emLogTime, emService, emMachine, emServerIP, emProcessingTime, emBytesRecvd,
        emBytesSent, emServiceStatus, emWin32Status, emOperation, emTarget, emParameters, emRequestLine, emCookie,
        emUserAgent, emReferrer, kMemberCount
    };
    // Texts are cut to this many bytes (the NUL included).
    static constexpr size_t kTextBytes = 4096;

    explicit CODBCIISLogRecord(CODBCDatabase& database) : CRecordsetEx(database) {}

    // The statement over table with mapping (33 entries: one SQL column
    // expression per field type, empty = not read; any other size: the
    // fixed columns). The table name is quoted as an identifier; the mapped
    // expressions are the user's own SQL. False (error set) when the table
    // name is empty or holds a NUL, or a mapping names no readable column.
    static bool mfn_b_BuildSelect(const std::string& table, const kvector<std::string>& mapping, std::string& sql,
                                  std::string& error);

    // Opens the statement over table and mapping (mfn_b_BuildSelect) and
    // moves to the first row. False (mfn_s_GetError).
    bool mfn_b_OpenTable(const std::string& table, const kvector<std::string>& mapping);

    // The values of the current row. Texts: NUL-terminated, "" for NULL and
    // unbound columns; the client host, target, parameters and user name
    // without trailing white space. Integers: 0 for NULL.
    char* mfn_pch_Text(EMember member);
    int32_t mfn_i_Int(EMember member) const { return m_aInts[member]; }
    // True when member is not read or its value is NULL.
    bool mfn_b_IsNull(EMember member) const { return m_aIndicators[member] == SQL_NULL_DATA; }
    // The service status and the Windows status in decimal; null when the
    // column is not read or NULL.
    char* mfn_pch_StatusText() { return mfn_b_IsNull(emServiceStatus) ? nullptr : m_szStatus; }
    char* mfn_pch_Win32StatusText() { return mfn_b_IsNull(emWin32Status) ? nullptr : m_szWin32Status; }
    // The log time as engine time (its calendar fields as they stand); 0
    // for NULL or an unbound column.
    int64_t mfn_i64_LogTime() const;

protected:
    bool mfn_b_BindColumns() override;
    void mfn_v_AfterFetch() override;

private:
    kvector<EMember> m_vBound;  // the member of each result column
    std::array<std::array<char, kTextBytes>, kMemberCount> m_aTexts{};
    std::array<int32_t, kMemberCount> m_aInts{};
    std::array<SQLLEN, kMemberCount> m_aIndicators{};
    SQL_TIMESTAMP_STRUCT m_xLogTime{};
    bool m_bTimeBound = false;
    char m_szStatus[16] = {};
    char m_szWin32Status[16] = {};
};

// Moves recordset n rows forward (a value cut to its buffer is no error).
// True, also when the end comes first; false on a driver error
// (recordset.mfn_s_GetError()).
bool fn_b_MoveRecordsetForward(CODBCIISLogRecord& recordset, int64_t n);

class CODBCLogReader : public CLogFileReader {
public:
    static constexpr int32_t kLoginTimeout = 120;   // seconds
    static constexpr int32_t kQueryTimeout = 1200;  // seconds
    static constexpr int64_t kProgressRange = 50000;

    CODBCLogReader();
    ~CODBCLogReader() override;

    // Copies the format and the source and connects (mfn_b_InitODBC).
    // False (logged) when the source is not an ODBC source or the connect
    // fails. Never sets the init-failed flag and never throws.
    bool mfn_b_Init(const CLogFormatCfg& format, const CServerLogCfgData& source,
                    CProgressCallbackData& progress) override;
    // Connects to the data source and opens the table. False (a failure line
    // "Failed in connecting to ODBC data source : <name>." once) when the
    // data source or the table cannot be opened.
    bool mfn_b_InitODBC();
    // Closes the table and the connection; counters back to their start.
    void mfn_v_Close();

    // The next row into m_record (record invariants established) with no
    // time filtering. The texts of a row become slots as the fields of a
    // text log line do: an empty text, "-", NULL and a column not read leave
    // the slot null, so a row and the same request in a log file give the
    // same record ("/" with the query "-" is the URL "/", not "/?-"). A
    // request line read from a column is split over method, stem, query and
    // protocol. False: state 2 at the end or without a connection, state 3
    // after a read error (logged).
    bool mfn_b_ReadRecord() override;
    bool mfn_b_ReadRecordAndLogLine(char* line) override;
    // The next row whose time lies strictly inside the time window.
    bool mfn_b_ReadNormalizedRecord() override;
    bool mfn_b_ReadNormalizedRecordAndLogLine(char* line) override;

    // state := first-row time and rows read; no items. True.
    bool mfn_b_GetLogFileReadState(CLogFileReadState& state) override;
    // Takes first-row time and rows read and skips the rows read when the
    // table's first row still has that time; otherwise reading starts at
    // the first row with a state of 0 rows. False (logged) when skipping
    // fails.
    bool mfn_b_SetLogFileReadState(const CLogFileReadState& state) override;
    // Rows read before the ready row (all rows read without one).
    CReadCheckpoint mfn_x_GetCheckpoint() const override;
    bool mfn_b_GetReadStateAt(const CReadCheckpoint& checkpoint, CLogFileReadState& state) override;
    // Reads the table again from where this analysis began (the state
    // given to mfn_b_SetLogFileReadState, or the first row).
    void mfn_v_Rewind() override;
    bool mfn_b_HasSourceFailure() const override { return m_bSourceFailed; }

    // Progress: kProgressRange while connected (0 otherwise); the current
    // row number modulo that range.
    int64_t mfn_i64_GetTotalLength() override;
    int64_t mfn_i64_AnalyzePos() override;
    // A table may have new rows whenever it is read.
    bool mfn_b_MayHaveNewLines() override { return true; }

    // Nothing to detect in a table: true.
    bool mfn_b_BuildFieldArray() override { return true; }
    bool mfn_b_CheckLogFileFormat(ELogFileFormat&) override { return true; }
    bool mfn_b_SkipComments(char*&) override { return true; }

    int64_t mfn_i64_GetRowsRead() const { return m_i64RowsRead; }

private:
    // Moves n rows forward; false (logged) on a read error.
    bool mfn_b_MoveForward(int64_t n);
    // Logs once that a value was cut to its buffer.
    void mfn_v_NoteTruncation();
    // Logs the failure line once.
    void mfn_v_ReportConnectFailure(const std::string& name, const std::string& detail);

    CODBCDatabase m_xDatabase;
    CODBCIISLogRecord m_xRecordset;
    int64_t m_i64ProgressRange = 0;
    int64_t m_i64FirstRowTime;
    int64_t m_i64RowsRead = 0;
    // The state this analysis began with (for a rewind).
    int64_t m_i64StartFirstRowTime;
    int64_t m_i64StartRowsRead = 0;
    bool m_bRowTaken = false;  // the current row was handed out
    bool m_bSourceFailed = false;
    bool m_bFailureLogged = false;
    bool m_bTruncationLogged = false;
};
