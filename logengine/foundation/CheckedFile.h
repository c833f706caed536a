// Copyright (c) Kurmo Rivex developers.
//
// Files that carry their own check, and the file operations the statistics
// store builds its commits from.
//
// A checked file ends with a 20-byte trailer, written last: the 8 bytes
// "KRVXSUM1", the uint64 number of bytes before the trailer and the CRC-32
// (zlib's) of those bytes, little-endian. A reader that finds no trailer
// has a file of the older form (or a damaged one): it must parse the file
// to its last byte. A trailer that does not match is damage.
//
// Every path is reached as NoFollow.h's CEntryAt reaches it (its folder
// from a held folder when one holds it) and its last part never through a
// link: opens add O_NOFOLLOW (a link fails with "it is a symbolic link,
// which is not followed"), renames and removals act on a link itself.
//
// Every write, sync, rename and removal made here first asks the process's
// file-fault hook, so that tests can fail any of them (or end the process
// there). Failures throw CKFatalException after a KREPORT_SERIOUS line that
// names the file and the system's reason; damaged contents throw
// CKDamagedFileException.
//
// Thread-safety: objects belong to one thread; the hook is process-wide.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/KFile.h"

class CEntryAt;
class CKArchive;

constexpr int64_t kFileTrailerBytes = 20;

// The operations a fault can be injected into.
enum class EFileOp : int32_t { eCreate, eWrite, eSync, eRename, eRemove };

// Returns 0 to let the operation go on, or an errno value it then fails
// with. A hook may also end the process (a crash at that very point).
using CFileFaultHook = int (*)(EFileOp op, const char* path);
// The test seam; null (the default) injects nothing.
void fn_v_SetFileFaultHook(CFileFaultHook hook);
// 0 or the errno the hook asks for.
int fn_i_FileFault(EFileOp op, const char* path);

// Writes path through a temporary of its own in the same folder ("<path>.
// <unique>", created with the permissions fopen would give) and replaces
// path with it on commit, so that path always holds a whole file. The
// folder is opened once (NoFollow.h's CEntryAt: from a held folder when one
// holds it); the temporary, the rename and the removal work in it.
class CCheckedFileWriter {
public:
    // Creates the temporary. Throws CKFatalException when it cannot.
    explicit CCheckedFileWriter(std::string path);
    // Removes the temporary unless it was committed.
    ~CCheckedFileWriter();
    CCheckedFileWriter(const CCheckedFileWriter&) = delete;
    CCheckedFileWriter& operator=(const CCheckedFileWriter&) = delete;

    // The stream to write the data through (a binary stream; write errors
    // surface at the commit).
    CKFile& mfn_x_File() { return m_file; }
    const std::string& mfn_s_Path() const { return m_sPath; }

    // Appends the trailer, flushes, syncs the data to the disk when sync is
    // set (else, for a larger file, starts its write-back), closes and
    // renames the temporary onto the path. Throws
    // CKFatalException "failed in writing <path>: <reason>" (the temporary
    // is removed).
    void mfn_v_Commit(bool sync);

private:
    [[noreturn]] void mfn_v_Fail(int error);

    std::string m_sPath;
    std::unique_ptr<CEntryAt> m_pFolder;  // path's folder
    std::string m_sTemp;                  // the temporary's name in it
    std::unique_ptr<char[]> m_pBuffer;    // the stream's buffer; declared before the stream
    CKFile m_file;
    struct CSink* m_pSink = nullptr;  // owned by the stream's cookie
    bool m_bCommitted = false;
};

// Opens an existing file for reading and checks its trailer.
class CCheckedFileReader {
public:
    // False when path does not exist. Throws CKDamagedFileException for a
    // trailer that does not match the data, CKFatalException when the file
    // cannot be opened or read.
    bool mfn_b_Open(const std::string& path);

    CKFile& mfn_x_File() { return m_file; }
    // True when the file has a matching trailer (the newer form).
    bool mfn_b_IsChecked() const { return m_bChecked; }
    // The bytes of data: the whole file without a trailer.
    int64_t mfn_i64_DataBytes() const { return m_i64DataBytes; }
    // Limits ar (a loading archive over mfn_x_File) to the data.
    void mfn_v_Attach(CKArchive& ar) const;
    // Throws CKDamagedFileException unless the stream stands exactly at the
    // end of the data.
    void mfn_v_ExpectEnd();

private:
    std::string m_sBuffer;  // a small file, whole; declared before the stream over it
    std::unique_ptr<char[]> m_pStreamBuffer;  // a larger file's check and stream buffer; before the stream too
    CKFile m_file;
    bool m_bChecked = false;
    int64_t m_i64DataBytes = 0;
};

// Opens path, checks it and runs parse over a loading archive limited to
// its data, which parse must read to its last byte. False when path does
// not exist. Throws CKDamagedFileException naming path when the trailer
// does not match, parse throws a CKException (its text is the reason) or
// leaves data unread; CKFatalException when the file cannot be read.
bool fn_b_ReadCheckedFile(const std::string& path, const std::function<void(CKArchive&)>& parse);

// The check of a file held in memory (mapped): the number of bytes of data
// when data ends with a matching trailer, -1 when it has none. Throws
// CKDamagedFileException naming path for a trailer that does not match.
int64_t fn_i64_CheckTrailerInMemory(const std::string& path, const char* data, int64_t size);

// Renames a damaged file to "<path>.damaged" (or "<path>.damaged1", 2, ...
// when that exists). Returns the new path, "" when the rename failed.
std::string fn_s_MoveAside(const std::string& path);

// Scratch folders: folders whose files are removed when the run that
// writes them ends (a "/logfile:" run's statistics, the process's temporary
// folder). Files and folders under them are not synced (fn_v_SyncFile,
// fn_v_SyncFolder, a committing writer, a saved configuration file), as a
// power loss can tear nothing that outlives the run, and no cache for later
// runs is written into them. The fault hook is still asked at every sync.
// folder ends with "/".
void fn_v_AddScratchFolder(const std::string& folder);
void fn_v_RemoveScratchFolder(const std::string& folder);
// True for a scratch folder (named with or without its "/") and what lies
// under it.
bool fn_b_IsScratchPath(const std::string& path);
// fsync(2) of a file (folder false) or a folder, by path and without the
// fault hook: 0, or the errno of the failed open or sync; 0 at once for a
// scratch path.
int fn_i_SyncPath(const std::string& path, bool folder);

// rename(2), fsync of an open file's data, fsync of a folder, unlink(2):
// each asks the fault hook first and throws CKFatalException naming the
// path and the reason on failure. fn_v_RemoveFile ignores a missing file.
void fn_v_RenameFile(const std::string& from, const std::string& to);
void fn_v_SyncFile(const std::string& path);
void fn_v_SyncFolder(const std::string& folder);
void fn_v_RemoveFile(const std::string& path);

// An exclusive flock(2) on a lock file, released on destruction (also when
// the process dies, by the kernel).
class CFileLock {
public:
    enum EResult { eLocked, eBusy, eFailed };

    CFileLock() = default;
    ~CFileLock();
    CFileLock(const CFileLock&) = delete;
    CFileLock& operator=(const CFileLock&) = delete;

    // Creates path when missing and takes the lock (a symbolic link at path
    // is refused: eFailed with ELOOP): one try when
    // waitSeconds is 0, else tries until that many seconds passed or
    // stopped answers true (polled about every 100 ms). eFailed leaves the
    // errno in mfn_i_Error.
    EResult mfn_e_Lock(const std::string& path, int32_t waitSeconds, const std::function<bool()>& stopped);
    void mfn_v_Unlock();
    bool mfn_b_IsLocked() const { return m_iFd >= 0; }
    int mfn_i_Error() const { return m_iError; }

private:
    int m_iFd = -1;
    int m_iError = 0;
};

// True when path can be locked right now (nobody holds it); the lock is not
// kept. A missing file counts as free, a symbolic link as held.
bool fn_b_IsLockFree(const std::string& path);
