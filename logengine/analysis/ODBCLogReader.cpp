// Copyright (c) Kurmo Rivex developers.
#include "analysis/ODBCLogReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/EventLog.h"
#include "foundation/KTime.h"
#include "statdb/KField.h"

namespace {

using EMember = CODBCIISLogRecord::EMember;

// A mapping of exactly this many entries is indexed by field type in fn_v_SelectList, so the type
// values listed in kMapped must stay below it. A vector of another size, an empty one included,
// selects the fixed columns instead.
constexpr size_t kMappingSize = 33;

// Picks the buffer and the bind call a member gets in mfn_b_BindColumns: the text array, the
// integer array or the single timestamp.
enum EValue { emText, emInt, emTime };

// One entry per EMember. mfn_b_BindColumns looks an entry up as kColumns[member], so the table
// must keep the order of the enum: a row out of place would bind a member with another member's
// value type.
struct SColumn {
    EMember member;
    EValue value;
    const char* fixedName;  // column of the fixed table; null: mapped tables only
};

// clang-format off
const SColumn kColumns[CODBCIISLogRecord::kMemberCount] = {
    {CODBCIISLogRecord::emClientHost,     emText, "ClientHost"},
    {CODBCIISLogRecord::emUserName,       emText, "username"},
    {CODBCIISLogRecord::emLogTime,        emTime, "LogTime"},
    {CODBCIISLogRecord::emService,        emText, "service"},
    {CODBCIISLogRecord::emMachine,        emText, "machine"},
    {CODBCIISLogRecord::emServerIP,       emText, "serverip"},
    {CODBCIISLogRecord::emProcessingTime, emInt,  "processingtime"},
    {CODBCIISLogRecord::emBytesRecvd,     emInt,  "bytesrecvd"},
    {CODBCIISLogRecord::emBytesSent,      emInt,  "bytessent"},
    {CODBCIISLogRecord::emServiceStatus,  emInt,  "servicestatus"},
    {CODBCIISLogRecord::emWin32Status,    emInt,  "win32status"},
    {CODBCIISLogRecord::emOperation,      emText, "operation"},
    {CODBCIISLogRecord::emTarget,         emText, "target"},
    {CODBCIISLogRecord::emParameters,     emText, "parameters"},
    {CODBCIISLogRecord::emRequestLine,    emText, nullptr},
    {CODBCIISLogRecord::emCookie,         emText, nullptr},
    {CODBCIISLogRecord::emUserAgent,      emText, nullptr},
    {CODBCIISLogRecord::emReferrer,       emText, nullptr},
};

// The field types a mapping can give a column, in binding order.
struct SMapped { int32_t type; EMember member; };
// Holds each member once, so no two result columns share a buffer. The order decides the column
// numbers: a mapping that fills the entries for remote host and HTTP status gives the client host
// as column 1 and the service status as column 2, whatever their field type values are.
const SMapped kMapped[] = {
    {emLFFTRemoteHost,              CODBCIISLogRecord::emClientHost},
    {emLFFTRemoteUserName,          CODBCIISLogRecord::emUserName},
    {emLFFTCLFTime,                 CODBCIISLogRecord::emLogTime},
    {emLFFTSCBytes,                 CODBCIISLogRecord::emBytesSent},
    {emLFFTFileName,                CODBCIISLogRecord::emTarget},
    {emLFFTMethod,                  CODBCIISLogRecord::emOperation},
    {emLFFTServerIP,                CODBCIISLogRecord::emServerIP},
    {emLFFTQueryString,             CODBCIISLogRecord::emParameters},
    {emLFFTFirstLineofRequest,      CODBCIISLogRecord::emRequestLine},
    {emLFFTHTTPStatus,              CODBCIISLogRecord::emServiceStatus},
    {emLFFTServerName,              CODBCIISLogRecord::emMachine},
    {emLFFTCookie,                  CODBCIISLogRecord::emCookie},
    {emLFFTTimeTakenInMilliseconds, CODBCIISLogRecord::emProcessingTime},
    {emLFFTUserAgent,               CODBCIISLogRecord::emUserAgent},
    {emLFFTReferrer,                CODBCIISLogRecord::emReferrer},
    {emLFFTCSBytes,                 CODBCIISLogRecord::emBytesRecvd},
    {emLFFTWin32Status,             CODBCIISLogRecord::emWin32Status},
    {emLFFTService,                 CODBCIISLogRecord::emService},
};
// clang-format on

bool fn_b_IsMapped(const kvector<std::string>& mapping) { return mapping.size() == kMappingSize; }

// The members the statement reads, in column order, and their SQL.
void fn_v_SelectList(const kvector<std::string>& mapping, kvector<EMember>& members, kvector<std::string>& sql) {
    // The result depends on the mapping alone. mfn_b_BuildSelect and mfn_b_OpenTable each call
    // this for the same mapping and rely on getting the same order, one for the SQL text and the
    // other for the members to bind.
    members.clear();
    sql.clear();
    if (fn_b_IsMapped(mapping)) {
        for (const SMapped& m : kMapped) {
            const std::string& expression = mapping[static_cast<size_t>(m.type)];
            if (expression.empty()) continue;
            members.push_back(m.member);
            // A mapped expression goes into the statement as it was written, without quoting, so
            // that it can be a function call or a calculation and not just a column name.
            sql.push_back(expression);
        }
        return;
    }
    for (const SColumn& column : kColumns) {
        if (column.fixedName == nullptr) continue;
        std::string quoted;
        fn_b_QuoteSQLIdentifier(column.fixedName, quoted);
        members.push_back(column.member);
        sql.push_back(quoted);
    }
}

// Shortens the text in place, so the pointer handed out stays the same: "/a \r\n" becomes "/a",
// and a text of blanks alone becomes "". Leading blanks are kept.
void fn_v_TrimRight(char* text) {
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\r' || text[n - 1] == '\n')) --n;
    text[n] = '\0';
}

// Stands for "no first row seen yet" in the constructor, in mfn_v_Close and in a state saved
// before a row was read. It is worked out once, at the first call.
int64_t fn_i64_PlaceholderTime() {
    static const int64_t time = CKTime(1980, 1, 1, 0, 0, 0).GetTime();
    return time;
}

}  // namespace

// ---- CODBCIISLogRecord

bool CODBCIISLogRecord::mfn_b_BuildSelect(const std::string& table, const kvector<std::string>& mapping,
                                          std::string& sql, std::string& error) {
    sql.clear();
    std::string quotedTable;
    if (!fn_b_QuoteSQLIdentifier(table, quotedTable)) {
        error = "invalid table name";
        return false;
    }
    kvector<EMember> members;
    kvector<std::string> columns;
    fn_v_SelectList(mapping, members, columns);
    // Can happen only with a full-size mapping whose readable entries are all empty, as the fixed
    // table always supplies its fourteen names. Without this test the statement would have an
    // empty select list.
    if (columns.empty()) {
        error = "the field mapping names no column that can be read";
        return false;
    }
    sql = "SELECT ";
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) sql += ", ";
        sql += columns[i];
    }
    sql += " FROM " + quotedTable;
    return true;
}

bool CODBCIISLogRecord::mfn_b_OpenTable(const std::string& table, const kvector<std::string>& mapping) {
    std::string sql;
    std::string error;
    if (!mfn_b_BuildSelect(table, mapping, sql, error)) {
        Close();
        mfn_v_SetError(error);
        return false;
    }
    // The members must be in m_vBound before Open runs: mfn_b_BindColumns takes them from there,
    // and Open already brings in the first row. Position i in this list is result column i + 1.
    kvector<std::string> columns;
    fn_v_SelectList(mapping, m_vBound, columns);
    m_bTimeBound = std::find(m_vBound.begin(), m_vBound.end(), emLogTime) != m_vBound.end();
    return Open(sql);
}

// Resets every buffer before binding, because the same object is opened again on a rewind and
// members that are not bound must not show values of an earlier row. The driver writes to the
// bound addresses at each fetch, so the object must stay where it is while the statement is open.
bool CODBCIISLogRecord::mfn_b_BindColumns() {
    for (auto& text : m_aTexts) text[0] = '\0';
    m_aInts.fill(0);
    // Members left unbound read as NULL.
    m_aIndicators.fill(SQL_NULL_DATA);
    m_xLogTime = SQL_TIMESTAMP_STRUCT{};
    // Checked before the loop, which would otherwise bind column numbers the result does not have.
    // Additional columns are accepted and stay unbound.
    if (mfn_x_GetColumns().size() < m_vBound.size()) {
        mfn_v_SetError("the statement gives fewer columns than asked for");
        return false;
    }
    for (size_t i = 0; i < m_vBound.size(); ++i) {
        const EMember member = m_vBound[i];
        // ODBC counts result columns from 1.
        const auto column = static_cast<int32_t>(i + 1);
        SQLLEN* indicator = &m_aIndicators[member];
        bool bound = false;
        switch (kColumns[member].value) {
        case emText: bound = mfn_b_BindText(column, m_aTexts[member].data(), kTextBytes, indicator); break;
        case emInt: bound = mfn_b_BindInt(column, &m_aInts[member], indicator); break;
        case emTime: bound = mfn_b_BindTimestamp(column, &m_xLogTime, indicator); break;
        }
        if (!bound) return false;
    }
    return true;
}

// The pointer leads into the bound buffer itself. Its text is good until the next fetch or the
// next opening, both of which overwrite it.
char* CODBCIISLogRecord::mfn_pch_Text(EMember member) { return m_aTexts[member].data(); }

// Tests the indicator because the timestamp structure is not reset for a NULL value and may still
// hold other fields. Fractions of a second are dropped.
int64_t CODBCIISLogRecord::mfn_i64_LogTime() const {
    if (!m_bTimeBound || m_aIndicators[emLogTime] == SQL_NULL_DATA) return 0;
    const SQL_TIMESTAMP_STRUCT& t = m_xLogTime;
    return CKTime(t.year, t.month, t.day, t.hour, t.minute, t.second).GetTime();
}

// Puts the fetched row into the form the accessors promise. NULL values are cleared first, so the
// trimming and the number formatting below work on defined contents.
void CODBCIISLogRecord::mfn_v_AfterFetch() {
    // NULL leaves a bound buffer as the driver pleases: "" and 0 instead.
    for (const EMember member : m_vBound) {
        if (m_aIndicators[member] != SQL_NULL_DATA) continue;
        m_aTexts[member][0] = '\0';
        m_aInts[member] = 0;
    }
    for (const EMember member : {emClientHost, emTarget, emParameters, emUserName})
        fn_v_TrimRight(m_aTexts[member].data());
    // The status numbers are also kept as text because the reader passes them on as it does a text
    // field. A NULL status is formatted as "0" here, but mfn_pch_StatusText and
    // mfn_pch_Win32StatusText then return null, so "no status" and a real 0 stay apart.
    std::snprintf(m_szStatus, sizeof(m_szStatus), "%d", m_aInts[emServiceStatus]);
    std::snprintf(m_szWin32Status, sizeof(m_szWin32Status), "%d", m_aInts[emWin32Status]);
}

// ---- CODBCLogReader

CODBCLogReader::CODBCLogReader()
    : m_xRecordset(m_xDatabase), m_i64FirstRowTime(fn_i64_PlaceholderTime()),
      m_i64StartFirstRowTime(fn_i64_PlaceholderTime()) {}

CODBCLogReader::~CODBCLogReader() { mfn_v_Close(); }

bool CODBCLogReader::mfn_b_Init(const CLogFormatCfg& format, const CServerLogCfgData& source,
                                CProgressCallbackData&) {
    if (source.m_iType != CServerLogCfgData::eODBC) {
        KLOG_ERROR(fn_s_Format("log source %s is no ODBC source", source.m_sName.c_str()));
        return false;
    }
    // The source has to be copied before mfn_b_InitODBC, which takes the connection, table and
    // mapping from m_xLogSource. The time shift copied below is applied to each record in
    // mfn_b_ReadRecord.
    m_xLogSource = source;
    m_xLogFormat.m_iFileFormat = format.m_iFileFormat;
    m_xLogFormat.m_iDateFormat = format.m_iDateFormat;
    m_xLogFormat.m_sCustomLogFormat = format.m_sCustomLogFormat;
    m_xLogFormat.m_i64TimeShift = format.m_i64TimeShift;
    m_record.mfn_v_Clear();
    if (mfn_b_InitODBC()) return true;
    KLOG_ERROR("");
    return false;
}

// Closes the recordset before the connection its statement runs on. The failure and "already
// logged" flags and the start state for a rewind are left alone, so a second connect attempt does
// not log its failure again.
void CODBCLogReader::mfn_v_Close() {
    m_xRecordset.Close();
    m_xDatabase.mfn_v_Close();
    m_bRowTaken = false;
    m_i64ProgressRange = 0;
    m_i64FirstRowTime = fn_i64_PlaceholderTime();
    m_i64RowsRead = 0;
}

void CODBCLogReader::mfn_v_ReportConnectFailure(const std::string& name, const std::string& detail) {
    // Set ahead of the early return: every failure counts for mfn_b_HasSourceFailure, even when
    // its message is held back.
    m_bSourceFailed = true;
    if (m_bFailureLogged) return;
    m_bFailureLogged = true;
    const CODBCInfo& odbc = m_xLogSource.m_xODBC;
    KLOG_ERROR(CODBCDatabase::mfn_s_DescribeConnection(odbc.m_sConnectName, odbc.m_sUser, odbc.m_sPassword) + ": " +
               detail);
    fn_v_LogFailureMsg("Failed in connecting to ODBC data source : %s.", name.c_str());
}

// Starts with a close, so it can be called again on a connected reader. On success the recordset
// stands on the first row and m_bRowTaken is false, which makes the first mfn_b_ReadRecord use
// that row instead of moving past it.
bool CODBCLogReader::mfn_b_InitODBC() {
    mfn_v_Close();
    const CODBCInfo& odbc = m_xLogSource.m_xODBC;
    if (!m_xDatabase.mfn_b_Open(odbc.m_sConnectName, odbc.m_sUser, odbc.m_sPassword, kLoginTimeout, kQueryTimeout)) {
        mfn_v_ReportConnectFailure(odbc.m_sConnectName, m_xDatabase.mfn_s_GetError());
        return false;
    }
    if (!m_xRecordset.mfn_b_OpenTable(odbc.m_sTableName, odbc.m_vsFieldMapping)) {
        // The error text is read before the connection is closed. Closing it leaves the reader
        // with neither a table nor a connection, and mfn_v_Rewind then does nothing further.
        mfn_v_ReportConnectFailure(odbc.m_sTableName, m_xRecordset.mfn_s_GetError());
        m_xDatabase.mfn_v_Close();
        return false;
    }
    m_bRowTaken = false;
    m_i64ProgressRange = kProgressRange;
    m_i64RowsRead = 0;
    m_i64FirstRowTime = fn_i64_PlaceholderTime();
    return true;
}

// Works one step behind the cursor: the current row is turned into the record now, and the move to
// the next one waits for the next call. The recordset therefore already stands on an unread row
// after opening or after skipping, and m_bRowTaken tells the two situations apart.
bool CODBCLogReader::mfn_b_ReadRecord() {
    m_iState = emStateNotRead;
    m_record.mfn_v_Clear();
    if (!m_xRecordset.IsOpen()) {
        // A failed connect was logged once; nothing more to read.
        if (!m_bFailureLogged) KLOG_ERROR("the ODBC table is not open");
        m_iState = emStateNoRecord;
        return false;
    }
    // The record of the row taken last points into the bound buffers: the
    // next row is fetched only now that it is used up.
    if (m_bRowTaken) {
        m_bRowTaken = false;
        // MoveNext also returns false at the end of the table. Only a non-empty error text makes
        // it a read failure; a plain end falls through to the IsEOF test below.
        if (!m_xRecordset.MoveNext() && !m_xRecordset.mfn_s_GetError().empty()) {
            m_bSourceFailed = true;
            KLOG_ERROR(fn_s_Format("failed in reading row %lld of ODBC table %s: %s",
                                   static_cast<long long>(m_i64RowsRead + 1), m_xLogSource.m_xODBC.m_sTableName.c_str(),
                                   m_xRecordset.mfn_s_GetError().c_str()));
            m_iState = emStateReadError;
            return false;
        }
        mfn_v_NoteTruncation();
    }
    if (m_xRecordset.IsEOF()) {
        m_iState = emStateNoRecord;
        return false;
    }
    using R = CODBCIISLogRecord;
    R& row = m_xRecordset;
    // The time as the table has it, before the time shift. It is this value that is stored as
    // first-row time, so changing the configured shift does not make a known table look like a new
    // one.
    const int64_t time = row.mfn_i64_LogTime();
    // Texts through the line parser's rule: "", "-" and NULL are no value.
    const auto text = [this](int32_t type, char* value) { mfn_v_SetItemValue(type, value); };
    text(emLFFTRemoteHost, row.mfn_pch_Text(R::emClientHost));
    m_record.mfn_v_SetInt(emLFFTSCBytes, row.mfn_i_Int(R::emBytesSent));
    m_record.mfn_v_SetInt(emLFFTCSBytes, row.mfn_i_Int(R::emBytesRecvd));
    m_record.mfn_v_SetTime(emLFFTCLFTime, time);
    text(emLFFTHTTPStatus, row.mfn_pch_StatusText());
    text(emLFFTFileName, row.mfn_pch_Text(R::emTarget));
    text(emLFFTMethod, row.mfn_pch_Text(R::emOperation));
    text(emLFFTServerIP, row.mfn_pch_Text(R::emServerIP));
    text(emLFFTQueryString, row.mfn_pch_Text(R::emParameters));
    text(emLFFTRemoteUserName, row.mfn_pch_Text(R::emUserName));
    text(emLFFTServerName, row.mfn_pch_Text(R::emMachine));
    text(emLFFTWin32Status, row.mfn_pch_Win32StatusText());
    // The service goes into the site slot: no reader fills slot 25.
    text(emLFFTSiteName, row.mfn_pch_Text(R::emService));
    // Texts only a mapped table reads ("" otherwise: no value).
    text(emLFFTUserAgent, row.mfn_pch_Text(R::emUserAgent));
    text(emLFFTReferrer, row.mfn_pch_Text(R::emReferrer));
    text(emLFFTCookie, row.mfn_pch_Text(R::emCookie));
    // The parts of a request line replace the columns stored above.
    text(emLFFTFirstLineofRequest, row.mfn_pch_Text(R::emRequestLine));
    m_record.mfn_v_SetInt(emLFFTTimeTakenInMilliseconds, row.mfn_i_Int(R::emProcessingTime));
    // The first row of the table: its time identifies the table next time.
    if (m_i64RowsRead == 0) m_i64FirstRowTime = time;
    // Counts rows taken from the table, including those skipped on resuming. After skipping 100
    // rows the next one read is number 101, which mfn_x_GetCheckpoint reports as 100 while that
    // record is still the ready one.
    ++m_i64RowsRead;
    // A user name starting with "-" ("-", "-x") is no user.
    if (row.mfn_pch_Text(R::emUserName)[0] == '-') m_record.mfn_v_SetText(emLFFTRemoteUserName, nullptr);
    // Comes after all slots are filled, since it finishes the record from them. A slot set later
    // would miss that step.
    m_record.mfn_v_Complete(m_xLogFormat.m_i64TimeShift);
    m_iState = emStateReady;
    m_bRowTaken = true;
    return true;
}

void CODBCLogReader::mfn_v_NoteTruncation() {
    if (!m_xRecordset.mfn_b_WasTruncated() || m_bTruncationLogged) return;
    m_bTruncationLogged = true;
    KLOG_WARNING(fn_s_Format("ODBC table %s: a value longer than %zu bytes was cut (first at row %lld)",
                             m_xLogSource.m_xODBC.m_sTableName.c_str(), CODBCIISLogRecord::kTextBytes - 1,
                             static_cast<long long>(m_xRecordset.mfn_i64_GetRowNumber())));
}

bool CODBCLogReader::mfn_b_ReadRecordAndLogLine(char* line) {
    // A table row has no log line to show. The buffer is emptied before reading, so it holds a
    // valid string on failure too, and it must have room for at least one byte.
    line[0] = '\0';
    return mfn_b_ReadRecord();
}

bool CODBCLogReader::mfn_b_ReadNormalizedRecord() {
    // The rows come in the table's order: no order check, the strict window
    // test for every row.
    while (mfn_b_ReadRecord()) {
        // Both limits are excluded: with a window of 100 to 200, times 101 to 199 pass. Rows
        // outside it are still counted in m_i64RowsRead, so a resumed run does not fetch them as
        // new ones.
        const int64_t time = m_record.mfn_i64_GetRecordTime();
        if (time > m_i64WindowLow && time < m_i64WindowHigh) return true;
    }
    return false;
}

bool CODBCLogReader::mfn_b_ReadNormalizedRecordAndLogLine(char* line) {
    line[0] = '\0';
    return mfn_b_ReadNormalizedRecord();
}

bool CODBCLogReader::mfn_b_GetLogFileReadState(CLogFileReadState& state) {
    // Counts the ready row as read, unlike mfn_x_GetCheckpoint, and so fits a reader whose last
    // record has been used.
    state.m_i64FirstRowTime = m_i64FirstRowTime;
    state.m_i64RowsRead = m_i64RowsRead;
    state.m_items.clear();
    return true;
}

CReadCheckpoint CODBCLogReader::mfn_x_GetCheckpoint() const {
    CReadCheckpoint checkpoint;
    checkpoint.firstRowTime = m_i64FirstRowTime;
    // The ready row was fetched but not handed to the analyzer yet.
    checkpoint.rowsRead = m_i64RowsRead - (m_iState == emStateReady ? 1 : 0);
    return checkpoint;
}

bool CODBCLogReader::mfn_b_GetReadStateAt(const CReadCheckpoint& checkpoint, CLogFileReadState& state) {
    state.m_i64FirstRowTime = checkpoint.firstRowTime;
    state.m_i64RowsRead = checkpoint.rowsRead;
    state.m_items.clear();
    return true;
}

bool CODBCLogReader::mfn_b_SetLogFileReadState(const CLogFileReadState& state) {
    // Kept apart from the running counters, which move on with each row, so that mfn_v_Rewind can
    // apply the same state again.
    m_i64StartFirstRowTime = state.m_i64FirstRowTime;
    m_i64StartRowsRead = state.m_i64RowsRead;
    m_i64FirstRowTime = state.m_i64FirstRowTime;
    m_i64RowsRead = state.m_i64RowsRead;
    // Without a connection the state is kept as it was given.
    if (!m_xRecordset.IsOpen() || m_xRecordset.IsEOF() || m_i64RowsRead == 0) return true;
    // Compares the current row, so the recordset must still stand on the first row: call this
    // after opening and before reading. If the time column is NULL or not bound, both times are 0
    // and the rows are skipped by count alone.
    const int64_t first = m_xRecordset.mfn_i64_LogTime();
    if (first != m_i64FirstRowTime) {
        fn_v_LogEventMsg("ODBC table %s starts with another row than at the last analysis: it is read from its "
                         "first row",
                         m_xLogSource.m_xODBC.m_sTableName.c_str());
        m_i64FirstRowTime = first;
        // With the count back at 0 the recordset stays on the first row, and the next
        // mfn_b_ReadRecord notes the time of that row again.
        m_i64RowsRead = 0;
        return true;
    }
    return mfn_b_MoveForward(m_i64RowsRead);
}

// From the first row, n = 100 ends on row 101, the first one not read yet. If the table now holds
// just 60 rows, the end comes first with no error text; that is a success, and the reader then
// finds no record.
bool fn_b_MoveRecordsetForward(CODBCIISLogRecord& recordset, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        if (!recordset.MoveNext()) return recordset.mfn_s_GetError().empty();
    return true;
}

bool CODBCLogReader::mfn_b_MoveForward(int64_t n) {
    if (fn_b_MoveRecordsetForward(m_xRecordset, n)) return true;
    m_bSourceFailed = true;
    KLOG_ERROR(fn_s_Format("failed in passing over the rows read of ODBC table %s: %s",
                           m_xLogSource.m_xODBC.m_sTableName.c_str(), m_xRecordset.mfn_s_GetError().c_str()));
    // Leaves the failure in the reader's state as well, because mfn_v_Rewind does not look at the
    // result of mfn_b_SetLogFileReadState.
    m_iState = emStateReadError;
    return false;
}

// Runs the statement again, which puts the recordset back on the first row as
// mfn_b_SetLogFileReadState needs it. If no state was ever set, the start state has 0 rows and
// nothing is skipped. After a source failure only the base class part is done.
void CODBCLogReader::mfn_v_Rewind() {
    CLogFileReader::mfn_v_Rewind();
    if (!m_xDatabase.mfn_b_IsOpen() || m_bSourceFailed) return;
    m_bRowTaken = false;
    const CODBCInfo& odbc = m_xLogSource.m_xODBC;
    if (!m_xRecordset.mfn_b_OpenTable(odbc.m_sTableName, odbc.m_vsFieldMapping)) {
        m_bSourceFailed = true;
        KLOG_ERROR(fn_s_Format("failed in opening ODBC table %s again: %s", odbc.m_sTableName.c_str(),
                               m_xRecordset.mfn_s_GetError().c_str()));
        m_iState = emStateReadError;
        return;
    }
    CLogFileReadState start;
    start.m_i64FirstRowTime = m_i64StartFirstRowTime;
    start.m_i64RowsRead = m_i64StartRowsRead;
    mfn_b_SetLogFileReadState(start);
}

int64_t CODBCLogReader::mfn_i64_GetTotalLength() { return m_i64ProgressRange; }

int64_t CODBCLogReader::mfn_i64_AnalyzePos() {
    if (!m_xRecordset.IsOpen()) return 0;
    // The fallback keeps the divisor above zero. With a range of 50000, row 120000 gives position
    // 20000: the position starts over again and again, as the number of rows is not known
    // beforehand.
    const int64_t range = m_i64ProgressRange > 0 ? m_i64ProgressRange : 10000;
    return m_xRecordset.mfn_i64_GetRowNumber() % range;
}
