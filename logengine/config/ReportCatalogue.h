// Copyright (c) Kurmo Rivex developers.
//
// The report catalogue: the fixed vocabulary of report ids (EReportID), the
// presentation of each report (EReportType), the sort fields
// (ERptSortFieldType) and, per id, its English name, presentation, default
// sort field and the sort fields a user may choose. Report ids are 0 to 225,
// section ids 10001 to 10080, -1 the root of a tree. Also the prefixes of the
// titles a tracked file's pages carry (the "title subject").
//
// The catalogue is constant data compiled into the program; the English-name
// table needs no initialisation and is never added to. Every function may be
// called from any thread. Nothing here throws except std::bad_alloc.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CReportOption;

// Report and section ids. Only the ids the configuration code refers to by
// name are listed; every other value of the ranges above is valid as well.
enum EReportID : int32_t {
    RPTID_NONE = -1,  // the root of a report tree
    RPTID_GENERALSTATISTICS = 0,
    RPTID_DAILYHITS = 5,
    RPTID_DAILYPAGEVIEWS = 8,
    RPTID_DAILYBANDWIDTH = 10,
    RPTID_TRACKEDFILES = 133,
    RPTID_FILE = 137,
    RPTID_NUMBEROFVISITS_BAR = 212,
    RPTID_NUMBEROFVISITS_TABLE = 213,
    RPTID_DAILYFLASHFILE = 214,
    RPTID_TOPFLASHFILE_BAR = 215,
    RPTID_TOPFLASHFILE_TABLE = 216,
    RPTID_LASTREPORT = 225,

    RPTID_SEC_FIRST = 10001,
    RPTID_SEC_GENERALSTATISTICS = 10001,
    RPTID_SEC_AUDIOFILES = 10014,
    RPTID_SEC_BYVISITS = 10029,
    RPTID_SEC_ISP = 10061,
    RPTID_SEC_VISITS = 10068,  // the one section drawn (as a line chart)
    RPTID_SEC_FLASHFILES = 10076,
    RPTID_SEC_GENERALSTATISTICSPAGE = 10080,
    RPTID_SEC_LAST = 10080,
};

enum EReportType : int32_t {
    RPTTYPE_NONE = -1,  // a section or grouping node, not drawn
    RPTTYPE_TABLE = 0,
    RPTTYPE_PIE = 1,
    RPTTYPE_LINE = 2,
    RPTTYPE_COLUMN = 3,
    RPTTYPE_BAR = 4,  // horizontal bars
};

// 0 to 3 are also the indexes of the four counters of a statistics record.
enum ERptSortFieldType : int32_t {
    SORTFIELD_NONE = -1,
    SORTFIELD_HITS = 0,
    SORTFIELD_VISITS = 1,
    SORTFIELD_BANDWIDTH = 2,
    SORTFIELD_PAGEVIEWS = 3,
    SORTFIELD_ENTRIES = 4,
    SORTFIELD_EXITS = 5,
    SORTFIELD_LASTACCESSTIME = 6,
    SORTFIELD_STAYLENGTH = 7,
    SORTFIELD_PAGEVIEWPERVISIT = 8,
    SORTFIELD_BANDWIDTHPERVISIT = 9,
    SORTFIELD_STAYLENGTHPERVISIT = 10,
    SORTFIELD_HITSPERVISIT = 11,
    SORTFIELD_TIMETAKEN = 12,
    SORTFIELD_ADVERTVIEW = 13,
    SORTFIELD_ADVERTCLICK = 14,
    SORTFIELD_SPIDERFIRST = 15,     // visitors that are spiders first, then hits (report 199)
    SORTFIELD_NEVERSPIDERED = 16,   // pages no spider accessed first, then hits (report 200)
    SORTFIELD_SEARCHED = 17,        // times a file was searched (report 201)
    SORTFIELD_SEARCHEDPHRASE = 18,  // searched files with their phrases (report 202)
    SORTFIELD_BOUNCES = 19,
    SORTFIELD_BOUNCERATE = 20,  // bounces / entries, 0 without entries
};

// True for 10001 to 10080.
bool fn_b_IsSectionID(int32_t id);

// The English name of a report or section id; "" for an id without one
// (unnamed report ids, ids outside the catalogue). Never adds anything.
std::string fn_s_GetReportEngName(int32_t id);

// Presentation by id: the catalogue's for 0 to 225, RPTTYPE_LINE for
// 10068, RPTTYPE_NONE for every other id (negative ones included).
EReportType fn_e_GetReportType(int32_t id);
// The same for the node's id.
EReportType fn_e_GetReportType(const CReportOption& node);
// The sort field a new node of the id starts with; SORTFIELD_NONE for
// reports without one, sections and ids outside the catalogue.
ERptSortFieldType fn_e_GetReportDefaultSortField(int32_t id);
ERptSortFieldType fn_e_GetReportDefaultSortField(const CReportOption& node);
// Empties out, then appends the sort fields a user may choose for the id,
// in display order, and returns their number; out stays empty for
// sections and unknown ids.
int32_t fn_i_GetReportAcceptedSortFields(int32_t id, std::vector<int32_t>& out);

// The (English, untranslated) name of a sort field: 0 to 14 and 19, 20.
// Any other value logs an "ERROR!" line with an empty message and gives "".
std::string fn_s_GetSortFieldTypeName(ERptSortFieldType type);

// Ids titled after their subject when one is set (tracked-file pages).
// True for those ids, with prefix set to the English prefix that goes
// before " " + subject; the prefix is NULL for 137, titled by the subject
// alone. False (prefix untouched) for every other id. The prefix is a
// static string.
bool fn_b_GetSubjectTitlePrefix(int32_t id, const char*& prefix);
