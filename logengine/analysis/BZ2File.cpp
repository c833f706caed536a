// Copyright (c) Kurmo Rivex developers.
#include "analysis/BZ2File.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"

CBZ2File::~CBZ2File() { mfn_v_CloseCompressedFile(); }

bool CBZ2File::mfn_b_Init() {
    m_asExtensions.clear();
    m_asExtensions.push_back("bz");
    m_asExtensions.push_back("bz2");
    return true;
}

void CBZ2File::mfn_v_EndStream() {
    if (m_bInStream) BZ2_bzDecompressEnd(&m_xStream);
    m_bInStream = false;
}

void CBZ2File::mfn_v_CloseCompressedFile() {
    mfn_v_EndStream();
    if (m_pFile != nullptr) std::fclose(m_pFile);
    m_pFile = nullptr;
}

bool CBZ2File::mfn_b_OpenStream() {
    // "e": the log stream must not leak into spawned programs.
    m_pFile = std::fopen(m_sPath.c_str(), "rbe");
    m_i64Position = 0;
    m_xStream = bz_stream{};
    m_bInStream = false;
    m_bStreamSeen = false;
    m_bEnded = false;
    m_sReadError.clear();
    if (m_pFile == nullptr) {
        KLOG_ERROR(fn_s_Format("cannot open %s: %s", m_sPath.c_str(), std::strerror(errno)));
        return false;
    }
    if (!m_pInput) m_pInput = std::make_unique<char[]>(kInputBytes);
    m_xStream.next_in = m_pInput.get();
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
    if (m_pFile == nullptr) {
        KLOG_ERROR("no open stream");
        return false;
    }
    mfn_v_CloseCompressedFile();
    return mfn_b_OpenStream();
}

bool CBZ2File::mfn_b_FillInput() {
    const size_t n = fn_n_RefillInput(m_pFile, m_pInput.get(), kInputBytes, m_xStream.next_in, m_xStream.avail_in);
    if (n == 0 && std::ferror(m_pFile)) mfn_v_SetReadError(std::strerror(errno));
    return n > 0;
}

void CBZ2File::mfn_v_SetReadError(const char* reason) {
    m_sReadError = reason;
    KLOG_ERROR(fn_s_Format("failed in reading %s after %lld bytes: %s", m_sPath.c_str(),
                           static_cast<long long>(m_i64Position), reason));
}

int CBZ2File::mfn_i_Read(int handle, void* buffer, unsigned size) {
    if (!mfn_b_IsReadable(handle)) return -1;
    if (!m_sReadError.empty()) return -1;
    bz_stream& z = m_xStream;
    z.next_out = static_cast<char*>(buffer);
    z.avail_out = size > INT_MAX ? INT_MAX : size;
    const unsigned wanted = z.avail_out;
    while (z.avail_out > 0 && !m_bEnded && m_sReadError.empty()) {
        if (z.avail_in == 0 && !mfn_b_FillInput()) {
            // An empty file is a stream cut before its start.
            if (m_sReadError.empty() && (m_bInStream || !m_bStreamSeen)) mfn_v_SetReadError("unexpected end of file");
            m_bEnded = true;
            break;
        }
        if (!m_bInStream) {
            if (BZ2_bzDecompressInit(&z, 0, 0) != BZ_OK) {
                mfn_v_SetReadError("out of memory");
                break;
            }
            m_bInStream = true;
        }
        const int status = BZ2_bzDecompress(&z);
        if (status == BZ_OK) continue;
        mfn_v_EndStream();
        if (status == BZ_STREAM_END) {
            m_bStreamSeen = true;
        } else if (status == BZ_DATA_ERROR_MAGIC && m_bStreamSeen) {
            m_bEnded = true;  // bytes after the last stream are ignored
        } else {
            mfn_v_SetReadError(status == BZ_DATA_ERROR         ? "data integrity error"
                               : status == BZ_DATA_ERROR_MAGIC ? "not bzip2 data"
                               : status == BZ_MEM_ERROR        ? "out of memory"
                                                               : "damaged data");
        }
    }
    const unsigned delivered = wanted - z.avail_out;
    m_i64Position += delivered;
    if (delivered == 0 && !m_sReadError.empty()) return -1;
    return static_cast<int>(delivered);
}

int64_t CBZ2File::mfn_i64_Tell(int handle) {
    if (!mfn_b_IsReadable(handle)) return -1;
    return m_i64Position;
}
