// Copyright (c) Kurmo Rivex developers.
#include "analysis/RecordsetEx.h"

#include <strings.h>

#include <cstring>

#include "analysis/ODBCLibrary.h"

namespace {

// Longest column name kept, in bytes; the buffer handed to the driver has one more for the closing
// NUL.
constexpr int32_t kMaxColumnName = 256;

// SQLSTATE of a value cut to the size of its buffer.
constexpr const char* kTruncatedState = "01004";

// SQL_SUCCESS_WITH_INFO counts as success, so a warning or a cut value stops nothing. SQL_NO_DATA
// does not count: callers for which it is a normal answer test for it themselves.
inline bool fn_b_Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// Repeats call while the driver answers SQL_STILL_EXECUTING.
template <typename Call>
SQLRETURN fn_r_Wait(Call call) {
    // The same function is called again with the same arguments until it has an answer, so call
    // must bear repeating. There is no pause between the tries.
    SQLRETURN rc;
    do rc = call();
    while (rc == SQL_STILL_EXECUTING);
    return rc;
}

// True when one of the diagnostic records of a successful call says that a
// value was cut.
bool fn_b_HasState(SQLSMALLINT handleType, SQLHANDLE handle, const char* state) {
    SQLCHAR sqlState[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    // Diagnostic records are numbered from 1, and the first number without a record ends the
    // search. All of them are looked at because the truncation may stand behind other warnings.
    for (SQLSMALLINT i = 1; i < 64 && fn_b_Succeeded(fn_x_ODBC().SQLGetDiagRec(handleType, handle, i, sqlState, &native,
                                                                               nullptr, 0, &length));
         ++i)
        if (std::strcmp(reinterpret_cast<const char*>(sqlState), state) == 0) return true;
    return false;
}

}  // namespace

// Must run right after the failed call: the next ODBC call on the same handle discards its
// diagnostics, and so does freeing it.
std::string fn_s_GetODBCDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle, SQLRETURN rc) {
    std::string text;
    SQLCHAR state[6] = {};
    SQLCHAR message[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    for (SQLSMALLINT i = 1; i < 16; ++i) {
        const SQLRETURN got =
            fn_x_ODBC().SQLGetDiagRec(handleType, handle, i, state, &native, message, sizeof(message), &length);
        // A message longer than the buffer comes back cut with SQL_SUCCESS_WITH_INFO and is still
        // taken; SQL_NO_DATA after the last record ends the loop.
        if (!fn_b_Succeeded(got)) break;
        if (!text.empty()) text += "; ";
        text += reinterpret_cast<const char*>(state);
        text += ' ';
        text += reinterpret_cast<const char*>(message);
    }
    if (text.empty()) text = "ODBC error " + std::to_string(rc);
    return text;
}

// ---- CODBCDatabase

const CODBCLibrary& fn_x_ODBC() { return fn_x_LoadLibrary<CODBCLibrary>("libodbc.so.2"); }

CODBCDatabase::~CODBCDatabase() { mfn_v_Close(); }

// The order is fixed by ODBC: a connection must be disconnected before its handle is freed, and
// the environment goes last. Disconnecting also frees the connection's statements, so its
// recordsets must be closed before this. m_sError is left alone, which lets a failed mfn_b_Open
// clean up here and keep its text.
void CODBCDatabase::mfn_v_Close() {
    if (m_hDbc != SQL_NULL_HDBC) {
        fn_x_ODBC().SQLDisconnect(m_hDbc);
        fn_x_ODBC().SQLFreeHandle(SQL_HANDLE_DBC, m_hDbc);
        m_hDbc = SQL_NULL_HDBC;
    }
    if (m_hEnv != SQL_NULL_HENV) {
        fn_x_ODBC().SQLFreeHandle(SQL_HANDLE_ENV, m_hEnv);
        m_hEnv = SQL_NULL_HENV;
    }
}

std::string CODBCDatabase::mfn_s_DescribeConnection(const std::string& dsn, const std::string& user,
                                                    const std::string& password) {
    std::string text = "DSN=" + dsn;
    if (!user.empty()) text += ";UID=" + user;
    // The mask has the same three stars for every password, so not even its length shows.
    if (!password.empty()) text += ";PWD=***";
    return text;
}

bool CODBCDatabase::mfn_b_Open(const std::string& dsn, const std::string& user, const std::string& password,
                               int32_t loginTimeout, int32_t queryTimeout) {
    mfn_v_Close();
    m_sError.clear();
    m_iQueryTimeout = queryTimeout;
    // The texts go to the driver NUL-terminated, so one with a NUL inside would be cut there and
    // name another source or account.
    if (dsn.empty() || dsn.find('\0') != std::string::npos || user.find('\0') != std::string::npos ||
        password.find('\0') != std::string::npos) {
        m_sError = "invalid data source name or account";
        return false;
    }
    if (!fn_x_ODBC().m_sError.empty()) {
        m_sError = fn_x_ODBC().m_sError;
        return false;
    }
    SQLRETURN rc = fn_x_ODBC().SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_hEnv);
    if (!fn_b_Succeeded(rc)) {
        m_hEnv = SQL_NULL_HENV;
        m_sError = "cannot allocate an ODBC environment";
        return false;
    }
    // The ODBC version has to be set before a connection is allocated from the environment. The
    // number travels in the pointer argument itself, as with the integer attributes below.
    fn_x_ODBC().SQLSetEnvAttr(m_hEnv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    rc = fn_x_ODBC().SQLAllocHandle(SQL_HANDLE_DBC, m_hEnv, &m_hDbc);
    if (!fn_b_Succeeded(rc)) {
        // The failed allocation left no connection handle, so its diagnostics are on the
        // environment; they are read before mfn_v_Close frees it.
        m_sError = fn_s_GetODBCDiagnostics(SQL_HANDLE_ENV, m_hEnv, rc);
        m_hDbc = SQL_NULL_HDBC;
        mfn_v_Close();
        return false;
    }
    // The login time-out acts on the connect itself and must be set before it. The results of both
    // attribute calls are not checked, so a driver that refuses one is still connected to.
    fn_x_ODBC().SQLSetConnectAttr(m_hDbc, SQL_ATTR_LOGIN_TIMEOUT,
                                  reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(loginTimeout)), 0);
    fn_x_ODBC().SQLSetConnectAttr(m_hDbc, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0);
    auto text = [](const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); };
    // An empty user or password is passed as a null pointer of length 0, that is as not given,
    // rather than as an empty text.
    rc = fn_r_Wait([&] {
        return fn_x_ODBC().SQLConnect(m_hDbc, text(dsn), SQL_NTS, user.empty() ? nullptr : text(user),
                                      user.empty() ? 0 : SQL_NTS, password.empty() ? nullptr : text(password),
                                      password.empty() ? 0 : SQL_NTS);
    });
    if (!fn_b_Succeeded(rc)) {
        m_sError = fn_s_GetODBCDiagnostics(SQL_HANDLE_DBC, m_hDbc, rc);
        // This connection was never made, so its handle is freed without SQLDisconnect and set to
        // null; mfn_v_Close then has only the environment left.
        fn_x_ODBC().SQLFreeHandle(SQL_HANDLE_DBC, m_hDbc);
        m_hDbc = SQL_NULL_HDBC;
        mfn_v_Close();
        return false;
    }
    return true;
}

bool fn_b_IsAccessODBCDriver(SQLHDBC connection) {
    char name[201] = {};
    SQLSMALLINT length = 0;
    // A driver that does not tell its name counts as another driver.
    if (!fn_b_Succeeded(fn_x_ODBC().SQLGetInfo(connection, SQL_DRIVER_NAME, name, 200, &length))) return false;
    return strcasecmp(name, "ODBCJT32.DLL") == 0;
}

bool fn_b_QuoteSQLIdentifier(const std::string& name, std::string& quoted) {
    quoted.clear();
    if (name.empty() || name.find('\0') != std::string::npos) return false;
    quoted.reserve(name.size() + 2);
    quoted += '"';
    // For example, the three characters a"b become the six characters "a""b".
    for (const char c : name) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return true;
}

// ---- CRecordsetEx

CRecordsetEx::~CRecordsetEx() { Close(); }

// Freeing the statement ends its cursor and drops its column bindings with it. m_sError is kept,
// and a second call changes nothing more.
void CRecordsetEx::Close() {
    if (m_hStmt != SQL_NULL_HSTMT) {
        fn_x_ODBC().SQLFreeHandle(SQL_HANDLE_STMT, m_hStmt);
        m_hStmt = SQL_NULL_HSTMT;
    }
    m_vColumns.clear();
    m_bEOF = true;
    m_bTruncated = false;
    m_i64Row = 0;
}

bool CRecordsetEx::mfn_b_Fail(SQLSMALLINT handleType, SQLHANDLE handle, SQLRETURN rc) {
    // The text is fetched first, since Close frees the handle it is read from.
    m_sError = fn_s_GetODBCDiagnostics(handleType, handle, rc);
    Close();
    return false;
}

bool CRecordsetEx::mfn_b_Prepare() {
    Close();
    m_sError.clear();
    if (!m_rDatabase.mfn_b_IsOpen()) {
        m_sError = "the data source is not open";
        return false;
    }
    const SQLRETURN rc = fn_x_ODBC().SQLAllocHandle(SQL_HANDLE_STMT, m_rDatabase.mfn_h_GetHandle(), &m_hStmt);
    if (!fn_b_Succeeded(rc)) {
        m_hStmt = SQL_NULL_HSTMT;
        // Without a statement handle, the diagnostics of the failed allocation are on the
        // connection.
        m_sError = fn_s_GetODBCDiagnostics(SQL_HANDLE_DBC, m_rDatabase.mfn_h_GetHandle(), rc);
        return false;
    }
    // Drivers that cannot honour an attribute keep their default: the
    // cursor is only ever moved forward and never written through.
    fn_x_ODBC().SQLSetStmtAttr(m_hStmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY), 0);
    fn_x_ODBC().SQLSetStmtAttr(m_hStmt, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_READ_ONLY), 0);
    fn_x_ODBC().SQLSetStmtAttr(m_hStmt, SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(m_rDatabase.mfn_i_GetQueryTimeout())), 0);
    return true;
}

// SQL_NO_DATA is let through because ODBC gives it for a statement that ran but touched no rows.
// Binding follows the description, so mfn_b_BindColumns can look at the columns, and comes before
// the first fetch, which fills the bound buffers.
bool CRecordsetEx::mfn_b_AfterExecute(SQLRETURN rc) {
    if (!fn_b_Succeeded(rc) && rc != SQL_NO_DATA) return mfn_b_Fail(SQL_HANDLE_STMT, m_hStmt, rc);
    // Close keeps the error text.
    if (!mfn_b_DescribeResultColumns() || !mfn_b_BindColumns()) {
        Close();
        return false;
    }
    // Close left m_bEOF true, and MoveNext would return at once without fetching.
    m_bEOF = false;
    // False with an empty error is just a result without rows: the open succeeds, with IsEOF true
    // and row number 0.
    if (!MoveNext() && !m_sError.empty()) {
        Close();
        return false;
    }
    return true;
}

bool CRecordsetEx::Open(const std::string& sql) {
    if (!mfn_b_Prepare()) return false;
    SQLCHAR* text = reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str()));
    return mfn_b_AfterExecute(fn_r_Wait([&] { return fn_x_ODBC().SQLExecDirect(m_hStmt, text, SQL_NTS); }));
}

bool CRecordsetEx::mfn_b_OpenCatalog(const std::function<SQLRETURN(SQLHSTMT)>& call) {
    if (!mfn_b_Prepare()) return false;
    return mfn_b_AfterExecute(fn_r_Wait([&] { return call(m_hStmt); }));
}

// api must name a single function: the ODBC values that ask for all functions at once fill an
// array, and there is room for one answer here.
bool CRecordsetEx::mfn_b_Supports(SQLUSMALLINT api) const {
    if (!m_rDatabase.mfn_b_IsOpen()) return false;
    SQLUSMALLINT supported = SQL_FALSE;
    const SQLRETURN rc = fn_x_ODBC().SQLGetFunctions(m_rDatabase.mfn_h_GetHandle(), api, &supported);
    return fn_b_Succeeded(rc) && supported == SQL_TRUE;
}

bool CRecordsetEx::mfn_b_DescribeResultColumns() {
    m_vColumns.clear();
    SQLSMALLINT count = 0;
    SQLRETURN rc = fn_r_Wait([&] { return fn_x_ODBC().SQLNumResultCols(m_hStmt, &count); });
    if (!fn_b_Succeeded(rc)) {
        m_sError = fn_s_GetODBCDiagnostics(SQL_HANDLE_STMT, m_hStmt, rc);
        return false;
    }
    if (count <= 0) return true;
    m_vColumns.resize(static_cast<size_t>(count));
    for (SQLSMALLINT i = 1; i <= count; ++i) {
        // ODBC numbers columns from 1, the list from 0: column 1 is at index 0.
        CODBCColumnInfo& column = m_vColumns[static_cast<size_t>(i - 1)];
        SQLCHAR name[kMaxColumnName + 1] = {};
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        rc = fn_r_Wait([&] {
            return fn_x_ODBC().SQLDescribeCol(m_hStmt, static_cast<SQLUSMALLINT>(i), name, sizeof(name), &nameLength,
                                              &type, &size, &digits, &nullable);
        });
        if (!fn_b_Succeeded(rc)) {
            m_sError = fn_s_GetODBCDiagnostics(SQL_HANDLE_STMT, m_hStmt, rc);
            m_vColumns.clear();
            return false;
        }
        const char* text = reinterpret_cast<const char*>(name);
        // The driver reports the full length even when it cut the name: for one of 300 bytes the
        // buffer holds 256, and the minimum keeps the copy inside it. With no length reported, the
        // NUL decides.
        const size_t length = nameLength > 0 ? std::min<size_t>(static_cast<size_t>(nameLength), kMaxColumnName)
                                             : std::strlen(text);
        column.name.assign(text, length);
        column.sqlType = type;
        column.columnSize = size;
        column.decimalDigits = digits;
        column.nullable = nullable;
    }
    return true;
}

bool CRecordsetEx::MoveNext() {
    m_sError.clear();
    m_bTruncated = false;
    if (m_hStmt == SQL_NULL_HSTMT || m_bEOF) {
        m_bEOF = true;
        return false;
    }
    const SQLRETURN rc = fn_r_Wait([&] { return fn_x_ODBC().SQLFetch(m_hStmt); });
    if (rc == SQL_NO_DATA) {
        m_bEOF = true;
        return false;
    }
    // An error leaves m_bEOF false and the row number unchanged, so a loop must stop on the false
    // result and not wait for IsEOF alone.
    if (!fn_b_Succeeded(rc)) {
        m_sError = fn_s_GetODBCDiagnostics(SQL_HANDLE_STMT, m_hStmt, rc);
        return false;
    }
    if (rc == SQL_SUCCESS_WITH_INFO) m_bTruncated = fn_b_HasState(SQL_HANDLE_STMT, m_hStmt, kTruncatedState);
    // Counted before the hook, so that mfn_v_AfterFetch sees the number of its own row.
    ++m_i64Row;
    mfn_v_AfterFetch();
    return true;
}

bool CRecordsetEx::mfn_b_GetText(int32_t column, std::string& text) {
    text.clear();
    m_sError.clear();
    if (m_hStmt == SQL_NULL_HSTMT || m_bEOF) {
        m_sError = "no current row";
        return false;
    }
    char buffer[1024];
    // SQLGetData gives a long value in parts, each call going on where the last ended, with the
    // indicator telling the bytes left before it. A value of 2500 bytes gives indicators 2500,
    // 1477 and 454, and appends 1023, 1023 and 454.
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = fn_x_ODBC().SQLGetData(m_hStmt, static_cast<SQLUSMALLINT>(column), SQL_C_CHAR, buffer,
                                                    sizeof(buffer), &indicator);
        // No part is left, which ends a value whose length the driver never told. Reading the same
        // column twice in a row also ends here, with an empty text.
        if (rc == SQL_NO_DATA) return true;
        // After a failure in a later part, text still holds the parts read before it.
        if (!fn_b_Succeeded(rc)) {
            m_sError = fn_s_GetODBCDiagnostics(SQL_HANDLE_STMT, m_hStmt, rc);
            return false;
        }
        if (indicator == SQL_NULL_DATA) return true;
        // A part cut to the buffer fills it but for the NUL; more follows.
        const bool more = indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof(buffer));
        text.append(buffer, more ? sizeof(buffer) - 1 : static_cast<size_t>(indicator));
        if (!more) return true;
    }
}

// The driver keeps both addresses and writes through them at each later fetch, not now. For SQL
// NULL it sets only the indicator to SQL_NULL_DATA, so the indicator must be checked before the
// buffer is used.
bool CRecordsetEx::mfn_b_Bind(int32_t column, SQLSMALLINT cType, void* buffer, size_t size, SQLLEN* indicator) {
    const SQLRETURN rc = fn_x_ODBC().SQLBindCol(m_hStmt, static_cast<SQLUSMALLINT>(column), cType, buffer,
                                                static_cast<SQLLEN>(size), indicator);
    if (fn_b_Succeeded(rc)) return true;
    m_sError = fn_s_GetODBCDiagnostics(SQL_HANDLE_STMT, m_hStmt, rc);
    return false;
}

// size includes the closing NUL: with 16, a text of 15 bytes fits, and a longer one is cut and
// makes mfn_b_WasTruncated true for that row.
bool CRecordsetEx::mfn_b_BindText(int32_t column, char* buffer, size_t size, SQLLEN* indicator) {
    return mfn_b_Bind(column, SQL_C_CHAR, buffer, size, indicator);
}

// The driver converts the column to 32 bits; a number out of that range fails the fetch, not the
// binding.
bool CRecordsetEx::mfn_b_BindInt(int32_t column, int32_t* value, SQLLEN* indicator) {
    return mfn_b_Bind(column, SQL_C_SLONG, value, sizeof(*value), indicator);
}

bool CRecordsetEx::mfn_b_BindTimestamp(int32_t column, SQL_TIMESTAMP_STRUCT* value, SQLLEN* indicator) {
    return mfn_b_Bind(column, SQL_C_TYPE_TIMESTAMP, value, sizeof(*value), indicator);
}
