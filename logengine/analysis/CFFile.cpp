// Copyright (c) Kurmo Rivex developers.
#include "analysis/CFFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>

#include "analysis/CompressedFile.h"
#include "foundation/EventLog.h"

namespace {

// Runs body; an exception is logged and counts as a failure.
template <class F>
bool fn_b_Guarded(F&& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        KLOG_ERROR(e.what());
    } catch (...) {
        KLOG_ERROR("");
    }
    return false;
}

}  // namespace

CCFFile::~CCFFile() { mfn_v_Close(); }

bool CCFFile::mfn_b_Open(CCompressedFile* archive, const char* member) {
    return fn_b_Guarded([&] {
        mfn_v_Close();
        if (archive == nullptr) {
            KLOG_ERROR("no archive handler");
            return false;
        }
        const int handle = archive->mfn_h_Open(member ? member : "");
        if (handle == CCompressedFile::kNoHandle) {
            KLOG_ERROR(fn_s_Format("no member %s in %s", member ? member : "", archive->mfn_s_GetPath().c_str()));
            return false;
        }
        m_iKind = emArchiveMember;
        m_sName = member ? member : "";
        m_pArchive = archive;
        m_hMember = handle;
        return true;
    });
}

bool CCFFile::mfn_b_Open(const char* path) {
    const bool opened = fn_b_Guarded([&] {
        mfn_v_Close();
        if (path == nullptr) {
            KLOG_ERROR("no path");
            return false;
        }
        // "e": the log stream must not leak into spawned programs.
        m_pStream = std::fopen(path, "rbe");
        if (m_pStream == nullptr) {
            KLOG_ERROR(fn_s_Format("cannot open %s: %s", path, std::strerror(errno)));
            return false;
        }
        posix_fadvise(fileno(m_pStream), 0, 0, POSIX_FADV_SEQUENTIAL);
        m_iKind = emPlainFile;
        m_sName = path;
        return true;
    });
    if (!opened) mfn_v_Close();
    return opened;
}

int32_t CCFFile::mfn_n_Read(void* buffer, uint32_t size) {
    if (m_pArchive != nullptr && m_hMember != CCompressedFile::kNoHandle) {
        const int n = m_pArchive->mfn_i_Read(m_hMember, buffer, size);
        if (n < 0) KLOG_ERROR(fn_s_Format("failed in reading %s", m_sName.c_str()));
        return n;
    }
    if (m_pStream != nullptr) {
        const size_t n = std::fread(buffer, 1, size, m_pStream);
        if (n < size && std::ferror(m_pStream) && m_sReadError.empty()) {
            m_sReadError = std::strerror(errno);
            KLOG_ERROR(fn_s_Format("failed in reading %s: %s", m_sName.c_str(), m_sReadError.c_str()));
        }
        return static_cast<int32_t>(n);
    }
    KLOG_ERROR("no file is open");
    return -1;
}

const std::string& CCFFile::mfn_s_GetReadError() const {
    if (m_pArchive != nullptr && m_hMember != CCompressedFile::kNoHandle) return m_pArchive->mfn_s_GetReadError();
    return m_sReadError;
}

void CCFFile::mfn_v_Close() {
    fn_b_Guarded([&] {
        if (m_pArchive != nullptr && m_hMember != CCompressedFile::kNoHandle) m_pArchive->mfn_b_Close(m_hMember);
        m_hMember = CCompressedFile::kNoHandle;
        m_pArchive = nullptr;
        if (m_pStream != nullptr) {
            std::fclose(m_pStream);
            m_pStream = nullptr;
        }
        m_sReadError.clear();
        return true;
    });
}

int64_t CCFFile::mfn_i64_GetPosition() {
    if (m_pArchive != nullptr && m_hMember != CCompressedFile::kNoHandle) {
        const int64_t position = m_pArchive->mfn_i64_Tell(m_hMember);
        if (position >= 0) return position;
        KLOG_ERROR(fn_s_Format("no position in %s", m_sName.c_str()));
        return 0;
    }
    if (m_pStream != nullptr) return static_cast<int64_t>(ftello(m_pStream));
    KLOG_ERROR("no file is open");
    return 0;
}

int64_t CCFFile::mfn_i64_GetLength() {
    if (m_pArchive != nullptr && m_hMember != CCompressedFile::kNoHandle)
        return m_pArchive->mfn_i64_GetUnCompressedLength(m_hMember);
    if (m_pStream != nullptr) {
        struct stat status {};
        if (fstat(fileno(m_pStream), &status) == 0) return static_cast<int64_t>(status.st_size);
        KLOG_ERROR(fn_s_Format("cannot read the size of %s: %s", m_sName.c_str(), std::strerror(errno)));
        return 0;
    }
    KLOG_ERROR("no file is open");
    return 0;
}

bool CCFFile::mfn_b_Seek(int64_t offset, int /*origin*/) {
    if (m_iKind == emArchiveMember) return mfn_b_SkipMember(offset);
    return fn_b_Guarded([&] {
        if (m_pStream == nullptr) {
            KLOG_ERROR("no file is open");
            return false;
        }
        if (fseeko(m_pStream, static_cast<off_t>(offset), SEEK_SET) == 0) return true;
        KLOG_ERROR(fn_s_Format("cannot seek %s to %lld: %s", m_sName.c_str(), static_cast<long long>(offset),
                               std::strerror(errno)));
        return false;
    });
}

bool CCFFile::mfn_b_SkipMember(int64_t offset) {
    if (m_pArchive == nullptr || m_hMember == CCompressedFile::kNoHandle) {
        KLOG_ERROR("no archive member is open");
        return false;
    }
    const int64_t position = m_pArchive->mfn_i64_Tell(m_hMember);
    if (position < 0) {
        KLOG_ERROR(fn_s_Format("no position in %s", m_sName.c_str()));
        return false;
    }
    if (offset < position) {
        KLOG_ERROR(fn_s_Format("cannot seek %s backwards from %lld to %lld", m_sName.c_str(),
                               static_cast<long long>(position), static_cast<long long>(offset)));
        return false;
    }
    int64_t remaining = offset - position;
    if (remaining == 0) return true;

    const std::unique_ptr<char[]> work(new (std::nothrow) char[kSeekPieceBytes]);
    if (!work) {
        KLOG_ERROR("out of memory for the seek buffer");
        return false;
    }
    while (remaining > 0) {
        const uint32_t piece = static_cast<uint32_t>(remaining >= kSeekPieceBytes ? kSeekPieceBytes : remaining);
        const int32_t n = mfn_n_Read(work.get(), piece);
        if (n <= 0) break;
        remaining -= n;
        if (n != kSeekPieceBytes) break;
    }
    if (remaining == 0) return true;
    KLOG_ERROR(fn_s_Format("%s ends %lld bytes before %lld", m_sName.c_str(), static_cast<long long>(remaining),
                           static_cast<long long>(offset)));
    return false;
}
