// Copyright (c) Kurmo Rivex developers.
//
// Free functions for the file system and for path texts: file size and
// existence, the folder test, listing a folder by wildcard pattern, making
// folders with their parents, a new uniquely named folder, copying a folder
// tree, removing a statistics database folder, the temporary and download
// folders, the parts of a path, joining, safe file names, and the bounds of
// calendar quarters.
//
// Paths are byte strings. "/" is the separator of local paths; ":" is an
// ordinary character. The file-name part and extension helpers also accept
// "\" so that stored Windows-style names still split. Functions that take a
// separator use only that one. Every function catches the exceptions raised
// inside it, logs an "ERROR!" line (the exception's text, or "") and returns
// its neutral result: false, NULL, "" or -1.
//
// Thread-safety: all functions may be called from any thread; the folder
// functions race with other processes changing the same folders as any file
// system code does.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/KContainers.h"

class CKTime;

// ---- Files and folders

// Size in bytes from the file's status; -1 when it cannot be read, after a
// "file name: %d %d %d %s" line (stat result, errno twice, path; skipped for
// NULL) and an "ERROR!" line.
int64_t fn_i64_GetFileSize(const char* path);

// True when a file or folder of that name exists (status readable; a
// dangling symbolic link counts as absent). NULL gives false.
bool fn_b_IsFileExist(const char* path);
// The whole of path into bytes; false when it cannot be opened or read.
bool fn_b_ReadWholeFile(const std::string& path, std::string& bytes);

// True when path is a folder (symbolic links followed).
bool fn_b_IsDir(const std::string& path);

// Lists the entries of the folder part of pattern (before its last "/"; the
// current folder when there is none) whose names match the name part,
// files and folders alike, never "." and "..". Each result is the folder
// part (with its "/") followed by the entry's name; out is sorted by name
// without ASCII case, then by bytes. A name part with "*" or "?" matches as
// CFileNameSearchString does without case; one without them names one entry
// exactly (case-sensitive). out is emptied first.
// False, with an "ERROR!" line, when the folder cannot be read or nothing
// matches ("Invalid file find handle. "), or when reading it fails midway
// ("FindNextFile error."; out keeps what was found).
bool fn_b_FindFiles(const std::string& pattern, kvector<std::string>& out);

// Makes sure the folder dir exists, creating missing parents first (mode
// 0777 less the umask). True when dir is a folder afterwards. An empty
// path stands for the current folder: "ERROR!" line, true. A path of 4096
// bytes or more is refused (false).
bool fn_b_CheckDirectory(const char* dir);

// The same walk, appending each folder it creates (without a trailing "/")
// to created, outermost first. 0 on success (also for an empty path or an
// existing folder); -1 for NULL ("invalid parameters, null dir name"), a
// path of 2048 bytes or more, or a folder that cannot be created (also
// because a file has that name); a failing parent's result otherwise. Each
// failure logs an "ERROR!" line.
int CheckDirectory(const char* dir, kvector<std::string>& created);

// Creates a new folder under dir (made first when missing; "" means the
// current folder) named fn_s_GetValidFileName(name, ""), or that name
// followed by 1, 2, 3 ... when an entry of the name exists, and returns its
// path without a trailing "/". A failure to create it is not reported.
std::string fn_s_MakeUniquePath(const std::string& dir, const std::string& name);

// Copies the folder src with everything below it into dst, as dst/<last
// folder name of src>. Files are copied with their contents (symbolic links
// to files followed); symbolic links to folders are recreated as links, never
// followed. failIfExists true leaves existing target files untouched and
// logs each as a failed copy. A failed copy logs an "ERROR!" line and the
// walk goes on. False when src cannot be listed (also when it is empty) or
// when the target would lie inside src; true otherwise.
// REQUIRES: src is not empty.
bool fn_b_CopyDir(const std::string& src, const std::string& dst, bool failIfExists);

// The lock file and the journal folder of a statistics database folder
// (statdb/StatTransaction.h).
constexpr const char* kStatLockFileName = "db.lock";
constexpr const char* kStatJournalFolder = "journal";

// True for the file name of a statistics file: "main.dat", "live.dat",
// "tmp.dat", "ip.dat", "touched.dat", "carry.dat", "visits.dat", "starts.dat", the period cache
// "merged.dat", the report stamp "stamp.dat" and names beginning with "1" or "2" and ending with "dat".
bool fn_b_IsStatisticsFileName(const std::string& name);

// Deletes the statistics files of a database folder (the names above and
// their damaged copies "<name>.damaged...", its lock file and its journal
// folder), then removes the folder when nothing else is left. Refuses
// (false, "ERROR!" line) while a run holds the folder's lock.
// False for an empty dir (with an "ERROR!" line) or when the folder cannot be
// listed or is empty; true otherwise, whether or not the folder went. When
// dir lies below root (the data folder), it is reached from root part by
// part (NoFollow.h); a link at any level below root is refused (false, a
// failure line naming it) and nothing is removed through it.
bool fn_b_RemoveDir(const std::string& dir, const std::string& root = std::string());

// The process's private temporary folder, ending with "/": made with mkdtemp
// (mode 0700) under $TMPDIR (/tmp when unset or empty) on the first call,
// named kTempDirPrefix + 6 characters and locked for the process's life
// through its kTempLockFileName, and removed with its contents when the
// process that made it exits. Making it first removes this user's folders
// of that kind whose lock nobody holds (left by killed runs). "" (with an
// "ERROR!" line) when it cannot be made.
constexpr const char* kTempDirPrefix = "krvx.";
constexpr const char* kTempLockFileName = "krvx.lock";
// The removal of the unlocked folders of that kind alone (also done by
// fn_s_GetTempDir), for a run that may never make its own.
void fn_v_SweepTempDirs();
std::string fn_s_GetTempDir();

// The download folder of a log source: its cache location when the cache
// type is not 0, else fn_s_GetTempDir(). Takes the two fields of the
// source's download-cache record.
std::string fn_s_GetDownloadDir(int32_t cacheType, const std::string& cacheLocation);

// ---- Path texts

// The file-name part: the position after the last "/" or "\" that is
// followed by a character other than NUL, "/" and "\"; path itself when
// there is none. So "a/logs/" gives "logs/". NULL for NULL.
const char* fn_cp_cfPathFindFileName(const char* path);
// The same with sep as the only separator.
const char* fn_pch_cfPathFindFileName(const char* path, char sep);

// The text after the last "." that follows the last "/" or "\"; NULL when
// there is no such "." (or path is NULL). "a." gives "".
const char* fn_psz_GetExtFromFileName(const char* name);

// dir and file joined by exactly one sep: "" + f = f; "d/" + "" = "d/";
// "d/" + "/f" = "d/f"; "d" + "" = "d/"; "d" + "/f" = "d/f"; "d" + "f" = "d/f".
std::string fn_s_CombineDirFile(const std::string& dir, const std::string& file, char sep = '/');

// dir = path up to and including its last sep, file = the rest; without a
// sep dir is "" and file the whole path.
void fn_v_SplitPath2DirFileName(const std::string& path, std::string& dir, std::string& file, char sep = '/');

// out = path up to, not including, its last "/" (a "/" in the last position
// not counted); "" when there is no other "/", or path is shorter than two
// characters or NULL. "/a/b/" and "/a/b" give "/a".
void fn_v_GetParentDir(const char* path, std::string& out);

// text made safe as a file name: ASCII letters and digits, "-", bytes
// 128-255 and the bytes listed in extra are kept; any other byte adds "_"
// unless the output already ends with "_". "/" and NUL are never kept, even
// when extra lists them. A result of "", "." or ".." becomes "_".
std::string fn_s_GetValidFileName(const std::string& text, const std::string& extra);

// ---- Calendar quarters (engine times, see KTime.h)

// 00:00:00 of the first day and 23:59:59 of the last day of the calendar
// quarter that holds time.
void fn_v_GetQuarterTimeRange(const CKTime& time, int64_t& start, int64_t& end);
// The same for the quarter before it (October-December of the year before
// for a time in January-March).
void fn_v_GetPrevQuarterTimeRange(const CKTime& time, int64_t& start, int64_t& end);
