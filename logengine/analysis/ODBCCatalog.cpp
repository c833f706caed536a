// Copyright (c) Kurmo Rivex developers.
#include "analysis/ODBCCatalog.h"

#include <cstdlib>

#include "analysis/ODBCLibrary.h"

namespace {

inline bool fn_b_Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// A catalog argument: null (no filter) or the text.
SQLCHAR* fn_p_Arg(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }
// A null argument goes with length 0; any other text, an empty one included, is passed as
// NUL-terminated.
SQLSMALLINT fn_i_ArgLength(const char* text) { return text ? SQL_NTS : 0; }

// Columns count from 1. A result with fewer columns than asked for gives an empty text instead of
// a read past its end.
std::string fn_s_Text(CRecordsetEx& set, int32_t column) {
    std::string text;
    if (static_cast<size_t>(column) <= set.mfn_x_GetColumns().size()) set.mfn_b_GetText(column, text);
    return text;
}

// Text that does not start with a number, such as an empty one, gives 0, so callers cannot tell a
// missing value from a real 0.
int32_t fn_i_Number(CRecordsetEx& set, int32_t column) {
    return static_cast<int32_t>(std::strtol(fn_s_Text(set, column).c_str(), nullptr, 10));
}

void fn_v_AddSources(SQLHENV env, SQLUSMALLINT first, bool system, kvector<CODBCDataSourceInfo>& sources) {
    SQLCHAR name[SQL_MAX_DSN_LENGTH + 1];
    SQLCHAR description[512];
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT descriptionLength = 0;
    SQLUSMALLINT direction = first;
    // first chooses the user or system list and starts at its top; SQL_FETCH_NEXT then stays
    // within that list. A description too long for its buffer comes back cut with
    // SQL_SUCCESS_WITH_INFO, which counts as success, so the source is still listed. Any other
    // result, the end of the list or an error, ends the loop and keeps what was gathered.
    while (fn_b_Succeeded(fn_x_ODBC().SQLDataSources(env, direction, name, sizeof(name), &nameLength, description,
                                         sizeof(description), &descriptionLength))) {
        sources.push_back({reinterpret_cast<const char*>(name), reinterpret_cast<const char*>(description), system});
        direction = SQL_FETCH_NEXT;
    }
}

}  // namespace

bool fn_b_ListODBCDataSources(kvector<CODBCDataSourceInfo>& sources, std::string& error) {
    sources.clear();
    // Checked first, since the ODBC calls below all go through this same object.
    if (!fn_x_ODBC().m_sError.empty()) {
        error = fn_x_ODBC().m_sError;
        return false;
    }
    SQLHENV env = SQL_NULL_HENV;
    if (!fn_b_Succeeded(fn_x_ODBC().SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
        error = "cannot allocate an ODBC environment";
        return false;
    }
    // The driver manager requires the version to be set before the environment is used; without it
    // SQLDataSources fails with a sequence error and both lists would stay empty.
    fn_x_ODBC().SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    fn_v_AddSources(env, SQL_FETCH_FIRST_USER, false, sources);
    fn_v_AddSources(env, SQL_FETCH_FIRST_SYSTEM, true, sources);
    fn_x_ODBC().SQLFreeHandle(SQL_HANDLE_ENV, env);
    return true;
}

bool CTables::Open(const char* qualifier, const char* owner, const char* name, const char* type) {
    if (!mfn_b_Supports(SQL_API_SQLTABLES)) {
        Close();
        mfn_v_SetError("<::SQLTables> not supported.");
        return false;
    }
    // The arguments are captured by reference and passed on as pointers, so the caller's texts
    // must stay valid while the catalog call runs.
    return mfn_b_OpenCatalog([&](SQLHSTMT stmt) {
        return fn_x_ODBC().SQLTables(stmt, fn_p_Arg(qualifier), fn_i_ArgLength(qualifier), fn_p_Arg(owner),
                                     fn_i_ArgLength(owner), fn_p_Arg(name), fn_i_ArgLength(name), fn_p_Arg(type),
                                     fn_i_ArgLength(type));
    });
}

void CTables::mfn_v_AfterFetch() {
    // Read by position, which the ODBC standard fixes, because the column names differ between
    // ODBC 2 and 3 (TABLE_QUALIFIER became TABLE_CAT).
    m_strQualifier = fn_s_Text(*this, 1);
    m_strOwner = fn_s_Text(*this, 2);
    m_strName = fn_s_Text(*this, 3);
    m_strType = fn_s_Text(*this, 4);
    m_strRemarks = fn_s_Text(*this, 5);
}

bool CColumns::Open(const char* table) {
    if (!mfn_b_Supports(SQL_API_SQLCOLUMNS)) {
        Close();
        mfn_v_SetError("<::SQLColumns> not supported.");
        return false;
    }
    return mfn_b_OpenCatalog([&](SQLHSTMT stmt) {
        // As the owner is not filtered, tables of the same name under several owners all give
        // rows; m_strTableOwner tells them apart.
        return fn_x_ODBC().SQLColumns(stmt, nullptr, 0, nullptr, 0, fn_p_Arg(table), fn_i_ArgLength(table), nullptr, 0);
    });
}

void CColumns::mfn_v_AfterFetch() {
    m_strTableQualifier = fn_s_Text(*this, 1);
    m_strTableOwner = fn_s_Text(*this, 2);
    m_strTableName = fn_s_Text(*this, 3);
    m_strColumnName = fn_s_Text(*this, 4);
    // The type code may be negative: "-1" (SQL_LONGVARCHAR) is parsed with its sign and fits the
    // 16 bits.
    m_nDataType = static_cast<int16_t>(fn_i_Number(*this, 5));
    m_strTypeName = fn_s_Text(*this, 6);
    m_lPrecision = fn_i_Number(*this, 7);
    m_lLength = fn_i_Number(*this, 8);
    m_nScale = static_cast<int16_t>(fn_i_Number(*this, 9));
    m_nRadix = static_cast<int16_t>(fn_i_Number(*this, 10));
    m_nNullable = static_cast<int16_t>(fn_i_Number(*this, 11));
    m_strRemarks = fn_s_Text(*this, 12);
}
