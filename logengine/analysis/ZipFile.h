// Copyright (c) Kurmo Rivex developers.
//
// CKZip64File: the archive handler for zip archives (extension "zip"),
// zip64 included, read with minizip's unzip API. Opening reads the central
// directory once into the entry list (IndexedArchive.h): a handle is the
// entry's index in the directory, lookups by name ignore case, folders are
// not listed. One member is open at a time.
//
// minizip's failures become "zip exception: ..." lines. A member whose
// compressed data is damaged, cut or fails its CRC delivers the bytes
// inflated before the damage and then fails its reads with the reason
// (mfn_s_GetReadError). An archive whose central directory cannot be read
// (not a zip, cut short, damaged) fails to open: "Failed in openning zip
// file ...".
//
// Not thread-safe (see CompressedFile.h).
#pragma once

#include <minizip/unzip.h>

#include <cstdint>

#include "analysis/IndexedArchive.h"

class CKZip64File : public CIndexedArchive {
public:
    CKZip64File() = default;
    ~CKZip64File() override;

    // Same path as the open one: true, kept as it stands. Otherwise closes
    // what is open, then opens path and reads its directory; false (logged)
    // leaves the handler closed.
    bool mfn_b_OpenCompressedFile(const char* path) override;
    void mfn_v_CloseCompressedFile() override;
    // handle is the member open for reading.
    bool mfn_b_IsOpened(int handle) override;
    int mfn_h_IsOpened(const char* name) override;
    int mfn_h_Open(const char* name) override;
    // Opens a file member at its first byte; a member already open is
    // closed first ("zip file has not been closed").
    bool mfn_b_OpenByHandle(int handle) override;
    // Ends reading the open member (handle is not consulted); true.
    bool mfn_b_Close(int handle) override;
    // Up to size bytes of the open member: the count, 0 at its end; -1 with
    // no member open, for another handle, and once damaged data or a wrong
    // CRC was met (the bytes before it delivered first).
    int mfn_i_Read(int handle, void* buffer, unsigned size) override;
    // Bytes delivered from the open member (handle is not consulted).
    int64_t mfn_i64_Tell(int handle) override;
    // The open member's uncompressed size; -1 with no member open.
    int64_t mfn_i64_GetUnCompressedLength(int handle) override;
    bool mfn_b_Init() override;
    bool mfn_b_IsValid() override { return m_pZip != nullptr; }

private:
    // Reads the central directory into the entry list; false with the
    // reason in why.
    bool mfn_b_ReadEntries(std::string& why);
    // Records why reading the open member stopped early (logged).
    void mfn_v_SetReadError(const std::string& reason);

    unzFile m_pZip = nullptr;
    kvector<unz64_file_pos> m_vPositions;  // beside m_vEntries
    int m_hCurrent = kNoHandle;            // the member open for reading
    int64_t m_i64BytesRead = 0;
    bool m_bAtEnd = false;  // the open member was read to its end and closed
};
