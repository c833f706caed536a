// Copyright (c) Kurmo Rivex developers.
//
// The schedule that the desktop program and the schedule service share:
// CScheduleData (the items of ScheduleItem.h, the service account
// CScheduleOptionData and a debug flag), its file "schedule.ml" in the data
// folder, and the advisory lock under which both programs change that file.
//
// The file is replaced atomically (temporary file + rename, mode 0600), so a
// reader always sees a whole file and needs no lock. A writer that changes
// what is in the file holds CScheduleFileLock for the whole read, change and
// save (fn_b_UpdateScheduleData does all three), so neither program loses the
// other's changes.
//
// Thread-safety: the records hold no lock; their owner serialises access.
// The lock excludes other processes and other lock objects of this process.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/ScheduleItem.h"

class CConfigNode;

// The account the schedule service runs under.
class CScheduleOptionData {
public:
    virtual ~CScheduleOptionData();

    // Writes "mode", "user", and "password" enciphered with the user name as
    // key (PasswordCipher.h; stored as typed when the user is empty). True;
    // a failed write throws CKException.
    bool mfn_b_Save(CConfigNode* node) const;
    // Requires "mode", "user", "password"; the password is deciphered with
    // the user name just read. False after an error line naming the missing
    // key (never the value).
    bool mfn_b_Load(CConfigNode* node);

    bool operator==(const CScheduleOptionData& other) const = default;

    int32_t m_iMode = 0;  // 0 the local system account, 1 the account in m_sUser
    std::string m_sUser;
    std::string m_sPassword;  // plain in memory; never logged
};

class CScheduleData {
public:
    // No items, mode 0 with empty user and password, debug mode off.
    void mfn_v_Clear();

    // Writes into the root node of the file: one "scheduleitem" node per
    // item, the "option" node, then "debugmode". True; false after an error
    // line when a part fails; a failed write throws CKException.
    bool mfn_b_Save(CConfigNode* node) const;
    // Clears, then loads every "scheduleitem" node in file order, requires
    // "option" and reads "debugmode" (false when absent). False after an
    // error line when an item or the option fails or "option" is missing;
    // the data is then partly loaded (fn_b_LoadScheduleData clears it).
    // May throw CKException on a damaged time value.
    bool mfn_b_Load(CConfigNode* node);

    // The item with that id; NULL when there is none. Owned by the list,
    // valid until the list changes.
    CScheduleItem* mfn_p_FindItem(int32_t id);

    bool operator==(const CScheduleData& other) const = default;

    std::vector<CScheduleItem> m_vItems;
    CScheduleOptionData m_option;
    bool m_bDebugMode = false;
};

// path: the data folder followed by "schedule.ml".
// Reads the file into data. False (and data cleared) when the file cannot be
// read or parsed ("failed in loading schedule config data" for a record that
// fails to load; "exception catched" and the message for a CKException).
// Never throws.
bool fn_b_LoadScheduleData(const std::string& path, CScheduleData& data);
// Rewrites the whole file atomically with mode 0600. False after
// "failed in saving schedule config data" or "exception catched" lines; the
// old file is then untouched. Never throws. Takes no lock: a caller that
// changes the file holds CScheduleFileLock (see above).
bool fn_b_SaveScheduleData(const std::string& path, const CScheduleData& data);

// An exclusive flock on "<path>.lock" (made with mode 0600 when missing)
// for the life of the object; blocks until the lock is free. Not
// re-entrant: a second lock object on the same path in the same thread
// deadlocks.
class CScheduleFileLock {
public:
    explicit CScheduleFileLock(const std::string& path);
    ~CScheduleFileLock();
    CScheduleFileLock(const CScheduleFileLock&) = delete;
    CScheduleFileLock& operator=(const CScheduleFileLock&) = delete;

    // False when the lock file could not be opened or locked (an error line
    // was logged); the holder then works without the lock.
    bool mfn_b_IsLocked() const { return m_iFd >= 0; }

private:
    int m_iFd = -1;
};

// Under CScheduleFileLock: loads the file (a missing file gives an empty
// schedule), calls change on the data and, when it returns true, saves. The
// data after the call is what the file holds. False without saving when the
// file exists but does not load, the lock cannot be had, change returns
// false or the save fails. change must not take the lock itself. Never
// throws unless change does (the lock is released either way).
bool fn_b_UpdateScheduleData(const std::string& path, CScheduleData& data,
                             const std::function<bool(CScheduleData&)>& change);
