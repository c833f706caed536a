// Copyright (c) Kurmo Rivex developers.
#include "foundation/NoFollow.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Empties the folder fd (which the call closes) without following links;
// error names the entry that stays, relative to the folder.
bool fn_b_EmptyFolderFd(int fd, std::string& error) {
    // On success the DIR takes over fd and closedir closes it. Only the failure path below has to
    // close fd itself.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
    if (!dir) {
        // The text starts with ": " or, further down, with "/", because fn_b_RemoveTreeAt puts the
        // folder's name in front: "a" and "/b: reason" become "a/b: reason".
        error = std::string(": ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // The names are collected before anything is removed, since POSIX leaves open what readdir
    // returns for entries deleted during the listing.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    bool ok = true;
    for (const std::string& name : names) {
        std::string inner;
        // Recursion goes through fn_b_RemoveTreeAt, which calls back here for subfolders. A
        // descriptor stays open per level, so the depth of the tree is limited by the open-file
        // limit.
        if (!fn_b_RemoveTreeAt(::dirfd(dir.get()), name, inner)) {
            // Keeps the first error but goes on, so as much as possible is removed.
            if (ok) error = "/" + inner;
            ok = false;
        }
    }
    return ok;
}

std::string fn_s_Join(const std::string& folder, const std::string& name) {
    // Avoids a double slash when the folder is "/" or already ends in one.
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string fn_s_FolderPart(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // A bare name lives in the current folder: "a" gives ".", "/a" gives "/", "/x/y" gives "/x".
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The parts of relative between "/", without empty parts and ".".
std::vector<std::string> fn_x_PathParts(const std::string& relative) {
    std::vector<std::string> parts;
    size_t start = 0;
    // "<=" lets the empty piece after a final "/" be visited and dropped; start then passes the
    // size and the loop ends. "a//./b/" gives "a" and "b". A ".." is kept for fn_i_WalkFolders to
    // refuse.
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        std::string part = relative.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

// Opens the folders parts[0..count) below the open folder fd (which the
// call closes), making them first when make is set; the last one's fd or
// -1 with error naming the part (folder is the path of fd).
int fn_i_WalkFolders(int fd, std::string folder, const std::vector<std::string>& parts, size_t count, bool make,
                     mode_t mode, std::string& error) {
    // Goes one part at a time because O_NOFOLLOW covers only the last component of a path. With
    // count 0 the given fd comes back unchanged; after a failure fd is -1 and the loop stops.
    for (size_t i = 0; i < count && fd >= 0; ++i) {
        folder = fn_s_Join(folder, parts[i]);
        int next = -1;
        if (parts[i] == "..") {
            errno = EINVAL;
            error = folder + ": it leads out of its folder";
        } else {
            // EEXIST is accepted, also when another process made the entry just before; the openat
            // below decides whether it is a real folder.
            if (make && ::mkdirat(fd, parts[i].c_str(), mode) != 0 && errno != EEXIST) {
                error = folder + ": " + std::strerror(errno);
            } else {
                next = ::openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                struct stat st;
                // With O_DIRECTORY a link gives ENOTDIR: said as the link it is.
                if (next < 0 && errno == ENOTDIR && ::fstatat(fd, parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISLNK(st.st_mode))
                    errno = ELOOP;
                if (next < 0) error = folder + ": " + fn_s_FileErrorText(errno);
            }
        }
        // close may change errno, and callers such as CEntryAt read it after a failure.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        fd = next;
    }
    return fd;
}

}  // namespace

// ---- Held folders

struct CHeldEntry {
    std::string path;
    int fd = -1;
    // Runs when the last reference goes, which may be a CEntryAt still in use after the
    // CHeldFolder let go.
    ~CHeldEntry() { ::close(fd); }
};

namespace {

// The held folders; never destroyed, so that folders let go while the
// process exits still find it.
struct CHeldFolders {
    std::mutex lock;
    std::vector<std::shared_ptr<CHeldEntry>> entries;  // guarded by lock
};

CHeldFolders& fn_x_HeldFolders() {
    static CHeldFolders* held = new CHeldFolders;
    return *held;
}

// The innermost held folder at or above path and the part of path below
// it; null when none holds it.
std::shared_ptr<CHeldEntry> fn_p_FindHeld(const std::string& path, std::string& relative) {
    CHeldFolders& held = fn_x_HeldFolders();
    // The lock covers only the list. The returned reference keeps the descriptor open after the
    // lock is dropped.
    std::lock_guard<std::mutex> guard(held.lock);
    std::shared_ptr<CHeldEntry> found;
    for (const std::shared_ptr<CHeldEntry>& entry : held.entries) {
        std::string below;
        // The longer held path wins: with "/db" and "/db/tmp" held, "/db/tmp/x" is reached from
        // the second with "x" left over. At equal length the entry held first stays.
        if ((!found || entry->path.size() > found->path.size()) && fn_b_PathBelow(entry->path, path, below)) {
            found = entry;
            relative = std::move(below);
        }
    }
    return found;
}

}  // namespace

// Takes over fd, which is closed once the entry has no references left.
void CHeldFolder::mfn_v_Hold(int fd, const std::string& path) {
    // Must come before the lock below, because mfn_v_Release takes the same non-recursive mutex.
    mfn_v_Release();
    auto entry = std::make_shared<CHeldEntry>();
    entry->fd = fd;
    entry->path = path;
    CHeldFolders& held = fn_x_HeldFolders();
    std::lock_guard<std::mutex> guard(held.lock);
    held.entries.push_back(entry);
    m_pEntry = std::move(entry);
}

void CHeldFolder::mfn_v_Release() {
    if (!m_pEntry) return;
    CHeldFolders& held = fn_x_HeldFolders();
    {
        std::lock_guard<std::mutex> guard(held.lock);
        // Compares pointers, not paths, so another hold on the same path stays in the list.
        std::erase(held.entries, m_pEntry);
    }
    // Outside the lock, so that a close happening here does not hold up other threads.
    m_pEntry.reset();
}

int fn_i_OpenFolderHeld(const std::string& folder, std::string& error) {
    std::string relative;
    if (const std::shared_ptr<CHeldEntry> held = fn_p_FindHeld(folder, relative)) {
        // fn_i_WalkFolders closes the descriptor it is given, so it gets a duplicate and the held
        // one stays open.
        const int fd = ::fcntl(held->fd, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            error = folder + ": " + std::strerror(errno);
            return -1;
        }
        const std::vector<std::string> parts = fn_x_PathParts(relative);
        return fn_i_WalkFolders(fd, held->path, parts, parts.size(), false, 0, error);
    }
    // Outside held folders the path is opened as a whole and resolved in the usual way, links
    // included.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) error = folder + ": " + std::strerror(errno);
    return fd;
}

// Splits path into an open folder and a last name, so that later calls work relative to the
// descriptor. A failure is kept in m_iError and m_sReason for the caller to check.
CEntryAt::CEntryAt(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    m_sName = slash == std::string::npos ? path : path.substr(slash + 1);
    if (m_sName.empty() || m_sName == "." || m_sName == "..") {
        // As open(2) has it: no file of the empty name, a folder for the rest.
        m_iError = path.empty() ? ENOENT : EISDIR;
        m_sReason = std::strerror(m_iError);
        return;
    }
    // A file right in a held folder (each file of a database) is reached
    // from the held descriptor itself, which the reference keeps open: no
    // duplicate to make and close around each call.
    const std::string folder = fn_s_FolderPart(path);
    std::string relative;
    // An empty relative part means the folder is the held one itself; anything deeper has to be
    // walked below.
    if (std::shared_ptr<CHeldEntry> held = fn_p_FindHeld(folder, relative); held && relative.empty()) {
        // The descriptor is borrowed, and must be read before held is moved from.
        m_iFolderFd = held->fd;
        m_pHeld = std::move(held);
        return;
    }
    std::string error;
    m_iFolderFd = fn_i_OpenFolderHeld(folder, error);
    if (m_iFolderFd >= 0) return;
    m_iError = errno;
    // A link above the file is named: the path alone would not show which.
    m_sReason = m_iError == ELOOP ? error : std::strerror(m_iError);
}

CEntryAt::~CEntryAt() {
    // Closes only a descriptor opened for this object; with m_pHeld set it belongs to the held
    // entry.
    if (m_iFolderFd >= 0 && !m_pHeld) ::close(m_iFolderFd);
}

int fn_i_OpenHeld(const std::string& path, int flags, mode_t mode, std::string* error) {
    const CEntryAt entry(path);
    if (!entry.mfn_b_IsOpen()) {
        if (error) *error = path + ": " + entry.mfn_s_Reason();
        // Set after the message is built, because building it may change errno.
        errno = entry.mfn_i_Error();
        return -1;
    }
    const int fd = ::openat(entry.mfn_i_FolderFd(), entry.mfn_pch_Name(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && error) *error = path + ": " + fn_s_FileErrorText(errno);
    return fd;
}

bool fn_b_UnlinkHeld(const std::string& path) {
    const CEntryAt entry(path);
    if (!entry.mfn_b_IsOpen()) {
        errno = entry.mfn_i_Error();
        // A missing folder means the file is gone as well, which counts as success just like a
        // missing file.
        return errno == ENOENT;
    }
    // With flags 0 unlinkat removes no folders, and it removes a link itself, not its target.
    return ::unlinkat(entry.mfn_i_FolderFd(), entry.mfn_pch_Name(), 0) == 0 || errno == ENOENT;
}

// ---- Opening and removing

std::string fn_s_FileErrorText(int error) { return error == ELOOP ? kLinkRefusedText : std::strerror(error); }

// O_NOFOLLOW refuses a link only as the last component; links in the folders above are still
// followed.
int fn_i_OpenNoFollow(const std::string& path, int flags, mode_t mode) {
    return ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

int fn_i_OpenFolderNoFollow(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // With O_DIRECTORY a link gives ENOTDIR: said as the link it is.
    if (fd < 0 && errno == ENOTDIR && fn_b_IsSymLink(path)) errno = ELOOP;
    return fd;
}

bool fn_b_IsSymLink(const std::string& path) {
    // A trailing "/" would make lstat follow the link.
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    struct stat st;
    return ::lstat(trimmed.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool fn_b_RemoveIfLink(const std::string& path) {
    struct stat st;
    // A regular file or a folder is left alone and gives false, as does a missing path or a failed
    // unlink.
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::unlink(path.c_str()) == 0;
}

// Tries a plain unlink first, which handles files and links without following them. An entry that
// is already gone counts as removed.
bool fn_b_RemoveTreeAt(int dirFd, const std::string& name, std::string& error) {
    if (::unlinkat(dirFd, name.c_str(), 0) == 0 || errno == ENOENT) return true;
    // For a folder Linux reports EISDIR and POSIX names EPERM; only these two lead on to the
    // folder steps.
    if (errno != EISDIR && errno != EPERM) {
        error = name + ": " + std::strerror(errno);
        return false;
    }
    // fn_b_EmptyFolderFd closes this descriptor whether it succeeds or fails.
    const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = name + ": " + fn_s_FileErrorText(errno);
        return false;
    }
    std::string inner;
    if (!fn_b_EmptyFolderFd(fd, inner)) {
        error = name + inner;
        return false;
    }
    // A folder can be removed only when empty, so an entry added since the emptying makes this
    // fail.
    if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return true;
    error = name + ": " + std::strerror(errno);
    return false;
}

bool fn_b_RemoveTree(const std::string& path, std::string& error) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const std::string folder = fn_s_FolderPart(trimmed);
    // Only the last name is kept from being followed; links in the parent path resolve as usual.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // Without the parent there is nothing to remove, which counts as success.
        if (errno == ENOENT) return true;
        error = folder + ": " + std::strerror(errno);
        return false;
    }
    const size_t slash = trimmed.find_last_of('/');
    const std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    std::string inner;
    const bool ok = fn_b_RemoveTreeAt(fd, name, inner);
    ::close(fd);
    if (!ok) error = folder + "/" + inner;
    return ok;
}

// Visits the folders of parent whose names start with prefix and removes those owned by this user
// that are not locked. One that cannot be removed makes the result false, but the others are still
// tried.
bool fn_b_SweepUnlockedFolders(const std::string& parent, const std::string& prefix, const std::string& lockName,
                               bool lockRequired, std::string& error) {
    const int parentFd = fn_i_OpenFolderNoFollow(parent);
    if (parentFd < 0) {
        error = parent + ": " + fn_s_FileErrorText(errno);
        return false;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(parentFd), ::closedir);
    if (!dir) {
        error = parent + ": " + std::strerror(errno);
        ::close(parentFd);
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && name.starts_with(prefix)) names.push_back(name);
    }
    bool ok = true;
    for (const std::string& name : names) {
        const int folderFd = ::openat(::dirfd(dir.get()), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Plain files, links and entries that vanished since the listing are skipped without an
        // error.
        if (folderFd < 0) continue;
        struct stat st;
        // Asked of the open descriptor, so the owner is that of the very folder just opened.
        const bool mine = ::fstat(folderFd, &st) == 0 && st.st_uid == ::geteuid();
        const int lockFd = mine ? ::openat(folderFd, lockName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
        ::close(folderFd);
        // Free means that the lock was won without waiting, or that there is no lock file and
        // lockRequired is false. Another failure to open the lock file leaves the folder in place.
        bool free = false;
        if (lockFd >= 0)
            free = ::flock(lockFd, LOCK_EX | LOCK_NB) == 0;
        else
            free = mine && errno == ENOENT && !lockRequired;
        std::string inner;
        // The removal comes before "ok" in the condition, so it runs even after an earlier
        // failure; "ok" only keeps the first error.
        if (free && !fn_b_RemoveTreeAt(::dirfd(dir.get()), name, inner) && ok) {
            error = fn_s_Join(parent, inner);
            ok = false;
        }
        // Closing drops the flock, so it waits until the removal is over.
        if (lockFd >= 0) ::close(lockFd);
    }
    return ok;
}

// Makes only the last folder, so its parent must exist. A folder that is already there is accepted
// and keeps its mode.
bool fn_b_MakeOwnFolder(const std::string& folder, mode_t mode, std::string& error) {
    std::string trimmed = folder;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    if (::mkdir(trimmed.c_str(), mode) != 0 && errno != EEXIST) {
        error = trimmed + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    // lstat describes a link rather than its target. The trailing slashes had to go first, because
    // "x/" would make it follow the link.
    if (::lstat(trimmed.c_str(), &st) != 0) {
        error = trimmed + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
        error = trimmed + ": " + (S_ISLNK(st.st_mode) ? kLinkRefusedText : std::strerror(ENOTDIR));
        return false;
    }
    return true;
}

int fn_i_OpenFolderBelow(const std::string& root, const std::string& relative, bool make, mode_t mode,
                         std::string& error) {
    // The walk below takes over this descriptor. An empty relative path hands it back as the
    // folder itself.
    const int fd = fn_i_OpenFolderHeld(root, error);
    if (fd < 0) return -1;
    const std::vector<std::string> parts = fn_x_PathParts(relative);
    return fn_i_WalkFolders(fd, root, parts, parts.size(), make, mode, error);
}

bool fn_b_MakeFoldersBelow(const std::string& root, const std::string& relative, mode_t mode, std::string& error) {
    // Folders made before a failing part are not removed again.
    const int fd = fn_i_OpenFolderBelow(root, relative, true, mode, error);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

int fn_i_OpenBelow(const std::string& root, const std::string& relative, int flags, mode_t mode, std::string& error) {
    const std::vector<std::string> parts = fn_x_PathParts(relative);
    // "", "." and "/" leave no parts and would name root itself, which is a folder and not a file.
    if (parts.empty()) {
        errno = EISDIR;
        error = root + ": " + std::strerror(errno);
        return -1;
    }
    std::string folder;
    for (size_t i = 0; i + 1 < parts.size(); ++i) folder += parts[i] + "/";
    // A final ".." is refused by the walk as any other.
    if (parts.back() == "..") folder += "..";
    // make is false, so the folders on the way must already exist, even when flags would create
    // the file.
    const int folderFd = fn_i_OpenFolderBelow(root, folder, false, 0, error);
    if (folderFd < 0) return -1;
    const int fd = ::openat(folderFd, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    const int saved = errno;
    ::close(folderFd);
    if (fd < 0) {
        std::string path = root;
        for (const std::string& part : parts) path = fn_s_Join(path, part);
        error = path + ": " + fn_s_FileErrorText(saved);
    }
    errno = saved;
    return fd;
}

// Compares text only: ".." is resolved lexically and the disk is not consulted, so links are not
// seen and a relative path does not match an absolute root.
bool fn_b_PathBelow(const std::string& root, const std::string& path, std::string& relative) {
    namespace fs = std::filesystem;
    const auto normal = [](const std::string& text) {
        std::string n = fs::path(text).lexically_normal().string();
        while (n.size() > 1 && n.back() == '/') n.pop_back();
        return n;
    };
    const std::string base = normal(root);
    const std::string full = normal(path);
    if (base.empty() || full.compare(0, base.size(), base) != 0) return false;
    if (full.size() == base.size()) {
        relative.clear();
        return true;
    }
    // The match must end at a path boundary: "/data" is a prefix of "/database", but the next
    // character is 'b', not '/'.
    if (base != "/" && full[base.size()] != '/') return false;
    // Skips the separator as well: "/data/x/y" below "/data" gives "x/y". The root "/" is its own
    // separator, so only one character is dropped.
    relative = full.substr(base == "/" ? 1 : base.size() + 1);
    return true;
}
