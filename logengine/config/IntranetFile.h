// Copyright (c) Kurmo Rivex developers.
//
// Intranet files (".icml"): the intranet departments in the ".ml" format
// under one top node "intranet", whose content is what CIntranetOption
// writes into the main configuration file. Writing is atomic (temporary
// file and rename); reading treats the file as outside input: the size
// and record-count caps below and the reader's nesting cap apply, and
// every failure is logged, never thrown.
//
// Stateless functions; thread-safe as long as no two calls use one path.
#pragma once

#include <cstdint>
#include <string>

#include "config/IntranetOption.h"

// The top node of an intranet file.
inline constexpr const char* kIntranetFileNode = "intranet";
// Files larger than this are refused.
inline constexpr uint64_t kMaxIntranetFileSize = 16u * 1024 * 1024;
// Files with more records than this are refused.
inline constexpr size_t kMaxIntranetFileRecords = 100000;

// Writes records into path; the old file at path stays untouched unless
// the whole file is written. True when written; false after a failure
// line naming path and the reason (event log and standard error). Never
// throws.
bool fn_b_SaveIntranetFile(const std::string& path, const kvector<CIPRecord>& records);

// Reads the records of the first top-level "intranet" node of path into
// records, in file order. False after an error line when the file cannot
// be read or parsed, is too large, holds no such node, holds too many
// records, or a record does not load; records is then unchanged. Never
// throws.
bool fn_b_LoadIntranetFile(const std::string& path, kvector<CIPRecord>& records);
