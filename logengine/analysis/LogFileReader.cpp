// Copyright (c) Kurmo Rivex developers.
//
// CLogFileReader: the file list, read states, opening and closing items and
// the progress measures. Buffer handling and record reading are in
// LogFileReaderRead.cpp.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "analysis/FTPLogDownload.h"
#include "analysis/HTTPLogDownload.h"
#include "analysis/LogFileReader.h"
#include "analysis/PreparedLines.h"
#include "analysis/ReportOutputFolderNameMacro.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/HtmlUtil.h"
#include "foundation/KTime.h"
#include "foundation/Progress.h"

namespace {

// An archive member whose size its handler cannot tell counts as this many
// times the archive's size for progress.
constexpr int64_t kUnknownSizeFactor = 40;
constexpr int64_t kWindowSpan = 63072000;  // 730 days
constexpr int64_t kNanoseconds = 1000000000;

int64_t fn_i64_MakeTimeOrZero(int year, int month, int day) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    const int64_t time = fn_i64_MakeTime(tm);
    return time == -1 ? 0 : time;
}

struct STimeWindow {
    int64_t low;
    int64_t high;
};

const STimeWindow& fn_x_TimeWindow() {
    static const STimeWindow window = [] {
        STimeWindow w{};
        w.low = fn_i64_MakeTimeOrZero(1996, 1, 1);
        w.high = CKTime::GetCurrentTime().GetTime() + kWindowSpan;
        return w;
    }();
    return window;
}

// Fixes the window when the program starts rather than at the first read.
[[maybe_unused]] const STimeWindow& g_xTimeWindowAtStart = fn_x_TimeWindow();

// The engine time of 1980-01-01 00:00:00: the latest time of a file before
// its first record.
int64_t fn_i64_NoTimeYet() {
    static const int64_t time = fn_i64_MakeTimeOrZero(1980, 1, 1);
    return time;
}

// Sign-extended low 32 bits: modification times are stored as 32-bit times.
inline int64_t fn_i64_Low32(int64_t time) { return static_cast<int32_t>(static_cast<uint32_t>(time)); }

}  // namespace

CLogFileReader::CLogFileReader() {
    m_i64LastTime = fn_i64_NoTimeYet();
    m_xHandlers.mfn_v_BuildHandlerList();
}

CLogFileReader::~CLogFileReader() { mfn_b_CloseFile(); }

void CLogFileReader::mfn_v_GetInputReports(kvector<CLogInputReport>& reports) const {
    reports = m_vInputReports;
    if (m_xOpenReport.item < 0) return;
    reports.push_back(m_xOpenReport);
    reports.back().lines += m_i64RecordsRead;
}

void CLogFileReader::mfn_v_FinishInputReport() {
    if (m_xOpenReport.item < 0) return;
    m_xOpenReport.lines += m_i64RecordsRead;
    m_vInputReports.push_back(std::move(m_xOpenReport));
    m_xOpenReport = CLogInputReport();
    m_i64RecordsRead = 0;
}

void CLogFileReader::mfn_v_RefuseOpenedFile(const char* logText, const char* reason) {
    KLOG_ERROR(logText);
    m_xOpenReport.refusal = reason;
    // None of the file's data lines can be counted: each is a rejected line.
    // A line is what the reader takes as one: "\n", "\r\n" or a lone "\r"
    // ends it, NULs before its first byte are passed over, "#" starts a
    // comment.
    int64_t line = 1;
    int64_t lines = 0;
    int64_t first = 0;
    bool atLineStart = true;
    bool afterCR = false;
    auto scan = [&](const char* p, const char* end) {
        for (; p < end; ++p) {
            const char c = *p;
            if (c == '\n' || c == '\r') {
                if (!(c == '\n' && afterCR)) ++line;
                afterCR = c == '\r';
                atLineStart = true;
                continue;
            }
            afterCR = false;
            if (!atLineStart || c == '\0') continue;
            atLineStart = false;
            if (c == '#') continue;
            if (lines++ == 0) first = line;
        }
    };
    // From the file's first block, which detection has read (or reads now).
    if (mfn_pch_GetCurDataPointer() != nullptr) {
        scan(m_pBuffer.get(), m_pBuffer.get() + m_iValidLength);
        // The rest is read over the buffer, unless records cut from it are
        // held (no buffer is left only when memory runs out).
        if (m_pBuffer.use_count() > 1) mfn_b_TakeFreeBuffer();
        char* const start = m_pBuffer.get();
        while (start != nullptr && m_xOpenReport.damage.empty()) {
            const int32_t n = m_xFile.mfn_n_Read(start, static_cast<uint32_t>(m_iAllocatedSize));
            if (n > 0) scan(start, start + n);
            if (!m_xFile.mfn_s_GetReadError().empty()) m_xOpenReport.damage = m_xFile.mfn_s_GetReadError();
            if (n <= 0) break;
        }
        // Nothing of the file is left to read.
        m_pchCursor = start;
        m_iValidLength = 0;
        if (start != nullptr) {
            start[0] = '\n';
            start[1] = '\0';
        }
    }
    m_xOpenReport.lines = lines;
    m_xOpenReport.rejected = lines;
    m_xOpenReport.firstRejectedLine = first;
}

int64_t CLogFileReader::mfn_i64_GetWindowLow() { return fn_x_TimeWindow().low; }
int64_t CLogFileReader::mfn_i64_GetWindowHigh() { return fn_x_TimeWindow().high; }

void CLogFileReader::mfn_v_SetBufferSize(int32_t size) {
    m_iBufferSize = std::max(size, 2 * kCarryBytes);
    m_vSpareBuffers.clear();
}

bool CLogFileReader::mfn_b_AcceptOpenedFile() { return true; }

bool CLogFileReader::mfn_b_Init(const CLogFormatCfg& format, const CServerLogCfgData& source,
                                CProgressCallbackData& progress) {
    m_bInitFailed = false;
    m_xLogSource = source;
    m_xLogFormat.m_iFileFormat = format.m_iFileFormat;
    m_xLogFormat.m_iDateFormat = format.m_iDateFormat;
    m_xLogFormat.m_sCustomLogFormat = format.m_sCustomLogFormat;
    m_xLogFormat.m_i64TimeShift = format.m_i64TimeShift;
    mfn_v_InitDelimiters();
    m_record.mfn_v_Clear();
    if (mfn_i_BuildFileArray(progress) == -1) {
        m_bInitFailed = true;
        KLOG_ERROR("");
        return false;
    }
    return true;
}

int32_t CLogFileReader::mfn_i_BuildFileArray(CProgressCallbackData& progress) {
    m_items.clear();
    m_iUnreadArchives = 0;
    kvector<std::string> paths;
    if (!mfn_b_DownloadLogFiles(paths, progress)) {
        KLOG_ERROR("");
        return -1;
    }
    m_items.reserve(paths.size() * 100);
    for (const std::string& path : paths) {
        if (!mfn_b_AddLogFileItems(path)) KTHROW_SERIOUS(fn_s_Format("failed in loading %s", path.c_str()));
    }
    mfn_v_SortLogFileItems();
    return 0;
}

bool CLogFileReader::mfn_b_DownloadLogFiles(kvector<std::string>& paths, CProgressCallbackData& progress) {
    paths.clear();
    kvector<std::string> expanded;
    expanded.reserve(m_xLogSource.m_vsFile.size());
    for (const std::string& text : m_xLogSource.m_vsFile) {
        std::string out;
        CReportOutputFolderNameMacroManager macros;
        if (!macros.mfn_b_CompileFolderMacro(text, out, true)) {
            KLOG_ERROR(fn_s_Format("failed in expanding the macros of %s", text.c_str()));
            out = text;
        }
        expanded.push_back(std::move(out));
    }

    switch (m_xLogSource.m_iType) {
    case CServerLogCfgData::eLocal:
        for (const std::string& pattern : expanded) {
            kvector<std::string> matches;
            if (!fn_b_FindFiles(pattern, matches))
                KTHROW_SERIOUS(fn_s_Format("failed in opening file %s", pattern.c_str()));
            paths.insert(paths.end(), matches.begin(), matches.end());
        }
        return true;
    case CServerLogCfgData::eFTP: {
        // A download is all or nothing: a source with a file that did not
        // come whole fails alone (nothing of it is read, its read states
        // stay), and the other sources of the run are still read.
        const std::string server = fn_s_Format("ftp://%s",
            fn_s_MaskAddress(fn_s_FTPHostText(m_xLogSource.m_xFTPServer.m_sServer, m_xLogSource.m_xFTPServer.m_iPort))
                .c_str());
        try {
            std::string leftOut;
            const int rc = CFTPManager::mfn_i_Download(expanded, m_xLogSource, paths, progress,
                                                       fn_x_GetDownloadTimeouts(), &leftOut);
            if (rc == 0 && leftOut.empty()) return true;
            if (rc == 0) {
                // One failure a line: one line of the report.
                std::string failures;
                for (size_t start = 0, end = 0; start < leftOut.size(); start = end + 1) {
                    end = std::min(leftOut.find('\n', start), leftOut.size());
                    failures += (failures.empty() ? "" : "; ") + leftOut.substr(start, end - start);
                }
                KREPORT_SERIOUS(fn_s_Format("FTP log download from %s failed: %s", server.c_str(), failures.c_str()));
            } else {
                KLOG_ERROR("");
            }
        } catch (const CKFatalException&) {
            throw;
        } catch (const CKException& e) {
            KREPORT_SERIOUS(fn_s_Format("FTP log download from %s failed: %s", server.c_str(), e.what()));
        }
        paths.clear();
        return false;
    }
    case CServerLogCfgData::eHTTP:
        // Failures are reported by the download, naming the URL.
        if (CURLFetcher::mfn_i_Download(expanded, m_xLogSource, paths, progress, fn_x_GetDownloadTimeouts()) != 0) {
            KLOG_ERROR("");
            paths.clear();
            return false;
        }
        return true;
    default:
        return true;
    }
}

bool CLogFileReader::mfn_b_AddLogFileItems(const std::string& path) {
    CCompressedFileManager handlers;
    handlers.mfn_v_BuildHandlerList();
    if (CCompressedFile* handler = handlers.mfn_p_GetHandler(path.c_str())) {
        // A member that has the archive's time (gzip, bzip2) is ordered by
        // the archive's time to the nanosecond.
        struct stat archive {};
        const bool archiveTime = stat(path.c_str(), &archive) == 0;
        for (int h = handler->mfn_h_GetFirstFileHandle(); h != CCompressedFile::kNoHandle;
             h = handler->mfn_h_GetNextFile(h)) {
            sCompressedFileInfo info;
            if (!handler->mfn_b_GetFileInfo(h, info)) continue;
            CLogFileItem item;
            item.m_sPath = path;
            item.m_sMember = info.name;
            item.m_i64Size = info.size;
            item.m_i64ModTime = info.time;
            item.m_i64ModTimeNs = archiveTime && info.time == static_cast<int64_t>(archive.st_mtim.tv_sec)
                                      ? info.time * kNanoseconds + archive.st_mtim.tv_nsec
                                      : info.time * kNanoseconds;
            m_items.push_back(std::move(item));
        }
        handler->mfn_v_CloseCompressedFile();
        return true;
    }
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        // Listed but without a file status (a link to nothing, removed since):
        // an item that fails on opening, so that the run fails and the
        // file's read state stays.
        if (errno == ENOMEM) return false;
        CLogFileItem item;
        item.m_sPath = path;
        m_items.push_back(std::move(item));
        return true;
    }
    // An archive no handler could open (cut, damaged, too large) is never
    // read as a plain file: its raw bytes could pass as log lines.
    if (handlers.mfn_b_IsClaimed(path.c_str())) {
        ++m_iUnreadArchives;
        KREPORT_SERIOUS(fn_s_Format("%s: the archive cannot be opened; it is not read", path.c_str()));
        return true;
    }
    CLogFileItem item;
    item.m_sPath = path;
    item.m_i64Size = static_cast<int64_t>(status.st_size);
    item.m_i64ModTime = fn_i64_Low32(static_cast<int64_t>(status.st_mtime));
    item.m_i64ModTimeNs = static_cast<int64_t>(status.st_mtim.tv_sec) * kNanoseconds + status.st_mtim.tv_nsec;
    m_items.push_back(std::move(item));
    return true;
}

void CLogFileReader::mfn_v_SortLogFileItems() {
    for (CLogFileItem& item : m_items) item.mfn_v_SetFileNameFromPath();
    // Older data first: rotated files (access.log.1, access.log-20261215.gz)
    // before the file they were rotated from, as one log over them all reads.
    std::stable_sort(m_items.begin(), m_items.end(), fn_b_LogFileItemOlder);
}

bool CLogFileReader::mfn_b_OpenLogFileItem(CCFFile& file, const CLogFileItem& item) {
    file.mfn_v_Close();
    m_sOpenFailure.clear();
    if (!item.m_sMember.empty())
        return m_xHandlers.mfn_b_OpenCFFile(file, item.m_sPath.c_str(), item.m_sMember.c_str());
    // Only a regular file is a log: fopen takes a folder on Linux, and a
    // fifo or a device would block or never end. The probe does not wait
    // for a fifo's writer.
    const int fd = ::open(item.m_sPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0) {
        m_sOpenFailure = std::strerror(errno);
    } else if (S_ISDIR(status.st_mode)) {
        m_sOpenFailure = std::strerror(EISDIR);
    } else if (!S_ISREG(status.st_mode)) {
        m_sOpenFailure = "not a regular file";
    }
    if (fd >= 0) ::close(fd);
    if (m_sOpenFailure.empty() && !file.mfn_b_Open(item.m_sPath.c_str())) m_sOpenFailure = "it cannot be opened";
    if (m_sOpenFailure.empty()) return true;
    KLOG_ERROR(fn_s_Format("failed in opening %s: %s", item.m_sPath.c_str(), m_sOpenFailure.c_str()));
    return false;
}

bool CLogFileReader::mfn_b_CloseFile() {
    // The lines cut ahead in the buffer go with it.
    if (m_pPrepared) m_pPrepared->mfn_v_Drop();
    m_pRecordPrepared = nullptr;
    mfn_v_FinishInputReport();
    m_i64BufferOffset = 0;
    m_pchCursor = nullptr;
    m_iValidLength = 0;
    m_xFile.mfn_v_Close();
    for (const std::unique_ptr<CCompressedFile>& handler : m_xHandlers.mfn_x_GetHandlers())
        handler->mfn_v_CloseCompressedFile();
    // Kept for the next file, once nobody else holds it.
    if (m_pBuffer && m_iAllocatedSize == m_iBufferSize) m_vSpareBuffers.push_back(std::move(m_pBuffer));
    m_pBuffer.reset();
    m_iAllocatedSize = 0;
    m_iDetectedFormat = emLFFNone;
    m_iDetectedDateFormat = emLDFNone;
    return true;
}

bool CLogFileReader::mfn_b_IsFileOpened() { return m_xFile.mfn_b_IsOpen(); }

namespace {

// Read to its end by the last analysis and not modified since. Times are
// whole seconds: lines added in the second the file was last read show in
// its size only.
bool fn_b_Unmodified(const CLogFileItem& item) {
    return item.m_i64PrevModTime == item.m_i64ModTime && item.m_i64PrevSize == item.m_i64Size && item.m_bReadToEnd;
}

// Nothing before its stop offset is left to read.
bool fn_b_UsedUp(const CLogFileItem& item) {
    return item.m_i64StopOffset >= 0 && item.m_i64ResumeOffset >= item.m_i64StopOffset;
}

}  // namespace

bool CLogFileReader::mfn_b_MayHaveNewLines() {
    for (CLogFileItem& item : m_items) {
        mfn_v_EstimateSize(item);
        if (!fn_b_Unmodified(item) && !fn_b_UsedUp(item)) return true;
    }
    return false;
}

void CLogFileReader::mfn_v_Rewind() {
    mfn_b_CloseFile();
    m_vInputReports.clear();
    m_iState = emStateNotRead;
    m_iCurrentItem = -1;
}

bool CLogFileReader::mfn_b_OpenFile(int32_t index) {
    mfn_b_CloseFile();
    m_iCurrentItem = index;
    if (index < 0 || static_cast<size_t>(index) >= m_items.size()) {
        KLOG_ERROR("File index is out of range");
        return false;
    }
    CLogFileItem& item = m_items[static_cast<size_t>(index)];
    // A member of unknown size was stored with its progress estimate.
    mfn_v_EstimateSize(item);
    if (fn_b_Unmodified(item)) {
        // The short debug line form ("%s(%d) : %s:message: %s").
        KLOG_CHARSET(fn_s_Format("%s %s is not modified from last analyzing ", item.m_sPath.c_str(),
                               item.m_sMember.c_str()));
        return false;
    }
    if (fn_b_UsedUp(item)) return false;
    m_i64ReadLimit = item.m_i64StopOffset;
    if (!mfn_b_OpenLogFileItem(m_xFile, item)) {
        KLOG_ERROR("");
        if (!m_sOpenFailure.empty()) {
            // Nothing of it was read: it is read again when it can be.
            item.m_bReadToEnd = false;
            CLogInputReport report;
            report.item = index;
            report.unreadable = m_sOpenFailure;
            m_vInputReports.push_back(std::move(report));
        }
        return false;
    }
    item.m_bReadToEnd = false;
    // A plain local file may still be written: its last line counts once
    // its line end is there. Members and downloads are whole.
    m_bOpenFileGrows = item.m_sMember.empty() && m_xLogSource.m_iType == CServerLogCfgData::eLocal;
    m_pchCursor = nullptr;
    m_iValidLength = 0;
    m_xOpenReport = CLogInputReport();
    m_xOpenReport.item = index;
    m_i64RecordsRead = 0;
    m_i64LinesPassed = 0;

    ELogFileFormat format = static_cast<ELogFileFormat>(m_xLogFormat.m_iFileFormat);
    if (format == emLFFAutoDetect && !mfn_b_CheckLogFileFormat(format)) {
        mfn_v_RefuseOpenedFile("Failed in checking file format", "its log format is not recognised");
        return false;
    }
    m_iDetectedFormat = format;
    mfn_v_InitDelimiters();
    if (!mfn_b_BuildFieldArray()) {
        mfn_v_RefuseOpenedFile("Failed in building field array", "its log format is not recognised");
        return false;
    }
    if (mfn_pch_GetCurDataPointer() == nullptr) {
        mfn_v_RefuseOpenedFile("", "it cannot be read");
        return false;
    }
    ELogDateFormat dateOrder = static_cast<ELogDateFormat>(m_xLogFormat.m_iDateFormat);
    if (dateOrder == emLDFDetect && !mfn_b_CheckLogFileDateFormat(dateOrder)) {
        mfn_v_RefuseOpenedFile("Failed in checking date format", "its date order is not recognised");
        return false;
    }
    m_iDetectedDateFormat = dateOrder;
    if (!mfn_b_AcceptOpenedFile()) {
        mfn_v_RefuseOpenedFile("", "it is not accepted");
        return false;
    }

    char* const start = m_pBuffer.get();
    const int32_t headBytes = std::min(m_iValidLength, kHeadDigestBytes);
    const std::string digest = fn_s_GetMD5Str(reinterpret_cast<const unsigned char*>(start), headBytes);
    // The stored digest covers the bytes the file had then (a state stored
    // without that length: as many as today's digest).
    const int64_t storedBytes = item.m_i64HeadBytes >= 0 ? item.m_i64HeadBytes : headBytes;
    const bool sameHead =
        storedBytes <= m_iValidLength &&
        (storedBytes == headBytes ? digest : fn_s_GetMD5Str(reinterpret_cast<const unsigned char*>(start), storedBytes)) ==
            item.m_sHeadDigest;
    const int64_t resume = item.m_i64ResumeOffset;
    // gzip and bzip2 members cannot tell their size; the digest and the
    // forward seek guard their resume instead.
    const bool sizeKnown = m_xFile.mfn_i64_GetLength() >= 0;
    if (resume > 0 && sameHead && (!sizeKnown || resume <= item.m_i64Size)) {
        m_xOpenReport.startOffset = resume;
        if (resume < m_xFile.mfn_i64_GetPosition()) {
            // Not past the data: a last line left unread ends it.
            m_pchCursor = start + std::min<int64_t>(resume, m_iValidLength);
        } else if (m_xFile.mfn_b_Seek(resume, SEEK_SET)) {
            m_i64BufferOffset = resume;
            m_pchCursor = nullptr;
        } else if (!m_xFile.mfn_s_GetReadError().empty()) {
            // Damaged before the offset: nothing after it can be read, and
            // what came before it was counted already.
            m_xOpenReport.damage = m_xFile.mfn_s_GetReadError();
            m_i64BufferOffset = resume;
            m_pchCursor = start;
            m_iValidLength = 0;
            start[0] = '\n';
            start[1] = '\0';
        } else if (mfn_b_OpenLogFileItem(m_xFile, item)) {
            m_xOpenReport.startOffset = 0;
            // A member that ends before the offset was replaced: read it
            // again from its start.
            KLOG_ERROR(fn_s_Format("cannot resume %s at %lld", item.m_sPath.c_str(), static_cast<long long>(resume)));
            m_i64BufferOffset = 0;
            m_pchCursor = nullptr;
        } else {
            return false;
        }
    }
    item.m_sHeadDigest = digest;
    item.m_i64HeadBytes = headBytes;
    mfn_v_StoreReadOffset();

    m_i64RecordsRead = 0;
    m_bFirstRecordPending = true;
    m_bOrderWarned = false;
    m_bSkipLineRest = false;
    m_i64LastTime = fn_i64_NoTimeYet();
    return true;
}

bool CLogFileReader::mfn_b_OpenNextFile() {
    // A file whose data ended at damage was not read to its end.
    if (m_iCurrentItem >= 0 && static_cast<size_t>(m_iCurrentItem) < m_items.size() && m_xOpenReport.damage.empty())
        m_items[static_cast<size_t>(m_iCurrentItem)].m_bReadToEnd = true;
    for (;;) {
        ++m_iCurrentItem;
        if (static_cast<size_t>(m_iCurrentItem) >= m_items.size()) {
            m_iCurrentItem = static_cast<int32_t>(m_items.size());
            return false;
        }
        if (mfn_b_OpenFile(m_iCurrentItem)) return true;
    }
}

void CLogFileReader::mfn_v_EstimateSize(CLogFileItem& item) {
    if (item.m_i64Size >= 0 || item.m_sMember.empty()) return;
    const int64_t archiveSize = fn_i64_GetFileSize(item.m_sPath.c_str());
    item.m_i64Size = archiveSize > 0 ? archiveSize * kUnknownSizeFactor : 0;
}

int64_t CLogFileReader::mfn_i64_GetTotalLength() {
    int64_t total = 0;
    for (CLogFileItem& item : m_items) {
        mfn_v_EstimateSize(item);
        if (item.m_i64Size > 0) total += item.m_i64Size;
    }
    return total;
}

namespace {

int64_t fn_i64_SizesBefore(const kvector<CLogFileItem>& items, int32_t index) {
    int64_t total = 0;
    const size_t end = std::min(items.size(), static_cast<size_t>(index));
    for (size_t i = 0; i < end; ++i) total += std::max<int64_t>(items[i].m_i64Size, 0);
    return total;
}

}  // namespace

int64_t CLogFileReader::mfn_i64_AnalyzePos() {
    if (m_iCurrentItem < 0) return 0;
    const int64_t before = fn_i64_SizesBefore(m_items, m_iCurrentItem);
    if (static_cast<size_t>(m_iCurrentItem) >= m_items.size() || !mfn_b_IsFileOpened()) return before;
    // Between two reads (no cursor) the file's position is where reading
    // goes on.
    if (m_pchCursor == nullptr) return before + m_xFile.mfn_i64_GetPosition();
    return before + m_i64BufferOffset + (m_pchCursor - m_pBuffer.get());
}
