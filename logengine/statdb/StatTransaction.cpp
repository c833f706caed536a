// Copyright (c) Kurmo Rivex developers.
#include "statdb/StatTransaction.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "foundation/EventLog.h"
#include "foundation/KArchive.h"
#include "foundation/KContainers.h"
#include "foundation/KException.h"
#include "foundation/NoFollow.h"

namespace {

// 2: the written files are named by their versions.
constexpr uint32_t kCommitRecordVersion = 2;

// What a commit makes visible.
struct CCommitRecord {
    bool clearAll = false;
    std::map<std::string, std::string> written;  // name -> its version in the journal
    // Shares no name with written in a record built by a run: mfn_s_WritePath takes a name out of
    // the removed set, and mfn_v_Remove takes it out of the written map.
    std::set<std::string> removed;
};

std::string fn_s_Join(const std::string& folder, const std::string& name) { return folder + "/" + name; }

// The names of the files (not folders) directly in folder. Throws
// CKFatalException when the folder cannot be read.
kvector<std::string> fn_x_ListFiles(const std::string& folder) {
    kvector<std::string> names;
    std::string error;
    const int fd = fn_i_OpenFolderHeld(folder, error);
    // Once fdopendir succeeds the stream owns the descriptor and closedir closes both. When it
    // fails the descriptor is still this function's to close.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(fd < 0 ? nullptr : ::fdopendir(fd), ::closedir);
    if (!dir) {
        // Copied first, because close may overwrite errno before the message is built.
        const int reason = errno;
        if (fd >= 0) ::close(fd);
        KTHROW_FATAL(fn_s_Format("failed in listing %s: %s", folder.c_str(), fn_s_FileErrorText(reason).c_str()));
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        struct stat st;
        // Without following links, a link to a folder is listed as an entry of its own instead of
        // being skipped as a folder.
        if (name != "." && name != ".." && ::fstatat(::dirfd(dir.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISDIR(st.st_mode))
            names.push_back(name);
    }
    return names;
}

// True when path names an entry (a link counts as itself).
bool fn_b_EntryExists(const std::string& path) {
    const CEntryAt entry(path);
    return entry.mfn_b_IsOpen() &&
           ::faccessat(entry.mfn_i_FolderFd(), entry.mfn_pch_Name(), F_OK, AT_SYMLINK_NOFOLLOW) == 0;
}

// Removes the files directly in folder (a missing folder has none).
void fn_v_EmptyFolder(const std::string& folder) {
    if (!fn_b_IsDir(folder)) return;
    for (const std::string& name : fn_x_ListFiles(folder)) fn_v_RemoveFile(fn_s_Join(folder, name));
}

// Throws (CKException: damage of the record) unless name is a plain file
// name: a record never reaches outside its folders.
void fn_v_CheckName(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        KTHROW_SERIOUS("damaged commit record: a name that is not a file name");
}

// Bounds a count before it drives a loop: at most one entry per four bytes left. With 36 bytes
// left, 9 passes and 10 is refused, as is any negative count.
int32_t fn_i_ReadCount(CKArchive& ar) {
    int32_t count = 0;
    ar >> count;
    if (count < 0 || count > ar.mfn_i64_BytesLeft() / 4) KTHROW_SERIOUS("damaged commit record: a count it cannot hold");
    return count;
}

void fn_v_WriteRecord(CKArchive& ar, const CCommitRecord& record) {
    const uint8_t clearAll = record.clearAll ? 1 : 0;
    ar << kCommitRecordVersion;
    ar.Write(&clearAll, 1);
    ar << static_cast<int32_t>(record.written.size());
    for (const auto& [name, version] : record.written) {
        ar.WriteString(name);
        ar.WriteString(version);
    }
    ar << static_cast<int32_t>(record.removed.size());
    for (const std::string& name : record.removed) ar.WriteString(name);
}

void fn_v_ReadRecord(CKArchive& ar, CCommitRecord& record) {
    uint32_t version = 0;
    uint8_t clearAll = 0;
    ar >> version;
    // Tested before the rest is read, since the layout and meaning of what follows depend on it.
    if (version != kCommitRecordVersion) KTHROW_SERIOUS(fn_s_Format("unknown commit record version %u", version));
    ar.Read(&clearAll, 1);
    record.clearAll = clearAll != 0;
    std::string name;
    std::string file;
    for (int32_t i = fn_i_ReadCount(ar); i > 0; --i) {
        ar.ReadString(name);
        ar.ReadString(file);
        // Both strings become parts of paths in fn_v_Apply, so something like "../x" has to be
        // stopped here, before any file is renamed or removed.
        fn_v_CheckName(name);
        fn_v_CheckName(file);
        record.written[name] = file;
    }
    for (int32_t i = fn_i_ReadCount(ar); i > 0; --i) {
        ar.ReadString(name);
        fn_v_CheckName(name);
        record.removed.insert(name);
    }
}

// Makes the record's state the folder's: idempotent, so that it can be
// repeated after a crash in its middle.
void fn_v_Apply(const std::string& folder, const std::string& journal, const CCommitRecord& record) {
    if (record.clearAll) {
        // Names about to be written are spared: on a repeated pass the file in the folder may
        // already be the new version, with no staged copy left to replace it.
        for (const std::string& name : fn_x_ListFiles(folder))
            if (fn_b_IsStatisticsFileName(name) && !record.written.count(name)) fn_v_RemoveFile(fn_s_Join(folder, name));
    }
    for (const std::string& name : record.removed) fn_v_RemoveFile(fn_s_Join(folder, name));
    for (const auto& [name, version] : record.written) {
        const std::string staged = fn_s_Join(journal, version);
        // A missing staged file means an earlier pass already renamed it. If a crash came after
        // the first of two renames, the repeat skips that one and does the second.
        if (fn_b_EntryExists(staged)) fn_v_RenameFile(staged, fn_s_Join(folder, name));
    }
    // Callers delete the commit record right after this returns, so the renames and removals must
    // be durable first; otherwise a crash could leave neither the changes nor the record to redo
    // them from.
    fn_v_SyncFolder(folder);
}

}  // namespace

CStatTransaction::~CStatTransaction() { mfn_v_Close(); }

std::string CStatTransaction::mfn_s_Journal() const { return fn_s_Join(m_sFolder, kStatJournalFolder); }

std::string CStatTransaction::mfn_s_VersionPath(const std::string& version) const {
    return fn_s_Join(mfn_s_Journal(), version);
}

// Closes any earlier use of the object, holds the folder, takes the lock, recovers, then holds the
// journal. The lock must precede recovery, because recovery empties the journal, which could
// otherwise be in use by a live run.
void CStatTransaction::mfn_v_Open(const std::string& folder, int32_t waitSeconds, const std::function<bool()>& stopped) {
    mfn_v_Close();
    // Its files are written, moved aside and removed: never through a link.
    if (fn_b_IsSymLink(folder)) KTHROW_FATAL(fn_s_Format("failed in opening %s: %s", folder.c_str(), kLinkRefusedText));
    std::string error;
    // Held from here on: a folder swapped for a link later is not followed.
    const int folderFd = fn_i_OpenFolderHeld(folder, error);
    if (folderFd < 0) KTHROW_FATAL("failed in opening " + error);
    m_xFolder.mfn_v_Hold(folderFd, folder);
    m_sFolder = folder;
    const std::string lockPath = fn_s_Join(folder, kStatLockFileName);
    // A single try without waiting, so that the message about waiting is logged only when another
    // run really holds the lock.
    switch (m_xLock.mfn_e_Lock(lockPath, 0, nullptr)) {
        case CFileLock::eLocked: break;
        case CFileLock::eFailed:
            KTHROW_FATAL(
                fn_s_Format("failed in locking %s: %s", lockPath.c_str(), fn_s_FileErrorText(m_xLock.mfn_i_Error()).c_str()));
        case CFileLock::eBusy:
            if (waitSeconds > 0) {
                fn_v_LogEventMsg("the statistics database %s is in use by another analysis; waiting up to %d seconds",
                                 folder.c_str(), static_cast<int>(waitSeconds));
                if (m_xLock.mfn_e_Lock(lockPath, waitSeconds, stopped) == CFileLock::eLocked) break;
            }
            KTHROW_FATAL(fn_s_Format("the statistics database %s is in use by another analysis of the profile",
                                     folder.c_str()));
    }
    fn_v_Recover(folder);
    // Possible only after fn_v_Recover, which creates the journal folder when there is none.
    const int journalFd = fn_i_OpenFolderHeld(mfn_s_Journal(), error);
    if (journalFd < 0) KTHROW_FATAL("failed in opening the journal " + error);
    m_xJournal.mfn_v_Hold(journalFd, mfn_s_Journal());
}

void CStatTransaction::fn_v_Recover(const std::string& folder) {
    const std::string journal = fn_s_Join(folder, kStatJournalFolder);
    // A link there is refused: the journal's files are removed below.
    const bool existed = fn_b_IsSymLink(journal) || fn_b_IsDir(journal);
    std::string error;
    if (!fn_b_MakeFoldersBelow(folder, kStatJournalFolder, 0777, error))
        KTHROW_FATAL("failed in opening the journal " + error);
    // A journal folder created just now holds neither a record nor leftovers.
    if (!existed) return;
    const std::string recordPath = fn_s_Join(journal, kStatCommitFileName);
    CCommitRecord record;
    bool committed = false;
    try {
        committed = fn_b_ReadCheckedFile(recordPath, [&record](CKArchive& ar) { fn_v_ReadRecord(ar, record); });
    } catch (const CKDamagedFileException& e) {
        // Written whole and synced before any rename: damage here is the
        // disk's. Which state the folder is in cannot be told.
        KTHROW_FATAL(fn_s_Format("%s; the statistics database %s cannot be brought back to a committed state",
                                 e.what(), folder.c_str()));
    }
    if (committed) {
        fn_v_LogEventMsg("finishing the commit cut short in %s", folder.c_str());
        fn_v_Apply(folder, journal, record);
        // Removed only after fn_v_Apply has finished; a crash before this line makes the next open
        // apply the same record again.
        fn_v_RemoveFile(recordPath);
    }
    // What an uncommitted run left.
    fn_v_EmptyFolder(journal);
}

// The run's own version is looked up first, so a file written anew after mfn_v_ClearAll is
// readable although the clear-all flag hides the folder's copy. Names that are not statistics
// files stay readable from the folder even then.
std::string CStatTransaction::mfn_s_ReadPath(const std::string& name) const {
    const auto current = m_mapCurrent.find(name);
    if (current != m_mapCurrent.end()) return mfn_s_VersionPath(current->second);
    if (m_setRemoved.count(name) || (m_bClearAll && fn_b_IsStatisticsFileName(name))) return std::string();
    return fn_s_Join(m_sFolder, name);
}

// Must run before the maps are changed. Only the first change after a savepoint is noted; a later
// one would overwrite the saved state with an intermediate one. An empty saved version means the
// name had none in the journal.
void CStatTransaction::mfn_v_NoteChange(const std::string& name) {
    if (!m_bSavepoint || m_mapChangedSinceSave.count(name)) return;
    CSaved& saved = m_mapChangedSinceSave[name];
    const auto current = m_mapCurrent.find(name);
    if (current != m_mapCurrent.end()) saved.version = current->second;
    saved.removed = m_setRemoved.count(name) != 0;
}

void CStatTransaction::mfn_v_UnlinkVersion(const std::string& version) const {
    if (!version.empty() && !m_sFolder.empty()) fn_b_UnlinkHeld(mfn_s_VersionPath(version));
}

void CStatTransaction::mfn_v_DropVersion(const std::string& name, const std::string& version) {
    const auto saved = m_mapChangedSinceSave.find(name);
    if (m_bSavepoint && saved != m_mapChangedSinceSave.end() && saved->second.version == version) return;
    mfn_v_UnlinkVersion(version);
}

void CStatTransaction::mfn_v_ForgetSavepointVersions() {
    for (const auto& [name, saved] : m_mapChangedSinceSave) {
        const auto current = m_mapCurrent.find(name);
        // A saved version that is current again is still part of the transaction, so its file must
        // stay.
        if (current == m_mapCurrent.end() || current->second != saved.version) mfn_v_UnlinkVersion(saved.version);
    }
    m_mapChangedSinceSave.clear();
}

// Each call gives a fresh file name and registers it at once, before the caller has written
// anything, so the caller must create that file or the commit will name one that is missing. The
// appended number also keeps a version from being called "commit", the record's own name.
std::string CStatTransaction::mfn_s_WritePath(const std::string& name) {
    mfn_v_CheckFinished();
    mfn_v_NoteChange(name);
    const std::string version = name + "." + std::to_string(m_u64NextVersion++);
    const auto current = m_mapCurrent.find(name);
    if (current != m_mapCurrent.end()) {
        mfn_v_DropVersion(name, current->second);
        current->second = version;
    } else {
        m_mapCurrent.emplace(name, version);
    }
    m_setRemoved.erase(name);
    return mfn_s_VersionPath(version);
}

// The name stays in the removed set even if the folder has no such file, so this alone counts as a
// change to commit.
void CStatTransaction::mfn_v_Remove(const std::string& name) {
    mfn_v_NoteChange(name);
    const auto current = m_mapCurrent.find(name);
    if (current != m_mapCurrent.end()) {
        mfn_v_DropVersion(name, current->second);
        m_mapCurrent.erase(current);
    }
    m_setRemoved.insert(name);
}

// The rollback also drops a savepoint taken earlier, so the state before this call cannot be
// brought back.
void CStatTransaction::mfn_v_ClearAll() {
    mfn_v_Rollback();
    m_bClearAll = true;
}

// Copies no file and no map: only the clear-all flag is saved now, and names are noted later as
// they change. Versions kept just for the previous savepoint are deleted.
void CStatTransaction::mfn_v_Savepoint() {
    mfn_v_ForgetSavepointVersions();
    m_bSavedClearAll = m_bClearAll;
    m_bSavepoint = true;
}

// Undoes only the names noted since the savepoint; the others have not changed. The savepoint
// stays in force with an empty change list, so it can be returned to again.
void CStatTransaction::mfn_v_RollbackToSavepoint() {
    for (const auto& [name, saved] : m_mapChangedSinceSave) {
        const auto current = m_mapCurrent.find(name);
        if (current != m_mapCurrent.end() && current->second != saved.version) mfn_v_UnlinkVersion(current->second);
        // The name had no version at the savepoint, so it leaves the map; an empty entry would
        // make mfn_s_ReadPath return the journal folder's path.
        if (saved.version.empty())
            m_mapCurrent.erase(name);
        else
            m_mapCurrent[name] = saved.version;
        if (saved.removed)
            m_setRemoved.insert(name);
        else
            m_setRemoved.erase(name);
    }
    m_mapChangedSinceSave.clear();
    m_bClearAll = m_bSavedClearAll;
}

void CStatTransaction::mfn_v_DropSavepoint() {
    mfn_v_ForgetSavepointVersions();
    m_bSavepoint = false;
    m_bSavedClearAll = false;
}

void CStatTransaction::mfn_v_Commit() {
    mfn_v_CheckFinished();
    if (!mfn_b_HasChanges()) return;
    const std::string journal = mfn_s_Journal();
    // Files kept only for the savepoint go now; the record does not name them.
    mfn_v_DropSavepoint();
    CCommitRecord record;
    record.clearAll = m_bClearAll;
    record.written = m_mapCurrent;
    record.removed = m_setRemoved;
    // The contents must be durable before a record names them, or a crash could let recovery
    // rename incomplete files into the folder.
    for (const auto& [name, version] : record.written) fn_v_SyncFile(mfn_s_VersionPath(version));
    {
        CCheckedFileWriter writer(fn_s_Join(journal, kStatCommitFileName));
        CKArchive ar(&writer.mfn_x_File(), CKArchive::eStore);
        fn_v_WriteRecord(ar, record);
        writer.mfn_v_Commit(true);
    }
    // From here on the record names the staged files: a failure below is
    // finished by the next open, so nothing may roll them back, and this
    // object takes no further change before it is opened again.
    m_mapCurrent.clear();
    m_setRemoved.clear();
    m_bClearAll = false;
    m_bUnfinished = true;
    // Makes the record's directory entry durable before the first rename changes the folder.
    // Otherwise a crash could leave some files renamed and no record to finish the rest.
    fn_v_SyncFolder(journal);
    fn_v_Apply(m_sFolder, journal, record);
    fn_v_RemoveFile(fn_s_Join(journal, kStatCommitFileName));
    m_bUnfinished = false;
}

// A rollback does not lift this state; mfn_v_Close does, and mfn_v_Open begins with it.
void CStatTransaction::mfn_v_CheckFinished() const {
    if (m_bUnfinished)
        KTHROW_FATAL(fn_s_Format("the last commit in %s is not finished: the statistics database must be opened again",
                                 m_sFolder.c_str()));
}

// The savepoint goes first, while m_mapCurrent still tells which saved versions are current; the
// loop then deletes the current ones.
void CStatTransaction::mfn_v_Rollback() {
    mfn_v_DropSavepoint();
    for (const auto& [name, version] : m_mapCurrent) mfn_v_UnlinkVersion(version);
    m_mapCurrent.clear();
    m_setRemoved.clear();
    m_bClearAll = false;
}

// The rollback deletes journal files, so it comes while the lock and both folders are still held.
// Closing twice is harmless, as the maps are empty by then.
void CStatTransaction::mfn_v_Close() {
    mfn_v_Rollback();
    m_xLock.mfn_v_Unlock();
    m_xJournal.mfn_v_Release();
    m_xFolder.mfn_v_Release();
    m_bUnfinished = false;
}
