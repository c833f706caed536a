// Copyright (c) Kurmo Rivex developers.
#include "statdb/StatTransaction.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "foundation/EventLog.h"
#include "foundation/KArchive.h"
#include "foundation/KContainers.h"
#include "foundation/KException.h"

namespace {

constexpr uint32_t kCommitRecordVersion = 1;

// What a commit makes visible.
struct CCommitRecord {
    bool clearAll = false;
    std::set<std::string> written;
    std::set<std::string> removed;
};

std::string fn_s_Join(const std::string& folder, const std::string& name) { return folder + "/" + name; }

// The names of the files (not folders) directly in folder. Throws
// CKFatalException when the folder cannot be read.
kvector<std::string> fn_v_ListFiles(const std::string& folder) {
    kvector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) KTHROW_FATAL(fn_s_Format("failed in listing %s: %s", folder.c_str(), std::strerror(errno)));
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        struct stat st;
        if (name != "." && name != ".." && ::lstat(fn_s_Join(folder, name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            names.push_back(name);
    }
    return names;
}

// A second name for the file from: a hard link, or a copy where the file
// system has none.
void fn_v_LinkOrCopy(const std::string& from, const std::string& to) {
    if (const int injected = fn_i_FileFault(EFileOp::eCreate, to.c_str()))
        KTHROW_FATAL(fn_s_Format("failed in creating %s: %s", to.c_str(), std::strerror(injected)));
    if (::link(from.c_str(), to.c_str()) == 0) return;
    if (errno != EPERM && errno != EXDEV && errno != EMLINK && errno != ENOTSUP && errno != EOPNOTSUPP)
        KTHROW_FATAL(fn_s_Format("failed in creating %s: %s", to.c_str(), std::strerror(errno)));
    std::error_code error;
    if (!std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error))
        KTHROW_FATAL(fn_s_Format("failed in creating %s: %s", to.c_str(), error.message().c_str()));
}

// Removes the files directly in folder (a missing folder has none).
void fn_v_EmptyFolder(const std::string& folder) {
    if (!fn_b_IsDir(folder)) return;
    for (const std::string& name : fn_v_ListFiles(folder)) fn_v_RemoveFile(fn_s_Join(folder, name));
}

void fn_v_WriteNames(CKArchive& ar, const std::set<std::string>& names) {
    ar << static_cast<int32_t>(names.size());
    for (const std::string& name : names) ar.WriteString(name);
}

void fn_v_ReadNames(CKArchive& ar, std::set<std::string>& names) {
    int32_t count = 0;
    ar >> count;
    if (count < 0 || count > ar.mfn_i64_BytesLeft() / 4) KTHROW_SERIOUS("damaged commit record: a count it cannot hold");
    std::string name;
    for (int32_t i = 0; i < count; ++i) {
        ar.ReadString(name);
        // Names only: a record never reaches outside its folder.
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
            KTHROW_SERIOUS("damaged commit record: a name that is not a file name");
        names.insert(name);
    }
}

// Makes the record's state the folder's: idempotent, so that it can be
// repeated after a crash in its middle.
void fn_v_Apply(const std::string& folder, const std::string& journal, const CCommitRecord& record) {
    if (record.clearAll) {
        for (const std::string& name : fn_v_ListFiles(folder))
            if (fn_b_IsStatisticsFileName(name) && !record.written.count(name)) fn_v_RemoveFile(fn_s_Join(folder, name));
    }
    for (const std::string& name : record.removed) fn_v_RemoveFile(fn_s_Join(folder, name));
    for (const std::string& name : record.written) {
        const std::string staged = fn_s_Join(journal, name);
        if (::access(staged.c_str(), F_OK) == 0) fn_v_RenameFile(staged, fn_s_Join(folder, name));
    }
    fn_v_SyncFolder(folder);
}

}  // namespace

CStatTransaction::~CStatTransaction() { mfn_v_Close(); }

std::string CStatTransaction::mfn_s_Journal() const { return fn_s_Join(m_sFolder, kStatJournalFolder); }

std::string CStatTransaction::mfn_s_SaveFolder() const { return fn_s_Join(mfn_s_Journal(), kStatSaveFolder); }

void CStatTransaction::mfn_v_Open(const std::string& folder, int32_t waitSeconds, const std::function<bool()>& stopped) {
    mfn_v_Close();
    m_sFolder = folder;
    const std::string lockPath = fn_s_Join(folder, kStatLockFileName);
    switch (m_xLock.mfn_e_Lock(lockPath, 0, nullptr)) {
        case CFileLock::eLocked: break;
        case CFileLock::eFailed:
            KTHROW_FATAL(fn_s_Format("failed in locking %s: %s", lockPath.c_str(), std::strerror(m_xLock.mfn_i_Error())));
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
}

void CStatTransaction::fn_v_Recover(const std::string& folder) {
    const std::string journal = fn_s_Join(folder, kStatJournalFolder);
    if (!fn_b_IsDir(journal)) {
        if (::mkdir(journal.c_str(), 0777) != 0 && errno != EEXIST)
            KTHROW_FATAL(fn_s_Format("failed in creating %s: %s", journal.c_str(), std::strerror(errno)));
        return;
    }
    const std::string recordPath = fn_s_Join(journal, kStatCommitFileName);
    CCommitRecord record;
    bool committed = false;
    try {
        committed = fn_b_ReadCheckedFile(recordPath, [&record](CKArchive& ar) {
            uint32_t version = 0;
            uint8_t clearAll = 0;
            ar >> version;
            if (version != kCommitRecordVersion) KTHROW_SERIOUS(fn_s_Format("unknown commit record version %u", version));
            ar.Read(&clearAll, 1);
            record.clearAll = clearAll != 0;
            fn_v_ReadNames(ar, record.written);
            fn_v_ReadNames(ar, record.removed);
        });
    } catch (const CKDamagedFileException& e) {
        // Written whole and synced before any rename: damage here is the
        // disk's. Which state the folder is in cannot be told.
        KTHROW_FATAL(fn_s_Format("%s; the statistics database %s cannot be brought back to a committed state",
                                 e.what(), folder.c_str()));
    }
    if (committed) {
        fn_v_LogEventMsg("finishing the commit cut short in %s", folder.c_str());
        fn_v_Apply(folder, journal, record);
        fn_v_RemoveFile(recordPath);
    }
    // What an uncommitted run left.
    fn_v_EmptyFolder(fn_s_Join(journal, kStatSaveFolder));
    for (const std::string& name : fn_v_ListFiles(journal)) fn_v_RemoveFile(fn_s_Join(journal, name));
}

std::string CStatTransaction::mfn_s_ReadPath(const std::string& name) const {
    if (m_setWritten.count(name)) return fn_s_Join(mfn_s_Journal(), name);
    if (m_setRemoved.count(name) || (m_bClearAll && fn_b_IsStatisticsFileName(name))) return std::string();
    return fn_s_Join(m_sFolder, name);
}

std::string CStatTransaction::mfn_s_WritePath(const std::string& name) {
    mfn_v_CheckFinished();
    if (m_bSavepoint) m_setChangedSinceSave.insert(name);
    m_setRemoved.erase(name);
    m_setWritten.insert(name);
    return fn_s_Join(mfn_s_Journal(), name);
}

void CStatTransaction::mfn_v_Remove(const std::string& name) {
    if (m_bSavepoint) m_setChangedSinceSave.insert(name);
    if (m_setWritten.erase(name) && !m_sFolder.empty()) ::unlink(fn_s_Join(mfn_s_Journal(), name).c_str());
    m_setRemoved.insert(name);
}

void CStatTransaction::mfn_v_ClearAll() {
    mfn_v_Rollback();
    m_bClearAll = true;
}

void CStatTransaction::mfn_v_Savepoint() {
    const std::string save = mfn_s_SaveFolder();
    if (!m_bSavepoint) {
        if (::mkdir(save.c_str(), 0777) != 0 && errno != EEXIST)
            KTHROW_FATAL(fn_s_Format("failed in creating %s: %s", save.c_str(), std::strerror(errno)));
        fn_v_EmptyFolder(save);
        // Every version written so far belongs to the savepoint.
        m_setChangedSinceSave = m_setWritten;
    }
    // Only what changed since the last savepoint needs a new link: the
    // others still name the same file.
    for (const std::string& name : m_setChangedSinceSave) {
        const std::string saved = fn_s_Join(save, name);
        fn_v_RemoveFile(saved);
        const std::string staged = fn_s_Join(mfn_s_Journal(), name);
        if (m_setWritten.count(name) && ::access(staged.c_str(), F_OK) == 0) fn_v_LinkOrCopy(staged, saved);
    }
    m_setChangedSinceSave.clear();
    m_setSavedWritten = m_setWritten;
    m_setSavedRemoved = m_setRemoved;
    m_bSavedClearAll = m_bClearAll;
    m_bSavepoint = true;
}

void CStatTransaction::mfn_v_RollbackToSavepoint() {
    const std::string save = mfn_s_SaveFolder();
    for (const std::string& name : m_setChangedSinceSave) {
        const std::string staged = fn_s_Join(mfn_s_Journal(), name);
        const std::string saved = fn_s_Join(save, name);
        if (m_setSavedWritten.count(name) && ::access(saved.c_str(), F_OK) == 0) {
            // The saved version becomes the staged one again; the savepoint
            // keeps a name for it.
            fn_v_RemoveFile(staged);
            fn_v_LinkOrCopy(saved, staged);
        } else {
            fn_v_RemoveFile(staged);
        }
    }
    m_setChangedSinceSave.clear();
    m_setWritten = m_setSavedWritten;
    m_setRemoved = m_setSavedRemoved;
    m_bClearAll = m_bSavedClearAll;
}

void CStatTransaction::mfn_v_DropSavepoint() {
    if (m_bSavepoint && !m_sFolder.empty()) {
        try {
            fn_v_EmptyFolder(mfn_s_SaveFolder());
        } catch (...) {
            // The next open empties it.
        }
    }
    m_bSavepoint = false;
    m_setSavedWritten.clear();
    m_setSavedRemoved.clear();
    m_bSavedClearAll = false;
    m_setChangedSinceSave.clear();
}

void CStatTransaction::mfn_v_Commit() {
    mfn_v_CheckFinished();
    if (!mfn_b_HasChanges()) return;
    const std::string journal = mfn_s_Journal();
    CCommitRecord record;
    record.clearAll = m_bClearAll;
    // A name written and then removed again was dropped from the written set.
    for (const std::string& name : m_setWritten) {
        const std::string staged = fn_s_Join(journal, name);
        if (::access(staged.c_str(), F_OK) == 0) {
            fn_v_SyncFile(staged);
            record.written.insert(name);
        }
    }
    record.removed = m_setRemoved;
    {
        CCheckedFileWriter writer(fn_s_Join(journal, kStatCommitFileName));
        CKArchive ar(&writer.mfn_x_File(), CKArchive::eStore);
        const uint8_t clearAll = record.clearAll ? 1 : 0;
        ar << kCommitRecordVersion;
        ar.Write(&clearAll, 1);
        fn_v_WriteNames(ar, record.written);
        fn_v_WriteNames(ar, record.removed);
        writer.mfn_v_Commit(true);
    }
    // From here on the record names the staged files: a failure below is
    // finished by the next open, so nothing may roll them back, and this
    // object takes no further change before it is opened again.
    mfn_v_DropSavepoint();
    m_setWritten.clear();
    m_setRemoved.clear();
    m_bClearAll = false;
    m_bUnfinished = true;
    fn_v_SyncFolder(journal);
    fn_v_Apply(m_sFolder, journal, record);
    fn_v_RemoveFile(fn_s_Join(journal, kStatCommitFileName));
    m_bUnfinished = false;
}

void CStatTransaction::mfn_v_CheckFinished() const {
    if (m_bUnfinished)
        KTHROW_FATAL(fn_s_Format("the last commit in %s is not finished: the statistics database must be opened again",
                                 m_sFolder.c_str()));
}

void CStatTransaction::mfn_v_Rollback() {
    mfn_v_DropSavepoint();
    if (!m_sFolder.empty())
        for (const std::string& name : m_setWritten) ::unlink(fn_s_Join(mfn_s_Journal(), name).c_str());
    m_setWritten.clear();
    m_setRemoved.clear();
    m_bClearAll = false;
}

void CStatTransaction::mfn_v_Close() {
    mfn_v_Rollback();
    m_xLock.mfn_v_Unlock();
    m_bUnfinished = false;
}
