// Copyright (c) Kurmo Rivex developers.
#include "analysis/IndexedArchive.h"

#include <strings.h>

#include <algorithm>

#include "foundation/EventLog.h"

namespace {

// Must order names just as the sort in mfn_v_BuildNameIndex does, or the binary search would miss
// entries.
bool fn_b_NameLess(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) < 0; }

}  // namespace

// Both lists go together, because m_viByName holds positions in m_vEntries.
void CIndexedArchive::mfn_v_ClearEntries() {
    m_vEntries.clear();
    m_viByName.clear();
}

void CIndexedArchive::mfn_v_AddEntry(sEntry entry) {
    // The final "/" overrides what the caller set: file becomes false, so mfn_h_FileFrom passes
    // the entry over, while other attribute bits are kept.
    if (!entry.name.empty() && entry.name.back() == '/') {
        entry.attributes |= kFolderAttribute;
        entry.file = false;
    }
    m_vEntries.push_back(std::move(entry));
}

void CIndexedArchive::mfn_v_BuildNameIndex() {
    m_viByName.resize(m_vEntries.size());
    for (size_t i = 0; i < m_viByName.size(); ++i) m_viByName[i] = static_cast<int>(i);
    // Sorts positions, not entries, so handles stay in archive order. Being stable, it keeps equal
    // names in that order too: "b.log", "A.log", "a.log" give 1, 2, 0, and a lookup of "a.log"
    // returns 1.
    std::stable_sort(m_viByName.begin(), m_viByName.end(), [this](int a, int b) {
        return strcasecmp(m_vEntries[static_cast<size_t>(a)].name.c_str(),
                          m_vEntries[static_cast<size_t>(b)].name.c_str()) < 0;
    });
}

bool CIndexedArchive::mfn_b_IsEntry(int handle) const {
    // The sign is tested before the cast, which would turn a negative handle into a huge index.
    if (handle >= 0 && static_cast<size_t>(handle) < m_vEntries.size()) return true;
    KLOG_ERROR(fn_s_Format("invalid handle %d in %s", handle, m_sPath.c_str()));
    return false;
}

int CIndexedArchive::mfn_h_FileFrom(int handle) const {
    for (size_t i = static_cast<size_t>(std::max(handle, 0)); i < m_vEntries.size(); ++i)
        if (m_vEntries[i].file) return static_cast<int>(i);
    return kNoHandle;
}

int CIndexedArchive::mfn_h_GetFirstFileHandle() { return mfn_h_FileFrom(0); }

// A negative handle ends the walk. Without this test, passing -1 back in would give handle 0 and
// start the listing again.
int CIndexedArchive::mfn_h_GetNextFile(int handle) { return handle < 0 ? kNoHandle : mfn_h_FileFrom(handle + 1); }

int CIndexedArchive::mfn_h_GetHandleByPathName(const char* name) {
    if (name != nullptr) {
        const auto at = std::lower_bound(m_viByName.begin(), m_viByName.end(), name, [this](int entry, const char* n) {
            return fn_b_NameLess(m_vEntries[static_cast<size_t>(entry)].name, n);
        });
        // lower_bound gives the first name not less than the one sought, which may be a different
        // name, so equality is checked here.
        if (at != m_viByName.end() && strcasecmp(m_vEntries[static_cast<size_t>(*at)].name.c_str(), name) == 0)
            return *at;
    }
    KLOG_ERROR(fn_s_Format("no member %s in %s", name ? name : "", m_sPath.c_str()));
    return kNoHandle;
}

int CIndexedArchive::mfn_h_FirstFindDirFile(const std::string& folder, bool /*recursive*/) {
    if (folder.empty()) return kNoHandle;
    // Folders are stored with their final "/", so it is added for the lookup. An archive that
    // holds "a/b.log" but no entry "a/" gives kNoHandle for "a", after the lookup's error line.
    const int handle = mfn_h_GetHandleByPathName((folder + "/").c_str());
    if (handle == kNoHandle || (m_vEntries[static_cast<size_t>(handle)].attributes & kFolderAttribute) == 0)
        return kNoHandle;
    return handle;
}

int CIndexedArchive::mfn_h_NextFindDirFile(int handle, const std::string& folder, bool recursive) {
    // kNoHandle itself is accepted, unlike in mfn_h_GetNextFile: the walk then starts at entry 0.
    if (handle < kNoHandle) {
        KLOG_ERROR(fn_s_Format("invalid handle %d in %s", handle, m_sPath.c_str()));
        return kNoHandle;
    }
    // The "/" in the prefix keeps folder "log" from matching "logs/x".
    const std::string prefix = folder.empty() ? std::string() : folder + "/";
    for (size_t i = static_cast<size_t>(handle + 1); i < m_vEntries.size(); ++i) {
        const std::string& name = m_vEntries[i].name;
        // A name no longer than the prefix cannot lie inside the folder; this also leaves out the
        // folder's own entry.
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        if (recursive) return static_cast<int>(i);
        // A direct child: no "/" after the folder's part but a final one.
        const size_t slash = name.find('/', prefix.size());
        // For folder "a", "a/b.log" and "a/c/" pass, but "a/c/d.log" does not: its slash at index
        // 3 is not the last character.
        if (slash == std::string::npos || slash + 1 == name.size()) return static_cast<int>(i);
    }
    return kNoHandle;
}

bool CIndexedArchive::mfn_b_IsHaveSubFolder(const std::string& folder, bool& has) {
    if (m_vEntries.empty()) return false;
    // A false return here or above leaves has unchanged.
    if (!folder.empty() && mfn_h_FirstFindDirFile(folder, false) == kNoHandle) return false;
    const std::string prefix = folder.empty() ? std::string() : folder + "/";
    // Counts folders at any depth; the size test keeps the folder's own entry from counting as its
    // subfolder.
    has = std::any_of(m_vEntries.begin(), m_vEntries.end(), [&](const sEntry& entry) {
        return (entry.attributes & kFolderAttribute) != 0 && entry.name.size() > prefix.size() &&
               entry.name.compare(0, prefix.size(), prefix) == 0;
    });
    return true;
}

bool CIndexedArchive::mfn_b_GetFileAtrri(int handle, uint32_t& attributes) {
    if (!mfn_b_IsEntry(handle)) return false;
    attributes = m_vEntries[static_cast<size_t>(handle)].attributes;
    return true;
}

bool CIndexedArchive::mfn_b_GetFileInfo(int handle, sCompressedFileInfo& info) {
    // Tests the range itself instead of calling mfn_b_IsEntry, so a bad handle writes no error
    // line.
    if (handle < 0 || static_cast<size_t>(handle) >= m_vEntries.size()) return false;
    const sEntry& entry = m_vEntries[static_cast<size_t>(handle)];
    // A folder's name keeps its final "/" here, while mfn_b_GetFileName removes it.
    info.name = entry.name;
    info.size = entry.size;
    info.time = entry.time;
    return true;
}

bool CIndexedArchive::mfn_b_GetFileName(int handle, std::string& name) {
    if (!mfn_b_IsEntry(handle)) return false;
    const sEntry& entry = m_vEntries[static_cast<size_t>(handle)];
    name = entry.name;
    if ((entry.attributes & kFolderAttribute) != 0 && !name.empty() && name.back() == '/') name.pop_back();
    return true;
}
