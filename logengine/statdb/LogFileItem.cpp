// Copyright (c) Kurmo Rivex developers.
#include "statdb/LogFileItem.h"

#include <strings.h>

#include "foundation/FileUtil.h"
#include "foundation/KArchive.h"
#include "statdb/StatArchive.h"

namespace {

// The fewest bytes one stored item or state can take: four empty-key
// strings (L = 0), the fixed-width fields and the flag; a state is its
// 32-bit time, the rows and an empty item count.
constexpr int64_t kMinItemBytes = 4 * 4 + 8 + 4 + 4 + 8 + 8 + 1;
// An item comes to at least 49 bytes and a state to 16. Both must stay true lower bounds: a value
// set too high would make the readers refuse good files.
constexpr int64_t kMinStateBytes = 4 + 8 + 4;
// The head digest covers at most this many bytes.
constexpr int32_t kMaxHeadBytes = 4096;

}  // namespace

// The sort key does not follow m_sPath by itself, so this has to run after a change of the path
// and before the items are sorted.
void CLogFileItem::mfn_v_SetFileNameFromPath() { m_sFileName = fn_cp_cfPathFindFileName(m_sPath.c_str()); }

bool fn_b_LogFileItemLess(const CLogFileItem& a, const CLogFileItem& b) {
    int order = strcasecmp(a.m_sFileName.c_str(), b.m_sFileName.c_str());
    // Files of the same name in different directories are told apart here: /a/access.log comes
    // before /b/access.log. Items that differ only in case in all three texts count as equal, so
    // neither is less.
    if (order == 0) order = strcasecmp(a.m_sPath.c_str(), b.m_sPath.c_str());
    if (order == 0) order = strcasecmp(a.m_sMember.c_str(), b.m_sMember.c_str());
    return order < 0;
}

bool fn_b_LogFileItemOlder(const CLogFileItem& a, const CLogFileItem& b) {
    // Nanoseconds and not m_i64ModTime, so two files written within the same second still sort by
    // age. Equal times, such as two left at 0, fall back to the name order.
    if (a.m_i64ModTimeNs != b.m_i64ModTimeNs) return a.m_i64ModTimeNs < b.m_i64ModTimeNs;
    return fn_b_LogFileItemLess(a, b);
}

CKArchive& operator<<(CKArchive& ar, const CLogFileItem& item) {
    ar.WriteString(item.m_sPath);
    ar.WriteString(item.m_sMember);
    ar.mfn_v_WriteInt64(item.m_i64Size);
    fn_v_WriteTime32(ar, item.m_i64ModTime);
    fn_v_WriteTime32(ar, item.m_i64PrevModTime);
    ar.WriteString(item.m_sHeadDigest);
    ar.mfn_v_WriteInt64(item.m_i64OffsetReached);
    ar.mfn_v_WriteInt64(item.m_i64ResumeOffset);
    // The file name precedes the flag in the stored form.
    ar.WriteString(item.m_sFileName);
    ar << item.m_bReadToEnd;
    return ar;
}

// Mirrors the writer field by field. The memory-only fields and m_i64HeadBytes are not touched, so
// an item that is reused keeps its old values there.
CKArchive& operator>>(CKArchive& ar, CLogFileItem& item) {
    ar.ReadString(item.m_sPath);
    ar.ReadString(item.m_sMember);
    ar.mfn_v_ReadInt64(item.m_i64Size);
    item.m_i64ModTime = fn_i64_ReadTime32(ar);
    item.m_i64PrevModTime = fn_i64_ReadTime32(ar);
    ar.ReadString(item.m_sHeadDigest);
    ar.mfn_v_ReadInt64(item.m_i64OffsetReached);
    ar.mfn_v_ReadInt64(item.m_i64ResumeOffset);
    ar.ReadString(item.m_sFileName);
    ar >> item.m_bReadToEnd;
    return ar;
}

CKArchive& operator<<(CKArchive& ar, const kvector<CLogFileItem>& items) {
    ar << static_cast<int32_t>(items.size());
    for (const CLogFileItem& item : items) ar << item;
    return ar;
}

void fn_v_WriteReadStates(CKArchive& ar, const kvector<CLogFileReadState>& states, bool headBytes) {
    ar << static_cast<int32_t>(states.size());
    for (const CLogFileReadState& state : states) {
        fn_v_WriteTime32(ar, state.m_i64FirstRowTime);
        ar.mfn_v_WriteInt64(state.m_i64RowsRead);
        ar << static_cast<int32_t>(state.m_items.size());
        for (const CLogFileItem& item : state.m_items) {
            ar << item;
            // Written after the item and not by its operator, so the item itself has one form in
            // both variants. An unknown length goes out as -1 and comes back as -1.
            if (headBytes) ar << static_cast<int32_t>(item.m_i64HeadBytes);
        }
    }
}

// headBytes must be what the writer was given, since nothing in the data tells the two forms
// apart; a wrong value shifts the reading by 4 bytes after the first item.
void fn_v_ReadReadStates(CKArchive& ar, kvector<CLogFileReadState>& states, bool headBytes) {
    states.clear();
    int32_t count = 0;
    ar >> count;
    // Checked before the resize, so a damaged count is refused instead of asking for a huge
    // vector.
    fn_v_CheckStoredCount(ar, count, kMinStateBytes, "read states");
    states.resize(static_cast<size_t>(count));
    for (CLogFileReadState& state : states) {
        state.m_i64FirstRowTime = fn_i64_ReadTime32(ar);
        ar.mfn_v_ReadInt64(state.m_i64RowsRead);
        int32_t items = 0;
        ar >> items;
        fn_v_CheckStoredCount(ar, items, kMinItemBytes + (headBytes ? 4 : 0), "log file items");
        state.m_items.resize(static_cast<size_t>(items));
        for (CLogFileItem& item : state.m_items) {
            ar >> item;
            item.m_i64HeadBytes = -1;
            if (!headBytes) continue;
            int32_t bytes = 0;
            ar >> bytes;
            // A length the digest cannot have is not trusted.
            item.m_i64HeadBytes = bytes >= 0 && bytes <= kMaxHeadBytes ? bytes : -1;
        }
    }
}

CKArchive& operator<<(CKArchive& ar, const kvector<CLogFileReadState>& states) {
    fn_v_WriteReadStates(ar, states, false);
    return ar;
}

CKArchive& operator>>(CKArchive& ar, kvector<CLogFileReadState>& states) {
    fn_v_ReadReadStates(ar, states, false);
    return ar;
}
