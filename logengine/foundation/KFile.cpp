// Copyright (c) Kurmo Rivex developers.
#include "foundation/KFile.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "foundation/CaughtException.h"
#include "foundation/EventLog.h"
#include "foundation/NoFollow.h"

namespace {

// Text-mode stream over a file descriptor: LF becomes CR LF on write, CR LF
// becomes LF on read. Positions are those of the bytes on disk.
struct STextCookie {
    int fd = -1;
    // Raw bytes read ahead of what was handed out.
    char raw[8192];
    // The unread bytes are raw[pos, end); pos == end means nothing is left of the read-ahead.
    size_t pos = 0;
    size_t end = 0;
    bool eof = false;
};

// Refills the read-ahead keeping the bytes from pos on; false at end of file.
bool fn_b_Refill(STextCookie* c) {
    // The reader calls this with at most one unread byte, a CR waiting for its successor. At least
    // 8191 bytes of room therefore remain, and a zero from read means end of file, not a full
    // buffer.
    size_t keep = c->end - c->pos;
    if (keep > 0 && c->pos > 0) std::memmove(c->raw, c->raw + c->pos, keep);
    c->pos = 0;
    c->end = keep;
    for (;;) {
        ssize_t got = ::read(c->fd, c->raw + c->end, sizeof(c->raw) - c->end);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            c->eof = true;
            return false;
        }
        c->end += static_cast<size_t>(got);
        return true;
    }
}

ssize_t fn_i_TextRead(void* cookie, char* buf, size_t size) {
    auto* c = static_cast<STextCookie*>(cookie);
    size_t out = 0;
    // Cleared on each call, so that a CR at the end of the read-ahead asks the descriptor again
    // instead of relying on an earlier end of file.
    c->eof = false;
    while (out < size) {
        if (c->pos == c->end && !fn_b_Refill(c)) break;
        char ch = c->raw[c->pos];
        if (ch == '\r') {
            // A CR decides on the byte after it; fetch it when not yet read.
            if (c->pos + 1 == c->end && !c->eof) fn_b_Refill(c);
            // A refill moves the CR to raw[0] and resets pos, so the index is taken from pos
            // afresh. A CR with no byte after it, or with one other than LF, is handed out as it
            // is.
            if (c->pos + 1 < c->end && c->raw[c->pos + 1] == '\n') {
                // Skips the CR alone; the next round copies the LF as an ordinary byte. The disk
                // bytes "a CR LF b" thus give three bytes, and of CR CR LF only the second CR is
                // dropped.
                ++c->pos;
                continue;
            }
        }
        buf[out++] = ch;
        ++c->pos;
    }
    return static_cast<ssize_t>(out);
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped; on failure
// errno is left for the caller.
bool fn_b_WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

ssize_t fn_i_TextWrite(void* cookie, const char* buf, size_t size) {
    auto* c = static_cast<STextCookie*>(cookie);
    char out[16384];
    size_t used = 0;
    for (size_t i = 0; i < size; ++i) {
        // One input byte can need two output bytes, so the block is flushed while a CR LF pair
        // still fits.
        if (used + 2 > sizeof(out)) {
            if (!fn_b_WriteAll(c->fd, out, used)) return -1;
            used = 0;
        }
        if (buf[i] == '\n') out[used++] = '\r';
        out[used++] = buf[i];
    }
    if (used > 0 && !fn_b_WriteAll(c->fd, out, used)) return -1;
    // The count is that of the caller's bytes, not of those on disk: "a LF b" writes four bytes
    // and returns 3, as stdio compares the result with what it passed in.
    return static_cast<ssize_t>(size);
}

int fn_i_TextSeek(void* cookie, off64_t* offset, int whence) {
    auto* c = static_cast<STextCookie*>(cookie);
    off64_t target = *offset;
    // The descriptor is ahead of the caller by the bytes read ahead.
    if (whence == SEEK_CUR) target -= static_cast<off64_t>(c->end - c->pos);
    off64_t r = ::lseek64(c->fd, target, whence);
    if (r < 0) return -1;
    // The read-ahead belongs to the old position and is dropped, but only after a successful seek.
    // For SEEK_CUR with 8192 bytes read and 100 used, the descriptor is 8092 ahead, so an offset
    // of 0 lands on byte 100.
    c->pos = c->end = 0;
    *offset = r;
    return 0;
}

// Runs from fclose and ends the cookie's life, whatever close returns.
int fn_i_TextClose(void* cookie) {
    auto* c = static_cast<STextCookie*>(cookie);
    int r = ::close(c->fd);
    delete c;
    return r;
}

// The open flags of a C library mode; false (EINVAL) for an unknown mode.
bool fn_b_StreamFlags(const char* mode, int& flags) {
    const bool plus = std::strchr(mode, '+') != nullptr;
    flags = O_CLOEXEC;
    switch (mode[0]) {
    // Plain reading follows a symbolic link at the path; every mode that can write refuses one.
    case 'r': flags |= plus ? O_RDWR | O_NOFOLLOW : O_RDONLY; return true;
    case 'w': flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC | O_NOFOLLOW; return true;
    case 'a': flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND | O_NOFOLLOW; return true;
    default: errno = EINVAL; return false;
    }
}

// A stream of mode over fd, which it owns from then on (closed on failure).
FILE* fn_p_StreamOverFd(int fd, const char* mode) {
    // A failed open arrives here as a negative descriptor, and its errno passes through untouched.
    if (fd < 0) return nullptr;
    const bool plus = std::strchr(mode, '+') != nullptr;
    const bool binary = std::strchr(mode, 'b') != nullptr;
    // Rebuilds the mode without "b" or other letters: "rb+" becomes "r+".
    char cmode[4] = {mode[0], 0, 0, 0};
    if (plus) cmode[1] = '+';
    if (binary) {
        FILE* f = ::fdopen(fd, cmode);
        if (!f) {
            int e = errno;
            ::close(fd);
            errno = e;
        }
        return f;
    }
    auto* cookie = new (std::nothrow) STextCookie;
    if (!cookie) {
        ::close(fd);
        errno = ENOMEM;
        return nullptr;
    }
    cookie->fd = fd;
    cookie_io_functions_t io{fn_i_TextRead, fn_i_TextWrite, fn_i_TextSeek, fn_i_TextClose};
    FILE* f = ::fopencookie(cookie, cmode, io);
    // Without a stream nothing will call fn_i_TextClose, so descriptor and cookie are both
    // released here; errno is saved first because close may change it.
    if (!f) {
        int e = errno;
        ::close(fd);
        delete cookie;
        errno = e;
    }
    return f;
}

}  // namespace

FILE* fn_p_OpenStream(const char* path, const char* mode, unsigned permissions) {
    int flags = 0;
    if (!path || !mode) {
        errno = EINVAL;
        return nullptr;
    }
    if (!fn_b_StreamFlags(mode, flags)) return nullptr;
    return fn_p_StreamOverFd(::open(path, flags, permissions), mode);
}

FILE* fn_p_OpenStreamBelow(const std::string& root, const std::string& relative, const char* mode, std::string& error,
                           unsigned permissions) {
    int flags = 0;
    if (!mode || !fn_b_StreamFlags(mode, flags)) {
        // Set again for a null mode, where fn_b_StreamFlags did not run.
        errno = EINVAL;
        error = root + ": " + std::strerror(errno);
        return nullptr;
    }
    return fn_p_StreamOverFd(fn_i_OpenBelow(root, relative, flags, permissions, error), mode);
}

// ---- CBuffer ----

CBuffer::~CBuffer() {
    delete[] m_pData;
    m_pData = nullptr;
    m_iSize = 0;
}

void CBuffer::mfn_v_SetBufferSize(int32_t n) {
    // The fields are cleared before the allocation, so that a throwing new leaves an empty buffer
    // and the destructor does not free the old block twice.
    delete[] m_pData;
    m_pData = nullptr;
    m_iSize = 0;
    if (n > 0) {
        m_pData = new char[static_cast<size_t>(n)];
        m_iSize = n;
    } else {
        KLOG_ERROR("");
    }
}

// ---- CMemBuffer ----

CMemBuffer::~CMemBuffer() { Release(); }

void CMemBuffer::Release() {
    delete[] m_pData;
    m_pData = nullptr;
    m_iLength = 0;
}

char* CMemBuffer::GetBufferSetLength(int32_t n) {
    Release();
    try {
        if (n < 0) throw std::bad_alloc();
        // One byte more than m_iLength counts, so n = 0 still gives a valid pointer; the sum is
        // made in size_t and cannot overflow for the largest int32_t.
        m_pData = new char[static_cast<size_t>(n) + 1];
        m_iLength = n;
        return m_pData;
    } catch (const std::bad_alloc&) {
        KLOG_CAUGHT_IN(fn_s_Format("failed in allocating memory : %d", n));
        return nullptr;
    }
}

// ---- CKFile ----

CKFile::~CKFile() { mfn_v_Close(); }

void CKFile::mfn_v_Close() {
    if (m_pStream) {
        std::fclose(m_pStream);
        m_pStream = nullptr;
    }
    // m_sPath and m_readBuffer outlive the close.
    m_i64Position = 0;
    m_iSecondPosition = 0;
}

bool CKFile::mfn_b_Open(const std::string& path, const std::string& mode) {
    mfn_v_Close();
    return mfn_b_Opened(fn_p_OpenStream(path.c_str(), mode.c_str()), path);
}

bool CKFile::mfn_b_OpenBelow(const std::string& root, const std::string& relative, const std::string& mode) {
    mfn_v_Close();
    std::string error;
    std::string path = root;
    // The joined path serves only m_sPath; the open itself takes root and relative separately.
    if (!path.empty() && path.back() != '/') path += '/';
    return mfn_b_Opened(fn_p_OpenStreamBelow(root, relative, mode.c_str(), error), path + relative);
}

bool CKFile::mfn_b_Opened(FILE* stream, const std::string& path) {
    m_pStream = stream;
    if (m_pStream) {
        m_sPath = path;
        return true;
    }
    if (m_bReportErrors) {
        // Saved before formatting and logging, which may overwrite errno.
        int err = errno;
        // Error code, C library error number, size of the error table, text.
        std::string text = fn_s_Format("%u %u %u %s", static_cast<unsigned>(err), static_cast<unsigned>(err),
                                       static_cast<unsigned>(EHWPOISON + 1), std::strerror(err));
        fn_v_LogDebugMsg("%s", text.c_str());
        KLOG_ERROR(text);
    }
    return false;
}

int32_t CKFile::mfn_i_Read(std::string& out) {
    if (!m_pStream) return -1;
    unsigned char len[4];
    if (std::fread(len, 1, 4, m_pStream) != 4) {
        if (m_bReportErrors) KLOG_ERROR(fn_s_Format("failed in reading string length data from %s", m_sPath.c_str()));
        return -1;
    }
    // Built byte by byte, so the host's byte order does not matter: 05 01 00 00 gives 5 + 256 =
    // 261. A last byte of 0x80 or more makes n negative, which is refused below.
    int32_t n = static_cast<int32_t>(static_cast<uint32_t>(len[0]) | static_cast<uint32_t>(len[1]) << 8 |
                                     static_cast<uint32_t>(len[2]) << 16 | static_cast<uint32_t>(len[3]) << 24);
    // A length that does not fit the caller's buffer (with its NUL) is damage.
    if (n < 0 || (n > 0 && static_cast<int64_t>(n) + 1 > m_readBuffer.m_iSize)) {
        if (m_bReportErrors) KLOG_ERROR(fn_s_Format("failed in reading string data from %s", m_sPath.c_str()));
        return -1;
    }
    if (n > 0 && std::fread(m_readBuffer.m_pData, 1, static_cast<size_t>(n), m_pStream) != static_cast<size_t>(n)) {
        if (m_bReportErrors) KLOG_ERROR(fn_s_Format("failed in reading string data from %s", m_sPath.c_str()));
        return -1;
    }
    // An empty string needs no buffer, so m_pData may still be null here and must not be touched.
    if (n == 0) {
        out.clear();
        return 0;
    }
    m_readBuffer.m_pData[n] = '\0';
    out.assign(m_readBuffer.m_pData);
    return n;
}

std::unique_ptr<char[]> fn_p_GiveStreamBuffer(FILE* stream, size_t bytes) {
    std::unique_ptr<char[]> buffer(new char[bytes]);
    // setvbuf does not take ownership; freeing the returned block before fclose would leave the
    // stream using freed memory.
    std::setvbuf(stream, buffer.get(), _IOFBF, bytes);
    return buffer;
}
