// Copyright (c) Kurmo Rivex developers.
//
// Fuzzes the archive readers: the first byte picks the handler (tar, zip,
// gzip, bzip2), the rest is the archive; every file member is read whole.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzFile.h"
#include "analysis/BZ2File.h"
#include "analysis/GZipFile.h"
#include "analysis/TarFile.h"
#include "analysis/ZipFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::unique_ptr<CCompressedFile> archive;
    const char* name = nullptr;
    switch (data[0] % 4) {
    case 0:
        archive = std::make_unique<CTarFile>();
        name = "logs.tar";
        break;
    case 1:
        archive = std::make_unique<CKZip64File>();
        name = "logs.zip";
        break;
    case 2:
        archive = std::make_unique<CGZipFile>();
        name = "access.log.gz";
        break;
    default:
        archive = std::make_unique<CBZ2File>();
        name = "access.log.bz2";
        break;
    }
    const std::string path = fuzz::fn_s_WriteFile(name, data + 1, size - 1);
    archive->mfn_b_Init();
    if (!archive->mfn_b_OpenCompressedFile(path.c_str())) return 0;
    char buffer[65536];
    for (int h = archive->mfn_h_GetFirstFileHandle(); h != -1; h = archive->mfn_h_GetNextFile(h)) {
        std::string member;
        archive->mfn_b_GetFileName(h, member);
        if (!archive->mfn_b_OpenByHandle(h)) continue;
        while (archive->mfn_i_Read(h, buffer, sizeof buffer) > 0) {
        }
        archive->mfn_b_Close(h);
    }
    archive->mfn_v_CloseCompressedFile();
    return 0;
}
