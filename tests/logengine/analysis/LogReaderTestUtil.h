// Copyright (c) Kurmo Rivex developers.
//
// Helpers of the log reader tests: log sources and formats, reading every
// record of a reader or manager into comparable snapshots, and writing
// compressed copies of a log.
#pragma once

#include <bzlib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "analysis/HTTPLogFileReader.h"
#include "analysis/LogFileManager.h"
#include "config/LogFileCfgData.h"
#include "foundation/KTime.h"
#include "foundation/Progress.h"
#include "statdb/KField.h"

namespace logtest {

inline const std::string kLogDir = std::string(KRVX_TEST_DATA_DIR) + "logs/";

// Every slot of a record as text: texts as they are ("" when absent, kept
// apart from an empty text by "<null>"), numbers and times in decimal.
using Snapshot = std::vector<std::string>;

inline Snapshot fn_x_Snapshot(const CKField& record) {
    Snapshot out(CKField::kSlotCount);
    for (int32_t type = 0; type < CKField::kSlotCount; ++type) {
        switch (fn_i_GetLogFieldKind(type)) {
        case emLFKText: {
            const char* text = record.mfn_psz_GetText(type);
            out[type] = text ? text : "<null>";
            break;
        }
        case emLFKDate:
        case emLFKDateTime:
            out[type] = std::to_string(record.mfn_i64_GetTime(type));
            break;
        default:
            out[type] = std::to_string(record.mfn_i_GetInt(type));
            break;
        }
    }
    return out;
}

inline int64_t fn_i64_At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return CKTime(year, month, day, hour, minute, second).GetTime();
}

inline CLogFormatCfg fn_x_Format(int32_t fileFormat = 0, int32_t dateFormat = 0, const std::string& custom = "",
                                 int64_t timeShift = 0) {
    CLogFormatCfg format;
    format.m_iFileFormat = fileFormat;
    format.m_iDateFormat = dateFormat;
    format.m_sCustomLogFormat = custom;
    format.m_i64TimeShift = timeShift;
    return format;
}

inline CServerLogCfgData fn_x_LocalSource(const std::vector<std::string>& files, const std::string& name = "web1") {
    CServerLogCfgData source;
    source.m_sName = name;
    source.m_iType = CServerLogCfgData::eLocal;
    source.m_vsFile.assign(files.begin(), files.end());
    return source;
}

// A reader over the source, initialised (the result is checked).
inline std::unique_ptr<CHTTPLogFileReader> fn_p_MakeReader(const CLogFormatCfg& format,
                                                           const CServerLogCfgData& source) {
    auto reader = std::make_unique<CHTTPLogFileReader>();
    CSilentProgressCallbackData progress;
    EXPECT_TRUE(reader->mfn_b_Init(format, source, progress));
    return reader;
}

// Every record the reader hands out (normalised, or raw lines).
inline std::vector<Snapshot> fn_v_ReadAll(CLogFileReader& reader, bool normalized = true) {
    std::vector<Snapshot> records;
    while (normalized ? reader.mfn_b_ReadNormalizedRecord() : reader.mfn_b_ReadRecord())
        records.push_back(fn_x_Snapshot(reader.mfn_r_Record()));
    EXPECT_EQ(reader.mfn_i_GetState(), CLogFileReader::emStateNoRecord);
    return records;
}

inline std::vector<Snapshot> fn_v_ReadAll(CLogFileManager& manager) {
    std::vector<Snapshot> records;
    while (CKField* record = manager.mfn_p_GetNextRecord()) records.push_back(fn_x_Snapshot(*record));
    return records;
}

// A few MiB of distinct log lines.
inline std::string fn_s_BigLog(size_t bytes) {
    std::string log;
    for (int i = 0; log.size() < bytes; ++i) {
        log += "198.51.100." + std::to_string(i % 250) + " - - [14/Dec/2026:10:" + std::to_string(10 + i % 50) +
               ":00 +0000] \"GET /page" + std::to_string(i) + ".html HTTP/1.1\" 200 " + std::to_string(i * 7 % 9000) +
               " \"-\" \"agent " + std::to_string(i * 31 % 977) + "\"\n";
    }
    return log;
}

inline void fn_v_WriteGzip(const std::string& path, const std::string& bytes, const char* mode = "wb") {
    gzFile out = gzopen(path.c_str(), mode);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size())), static_cast<int>(bytes.size()));
    ASSERT_EQ(gzclose(out), Z_OK);
}

// Writes one bzip2 stream of bytes to path ("ab" appends: concatenated streams).
inline void fn_v_WriteBzip2(const std::string& path, const std::string& bytes, const char* mode = "wb") {
    FILE* file = std::fopen(path.c_str(), mode);
    ASSERT_NE(file, nullptr);
    int status = BZ_OK;
    BZFILE* out = BZ2_bzWriteOpen(&status, file, 9, 0, 0);
    ASSERT_EQ(status, BZ_OK);
    BZ2_bzWrite(&status, out, const_cast<char*>(bytes.data()), static_cast<int>(bytes.size()));
    ASSERT_EQ(status, BZ_OK);
    BZ2_bzWriteClose(&status, out, 0, nullptr, nullptr);
    ASSERT_EQ(status, BZ_OK);
    std::fclose(file);
}

// parts deflated into one gzip member with a full flush after each part
// but the last: the member's first flushes[i] bytes inflate to exactly
// parts[0..i] (a cut or damage there leaves the parts before it whole).
inline std::string fn_s_GzipParts(const std::vector<std::string>& parts, std::vector<size_t>* flushes = nullptr) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(parts[i].data()));
        z.avail_in = static_cast<uInt>(parts[i].size());
        const int flush = i + 1 == parts.size() ? Z_FINISH : Z_FULL_FLUSH;
        do {
            char buffer[16384];
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
        if (flushes != nullptr) flushes->push_back(out.size());
    }
    deflateEnd(&z);
    return out;
}

inline std::string fn_s_Gzip(const std::string& bytes) { return fn_s_GzipParts({bytes}); }

// bytes as one bzip2 stream (blocks of level * 100k).
inline std::string fn_s_Bzip2(const std::string& bytes, int level = 9) {
    std::string out(bytes.size() + bytes.size() / 100 + 600, '\0');
    unsigned length = static_cast<unsigned>(out.size());
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(bytes.data()),
                                       static_cast<unsigned>(bytes.size()), level, 0, 0),
              BZ_OK);
    out.resize(length);
    return out;
}

}  // namespace logtest
