// Copyright (c) Kurmo Rivex developers.
#include "analysis/GZipFile.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "foundation/EventLog.h"

namespace {

// zlib's input buffer; larger than its 8 KiB default so that a 1 MiB read
// takes few system calls.
constexpr unsigned kInputBufferBytes = 131072;

}  // namespace

CGZipFile::~CGZipFile() { mfn_v_CloseCompressedFile(); }

bool CGZipFile::mfn_b_Init() {
    m_asExtensions.clear();
    m_asExtensions.push_back("gz");
    return true;
}

void CGZipFile::mfn_v_CloseCompressedFile() {
    if (m_pGzFile != nullptr) gzclose(m_pGzFile);
    m_pGzFile = nullptr;
}

bool CGZipFile::mfn_b_OpenStream() {
    m_pGzFile = gzopen(m_sPath.c_str(), "rb");
    if (m_pGzFile == nullptr) {
        KLOG_ERROR(fn_s_Format("cannot open %s: %s", m_sPath.c_str(), std::strerror(errno)));
        return false;
    }
    gzbuffer(m_pGzFile, kInputBufferBytes);
    return true;
}

std::string CGZipFile::mfn_s_MemberNameOf(const std::string& fileName) const {
    const size_t n = fileName.size();
    if (n >= 4 && strcasecmp(fileName.c_str() + n - 3, ".gz") == 0) return fileName.substr(0, n - 3);
    return fileName;
}

bool CGZipFile::mfn_b_Close(int /*handle*/) {
    if (m_pGzFile == nullptr) {
        KLOG_ERROR("no open stream");
        return false;
    }
    gzrewind(m_pGzFile);
    return true;
}

int CGZipFile::mfn_i_Read(int handle, void* buffer, unsigned size) {
    if (!mfn_b_IsReadable(handle)) return -1;
    const int n = gzread(m_pGzFile, buffer, size > INT_MAX ? INT_MAX : size);
    if (n < 0) {
        int code = Z_OK;
        const char* text = gzerror(m_pGzFile, &code);
        KLOG_ERROR(fn_s_Format("failed in reading %s: %s", m_sPath.c_str(), text ? text : ""));
    }
    return n;
}

int64_t CGZipFile::mfn_i64_Tell(int handle) {
    if (!mfn_b_IsReadable(handle)) return -1;
    return static_cast<int64_t>(gztell(m_pGzFile));
}
