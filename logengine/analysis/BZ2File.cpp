// Copyright (c) Kurmo Rivex developers.
#include "analysis/BZ2File.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"

CBZ2File::~CBZ2File() { mfn_v_CloseCompressedFile(); }

bool CBZ2File::mfn_b_Init() {
    m_asExtensions.clear();
    m_asExtensions.push_back("bz");
    m_asExtensions.push_back("bz2");
    return true;
}

void CBZ2File::mfn_v_CloseCompressedFile() {
    if (m_pBzFile != nullptr) BZ2_bzclose(m_pBzFile);
    m_pBzFile = nullptr;
}

bool CBZ2File::mfn_b_OpenStream() {
    m_pBzFile = BZ2_bzopen(m_sPath.c_str(), "rb");
    m_i64Position = 0;
    m_iLastStatus = BZ_OK;
    if (m_pBzFile == nullptr) {
        KLOG_ERROR(fn_s_Format("cannot open %s: %s", m_sPath.c_str(), std::strerror(errno)));
        return false;
    }
    return true;
}

std::string CBZ2File::mfn_s_MemberNameOf(const std::string& fileName) const {
    if (fileName.size() < 4) return fileName;
    const char* extension = fn_psz_GetExtFromFileName(fileName.c_str());
    if (extension == nullptr) return fileName;
    if (strcasecmp(extension, "bz") == 0) return fileName.substr(0, fileName.size() - 3);
    if (strcasecmp(extension, "bz2") == 0) return fileName.substr(0, fileName.size() - 4);
    return fileName;
}

bool CBZ2File::mfn_b_OpenByHandle(int handle) {
    if (!mfn_b_IsOpened(handle)) return false;
    m_i64Position = 0;
    return true;
}

bool CBZ2File::mfn_b_Close(int /*handle*/) {
    if (m_pBzFile == nullptr) {
        KLOG_ERROR("no open stream");
        return false;
    }
    mfn_v_CloseCompressedFile();
    return mfn_b_OpenStream();
}

int CBZ2File::mfn_i_Read(int handle, void* buffer, unsigned size) {
    if (!mfn_b_IsReadable(handle)) return -1;
    // Only the first stream of the file is read.
    if (m_iLastStatus == BZ_STREAM_END) return 0;
    const int n = BZ2_bzRead(&m_iLastStatus, m_pBzFile, buffer, size > INT_MAX ? INT_MAX : static_cast<int>(size));
    if (m_iLastStatus != BZ_OK && m_iLastStatus != BZ_STREAM_END) {
        KLOG_ERROR(fn_s_Format("failed in reading %s: bzip2 status %d", m_sPath.c_str(), m_iLastStatus));
        return -1;
    }
    m_i64Position += n;
    return n;
}

int64_t CBZ2File::mfn_i64_Tell(int handle) {
    if (!mfn_b_IsReadable(handle)) return -1;
    return m_i64Position;
}

bool CBZ2File::mfn_b_Seek(int64_t offset, int origin) {
    if (m_pBzFile == nullptr) return false;
    if (origin == 1) {
        offset += m_i64Position;
    } else if (origin == 2) {
        KLOG_ERROR("cannot seek from the end of a bzip2 stream");
        return false;
    } else if (origin != 0) {
        return false;
    }
    if (offset < 0) {
        KLOG_ERROR(fn_s_Format("negative seek target %lld", static_cast<long long>(offset)));
        return false;
    }
    if (offset < m_i64Position) {
        const std::string path = m_sPath;
        mfn_v_CloseCompressedFile();
        if (!mfn_b_OpenCompressedFile(path.c_str())) {
            KLOG_ERROR(fn_s_Format("cannot reopen %s", path.c_str()));
            return false;
        }
        mfn_b_OpenByHandle(kMember);
    }
    int64_t remaining = offset - m_i64Position;
    if (remaining == 0) return true;

    const size_t pieceBytes = static_cast<size_t>(remaining < kSkipPieceBytes ? remaining : kSkipPieceBytes);
    const std::unique_ptr<char[]> work(new (std::nothrow) char[pieceBytes]);
    if (!work) {
        KLOG_ERROR("out of memory for the seek buffer");
        return false;
    }
    while (remaining > 0) {
        const unsigned piece = static_cast<unsigned>(remaining < kSkipPieceBytes ? remaining : kSkipPieceBytes);
        const int n = mfn_i_Read(kMember, work.get(), piece);
        if (n <= 0) break;
        remaining -= n;
    }
    if (remaining == 0) return true;
    KLOG_ERROR(fn_s_Format("%s ends %lld bytes before %lld", m_sPath.c_str(), static_cast<long long>(remaining),
                           static_cast<long long>(offset)));
    return false;
}
