// Copyright (c) Kurmo Rivex developers.
//
// The rows behind ReportCatalogue.h, for the catalogue's own code and its
// tests: one row per report id 0 to 225 and one per section id 10001 to
// 10080, each table in id order (checked at compile time). Constant data,
// safe from any thread.
#pragma once

#include <cstdint>
#include <span>

#include "config/ReportCatalogue.h"

struct SReportCatalogueRow {
    int32_t iID;
    const char* pName;  // NULL: the id has a presentation but no name
    EReportType eType;
    int32_t iDefaultSortField;        // -1: none
    const char* pAcceptedSortFields;  // blank-separated numbers; "" for none
};

struct SSectionNameRow {
    int32_t iID;
    const char* pName;
};

std::span<const SReportCatalogueRow> fn_x_GetReportCatalogueRows();
std::span<const SSectionNameRow> fn_x_GetSectionNameRows();
