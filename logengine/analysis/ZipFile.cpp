// Copyright (c) Kurmo Rivex developers.
#include "analysis/ZipFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "foundation/EventLog.h"

namespace {

// The text of a minizip or zlib error code.
std::string fn_s_ZipError(int code) {
    switch (code) {
    case UNZ_ERRNO:
        // errno is read when the text is built, so this must be called before anything else can
        // change it. A zero errno would give a "Success" text, hence the fixed words.
        return errno != 0 ? std::strerror(errno) : "read error";
    case UNZ_PARAMERROR:
        return "invalid parameter";
    case UNZ_BADZIPFILE:
        return "damaged zip archive";
    case UNZ_INTERNALERROR:
        return "internal error";
    case UNZ_CRCERROR:
        return "CRC error";
    case Z_DATA_ERROR:
        return "damaged compressed data";
    default:
        return fn_s_Format("%s (%d)", zError(code), code);
    }
}

// The entry's DOS time (local time) as seconds since 1970.
int64_t fn_i64_EntryTime(const tm_unz& date) {
    std::tm tm{};
    // minizip gives the full year while std::tm counts from 1900: 2024 becomes 124. The month
    // needs no shift, as both count it from 0.
    tm.tm_year = static_cast<int>(date.tm_year) - 1900;
    tm.tm_mon = static_cast<int>(date.tm_mon);
    tm.tm_mday = static_cast<int>(date.tm_mday);
    tm.tm_hour = static_cast<int>(date.tm_hour);
    tm.tm_min = static_cast<int>(date.tm_min);
    tm.tm_sec = static_cast<int>(date.tm_sec);
    // Negative lets mktime work out whether daylight saving applied on that date; a fixed 0 would
    // put summer times an hour off.
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm));
}

// A folder: its name ends with a separator, or its attributes say so (Unix
// mode for archives made on Unix, the DOS attribute 0x10 otherwise).
bool fn_b_IsFolder(const unz_file_info64& info, const std::string& name) {
    if (!name.empty() && (name.back() == '/' || name.back() == '\\')) return true;
    constexpr uLong kMadeOnUnix = 3;
    // The high byte of the version names the system the archive was made on, and Unix makers keep
    // the file mode in the upper 16 bits of the attributes. For example, 0x41ED0000 >> 16 is
    // 0x41ED, octal 040755, a directory.
    if ((info.version >> 8) == kMadeOnUnix) return S_ISDIR(static_cast<mode_t>(info.external_fa >> 16));
    return (info.external_fa & CCompressedFile::kFolderAttribute) != 0;
}

}  // namespace

CKZip64File::~CKZip64File() { mfn_v_CloseCompressedFile(); }

bool CKZip64File::mfn_b_Init() {
    m_asExtensions.clear();
    m_asExtensions.push_back("zip");
    m_hCurrent = kNoHandle;
    m_i64BytesRead = 0;
    return true;
}

// The open member is closed before the archive it is read through. The resets below also run when
// no archive is open.
void CKZip64File::mfn_v_CloseCompressedFile() {
    if (m_pZip != nullptr) {
        mfn_b_Close(m_hCurrent);
        unzClose(m_pZip);
    }
    m_pZip = nullptr;
    m_sPath.clear();
    m_sReadError.clear();
    mfn_v_ClearEntries();
    m_vPositions.clear();
}

bool CKZip64File::mfn_b_OpenCompressedFile(const char* path) {
    const EOpenStep step = mfn_e_StartOpen(path);
    // Any step but a fresh open ends here: true if the open archive was kept, false otherwise.
    if (step != emOpenFresh) return step == emOpenKept;
    std::string why;
    struct stat status {};
    // stat comes first because unzOpen64 gives only null on failure, without a reason; its result
    // also supplies the archive's time and size below.
    if (::stat(path, &status) != 0) {
        why = std::strerror(errno);
    } else {
        m_pZip = unzOpen64(path);
        if (m_pZip == nullptr) why = "not a zip archive, or a damaged one";
    }
    if (m_pZip != nullptr) {
        m_sPath = path;
        m_i64ArchiveModTime = static_cast<int64_t>(status.st_mtime);
        m_i64ArchiveSize = static_cast<int64_t>(status.st_size);
        if (mfn_b_ReadEntries(why)) {
            mfn_v_BuildNameIndex();
            return true;
        }
        // Drops the entries and positions gathered before the failure, so no half-read directory
        // stays usable.
        mfn_v_CloseCompressedFile();
    }
    KLOG_ERROR(fn_s_Format("Failed in openning zip file %s, %s", path, why.c_str()));
    return false;
}

bool CKZip64File::mfn_b_ReadEntries(std::string& why) {
    int rc = unzGoToFirstFile(m_pZip);
    for (; rc == UNZ_OK; rc = unzGoToNextFile(m_pZip)) {
        // Handles are int indexes into the list, so it may not outgrow INT_MAX.
        if (m_vEntries.size() >= static_cast<size_t>(INT_MAX)) {
            why = "too many entries";
            return false;
        }
        unz_file_info64 info{};
        rc = unzGetCurrentFileInfo64(m_pZip, &info, nullptr, 0, nullptr, 0, nullptr, 0);
        if (rc != UNZ_OK) break;
        // The first call above only learned the name's length; this second one fills a buffer of
        // exactly that size, for which minizip adds no terminating zero.
        std::string name(info.size_filename, '\0');
        rc = unzGetCurrentFileInfo64(m_pZip, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0,
                                     nullptr, 0);
        if (rc != UNZ_OK) break;
        // The position is saved so that mfn_b_OpenByHandle can jump straight to the member instead
        // of walking the directory.
        unz64_file_pos position{};
        rc = unzGetFilePos64(m_pZip, &position);
        if (rc != UNZ_OK) break;
        sEntry entry;
        entry.name = std::move(name);
        entry.size = static_cast<int64_t>(info.uncompressed_size);
        entry.time = fn_i64_EntryTime(info.tmu_date);
        // Uses entry.name because name was moved from above.
        entry.file = !fn_b_IsFolder(info, entry.name);
        if (!entry.file) entry.attributes = kFolderAttribute;
        mfn_v_AddEntry(std::move(entry));
        m_vPositions.push_back(position);
    }
    // Errors leave the loop with their code still in rc; only the regular end of the list counts
    // as success.
    if (rc == UNZ_END_OF_LIST_OF_FILE) return true;
    why = "damaged central directory: " + fn_s_ZipError(rc);
    return false;
}

bool CKZip64File::mfn_b_IsOpened(int handle) { return m_hCurrent != kNoHandle && handle == m_hCurrent; }

int CKZip64File::mfn_h_IsOpened(const char* name) {
    if (m_hCurrent == kNoHandle) return kNoHandle;
    return mfn_h_GetHandleByPathName(name) == m_hCurrent ? m_hCurrent : kNoHandle;
}

int CKZip64File::mfn_h_Open(const char* name) {
    if (m_pZip == nullptr) return kNoHandle;
    const int handle = mfn_h_GetHandleByPathName(name);
    return handle != kNoHandle && mfn_b_OpenByHandle(handle) ? handle : kNoHandle;
}

bool CKZip64File::mfn_b_OpenByHandle(int handle) {
    if (m_pZip == nullptr || !mfn_b_IsEntry(handle)) return false;
    const sEntry& entry = m_vEntries[static_cast<size_t>(handle)];
    if (!entry.file) {
        KLOG_ERROR(fn_s_Format("%s in %s is not a file", entry.name.c_str(), m_sPath.c_str()));
        return false;
    }
    if (m_hCurrent != kNoHandle) {
        KLOG_CHARSET("zip file has not been closed");
        mfn_b_Close(m_hCurrent);
    }
    int rc = unzGoToFilePos64(m_pZip, &m_vPositions[static_cast<size_t>(handle)]);
    if (rc == UNZ_OK) rc = unzOpenCurrentFile(m_pZip);
    if (rc != UNZ_OK) {
        KLOG_ERROR(fn_s_Format("zip exception: cannot open %s in %s: %s", entry.name.c_str(), m_sPath.c_str(),
                               fn_s_ZipError(rc).c_str()));
        return false;
    }
    // Set only once minizip has opened the member, so a failed open leaves no member current.
    m_hCurrent = handle;
    m_i64BytesRead = 0;
    m_bAtEnd = false;
    m_sReadError.clear();
    return true;
}

// mfn_i_Read already closes a member at its end and sets m_bAtEnd, so it is not closed twice.
// m_sReadError is kept, leaving the reason available until the next open.
bool CKZip64File::mfn_b_Close(int /*handle*/) {
    // Closing before the end skips the CRC check; its result is not news.
    if (m_hCurrent != kNoHandle && !m_bAtEnd) unzCloseCurrentFile(m_pZip);
    m_hCurrent = kNoHandle;
    m_i64BytesRead = 0;
    m_bAtEnd = false;
    return true;
}

// Needs a current member, whose name it logs, and m_i64BytesRead already brought up to date.
void CKZip64File::mfn_v_SetReadError(const std::string& reason) {
    m_sReadError = reason;
    KLOG_ERROR(fn_s_Format("zip exception: %s in %s -> %s after %lld bytes", reason.c_str(), m_sPath.c_str(),
                           m_vEntries[static_cast<size_t>(m_hCurrent)].name.c_str(),
                           static_cast<long long>(m_i64BytesRead)));
}

int CKZip64File::mfn_i_Read(int handle, void* buffer, unsigned size) {
    if (m_hCurrent == kNoHandle) {
        KLOG_ERROR("zip file has not been opened.");
        return -1;
    }
    if (handle != m_hCurrent) {
        KLOG_ERROR("read zip file is not current opened one");
        return -1;
    }
    // Tested before m_bAtEnd: a member that failed its final check has both set and must give -1,
    // not a normal end.
    if (!m_sReadError.empty()) return -1;
    if (m_bAtEnd || size == 0) return 0;
    // The count is returned as an int, so larger requests are cut to INT_MAX.
    const unsigned wanted = size > INT_MAX ? INT_MAX : size;
    const ZPOS64_T before = unztell64(m_pZip);
    const int n = unzReadCurrentFile(m_pZip, buffer, wanted);
    if (n < 0) {
        // The bytes inflated in this call before the damage still count.
        const int delivered = static_cast<int>(unztell64(m_pZip) - before);
        // If 4096 bytes are wanted and 1000 were inflated before the damage, this call returns
        // 1000 and the next one -1.
        m_i64BytesRead += delivered;
        mfn_v_SetReadError(fn_s_ZipError(n));
        return delivered > 0 ? delivered : -1;
    }
    m_i64BytesRead += n;
    // A full read skips the end check. An 8192-byte member read in blocks of 4096 is checked on
    // the third call, which gets 0 bytes.
    if (static_cast<unsigned>(n) == wanted) return n;
    // A short read is the member's end for the caller: check it now, so
    // that damage comes with the last bytes.
    m_bAtEnd = true;
    const int rc = unzCloseCurrentFile(m_pZip);
    // The size is compared first because minizip checks the CRC on closing only when all bytes
    // were read; a cut member could otherwise pass as complete.
    if (m_i64BytesRead != m_vEntries[static_cast<size_t>(m_hCurrent)].size)
        mfn_v_SetReadError("unexpected end of data");
    else if (rc != UNZ_OK)
        mfn_v_SetReadError(fn_s_ZipError(rc));
    // Last bytes are still handed over when the check failed, and the next call gives -1. With no
    // bytes left, the failure shows at once.
    return n > 0 || m_sReadError.empty() ? n : -1;
}

int64_t CKZip64File::mfn_i64_Tell(int /*handle*/) { return m_i64BytesRead; }

// The size comes from the central directory and stays available after the last byte is read, until
// the member is closed.
int64_t CKZip64File::mfn_i64_GetUnCompressedLength(int /*handle*/) {
    if (m_hCurrent == kNoHandle) {
        KLOG_ERROR("zip file has not been opened.");
        return -1;
    }
    return m_vEntries[static_cast<size_t>(m_hCurrent)].size;
}
