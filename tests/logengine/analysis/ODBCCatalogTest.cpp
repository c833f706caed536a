// Copyright (c) Kurmo Rivex developers.
//
// The data-source list and the tables and columns catalogs over the SQLite
// ODBC driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ODBCTestSource.h"
#include "analysis/ODBCCatalog.h"

using namespace odbctest;

namespace {

// Runs the ODBC catalog classes against a scratch SQLite database holding two tables and a view.
// The source is declared before the connection, so the connection is destroyed first, while its
// data source still exists.
class ODBCCatalogTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_xSource.mfn_v_Exec(
            "CREATE TABLE weblog (ClientHost varchar(255), \"bytes sent\" int, LogTime datetime);\n"
            "CREATE TABLE zeta (a int);\n"
            "CREATE VIEW recent AS SELECT * FROM weblog;\n");
        // The tables exist before the connection opens. A fatal failure in SetUp makes gtest skip
        // the test body, so no test runs on a closed database.
        ASSERT_TRUE(m_xDatabase.mfn_b_Open(m_xSource.mfn_s_Dsn(), "", "", 10, 10)) << m_xDatabase.mfn_s_GetError();
    }
    CTestDataSource m_xSource;
    CODBCDatabase m_xDatabase;
};

TEST_F(ODBCCatalogTest, ListsTheUserDataSources) {
    kvector<CODBCDataSourceInfo> sources;
    std::string error;
    ASSERT_TRUE(fn_b_ListODBCDataSources(sources, error)) << error;
    // The machine may have other data sources as well, so the entry is looked up by name, not by
    // position or count.
    const auto found = std::find_if(sources.begin(), sources.end(),
                                    [](const CODBCDataSourceInfo& s) { return s.name == "weblogs"; });
    ASSERT_NE(found, sources.end());
    EXPECT_EQ(found->description, "SQLite3");
}

TEST_F(ODBCCatalogTest, TablesOfOneTypeOnly) {
    struct SCase {
        const char* type;
        std::vector<std::string> names;
    };
    // The type filter is accepted with or without single quotes, and null means no filter, so the
    // view is listed beside the tables.
    const SCase cases[] = {
        {"'TABLE'", {"weblog", "zeta"}},
        {"VIEW", {"recent"}},
        {nullptr, {"recent", "weblog", "zeta"}},
    };
    for (const SCase& c : cases) {
        CTables tables(m_xDatabase);
        ASSERT_TRUE(tables.Open(nullptr, nullptr, nullptr, c.type)) << tables.mfn_s_GetError();
        std::vector<std::string> names;
        for (; !tables.IsEOF(); tables.MoveNext()) names.push_back(tables.m_strName);
        // Sorting keeps the comparison free of the order in which the driver returns the tables.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names) << (c.type ? c.type : "null");
    }
}

TEST_F(ODBCCatalogTest, ColumnsOfATable) {
    CColumns columns(m_xDatabase);
    ASSERT_TRUE(columns.Open("weblog")) << columns.mfn_s_GetError();
    std::vector<std::string> names;
    for (; !columns.IsEOF(); columns.MoveNext()) {
        names.push_back(columns.m_strColumnName);
        EXPECT_EQ(columns.m_strTableName, "weblog");
    }
    // Not sorted here: the columns must come in the order of CREATE TABLE, and the name with a
    // blank must arrive whole.
    EXPECT_EQ(names, (std::vector<std::string>{"ClientHost", "bytes sent", "LogTime"}));

    // A name is catalog data, never SQL text.
    CColumns odd(m_xDatabase);
    // An unknown table name is not an error: Open succeeds with an empty result. The lookup of
    // zeta afterwards shows that the DROP in the name was not executed.
    ASSERT_TRUE(odd.Open("weblog; DROP TABLE zeta")) << odd.mfn_s_GetError();
    EXPECT_TRUE(odd.IsEOF());
    CTables tables(m_xDatabase);
    ASSERT_TRUE(tables.Open(nullptr, nullptr, "zeta", nullptr));
    EXPECT_FALSE(tables.IsEOF());
}

TEST_F(ODBCCatalogTest, ClosedConnectionFails) {
    // Closing first means both catalog classes are built on a database without a connection, and
    // Open has to report that by returning false.
    m_xDatabase.mfn_v_Close();
    CColumns columns(m_xDatabase);
    EXPECT_FALSE(columns.Open("weblog"));
    EXPECT_EQ(columns.mfn_s_GetError(), "<::SQLColumns> not supported.");
    CTables tables(m_xDatabase);
    EXPECT_FALSE(tables.Open(nullptr, nullptr, nullptr, "'TABLE'"));
}

}  // namespace
