// Copyright (c) Kurmo Rivex developers.
//
// CStatTransaction: the one run that may change a statistics database
// folder, and its changes until they are committed together.
//
// Opening takes an exclusive lock on the folder's "db.lock" (other runs of
// any process wait or are refused), then brings the folder back to its last
// committed state. A run writes every new version of a file into the
// folder's "journal" subfolder, each under a name of its own
// ("<name>.<number>"), and reads its own versions back from there; the
// folder itself keeps the committed state. A commit syncs the new
// versions, writes the commit record "journal/commit" (which names them;
// synced, then the journal folder), renames every new version into the
// folder, removes what the run removed, syncs the folder and deletes the
// record. A crash before the record is durable loses the run; a crash after
// it is finished by the next open, which repeats the renames and removals
// (they are idempotent). A savepoint costs no file operation: versions stay
// until neither the transaction nor its savepoint names them.
//
// Failures throw CKFatalException naming the file and the reason (after a
// KREPORT_SERIOUS line); the folder then still holds a committed state.
//
// While open, the folder and its journal are held (NoFollow.h): every file
// of theirs is reached from their descriptors, never through a link swapped
// in for them.
//
// Thread-safety: one object belongs to one thread; the lock keeps other
// processes (and other objects of this one) away from the folder.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "foundation/CheckedFile.h"
#include "foundation/FileUtil.h"
#include "foundation/NoFollow.h"

// The lock and journal names are FileUtil.h's (the folder's removal knows
// them too).
constexpr const char* kStatCommitFileName = "commit";

class CStatTransaction {
public:
    CStatTransaction() = default;
    // Rolls back and lets the lock go; never throws.
    ~CStatTransaction();
    CStatTransaction(const CStatTransaction&) = delete;
    CStatTransaction& operator=(const CStatTransaction&) = delete;

    // Locks folder (given without a trailing "/"; it must exist), waiting up
    // to waitSeconds for another run to end (0: one try; stopped ends the
    // wait early), recovers it and starts an empty transaction. Throws
    // CKFatalException when the lock cannot be had or the folder cannot be
    // recovered.
    void mfn_v_Open(const std::string& folder, int32_t waitSeconds, const std::function<bool()>& stopped);
    bool mfn_b_IsOpen() const { return m_xLock.mfn_b_IsLocked(); }

    // The path to read the file name from: the run's own new version when
    // it wrote one, "" when the run removed name (or started empty and did
    // not write it), else the folder's file (which may not exist).
    std::string mfn_s_ReadPath(const std::string& name) const;
    // The path to write the new version of name to; name becomes part of
    // the transaction.
    std::string mfn_s_WritePath(const std::string& name);
    // The commit removes name (a new version written before is dropped).
    void mfn_v_Remove(const std::string& name);
    // The run starts from an empty database: the folder's statistics files
    // are not read and are removed by the commit, unless written anew.
    void mfn_v_ClearAll();
    bool mfn_b_HasChanges() const { return m_bClearAll || !m_mapCurrent.empty() || !m_setRemoved.empty(); }

    // Makes every change visible at once (see above); nothing to do without
    // changes. The transaction is empty afterwards. Throws CKFatalException;
    // after a failure past the commit record (which the next open finishes)
    // the object takes no further write or commit until it is opened again.
    void mfn_v_Commit();
    // Drops the changes. Never throws.
    void mfn_v_Rollback();

    // Marks the transaction's state, so that mfn_v_RollbackToSavepoint can
    // bring it back. A later savepoint replaces it; commit and rollback drop
    // it. Throws CKFatalException.
    void mfn_v_Savepoint();
    // The transaction as it was at the savepoint. Throws CKFatalException.
    // REQUIRES: a savepoint was taken since the last commit or rollback.
    void mfn_v_RollbackToSavepoint();
    // Rollback, then the lock goes. Never throws.
    void mfn_v_Close();

    // Brings a folder back to its last committed state (the lock must be
    // held): finishes a commit whose record is there, removes every other
    // entry of the journal. Throws CKFatalException.
    static void fn_v_Recover(const std::string& folder);

private:
    // A name's state at the savepoint: its version then ("" none), and
    // whether the transaction removed it.
    struct CSaved {
        std::string version;
        bool removed = false;
    };

    std::string mfn_s_Journal() const;
    std::string mfn_s_VersionPath(const std::string& version) const;
    // Throws CKFatalException while a commit that failed after its record
    // waits for the next open to finish it.
    void mfn_v_CheckFinished() const;
    // Notes name's state before its first change since the savepoint.
    void mfn_v_NoteChange(const std::string& name);
    // Deletes the file of a version ("" none; nothing before the open).
    void mfn_v_UnlinkVersion(const std::string& version) const;
    // Deletes name's version unless the savepoint names it.
    void mfn_v_DropVersion(const std::string& name, const std::string& version);
    // Deletes the versions only the savepoint names and forgets its changes.
    void mfn_v_ForgetSavepointVersions();
    void mfn_v_DropSavepoint();

    std::string m_sFolder;
    // The folder and its journal, held while the transaction is open.
    CHeldFolder m_xFolder;
    CHeldFolder m_xJournal;
    CFileLock m_xLock;
    std::map<std::string, std::string> m_mapCurrent;  // name -> its new version's file in the journal
    std::set<std::string> m_setRemoved;
    bool m_bClearAll = false;
    bool m_bUnfinished = false;  // a commit failed after its record was written
    uint64_t m_u64NextVersion = 1;
    // The savepoint: the clear-all flag then, and the names changed since
    // with their state then.
    bool m_bSavepoint = false;
    bool m_bSavedClearAll = false;
    std::map<std::string, CSaved> m_mapChangedSinceSave;
};
