// Copyright (c) Kurmo Rivex developers.
//
// A small recordset layer over unixODBC: CODBCDatabase (one connection to a
// data source, opened by name with a login and a query time-out, read-only)
// and CRecordsetEx (one forward-only, read-only statement whose result
// columns are discovered at run time; subclasses bind buffers to columns,
// the catalog opens list the tables of the data source and the columns of a
// table). Values of unbound columns are read with mfn_b_GetText.
//
// Errors: operations give false and leave the driver's diagnostics (SQLSTATE
// and text) in mfn_s_GetError(); nothing throws and nothing is logged here.
// Passwords never appear in an error text or a connection text.
// Not thread-safe: a connection and its recordsets belong to one thread.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "foundation/KContainers.h"

// One result column as the driver describes it.
struct CODBCColumnInfo {
    std::string name;
    int16_t sqlType = 0;
    uint64_t columnSize = 0;
    int16_t decimalDigits = 0;
    int16_t nullable = 0;
};

// "SQLSTATE text" of every diagnostic record of handle, joined by "; ";
// "ODBC error <rc>" when the driver gives none.
std::string fn_s_GetODBCDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle, SQLRETURN rc);

class CODBCDatabase {
public:
    CODBCDatabase() = default;
    ~CODBCDatabase();
    CODBCDatabase(const CODBCDatabase&) = delete;
    CODBCDatabase& operator=(const CODBCDatabase&) = delete;

    // Connects to the data source dsn (SQLConnect: the name, user and
    // password go to the driver manager as separate values, never through a
    // connection string), read-only, waiting at most loginTimeout seconds;
    // statements of this connection get queryTimeout seconds (0: none).
    // Closes an open connection first. False (mfn_s_GetError) when the name
    // is empty or holds a NUL, or the connect fails.
    bool mfn_b_Open(const std::string& dsn, const std::string& user, const std::string& password,
                    int32_t loginTimeout, int32_t queryTimeout);
    void mfn_v_Close();
    bool mfn_b_IsOpen() const { return m_hDbc != SQL_NULL_HDBC; }

    // The connection as a log line may show it: "DSN=name;UID=user;PWD=***"
    // (UID and PWD only when set; the password always masked).
    static std::string mfn_s_DescribeConnection(const std::string& dsn, const std::string& user,
                                                const std::string& password);

    SQLHDBC mfn_h_GetHandle() const { return m_hDbc; }
    int32_t mfn_i_GetQueryTimeout() const { return m_iQueryTimeout; }
    const std::string& mfn_s_GetError() const { return m_sError; }

private:
    SQLHENV m_hEnv = SQL_NULL_HENV;
    SQLHDBC m_hDbc = SQL_NULL_HDBC;
    int32_t m_iQueryTimeout = 0;
    std::string m_sError;
};

// True when the connection's driver is the desktop-database driver (driver
// file name "ODBCJT32.DLL", compared without case).
bool fn_b_IsAccessODBCDriver(SQLHDBC connection);

// Quotes name as an SQL identifier: in double quotes, each double quote
// doubled. False (quoted emptied) for an empty name or one holding a NUL.
bool fn_b_QuoteSQLIdentifier(const std::string& name, std::string& quoted);

class CRecordsetEx {
public:
    // REQUIRES: database outlives the recordset.
    explicit CRecordsetEx(CODBCDatabase& database) : m_rDatabase(database) {}
    virtual ~CRecordsetEx();
    CRecordsetEx(const CRecordsetEx&) = delete;
    CRecordsetEx& operator=(const CRecordsetEx&) = delete;

    // Executes sql on a forward-only, read-only cursor with the database's
    // query time-out, discovers the result columns, lets the subclass bind
    // its buffers (mfn_b_BindColumns) and moves to the first row. False
    // (mfn_s_GetError) when the database is closed or a step fails; the
    // recordset is then closed.
    bool Open(const std::string& sql);
    void Close();
    bool IsOpen() const { return m_hStmt != SQL_NULL_HSTMT; }

    // Frees the previous column list and describes the result columns of
    // the statement. False (mfn_s_GetError) when a driver call fails.
    bool mfn_b_DescribeResultColumns();
    const kvector<CODBCColumnInfo>& mfn_x_GetColumns() const { return m_vColumns; }

    // True past the last row (also for a closed recordset).
    bool IsEOF() const { return m_bEOF; }
    // Rows moved to since the open: 1 on the first row.
    int64_t mfn_i64_GetRowNumber() const { return m_i64Row; }
    // Moves to the next row. False at the end (IsEOF) or on a driver error
    // (mfn_s_GetError non-empty, the recordset stays open). A value cut to
    // the size of its buffer is no error: mfn_b_WasTruncated tells of it.
    bool MoveNext();
    bool mfn_b_WasTruncated() const { return m_bTruncated; }

    // The value of unbound column (1-based) of the current row as text: ""
    // for SQL NULL. False (mfn_s_GetError) when it cannot be read.
    bool mfn_b_GetText(int32_t column, std::string& text);

    const std::string& mfn_s_GetError() const { return m_sError; }

protected:
    // Binds the subclass's buffers to the result columns; true here.
    virtual bool mfn_b_BindColumns() { return true; }
    // Called after each row is fetched into the bound buffers.
    virtual void mfn_v_AfterFetch() {}
    void mfn_v_SetError(std::string error) { m_sError = std::move(error); }
    // Runs a catalog function on a fresh statement (call gets its handle;
    // repeated while the driver is still executing), then as Open.
    bool mfn_b_OpenCatalog(const std::function<SQLRETURN(SQLHSTMT)>& call);
    // True when the data source offers the ODBC function api
    // (SQLGetFunctions); false when the database is closed.
    bool mfn_b_Supports(SQLUSMALLINT api) const;
    // Binding helpers for mfn_b_BindColumns (column 1-based; the buffers
    // must live as long as the recordset is open). False with the error.
    bool mfn_b_BindText(int32_t column, char* buffer, size_t size, SQLLEN* indicator);
    bool mfn_b_BindInt(int32_t column, int32_t* value, SQLLEN* indicator);
    bool mfn_b_BindTimestamp(int32_t column, SQL_TIMESTAMP_STRUCT* value, SQLLEN* indicator);

    CODBCDatabase& m_rDatabase;

private:
    // Allocates the statement with the cursor attributes and time-out.
    bool mfn_b_Prepare();
    // After the statement ran: columns, binding, first row.
    bool mfn_b_AfterExecute(SQLRETURN rc);
    bool mfn_b_Fail(SQLSMALLINT handleType, SQLHANDLE handle, SQLRETURN rc);
    bool mfn_b_Bind(int32_t column, SQLSMALLINT cType, void* buffer, size_t size, SQLLEN* indicator);

    SQLHSTMT m_hStmt = SQL_NULL_HSTMT;
    kvector<CODBCColumnInfo> m_vColumns;
    bool m_bEOF = true;
    bool m_bTruncated = false;
    int64_t m_i64Row = 0;
    std::string m_sError;
};
