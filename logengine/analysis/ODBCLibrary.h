// Copyright (c) Kurmo Rivex developers.
//
// The ODBC driver manager (libodbc), loaded by the first connection or
// list of data sources instead of at every start. Its functions are called
// through fn_x_ODBC(); m_sError tells why they cannot be (then every
// member may be null).
//
// Thread-safety: as fn_x_LoadLibrary (foundation/SharedLibrary.h).
#pragma once

#include <sql.h>
#include <sqlext.h>

#include "foundation/SharedLibrary.h"

#define KRVX_ODBC_FUNCTIONS(X) \
    X(SQLAllocHandle) \
    X(SQLBindCol) \
    X(SQLColumns) \
    X(SQLConnect) \
    X(SQLDataSources) \
    X(SQLDescribeCol) \
    X(SQLDisconnect) \
    X(SQLExecDirect) \
    X(SQLFetch) \
    X(SQLFreeHandle) \
    X(SQLGetData) \
    X(SQLGetDiagRec) \
    X(SQLGetFunctions) \
    X(SQLGetInfo) \
    X(SQLNumResultCols) \
    X(SQLSetConnectAttr) \
    X(SQLSetEnvAttr) \
    X(SQLSetStmtAttr) \
    X(SQLTables)
KRVX_LIBRARY_TABLE(CODBCLibrary, KRVX_ODBC_FUNCTIONS)

const CODBCLibrary& fn_x_ODBC();
