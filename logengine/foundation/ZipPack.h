// Copyright (c) Kurmo Rivex developers.
//
// Packing the files of a mailed report into one zip archive (minizip's
// writer, deflate at level 9). Reading zipped logs lives with the log
// readers, not here.
//
// Thread-safety: no shared state; any thread may pack, each into its own
// archive.
#pragma once

#include <string>

#include "foundation/KContainers.h"

// Writes a new archive at zipPath (replacing any file there) holding every
// file of files, in order, each under its name without folders (text after
// the last "/" or "\") and with its modification time in local time (times
// before 1980-01-01 are stored as 1980-01-01 00:00:00; DOS times keep even
// seconds). An empty list gives an empty archive.
// True when every file was written and the archive closed. False after an
// "ERROR!" line when the archive cannot be created, a file cannot be read,
// or any write or close fails; no archive is then left at zipPath.
// Never throws.
bool fn_b_PackFilesIntoZipFile(const std::string& zipPath, const kvector<std::string>& files);
