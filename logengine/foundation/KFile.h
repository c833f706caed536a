// Copyright (c) Kurmo Rivex developers.
//
// CKFile: a C stream opened by path and mode, closed on destruction; CBuffer
// and CMemBuffer: heap byte blocks owned by their user.
//
// Modes are C library mode strings. A mode without "b" is a text mode, as on
// the platform the files come from: writes turn each LF into CR LF on disk and
// reads accept CR LF or LF (a CR right before an LF is dropped). Modes with
// "b" pass bytes unchanged. The stream is public: callers format text into it
// (fprintf) or read and write bytes through it directly.
//
// Not thread-safe: one CKFile is used by one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class CBuffer {
public:
    CBuffer() = default;
    virtual ~CBuffer();
    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;

    // Frees the block; n > 0 allocates n bytes (contents undefined), else
    // logs an "ERROR!" line and leaves the buffer empty. May throw bad_alloc.
    void mfn_v_SetBufferSize(int32_t n);

    char* m_pData = nullptr;
    int32_t m_iSize = 0;
};

class CMemBuffer {
public:
    CMemBuffer() = default;
    ~CMemBuffer();
    CMemBuffer(const CMemBuffer&) = delete;
    CMemBuffer& operator=(const CMemBuffer&) = delete;

    // Frees the block and allocates n bytes; NULL (with an "ERROR!" line)
    // when the allocation fails or n is negative.
    char* GetBufferSetLength(int32_t n);
    void Release();

    char* m_pData = nullptr;
    int32_t m_iLength = 0;
};

class CKFile {
public:
    CKFile() = default;
    virtual ~CKFile();
    CKFile(const CKFile&) = delete;
    CKFile& operator=(const CKFile&) = delete;

    // Closes any open stream, then opens path with the mode. On failure logs
    // "%u %u %u %s" (error code, errno, size of the error table, error text)
    // and an "ERROR!" line with the same text, unless m_bReportErrors is off,
    // and returns false with no stream open. Writing modes refuse a symbolic
    // link at path (ELOOP), as fn_p_OpenStream does.
    bool mfn_b_Open(const std::string& path, const std::string& mode);
    // The same for root/relative: root is opened as given, the folders of
    // relative and its last part never through a symbolic link (ELOOP;
    // fn_i_OpenBelow in NoFollow.h).
    bool mfn_b_OpenBelow(const std::string& root, const std::string& relative, const std::string& mode);
    // Path of the last successful open.
    std::string mfn_s_GetFileName() const { return m_sPath; }
    void mfn_v_Close();
    bool mfn_b_IsOpen() const { return m_pStream != nullptr; }

    // Reads a counted string: int32 little-endian length, then that many
    // bytes through m_readBuffer, which the caller sizes beforehand. Returns
    // the length, or -1 on a short read or a length below 0 or not fitting
    // the buffer (logged when m_bReportErrors is on); out is unchanged then.
    int32_t mfn_i_Read(std::string& out);

    FILE* m_pStream = nullptr;
    std::string m_sPath;
    CBuffer m_readBuffer;
    int64_t m_i64Position = 0;
    int32_t m_iSecondPosition = 0;
    bool m_bReportErrors = true;

private:
    // Keeps stream (null: the open failed, logged as mfn_b_Open says).
    bool mfn_b_Opened(FILE* stream, const std::string& path);
};

// Opens a stream in the same way as CKFile::mfn_b_Open (text modes translate
// line ends), without logging; errno is set on failure. Creates new files
// with the given permission bits (before the umask). The modes that write
// never follow a symbolic link at path: they fail with ELOOP.
FILE* fn_p_OpenStream(const char* path, const char* mode, unsigned permissions = 0666);
// The same for root/relative as CKFile::mfn_b_OpenBelow; error names the
// path and why when it fails.
FILE* fn_p_OpenStreamBelow(const std::string& root, const std::string& relative, const char* mode, std::string& error,
                           unsigned permissions = 0666);

// Gives a fully buffered stream a buffer of bytes bytes, before its first
// read or write; the caller keeps the buffer until the stream is closed.
// (Asked through setvbuf without a buffer, glibc allocates one of its own
// default size, 4 or 8 KiB, whatever size is asked.)
std::unique_ptr<char[]> fn_p_GiveStreamBuffer(FILE* stream, size_t bytes);
