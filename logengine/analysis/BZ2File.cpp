// Copyright (c) Kurmo Rivex developers.
#include "analysis/BZ2File.h"

#include <strings.h>

#include <algorithm>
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
    mfn_v_FreePending();
}

bool CBZ2File::mfn_b_OpenStream() {
    // "e": the log stream must not leak into spawned programs.
    m_pFile = std::fopen(m_sPath.c_str(), "rbe");
    m_i64Position = 0;
    m_i64InputBase = 0;
    m_xStream = bz_stream{};
    m_bInStream = false;
    m_bStreamSeen = false;
    m_bEnded = false;
    m_sReadError.clear();
    mfn_v_DropPending();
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
    m_i64InputBase += m_xStream.next_in - m_pInput.get();
    const size_t n = fn_n_RefillInput(m_pFile, m_pInput.get(), kInputBytes, m_xStream.next_in, m_xStream.avail_in);
    if (n == 0 && std::ferror(m_pFile)) mfn_v_SetReadError(std::strerror(errno));
    return n > 0;
}

void CBZ2File::mfn_v_SetBlockDamage(int status, int64_t start) {
    const char* reason = status == BZ_DATA_ERROR         ? "data integrity error"
                         : status == BZ_DATA_ERROR_MAGIC ? "not bzip2 data"
                         : status == BZ_MEM_ERROR        ? "out of memory"
                         : status == BZ_UNEXPECTED_EOF   ? "unexpected end of file"
                                                         : "damaged data";
    mfn_v_SetReadError(fn_s_Format("%s after byte %lld", reason, static_cast<long long>(start)));
}

int CBZ2File::mfn_i_DrainBlock(size_t& produced) {
    // With no input the decoder finishes the block it has (its CRC is
    // checked when its last byte comes out) and stops: the next block needs
    // more input than the bits it holds.
    bz_stream& z = m_xStream;
    const unsigned heldInput = z.avail_in;
    z.avail_in = 0;
    produced = 0;
    int status = BZ_OK;
    for (;;) {
        if (m_nPendingEnd == m_nPendingSize &&
            !mfn_b_GrowPending(std::max<size_t>(m_nPendingSize * 2, 1048576), kMaxBlockBytes)) {
            status = m_nPendingSize >= kMaxBlockBytes ? BZ_DATA_ERROR : BZ_MEM_ERROR;
            break;
        }
        const size_t room = m_nPendingSize - m_nPendingEnd;
        z.next_out = m_pPending.get() + m_nPendingEnd;
        z.avail_out = static_cast<unsigned>(std::min<size_t>(room, INT_MAX));
        status = BZ2_bzDecompress(&z);
        const size_t n = room - z.avail_out;
        m_nPendingEnd += n;
        produced += n;
        if (status != BZ_OK || z.avail_out > 0) break;
    }
    z.avail_in = heldInput;
    return status;
}

bool CBZ2File::mfn_b_NextBlock() {
    bz_stream& z = m_xStream;
    int64_t blockStart = mfn_i64_InputOffset();
    for (;;) {
        if (!m_bInStream) {
            if (z.avail_in == 0 && !mfn_b_FillInput()) {
                // An empty file is a stream cut before its start.
                if (!m_bStreamSeen) mfn_v_SetBlockDamage(BZ_UNEXPECTED_EOF, blockStart);
                return false;
            }
            if (BZ2_bzDecompressInit(&z, 0, 0) != BZ_OK) {
                mfn_v_SetBlockDamage(BZ_MEM_ERROR, blockStart);
                return false;
            }
            m_bInStream = true;
            blockStart = mfn_i64_InputOffset();
        }
        size_t produced = 0;
        int status = mfn_i_DrainBlock(produced);
        if (status == BZ_OK && produced > 0) return true;  // a whole block, checked
        if (status == BZ_OK) {
            // No block ready: decode on (no room for output, so nothing of
            // the next block comes out before its CRC can be checked).
            if (z.avail_in == 0 && !mfn_b_FillInput()) status = BZ_UNEXPECTED_EOF;
            if (status == BZ_OK) {
                char none = 0;
                z.next_out = &none;
                z.avail_out = 0;
                status = BZ2_bzDecompress(&z);
            }
            if (status == BZ_OK) continue;
        }
        if (status == BZ_STREAM_END) {
            // The stream's own CRC passed too; a block it still held came
            // out checked.
            mfn_v_EndStream();
            m_bStreamSeen = true;
            blockStart = mfn_i64_InputOffset();
            if (produced > 0) return true;
            continue;
        }
        mfn_v_EndStream();
        mfn_v_DropPending();
        if (status == BZ_DATA_ERROR_MAGIC && m_bStreamSeen) return false;  // bytes after the last stream
        mfn_v_SetBlockDamage(status, blockStart);
        return false;
    }
}

int CBZ2File::mfn_i_Read(int handle, void* buffer, unsigned size) {
    if (!mfn_b_IsReadable(handle)) return -1;
    char* out = static_cast<char*>(buffer);
    const size_t wanted = std::min<unsigned>(size, INT_MAX);
    size_t delivered = 0;
    while (delivered < wanted) {
        if (mfn_n_PendingLeft() > 0) {
            delivered += mfn_n_TakePending(out + delivered, wanted - delivered);
            continue;
        }
        if (m_bEnded || !m_sReadError.empty()) break;
        if (!mfn_b_NextBlock()) m_bEnded = true;
    }
    m_i64Position += static_cast<int64_t>(delivered);
    if (delivered == 0 && !m_sReadError.empty()) return -1;
    return static_cast<int>(delivered);
}

int64_t CBZ2File::mfn_i64_Tell(int handle) {
    if (!mfn_b_IsReadable(handle)) return -1;
    return m_i64Position;
}
