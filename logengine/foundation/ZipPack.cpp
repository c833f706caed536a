// Copyright (c) Kurmo Rivex developers.
#include "foundation/ZipPack.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "foundation/CaughtException.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/KFile.h"

namespace {

// Packs a list of files into one new deflate archive through minizip. The public function opens
// the archive, then has each file copied into an entry of its own, in list order, through a single
// heap buffer that all entries share. The first failure ends the run: the archive is closed, then
// removed, so a caller finds either a complete archive or none. Entry times are worked out apart
// from the copying, because the zip format keeps them as packed DOS fields with a limited range of
// years.
constexpr size_t kReadBufferSize = 1048576;

// Fills the entry's time from a file time, in local time: DOS date in the
// high 16 bits, DOS time (2-second steps) in the low 16 bits.
void fn_v_SetEntryTime(time_t fileTime, zip_fileinfo& info) {
    std::tm tm{};
    if (localtime_r(&fileTime, &tm) == nullptr || tm.tm_year < 80) {
        tm = std::tm{};
        tm.tm_year = 80;
        tm.tm_mday = 1;
    } else if (tm.tm_year > 207) {
        // tm_year counts from 1900, so 207 is 2107; less 80 it gives 127, the largest value the
        // year's seven bits hold.
        tm.tm_year = 207;
        tm.tm_mon = 11;
        tm.tm_mday = 31;
        tm.tm_hour = 23;
        tm.tm_min = 59;
        tm.tm_sec = 59;
    }
    const uint32_t dosDate =
        static_cast<uint32_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    const uint32_t dosTime = static_cast<uint32_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    info.dosDate = (dosDate << 16) | dosTime;
    info.tmz_date.tm_sec = static_cast<uInt>(tm.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(tm.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(tm.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(tm.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(tm.tm_mon);
    info.tmz_date.tm_year = static_cast<uInt>(tm.tm_year + 1900);
}

// Copies one file into a new entry; false after an "ERROR!" line.
bool fn_b_AddFile(zipFile zip, const std::string& path, char* buffer) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || status.st_mtime == 0) {
        KLOG_ERROR(fn_s_Format("cannot read the time of %s: %s", path.c_str(), std::strerror(errno)));
        return false;
    }
    CKFile file;
    if (!file.mfn_b_Open(path, "rb")) {
        KLOG_ERROR(fn_s_Format("cannot open %s", path.c_str()));
        return false;
    }
    zip_fileinfo info{};
    fn_v_SetEntryTime(status.st_mtime, info);
    const char* name = fn_cp_cfPathFindFileName(path.c_str());
    // Zip64 fields must be asked for when the entry is opened, before a byte is written; from
    // 4294967295 bytes on, the size no longer fits the plain 32-bit field.
    const int zip64 = status.st_size >= 0xFFFFFFFFLL ? 1 : 0;
    int err = zipOpenNewFileInZip64(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9, zip64);
    if (err != ZIP_OK) {
        KLOG_ERROR(fn_s_Format("cannot add %s to the archive", path.c_str()));
        KLOG_ERROR(fn_s_Format("zip err: %d", err));
        return false;
    }
    bool ok = true;
    for (;;) {
        const size_t n = std::fread(buffer, 1, kReadBufferSize, file.m_pStream);
        if (n > 0) {
            err = zipWriteInFileInZip(zip, buffer, static_cast<unsigned>(n));
            if (err != ZIP_OK) {
                KLOG_ERROR(fn_s_Format("cannot write %s into the archive, zip err: %d", path.c_str(), err));
                ok = false;
                break;
            }
        }
        // A short read means end of file or an error, and only ferror tells which. An empty file
        // gets here with n at 0 and becomes an entry without data.
        if (n < kReadBufferSize) {
            if (std::ferror(file.m_pStream)) {
                KLOG_ERROR(fn_s_Format("cannot read %s", path.c_str()));
                ok = false;
            }
            break;
        }
    }
    // The entry is closed after a failed copy too, so that the caller can close the archive; ok
    // keeps a second error from being logged for the same file.
    err = zipCloseFileInZip(zip);
    if (ok && err != ZIP_OK) {
        KLOG_ERROR(fn_s_Format("cannot close the entry of %s, zip err: %d", path.c_str(), err));
        ok = false;
    }
    file.mfn_v_Close();
    return ok;
}

}  // namespace

bool fn_b_PackFilesIntoZipFile(const std::string& zipPath, const kvector<std::string>& files) {
    zipFile zip = nullptr;
    try {
        std::unique_ptr<char[]> buffer(new char[kReadBufferSize]);
        zip = zipOpen64(zipPath.c_str(), APPEND_STATUS_CREATE);
        if (zip == nullptr) {
            KLOG_ERROR(fn_s_Format("cannot create the archive %s", zipPath.c_str()));
            return false;
        }
        for (const std::string& path : files) {
            if (!fn_b_AddFile(zip, path, buffer.get())) {
                zipClose(zip, nullptr);
                ::unlink(zipPath.c_str());
                return false;
            }
        }
        // zipClose frees the handle even when it reports an error, so zip is cleared first;
        // otherwise an exception after this point would make the handler below close it a second
        // time.
        zipFile closing = zip;
        zip = nullptr;
        const int err = zipClose(closing, nullptr);
        if (err != ZIP_OK) {
            KLOG_ERROR(fn_s_Format("cannot close the archive %s, zip err: %d", zipPath.c_str(), err));
            ::unlink(zipPath.c_str());
            return false;
        }
        return true;
    } catch (...) {
        KLOG_CAUGHT("");
        if (zip != nullptr) {
            zipClose(zip, nullptr);
            ::unlink(zipPath.c_str());
        }
        return false;
    }
}
