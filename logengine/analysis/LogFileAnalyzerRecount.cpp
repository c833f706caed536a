// Copyright (c) Kurmo Rivex developers.
//
// CLogFileAnalyzer: where each day began in the logs, and a damaged day
// counted again from them.
#include <algorithm>
#include <string>
#include <vector>

#include "analysis/LogFileAnalyzer.h"
#include "analysis/RecordStream.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/KException.h"
#include "foundation/NoFollow.h"
#include "foundation/Progress.h"

namespace {

// The item of states that is the file item was: the same path and member
// with the same first bytes (or a digest over fewer bytes, taken while the
// file was shorter), else the same first bytes under another name.
bool fn_b_FindItem(const kvector<CLogFileReadState>& states, const CLogFileItem& item, size_t& state, size_t& index) {
    for (const bool byName : {true, false}) {
        for (size_t s = 0; s < states.size(); ++s) {
            for (size_t i = 0; i < states[s].m_items.size(); ++i) {
                const CLogFileItem& now = states[s].m_items[i];
                const bool sameHead = !item.m_sHeadDigest.empty() && now.m_sHeadDigest == item.m_sHeadDigest;
                const bool sameName = now.m_sPath == item.m_sPath && now.m_sMember == item.m_sMember;
                const bool found = byName ? sameName && (sameHead || (item.m_i64HeadBytes >= 0 &&
                                                                      item.m_i64HeadBytes < CLogFileReader::kHeadDigestBytes))
                                          : sameHead;
                if (!found) continue;
                state = s;
                index = i;
                return true;
            }
        }
    }
    return false;
}

// recount := the stored read states, each item to be read from where the
// day began up to where the database's reading stands: in a reader's
// files, from the day's start in the file it began in, the files after
// it whole, nothing of the files before it. False with why when a file the
// day began in is no longer among the stored ones.
bool fn_b_BuildRecountStates(const kvector<CLogFileReadState>& stored, const CDayStart& start,
                             kvector<CLogFileReadState>& recount, std::string& why) {
    recount = stored;
    kvector<kvector<int64_t>> begin(recount.size());
    for (size_t s = 0; s < recount.size(); ++s)
        for (const CLogFileItem& item : recount[s].m_items) begin[s].push_back(item.mfn_i64_ResumeAt());
    for (const CLogFileReadState& reader : start.readers) {
        for (const CLogFileItem& item : reader.m_items) {
            size_t s = 0, i = 0;
            if (!fn_b_FindItem(recount, item, s, i)) {
                why = fn_s_Format("the log file %s, where the day began, is no longer among the logs read",
                                  item.m_sPath.c_str());
                return false;
            }
            begin[s][i] = std::min(begin[s][i], item.mfn_i64_ResumeAt());
            for (size_t later = i + 1; later < begin[s].size(); ++later) begin[s][later] = 0;
        }
    }
    for (size_t s = 0; s < recount.size(); ++s) {
        for (size_t i = 0; i < recount[s].m_items.size(); ++i) {
            CLogFileItem& item = recount[s].m_items[i];
            item.m_i64StopOffset = item.mfn_i64_ResumeAt();
            item.m_i64OffsetReached = begin[s][i];
            item.m_i64ResumeOffset = begin[s][i];
            item.m_bReadToEnd = false;
        }
    }
    return true;
}

std::string fn_s_ShowDay(int32_t dayIdx) {
    return fn_s_Format("%04d-%02d-%02d", dayIdx / 10000, dayIdx / 100 % 100, dayIdx % 100);
}

}  // namespace

void CLogFileAnalyzer::mfn_v_NoteDayStart(int32_t dayIdx, const kvector<CLogFileReadState>& states) {
    CDayStart start;
    start.dayIdx = dayIdx;
    for (const CLogFileReadState& state : states) {
        if (state.m_items.empty()) continue;
        // Reading stood in the first file not read to its end; a reader that
        // had read all stood at the end of its last file, which may grow.
        const CLogFileItem* at = &state.m_items.back();
        for (const CLogFileItem& item : state.m_items)
            if (!item.m_bReadToEnd) {
                at = &item;
                break;
            }
        CLogFileReadState reader;
        reader.m_items.push_back(*at);
        reader.m_items.back().m_i64OffsetReached = at->mfn_i64_ResumeAt();
        start.readers.push_back(std::move(reader));
    }
    if (!start.readers.empty()) m_xStatManager.mfn_v_NoteDayStart(std::move(start));
}

void CLogFileAnalyzer::mfn_v_RecountDamagedDays(CProgressCallbackData& progress) {
    const std::vector<CDamagedDayFile> damaged = fn_x_FindDamagedDayFiles(m_xStatManager.mfn_s_GetDataFolder());
    std::vector<int32_t> days;
    for (const CDamagedDayFile& file : damaged)
        if (std::find(days.begin(), days.end(), file.dayIdx) == days.end()) days.push_back(file.dayIdx);
    const std::string names = m_pProject->m_xSiteInfo.m_sName + " - " + m_pProfile->m_sName;
    for (const int32_t dayIdx : days) {
        std::string why;
        // A day opened while the day before was still open has no start of
        // its own: reading began no later than that day's start.
        const CDayStart* start = m_xStatManager.mfn_p_FindDayStart(dayIdx, kOpenDays);
        if (!start) {
            why = "where the day began in the logs is not known";
        } else if (mfn_b_RecountDay(dayIdx, *start, progress, why)) {
            continue;
        }
        if (progress.mfn_b_IsStopped()) return;
        const std::string message =
            fn_s_Format("%s: the day %s cannot be counted again from the logs: %s", names.c_str(),
                        fn_s_ShowDay(dayIdx).c_str(), why.c_str());
        fn_v_LogEventMsg("%s", message.c_str());
        fn_v_NotifyProblem(message.c_str());
    }
}

bool CLogFileAnalyzer::mfn_b_RecountDay(int32_t dayIdx, const CDayStart& start, CProgressCallbackData& progress,
                                        std::string& why) {
    CRecount recount;
    recount.dayIdx = dayIdx;
    recount.minTime = m_i64MinTime;
    recount.maxTime = m_i64MaxTime;
    recount.timeWindowSet = m_bTimeWindowSet;
    if (!fn_b_BuildRecountStates(m_xStatManager.mfn_x_GetReadStates(), start, recount.states, why)) return false;
    const std::string temp = fn_s_GetTempDir();
    if (temp.empty()) {
        why = "no temporary folder";
        return false;
    }
    recount.folder = temp + fn_s_Format("recount-%d", dayIdx);
    std::string error;
    fn_b_RemoveTree(recount.folder, error);
    struct CScratchGone {
        const std::string& folder;
        ~CScratchGone() {
            std::string ignored;
            fn_b_RemoveTree(folder, ignored);
        }
    } scratchGone{recount.folder};

    int64_t records = 0;
    int32_t inputErrors = 0;
    int result = -1;
    fn_v_LogEventMsg("Counting %s again", fn_s_ShowDay(dayIdx).c_str());
    try {
        CEventLogIndentScope indent;
        CLogFileAnalyzer day;
        day.m_pRecount = &recount;
        day.mfn_v_SetPerformanceCounter(m_pPerformanceCounter);
        result = day.mfn_i_Analyze(*m_pProject, *m_pProfile, progress);
        records = day.mfn_i64_GetTotalRecords();
        inputErrors = day.mfn_i_GetInputErrorCount();
    } catch (const CKException& e) {
        why = e.what();
        return false;
    }
    if (progress.mfn_b_IsStopped()) {
        why = "cancelled";
        return false;
    }
    if (result != 0) {
        why = recount.refusal.empty() ? "the logs could not be read" : recount.refusal;
        return false;
    }
    if (inputErrors > 0) {
        why = "the logs could not be read whole";
        return false;
    }
    const std::string dayFile = recount.folder + "/" + fn_s_GetDayFileName(dayIdx);
    if (records == 0 || !fn_b_IsFileExist(dayFile.c_str())) {
        why = "the logs hold no line of the day any more";
        return false;
    }
    m_xStatManager.mfn_v_ReplaceDay(dayIdx, dayFile);
    std::string files;
    for (const std::string& file : recount.files) files += (files.empty() ? "" : ", ") + file;
    const std::string message = fn_s_Format("%s - %s: %s: counted again from %s", m_pProject->m_xSiteInfo.m_sName.c_str(),
                                            m_pProfile->m_sName.c_str(), fn_s_ShowDay(dayIdx).c_str(), files.c_str());
    fn_v_LogEventMsg("%s", message.c_str());
    fn_v_NotifyProblem(message.c_str());
    return true;
}
