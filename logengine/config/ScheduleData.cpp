// Copyright (c) Kurmo Rivex developers.
#include "config/ScheduleData.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "config/ConfigNodeIO.h"
#include "foundation/CaughtException.h"
#include "foundation/ConfigFileManager.h"
#include "foundation/ConfigNode.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/NoFollow.h"
#include "foundation/PasswordCipher.h"

// ---- CScheduleOptionData ----

CScheduleOptionData::~CScheduleOptionData() = default;

// The password is enciphered under m_sUser, and that same user is written beside it, so changing
// the user means saving both values together.
bool CScheduleOptionData::mfn_b_Save(CConfigNode* node) const {
    node->mfn_b_AddIntValue("mode", m_iMode);
    node->mfn_b_AddStrValue("user", m_sUser);
    node->mfn_b_AddStrValue("password", fn_s_EncryptPassword(m_sPassword, m_sUser));
    return true;
}

bool CScheduleOptionData::mfn_b_Load(CConfigNode* node) {
    std::string stored;
    if (!fn_b_GetRequired(node, "mode", m_iMode) || !fn_b_GetRequired(node, "user", m_sUser) ||
        !fn_b_GetRequired(node, "password", stored))
        return false;
    // The user has been read by now, as the checks above run left to right and stop at the first
    // failure. The stored text goes through a local, so a missing key leaves m_sPassword as it
    // was.
    m_sPassword = fn_s_DecryptPassword(stored, m_sUser);
    return true;
}

// ---- CScheduleData ----

void CScheduleData::mfn_v_Clear() {
    // Resets the fields one by one, so a field added to CScheduleData or CScheduleOptionData needs
    // a line here too, or its old value survives a reload.
    m_vItems.clear();
    m_option.m_iMode = 0;
    m_option.m_sUser.clear();
    m_option.m_sPassword.clear();
    m_bDebugMode = false;
}

// Linear search in list order; if two items share an id, the earlier one is returned.
CScheduleItem* CScheduleData::mfn_p_FindItem(int32_t id) {
    for (CScheduleItem& item : m_vItems)
        if (item.m_iID == id) return &item;
    return nullptr;
}

bool CScheduleData::mfn_b_Save(CConfigNode* node) const {
    if (!fn_b_SaveChildNodes(node, "scheduleitem", m_vItems)) return false;
    if (!fn_b_SaveChildNode(node, "option", m_option)) {
        KLOG_ERROR("failed in saving option");
        return false;
    }
    fn_b_AddBoolValue(node, "debugmode", m_bDebugMode);
    return true;
}

bool CScheduleData::mfn_b_Load(CConfigNode* node) {
    mfn_v_Clear();
    if (!fn_b_LoadChildNodes(node, "scheduleitem", m_vItems)) return false;
    CConfigNode* option = node->mfn_p_FindChildNode("option", nullptr);
    if (!option) {
        KLOG_ERROR("missing node option");
        return false;
    }
    if (!m_option.mfn_b_Load(option)) {
        KLOG_ERROR("failed in loading option");
        return false;
    }
    // The result is ignored because the key is optional; the false set by mfn_v_Clear at the start
    // stands when it is absent.
    node->mfn_b_GetBoolValue("debugmode", m_bDebugMode);
    return true;
}

// ---- The file ----

namespace {

// body's result; false after "exception catched" (and the message of a
// CKException) when it throws.
template <class F>
bool fn_b_CatchAll(F&& body) {
    try {
        return body();
    } catch (...) {
        KLOG_CAUGHT_KEXCEPTION();
    }
    return false;
}

}  // namespace

bool fn_b_LoadScheduleData(const std::string& path, CScheduleData& data) {
    data.mfn_v_Clear();
    const bool ok = fn_b_CatchAll([&] {
        CConfigFileManager manager;
        if (!manager.mfn_b_Read(path)) {
            KLOG_ERROR(fn_s_Format("failed in reading %s", path.c_str()));
            return false;
        }
        if (!data.mfn_b_Load(&manager.m_root)) {
            KLOG_ERROR("failed in loading schedule config data");
            return false;
        }
        return true;
    });
    // A load can fail or throw after some items are already in the list, so the partial data is
    // dropped here, outside the guarded body.
    if (!ok) data.mfn_v_Clear();
    return ok;
}

bool fn_b_SaveScheduleData(const std::string& path, const CScheduleData& data) {
    return fn_b_CatchAll([&] {
        CConfigFileManager manager;
        manager.mfn_b_BeginSave(path, 0600);
        if (!data.mfn_b_Save(&manager.m_root)) {
            // Abandons the save before returning, so a half-built tree does not replace the
            // existing file.
            manager.mfn_v_CancelSave();
            KLOG_ERROR("failed in saving schedule config data");
            return false;
        }
        manager.mfn_v_EndSave();
        return true;
    });
}

// ---- The lock ----

CScheduleFileLock::CScheduleFileLock(const std::string& path) {
    // The lock sits on a separate file because a save replaces path by rename: a flock belongs to
    // the opened file, so one taken on path itself would stay with the replaced file.
    const std::string lockPath = path + ".lock";
    const int fd = fn_i_OpenNoFollow(lockPath, O_RDWR | O_CREAT, 0600);
    if (fd < 0) {
        KLOG_ERROR(fn_s_Format("failed in opening %s: %s", lockPath.c_str(), fn_s_FileErrorText(errno).c_str()));
        return;
    }
    int rc;
    // A signal can interrupt the blocking wait with EINTR, which is no failure, so the call is
    // repeated.
    while ((rc = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        KLOG_ERROR(fn_s_Format("failed in locking %s: %s", lockPath.c_str(), std::strerror(errno)));
        ::close(fd);
        return;
    }
    // Set only once the lock is held; the failure paths above leave -1, which mfn_b_IsLocked and
    // the destructor test.
    m_iFd = fd;
}

CScheduleFileLock::~CScheduleFileLock() {
    // Closing the only descriptor of the open file releases the flock.
    if (m_iFd >= 0) ::close(m_iFd);
}

bool fn_b_UpdateScheduleData(const std::string& path, CScheduleData& data,
                             const std::function<bool(CScheduleData&)>& change) {
    // Taken before the file is looked at and held until return, so the load, change and save see
    // no other lock holder's write in between.
    CScheduleFileLock lock(path);
    if (!lock.mfn_b_IsLocked()) return false;
    // Separates a missing file from one that does not load: the latter stops the update, so an
    // existing schedule is not overwritten with an empty one.
    if (fn_b_IsFileExist(path.c_str())) {
        if (!fn_b_LoadScheduleData(path, data)) return false;
    } else {
        data.mfn_v_Clear();
    }
    if (!change(data)) return false;
    return fn_b_SaveScheduleData(path, data);
}
