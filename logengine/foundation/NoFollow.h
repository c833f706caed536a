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

#include <memory>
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

// Opens root/relative as a folder for openat. root is opened as
// fn_i_OpenFolderHeld opens it (as given, unless a folder is held there);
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

// Holds a folder open while it lives. A path at or below a held folder that
// the functions below or CheckedFile.h are given is reached from the held
// descriptor, the parts between walked with O_NOFOLLOW | O_DIRECTORY: a
// folder swapped for a link after it was held is never followed, and what is
// written there lands in the folder held. The innermost held folder serves;
// paths are compared as texts (lexically normalised).
//
// Thread-safety: the table of held folders is process-wide and locked; a
// descriptor stays open while a lookup uses it.
class CHeldFolder {
public:
    CHeldFolder() = default;
    ~CHeldFolder() { mfn_v_Release(); }
    CHeldFolder(const CHeldFolder&) = delete;
    CHeldFolder& operator=(const CHeldFolder&) = delete;

    // Holds the open folder fd (owned from then on) as path, letting go of
    // the folder held before.
    // REQUIRES: fd >= 0.
    void mfn_v_Hold(int fd, const std::string& path);
    void mfn_v_Release();
    bool mfn_b_IsHeld() const { return m_pEntry != nullptr; }

private:
    std::shared_ptr<struct CHeldEntry> m_pEntry;
};

// folder opened for openat: from the innermost held folder at or above it,
// else opened as given. -1 with errno and error "<path up to the part>:
// <reason>" (kLinkRefusedText for a link below a held folder).
int fn_i_OpenFolderHeld(const std::string& folder, std::string& error);

// The folder of a path opened for the *at calls (fn_i_OpenFolderHeld; "."
// for a path without "/"; for a file right in a held folder, the held
// descriptor itself, kept open while this lives) and the path's last part.
class CEntryAt {
public:
    explicit CEntryAt(const std::string& path);
    ~CEntryAt();
    CEntryAt(const CEntryAt&) = delete;
    CEntryAt& operator=(const CEntryAt&) = delete;

    bool mfn_b_IsOpen() const { return m_iFolderFd >= 0; }
    int mfn_i_FolderFd() const { return m_iFolderFd; }
    const char* mfn_pch_Name() const { return m_sName.c_str(); }
    // When the folder did not open: its errno, and the reason for a message
    // naming the path (the part named too when it is a link).
    int mfn_i_Error() const { return m_iError; }
    const std::string& mfn_s_Reason() const { return m_sReason; }

private:
    int m_iFolderFd = -1;
    std::shared_ptr<struct CHeldEntry> m_pHeld;  // when m_iFolderFd is a held folder's own
    int m_iError = 0;
    std::string m_sName;
    std::string m_sReason;
};

// openat(flags | O_NOFOLLOW | O_CLOEXEC, mode) of path's last part in its
// folder (CEntryAt): -1 with errno and, when error is given,
// "<path>: <reason>" (the part named for a link above it).
int fn_i_OpenHeld(const std::string& path, int flags, mode_t mode = 0, std::string* error = nullptr);

// unlinkat of path's last part in its folder (CEntryAt): a link is removed
// itself. True when it is gone (also when it was missing), else errno set.
bool fn_b_UnlinkHeld(const std::string& path);
