// Copyright (c) Kurmo Rivex developers.
#include "foundation/FileUtil.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>

#include "foundation/CaughtException.h"
#include "foundation/CheckedFile.h"
#include "foundation/EventLog.h"
#include "foundation/FileNameSearch.h"
#include "foundation/KTime.h"
#include "foundation/NoFollow.h"

namespace fs = std::filesystem;

namespace {

// Path lengths from which the two folder-making functions refuse to create anything. Folders that
// already exist are accepted before the length is looked at.
constexpr size_t kCheckDirBuffer = 4096;
constexpr size_t kListDirBuffer = 2048;

inline bool fn_b_IsAnySep(char c) { return c == '/' || c == '\\'; }

// Uses lstat, so a dangling link counts as an existing entry; fn_b_IsFileExist follows links and
// would say no.
bool fn_b_EntryExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The parent part the folder walks recurse on: path cut at its file-name
// part, keeping the trailing "/". Only "/" separates: "\" is an ordinary
// character in local names.
std::string fn_s_WalkParent(const std::string& path) {
    // A trailing "/" does not count as a boundary, so "/a/b/" gives "/a/". For a non-empty path
    // the result is strictly shorter, down to "", which is what ends the recursions built on it.
    const char* name = fn_pch_cfPathFindFileName(path.c_str(), '/');
    return path.substr(0, static_cast<size_t>(name - path.c_str()));
}

// Byte order with ASCII letters folded; a name that is a prefix of the other comes first. Names
// that differ only in case compare as 0, so a sort needs a second key.
int fn_i_CompareNoCase(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Owns the process's temporary folder; only the process that made it
// removes it (a forked child that exits normally must not).
struct CProcessTempDir {
    std::mutex lock;
    std::string path;  // guarded by lock; ends with "/"
    pid_t owner = 0;
    // Closing it gives up the claim on the folder, after which a sweep may remove it.
    int lockFd = -1;  // flock of kTempLockFileName, held for the process's life
    ~CProcessTempDir() {
        // The path is empty when no temporary folder was ever made. A forked child inherits the
        // path but has another process id, so it leaves the parent's folder alone.
        if (path.empty() || ::getpid() != owner) return;
        std::string error;
        fn_b_RemoveTree(path, error);
        // Closed only after the removal, so the lock is still held while the files go.
        if (lockFd >= 0) ::close(lockFd);
    }
};

// $TMPDIR (/tmp when unset or empty), ending with "/".
std::string fn_s_TempBase() {
    // The text is never empty below, so back() is valid.
    const char* base = std::getenv("TMPDIR");
    std::string folder = (base && *base) ? base : "/tmp";
    if (folder.back() != '/') folder += '/';
    return folder;
}

// Takes the lock of a new temporary folder: made and locked under another
// name, then renamed, so a sweep never finds it unlocked. -1 on failure.
int fn_i_LockTempDir(const std::string& folder) {
    const std::string staged = folder + kTempLockFileName + ".new";
    // O_EXCL makes this fail if the staged name already exists, so the descriptor always belongs
    // to a file made here.
    const int fd = fn_i_OpenNoFollow(staged, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return -1;
    // The lock comes before the rename. A flock belongs to the open file and not to its name, so
    // it stays held under the final name.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(staged.c_str(), (folder + kTempLockFileName).c_str()) != 0) {
        ::close(fd);
        return -1;
    }
    // The caller must keep the descriptor open for as long as the folder is in use; closing it
    // drops the lock.
    return fd;
}

// Built on the first call; its destructor removes the folder at normal process exit.
CProcessTempDir& fn_x_ProcessTempDir() {
    static CProcessTempDir tempDir;
    return tempDir;
}

}  // namespace

// ---- Files and folders

int64_t fn_i64_GetFileSize(const char* path) {
    try {
        struct stat st;
        const int rc = path ? ::stat(path, &st) : -1;
        if (rc == 0) return static_cast<int64_t>(st.st_size);
        // Taken before the logging calls, which may change errno. A null path never reaches stat
        // and is reported as EINVAL.
        const int err = path ? errno : EINVAL;
        if (path) fn_v_LogDebugMsg("file name: %d %d %d %s", rc, err, err, path);
        KLOG_ERROR("");
    } catch (...) {
        KLOG_CAUGHT("");
    }
    return -1;
}

bool fn_b_ReadWholeFile(const std::string& path, std::string& bytes) {
    // Cleared before the open, so a file that cannot be opened leaves no old content behind.
    bytes.clear();
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) return false;
    // Room for the whole file at once: appending into a growing string
    // copies a large file several times over.
    struct stat st;
    // The size is only a hint for the reservation. The loop reads to the end of the file whatever
    // stat said, so a file that grows or reports size 0 is still read whole.
    if (::fstat(::fileno(file.get()), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        bytes.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes.append(buffer, n);
    // fread returns 0 both at the end and on an error; only ferror tells them apart. After an
    // error the bytes read so far stay in bytes.
    return std::ferror(file.get()) == 0;
}

bool fn_b_IsFileExist(const char* path) {
    struct stat st;
    return path && ::stat(path, &st) == 0;
}

bool fn_b_IsDir(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool fn_b_FindFiles(const std::string& pattern, kvector<std::string>& out) {
    try {
        out.clear();
        std::string dir;
        std::string name;
        fn_v_SplitPath2DirFileName(pattern, dir, name, '/');
        if (name.find_first_of("*?") == std::string::npos) {
            // A plain name is a path: it keeps its case.
            if (name.empty() || name == "." || name == ".." || !fn_b_EntryExists(pattern)) {
                KLOG_ERROR("Invalid file find handle. ");
                return false;
            }
            out.push_back(pattern);
            return true;
        }
        // A pattern without a folder searches the current one, but the results get no "./" in
        // front.
        std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(dir.empty() ? "." : dir.c_str()), ::closedir);
        if (!handle) {
            KLOG_ERROR("Invalid file find handle. ");
            return false;
        }
        const CFileNameSearchString matcher(name);
        bool readError = false;
        for (;;) {
            // readdir returns null both at the end and on an error, and leaves errno alone at the
            // end, so it has to be zero before each call.
            errno = 0;
            const dirent* entry = ::readdir(handle.get());
            if (!entry) {
                readError = errno != 0;
                break;
            }
            const char* entryName = entry->d_name;
            if (std::strcmp(entryName, ".") == 0 || std::strcmp(entryName, "..") == 0) continue;
            // Case is ignored, and names with a leading dot get no special treatment, so "*" lists
            // them too.
            if (matcher.mfn_b_IsMatch(entryName, false, false)) out.push_back(dir + entryName);
        }
        std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
            const int c = fn_i_CompareNoCase(a, b);
            // The plain comparison breaks ties between names such as "A.log" and "a.log", which
            // keeps the order independent of how the folder lists them.
            return c != 0 ? c < 0 : a < b;
        });
        // The entries read before the error remain in out, sorted, although the result is false.
        if (readError) {
            KLOG_ERROR("FindNextFile error.");
            return false;
        }
        if (out.empty()) {
            KLOG_ERROR("Invalid file find handle. ");
            return false;
        }
        return true;
    } catch (...) {
        KLOG_CAUGHT("");
    }
    return false;
}

// Makes the missing folders from the outside in: each call first has its parent made, then makes
// its own part. It stops climbing at the first folder that exists.
bool fn_b_CheckDirectory(const char* dir) {
    try {
        if (!dir) {
            KLOG_ERROR("");
            return false;
        }
        const std::string path(dir);
        // The parent walk of a relative path ends here: "a/b" asks for "a/", which asks for "".
        // This must be a success, or no relative folder could be made.
        if (path.empty()) {
            KLOG_ERROR("");
            return true;
        }
        if (fn_b_IsDir(path)) return true;
        if (path.size() >= kCheckDirBuffer) {
            KLOG_ERROR("");
            return false;
        }
        const std::string parent = fn_s_WalkParent(path);
        if (!fn_b_CheckDirectory(parent.c_str())) {
            KLOG_ERROR("");
            return false;
        }
        if (::mkdir(path.c_str(), 0777) == 0) return true;
        // Made meanwhile by someone else is fine; a file of that name is not.
        return errno == EEXIST && fn_b_IsDir(path);
    } catch (...) {
        KLOG_CAUGHT("");
    }
    return false;
}

// Works like fn_b_CheckDirectory but records what it made: 0 for success, -1 for failure. The list
// is appended to and not cleared, so a caller can collect over several calls.
int CheckDirectory(const char* dir, kvector<std::string>& created) {
    try {
        if (!dir) {
            KLOG_ERROR("invalid parameters, null dir name");
            return -1;
        }
        const std::string path(dir);
        if (path.empty() || fn_b_IsDir(path)) return 0;
        if (path.size() >= kListDirBuffer) {
            KLOG_ERROR("");
            return -1;
        }
        const std::string parent = fn_s_WalkParent(path);
        const int parentResult = CheckDirectory(parent.c_str(), created);
        // Parents made before a deeper failure stay on disk and in the list, so the caller can
        // still undo them.
        if (parentResult != 0) {
            KLOG_ERROR("");
            return parentResult;
        }
        // A folder that appeared since the check above is a failure here, so created names only
        // folders this call really made.
        if (::mkdir(path.c_str(), 0777) != 0) {
            KLOG_ERROR("");
            return -1;
        }
        // Parents arrive with a trailing "/" from the walk; it is cut so that the list holds "a"
        // and "a/b", outermost first. Removing them again has to go backwards. The size test keeps
        // "/" itself.
        std::string made = path;
        while (made.size() > 1 && made.back() == '/') made.pop_back();
        created.push_back(made);
        return 0;
    } catch (...) {
        KLOG_CAUGHT("");
    }
    return -1;
}

// Creates the folder as well as choosing its name. The returned path has no trailing "/".
std::string fn_s_MakeUniquePath(const std::string& dir, const std::string& name) {
    try {
        std::string base = dir;
        if (!base.empty()) {
            fn_b_CheckDirectory(base.c_str());
            if (base.back() != '/') base += '/';
        }
        // No extra characters are allowed, so dots are replaced too: "v1.2" becomes "v1_2".
        const std::string fileName = fn_s_GetValidFileName(name, "");
        std::string path = base + fileName;
        // mkdir is the final test: a name taken between the check and the
        // creation moves on to the next number.
        for (uint64_t n = 1;; ++n) {
            // Tries "log", then "log1", "log2" and so on. Any mkdir error except EEXIST also ends
            // the loop, since another number would not cure a missing parent or a lack of rights;
            // the path is then returned without a folder behind it.
            if (!fn_b_EntryExists(path) && (::mkdir(path.c_str(), 0777) == 0 || errno != EEXIST)) break;
            path = base + fileName + std::to_string(n);
        }
        return path;
    } catch (...) {
        KLOG_CAUGHT("");
    }
    return std::string();
}

// Copies src as a folder into dst: "a/src" into "b" gives "b/src". A failure on a single entry is
// logged and the rest goes on, so true means that the source could be listed, not that every entry
// was copied.
bool fn_b_CopyDir(const std::string& src, const std::string& dst, bool failIfExists) {
    try {
        std::string from = src;
        if (!from.empty() && from.back() == '/') from.pop_back();
        // Also refuses "/", which is empty once its slash is cut.
        if (from.empty()) {
            KLOG_ERROR("");
            return false;
        }
        const std::string target = fn_s_CombineDirFile(dst, fn_pch_cfPathFindFileName(from.c_str(), '/'), '/');

        // A target inside the source would be listed and copied into itself.
        std::error_code ecFrom;
        std::error_code ecTarget;
        // The weak form is needed because the target usually does not exist yet; it resolves the
        // part that does.
        const std::string canonFrom = fs::weakly_canonical(from, ecFrom).string();
        const std::string canonTarget = fs::weakly_canonical(target, ecTarget).string();
        // The added "/" keeps a sibling apart: "/a/src2" starts with "/a/src" but does not lie
        // inside it.
        if (!ecFrom && !ecTarget && (canonTarget == canonFrom || canonTarget.starts_with(canonFrom + "/"))) {
            KLOG_ERROR(fn_s_Format("target %s lies inside %s", target.c_str(), from.c_str()));
            return false;
        }
        ::mkdir(target.c_str(), 0777);

        const std::string prefix = from + "/";
        kvector<std::string> entries;
        // An empty source ends here too, because fn_b_FindFiles returns false when nothing
        // matches; the target folder has been made by then.
        if (!fn_b_FindFiles(prefix + "*", entries)) {
            KLOG_ERROR("");
            return false;
        }
        for (const std::string& entry : entries) {
            const std::string dest = target + "/" + entry.substr(prefix.size());
            struct stat st;
            // lstat sees the link itself, so a link to a folder does not enter the recursion
            // below.
            const bool haveStat = ::lstat(entry.c_str(), &st) == 0;
            if (haveStat && S_ISDIR(st.st_mode)) {
                // The call appends the folder's name itself, so it gets target and not dest:
                // "a/src/sub" into "b/src" gives "b/src/sub".
                fn_b_CopyDir(entry, target, failIfExists);
                continue;
            }
            std::error_code ec;
            // Only links to folders are recreated; a link to a file goes on to copy_file, which
            // copies the content it leads to.
            if (haveStat && S_ISLNK(st.st_mode) && fn_b_IsDir(entry)) {
                // Recreated, not followed: a link may lead anywhere, even up
                // into the tree being copied.
                const fs::path link = fs::read_symlink(entry, ec);
                struct stat old;
                // symlink does not replace an existing name, so an old file or link is removed
                // first. A real folder of that name is kept, and the symlink call then fails with
                // a log line.
                if (!ec && !failIfExists && ::lstat(dest.c_str(), &old) == 0 && !S_ISDIR(old.st_mode))
                    ::unlink(dest.c_str());
                if (ec || ::symlink(link.c_str(), dest.c_str()) != 0) KLOG_ERROR("");
                continue;
            }
            // A link at the target is replaced (or, kept, fails), never written through.
            if (!failIfExists) fn_b_RemoveIfLink(dest);
            else if (fn_b_IsSymLink(dest)) {
                KLOG_ERROR(dest + ": " + kLinkRefusedText);
                continue;
            }
            const fs::copy_options options =
                failIfExists ? fs::copy_options::none : fs::copy_options::overwrite_existing;
            // With failIfExists a file already at the target makes this fail and stays as it is;
            // otherwise its content is overwritten.
            if (!fs::copy_file(entry, dest, options, ec)) KLOG_ERROR(ec ? ec.message() : std::string());
        }
        return true;
    } catch (...) {
        KLOG_CAUGHT("");
    }
    return false;
}

// Decides which files fn_b_RemoveDir deletes, so every name added here is also a name that gets
// deleted. Besides the fixed names it takes those that end in "dat" and begin with 1 or 2:
// "20.dat" counts, "30.dat" does not.
bool fn_b_IsStatisticsFileName(const std::string& name) {
    if (name.size() <= 3 || !name.ends_with("dat")) return false;
    return name == "main.dat" || name == "live.dat" || name == "tmp.dat" || name == "ip.dat" || name == "merged.dat" ||
           name == "touched.dat" || name == "carry.dat" || name == "stamp.dat" || name == "visits.dat" ||
           name == "starts.dat" ||
           name[0] == '1' || name[0] == '2';
}

// Deletes the statistics files, the journal folder and the lock file, then the folder itself if
// that left it empty. Other files stay and keep the folder alive, and the result is still true.
bool fn_b_RemoveDir(const std::string& dir, const std::string& root) {
    try {
        if (dir.empty()) {
            KLOG_ERROR("");
            return false;
        }
        const std::string lock = fn_s_CombineDirFile(dir, kStatLockFileName, '/');
        // Tested before anything is touched, so a folder in use stays complete.
        if (!fn_b_IsLockFree(lock)) {
            KLOG_ERROR(fn_s_Format("%s is in use by an analysis", dir.c_str()));
            return false;
        }
        // Removed through a link, the target's files would go: the folder is
        // reached from root part by part when it lies below it, else opened
        // as given without following a link at its last part.
        std::string folder = dir;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        std::string relative;
        std::string error;
        const bool below = !root.empty() && fn_b_PathBelow(root, folder, relative) && !relative.empty();
        const int fd = below ? fn_i_OpenFolderBelow(root, relative, false, 0, error) : fn_i_OpenFolderNoFollow(folder);
        // Only the call without a root leaves its reason in errno; the other one fills error
        // itself.
        if (fd < 0 && !below) error = fn_s_FileErrorText(errno);
        if (fd < 0 && (errno == ELOOP || errno == EINVAL)) {
            const std::string text = fn_s_Format("refused to remove %s: %s", folder.c_str(), error.c_str());
            KLOG_ERROR(text);
            // These two errors also become a failure line, which the process can keep as its first
            // failure at any debug level. Other open errors get only the debug line below.
            fn_v_LogFailureMsg("%s", text.c_str());
            return false;
        }
        // On success the directory stream owns fd and closedir closes it. If fdopendir fails, fd
        // is still ours and is closed below.
        std::unique_ptr<DIR, int (*)(DIR*)> listing(fd < 0 ? nullptr : ::fdopendir(fd), ::closedir);
        if (!listing) {
            if (fd >= 0) ::close(fd);
            KLOG_ERROR(below ? error : folder + ": " + error);
            return false;
        }
        kvector<std::string> entries;
        // All names are collected before the first deletion, because changing a folder while
        // readdir walks it leaves open which entries are still returned.
        while (const dirent* entry = ::readdir(listing.get()))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                entries.push_back(entry->d_name);
        if (entries.empty()) return false;
        // Borrowed from listing: valid until the reset below and not to be closed separately.
        const int folderFd = ::dirfd(listing.get());
        if (!fn_b_RemoveTreeAt(folderFd, kStatJournalFolder, error)) KLOG_ERROR(error);
        for (const std::string& entry : entries) {
            // Damaged copies kept aside go with the database.
            std::string name = entry;
            // Only the copy used for the test is cut: "main.dat.damaged1" is judged as "main.dat"
            // but deleted under its full name.
            const size_t aside = name.find(".damaged");
            if (aside != std::string::npos) name.erase(aside);
            struct stat st;
            if (fn_b_IsStatisticsFileName(name) && ::fstatat(folderFd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                !S_ISDIR(st.st_mode))
                ::unlinkat(folderFd, entry.c_str(), 0);
        }
        ::unlinkat(folderFd, kStatLockFileName, 0);
        // Closes the folder and ends the use of folderFd. From here on the folder is handled
        // through its parent.
        listing.reset();
        // For "x/y" the parent is "x" and the name "y". Without a slash the parent text is empty,
        // meaning root itself, and the whole of relative is the name.
        const size_t slash = relative.rfind('/');
        const int parentFd =
            below ? fn_i_OpenFolderBelow(root, slash == std::string::npos ? "" : relative.substr(0, slash), false, 0,
                                         error)
                  : -1;
        if (parentFd >= 0) {
            ::unlinkat(parentFd, relative.substr(slash == std::string::npos ? 0 : slash + 1).c_str(), AT_REMOVEDIR);
            ::close(parentFd);
        } else if (!below) {
            ::rmdir(folder.c_str());
        }
        return true;
    } catch (...) {
        KLOG_CAUGHT("");
    }
    return false;
}

// Makes the folder on the first call and returns the same path afterwards. A failed attempt leaves
// path empty, so the next call tries again.
std::string fn_s_GetTempDir() {
    try {
        CProcessTempDir& tempDir = fn_x_ProcessTempDir();
        // Held through the whole creation, so threads that call at the same moment share one
        // folder.
        std::lock_guard<std::mutex> guard(tempDir.lock);
        if (tempDir.path.empty()) {
            fn_v_SweepTempDirs();
            std::string pattern = fn_s_TempBase() + kTempDirPrefix;
            // mkdtemp needs the six X at the very end and overwrites them in place, so the text
            // must be a writable string.
            pattern += "XXXXXX";
            if (!::mkdtemp(pattern.data())) {
                KLOG_ERROR(fn_s_Format("cannot make a temporary folder: %s", std::strerror(errno)));
                return std::string();
            }
            tempDir.path = pattern + "/";
            // Remembered for the destructor, which compares it with the process that is exiting.
            tempDir.owner = ::getpid();
            tempDir.lockFd = fn_i_LockTempDir(tempDir.path);
            if (tempDir.lockFd < 0) KLOG_ERROR(fn_s_Format("cannot lock %s: %s", tempDir.path.c_str(), std::strerror(errno)));
            // Removed at exit: its files need no sync.
            fn_v_AddScratchFolder(tempDir.path);
        }
        return tempDir.path;
    } catch (...) {
        KLOG_CAUGHT("");
    }
    return std::string();
}

// Clears away temporary folders under the same base whose lock nobody holds. A failure is only
// logged, so it does not stop the caller from making its own folder.
void fn_v_SweepTempDirs() {
    std::string error;
    if (!fn_b_SweepUnlockedFolders(fn_s_TempBase(), kTempDirPrefix, kTempLockFileName, true, error)) KLOG_ERROR(error);
}

// Type 0 means the process's temporary folder, made on demand and removed at exit. Any other type
// returns cacheLocation as given, without creating or checking it.
std::string fn_s_GetDownloadDir(int32_t cacheType, const std::string& cacheLocation) {
    try {
        return cacheType != 0 ? cacheLocation : fn_s_GetTempDir();
    } catch (...) {
        KLOG_CAUGHT("");
    }
    return std::string();
}

// ---- Path texts

const char* fn_cp_cfPathFindFileName(const char* path) {
    if (!path) return nullptr;
    const char* result = path;
    for (const char* p = path; *p; ++p) {
        // A name begins only after a separator that is followed by an ordinary character. "a//b"
        // therefore gives "b", and "a/b/" gives "b/" with its trailing separator.
        if (fn_b_IsAnySep(p[0]) && p[1] != '\0' && !fn_b_IsAnySep(p[1])) result = p + 1;
    }
    return result;
}

// The same rule for one given separator. A path without a name after it, such as "/", comes back
// whole.
const char* fn_pch_cfPathFindFileName(const char* path, char sep) {
    if (!path) return nullptr;
    const char* result = path;
    for (const char* p = path; *p; ++p) {
        if (p[0] == sep && p[1] != '\0' && p[1] != sep) result = p + 1;
    }
    return result;
}

const char* fn_psz_GetExtFromFileName(const char* name) {
    if (!name) return nullptr;
    const char* dot = nullptr;
    for (const char* p = name; *p; ++p) {
        // A dot in a folder name must not count: "a.d/file" has no extension and gives null.
        // "a.tar.gz" gives "gz", and "file." gives an empty text, not null.
        if (fn_b_IsAnySep(*p)) dot = nullptr;
        else if (*p == '.') dot = p;
    }
    return dot ? dot + 1 : nullptr;
}

// Joins with exactly one separator at the seam: "a" or "a/" with "b" or "/b" all give "a/b". An
// empty dir returns file unchanged, while an empty file leaves dir with a separator at its end.
std::string fn_s_CombineDirFile(const std::string& dir, const std::string& file, char sep) {
    try {
        if (dir.empty()) return file;
        const bool dirEnds = dir.back() == sep;
        const bool fileBegins = !file.empty() && file.front() == sep;
        if (dirEnds && fileBegins) return dir + file.substr(1);
        if (dirEnds || fileBegins) return dir + file;
        return dir + sep + file;
    } catch (...) {
        KLOG_CAUGHT("");
    }
    return std::string();
}

// dir keeps its trailing separator, so dir + file is the path again, which fn_b_FindFiles relies
// on. dir must be a different string from path, because it is written before path is read for the
// last time.
void fn_v_SplitPath2DirFileName(const std::string& path, std::string& dir, std::string& file, char sep) {
    try {
        const size_t pos = path.rfind(sep);
        if (pos == std::string::npos) {
            dir.clear();
            file = path;
        } else {
            dir = path.substr(0, pos + 1);
            file = path.substr(pos + 1);
        }
    } catch (...) {
        KLOG_CAUGHT("");
    }
}

void fn_v_GetParentDir(const char* path, std::string& out) {
    try {
        out.clear();
        if (!path) return;
        const std::string text(path);
        if (text.size() < 2) return;
        // A trailing "/" is skipped by starting the search before it: "/a/b/" gives "/a". The
        // result has no trailing "/", and "/a" gives an empty text.
        const size_t pos = text.rfind('/', text.back() == '/' ? text.size() - 2 : std::string::npos);
        if (pos != std::string::npos) out = text.substr(0, pos);
    } catch (...) {
        KLOG_CAUGHT("");
    }
}

std::string fn_s_GetValidFileName(const std::string& text, const std::string& extra) {
    try {
        std::string out;
        out.reserve(text.size());
        for (const char c : text) {
            const unsigned char u = static_cast<unsigned char>(c);
            // Bytes from 128 up are kept so that UTF-8 names survive. "/" and the null byte are
            // refused even when extra lists them, so the result is always a single path part.
            const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
                              u >= 128 || (c != '/' && c != '\0' && extra.find(c) != std::string::npos);
            if (keep) {
                out.push_back(c);
            } else if (out.empty() || out.back() != '_') {
                out.push_back('_');
            }
        }
        // Never a name that means this folder or the one above.
        if (out.empty() || out == "." || out == "..") out = "_";
        return out;
    } catch (...) {
        KLOG_CAUGHT("");
    }
    return std::string();
}

// ---- Calendar quarters

namespace {

int64_t fn_i64_MakeDayTime(int year, int month, int day, int hour, int minute, int second) {
    return CKTime(year, month, day, hour, minute, second).GetTime();
}

// First and last second of quarter q (0-3) of year; -1 becomes 0.
void fn_v_QuarterRange(int year, int q, int64_t& start, int64_t& end) {
    // Last days of March, June, September and December, none of which depends on a leap year.
    static const int kLastDay[4] = {31, 30, 30, 31};
    start = fn_i64_MakeDayTime(year, q * 3 + 1, 1, 0, 0, 0);
    // Quarter 1 runs from month 4 to month 6 and ends on the 30th at 23:59:59; both ends belong to
    // the range.
    end = fn_i64_MakeDayTime(year, q * 3 + 3, kLastDay[q], 23, 59, 59);
    if (start == -1) start = 0;
    if (end == -1) end = 0;
}

// Months 1-9 give 0-2. Everything else gives 3, an out-of-range month included, so the result is
// always a valid index into kLastDay.
int fn_i_QuarterOfMonth(int month) { return (month >= 1 && month <= 9) ? (month - 1) / 3 : 3; }

}  // namespace

void fn_v_GetQuarterTimeRange(const CKTime& time, int64_t& start, int64_t& end) {
    fn_v_QuarterRange(time.GetYear(), fn_i_QuarterOfMonth(time.GetMonth()), start, end);
}

void fn_v_GetPrevQuarterTimeRange(const CKTime& time, int64_t& start, int64_t& end) {
    const int month = time.GetMonth();
    // April to September: the previous quarter lies in the same year, and the index is 1 or 2
    // before the subtraction, so it cannot become negative.
    if (month >= 4 && month <= 9) {
        fn_v_QuarterRange(time.GetYear(), fn_i_QuarterOfMonth(month) - 1, start, end);
        return;
    }
    // October to December, and any out-of-range month, which fn_i_QuarterOfMonth also counts as
    // the last quarter; the one before it has index 2.
    if (month < 1 || month >= 10) {
        fn_v_QuarterRange(time.GetYear(), 2, start, end);
        return;
    }
    // January to March: the range lies in the year before. For February 2024 it ends one second
    // before 2024 begins, and the year of that moment, 2023, gives the start on 1 October.
    const int64_t newYear = fn_i64_MakeDayTime(time.GetYear(), 1, 1, 0, 0, 0);
    // -1 is the failure value of a time, so a real result of -1, from a year that starts at 0, is
    // moved to 0 to keep the two apart.
    end = newYear == -1 ? -1 : (newYear - 1 == -1 ? 0 : newYear - 1);
    start = fn_i64_MakeDayTime(CKTime(end).GetYear(), 10, 1, 0, 0, 0);
    if (start == -1) start = 0;
}
