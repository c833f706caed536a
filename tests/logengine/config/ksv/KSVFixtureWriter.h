// Copyright (c) Kurmo Rivex developers.
//
// Test fixture: writes synthetic version-2 data files. The primitives give
// exact bytes (little-endian); the record writers take the reader's own
// record types and write what a file of the writer's version holds, so a
// test builds records, writes them at a version and loads them back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/ksv/KSVArchive.h"
#include "config/ksv/KSVLogDataManager.h"
#include "config/ksv/KSVScrambleKey.h"

// The key the tests scramble with (never the old program's).
CKSVScrambleKey fn_x_TestKey();

class CKSVFixtureWriter {
public:
    explicit CKSVFixtureWriter(uint32_t version, const CKSVScrambleKey& key = fn_x_TestKey())
        : m_dwVersion(version), m_xKey(key) {}

    bool From(uint32_t v) const { return m_dwVersion >= v; }
    bool UpTo(uint32_t v) const { return m_dwVersion <= v; }

    void U8(uint8_t v) { m_sBytes += static_cast<char>(v); }
    void U16(uint16_t v);
    void U32(uint32_t v);
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void U64(uint64_t v);
    void I64(int64_t v) { U64(static_cast<uint64_t>(v)); }
    void Raw(const std::string& bytes) { m_sBytes += bytes; }
    // The class-library string in its shortest length form.
    void Str(const std::string& text);
    // UTF-16 form: 0xFF, 0xFFFE, then the length and the units.
    void WideStr(const std::u16string& text);
    void LongStr(const std::string& text);
    void Scrambled(const std::string& text);
    void ScrambledFrom(uint32_t v, const std::string& text) { From(v) ? Scrambled(text) : Str(text); }
    // 32-bit unless the value needs the 0x8000000A escape.
    void Time(int64_t t);
    void StrList(const kvector<std::string>& items);
    void U32List(const kvector<uint32_t>& items);

    void Site(const CKSVSiteData& site);
    void Profile(const CKSVSiteProfileData& profile);
    void Report(const CKSVReportOption& node);
    void FilterItem(const CKSVFilterItem& item);
    void Option(const CKSVLogOptionData& option);
    void ScheduleItem(const CKSVScheduleItem& item);
    // "KMQD", the version and the whole body of data.
    void File(const CKSVLogDataManager& data);

    uint32_t m_dwVersion;
    CKSVScrambleKey m_xKey;
    std::string m_sBytes;
};

// A whole file of data at version.
std::string fn_s_MakeKSVFile(uint32_t version, const CKSVLogDataManager& data);
// A site with one profile (one tracked file, one filter with an item, a
// report tree), every text field filled with a recognisable value.
std::unique_ptr<CKSVSiteData> fn_p_MakeRichSite(int32_t siteID, int32_t profileID, const std::string& name);
