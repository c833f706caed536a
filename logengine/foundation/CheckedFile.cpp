// Copyright (c) Kurmo Rivex developers.
#include "foundation/CheckedFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/EventLog.h"
#include "foundation/KArchive.h"
#include "foundation/KException.h"
#include "foundation/NoFollow.h"

namespace {

// The scratch folders; never destroyed, so that files committed while the
// process exits still find them.
struct CScratchFolders {
    std::mutex lock;
    // Each entry must end in "/", since fn_b_IsScratchPath compares entries as plain prefixes and
    // drops their last character to match the folder itself. Nothing here adds a missing "/".
    std::vector<std::string> folders;  // guarded by lock
};

// The first call builds the one instance, and the language makes that initialisation safe between
// threads. The list inside it still needs its lock for reading as well as for changing.
CScratchFolders& fn_x_ScratchFolders() {
    static CScratchFolders* folders = new CScratchFolders;
    return *folders;
}

// Exactly eight characters without a closing NUL, so it must be compared and copied with sizeof
// and never handled as a C string.
constexpr char kTrailerMagic[8] = {'K', 'R', 'V', 'X', 'S', 'U', 'M', '1'};
constexpr size_t kWriteBufferBytes = size_t{1} << 16;
constexpr size_t kCheckChunkBytes = size_t{1} << 20;
// Files up to this size are read whole into memory to be checked and parsed.
constexpr int64_t kWholeReadBytes = int64_t{1} << 20;
// New files from this size on start their write-back at once.
constexpr uint64_t kEarlyWriteBackBytes = uint64_t{1} << 16;

// Null means no hook is set, and fn_i_FileFault then reports 0, no fault.
std::atomic<CFileFaultHook> g_pFaultHook{nullptr};

[[noreturn]] void fn_v_ThrowFailed(const char* what, const std::string& path, const std::string& reason) {
    KTHROW_FATAL(fn_s_Format("failed in %s %s: %s", what, path.c_str(), reason.c_str()));
}

[[noreturn]] void fn_v_ThrowFailed(const char* what, const std::string& path, int error) {
    fn_v_ThrowFailed(what, path, fn_s_FileErrorText(error));
}

// A write may take fewer bytes than asked, so the rest is offered again: if 40000 of 65536 bytes
// go through, the next call offers 25536. On false, error holds the errno and part of the data may
// already be in the file.
bool fn_b_WriteAll(int fd, const char* p, size_t n, int& error) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Reads exactly n bytes from offset at or fails. pread leaves the descriptor's own position alone,
// which is why mfn_b_Open can check a whole file and then open a stream on the same descriptor
// that still starts at byte 0.
bool fn_b_ReadAll(int fd, char* p, size_t n, off_t at, int& error) {
    while (n > 0) {
        const ssize_t got = ::pread(fd, p, n, at);
        if (got < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        if (got == 0) {
            error = EIO;  // the file shrank under us
            return false;
        }
        p += got;
        n -= static_cast<size_t>(got);
        at += got;
    }
    return true;
}

// False when trailer is no trailer; throws when it does not fit a file of
// size bytes.
bool fn_b_ReadTrailer(const std::string& path, const unsigned char* trailer, int64_t size, uint64_t& length,
                      uint32_t& crc) {
    // Without the mark, both callers accept the file as unchecked and count its full size as data.
    // From here on the mark is taken as proof of a trailer, so a length that does not fit is
    // damage and no longer "no trailer".
    if (std::memcmp(trailer, kTrailerMagic, sizeof(kTrailerMagic)) != 0) return false;
    length = fn_u64_GetLE(trailer + 8, 8);
    crc = static_cast<uint32_t>(fn_u64_GetLE(trailer + 16, 4));
    // The stored length must equal the file size less the trailer. Once this has passed, the CRC
    // loops of the callers can run up to length without leaving the file.
    if (length != static_cast<uint64_t>(size - kFileTrailerBytes))
        throw CKDamagedFileException(path, fn_s_Format("its check names %llu bytes of data, it holds %lld",
                                                       static_cast<unsigned long long>(length),
                                                       static_cast<long long>(size - kFileTrailerBytes)));
    return true;
}

}  // namespace

void fn_v_SetFileFaultHook(CFileFaultHook hook) { g_pFaultHook.store(hook); }

int fn_i_FileFault(EFileOp op, const char* path) {
    // The pointer is loaded once into a local, so a hook cleared by another thread between the
    // test and the call cannot turn into a call through null.
    const CFileFaultHook hook = g_pFaultHook.load(std::memory_order_relaxed);
    return hook ? hook(op, path) : 0;
}

// ---- Writer

// The cookie of the writer's stream: the descriptor, the running CRC and
// length, and the first error.
struct CSink {
    int fd = -1;
    uint32_t crc = 0;
    uint64_t bytes = 0;
    // Once this is not 0 the sink refuses further writes, so it keeps the errno of the failure
    // that came first.
    int error = 0;
    std::string path;
};

namespace {

// The stream calls this whenever its buffer is written out, so the CRC and length grow in file
// order without a second pass over the data. They advance only after the whole buffer has reached
// the descriptor.
ssize_t fn_i_SinkWrite(void* cookie, const char* buffer, size_t size) {
    auto* sink = static_cast<CSink*>(cookie);
    // A failed write may have left part of its buffer in the file. Writing on would add data after
    // a gap that the CRC does not know of.
    if (sink->error != 0) {
        errno = sink->error;
        return -1;
    }
    if (const int injected = fn_i_FileFault(EFileOp::eWrite, sink->path.c_str())) {
        sink->error = injected;
        errno = injected;
        return -1;
    }
    if (!fn_b_WriteAll(sink->fd, buffer, size, sink->error)) {
        errno = sink->error;
        return -1;
    }
    sink->crc = libdeflate_crc32(sink->crc, buffer, size);
    sink->bytes += size;
    return static_cast<ssize_t>(size);
}

// Runs when the stream is closed and ends the life of both the descriptor and the sink. Any
// pointer to the sink kept elsewhere, such as m_pSink, is dangling afterwards.
int fn_i_SinkClose(void* cookie) {
    auto* sink = static_cast<CSink*>(cookie);
    const int result = sink->fd >= 0 ? ::close(sink->fd) : 0;
    if (result != 0 && sink->error == 0) sink->error = errno;
    delete sink;
    return result;
}

// A name beside name (in its folder) that no other writer uses.
std::string fn_s_TempName(const std::string& name, uint32_t attempt) {
    static std::atomic<uint32_t> counter{0};
    // The process id separates processes, the counter separates calls within one, and the clock
    // bits help when a process id comes round again. Name "a.log", process 412, counter 7, clock
    // bits 0x1a2b3c and attempt 0 give "a.log.412-7-1a2b3c-0".
    const uint32_t n = counter.fetch_add(1, std::memory_order_relaxed);
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return fn_s_Format("%s.%d-%u-%x-%u", name.c_str(), static_cast<int>(::getpid()), n,
                       static_cast<unsigned>(now & 0xffffff), attempt);
}

}  // namespace

CCheckedFileWriter::CCheckedFileWriter(std::string path) : m_sPath(std::move(path)) {
    // The hook is asked before anything is opened, so an injected failure leaves no temporary
    // behind.
    if (const int injected = fn_i_FileFault(EFileOp::eCreate, m_sPath.c_str()))
        fn_v_ThrowFailed("creating", m_sPath, injected);
    // The temporary, the rename and the removal all work in this folder.
    m_pFolder = std::make_unique<CEntryAt>(m_sPath);
    if (!m_pFolder->mfn_b_IsOpen()) fn_v_ThrowFailed("creating", m_sPath, m_pFolder->mfn_s_Reason());
    const int folderFd = m_pFolder->mfn_i_FolderFd();
    int fd = -1;
    // O_EXCL makes openat refuse a name that exists, and only that refusal (EEXIST) is tried again
    // with a new name. Attempts run from 0 to 100, so the 101st clash in a row is reported like
    // any other error.
    for (uint32_t attempt = 0; fd < 0; ++attempt) {
        m_sTemp = fn_s_TempName(m_pFolder->mfn_pch_Name(), attempt);
        // 0666 before the umask: the permissions fopen gives a new file.
        fd = ::openat(folderFd, m_sTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt >= 100)) {
            const int error = errno;
            m_sTemp.clear();
            fn_v_ThrowFailed("creating", m_sPath, error);
        }
    }
    auto* sink = new CSink;
    sink->fd = fd;
    // The sink carries the final path and not the temporary's, so the fault hook sees the same
    // name for creating, writing, syncing and renaming.
    sink->path = m_sPath;
    cookie_io_functions_t io{nullptr, fn_i_SinkWrite, nullptr, fn_i_SinkClose};
    FILE* stream = ::fopencookie(sink, "w", io);
    // Without a stream nothing will call fn_i_SinkClose, so the descriptor and the sink are still
    // owned here. The temporary must go by hand too, because the destructor does not run for a
    // constructor that throws.
    if (!stream) {
        const int error = errno;
        ::close(fd);
        delete sink;
        ::unlinkat(folderFd, m_sTemp.c_str(), 0);
        m_sTemp.clear();
        fn_v_ThrowFailed("creating", m_sPath, error);
    }
    m_pBuffer = fn_p_GiveStreamBuffer(stream, kWriteBufferBytes);
    // Borrowed: the stream owns the sink and deletes it on closing. The pointer is kept so that
    // mfn_v_Commit can read the totals and the first error.
    m_pSink = sink;
    m_file.m_pStream = stream;
    m_file.m_sPath = m_sPath;
}

// A writer dropped without a successful commit removes its temporary, and the file under the final
// name stays as it was. The temporary's name is empty once mfn_v_Fail has already removed it.
CCheckedFileWriter::~CCheckedFileWriter() {
    m_file.mfn_v_Close();
    if (!m_bCommitted && !m_sTemp.empty()) ::unlinkat(m_pFolder->mfn_i_FolderFd(), m_sTemp.c_str(), 0);
}

// Always throws, and mfn_v_Commit relies on that: its checks have no return after the call. The
// error comes by value because closing the stream deletes the sink it may have been read from. An
// error of 0 is reported as EIO.
void CCheckedFileWriter::mfn_v_Fail(int error) {
    m_file.mfn_v_Close();
    m_pSink = nullptr;
    ::unlinkat(m_pFolder->mfn_i_FolderFd(), m_sTemp.c_str(), 0);
    m_sTemp.clear();
    fn_v_ThrowFailed("writing", m_sPath, error != 0 ? error : EIO);
}

void CCheckedFileWriter::mfn_v_Commit(bool sync) {
    FILE* stream = m_file.m_pStream;
    // A second commit also ends here with EBADF, since the first one cleared both pointers.
    if (!stream || !m_pSink) mfn_v_Fail(EBADF);
    // The flush must come before the trailer is filled in: until then the last data bytes sit in
    // the stream's buffer and are missing from the sink's CRC and length. ferror also catches a
    // write that failed earlier, when nothing is left to flush.
    if (std::fflush(stream) != 0 || std::ferror(stream)) mfn_v_Fail(m_pSink->error != 0 ? m_pSink->error : errno);
    unsigned char trailer[kFileTrailerBytes];
    std::memcpy(trailer, kTrailerMagic, sizeof(kTrailerMagic));
    // Layout: the mark at 0, the data length in 8 bytes at 8, the CRC in 4 bytes at 16, numbers in
    // little-endian order as fn_b_ReadTrailer reads them.
    fn_v_PutLE(trailer + 8, m_pSink->bytes, 8);
    fn_v_PutLE(trailer + 16, m_pSink->crc, 4);
    // The trailer passes through the same sink, so the running totals include it from here on. For
    // 100 bytes of data the trailer says 100, while the sink's count has moved past 100.
    if (std::fwrite(trailer, 1, sizeof(trailer), stream) != sizeof(trailer) || std::fflush(stream) != 0)
        mfn_v_Fail(m_pSink->error != 0 ? m_pSink->error : errno);
    const bool scratch = fn_b_IsScratchPath(m_sPath);
    // The data is synced before the rename, so that after a power loss the final name does not
    // stand for contents that never reached the disk. The new name itself lasts only once the
    // folder is synced, which callers do with fn_v_SyncFolder. Scratch paths skip the fsync but
    // still ask the fault hook.
    if (sync) {
        if (const int injected = fn_i_FileFault(EFileOp::eSync, m_sPath.c_str())) mfn_v_Fail(injected);
        if (!scratch && ::fsync(m_pSink->fd) != 0) mfn_v_Fail(errno);
    } else if (m_pSink->bytes >= kEarlyWriteBackBytes && !scratch) {
        // Starts the write-back now, so that a later sync of the file finds
        // little left to wait for. Only a hint: its result does not matter.
        ::sync_file_range(m_pSink->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    // The cookie goes with the stream; its close result is the stream's.
    m_pSink = nullptr;
    // Closing can report a late write error, so it has to succeed before the rename. errno is
    // saved at once, and the stream pointer is cleared so that mfn_v_Fail does not close the
    // stream a second time.
    const int closed = std::fclose(stream);
    const int closeError = errno;
    m_file.m_pStream = nullptr;
    if (closed != 0) mfn_v_Fail(closeError);
    if (const int injected = fn_i_FileFault(EFileOp::eRename, m_sPath.c_str())) mfn_v_Fail(injected);
    const int folderFd = m_pFolder->mfn_i_FolderFd();
    // Both names are in the same folder, so the rename replaces an existing file in one step: a
    // reader opening the path gets either the old file or the complete new one. m_bCommitted is
    // set only afterwards, which keeps the destructor's clean-up active until then.
    if (::renameat(folderFd, m_sTemp.c_str(), folderFd, m_pFolder->mfn_pch_Name()) != 0) mfn_v_Fail(errno);
    m_bCommitted = true;
}

// ---- Reader

bool CCheckedFileReader::mfn_b_Open(const std::string& path) {
    // The reader can be opened again. The old stream is closed before the buffer is cleared
    // because a small file's stream reads straight from that buffer.
    m_file.mfn_v_Close();
    m_sBuffer.clear();
    m_bChecked = false;
    m_i64DataBytes = 0;
    std::string failure;
    const int fd = fn_i_OpenHeld(path, O_RDONLY, 0, &failure);
    if (fd < 0) {
        // A missing file is the one failure told by the return value; the others throw.
        if (errno == ENOENT) return false;
        KTHROW_FATAL("failed in opening " + failure);
    }
    // Closes the descriptor on every way out, including the throws below and the return for small
    // files. Its value is set to -1 once the stream has taken the descriptor over, which prevents
    // a double close.
    std::unique_ptr<int, void (*)(int*)> owned(new int(fd), [](int* p) {
        if (*p >= 0) ::close(*p);
        delete p;
    });
    m_file.m_sPath = path;
    struct stat info {};
    if (::fstat(fd, &info) != 0) fn_v_ThrowFailed("reading", path, errno);
    // Sizes and offsets below make sense only for a regular file; a folder or pipe is turned away
    // here.
    if (!S_ISREG(info.st_mode)) throw CKDamagedFileException(path, "not a regular file");
    const int64_t size = info.st_size;
    m_i64DataBytes = size;
    int error = 0;

    if (size <= kWholeReadBytes) {
        // Small files are read once, checked and parsed from memory.
        m_sBuffer.resize(static_cast<size_t>(size));
        if (size > 0 && !fn_b_ReadAll(fd, m_sBuffer.data(), m_sBuffer.size(), 0, error))
            fn_v_ThrowFailed("reading", path, error);
        // A result of 0 or more is the data length of a verified file. With -1 there is no
        // trailer: m_bChecked stays false and m_i64DataBytes keeps the full size set above.
        const int64_t data = fn_i64_CheckTrailerInMemory(path, m_sBuffer.data(), size);
        m_bChecked = data >= 0;
        if (m_bChecked) m_i64DataBytes = data;
        // fmemopen refuses an empty buffer: an empty file reads as no bytes.
        if (m_sBuffer.empty()) m_sBuffer.push_back('\0');
        m_file.m_pStream = ::fmemopen(m_sBuffer.data(), static_cast<size_t>(size > 0 ? size : 0), "rb");
        if (!m_file.m_pStream) fn_v_ThrowFailed("reading", path, errno);
        return true;
    }

    unsigned char trailer[kFileTrailerBytes];
    // The file is larger than kWholeReadBytes here, so the offset of the trailer cannot be
    // negative.
    if (!fn_b_ReadAll(fd, reinterpret_cast<char*>(trailer), sizeof(trailer), size - kFileTrailerBytes, error))
        fn_v_ThrowFailed("reading", path, error);
    uint64_t length = 0;
    uint32_t stored = 0;
    // One buffer for the check and then the stream: a stream's own buffer
    // of a block (4 KiB) costs a read call for every block of the file.
    if (!m_pStreamBuffer) m_pStreamBuffer.reset(new char[kCheckChunkBytes]);
    char* chunk = m_pStreamBuffer.get();
    if (fn_b_ReadTrailer(path, trailer, size, length, stored)) {
        uint32_t crc = 0;
        // The CRC is carried from chunk to chunk, so the split does not change the result. A
        // length of 2500000 is read as 1048576, 1048576 and 402848 bytes.
        for (uint64_t at = 0; at < length;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(kCheckChunkBytes, length - at));
            if (!fn_b_ReadAll(fd, chunk, n, static_cast<off_t>(at), error))
                fn_v_ThrowFailed("reading", path, error);
            crc = libdeflate_crc32(crc, chunk, n);
            at += n;
        }
        if (crc != stored) throw CKDamagedFileException(path, "checksum mismatch");
        m_bChecked = true;
        m_i64DataBytes = static_cast<int64_t>(length);
    }
    // The stream owns the descriptor from here on.
    m_file.m_pStream = ::fdopen(fd, "rb");
    if (!m_file.m_pStream) fn_v_ThrowFailed("opening", path, errno);
    *owned = -1;
    std::setvbuf(m_file.m_pStream, chunk, _IOFBF, kCheckChunkBytes);
    return true;
}

// The archive only borrows the stream, so the reader must outlive it and must not be reopened
// while it is in use. The load end is the data length, because the stream itself goes on into the
// trailer.
void CCheckedFileReader::mfn_v_Attach(CKArchive& ar) const {
    ar.m_pFile = const_cast<CKFile*>(&m_file);
    ar.m_iDirection = CKArchive::eLoad;
    ar.mfn_v_SetLoadEnd(m_i64DataBytes);
}

// Call after parsing. With 100 bytes of data, a stream at 90 is reported as "10 bytes after the
// end of its data", and one at 104 as having run into the check. So a parser has to consume its
// file exactly.
void CCheckedFileReader::mfn_v_ExpectEnd() {
    const off_t here = m_file.m_pStream ? ftello(m_file.m_pStream) : -1;
    if (here == m_i64DataBytes) return;
    throw CKDamagedFileException(m_file.m_sPath, here < m_i64DataBytes
                                                     ? fn_s_Format("%lld bytes after the end of its data",
                                                                   static_cast<long long>(m_i64DataBytes - here))
                                                     : std::string("its data runs into its check"));
}

// Returns false for a missing file without calling parse. The trailer is verified before parse
// sees a byte, so a checksum mismatch throws first. Fatal and damaged-file exceptions pass through
// unchanged, while another CKException becomes a damaged-file exception unless the stream itself
// had a read error.
bool fn_b_ReadCheckedFile(const std::string& path, const std::function<void(CKArchive&)>& parse) {
    CCheckedFileReader reader;
    if (!reader.mfn_b_Open(path)) return false;
    CKArchive ar;
    reader.mfn_v_Attach(ar);
    try {
        parse(ar);
    } catch (const CKFatalException&) {
        throw;
    } catch (const CKDamagedFileException&) {
        throw;
    } catch (const CKException& e) {
        // A stream error is the disk's, not the file's.
        if (std::ferror(reader.mfn_x_File().m_pStream)) fn_v_ThrowFailed("reading", path, errno != 0 ? errno : EIO);
        // The archive's own damage text already names the file.
        std::string reason = e.what();
        // Keeps the path from appearing twice: for "/d/x", the text "damaged file /d/x: bad count"
        // is cut to "bad count" before it is wrapped again.
        const std::string named = "damaged file " + path + ": ";
        if (reason.rfind(named, 0) == 0) reason.erase(0, named.size());
        throw CKDamagedFileException(path, reason);
    }
    reader.mfn_v_ExpectEnd();
    return true;
}

// Callers must test for 0 or more and not for nonzero: a file that is nothing but a trailer has a
// valid data length of 0. Damage is told by an exception and not by -1.
int64_t fn_i64_CheckTrailerInMemory(const std::string& path, const char* data, int64_t size) {
    if (size < kFileTrailerBytes) return -1;
    const auto* trailer = reinterpret_cast<const unsigned char*>(data + size - kFileTrailerBytes);
    uint64_t length = 0;
    uint32_t stored = 0;
    if (!fn_b_ReadTrailer(path, trailer, size, length, stored)) return -1;
    uint32_t crc = 0;
    for (uint64_t at = 0; at < length;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kCheckChunkBytes, length - at));
        crc = libdeflate_crc32(crc, data + at, n);
        at += n;
    }
    if (crc != stored) throw CKDamagedFileException(path, "checksum mismatch");
    return static_cast<int64_t>(length);
}

std::string fn_s_MoveAside(const std::string& path) {
    const CEntryAt entry(path);
    if (!entry.mfn_b_IsOpen()) return std::string();
    const int folderFd = entry.mfn_i_FolderFd();
    const std::string name = entry.mfn_pch_Name();
    std::string aside = name + ".damaged";
    struct stat st;
    // Takes the first unused name of "a.dat.damaged", "a.dat.damaged1", "a.dat.damaged2" and so
    // on, so earlier damaged copies are kept. A link counts as a used name even when its target is
    // gone.
    for (int i = 1; ::fstatat(folderFd, aside.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0; ++i)
        aside = name + ".damaged" + std::to_string(i);
    // Failures here give an empty string and no exception, so the caller has to check the result.
    if (fn_i_FileFault(EFileOp::eRename, path.c_str()) != 0) return std::string();
    if (::renameat(folderFd, name.c_str(), folderFd, aside.c_str()) != 0) return std::string();
    // Puts the folder part of the given path back in front: "/d/a.dat" with the name "a.dat" keeps
    // "/d/" and gives "/d/a.dat.damaged".
    return path.substr(0, path.size() - name.size()) + aside;
}

// ---- Plain operations

bool fn_b_IsScratchPath(const std::string& path) {
    // The comparison is on text alone, so a path must be spelled like the added folder. With
    // "/tmp/k/" in the list, "/tmp/k/a" and "/tmp/k" match, while "/tmp/kx" does not.
    CScratchFolders& scratch = fn_x_ScratchFolders();
    std::lock_guard<std::mutex> guard(scratch.lock);
    for (const std::string& folder : scratch.folders) {
        // The folder itself, named with or without its "/".
        const size_t bare = folder.size() - 1;
        if (path.compare(0, folder.size(), folder) == 0 || (path.size() == bare && folder.compare(0, bare, path) == 0))
            return true;
    }
    return false;
}

void fn_v_AddScratchFolder(const std::string& folder) {
    // An empty entry would be a prefix of every path and so switch off syncing everywhere.
    if (folder.empty()) return;
    CScratchFolders& scratch = fn_x_ScratchFolders();
    std::lock_guard<std::mutex> guard(scratch.lock);
    // Duplicates are kept, and each removal takes out one entry: a folder added twice stays
    // scratch until it has been removed twice.
    scratch.folders.push_back(folder);
}

void fn_v_RemoveScratchFolder(const std::string& folder) {
    CScratchFolders& scratch = fn_x_ScratchFolders();
    std::lock_guard<std::mutex> guard(scratch.lock);
    // The text must equal the added one, including its "/". An unknown folder is ignored.
    const auto found = std::find(scratch.folders.begin(), scratch.folders.end(), folder);
    if (found != scratch.folders.end()) scratch.folders.erase(found);
}

void fn_v_RenameFile(const std::string& from, const std::string& to) {
    // The hook gets the target's path, as in mfn_v_Commit, while the exceptions name the source.
    if (const int injected = fn_i_FileFault(EFileOp::eRename, to.c_str())) fn_v_ThrowFailed("renaming", from, injected);
    const CEntryAt source(from);
    const CEntryAt target(to);
    if (!source.mfn_b_IsOpen()) fn_v_ThrowFailed("renaming", from, source.mfn_s_Reason());
    if (!target.mfn_b_IsOpen()) fn_v_ThrowFailed("renaming", from, to + ": " + target.mfn_s_Reason());
    if (::renameat(source.mfn_i_FolderFd(), source.mfn_pch_Name(), target.mfn_i_FolderFd(), target.mfn_pch_Name()) != 0)
        fn_v_ThrowFailed("renaming", from, errno);
}

// Returns 0 or an errno and does not throw or ask the fault hook; fn_v_SyncFile and
// fn_v_SyncFolder add both. Scratch paths report success without being opened, so even a missing
// one gives 0.
int fn_i_SyncPath(const std::string& path, bool folder) {
    if (fn_b_IsScratchPath(path)) return 0;
    std::string failure;
    const int fd = folder ? fn_i_OpenFolderHeld(path, failure) : fn_i_OpenHeld(path, O_RDONLY);
    if (fd < 0) return errno;
    // errno is taken before the close, which could overwrite it.
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

namespace {

void fn_v_SyncPath(const std::string& path, bool folder) {
    // The hook comes before the scratch test inside fn_i_SyncPath, so sync faults can be injected
    // for scratch paths too.
    if (const int injected = fn_i_FileFault(EFileOp::eSync, path.c_str())) fn_v_ThrowFailed("syncing", path, injected);
    if (const int error = fn_i_SyncPath(path, folder)) fn_v_ThrowFailed("syncing", path, error);
}

}  // namespace

void fn_v_SyncFile(const std::string& path) { fn_v_SyncPath(path, false); }

void fn_v_SyncFolder(const std::string& folder) { fn_v_SyncPath(folder, true); }

void fn_v_RemoveFile(const std::string& path) {
    if (const int injected = fn_i_FileFault(EFileOp::eRemove, path.c_str())) fn_v_ThrowFailed("removing", path, injected);
    if (!fn_b_UnlinkHeld(path)) fn_v_ThrowFailed("removing", path, errno);
}

// ---- Lock

CFileLock::~CFileLock() { mfn_v_Unlock(); }

// Closing the descriptor is what releases the flock. Calling this without a lock does nothing, so
// the destructor and mfn_e_Lock can call it at any time.
void CFileLock::mfn_v_Unlock() {
    if (m_iFd >= 0) ::close(m_iFd);
    m_iFd = -1;
}

CFileLock::EResult CFileLock::mfn_e_Lock(const std::string& path, int32_t waitSeconds,
                                         const std::function<bool()>& stopped) {
    // A lock already held is given up first, even when the new attempt then fails or finds the
    // file busy.
    mfn_v_Unlock();
    m_iError = 0;
    const int fd = fn_i_OpenHeld(path, O_RDWR | O_CREAT, 0666);
    if (fd < 0) {
        m_iError = errno;
        return eFailed;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    for (;;) {
        // Polls without blocking, because a blocking flock could not watch the deadline or the
        // stop callback. The lock is tried before the deadline is looked at, so a wait of 0
        // seconds still makes one attempt.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_iFd = fd;
            return eLocked;
        }
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            m_iError = errno;
            ::close(fd);
            return eFailed;
        }
        if (std::chrono::steady_clock::now() >= deadline || (stopped && stopped())) {
            ::close(fd);
            // Timeout and stop both end as eBusy with m_iError still 0; only eFailed comes with an
            // error number.
            return eBusy;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

bool fn_b_IsLockFree(const std::string& path) {
    // A link is never taken for a free lock.
    const int fd = fn_i_OpenHeld(path, O_RDONLY);
    // A lock file that does not exist is held by nobody and counts as free. Any other failure to
    // open it counts as not free.
    if (fd < 0) return errno == ENOENT;
    // The test takes the lock for a moment and the close drops it again. The answer can be
    // outdated as soon as it is returned, so a caller that needs the lock must use CFileLock.
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}
