// Copyright (c) Kurmo Rivex developers.
//
// CGZipFile: the archive handler for gzip files (extension "gz"), read
// through zlib. The file is one member named after it without ".gz";
// content that is not gzip passes through unchanged (zlib's transparent
// read). The member's size is unknown (-1).
//
// Not thread-safe (see CompressedFile.h).
#pragma once

#include <zlib.h>

#include "analysis/SingleMemberFile.h"

class CGZipFile : public CSingleMemberFile {
public:
    CGZipFile() = default;
    ~CGZipFile() override;

    // gzclose; the handler is closed afterwards.
    void mfn_v_CloseCompressedFile() override;
    // Rewinds the stream to its start; false without a stream.
    bool mfn_b_Close(int handle) override;
    // zlib's count; negative (logged) for a damaged stream, -1 without a
    // stream or for a handle other than 0.
    int mfn_i_Read(int handle, void* buffer, unsigned size) override;
    // The uncompressed offset; -1 without a stream or for another handle.
    int64_t mfn_i64_Tell(int handle) override;
    // Extensions {"gz"}.
    bool mfn_b_Init() override;

protected:
    bool mfn_b_OpenStream() override;
    bool mfn_b_HasStream() const override { return m_pGzFile != nullptr; }
    // "access.log.gz" -> "access.log"; a name of 3 characters or fewer, or
    // without ".gz" (any case), stays whole.
    std::string mfn_s_MemberNameOf(const std::string& fileName) const override;

private:
    gzFile m_pGzFile = nullptr;
};
