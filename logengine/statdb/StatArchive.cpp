// Copyright (c) Kurmo Rivex developers.
#include "statdb/StatArchive.h"

#include <cstdio>
#include <string>

#include "foundation/EventLog.h"
#include "foundation/KArchive.h"
#include "foundation/KFile.h"

namespace {
// Per thread: a file's reader sets it from the file's header, and the
// loader threads of a merge read files of different versions at once.
thread_local uint32_t t_dwArchiveVersion = kCurrentArchiveVersion;

constexpr int64_t kUnknownSizeBound = int64_t{1} << 31;
}  // namespace

uint32_t fn_dw_GetArchiveVersion() { return t_dwArchiveVersion; }

void fn_v_SetArchiveVersion(uint32_t version) { t_dwArchiveVersion = version; }

void fn_v_WriteTime32(CKArchive& ar, int64_t time)
{
    ar << static_cast<size_t>(static_cast<uint32_t>(time));
}

int64_t fn_i64_ReadTime32(CKArchive& ar)
{
    size_t value = 0;
    ar >> value;
    return static_cast<int64_t>(value);
}

void fn_v_CheckStoredCount(CKArchive& ar, int64_t count, int64_t minBytesEach, const char* what)
{
    int64_t left = ar.mfn_i64_BytesLeft();
    if (left < 0) left = kUnknownSizeBound;
    if (count >= 0 && count <= left / minBytesEach) return;
    fn_v_ThrowDamagedFile(ar, fn_s_Format("%s count %lld exceeds the %lld bytes left", what,
                                          static_cast<long long>(count), static_cast<long long>(left)));
}

void fn_v_ThrowDamagedFile(CKArchive& ar, const std::string& what)
{
    const std::string name = ar.m_pFile ? ar.m_pFile->mfn_s_GetFileName() : std::string();
    KTHROW_SERIOUS(fn_s_Format("damaged file %s: %s", name.c_str(), what.c_str()));
}
