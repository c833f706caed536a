// Copyright (c) Kurmo Rivex developers.
//
// Archive handlers for compressed log files: the abstract CCompressedFile
// with the member record sCompressedFileInfo, and CCompressedFileManager,
// which owns one handler of each kind and picks the handler for a path. A
// handler presents a compressed file or archive as members that are read
// front to back; reading goes through CCFFile (CFFile.h).
//
// Handlers, in the manager's order: tar (TarFile.h), zip (ZipFile.h), gzip
// (GZipFile.h) and bzip2 (BZ2File.h).
//
// Failures write an "ERROR!" line and return false, -1 or 0 as stated;
// nothing throws. Not thread-safe: handlers, the manager and CCFFile belong
// to one reader on one thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/KContainers.h"

class CCFFile;

// The input buffer of a streaming decompressor: moves the avail unread
// bytes at next to the front of buffer (capacity bytes), reads on from file
// behind them and points next and avail at the whole. The count read (0 at
// the end of the file or on a read error: std::ferror tells).
template <class Byte, class Count>
size_t fn_n_RefillInput(std::FILE* file, Byte* buffer, size_t capacity, Byte*& next, Count& avail) {
    const size_t kept = avail;
    if (kept > 0 && next != buffer) std::memmove(buffer, next, kept);
    const size_t n = std::fread(buffer + kept, 1, capacity - kept, file);
    next = buffer;
    avail = static_cast<Count>(kept + n);
    return n;
}

// One member of an archive.
struct sCompressedFileInfo {
    std::string name;   // path inside the archive, as the handler reports it
    int64_t size = -1;  // uncompressed bytes; -1 when the handler cannot tell
    int64_t time = 0;   // modification time, seconds since 1970 (UTC)
};

class CCompressedFile {
public:
    // A member handle; kNoHandle means none or failure. gzip and bzip2 have
    // the one member 0.
    static constexpr int kNoHandle = -1;
    // The folder bit of mfn_b_GetFileAtrri.
    static constexpr uint32_t kFolderAttribute = 0x10;

    CCompressedFile() = default;
    virtual ~CCompressedFile();
    CCompressedFile(const CCompressedFile&) = delete;
    CCompressedFile& operator=(const CCompressedFile&) = delete;

    // True when path ends with "." and one of the handler's extensions,
    // ignoring ASCII case, and is longer than that extension.
    virtual bool mfn_b_IsMyExtension(const char* path);
    // Opens the archive at path for listing and reading; false leaves the
    // handler closed. Opening the path that is already open keeps it as it
    // stands (stream position included).
    virtual bool mfn_b_OpenCompressedFile(const char* path) = 0;
    // Closes the archive and forgets its members.
    virtual void mfn_v_CloseCompressedFile() = 0;
    // The first / next member that is a file (folders passed over).
    virtual int mfn_h_GetFirstFileHandle() = 0;
    virtual int mfn_h_GetNextFile(int handle) = 0;
    virtual int mfn_h_GetHandleByPathName(const char* name) = 0;
    // Member handle is open for reading.
    virtual bool mfn_b_IsOpened(int handle) = 0;
    // The handle of the named member when it is the one open, else -1.
    virtual int mfn_h_IsOpened(const char* name) = 0;
    // Finds the named member and opens it for reading.
    virtual int mfn_h_Open(const char* name) = 0;
    // Opens member handle for reading from its first byte.
    virtual bool mfn_b_OpenByHandle(int handle) = 0;
    // Ends reading the member; the next read starts again at its first byte.
    virtual bool mfn_b_Close(int handle) = 0;
    // Up to size bytes of the member: the count, 0 at the end, -1 on failure.
    // Damaged or truncated data: the bytes before the damage are delivered
    // first, then reads give -1; mfn_s_GetReadError tells why.
    virtual int mfn_i_Read(int handle, void* buffer, unsigned size) = 0;
    // Bytes of the member delivered so far; -1 on failure.
    virtual int64_t mfn_i64_Tell(int handle) = 0;
    // Uncompressed size of the member; -1 when the handler cannot tell.
    virtual int64_t mfn_i64_GetUnCompressedLength(int handle) = 0;
    // Fills the extension list (lower case, without the dot); called once.
    virtual bool mfn_b_Init();
    // An archive is open.
    virtual bool mfn_b_IsValid() = 0;
    // A walk over a folder inside the archive; -1 at its end.
    virtual int mfn_h_FirstFindDirFile(const std::string& folder, bool recursive) = 0;
    virtual int mfn_h_NextFindDirFile(int handle, const std::string& folder, bool recursive) = 0;
    virtual bool mfn_b_IsHaveSubFolder(const std::string& folder, bool& has) = 0;
    virtual bool mfn_b_GetFileAtrri(int handle, uint32_t& attributes) = 0;
    virtual bool mfn_b_GetFileInfo(int handle, sCompressedFileInfo& info) = 0;
    virtual bool mfn_b_GetFileName(int handle, std::string& name) = 0;

    // An archive is open and its path equals path byte for byte.
    bool mfn_b_IsSameFileOpened(const char* path);
    // The first step of mfn_b_OpenCompressedFile: emOpenRefused for a null
    // path (logged), emOpenKept when path is the archive open, else
    // emOpenFresh with the handler closed.
    enum EOpenStep { emOpenRefused, emOpenKept, emOpenFresh };
    EOpenStep mfn_e_StartOpen(const char* path);
    // Takes the modification time and size of m_sPath from the file system;
    // false (with an "ERROR!" line) when its status cannot be read.
    bool mfn_b_GetLastModTimeandSize();

    // Why reading the open member stopped early (damaged or truncated data,
    // a read error of the file); "" while it did not. Reading the member
    // again from its first byte clears it.
    const std::string& mfn_s_GetReadError() const { return m_sReadError; }

    // The last open failed on content that is this handler's format (a
    // damaged archive): no other handler is to read it.
    bool mfn_b_IsOwnContentRefused() const { return m_bOwnContentRefused; }

    const std::string& mfn_s_GetPath() const { return m_sPath; }
    int64_t mfn_i64_GetArchiveModTime() const { return m_i64ArchiveModTime; }
    int64_t mfn_i64_GetArchiveSize() const { return m_i64ArchiveSize; }

protected:
    std::string m_sPath;  // the open archive; empty when none
    kvector<std::string> m_asExtensions;
    int64_t m_i64ArchiveModTime = 0;
    int64_t m_i64ArchiveSize = 0;
    std::string m_sReadError;  // mfn_s_GetReadError
    bool m_bOwnContentRefused = false;
};

class CCompressedFileManager {
public:
    CCompressedFileManager() = default;
    ~CCompressedFileManager();
    CCompressedFileManager(const CCompressedFileManager&) = delete;
    CCompressedFileManager& operator=(const CCompressedFileManager&) = delete;

    // Releases the handlers, then creates one of each kind in list order and
    // initialises them.
    void mfn_v_BuildHandlerList();
    // Closes every handler's archive, then destroys the handlers.
    void mfn_v_ReleaseHandlers();
    // The first handler in list order that claims the path's extension and
    // opens it; null when none, or when a handler recognised the content as
    // its own and still could not open it (a damaged archive). The handler returned has the archive open
    // and belongs to the manager.
    CCompressedFile* mfn_p_GetHandler(const char* path);
    // True when some handler claims the path's extension (opened or not).
    bool mfn_b_IsClaimed(const char* path);
    // Opens a member of the archive at path into file; with a null path,
    // opens member as a plain file. False, with an "ERROR!" line, when no
    // handler takes the path or the member or file cannot be opened.
    // REQUIRES: the manager outlives the reading of file.
    bool mfn_b_OpenCFFile(CCFFile& file, const char* path, const char* member);

    const kvector<std::unique_ptr<CCompressedFile>>& mfn_x_GetHandlers() const { return m_handlers; }

private:
    kvector<std::unique_ptr<CCompressedFile>> m_handlers;
};
