// Copyright (c) Kurmo Rivex developers.
//
// Writing and removing in the program's own folders (data, statistics,
// journal, report, event logs, temporary) without following a symbolic
// link planted there. Opens add O_NOFOLLOW, so a link at the last part of
// the path fails with ELOOP; folders are opened with O_NOFOLLOW |
// O_DIRECTORY and walked with openat/unlinkat, so a removal removes a link
// itself and never what it leads to. A root folder that the user or the
// program names (data, report, temporary folder) is trusted as given (it
// may itself be reached through a link); the "Below" functions reach what
// lies under it part by part from the root's descriptor, so a link at any
// level below the root is refused.
//
// Thread-safety: free functions over the file system; callable from any
// thread.
#pragma once

#include <sys/types.h>

#include <string>

// The reason given for a link met where the program writes or removes.
constexpr const char* kLinkRefusedText = "it is a symbolic link, which is not followed";

// The reason for errno error: kLinkRefusedText for ELOOP, strerror otherwise.
std::string fn_s_FileErrorText(int error);

// open(2) with O_NOFOLLOW and O_CLOEXEC added: -1 with errno (ELOOP when
// path is a symbolic link).
int fn_i_OpenNoFollow(const std::string& path, int flags, mode_t mode = 0);

// A folder opened for openat: -1 with errno (ELOOP for a link, ENOTDIR for
// something that is not a folder).
int fn_i_OpenFolderNoFollow(const std::string& path);

// True when path itself is a symbolic link (lstat).
bool fn_b_IsSymLink(const std::string& path);

// Removes path when it is a symbolic link, so that a new file can take its
// place; the link's target is untouched. True when a link was removed.
bool fn_b_RemoveIfLink(const std::string& path);

// Removes the entry name of the folder dirFd: a file or a link is unlinked,
// a folder is emptied the same way and removed. A missing entry counts as
// removed. False with error set (the path named) when something stays.
bool fn_b_RemoveTreeAt(int dirFd, const std::string& name, std::string& error);

// The same for path (its folder part is opened without following a link at
// its last part).
bool fn_b_RemoveTree(const std::string& path, std::string& error);

// Removes the folders directly under parent whose names begin with prefix,
// that belong to this user and whose lock file lockName (CFileLock) nobody
// holds; a folder without the lock file goes too unless lockRequired. Links
// are neither followed nor removed. Each folder is removed while the sweep
// holds its lock. False with error (the first folder that stays, or parent
// when it cannot be opened, also for a link) when something failed.
bool fn_b_SweepUnlockedFolders(const std::string& parent, const std::string& prefix, const std::string& lockName,
                               bool lockRequired, std::string& error);

// Makes folder (mode, less the umask) when missing and checks that it is a
// folder and not a link. False with error "<folder>: <reason>" otherwise.
bool fn_b_MakeOwnFolder(const std::string& folder, mode_t mode, std::string& error);

// Opens root/relative as a folder for openat. root is opened as given;
// each part of relative is opened from the one above it with O_NOFOLLOW |
// O_DIRECTORY, made first (mode, less the umask) when make is set. Empty
// parts and "." are skipped; an empty relative opens root. -1 with error
// "<path up to the part>: <reason>" (kLinkRefusedText for a link; ".." is
// refused too) and errno set otherwise.
int fn_i_OpenFolderBelow(const std::string& root, const std::string& relative, bool make, mode_t mode,
                         std::string& error);

// fn_i_OpenFolderBelow with make for every folder of relative, the last one
// closed again: true when root/relative is a folder reached without a link.
bool fn_b_MakeFoldersBelow(const std::string& root, const std::string& relative, mode_t mode, std::string& error);

// Opens root/relative: its folders as fn_i_OpenFolderBelow (not made), its
// last part with openat(flags | O_NOFOLLOW | O_CLOEXEC, mode). -1 with
// errno and error as there otherwise.
int fn_i_OpenBelow(const std::string& root, const std::string& relative, int flags, mode_t mode, std::string& error);

// The part of path below root (both taken lexically, a final "/" or not),
// without a leading "/"; "" for root itself. False when path is not root
// or below it.
bool fn_b_PathBelow(const std::string& root, const std::string& path, std::string& relative);
