// Copyright (c) Kurmo Rivex developers.
//
// The ODBC catalogs the settings dialogs browse: the data sources the
// driver manager knows (user and system DSNs), CTables (the tables of a
// data source) and CColumns (the columns of one table), both recordsets of
// the recordset layer (RecordsetEx.h). Names from a catalog are data: they
// go to the driver as catalog arguments, never into SQL text.
//
// Errors: false with the driver's diagnostics in mfn_s_GetError(); nothing
// throws. Not thread-safe: a recordset belongs to its connection's thread.
#pragma once

#include <cstdint>
#include <string>

#include "analysis/RecordsetEx.h"
#include "foundation/KContainers.h"

struct CODBCDataSourceInfo {
    std::string name;
    std::string description;  // the driver's name
    bool system = false;      // a system DSN (else a user DSN)
};

// sources := the user DSNs, then the system DSNs, each in the driver
// manager's order. False (error set) when the environment cannot be made.
bool fn_b_ListODBCDataSources(kvector<CODBCDataSourceInfo>& sources, std::string& error);

// The tables catalog: one row per matching table; the current row's
// columns are in the members after every move.
class CTables : public CRecordsetEx {
public:
    explicit CTables(CODBCDatabase& database) : CRecordsetEx(database) {}
    // The tables that match; a null argument does not filter. type is a
    // list of table types as the catalog takes it ("'TABLE'"). False when
    // the data source has no tables catalog (error "<::SQLTables> not
    // supported.") or the catalog call fails.
    bool Open(const char* qualifier, const char* owner, const char* name, const char* type);

    std::string m_strQualifier;  // TABLE_QUALIFIER
    std::string m_strOwner;      // TABLE_OWNER
    std::string m_strName;       // TABLE_NAME
    std::string m_strType;       // TABLE_TYPE
    std::string m_strRemarks;    // REMARKS

protected:
    void mfn_v_AfterFetch() override;
};

// The columns catalog of one table.
class CColumns : public CRecordsetEx {
public:
    explicit CColumns(CODBCDatabase& database) : CRecordsetEx(database) {}
    // All columns of table (no qualifier, owner or column filter). False
    // when the data source has no columns catalog (error "<::SQLColumns>
    // not supported.") or the catalog call fails.
    bool Open(const char* table);

    std::string m_strTableQualifier;
    std::string m_strTableOwner;
    std::string m_strTableName;
    std::string m_strColumnName;
    int16_t m_nDataType = 0;
    std::string m_strTypeName;
    int32_t m_lPrecision = 0;
    int32_t m_lLength = 0;
    int16_t m_nScale = 0;
    int16_t m_nRadix = 0;
    int16_t m_nNullable = 0;
    std::string m_strRemarks;

protected:
    void mfn_v_AfterFetch() override;
};
