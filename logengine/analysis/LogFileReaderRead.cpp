// Copyright (c) Kurmo Rivex developers.
//
// CLogFileReader: the buffer, lines, records and the time window. This is
// the per-line path: nothing here allocates once a file is open.
#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "analysis/LogFileReader.h"
#include "analysis/LogLineScan.h"
#include "analysis/PreparedLines.h"
#include "foundation/CaughtException.h"
#include "foundation/EventLog.h"

namespace {

inline bool fn_b_IsCRLF(char c) { return c == '\n' || c == '\r'; }

// The first "\n" or "\r" in [p, end); end when there is none.
inline const char* fn_pch_FindLineEndIn(const char* p, const char* end) {
    while (p < end && !fn_b_IsCRLF(*p)) ++p;
    return p;
}

}  // namespace

// Records how far the current file has been read: the file offset of the buffer's first byte plus
// the cursor's distance from it. With 4096 and a cursor 200 bytes in, that is 4296. Without a
// current item or a cursor the stored offset stays as it was.
void CLogFileReader::mfn_v_StoreReadOffset() {
    if (m_iCurrentItem < 0 || static_cast<size_t>(m_iCurrentItem) >= m_items.size() || m_pchCursor == nullptr) return;
    m_items[static_cast<size_t>(m_iCurrentItem)].m_i64OffsetReached =
        m_i64BufferOffset + (m_pchCursor - m_pBuffer.get());
}

// The caller must leave room for n + 2 bytes at p, because a "\n" and a NUL are written after the
// data. The result is negative when no file is open, or when the read failed and left no read
// error text.
int32_t CLogFileReader::mfn_i_Read(char* p, int32_t n) {
    if (!mfn_b_IsFileOpened()) {
        KLOG_ERROR("no file is open");
        return -1;
    }
    // A negative limit means no limit. With a limit of 1000 and the file at 900, a request for
    // 4096 bytes becomes 100; at or past the limit it becomes 0, which callers see as the end of
    // the data.
    if (m_i64ReadLimit >= 0) n = static_cast<int32_t>(std::clamp<int64_t>(m_i64ReadLimit - m_xFile.mfn_i64_GetPosition(), 0, n));
    int32_t k = n > 0 ? m_xFile.mfn_n_Read(p, static_cast<uint32_t>(n)) : 0;
    // Damaged data: the data ends where the bytes before the damage end.
    if (k < 0 && !m_xFile.mfn_s_GetReadError().empty()) k = 0;
    // The tokenizer scans without a length check and relies on this "\n" to stop, so it is written
    // even when nothing was read.
    if (k >= 0) {
        p[k] = '\n';
        p[k + 1] = '\0';
    }
    return k;
}

// Replaces m_pBuffer with a buffer that no record holds, taking a spare before allocating. On
// failure m_pBuffer is left null.
bool CLogFileReader::mfn_b_TakeFreeBuffer() {
    if (m_iBufferSize <= 0) m_iBufferSize = kDefaultBufferSize;
    // The old buffer may join the spares while records still share it; its use count keeps it from
    // being reused until they let go.
    if (m_pBuffer && m_iAllocatedSize == m_iBufferSize) m_vSpareBuffers.push_back(std::move(m_pBuffer));
    m_pBuffer.reset();
    m_iAllocatedSize = m_iBufferSize;
    for (std::shared_ptr<char[]>& spare : m_vSpareBuffers) {
        // A count of 1 means that the list is the sole owner left.
        if (spare.use_count() == 1) {
            m_pBuffer = std::move(spare);
            spare = std::move(m_vSpareBuffers.back());
            m_vSpareBuffers.pop_back();
            return true;
        }
    }
    // The extra kCarryBytes are not counted in m_iAllocatedSize. After a read that fills the
    // buffer, the closing "\n" and NUL land there.
    const size_t bytes = static_cast<size_t>(m_iBufferSize) + kCarryBytes;
    // Zeros past the data: a tokenizer that steps over the final "\n" and
    // NUL meets no stray text. calloc's fresh pages are zero already: a
    // small log touches only the few it fills.
    char* buffer = static_cast<char*>(std::calloc(bytes, 1));
    if (buffer == nullptr) {
        KLOG_ERROR(fn_s_Format("failed in allocating memory : %d", m_iBufferSize));
        return false;
    }
    // Memory from calloc has to go back through free, not through the default delete[].
    m_pBuffer = std::shared_ptr<char[]>(buffer, std::free);
    return true;
}

// Returns the cursor, after filling the buffer if the cursor is null, or refilling it if the
// cursor has come near the end of a full buffer. A refill moves the text, so pointers taken
// earlier must not be used as the new position. A valid length below m_iAllocatedSize means that
// no more data follows.
char* CLogFileReader::mfn_pch_GetCurDataPointer() {
    if (m_pchCursor == nullptr) {
        if ((!m_pBuffer || m_pBuffer.use_count() > 1) && !mfn_b_TakeFreeBuffer()) return nullptr;
        char* const start = m_pBuffer.get();
        m_pchCursor = start;
        // Taken before the read moves the file position: this is the offset of the buffer's first
        // byte.
        m_i64BufferOffset = m_xFile.mfn_i64_GetPosition();
        mfn_v_StoreReadOffset();
        const int32_t n = mfn_i_Read(start, m_iAllocatedSize);
        if (n < 0) {
            KLOG_ERROR("Buffer length is invalid");
            m_pchCursor = nullptr;
            m_iValidLength = 0;
            return nullptr;
        }
        m_iValidLength = n;
        // A growing file may end in a line that is still being written, so its data is cut back to
        // the last line end. A file that does not grow keeps its last line even without one.
        if (!m_xFile.mfn_s_GetReadError().empty())
            mfn_v_EndDataAtDamage();
        else if (m_bOpenFileGrows && n < m_iAllocatedSize)
            mfn_v_EndDataAtLastLine();
        return m_pchCursor;
    }

    char* start = m_pBuffer.get();
    // Refilling this early leaves more than kCarryBytes of text ahead of any cursor that is not
    // refilled. If the buffer were 1000 bytes and kCarryBytes 100, a cursor at 950 would land at
    // 50, the buffer offset would grow by 900, and up to 900 new bytes would follow the carried
    // 100.
    if (m_iValidLength == m_iAllocatedSize && m_pchCursor - start >= m_iValidLength - kCarryBytes) {
        m_i64BufferOffset += m_iValidLength - kCarryBytes;
        const ptrdiff_t cursor = m_pchCursor - start - (m_iAllocatedSize - kCarryBytes);
        if (m_pBuffer.use_count() > 1) {
            // Records cut from this buffer are held: it is left as it is.
            std::shared_ptr<char[]> held = m_pBuffer;
            // The extra reference in held keeps the old bytes alive for the copy below, and keeps
            // this call from handing the same buffer straight back.
            if (!mfn_b_TakeFreeBuffer()) {
                m_pchCursor = nullptr;
                return nullptr;
            }
            // Only from the cursor: the lines before it belong to the
            // holders, who may write into them.
            start = m_pBuffer.get();
            std::memcpy(start + cursor, m_pchCursor, static_cast<size_t>(held.get() + m_iValidLength - m_pchCursor));
        } else {
            // memmove, since the two ranges overlap when the buffer is smaller than twice
            // kCarryBytes.
            std::memmove(start, start + m_iValidLength - kCarryBytes, kCarryBytes);
        }
        m_pchCursor = start + cursor;
        m_iValidLength = kCarryBytes;
        mfn_v_StoreReadOffset();
        const int32_t n = mfn_i_Read(start + kCarryBytes, m_iAllocatedSize - kCarryBytes);
        if (n < 0) {
            KLOG_ERROR("Failed in reading files");
            m_pchCursor = nullptr;
            return nullptr;
        }
        m_iValidLength += n;
        // A read that meets damage or the end is short: the buffer is never
        // refilled after it.
        if (!m_xFile.mfn_s_GetReadError().empty())
            mfn_v_EndDataAtDamage();
        else if (m_bOpenFileGrows && m_iValidLength < m_iAllocatedSize)
            mfn_v_EndDataAtLastLine();
    }
    return m_pchCursor;
}

void CLogFileReader::mfn_v_EndDataAtDamage() {
    // The first damage text is kept; a later one does not replace it.
    if (m_xOpenReport.damage.empty()) m_xOpenReport.damage = m_xFile.mfn_s_GetReadError();
    // A line cut by the damage is not read: the next run can read it whole
    // once the file is mended.
    mfn_v_EndDataAtLastLine();
}

// Shortens the data to just after its last line end. For "a\nbc" with the cursor at the start, the
// length drops from 4 to 2, and the read offset never passes the unfinished "bc". With no line end
// after the cursor, the data ends at the cursor.
void CLogFileReader::mfn_v_EndDataAtLastLine() {
    char* const start = m_pBuffer.get();
    // Going back past the cursor would leave it beyond the end of the data.
    char* const from = m_pchCursor != nullptr ? m_pchCursor : start;
    char* last = start + m_iValidLength;
    while (last > from && !fn_b_IsCRLF(last[-1])) --last;
    m_iValidLength = static_cast<int32_t>(last - start);
    // The old end mark now lies past the data, so a new one is written over the dropped text.
    last[0] = '\n';
    last[1] = '\0';
}

// Moves the cursor to p and over the line ends there, counting lines on the way. Returns the start
// of the next text, or null when the data runs out. Without refill the buffer is not touched, so a
// record just cut keeps its text.
char* CLogFileReader::mfn_pch_SkipLineEnds(char* p, bool refill) {
    char* start = m_pBuffer.get();
    // The end of the data counts as inside, so that a full buffer can be
    // refilled there.
    if (p == nullptr || start == nullptr || p < start || p > start + m_iValidLength) {
        mfn_v_StoreReadOffset();
        return nullptr;
    }
    m_pchCursor = p;
    for (;;) {
        if (refill && mfn_pch_GetCurDataPointer() == nullptr) return nullptr;
        char* const end = mfn_pch_GetDataEnd();
        char* const q = logscan::fn_pch_PassLineEnds(m_pchCursor, end, *m_pchCursor, m_i64LinesPassed);
        m_pchCursor = q;
        mfn_v_StoreReadOffset();
        if (q < end) return q;
        // A full buffer may have more data behind it, so the loop refills and goes on; a short one
        // is the end.
        if (!refill || m_iValidLength < m_iAllocatedSize) return nullptr;
    }
}

// Moves p past the current line and the line ends after it, so blank lines are skipped too. After
// the last line p equals the end of the range and the result is still true. On failure p is
// unchanged.
bool CLogFileReader::mfn_b_NextLine(const char*& p, int length) {
    if (p == nullptr || length <= 0) {
        KLOG_ERROR(fn_s_Format("invalid line length %d", length));
        return false;
    }
    const char* const end = p + length;
    const char* q = fn_pch_FindLineEndIn(p, end);
    if (q == end) {
        KLOG_ERROR("no line end");
        return false;
    }
    while (q < end && (*q == '\n' || *q == '\r')) ++q;
    p = q;
    return true;
}

// Gives the unread part of the buffer without moving the cursor, so sampling consumes no lines.
// The range holds until the next refill.
bool CLogFileReader::mfn_b_GetDataRange(const char*& p, const char*& end) {
    if (!mfn_b_IsFileOpened()) {
        KLOG_ERROR("no file is open");
        return false;
    }
    const char* cursor = mfn_pch_GetCurDataPointer();
    if (cursor == nullptr) {
        KLOG_ERROR("the buffer cannot be filled");
        return false;
    }
    end = mfn_pch_GetDataEnd();
    if (cursor >= end) {
        KLOG_ERROR("no data");
        return false;
    }
    p = cursor;
    return true;
}

// Picks the first data line whose index is at least skip, or else the last data line before that.
// Comment lines count in the index: with skip 1, "#x\nA\nB" gives A, and a lone "A" gives A as
// well. Null means there is no data line.
const char* CLogFileReader::mfn_pch_FindSampleLine(const char* p, const char* end, int skip) {
    const char* lastData = nullptr;
    for (int index = 0; p < end; ++index) {
        const char* next = fn_pch_FindLineEndIn(p, end);
        while (next < end && (*next == '\n' || *next == '\r')) ++next;
        if (*p != '#' && *p != '\n' && *p != '\r') {
            if (index >= skip) return p;
            lastData = p;
        }
        p = next;
    }
    return lastData;
}

bool CLogFileReader::mfn_b_TokenizeSampleLine(const char* p, const char* end, int skip, kvector<std::string>& tokens) {
    // The length passed on below runs to the end of the data, not to the end of this line.
    const char* line = mfn_pch_FindSampleLine(p, end, skip);
    if (line != nullptr && mfn_b_ParseOneLine(line, tokens, static_cast<int>(end - line))) return true;
    KLOG_ERROR("no data line");
    return false;
}

bool CLogFileReader::mfn_b_CheckLogFileDateFormat(ELogDateFormat& order) {
    order = emLDFNone;
    const char* p = nullptr;
    const char* end = nullptr;
    if (!mfn_b_GetDataRange(p, end)) return false;
    const char* line = mfn_pch_FindSampleLine(p, end, 1);
    if (line == nullptr) {
        KLOG_ERROR("no data line");
        return false;
    }
    return mfn_b_CheckDateFormatOfLine(line, static_cast<int>(end - line), order);
}

// Brings the cursor to the next line to read, opening the next file when none is open. The rest of
// an overlong line must go first, or its tail would be read as a record of its own.
char* CLogFileReader::mfn_pch_PrepareLine() {
    if (!mfn_b_IsFileOpened()) {
        m_iCurrentItem = -1;
        if (!mfn_b_OpenNextFile()) {
            KLOG_CHARSET("failed in open next file");  // the short debug line form
            return nullptr;
        }
    }
    if (m_bSkipLineRest && !mfn_b_SkipLineRest()) return nullptr;
    char* p = mfn_pch_SkipLineEnds(mfn_pch_GetCurDataPointer(), true);
    if (!mfn_b_SkipComments(p)) return nullptr;
    return p;
}

// Stops on the line end, not after it, so that mfn_pch_SkipLineEnds passes and counts it.
bool CLogFileReader::mfn_b_SkipLineRest() {
    m_bSkipLineRest = false;
    for (;;) {
        char* const p = mfn_pch_GetCurDataPointer();
        if (p == nullptr) return false;
        char* const end = mfn_pch_GetDataEnd();
        m_pchCursor = p + (fn_pch_FindLineEndIn(p, end) - p);
        if (m_pchCursor < end || m_iValidLength < m_iAllocatedSize) return true;
    }
}

void CLogFileReader::mfn_v_TakeLine(char* p) {
    char* const end = mfn_pch_GetDataEnd();
    char lineEnd = '\0';
    char* const q = mfn_pch_CutLine(p, end, m_xLogFormat.m_i64TimeShift, lineEnd);
    m_pchRecordText = p;
    m_pchRecordEnd = q;
    // Cut by the end of a full buffer: the line goes on past it.
    if (q >= end && m_iValidLength == m_iAllocatedSize) m_bSkipLineRest = true;
    // The line's end byte may already be overwritten by the NUL of its last field, so the saved
    // lineEnd is passed instead. No refill here: the record's texts point into this buffer.
    mfn_pch_SkipLineEnds(logscan::fn_pch_PassLineEnds(q, end, lineEnd, m_i64LinesPassed), false);
}

// Once created, the object stays: a later call with another positive count changes nothing, and a
// count of 0 or less stops the threads but keeps the lines, one of which m_pRecord may point to.
void CLogFileReader::mfn_v_PrepareLines(int threads) {
    if (threads > 0 && !m_pPrepared)
        m_pPrepared = std::make_unique<CPreparedLines>(threads, kShownLineBytes, m_i64WindowLow, m_i64WindowHigh);
    else if (threads <= 0 && m_pPrepared)
        m_pPrepared->mfn_v_StopThreads();
}

// Takes the line cut ahead at p, or starts a new batch at p and takes its first line. On null the
// caller cuts the line itself.
CPreparedLine* CLogFileReader::mfn_p_TakePrepared(char* p) {
    if (CPreparedLine* line = m_pPrepared->mfn_p_Take(p)) return line;
    // Lines are cut ahead where the reader finds them: none is passed over.
    const bool passedOver = m_pPrepared->mfn_b_HasLines();
    assert(!passedOver);
    // In a build without asserts the line is then cut directly, and no new batch starts over the
    // waiting ones.
    if (passedOver) return nullptr;
    char* const start = m_pBuffer.get();
    char* const end = mfn_pch_GetDataEnd();
    // A line that starts in the last kCarryBytes of a full buffer is read
    // after the refill.
    char* const limit = m_iValidLength == m_iAllocatedSize ? start + (m_iValidLength - kCarryBytes) : end;
    if (p >= limit || !m_pPrepared->mfn_b_Start(*this, m_xLogFormat.m_i64TimeShift, m_pBuffer, p, limit, end))
        return nullptr;
    return m_pPrepared->mfn_p_Take(p);
}

// Does for a line cut ahead what mfn_v_TakeLine does for one cut here. line.end and line.next are
// distances from the buffer's start, so m_pBuffer must still be the buffer the batch was started
// with.
void CLogFileReader::mfn_v_TakePreparedLine(char* p, CPreparedLine& line) {
    // Not copied: the line is taken once, and its record read, and written
    // (the time window, the source's name), before the next read.
    m_pRecord = &line.record;
    m_pRecordPrepared = &line;
    char* const base = m_pBuffer.get();
    m_pchRecordText = p;
    m_pchRecordEnd = base + line.end;
    m_i64LinesPassed += line.ended;
    m_pchCursor = base + line.next;
    mfn_v_StoreReadOffset();
}

bool CLogFileReader::mfn_b_ReadRecord() { return mfn_b_ReadLine(nullptr); }

bool CLogFileReader::mfn_b_ReadRecordAndLogLine(char* line) { return mfn_b_ReadLine(line); }

// Reads one record. False covers both the end of the data and a caught exception; either way the
// state stays emStateNoRecord.
bool CLogFileReader::mfn_b_ReadLine(char* line) {
    m_iState = emStateNoRecord;
    m_pchRecordText = m_pchRecordEnd = nullptr;
    m_pRecordPrepared = nullptr;
    m_pRecord = &m_record;
    if (line != nullptr) line[0] = '\0';
    try {
        // Cutting writes NULs over field ends, so a caller that wants the raw line cannot be given
        // one cut ahead.
        const bool prepare = m_pPrepared != nullptr && line == nullptr;
        // A line cut ahead that starts at the cursor: what lay before it
        // was passed with the line before.
        CPreparedLine* prepared = prepare && m_pchCursor != nullptr ? m_pPrepared->mfn_p_Take(m_pchCursor) : nullptr;
        char* p = m_pchCursor;
        if (prepared == nullptr) {
            p = mfn_pch_PrepareLine();
            if (p == nullptr) {
                mfn_v_ClearRecord();
                return false;
            }
            if (prepare) prepared = mfn_p_TakePrepared(p);
        }
        // Noted after mfn_pch_PrepareLine, which may change file or refill, and before the line is
        // taken, which moves the cursor and the line count. A checkpoint resumes at this start, so
        // the record is read again.
        m_iRecordItem = m_iCurrentItem;
        m_i64RecordStart = m_i64BufferOffset + (p - m_pBuffer.get());
        m_i64RecordLine = m_i64LinesPassed + 1;
        if (line != nullptr) {
            size_t n = 0;
            while (n < kLogLineBytes && static_cast<unsigned char>(p[n]) >= 0x20) ++n;
            // The caller's buffer needs kLogLineBytes bytes. A line that does not fit with its NUL
            // is left empty rather than cut; a control byte such as a tab ends the copy.
            if (n < kLogLineBytes) {
                std::memcpy(line, p, n);
                line[n] = '\0';
            }
        }
        if (prepared != nullptr) {
            mfn_v_TakePreparedLine(p, *prepared);
        } else {
            // Empty and "-" fields are not stored, so without this they would show the previous
            // line's values.
            mfn_v_ClearRecord();
            mfn_v_TakeLine(p);
        }
    } catch (...) {
        KLOG_CAUGHT("");
        return false;
    }
    // Set last: mfn_x_GetCheckpoint returns an empty checkpoint until the record is complete.
    m_iState = emStateReady;
    ++m_i64RecordsRead;
    return true;
}

void CLogFileReader::mfn_v_NoteRejectedLine() {
    m_xOpenReport.firstRejectedLine = m_i64RecordLine;
    // Which field: the time is 0 when the date, the time of day or the
    // date-time field did not hold a time that exists.
    const CKField& record = *m_pRecord;
    // A real time outside the window gives a value above 0. 31 February in a date field leaves
    // that field 0 and blames the date; hour 25 beside a good date makes only the record time 0
    // and blames the time.
    const int64_t time = record.mfn_i64_GetRecordTime();
    const bool hasDate = std::find(m_aiFieldOrder.begin(), m_aiFieldOrder.end(), emLFFTDate) != m_aiFieldOrder.end();
    const bool hasTime = std::find(m_aiFieldOrder.begin(), m_aiFieldOrder.end(), emLFFTTime) != m_aiFieldOrder.end();
    if (time > 0)
        m_xOpenReport.firstRejectedWhy = "the date and time lie outside the times read";
    else if (hasDate && record.mfn_i64_GetTime(emLFFTDate) == 0)
        m_xOpenReport.firstRejectedWhy = "the date field does not hold a valid date";
    else if (hasDate || hasTime)
        m_xOpenReport.firstRejectedWhy = "the time field does not hold a valid time of day";
    else
        m_xOpenReport.firstRejectedWhy = "the date and time field does not hold a valid date and time";
    // Control bytes shown as "?".
    std::string text = m_pRecordPrepared != nullptr
                           ? m_pPrepared->mfn_r_Text(*m_pRecordPrepared)
                           : mfn_s_RestoreLine(m_pchRecordText, m_pchRecordEnd, kShownLineBytes);
    // Checked before the trimming below shortens the text. A line of exactly kShownLineBytes gets
    // the dots too.
    const bool cut = text.size() == kShownLineBytes;
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    while (!text.empty() && (text.back() == ' ' || text.back() == '?')) text.pop_back();
    if (cut) text += "...";
    m_xOpenReport.firstRejectedText = std::move(text);
}

bool CLogFileReader::mfn_b_ReadNormalizedRecord() { return mfn_b_ReadNormalized(nullptr); }

bool CLogFileReader::mfn_b_ReadNormalizedRecordAndLogLine(char* line) { return mfn_b_ReadNormalized(line); }

// Returns the next record inside the time window, counting those dropped. The first record must
// lie strictly inside, later ones may sit on a bound: with 100 to 200, a first record at 100 is
// dropped and a later one is kept.
bool CLogFileReader::mfn_b_ReadNormalized(char* line) {
    const int64_t low = m_i64WindowLow;
    const int64_t high = m_i64WindowHigh;
    auto read = [&] { return line != nullptr ? mfn_b_ReadRecordAndLogLine(line) : mfn_b_ReadRecord(); };

    // A line dropped for its time is a rejected line of its file.
    auto reject = [this] {
        // The old count is tested, so only the first rejected line is described.
        if (m_xOpenReport.rejected++ == 0) mfn_v_NoteRejectedLine();
    };
    if (m_bFirstRecordPending) {
        for (;;) {
            if (!read()) return false;
            const int64_t time = m_pRecord->mfn_i64_GetRecordTime();
            if (time > low && time < high) {
                m_i64LastTime = time;
                m_bFirstRecordPending = false;
                return true;
            }
            reject();
        }
    }

    int64_t time = 0;
    for (;;) {
        if (!read()) return false;
        time = m_pRecord->mfn_i64_GetRecordTime();
        if (time >= low && time <= high) break;
        reject();
    }
    if (time >= m_i64LastTime) {
        m_i64LastTime = time;
        return true;
    }

    if (!m_bOrderWarned) {
        m_bOrderWarned = true;
        if (fn_i_GetDebugLevel() >= 1 && m_iCurrentItem >= 0 && static_cast<size_t>(m_iCurrentItem) < m_items.size()) {
            const CLogFileItem& item = m_items[static_cast<size_t>(m_iCurrentItem)];
            const long long index = static_cast<long long>(m_i64RecordsRead);
            KLOG_WARNING(item.m_sMember.empty()
                             ? fn_s_Format("wrong sequence. file name: %s, rcrdidx: %lld", item.m_sPath.c_str(), index)
                             : fn_s_Format("wrong sequence. file name: %s in %s, rcrdidx: %lld", item.m_sPath.c_str(),
                                           item.m_sMember.c_str(), index));
        }
    }
    // m_i64LastTime does not go back. If kReorderWindow were 5 and kOrderTolerance 100, after 1000
    // a record at 990 would be set to 1000, while 998 and 800 would keep their own times.
    const int64_t behind = m_i64LastTime - time;
    if (behind >= kReorderWindow && behind < kOrderTolerance) m_pRecord->mfn_v_SetTime(emLFFTCLFTime, m_i64LastTime);
    return true;
}
