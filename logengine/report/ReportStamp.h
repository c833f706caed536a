// Copyright (c) Kurmo Rivex developers.
//
// The record of the last complete report of a profile ("stamp.dat" in the
// profile's database folder): what the report was written from (a
// digest of the project, the global options, the template's files and the
// program's version), the database's state then (record time range, number
// of day files) and the main report's files with their sizes. A run whose
// analysis added nothing compares it with what it would write from: when
// all of it matches and every file is still there (not empty), the report
// on disk is the one the run would write and need not be written again.
// The stamp names no folder, so that it is the same wherever the database
// and the report lie.
//
// The file is text ("key value" lines), written atomically; it is removed
// before a report is written and written again only after the report and
// the database's commit succeeded, so a stamp never stands for a report
// that was cut short. A stamp that cannot be read counts as none.
//
// Thread-safety: none needed; values and free functions.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/KContainers.h"

class CProfileData;
class CProjectData;
class CReportTemplate;

constexpr const char* kReportStampFileName = "stamp.dat";

struct CReportStamp {
    std::string m_sDigest;  // fn_s_GetReportInputDigest
    int64_t m_i64FirstTime = 0;
    int64_t m_i64LastTime = 0;
    int64_t m_i64DayFiles = 0;
    // The main report's files, relative to the output root.
    kvector<std::string> m_vFiles;
    bool operator==(const CReportStamp&) const = default;
};

// The digest (hex MD5) of what a report of profile is written from besides
// the statistics: the project (with its profiles) and the global options as
// the configuration file stores them, the names, sizes and modification
// times of the files in the template's folder, and the program's version.
// The profiles' "genreport" (what a run leaves) is left out. "" when the
// configuration cannot be written out (then nothing matches).
std::string fn_s_GetReportInputDigest(CProjectData& project, const CReportTemplate* tmpl);

// True when the report of profile depends only on its configuration and
// its statistics: a local report whose time range is the whole database or
// counted from its first or last record (not from the current time).
bool fn_b_IsReportReproducible(const CProfileData& profile);

// Reads path into stamp. False when it is missing or does not parse.
bool fn_b_ReadReportStamp(const std::string& path, CReportStamp& stamp);
// Writes stamp to path atomically. Throws CKFatalException naming the file
// and the reason when it cannot be written.
void fn_v_WriteReportStamp(const std::string& path, const CReportStamp& stamp);
// Removes path; true when it is gone (also when it was never there). False
// after an error line naming the file and the reason.
bool fn_b_RemoveReportStamp(const std::string& path);
// True when every file of stamp is a file below root (ending with "/")
// that is not empty.
bool fn_b_AreStampFilesPresent(const CReportStamp& stamp, const std::string& root);
