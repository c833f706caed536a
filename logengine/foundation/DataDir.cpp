// Copyright (c) Kurmo Rivex developers.
#include "foundation/DataDir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/EventLog.h"
#include "foundation/StringTable.h"

namespace {

// Finds the program's file and folder, picks or creates the data folder, and measures physical
// memory. The data folder lookup starts from the program folder and turns to the XDG base only
// when the marker file is not there. Failures travel upward as empty strings, so each step tests
// for one before going on. Two values are shared: the folder override, read and written under this
// lock, and the memory total, a static reached through one pointer.
std::mutex g_programDirLock;
std::string g_sProgramDirOverride;  // guarded by g_programDirLock

bool fn_b_PathExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool fn_b_IsDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates dir and its missing parents with mode 0700, as the XDG base
// directory rules ask. True when dir is a folder afterwards.
bool fn_b_MakeFolders(const std::string& dir) {
    // The search starts at 1 so that the leading slash does not give an empty part. "/home/u/x"
    // makes "/home" and "/home/u" here, and the full path after the loop.
    for (size_t pos = dir.find('/', 1); pos != std::string::npos; pos = dir.find('/', pos + 1)) {
        const std::string part = dir.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    // EEXIST is also what mkdir reports when a plain file has that name, so only this check proves
    // a folder.
    return fn_b_IsDirectory(dir);
}

std::string fn_s_GetHomeDir() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd pw;
    struct passwd* result = nullptr;
    // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested.
    // pw_dir points into buffer; the returned string is built before buffer is freed.
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return std::string();
}

// The XDG data base folder, created when missing; "" when it cannot be had.
std::string fn_s_GetXdgDataHome() {
    std::string base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg;  // a relative value is invalid and ignored
    } else {
        const std::string home = fn_s_GetHomeDir();
        if (home.empty()) return std::string();
        base = home + (home.back() == '/' ? "" : "/") + ".local/share";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return fn_b_MakeFolders(base) ? base : std::string();
}

// Returns 0 when no limit can be read, which the caller takes as "no limit".
uint64_t fn_ui64_ReadCgroupMemoryLimit() {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen("/sys/fs/cgroup/memory.max", "r"), &std::fclose);
    if (!file) return 0;
    char line[64] = {};
    if (!std::fgets(line, sizeof line, file.get())) return 0;
    if (line[0] < '0' || line[0] > '9') return 0;  // "max": no limit
    char* end = nullptr;
    // strtoull reports overflow only through errno, so an old value must be cleared first.
    errno = 0;
    const unsigned long long value = std::strtoull(line, &end, 10);
    if (errno != 0 || (*end != '\n' && *end != '\0')) return 0;
    return value;
}

uint64_t fn_ui64_ReadTotalPhysMemory() {
    uint64_t total = 0;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // Both factors are widened before the product, so a 32-bit long cannot overflow: 4194304 pages
    // of 4096 bytes give 17179869184. A cgroup limit of 2147483648 would then replace that total.
    if (pages > 0 && pageSize > 0) total = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
    const uint64_t limit = fn_ui64_ReadCgroupMemoryLimit();
    if (limit > 0 && (total == 0 || limit < total)) total = limit;
    return total;
}

// Reads the value when the program starts, before main.
[[maybe_unused]] const uint64_t* const g_pTotalPhysMemoryAtStart = fn_p_GetTotalPhysMemory();

}  // namespace

std::string fn_s_GetProgramPath() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return std::string();
        // readlink adds no NUL and cuts silently, so a result that fills the buffer may be
        // incomplete. The buffer then doubles, 4096 to 8192 and so on, and the link is read again.
        if (static_cast<size_t>(n) < buffer.size()) {
            std::string path(buffer.data(), static_cast<size_t>(n));
            // A program file replaced while running reads "<path> (deleted)".
            static const std::string kDeleted = " (deleted)";
            // The existence test keeps the suffix when a file really bears that name.
            if (path.size() > kDeleted.size() && path.ends_with(kDeleted) && !fn_b_PathExists(path))
                path.resize(path.size() - kDeleted.size());
            return path;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string fn_s_GetProgramDir() {
    {
        std::lock_guard<std::mutex> lock(g_programDirLock);
        if (!g_sProgramDirOverride.empty()) return g_sProgramDirOverride;
    }
    const std::string path = fn_s_GetProgramPath();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    return path.substr(0, slash + 1);
}

std::string fn_s_GetDataDir(bool reportErrors) {
    std::string programDir = fn_s_GetProgramDir();
    if (fn_b_PathExists(programDir + "krvx.dat")) return programDir;

    const std::string base = fn_s_GetXdgDataHome();
    if (base.empty()) return programDir;

    std::string dataDir = base + (base.back() == '/' ? "" : "/") + "Kurmo Rivex 4/";
    if (fn_b_IsDirectory(dataDir)) return dataDir;
    if (::mkdir(dataDir.c_str(), 0700) == 0) {
        ::chmod(dataDir.c_str(), 0700);  // exact mode whatever the umask
        return dataDir;
    }
    // Saved before the next check, whose stat call may overwrite errno.
    const int error = errno;
    if (fn_b_IsDirectory(dataDir)) return dataDir;  // made by another process meanwhile
    if (reportErrors)
        KLOG_ERROR(fn_s_Format("failed in creating folder %s : %s", dataDir.c_str(), std::strerror(error)));
    return std::string();
}

uint64_t* fn_p_GetTotalPhysMemory() {
    // Initialised once, even with several threads calling, and usable from other static
    // initialisers because the first call does the reading.
    static uint64_t s_ui64TotalPhysMemory = fn_ui64_ReadTotalPhysMemory();
    return &s_ui64TotalPhysMemory;
}

void fn_v_SetTotalPhysMemoryForTest(uint64_t bytes) { *fn_p_GetTotalPhysMemory() = bytes; }

void fn_v_SetProgramDirForTest(const std::string& dir) {
    std::lock_guard<std::mutex> lock(g_programDirLock);
    g_sProgramDirOverride = dir;
    // Callers append file names directly to the folder, so the slash must be there.
    if (!dir.empty() && dir.back() != '/') g_sProgramDirOverride += '/';
}

std::string fn_s_GetTimeRangeTypeName(int type) {
    // Types 20 to 37 skip ids 2221-2223; type 41 uses 2224.
    uint32_t id = 0;
    // Type -1 gives 2200 and 19 gives 2220; in the next range 20 gives 2225 and 37 gives 2242.
    if (type >= -1 && type <= 19)
        id = static_cast<uint32_t>(2201 + type);
    else if (type >= 20 && type <= 37)
        id = static_cast<uint32_t>(2205 + type);
    else if (type == 41)
        id = 2224;
    else
        return std::string();
    return fn_s_LoadString(id);
}
