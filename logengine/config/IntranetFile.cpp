// Copyright (c) Kurmo Rivex developers.
#include "config/IntranetFile.h"

#include <sys/stat.h>

#include <exception>

#include "foundation/CaughtException.h"
#include "foundation/ConfigFileManager.h"
#include "foundation/EventLog.h"

namespace {

// An intranet file holds no secrets: readable like any document the user saves.
constexpr unsigned kIntranetFileMode = 0644;

size_t fn_i_CountRecords(CConfigNode& top) {
    size_t count = 0;
    // Passing the last match back continues the search after it; nullptr starts it.
    for (CConfigNode* node = top.mfn_p_FindChildNode("iprecord", nullptr); node;
         node = top.mfn_p_FindChildNode("iprecord", node))
        ++count;
    return count;
}

}  // namespace

bool fn_b_SaveIntranetFile(const std::string& path, const kvector<CIPRecord>& records) {
    CConfigFileManager manager;
    try {
        // This call has its own try block because its failure returns without mfn_v_CancelSave;
        // after it succeeds, every path either ends the save or cancels it.
        manager.mfn_b_BeginSave(path, kIntranetFileMode);
    } catch (const std::exception& e) {
        fn_v_LogFailureMsg("Failed in exporting the intranet configuration to %s: %s", path.c_str(), e.what());
        return false;
    }
    try {
        CIntranetOption option;
        option.m_vRecords = records;
        CConfigNode* top = manager.m_root.mfn_p_AddChildNode(kIntranetFileNode);
        bool saved = top && option.mfn_b_Save(top);
        // mfn_b_EndNode stands before saved, so the node is ended even when the records failed,
        // and that failure still counts.
        saved = top && top->mfn_b_EndNode() && saved;
        if (saved) {
            manager.mfn_v_EndSave();
            return true;
        }
        fn_v_LogFailureMsg("Failed in exporting the intranet configuration to %s: the records could not be written",
                           path.c_str());
    } catch (const std::exception& e) {
        fn_v_LogFailureMsg("Failed in exporting the intranet configuration to %s: %s", path.c_str(), e.what());
    }
    // Reached after a false result and after an exception, including one from mfn_v_EndSave.
    manager.mfn_v_CancelSave();
    return false;
}

bool fn_b_LoadIntranetFile(const std::string& path, kvector<CIPRecord>& records) {
    try {
        struct stat info {};
        // A failed stat is not reported here but left to mfn_b_Read. A file of exactly 16777216
        // bytes passes; one byte more is refused.
        if (::stat(path.c_str(), &info) == 0 && static_cast<uint64_t>(info.st_size) > kMaxIntranetFileSize) {
            KLOG_ERROR(fn_s_Format("the intranet file %s is too large", path.c_str()));
            return false;
        }
        CConfigFileManager manager;
        if (!manager.mfn_b_Read(path)) {
            KLOG_ERROR(fn_s_Format("cannot read the intranet file %s", path.c_str()));
            return false;
        }
        CConfigNode* top = manager.m_root.mfn_p_FindChildNode(kIntranetFileNode, nullptr);
        if (!top) {
            KLOG_ERROR(fn_s_Format("the intranet file %s holds no node %s", path.c_str(), kIntranetFileNode));
            return false;
        }
        // Counting first refuses an overlong list before any record is built: 100000 records pass,
        // 100001 do not.
        if (fn_i_CountRecords(*top) > kMaxIntranetFileRecords) {
            KLOG_ERROR(fn_s_Format("the intranet file %s holds too many records", path.c_str()));
            return false;
        }
        CIntranetOption option;
        // The result depends on the global g_dwConfigVersion: below 0x34300 the records get
        // sorted, and from 0x1000A on each needs an "isp".
        if (!option.mfn_b_Load(top)) {
            KLOG_ERROR(fn_s_Format("the records of the intranet file %s do not load", path.c_str()));
            return false;
        }
        // The caller's list is touched only here, after the last check, so every earlier return
        // leaves it as it was.
        records = std::move(option.m_vRecords);
        return true;
    } catch (const std::exception&) {
        KLOG_CAUGHT_IN(fn_s_Format("failed in reading the intranet file %s", path.c_str()));
        return false;
    }
}
