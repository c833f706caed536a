// Copyright (c) Kurmo Rivex developers.
#include "analysis/CompressedFile.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "analysis/BZ2File.h"
#include "analysis/CFFile.h"
#include "analysis/GZipFile.h"
#include "analysis/TarFile.h"
#include "analysis/ZipFile.h"
#include "foundation/EventLog.h"

// Holds what the archive handlers share and the manager that picks among them. A path goes to the
// handlers in list order: the extension test filters, the open decides, and the first handler to
// succeed supplies the archive from which a CCFFile then opens its member. A handler that refuses
// content of its own format ends the search. An archive already open under the same path is kept,
// so opening several of its members in turn does not reopen it. The handler list has to be built
// before the first lookup, since an empty list finds nothing.
CCompressedFile::~CCompressedFile() = default;

bool CCompressedFile::mfn_b_Init() { return true; }

bool CCompressedFile::mfn_b_IsMyExtension(const char* path) {
    if (path == nullptr) return false;
    std::string lower(path);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string& extension : m_asExtensions) {
        if (lower.size() <= extension.size()) continue;
        // Example: "LOG.BZ2" was lowered to "log.bz2"; for "bz2" at is 4 and the dot is expected
        // at 3. The length test above keeps at - 1 from going below 0.
        const size_t at = lower.size() - extension.size();
        if (lower[at - 1] == '.' && lower.compare(at, std::string::npos, extension) == 0) return true;
    }
    return false;
}

bool CCompressedFile::mfn_b_IsSameFileOpened(const char* path) {
    return path != nullptr && mfn_b_IsValid() && m_sPath == path;
}

CCompressedFile::EOpenStep CCompressedFile::mfn_e_StartOpen(const char* path) {
    if (path == nullptr) {
        KLOG_ERROR("no path");
        return emOpenRefused;
    }
    // Tested before the close, which would lose the open archive and its stream position.
    if (mfn_b_IsSameFileOpened(path)) return emOpenKept;
    mfn_v_CloseCompressedFile();
    return emOpenFresh;
}

bool CCompressedFile::mfn_b_GetLastModTimeandSize() {
    struct stat status {};
    if (::stat(m_sPath.c_str(), &status) != 0) {
        KLOG_ERROR(fn_s_Format("cannot read the status of %s: %s", m_sPath.c_str(), std::strerror(errno)));
        return false;
    }
    m_i64ArchiveModTime = static_cast<int64_t>(status.st_mtime);
    m_i64ArchiveSize = static_cast<int64_t>(status.st_size);
    return true;
}

CCompressedFileManager::~CCompressedFileManager() { mfn_v_ReleaseHandlers(); }

void CCompressedFileManager::mfn_v_BuildHandlerList() {
    mfn_v_ReleaseHandlers();
    // Tar first: a tar.gz is a tar archive before it is a gzip file (and a
    // gzip file when it holds no tar archive).
    m_handlers.push_back(std::make_unique<CTarFile>());
    m_handlers.push_back(std::make_unique<CKZip64File>());
    m_handlers.push_back(std::make_unique<CGZipFile>());
    m_handlers.push_back(std::make_unique<CBZ2File>());
    // The extension lists are filled here; until then a handler has none to compare and claims no
    // path.
    for (const std::unique_ptr<CCompressedFile>& handler : m_handlers) handler->mfn_b_Init();
}

void CCompressedFileManager::mfn_v_ReleaseHandlers() {
    for (const std::unique_ptr<CCompressedFile>& handler : m_handlers) handler->mfn_v_CloseCompressedFile();
    m_handlers.clear();
}

CCompressedFile* CCompressedFileManager::mfn_p_GetHandler(const char* path) {
    for (const std::unique_ptr<CCompressedFile>& handler : m_handlers) {
        if (!handler->mfn_b_IsMyExtension(path)) continue;
        if (handler->mfn_b_OpenCompressedFile(path)) return handler.get();
        // Other failures let the next handler that claims the extension try. Without this stop, a
        // damaged tar.gz would be handed on to the gzip handler and could be read as a single
        // compressed file.
        if (handler->mfn_b_IsOwnContentRefused()) return nullptr;
    }
    return nullptr;
}

bool CCompressedFileManager::mfn_b_IsClaimed(const char* path) {
    for (const std::unique_ptr<CCompressedFile>& handler : m_handlers)
        if (handler->mfn_b_IsMyExtension(path)) return true;
    return false;
}

bool CCompressedFileManager::mfn_b_OpenCFFile(CCFFile& file, const char* path, const char* member) {
    if (path == nullptr) {
        if (file.mfn_b_Open(member)) return true;
        KLOG_ERROR(fn_s_Format("failed in opening %s", member ? member : ""));
        return false;
    }
    CCompressedFile* handler = mfn_p_GetHandler(path);
    if (handler == nullptr) {
        KLOG_ERROR(fn_s_Format("no archive handler for %s", path));
        return false;
    }
    if (file.mfn_b_Open(handler, member)) return true;
    KLOG_ERROR(fn_s_Format("failed in opening %s -> %s", path, member ? member : ""));
    return false;
}
