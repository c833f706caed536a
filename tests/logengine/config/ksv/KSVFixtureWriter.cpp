// Copyright (c) Kurmo Rivex developers.
#include "KSVFixtureWriter.h"

// Turns integers, strings and the site, profile, filter and report records into file bytes, all
// appended to m_sBytes by way of U8 and Raw. Wider integers are split low half first, which gives
// little-endian bytes on any host. The record writers nest: Site calls Profile, which calls
// FilterItem and Report, and Report calls itself for its children. fn_x_TestKey builds the same
// key at each call, so a writer using it by default and a reader given it agree on scrambled
// fields.
CKSVScrambleKey fn_x_TestKey() {
    return CKSVScrambleKey(0x5EC2E7A1, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD,
                                        0xEE, 0xF0, 0x0F, 0x01, 0x80});
}

void CKSVFixtureWriter::U16(uint16_t v) {
    // The cast keeps the low byte: 0x1234 is appended as 0x34, 0x12.
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
}

void CKSVFixtureWriter::U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
}

void CKSVFixtureWriter::U64(uint64_t v) {
    U32(static_cast<uint32_t>(v));
    U32(static_cast<uint32_t>(v >> 32));
}

void CKSVFixtureWriter::Str(const std::string& text) {
    // A length up to 254 fits one byte. 0xFF announces a 16-bit length, so 300 characters start
    // with FF 2C 01, and 255 itself already needs this form.
    if (text.size() < 0xFF) {
        U8(static_cast<uint8_t>(text.size()));
    } else if (text.size() < 0xFFFE) {
        U8(0xFF);
        U16(static_cast<uint16_t>(text.size()));
    } else {
        // 0xFFFF announces a 32-bit length. A length of 0xFFFE must come here too, because that
        // 16-bit value marks a wide string.
        U8(0xFF);
        U16(0xFFFF);
        U32(static_cast<uint32_t>(text.size()));
    }
    Raw(text);
}

void CKSVFixtureWriter::WideStr(const std::u16string& text) {
    // The length after the mark counts 16-bit units, not bytes: "ab" is written as FF FE FF 02 61
    // 00 62 00.
    U8(0xFF);
    U16(0xFFFE);
    if (text.size() < 0xFF) {
        U8(static_cast<uint8_t>(text.size()));
    } else {
        U8(0xFF);
        U16(static_cast<uint16_t>(text.size()));
    }
    for (char16_t unit : text) U16(unit);
}

void CKSVFixtureWriter::LongStr(const std::string& text) {
    // Only from 0x20301 is the length a fixed 64-bit number; "root" then takes 12 bytes instead of
    // 5.
    if (!From(0x20301)) return Str(text);
    U64(text.size());
    Raw(text);
}

void CKSVFixtureWriter::Scrambled(const std::string& text) {
    // Length and bytes are combined with the key by XOR, so the same step on the reading side
    // restores them. An empty text still writes its four length bytes.
    U32(static_cast<uint32_t>(text.size()) ^ m_xKey.mfn_dw_GetLengthKey());
    for (size_t i = 0; i < text.size(); ++i) U8(static_cast<uint8_t>(text[i]) ^ m_xKey.mfn_by_GetTableByte(i));
}

void CKSVFixtureWriter::Time(int64_t t) {
    // The escape mark read as a signed number is -2147483638, which fits 32 bits. That one value
    // must take the long form as well, or a reader would take it for the mark.
    if (t >= INT32_MIN && t <= INT32_MAX && static_cast<uint32_t>(t) != CKSVArchive::kTime64Mark) {
        I32(static_cast<int32_t>(t));
        return;
    }
    U32(CKSVArchive::kTime64Mark);
    I64(t);
}

void CKSVFixtureWriter::StrList(const kvector<std::string>& items) {
    I32(static_cast<int32_t>(items.size()));
    for (const std::string& item : items) Str(item);
}

void CKSVFixtureWriter::U32List(const kvector<uint32_t>& items) {
    I32(static_cast<int32_t>(items.size()));
    for (uint32_t item : items) U32(item);
}

void CKSVFixtureWriter::Site(const CKSVSiteData& site) {
    const CKSVSiteInfoData& info = site.m_xInfo;
    Str(info.m_sName);
    // Older versions hold one string without a count. An empty list still writes an empty string,
    // which keeps the next field in place.
    if (UpTo(0x12FFF)) Str(info.m_vsURL.empty() ? "" : info.m_vsURL[0]);
    else StrList(info.m_vsURL);
    StrList(info.m_vsHomePage);
    I32(info.m_iDateFormat);
    I32(info.m_iSourceType);
    I32(info.m_iFileFormat);
    if (From(0x19013)) Str(info.m_sCustomLogFormat);
    if (From(0x19014)) {
        I32(info.m_iVisitorIDChoice);
        I32(info.m_iVisitorIDSwitch);
        Str(info.m_sVisitorIDText);
    }
    Str(info.m_xFTP.m_sHost);
    I32(info.m_xFTP.m_iPort);
    Str(info.m_xFTP.m_sUser);
    // The FTP and HTTP passwords are scrambled from 0x13000; the ODBC password below goes through
    // Str at every version.
    ScrambledFrom(0x13000, info.m_xFTP.m_sPassword);
    I32(info.m_xFTP.m_iPassive);
    if (From(0x20003)) I32(info.m_xFTP.m_iDelete);
    Str(info.m_xHttp.m_sServerURL);
    U32(info.m_xHttp.m_dwPort);
    Str(info.m_xHttp.m_sUser);
    ScrambledFrom(0x13000, info.m_xHttp.m_sPassword);
    if (From(0x10003)) {
        Str(info.m_xODBC.m_sConnectName);
        Str(info.m_xODBC.m_sTableName);
        Str(info.m_xODBC.m_sUser);
        Str(info.m_xODBC.m_sPassword);
        if (From(0x19012)) StrList(info.m_xODBC.m_vsFieldMapping);
    }
    I32(info.m_xDownloadCache.m_iType);
    Str(info.m_xDownloadCache.m_sLocation);
    I32(static_cast<int32_t>(info.m_i64TimeShift));
    StrList(info.m_vsLogFiles);
    I32(static_cast<int32_t>(info.m_vAdItems.size()));
    for (const CKSVAdItem& ad : info.m_vAdItems) {
        if (From(0x19008)) I32(ad.m_iID);
        Str(ad.m_sText1);
        Str(ad.m_sText2);
        Str(ad.m_sText3);
    }
    // The site's own ID and its profiles follow the whole info part, with the data folder last.
    I32(site.m_iID);
    I32(static_cast<int32_t>(site.m_vpProfiles.size()));
    for (const auto& profile : site.m_vpProfiles) Profile(*profile);
    if (From(0x19005)) Str(site.m_sDataFolder);
}

void CKSVFixtureWriter::Profile(const CKSVSiteProfileData& p) {
    Str(p.m_sName);
    // The template has two places: here up to 0x20005, and after the language from 0x20006. The
    // two gates exclude each other, so it is written exactly once.
    if (UpTo(0x20005)) Str(p.m_sTemplate);
    Str(p.m_sExportFolder);
    I32(p.m_iTimeRangeMode);
    Time(p.m_i64MinTime);
    Time(p.m_i64MaxTime);
    I32(p.m_iID);
    if (From(0x10002)) Str(p.m_sUnusedText);
    if (From(0x12003)) I32(p.m_iDNSReverseLookup);
    if (From(0x20002)) I32(p.m_iGetPageTitle);
    I32(static_cast<int32_t>(p.m_vTrackFiles.size()));
    for (const CKSVTrackedFileItem& item : p.m_vTrackFiles) {
        Str(item.m_sFileName);
        I32(item.m_iValue1);
        Str(item.m_sParam);
        I32(item.m_iValue2);
    }
    I32(static_cast<int32_t>(p.m_vFilters.size()));
    for (const CKSVFilterData& filter : p.m_vFilters) {
        Str(filter.m_sName);
        I32(filter.m_iValue);
        I32(static_cast<int32_t>(filter.m_vItems.size()));
        for (const CKSVFilterItem& item : filter.m_vItems) FilterItem(item);
    }
    Report(p.m_xReport);
    // Up to 0x19003 the profile ends with its report tree. Anything placed below this line is
    // missing from those versions even without a gate of its own.
    if (!From(0x19004)) return;
    I32(p.m_iIsEmail);
    I32(p.m_iIsFTP);
    I32(p.m_iIsLocal);
    if (From(0x20006)) {
        Str(p.m_sDefaultPage);
        Str(p.m_sExtension);
        Str(p.m_sLanguage);
        Str(p.m_sTemplate);
    }
    Str(p.m_sEmailTo);
    Str(p.m_sEmailMessage);
    Str(p.m_sEmailSubject);
    I32(p.m_iAttachReport);
    I32(p.m_iFTPPassive);
    ScrambledFrom(0x20006, p.m_sFTPPassword);
    I32(p.m_iFTPPort);
    Str(p.m_sFTPServer);
    Str(p.m_sFTPUser);
    Str(p.m_sFTPPath);
    I32(p.m_iDatabaseMode);
    if (From(0x19005)) Str(p.m_sDataFolder);
}

void CKSVFixtureWriter::FilterItem(const CKSVFilterItem& item) {
    I32(item.m_iKind);
    Str(item.m_sText);
    for (const CIPAddr* addr : {&item.m_xAddr1, &item.m_xAddr2}) {
        // Up to 0x11000 an address is a bare 32-bit number with no type; later versions write the
        // type and then the 16-bit words.
        if (UpTo(0x11000)) {
            U32(addr->mfn_dw_GetIPv4());
            continue;
        }
        I32(addr->m_iType);
        for (uint16_t word : addr->m_awWords) U16(word);
    }
    if (From(0x20004)) I32(item.m_iValue);
    StrList(item.m_vsTexts);
    U32List(item.m_vdwNumbers);
}

void CKSVFixtureWriter::Report(const CKSVReportOption& node) {
    LongStr(node.m_sName);
    Str(node.m_sSecondName);
    // The report ID sits between the fifth and sixth values, so the order in these braces matters.
    for (int32_t v : {node.m_iValue1, node.m_iValue2, node.m_iValue3, node.m_iValue4, node.m_iValue5, node.m_eID,
                      node.m_iValue6})
        I32(v);
    I32(static_cast<int32_t>(node.m_vChildren.size()));
    // Children follow their parent depth first. A leaf writes a count of zero, which ends the
    // recursion there.
    for (const CKSVReportOption& child : node.m_vChildren) Report(child);
}
