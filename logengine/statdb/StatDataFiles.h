// Copyright (c) Kurmo Rivex developers.
//
// The files of a profile's statistics database folder: "main.dat" (the
// summary: record time range, day-file index, read states, report folders,
// unique-IP days), the day files ("%d.dat" of the day index: version and a
// whole CExDayStatData), and "ip.dat" (the client addresses of one day).
// "live.dat" is ExDayStatData.h's; "tmp.dat" is the report data's; and
// "touched.dat" (the days whose reports are still to be written) and
// "carry.dat" (what a run stopped at the start of a day carried into it).
// When each file is read or written is the statistics manager's business.
//
// Every file is written with 4-byte times and int32 counts. "main.dat"
// decides the process-wide 32-bit count flag (CKArchive) for the run: the
// word at offset 8 is the last time in this layout and the high half of the
// first time in the older 64-bit one; a zero word (a database without any
// saved day, or the 64-bit layout) is settled by parsing the file in the
// 32-bit layout and keeping it only when the parse ends exactly at the end.
//
// Every file ends with a check (CheckedFile.h) that its reader verifies;
// files of the older form, without one, are read when they parse to their
// last byte. Failures are described below.
//
// Thread-safety: none; the count flag and the archive version are
// process-wide, and while the layout of "main.dat" is tried the debug level
// is set to -1 (the failed try is not an error worth a line).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/KContainers.h"
#include "statdb/ExDayStatData.h"
#include "statdb/LogFileItem.h"
#include "statdb/StatMaps.h"

class CKArchive;

// clang-format off
constexpr uint32_t kInfoFileVersion     = 0x10002;  // "main.dat"
// "main.dat" versions from which a field is stored.
constexpr uint32_t kInfoUniqueIPDaysVersion = 0x10001;  // both unique-IP days
constexpr uint32_t kInfoHeadBytesVersion    = 0x10002;  // the head length of each log file item
constexpr uint32_t kUniqueIPFileVersion = 0x10000;  // "ip.dat"
// Day files carry kCurrentArchiveVersion (StatArchive.h).
constexpr const char* kInfoFileName     = "main.dat";
constexpr const char* kUniqueIPFileName = "ip.dat";
constexpr const char* kLiveFileName     = "live.dat";
constexpr const char* kTmpFileName      = "tmp.dat";
constexpr const char* kTouchedDaysFileName = "touched.dat";
constexpr uint32_t kTouchedDaysFileVersion = 0x10000;
constexpr const char* kCarriedDayFileName = "carry.dat";
constexpr uint32_t kCarriedDayFileVersion = 0x10000;
constexpr const char* kDayStartsFileName = "starts.dat";
constexpr uint32_t kDayStartsFileVersion = 0x10000;
// clang-format on

// Day file path -> day index yyyymmdd.
using CStatDayFileIndex = khash_map<std::string, int32_t>;
// Period index (0 the whole range, a day, week, month or year index) ->
// the folder of its last report.
using CReportFolderMap = khash_map<int32_t, std::string>;

// int32 count, then per entry the path string and the int32 day index (map
// order). The reader replaces index; throws CKException on a short read or
// a count the file cannot hold.
CKArchive& operator<<(CKArchive& ar, const CStatDayFileIndex& index);
CKArchive& operator>>(CKArchive& ar, CStatDayFileIndex& index);

// Where the records of one day began: per reader (in source order at the
// time) one item, the log file the day began in, with its offset reached
// at the day's first record (the bytes before it hold earlier days only);
// a reader that had read everything then gives its last file at its end.
// Items are read back with their head lengths.
struct CDayStart {
    int32_t dayIdx = 0;
    kvector<CLogFileReadState> readers;
};

// The contents of "main.dat".
struct CStatInfoData {
    uint32_t version = kInfoFileVersion;  // on reading: the file's
    int64_t firstTime = 0;                // earliest record of the saved days; 0 none
    int64_t lastTime = 0;                 // latest record; 0 none
    CStatDayFileIndex dayFiles;
    kvector<CLogFileReadState> readStates;
    CReportFolderMap reportFolders;
    int32_t uniqueIPDay = 0;        // day index whose addresses the unique-IP set held
    int32_t storedUniqueIPDay = 0;  // day index whose set "ip.dat" holds
    // Kept in "starts.dat", not in "main.dat": where each day began in the
    // logs (see CDayStart below), ascending by day.
    kvector<CDayStart> dayStarts;
};

// folder + "/" + name (folder given without a trailing "/"; one is not
// doubled).
std::string fn_s_GetStatFilePath(const std::string& folder, const std::string& name);
// "%d.dat" of the day index.
std::string fn_s_GetDayFileName(int32_t dayIdx);

// Empties index, then enters every "2*.dat" file of folder whose name has
// at least 12 characters: path -> the value of its first 8 characters.
// Always true (an empty or missing folder gives an empty index).
bool fn_b_RebuildDayFileIndex(const std::string& folder, CStatDayFileIndex& index);

// A day file a run moved aside as damaged ("yyyymmdd.dat.damaged", or
// ".damaged1", 2, ... when that name was taken): while it is there, the
// day lacks what the file held, and runs say so.
struct CDamagedDayFile {
    int32_t dayIdx = 0;
    std::string path;
};
// The damaged day files of folder, by day and name; none when the folder
// cannot be listed.
std::vector<CDamagedDayFile> fn_x_FindDamagedDayFiles(const std::string& folder);

// The writers below write the new version of a file whole through a
// checked writer (CheckedFile.h: a temporary, the trailer, a rename) and
// throw CKFatalException naming the file and the reason when a write
// fails. The readers take a file of either form (with a trailer, or of the
// older form without one, which must parse to its last byte) and return
// false when it does not exist; a file that fails its check, does not parse
// or holds more than its data throws CKDamagedFileException, one that
// cannot be read CKFatalException. A readable file with a version this
// reader does not know is damage too.

// "main.dat": version 0x10002, times as 4 bytes, index, read states (with
// the head length of each item), report folders, both unique-IP days.
void fn_v_SaveStatInfoFile(const std::string& path, const CStatInfoData& info);
// Reads a "main.dat" into info (reset first) and sets the 32-bit count flag
// (see above). Day-file paths are rebuilt as folder + "/" + the stored file
// name (either separator). Unique-IP days are read from version 0x10001 on,
// else 0; head lengths from 0x10002 on, else -1 (not known). False when the file does not exist (info empty, the flag
// unchanged).
bool fn_b_LoadStatInfoFile(const std::string& path, const std::string& folder, CStatInfoData& info);

// A day file: uint32 kCurrentArchiveVersion, the CDayStatData part, the
// CExDayStatData part.
void fn_v_SaveDayFile(const std::string& path, const CExDayStatData& day);
// Reads a day file into day: the version becomes the global archive
// version, then both parts. REQUIRES: day cleared and initialised by the
// caller. On a throw day holds what was read.
bool fn_b_LoadDayFile(const std::string& path, CExDayStatData& day);

// The merge of the open day with its file before the save: reads path into
// a temporary (cleared and initialised for project and profile) and adds it
// to day. When dayAddresses is given (unique visitors counted by address
// and the set holds the addresses of this very day, across runs), totals 2
// becomes its count afterwards, so a day saved by two runs does not count
// its visitors twice. False when there is no file or path is empty (day
// unchanged, apart from totals 2); throws like fn_b_LoadDayFile, day then
// unchanged. When a file is added and pathHitsBefore is given, it receives
// the hits of day's visit-path tree as they were before the addition.
bool fn_b_MergeDayWithFile(const std::string& path, CExDayStatData& day, const CProjectData& project,
                           const CProfileData& profile, const CUniqueVisitorMap* dayAddresses,
                           int64_t* pathHitsBefore = nullptr);

// "ip.dat": uint32 0x10000, int32 day, int32 count, the addresses (map
// order).
void fn_v_SaveUniqueIPFile(const std::string& path, int32_t dayIdx, const CUniqueVisitorMap& addresses);
// Empties addresses and reads the file; every address gets the value 1.
// False when the file does not exist (dayIdx 0).
bool fn_b_LoadUniqueIPFile(const std::string& path, int32_t& dayIdx, CUniqueVisitorMap& addresses);

// "touched.dat": the days committed analyses counted into whose reports
// were not written since: uint32 0x10000, int32 count, the day indexes.
void fn_v_SaveTouchedDaysFile(const std::string& path, const khash_map<int32_t, int32_t>& days);
// Adds the file's days to days (value 1). False when it does not exist.
bool fn_b_LoadTouchedDaysFile(const std::string& path, khash_map<int32_t, int32_t>& days);

// What a run stopped at the start of a day leaves the next run besides
// the files: the search phrases of the visits carried into the day
// (visitor key -> search-engine index and phrase) and the table sizes the
// day's maps had when it opened, so that the next run fills the day in the
// same order (a cleared map keeps its size; the order decides ties).
struct CCarriedPhrase {
    std::string visitor;
    int32_t engine = 0;
    std::string phrase;
};
struct CCarriedDayState {
    int32_t dayIdx = 0;  // the day they were carried into; 0 none
    kvector<CCarriedPhrase> entries;
    kvector<uint32_t> tableSizes;  // fn_x_GetDayTableSizes (PeriodCache.h)
};

// "carry.dat": uint32 0x10000, int32 day, int32 count, then per entry the
// visitor key, int32 engine and the phrase; int32 count and the table
// sizes.
void fn_v_SaveCarriedDayFile(const std::string& path, const CCarriedDayState& carried);
// False when the file does not exist (carried empty).
bool fn_b_LoadCarriedDayFile(const std::string& path, CCarriedDayState& carried);

// "starts.dat": uint32 0x10000, int32 count, then per day (ascending) the
// int32 day index and its read states (LogFileItem.h, with head lengths).
// A database without the file knows no day's start.
void fn_v_SaveDayStartsFile(const std::string& path, const kvector<CDayStart>& starts);
// Replaces starts; false when the file does not exist (starts empty).
bool fn_b_LoadDayStartsFile(const std::string& path, kvector<CDayStart>& starts);
