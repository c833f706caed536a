// Copyright (c) Kurmo Rivex developers.
//
// CLogFileReader: the buffer, lines, records and the time window. This is
// the per-line path: nothing here allocates once a file is open.
#include <cstring>
#include <exception>
#include <new>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "analysis/LogFileReader.h"
#include "foundation/EventLog.h"

namespace {

inline bool fn_b_IsLineEndOrNul(char c) { return c == '\n' || c == '\r' || c == '\0'; }

// CKField::mfn_v_Clear as plain vector stores: g++ makes the fixed-size
// memset a "rep stos", whose start-up costs more than the clear itself.
inline void fn_v_ClearRecord(CKField& record) {
    static_assert(std::is_trivially_copyable_v<CKField>);
#if defined(__SSE2__)
    char* const bytes = reinterpret_cast<char*>(&record);
    constexpr size_t kBlocks = sizeof(CKField) / 16;
    const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 32
    for (size_t i = 0; i < kBlocks; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 16 * i), zero);
    if constexpr (sizeof(CKField) % 16 != 0) {
        static_assert(sizeof(CKField) % 16 == 8);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + 16 * kBlocks), zero);
    }
#else
    record.mfn_v_Clear();
#endif
}

}  // namespace

void CLogFileReader::mfn_v_StoreReadOffset() {
    if (m_iCurrentItem < 0 || static_cast<size_t>(m_iCurrentItem) >= m_items.size() || m_pchCursor == nullptr) return;
    m_items[static_cast<size_t>(m_iCurrentItem)].m_i64OffsetReached =
        m_i64BufferOffset + (m_pchCursor - m_pBuffer.get());
}

int32_t CLogFileReader::mfn_i_Read(char* p, int32_t n) {
    if (!mfn_b_IsFileOpened()) {
        KLOG_ERROR("no file is open");
        return -1;
    }
    const int32_t k = m_xFile.mfn_n_Read(p, static_cast<uint32_t>(n));
    if (k >= 0) {
        p[k] = '\n';
        p[k + 1] = '\0';
    }
    return k;
}

char* CLogFileReader::mfn_pch_GetCurDataPointer() {
    if (m_pchCursor == nullptr) {
        if (!m_pBuffer) {
            if (m_iBufferSize <= 0) m_iBufferSize = kDefaultBufferSize;
            const size_t bytes = static_cast<size_t>(m_iBufferSize) + kCarryBytes;
            m_pBuffer.reset(new (std::nothrow) char[bytes]);
            if (!m_pBuffer) {
                KLOG_ERROR(fn_s_Format("failed in allocating memory : %d", m_iBufferSize));
                return nullptr;
            }
            // Zeros past the data: a tokenizer that steps over the final
            // "\n" and NUL meets no stray text.
            std::memset(m_pBuffer.get(), 0, bytes);
            m_iAllocatedSize = m_iBufferSize;
        }
        char* const start = m_pBuffer.get();
        m_pchCursor = start;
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
        return m_pchCursor;
    }

    char* const start = m_pBuffer.get();
    if (m_iValidLength == m_iAllocatedSize && m_pchCursor - start >= m_iValidLength - kCarryBytes) {
        m_i64BufferOffset += m_iValidLength - kCarryBytes;
        std::memmove(start, start + m_iValidLength - kCarryBytes, kCarryBytes);
        m_pchCursor -= m_iAllocatedSize - kCarryBytes;
        m_iValidLength = kCarryBytes;
        mfn_v_StoreReadOffset();
        const int32_t n = mfn_i_Read(start + kCarryBytes, m_iAllocatedSize - kCarryBytes);
        if (n < 0) {
            KLOG_ERROR("Failed in reading files");
            m_pchCursor = nullptr;
            return nullptr;
        }
        m_iValidLength += n;
    }
    return m_pchCursor;
}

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
        char* q = m_pchCursor;
        while (q < end && fn_b_IsLineEndOrNul(*q)) ++q;
        m_pchCursor = q;
        mfn_v_StoreReadOffset();
        if (q < end) return q;
        if (!refill || m_iValidLength < m_iAllocatedSize) return nullptr;
    }
}

bool CLogFileReader::mfn_b_NextLine(const char*& p, int length) {
    if (p == nullptr || length <= 0) {
        KLOG_ERROR(fn_s_Format("invalid line length %d", length));
        return false;
    }
    const char* const end = p + length;
    const char* q = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(length)));
    if (q == nullptr) {
        KLOG_ERROR("no line end");
        return false;
    }
    while (q < end && (*q == '\n' || *q == '\r')) ++q;
    p = q;
    return true;
}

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

const char* CLogFileReader::mfn_pch_FindSampleLine(const char* p, const char* end, int skip) {
    const char* lastData = nullptr;
    for (int index = 0; p < end; ++index) {
        const char* next = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (next == nullptr) next = end;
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

char* CLogFileReader::mfn_pch_PrepareLine() {
    if (!mfn_b_IsFileOpened()) {
        m_iCurrentItem = -1;
        if (!mfn_b_OpenNextFile()) {
            KLOG_CHARSET("failed in open next file");  // the short debug line form
            return nullptr;
        }
    }
    char* p = mfn_pch_SkipLineEnds(mfn_pch_GetCurDataPointer(), true);
    if (!mfn_b_SkipComments(p)) return nullptr;
    return p;
}

void CLogFileReader::mfn_v_TakeLine(char* p) {
    bool lineEnded = false;
    char* q = mfn_pch_TokenizeLine(p, lineEnded);
    char* const end = mfn_pch_GetDataEnd();
    if (q > end) q = end;
    if (!lineEnded) {
        // More fields than the field order: the rest of the line is passed
        // over. The "\n" after the data stops the search.
        q = static_cast<char*>(std::memchr(q, '\n', static_cast<size_t>(end - q) + 1));
        if (q == nullptr) q = end;
    }
    while (q < end && fn_b_IsLineEndOrNul(*q)) ++q;
    mfn_pch_SkipLineEnds(q, false);
}

bool CLogFileReader::mfn_b_ReadRecord() { return mfn_b_ReadLine(nullptr); }

bool CLogFileReader::mfn_b_ReadRecordAndLogLine(char* line) { return mfn_b_ReadLine(line); }

bool CLogFileReader::mfn_b_ReadLine(char* line) {
    m_iState = emStateNoRecord;
    fn_v_ClearRecord(m_record);
    if (line != nullptr) line[0] = '\0';
    try {
        char* p = mfn_pch_PrepareLine();
        if (p == nullptr) return false;
        m_iRecordItem = m_iCurrentItem;
        m_i64RecordStart = m_i64BufferOffset + (p - m_pBuffer.get());
        if (line != nullptr) {
            size_t n = 0;
            while (n < kLogLineBytes && static_cast<unsigned char>(p[n]) >= 0x20) ++n;
            if (n < kLogLineBytes) {
                std::memcpy(line, p, n);
                line[n] = '\0';
            }
        }
        mfn_v_TakeLine(p);
        m_record.mfn_v_Complete(m_xLogFormat.m_i64TimeShift);
    } catch (const std::exception& e) {
        KLOG_ERROR(e.what());
        return false;
    } catch (...) {
        KLOG_ERROR("");
        return false;
    }
    m_iState = emStateReady;
    ++m_i64RecordsRead;
    return true;
}

bool CLogFileReader::mfn_b_ReadNormalizedRecord() { return mfn_b_ReadNormalized(nullptr); }

bool CLogFileReader::mfn_b_ReadNormalizedRecordAndLogLine(char* line) { return mfn_b_ReadNormalized(line); }

bool CLogFileReader::mfn_b_ReadNormalized(char* line) {
    const int64_t low = m_i64WindowLow;
    const int64_t high = m_i64WindowHigh;
    auto read = [&] { return line != nullptr ? mfn_b_ReadRecordAndLogLine(line) : mfn_b_ReadRecord(); };

    if (m_bFirstRecordPending) {
        for (;;) {
            if (!read()) return false;
            const int64_t time = m_record.mfn_i64_GetRecordTime();
            if (time > low && time < high) {
                m_i64LastTime = time;
                m_bFirstRecordPending = false;
                return true;
            }
        }
    }

    int64_t time = 0;
    do {
        if (!read()) return false;
        time = m_record.mfn_i64_GetRecordTime();
    } while (time < low || time > high);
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
    if (m_i64LastTime - time < kOrderTolerance) m_record.mfn_v_SetTime(emLFFTCLFTime, m_i64LastTime);
    return true;
}
