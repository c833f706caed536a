// Copyright (c) Kurmo Rivex developers.
//
// An ODBC data source for tests: a SQLite database in a private folder,
// reached through the SQLite ODBC driver with an odbcinst.ini and odbc.ini
// written there (ODBCSYSINI and ODBCINI point at them while the source
// lives), and statements run on it through a connection of its own.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <string>

#include "TestSupport.h"

namespace odbctest {

inline const char* kDriverPath = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

class CTestDataSource {
public:
    // The data source dsn over dir/<dsn>.db.
    explicit CTestDataSource(const std::string& dsn = "weblogs") : m_sDsn(dsn) {
        fn_v_WriteWholeFile(m_dir.file("odbcinst.ini"), std::string("[SQLite3]\nDriver=") + kDriverPath + "\n");
        fn_v_WriteWholeFile(m_dir.file("odbc.ini"),
                            "[" + dsn + "]\nDriver=SQLite3\nDatabase=" + m_dir.file(dsn + ".db") + "\n");
        setenv("ODBCSYSINI", m_dir.path().c_str(), 1);
        setenv("ODBCINI", m_dir.file("odbc.ini").c_str(), 1);
    }
    ~CTestDataSource() {
        unsetenv("ODBCSYSINI");
        unsetenv("ODBCINI");
    }
    CTestDataSource(const CTestDataSource&) = delete;
    CTestDataSource& operator=(const CTestDataSource&) = delete;

    const std::string& mfn_s_Dsn() const { return m_sDsn; }

    // Runs the statements (";"-separated, as SQLite takes them one by one)
    // on a read-write connection; a failure fails the test.
    void mfn_v_Exec(const std::string& statements) const {
        SQLHENV env = SQL_NULL_HENV;
        SQLHDBC dbc = SQL_NULL_HDBC;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)));
        auto* dsn = reinterpret_cast<SQLCHAR*>(const_cast<char*>(m_sDsn.c_str()));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(dbc, dsn, SQL_NTS, nullptr, 0, nullptr, 0))) << m_sDsn;
        size_t start = 0;
        while (start < statements.size()) {
            size_t end = statements.find(";\n", start);
            if (end == std::string::npos) end = statements.size();
            const std::string sql = statements.substr(start, end - start);
            start = end + 2;
            if (sql.find_first_not_of(" \n") == std::string::npos) continue;
            SQLHSTMT stmt = SQL_NULL_HSTMT;
            ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)));
            const SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
            EXPECT_TRUE(SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) << sql;
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        }
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }

private:
    CTempDir m_dir;
    std::string m_sDsn;
};

}  // namespace odbctest
