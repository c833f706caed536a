// Copyright (c) Kurmo Rivex developers.
#include "analysis/TarFile.h"

#include <archive.h>
#include <archive_entry.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/SharedLibrary.h"

namespace {

// libarchive, loaded by the first tar archive read.
#define KRVX_TAR_FUNCTIONS(X)             \
    X(archive_entry_filetype)             \
    X(archive_entry_hardlink)             \
    X(archive_entry_mtime)                \
    X(archive_entry_pathname)             \
    X(archive_entry_pathname_utf8)        \
    X(archive_entry_size)                 \
    X(archive_entry_size_is_set)          \
    X(archive_entry_sparse_count)         \
    X(archive_error_string)               \
    X(archive_filter_bytes)               \
    X(archive_read_data)                  \
    X(archive_read_free)                  \
    X(archive_read_new)                   \
    X(archive_read_next_header)           \
    X(archive_read_open1)                 \
    X(archive_read_set_callback_data)     \
    X(archive_read_set_read_callback)     \
    X(archive_read_set_skip_callback)     \
    X(archive_read_support_format_gnutar) \
    X(archive_read_support_format_tar)    \
    X(archive_set_error)
// Calls into libarchive go through fn_x_Tar(), so a function must be in the list above before it
// can be used. m_sError of the table tells whether loading failed; mfn_b_StartReader tests it
// before it creates a reader.
KRVX_LIBRARY_TABLE(CTarLibrary, KRVX_TAR_FUNCTIONS)
const CTarLibrary& fn_x_Tar() { return fn_x_LoadLibrary<CTarLibrary>("libarchive.so.13"); }

// The entry's path as the archive holds it (UTF-8 when the locale cannot
// show it).
std::string fn_s_EntryName(archive_entry* entry) {
    if (const char* name = fn_x_Tar().archive_entry_pathname(entry)) return name;
    if (const char* name = fn_x_Tar().archive_entry_pathname_utf8(entry)) return name;
    // An entry without a usable path keeps its place with an empty name: dropping it would shift
    // the entry positions that m_iReaderEntry counts.
    return std::string();
}

}  // namespace

void CTarFile::sArchiveDeleter::operator()(archive* a) const { fn_x_Tar().archive_read_free(a); }

CTarFile::CTarFile() = default;

CTarFile::~CTarFile() { mfn_v_CloseCompressedFile(); }

bool CTarFile::mfn_b_Init() {
    // Emptied first, so that a repeated call does not list the extensions twice.
    m_asExtensions.clear();
    for (const char* extension : {"tgz", "tar", "tar.gz", "tbz2", "tbz", "tar.bz", "tar.bz2"})
        m_asExtensions.push_back(extension);
    return true;
}

bool CTarFile::mfn_b_IsValid() { return m_pStream != nullptr && m_pStream->mfn_b_IsValid(); }

// Works on a closed or half-opened handler too, as the failure path of mfn_b_OpenCompressedFile
// needs. The reader goes first because it draws its data from m_pStream. m_pStream only points at
// m_xGzip or m_xBzip2, so it is closed and unset, not deleted. m_pPiece is kept for the next open.
void CTarFile::mfn_v_CloseCompressedFile() {
    m_pReader.reset();
    m_iReaderEntry = -1;
    m_i64ReaderData = 0;
    if (m_pStream != nullptr) m_pStream->mfn_v_CloseCompressedFile();
    m_pStream = nullptr;
    m_sPath.clear();
    m_sReadError.clear();
    mfn_v_ClearEntries();
    m_vMembers.clear();
}

// Opens the compressed stream by extension, then walks the whole archive once to list its members;
// no member is open afterwards. A failure in the walk closes everything again.
bool CTarFile::mfn_b_OpenCompressedFile(const char* path) {
    const EOpenStep step = mfn_e_StartOpen(path);
    if (step != emOpenFresh) return step == emOpenKept;
    m_bOwnContentRefused = false;
    std::string extension;
    if (const char* ext = fn_psz_GetExtFromFileName(path)) extension = ext;
    // The comparison is with the last part of the name, so "tar.bz2" is caught by "bz2". Any other
    // extension, plain "tar" included, goes to m_xGzip.
    const bool bzip2 = strcasecmp(extension.c_str(), "tbz2") == 0 || strcasecmp(extension.c_str(), "tbz") == 0 ||
                       strcasecmp(extension.c_str(), "bz") == 0 || strcasecmp(extension.c_str(), "bz2") == 0;
    m_pStream = bzip2 ? static_cast<CSingleMemberFile*>(&m_xBzip2) : &m_xGzip;
    if (!m_pStream->mfn_b_OpenCompressedFile(path)) {
        KLOG_ERROR(fn_s_Format("failed in opening tar archive %s", path));
        m_pStream = nullptr;
        return false;
    }
    // Set before the entries are read, because the error lines of that pass print it.
    m_sPath = path;
    m_i64ArchiveModTime = m_pStream->mfn_i64_GetArchiveModTime();
    m_i64ArchiveSize = m_pStream->mfn_i64_GetArchiveSize();
    if (!m_pPiece) m_pPiece = std::make_unique<char[]>(kStreamPieceBytes);
    if (!mfn_b_ReadEntries()) {
        // Carried over the close by hand, so the refusal found by mfn_b_ReadEntries outlasts the
        // cleanup.
        const bool own = m_bOwnContentRefused;
        mfn_v_CloseCompressedFile();
        m_bOwnContentRefused = own;
        return false;
    }
    mfn_v_BuildNameIndex();
    return true;
}

// Called by libarchive whenever it needs more bytes. A positive result is the count in *buffer, 0
// means the end of the data and -1 an error, whose text has to be set on the archive first. The
// piece stays valid only until the next call overwrites it.
long CTarFile::fn_l_ReadCallback(archive* a, void* self, const void** buffer) {
    CTarFile& tar = *static_cast<CTarFile*>(self);
    const int n = tar.m_pStream->mfn_i_Read(CSingleMemberFile::kMember, tar.m_pPiece.get(), kStreamPieceBytes);
    if (n < 0) {
        const std::string& why = tar.m_pStream->mfn_s_GetReadError();
        fn_x_Tar().archive_set_error(a, EIO, "%s", why.empty() ? "read error" : why.c_str());
        return -1;
    }
    // Remembered so that mfn_s_ReaderFailure can tell a cut archive from other damage.
    if (n == 0) tar.m_bStreamEnded = true;
    *buffer = tar.m_pPiece.get();
    return n;
}

// Returns the bytes really passed, measured with mfn_i64_Tell rather than taken from the result of
// the seek: a seek that stops early has still moved the stream. 0 tells libarchive that nothing
// was skipped, and it then reads on instead.
int64_t CTarFile::fn_i64_SkipCallback(archive* /*a*/, void* self, int64_t request) {
    // Forwards by reading on: the stream delivers only checked data.
    CTarFile& tar = *static_cast<CTarFile*>(self);
    const int64_t from = tar.m_pStream->mfn_i64_Tell(CSingleMemberFile::kMember);
    if (from < 0 || request <= 0) return 0;
    tar.m_pStream->mfn_b_Seek(from + request, 0);
    const int64_t to = tar.m_pStream->mfn_i64_Tell(CSingleMemberFile::kMember);
    return to > from ? to - from : 0;
}

// Leaves a new reader in front of the first header, which m_iReaderEntry -1 stands for; the next
// header read makes it 0. On failure m_pReader is null. The reader keeps a pointer to this object
// for its callbacks, so the object must stay in place while the reader lives.
bool CTarFile::mfn_b_StartReader() {
    m_pReader.reset();
    m_iReaderEntry = -1;
    m_i64ReaderData = 0;
    m_bStreamEnded = false;
    // The stream from its first byte.
    if (m_pStream->mfn_i64_Tell(CSingleMemberFile::kMember) != 0 && !m_pStream->mfn_b_Close(CSingleMemberFile::kMember)) {
        KLOG_ERROR(fn_s_Format("cannot read %s again from its start", m_sPath.c_str()));
        return false;
    }
    if (mfn_b_IsBzip2()) m_xBzip2.mfn_b_OpenByHandle(CSingleMemberFile::kMember);
    if (!fn_x_Tar().m_sError.empty()) {
        KREPORT_SERIOUS(fn_s_Format("cannot read %s as a tar archive: %s", m_sPath.c_str(), fn_x_Tar().m_sError.c_str()));
        return false;
    }
    archive* a = fn_x_Tar().archive_read_new();
    if (a == nullptr) {
        KLOG_ERROR("out of memory for the tar reader");
        return false;
    }
    m_pReader.reset(a);
    fn_x_Tar().archive_read_support_format_tar(a);
    fn_x_Tar().archive_read_support_format_gnutar(a);
    fn_x_Tar().archive_read_set_callback_data(a, this);
    fn_x_Tar().archive_read_set_read_callback(a, fn_l_ReadCallback);
    fn_x_Tar().archive_read_set_skip_callback(a, fn_i64_SkipCallback);
    // Opening already reads from the stream, so the formats, the callback data and the callbacks
    // have to be set before it. The failure text is fetched before the reset, since it may come
    // from the reader itself.
    if (fn_x_Tar().archive_read_open1(a) != ARCHIVE_OK) {
        KLOG_ERROR(fn_s_Format("cannot read %s as a tar archive: %s", m_sPath.c_str(), mfn_s_ReaderFailure().c_str()));
        m_pReader.reset();
        return false;
    }
    return true;
}

// Picks the most exact reason at hand: the stream's own error, then a stream that ran out, then
// libarchive's text. Callers ask before they drop the reader, as the third source is gone with it.
std::string CTarFile::mfn_s_ReaderFailure() const {
    const std::string& inner = m_pStream != nullptr ? m_pStream->mfn_s_GetReadError() : std::string();
    if (!inner.empty()) return inner;
    // libarchive's texts for a cut archive vary with where it is cut.
    if (m_bStreamEnded) return "unexpected end of file";
    const char* text = m_pReader ? fn_x_Tar().archive_error_string(m_pReader.get()) : nullptr;
    return text != nullptr && *text ? text : "unexpected end of file";
}

// Fills m_vEntries and m_vMembers side by side, one item in each per header, so that a handle
// indexes both and equals the reader's entry number. An archive that ends without any header gives
// true and an empty list.
bool CTarFile::mfn_b_ReadEntries() {
    if (!mfn_b_StartReader()) return false;
    std::string damage;
    bool recognised = false;
    for (;;) {
        archive_entry* header = nullptr;
        // Moving to the next header also passes over the data of the entry before it, so the
        // member data need not be read here.
        const int rc = fn_x_Tar().archive_read_next_header(m_pReader.get(), &header);
        if (rc == ARCHIVE_EOF) break;
        // ARCHIVE_RETRY: a damaged header libarchive would pass over.
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
            damage = mfn_s_ReaderFailure();
            break;
        }
        // One readable header is enough to take the content for a tar archive, even if it holds no
        // file before the damage.
        recognised = true;
        ++m_iReaderEntry;
        m_i64ReaderData = 0;
        sEntry entry;
        entry.name = fn_s_EntryName(header);
        const mode_t type = fn_x_Tar().archive_entry_filetype(header);
        // Directories end in a slash whichever way the archive wrote them: "logs" becomes "logs/".
        if (type == AE_IFDIR && (entry.name.empty() || entry.name.back() != '/')) entry.name += '/';
        entry.size = fn_x_Tar().archive_entry_size_is_set(header) ? fn_x_Tar().archive_entry_size(header) : 0;
        entry.time = static_cast<int64_t>(fn_x_Tar().archive_entry_mtime(header));
        // A hard link names another entry's data and carries none here, so it is listed but cannot
        // be opened.
        entry.file = type == AE_IFREG && fn_x_Tar().archive_entry_hardlink(header) == nullptr;
        mfn_v_AddEntry(std::move(entry));
        sMember member;
        // Counts the uncompressed bytes consumed up to the end of this header, which is where the
        // data starts. A first member with a single 512-byte header gets 512; extended headers in
        // front of it push the value up.
        member.dataOffset = fn_x_Tar().archive_filter_bytes(m_pReader.get(), 0);
        // The stored data of a sparse member leaves out its holes, so positions in it do not match
        // positions in the file; mfn_i_Read takes the libarchive path for such a member.
        member.sparse = fn_x_Tar().archive_entry_sparse_count(header) > 0;
        m_vMembers.push_back(member);
    }
    // Reading starts a reader of its own.
    m_pReader.reset();
    if (damage.empty()) return true;
    // Cut or damaged: the members before it stay readable; the last one
    // tells the damage once its data is read.
    const int last = [this] {
        // Searched from the back because entries after the last file, such as directories, cannot
        // be opened and so could never report the damage.
        for (int i = mfn_i_GetEntryCount() - 1; i >= 0; --i)
            if (m_vEntries[static_cast<size_t>(i)].file) return i;
        return kNoHandle;
    }();
    if (last == kNoHandle) {
        KLOG_ERROR(fn_s_Format("%s is not a tar archive, or is damaged before its first file: %s", m_sPath.c_str(),
                               damage.c_str()));
        m_bOwnContentRefused = recognised;
        return false;
    }
    KLOG_ERROR(fn_s_Format("the tar archive %s is damaged after member %s: %s", m_sPath.c_str(),
                           m_vEntries[static_cast<size_t>(last)].name.c_str(), damage.c_str()));
    // Kept with the member instead of failing the open: mfn_i_Read reports it when this member's
    // data has been delivered.
    m_vMembers[static_cast<size_t>(last)].damageAfter = damage;
    return true;
}

bool CTarFile::mfn_b_IsOpened(int handle) {
    return mfn_b_IsEntry(handle) && m_vMembers[static_cast<size_t>(handle)].openPosition >= 0;
}

int CTarFile::mfn_h_IsOpened(const char* name) {
    const int handle = mfn_h_GetHandleByPathName(name);
    return handle != kNoHandle && m_vMembers[static_cast<size_t>(handle)].openPosition >= 0 ? handle : kNoHandle;
}

int CTarFile::mfn_h_Open(const char* name) {
    const int handle = mfn_h_GetHandleByPathName(name);
    return handle != kNoHandle && mfn_b_OpenByHandle(handle) ? handle : kNoHandle;
}

// openPosition doubles as the open flag: 0 or more while open, -1 once closed. A second open of
// the same member fails rather than rewinding it. Opening also clears m_sReadError, which is
// shared by all members and blocks their reads while it is set.
bool CTarFile::mfn_b_OpenByHandle(int handle) {
    if (!mfn_b_IsEntry(handle)) return false;
    if (!m_vEntries[static_cast<size_t>(handle)].file) {
        KLOG_ERROR(fn_s_Format("%s in %s is not a file", m_vEntries[static_cast<size_t>(handle)].name.c_str(),
                               m_sPath.c_str()));
        return false;
    }
    sMember& member = m_vMembers[static_cast<size_t>(handle)];
    if (member.openPosition >= 0) {
        KLOG_ERROR("the file already opened");
        return false;
    }
    member.openPosition = 0;
    member.readPosition = 0;
    m_sReadError.clear();
    return true;
}

bool CTarFile::mfn_b_Close(int handle) {
    if (!mfn_b_IsEntry(handle)) return false;
    // readPosition is left alone, so after 300 bytes and a close mfn_i64_Tell still answers 300;
    // the next open sets it back to 0.
    m_vMembers[static_cast<size_t>(handle)].openPosition = -1;
    return true;
}

void CTarFile::mfn_v_SetReadError(int handle, const std::string& reason) {
    m_sReadError = reason;
    const sMember& member = m_vMembers[static_cast<size_t>(handle)];
    KLOG_ERROR(fn_s_Format("failed in reading %s -> %s after %lld bytes: %s", m_sPath.c_str(),
                           m_vEntries[static_cast<size_t>(handle)].name.c_str(),
                           static_cast<long long>(member.readPosition), reason.c_str()));
}

bool CTarFile::mfn_b_MoveTo(int handle, int64_t position, std::string& why) {
    // A reader only moves forwards. It is started anew when there is none, when it stands at a
    // later entry, or when it has read past position in this one. With the reader at entry 5 and
    // handle 3, it restarts at -1 and reads four headers. m_iReaderEntry counts only while
    // m_pReader is set, as several places drop the reader without resetting it.
    if (!m_pReader || m_iReaderEntry > handle || (m_iReaderEntry == handle && m_i64ReaderData > position)) {
        if (!mfn_b_StartReader()) {
            why = mfn_s_ReaderFailure();
            return false;
        }
    }
    while (m_iReaderEntry < handle) {
        archive_entry* header = nullptr;
        const int rc = fn_x_Tar().archive_read_next_header(m_pReader.get(), &header);
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
            // The reason is taken before the reader is dropped; without a reader the next call
            // starts over instead of going on from a failed one.
            why = mfn_s_ReaderFailure();
            m_pReader.reset();
            return false;
        }
        ++m_iReaderEntry;
        m_i64ReaderData = 0;
    }
    while (m_i64ReaderData < position) {
        const la_ssize_t n = fn_x_Tar().archive_read_data(m_pReader.get(), m_pPiece.get(),
                                               static_cast<size_t>(std::min<int64_t>(position - m_i64ReaderData,
                                                                                     kStreamPieceBytes)));
        if (n <= 0) {
            why = n == 0 ? "unexpected end of file" : mfn_s_ReaderFailure();
            m_pReader.reset();
            return false;
        }
        m_i64ReaderData += n;
    }
    return true;
}

// Delivers at most what is left of the member, from the stream directly or, for a sparse one,
// through libarchive. 0 is the regular end, -1 an error. Data read before a failure is still
// returned, and the error shows in the next call.
int CTarFile::mfn_i_Read(int handle, void* buffer, unsigned size) {
    if (!mfn_b_IsEntry(handle)) return -1;
    if (!mfn_b_IsValid()) {
        KLOG_ERROR(fn_s_Format("no open archive for %s", m_vEntries[static_cast<size_t>(handle)].name.c_str()));
        return -1;
    }
    sMember& member = m_vMembers[static_cast<size_t>(handle)];
    if (member.openPosition < 0) {
        KLOG_ERROR("File has not been opened");
        return -1;
    }
    if (!m_sReadError.empty()) return -1;
    // The cap of 1 << 30 keeps the count within the int result. With size 500, readPosition 300
    // and a request of 4096, wanted is 200.
    const int64_t wanted = std::min<int64_t>(std::min<unsigned>(size, 1u << 30),
                                             m_vEntries[static_cast<size_t>(handle)].size - member.readPosition);
    if (wanted <= 0) {
        // Reached when the previous read filled the caller's buffer exactly at the end of the
        // member, so the damage could not be told then.
        if (member.damageAfter.empty()) return 0;
        mfn_v_SetReadError(handle, member.damageAfter);
        return -1;
    }
    char* out = static_cast<char*>(buffer);
    int64_t got = 0;
    std::string why;
    if (!member.sparse) {
        // The data lies in one piece: read straight from the stream, which
        // delivers what there is before a cut.
        m_pReader.reset();
        // The reader was dropped just above because this seek moves the stream it draws from;
        // kept, it would go on at a wrong place. With dataOffset 512 and openPosition 100 the
        // target is 612. In a run of reads the stream already stands there and the seek returns at
        // once.
        if (!m_pStream->mfn_b_Seek(member.dataOffset + member.openPosition, 0)) {
            mfn_v_SetReadError(handle, mfn_s_ReaderFailure());
            return -1;
        }
        // The stream may return less than asked without being at its end, so only 0 or a negative
        // count stops the loop.
        while (got < wanted) {
            const int n = m_pStream->mfn_i_Read(CSingleMemberFile::kMember, out + got,
                                                static_cast<unsigned>(wanted - got));
            if (n <= 0) break;
            got += n;
        }
        if (got < wanted) why = mfn_s_ReaderFailure();
    } else {
        // Holes come back as zeros from libarchive.
        if (!mfn_b_MoveTo(handle, member.openPosition, why)) {
            mfn_v_SetReadError(handle, why);
            return -1;
        }
        while (got < wanted) {
            const la_ssize_t n =
                fn_x_Tar().archive_read_data(m_pReader.get(), out + got, static_cast<size_t>(wanted - got));
            if (n <= 0) {
                why = n == 0 ? "unexpected end of file" : mfn_s_ReaderFailure();
                m_pReader.reset();
                break;
            }
            got += n;
            // Kept in step with the reader, so that the next read in sequence finds it in place
            // and needs no restart.
            m_i64ReaderData += n;
        }
    }
    member.openPosition += got;
    // Advanced before the error is recorded below, because mfn_v_SetReadError logs readPosition as
    // the count delivered.
    member.readPosition += got;
    // The read that delivers the last bytes before damage tells it: a short
    // read is the end of the data for the caller.
    if (got < wanted)
        mfn_v_SetReadError(handle, why);
    else if (got < size && !member.damageAfter.empty())
        mfn_v_SetReadError(handle, member.damageAfter);
    // With 200 wanted and 150 read, the caller gets 150 now and -1 from the next call, which meets
    // the recorded error.
    return got > 0 ? static_cast<int>(got) : -1;
}

// Answers for closed members as well, and counts bytes of the member, not of the archive.
int64_t CTarFile::mfn_i64_Tell(int handle) {
    return mfn_b_IsEntry(handle) ? m_vMembers[static_cast<size_t>(handle)].readPosition : -1;
}

int64_t CTarFile::mfn_i64_GetUnCompressedLength(int handle) {
    return mfn_b_IsEntry(handle) ? m_vEntries[static_cast<size_t>(handle)].size : -1;
}
