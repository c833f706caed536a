// Copyright (c) Kurmo Rivex developers.
//
// CIndexedArchive: what the tar and zip handlers share. Both read their
// archive's entry list once when it opens; this class keeps that list in
// archive order (a handle is an index into it) with an index sorted by name
// without regard to ASCII case, and answers the listing, lookup, folder-walk
// and entry-information slots from it. The subclasses open, close and read.
//
// Entry names keep the archive's own "/" separator; a folder's stored name
// ends with "/". Only regular files are listed as members: folders, links
// and devices are passed over.
//
// Not thread-safe (see CompressedFile.h).
#pragma once

#include <cstdint>
#include <string>

#include "analysis/CompressedFile.h"

class CIndexedArchive : public CCompressedFile {
public:
    // One entry of the archive.
    struct sEntry {
        std::string name;         // path inside the archive; a folder's ends with "/"
        int64_t size = 0;         // uncompressed bytes
        int64_t time = 0;         // modification time, seconds since 1970
        uint32_t attributes = 0;  // kFolderAttribute for a folder
        bool file = false;        // a regular file: listed and readable
    };

    // The first / next entry that is a file; -1 when none.
    int mfn_h_GetFirstFileHandle() override;
    int mfn_h_GetNextFile(int handle) override;
    // The entry whose name equals name ignoring ASCII case (any of them when
    // several do); -1, with an "ERROR!" line, when none.
    int mfn_h_GetHandleByPathName(const char* name) override;
    // The folder's own entry (folder given without its final "/"); -1 for
    // an empty folder name or a folder the archive does not hold.
    int mfn_h_FirstFindDirFile(const std::string& folder, bool recursive) override;
    // The next entry after handle, in archive order, inside folder (every
    // entry when folder is empty): at any depth when recursive, else a
    // direct child (a file or a folder's own entry); -1 when none is left.
    int mfn_h_NextFindDirFile(int handle, const std::string& folder, bool recursive) override;
    // has: the folder (the whole archive when empty) holds a folder. False
    // when the archive has no entries or the folder is not one of its
    // folders.
    bool mfn_b_IsHaveSubFolder(const std::string& folder, bool& has) override;
    bool mfn_b_GetFileAtrri(int handle, uint32_t& attributes) override;
    // Name, size and time of the entry; false for a handle out of range.
    bool mfn_b_GetFileInfo(int handle, sCompressedFileInfo& info) override;
    // The entry's name; a folder's without its final "/".
    bool mfn_b_GetFileName(int handle, std::string& name) override;

    int mfn_i_GetEntryCount() const { return static_cast<int>(m_vEntries.size()); }

protected:
    // Forgets every entry.
    void mfn_v_ClearEntries();
    // Appends an entry (names ending with "/" are folders).
    void mfn_v_AddEntry(sEntry entry);
    // Sorts the name index; call once every entry was added.
    void mfn_v_BuildNameIndex();
    // True for a handle of an entry; otherwise an "ERROR!" line.
    bool mfn_b_IsEntry(int handle) const;
    // The first entry at or after handle that is a file; -1 when none.
    int mfn_h_FileFrom(int handle) const;

    kvector<sEntry> m_vEntries;  // archive order
    kvector<int> m_viByName;     // entry indexes sorted by name, ignoring case
};
