// Copyright (c) Kurmo Rivex developers.
#include "analysis/GZipFile.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "foundation/EventLog.h"

CGZipFile::~CGZipFile() {
    mfn_v_CloseCompressedFile();
    if (m_bInflateReady) inflateEnd(&m_xInflate);
}

bool CGZipFile::mfn_b_Init() {
    m_asExtensions.clear();
    m_asExtensions.push_back("gz");
    return true;
}

void CGZipFile::mfn_v_CloseCompressedFile() {
    if (m_pFile != nullptr) std::fclose(m_pFile);
    m_pFile = nullptr;
}

bool CGZipFile::mfn_b_OpenStream() {
    // "e": the log stream must not leak into spawned programs.
    m_pFile = std::fopen(m_sPath.c_str(), "rbe");
    if (m_pFile == nullptr) {
        KLOG_ERROR(fn_s_Format("cannot open %s: %s", m_sPath.c_str(), std::strerror(errno)));
        return false;
    }
    if (!m_pInput) m_pInput = std::make_unique<unsigned char[]>(kInputBytes);
    if (!m_bInflateReady) {
        m_xInflate = z_stream{};
        // 15 + 16: a gzip wrapper, the largest window.
        if (inflateInit2(&m_xInflate, 15 + 16) != Z_OK) {
            KLOG_ERROR(fn_s_Format("cannot start inflating %s", m_sPath.c_str()));
            mfn_v_CloseCompressedFile();
            return false;
        }
        m_bInflateReady = true;
    }
    if (mfn_b_Rewind()) return true;
    mfn_v_CloseCompressedFile();
    return false;
}

std::string CGZipFile::mfn_s_MemberNameOf(const std::string& fileName) const {
    const size_t n = fileName.size();
    if (n >= 4 && strcasecmp(fileName.c_str() + n - 3, ".gz") == 0) return fileName.substr(0, n - 3);
    return fileName;
}

bool CGZipFile::mfn_b_Rewind() {
    if (fseeko(m_pFile, 0, SEEK_SET) != 0) {
        KLOG_ERROR(fn_s_Format("cannot rewind %s: %s", m_sPath.c_str(), std::strerror(errno)));
        return false;
    }
    std::clearerr(m_pFile);
    inflateReset(&m_xInflate);
    m_xInflate.next_in = m_pInput.get();
    m_xInflate.avail_in = 0;
    m_ePart = emLook;
    m_bMemberSeen = false;
    m_i64Position = 0;
    m_sReadError.clear();
    return true;
}

bool CGZipFile::mfn_b_Close(int /*handle*/) {
    if (m_pFile == nullptr) {
        KLOG_ERROR("no open stream");
        return false;
    }
    return mfn_b_Rewind();
}

bool CGZipFile::mfn_b_FillInput() {
    const size_t n = fn_n_RefillInput(m_pFile, m_pInput.get(), kInputBytes, m_xInflate.next_in, m_xInflate.avail_in);
    if (n == 0 && std::ferror(m_pFile)) mfn_v_SetReadError(std::strerror(errno));
    return n > 0;
}

void CGZipFile::mfn_v_SetReadError(const char* reason) {
    m_sReadError = reason != nullptr && *reason != '\0' ? reason : "damaged data";
    KLOG_ERROR(fn_s_Format("failed in reading %s after %lld bytes: %s", m_sPath.c_str(),
                           static_cast<long long>(m_i64Position), m_sReadError.c_str()));
}

int CGZipFile::mfn_i_Read(int handle, void* buffer, unsigned size) {
    if (!mfn_b_IsReadable(handle)) return -1;
    if (!m_sReadError.empty()) return -1;
    z_stream& z = m_xInflate;
    z.next_out = static_cast<Bytef*>(buffer);
    z.avail_out = std::min<unsigned>(size, INT_MAX);
    const uInt wanted = z.avail_out;
    while (z.avail_out > 0 && m_ePart != emEnd && m_sReadError.empty()) {
        if (z.avail_in == 0 && !mfn_b_FillInput()) {
            if (m_ePart == emMember && m_sReadError.empty()) mfn_v_SetReadError("unexpected end of file");
            m_ePart = emEnd;
            break;
        }
        if (m_ePart == emLook) {
            // A member starts with the bytes 1f 8b.
            if (z.avail_in < 2 && mfn_b_FillInput()) continue;
            if (z.avail_in >= 2 && z.next_in[0] == 0x1f && z.next_in[1] == 0x8b) {
                inflateReset(&z);
                m_ePart = emMember;
                m_bMemberSeen = true;
            } else {
                // Bytes after the last member are ignored; a file that does
                // not start as gzip is passed through.
                m_ePart = m_bMemberSeen ? emEnd : emCopy;
            }
            continue;
        }
        if (m_ePart == emCopy) {
            const uInt n = std::min(z.avail_in, z.avail_out);
            std::memcpy(z.next_out, z.next_in, n);
            z.next_in += n;
            z.avail_in -= n;
            z.next_out += n;
            z.avail_out -= n;
            continue;
        }
        const int status = inflate(&z, Z_NO_FLUSH);
        if (status == Z_STREAM_END)
            m_ePart = emLook;
        else if (status != Z_OK && status != Z_BUF_ERROR)
            mfn_v_SetReadError(z.msg);
    }
    const uInt delivered = wanted - z.avail_out;
    m_i64Position += delivered;
    if (delivered == 0 && !m_sReadError.empty()) return -1;
    return static_cast<int>(delivered);
}

int64_t CGZipFile::mfn_i64_Tell(int handle) {
    if (!mfn_b_IsReadable(handle)) return -1;
    return m_i64Position;
}
