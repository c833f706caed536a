// Copyright (c) Kurmo Rivex developers.
//
// What the log readers remember between two analyses of a profile:
// CLogFileItem (one log file or archive member and how far it was read) and
// CLogFileReadState (the state of one reader), with their archive form
// inside "main.dat". Reading and writing the rest of "main.dat" is the
// statistics manager's business.
//
// Archive form of one item (little-endian; strings as CKArchive writes them,
// so an empty string is L = 1 and a NUL, and texts past 4095 bytes are cut):
//   path string, member string, size int64, modification time and previous
//   modification time as 32-bit times (the low half; read back through the
//   count reader, see StatArchive.h), head digest string, offset reached
//   int64, resume offset int64, file name string, read-to-the-end uint8.
// Read states: int32 N, then per state the first-row time (32-bit time),
// rows read int64, int32 M and M items. The form with head lengths (the
// "main.dat" of version 0x10002 on) adds an int32 after each item's flag:
// how many first bytes of the data its head digest covers.
//
// Plain value types; one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/KContainers.h"

class CKArchive;

class CLogFileItem {
public:
    // Local path of the file (after download or wildcard expansion).
    std::string m_sPath;
    // Name of the member inside the archive at m_sPath; empty for a plain file.
    std::string m_sMember;
    // Size in bytes (uncompressed for members); negative while the archive
    // handler cannot tell it.
    int64_t m_i64Size = 0;
    // Modification time, seconds since 1970, as the file system or archive
    // reports it.
    int64_t m_i64ModTime = 0;
    // The modification time stored by the previous analysis; 0 when none.
    int64_t m_i64PrevModTime = 0;
    // The size stored by the previous analysis (memory only); -1 when none.
    int64_t m_i64PrevSize = -1;
    // 32 lower-case hex digits: MD5 of the first m_i64HeadBytes bytes of the
    // file's (decompressed) data: the file's fingerprint, by which it is
    // found again after it was renamed or compressed.
    std::string m_sHeadDigest;
    // How many first bytes the digest covers (at most 4096); -1 when not
    // known (a state stored before the length was, or never opened).
    int64_t m_i64HeadBytes = -1;
    // Offset in the (decompressed) data of the first line not yet consumed.
    int64_t m_i64OffsetReached = 0;
    // Where this analysis may resume: the offset reached last time.
    int64_t m_i64ResumeOffset = 0;
    // The reader went past the last line of this item.
    bool m_bReadToEnd = false;
    // Sort key: the file-name part of m_sPath.
    std::string m_sFileName;
    // Modification time in nanoseconds (memory only): the reading order,
    // older data first.
    int64_t m_i64ModTimeNs = 0;
    // Memory only: the offset at which reading of this item ends (its data
    // is taken as ending there); -1 when it is read to its end.
    int64_t m_i64StopOffset = -1;

    // m_sFileName := the text after the last "/" or "\" of m_sPath.
    void mfn_v_SetFileNameFromPath();
    // Where reading of the item goes on: the offset reached when above 0,
    // else the resume offset.
    int64_t mfn_i64_ResumeAt() const { return m_i64OffsetReached > 0 ? m_i64OffsetReached : m_i64ResumeOffset; }
};

// Sort order of a reader's items: file names, then paths, then members,
// each compared ignoring ASCII case; true when a comes before b.
bool fn_b_LogFileItemLess(const CLogFileItem& a, const CLogFileItem& b);

class CLogFileReadState {
public:
    // ODBC reader: engine time of the table's first row; file readers 0.
    int64_t m_i64FirstRowTime = 0;
    // ODBC reader: rows read so far; file readers 0.
    int64_t m_i64RowsRead = 0;
    // File readers: every item with its state; ODBC reader: empty.
    kvector<CLogFileItem> m_items;
};

// The reading order of a reader's items: older modification times first,
// then fn_b_LogFileItemLess.
bool fn_b_LogFileItemOlder(const CLogFileItem& a, const CLogFileItem& b);

// Writing never throws by itself (write errors show on the file afterwards).
// Reading throws CKException at the end of the file, for a damaged string,
// or for a count the rest of the file cannot hold. The operators use the
// form without head lengths.
CKArchive& operator<<(CKArchive& ar, const CLogFileItem& item);
CKArchive& operator>>(CKArchive& ar, CLogFileItem& item);
// int32 count, then each item.
CKArchive& operator<<(CKArchive& ar, const kvector<CLogFileItem>& items);
// The read states of "main.dat". Reading replaces states.
CKArchive& operator<<(CKArchive& ar, const kvector<CLogFileReadState>& states);
CKArchive& operator>>(CKArchive& ar, kvector<CLogFileReadState>& states);
// The read states with or without the head lengths; without them, items
// read back have m_i64HeadBytes -1.
void fn_v_WriteReadStates(CKArchive& ar, const kvector<CLogFileReadState>& states, bool headBytes);
void fn_v_ReadReadStates(CKArchive& ar, kvector<CLogFileReadState>& states, bool headBytes);
