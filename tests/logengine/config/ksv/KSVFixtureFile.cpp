// Copyright (c) Kurmo Rivex developers.
//
// The fixture writer's option, schedule and whole-file parts, and the rich
// sample site.
#include "KSVFixtureWriter.h"

// Writes the option record, the schedule items and then a whole data file, and builds a filled
// sample site for the tests. Fields carry no tags, so the order of the statements is the file
// layout, and the gates From and UpTo decide whether a field is there at the writer's version.
// File sets the outer order and leaves each site to Site, while everything ends up appended to
// m_sBytes. A field moved or gated differently here shifts all that follows it, and the loader
// then reads wrong values or runs out of bytes.
void CKSVFixtureWriter::Option(const CKSVLogOptionData& o) {
    I32(o.m_iLeadingValue);
    // Each list is a signed 32-bit count followed by its elements, so an empty list still takes
    // four zero bytes.
    I32(static_cast<int32_t>(o.m_vFileTypes.size()));
    for (const CKSVFileTypeData& type : o.m_vFileTypes) {
        Str(type.m_sName);
        StrList(type.m_vsExtensions);
    }
    I32(o.m_iShowSEInReferrer);
    I32(o.m_iIgnoreInternalReferrer);
    I32(o.m_iUnusedValue1);
    I32(o.m_i3DChart);
    if (From(0x14003)) I32(o.m_iLaunchBrowser);
    if (From(0x16000)) I32(o.m_iConvertFileNameToLowCase);
    if (From(0x19002)) I32(o.m_iIgnoreParameter);
    I32(o.m_iItemCountInTable);
    I32(o.m_iItemCountInLineChart);
    I32(o.m_iItemCountInHorzBarChart);
    I32(o.m_iItemCountInPieChart);
    // At 0x20006 this is left out, so a sample value of 33 is lost and the loaded record shows its
    // default of 50.
    if (From(0x20801)) I32(o.m_iMaxPathDepth);
    I32(o.m_iDateFormat);
    if (From(0x11002)) I32(o.m_iTrackFileLimit);
    // The analysis numbers joined the file in three steps: 0x12001 holds only value 0, 0x12002
    // adds values 1 and 2, switch 0 and value 3 in that mixed order, and 0x12005 adds switch 1.
    if (From(0x12001)) I32(o.m_aiAnalysisValue[0]);
    if (From(0x12002)) {
        I32(o.m_aiAnalysisValue[1]);
        I32(o.m_aiAnalysisValue[2]);
        I32(o.m_aiAnalysisSwitch[0]);
        I32(o.m_aiAnalysisValue[3]);
    }
    if (From(0x12005)) I32(o.m_aiAnalysisSwitch[1]);
    I32(static_cast<int32_t>(o.m_vSearchEngines.size()));
    for (const CKSVSearchEngineData& engine : o.m_vSearchEngines) {
        Str(engine.m_sName);
        I32(static_cast<int32_t>(engine.m_vSpecs.size()));
        for (const CKSVSearchEngineSpecialData& spec : engine.m_vSpecs) {
            Str(spec.m_sText1);
            I32(static_cast<int32_t>(spec.m_vsTexts.size()));
            for (const std::string& text : spec.m_vsTexts) {
                Str(text);
                // These versions hold an extra integer after each text. The 777 is filler and not
                // taken from the record: {"q", "query"} becomes 2, "q", 777, "query", 777, and the
                // loader has to step over both fillers.
                if (From(0x20001) && UpTo(0x20008)) I32(777);
            }
            // From here on the number and second text come once per spec, after all its texts, in
            // place of an integer after each text.
            if (From(0x20009)) {
                I32(spec.m_iValue);
                Str(spec.m_sText2);
            }
        }
    }
    // The five lists share one element layout, and their order in the braces is their order in the
    // file. Pointers keep the lists from being copied.
    for (const auto* list : {&o.m_vOS, &o.m_vSpiders, &o.m_vBrowsers, &o.m_vISPs, &o.m_vServerAttacks}) {
        I32(static_cast<int32_t>(list->size()));
        for (const CKSVAgentSpecialData& agent : *list) {
            Str(agent.m_sName);
            Str(agent.m_sText2);
            StrList(agent.m_vsTexts);
        }
    }
    if (From(0x12004)) StrList(o.m_vsUnusedList);
    Str(o.m_sUnusedText);
    I32(o.m_iUnusedValue2);
    I64(o.m_i64UnusedValue);
    // This block has a plain 32-bit length before its bytes, not the short length form that Str
    // would write.
    I32(static_cast<int32_t>(o.m_sUnusedBytes.size()));
    Raw(o.m_sUnusedBytes);
    I32(o.m_iUnusedValue3);
    I32(o.m_iIDCounter);
    // Four strings that exist only from 0x19000 to 0x20005. They are fixed texts because a loader
    // merely has to get past them to reach the mail server fields.
    if (From(0x19000) && UpTo(0x20005))
        for (const char* text : {"d1", "d2", "d3", "d4"}) Str(text);
    if (From(0x19003)) {
        const CKSVMailServerData& mail = o.m_xMailServer;
        I32(mail.m_iType);
        Str(mail.m_sServer);
        Str(mail.m_sMailFrom);
        Str(mail.m_sReplyTo);
        Str(mail.m_sAccount);
        // The mail record starts at 0x19003 but its passwords are scrambled only from 0x20006, so
        // versions in between hold them as ordinary strings.
        ScrambledFrom(0x20006, mail.m_sPassword);
        ScrambledFrom(0x20006, mail.m_sMAPIPassword);
        Str(mail.m_sMAPIProfile);
        if (From(0x19010)) {
            I32(mail.m_iRequireAuth);
            I32(mail.m_iSecurePin);
        }
    }
    if (From(0x20002)) {
        I32(o.m_iCacheTitle);
        I32(o.m_iCacheDays);
    }
    // Gated apart from the two cache fields above: versions 0x20002 to 0x20004 hold two cache
    // integers, later ones three.
    if (From(0x20005)) I32(o.m_iCacheCount);
}

void CKSVFixtureWriter::ScheduleItem(const CKSVScheduleItem& item) {
    Str(item.m_sName);
    // A time takes 4 bytes or, with the escape mark, 12, so the size of an item depends on its
    // values as well as on its texts.
    Time(item.m_i64StartTime);
    Time(item.m_i64NextRunTime);
    for (int32_t v : {item.m_iSpan, item.m_iSpanUnit, item.m_iPriority, item.m_iAnalyseAll}) I32(v);
    if (From(0x14002)) {
        I32(item.m_iDelay);
        I32(item.m_iFurtherValue);
    }
    I32(static_cast<int32_t>(item.m_vTargets.size()));
    for (const CKSVAnalyseItem& target : item.m_vTargets)
        for (int32_t v : {target.m_iIsSite, target.m_iSiteID, target.m_iProfileID}) I32(v);
    for (const auto* list : {&item.m_vPreCommands, &item.m_vPostCommands}) {
        I32(static_cast<int32_t>(list->size()));
        for (const CKSVCommandItem& command : *list)
            for (const std::string* text : {&command.m_sText1, &command.m_sText2, &command.m_sText3}) Str(*text);
    }
}

void CKSVFixtureWriter::File(const CKSVLogDataManager& data) {
    Raw("KMQD");
    // The header must carry the same version that drives the gates, or the loader would expect
    // other fields than those written.
    U32(m_dwVersion);
    I32(static_cast<int32_t>(data.m_vpSites.size()));
    for (const auto& site : data.m_vpSites) Site(*site);
    Option(data.m_xOption);
    I32(static_cast<int32_t>(data.m_vScheduleItems.size()));
    for (const CKSVScheduleItem& item : data.m_vScheduleItems) ScheduleItem(item);
    if (From(0x10001)) {
        U32List(data.m_xSiteList.m_vdwItems);
        // The placement is a fixed block of kSize bytes with no length before it. The size is
        // passed to the string explicitly because the block holds zero bytes, which would
        // otherwise end the copy.
        Raw(std::string(reinterpret_cast<const char*>(data.m_xWindowPos.m_abPlacement), CKSVWindowPosInfo::kSize));
    }
    if (From(0x19009)) {
        I32(data.m_xScheduleOption.m_iMode);
        Str(data.m_xScheduleOption.m_sUser);
        Str(data.m_xScheduleOption.m_sPassword);
    }
    // This gate is lower than the one before it, so a file at 0x14001 has the system strings but
    // no schedule option. They close the file, and none is empty, so a cut anywhere loses bytes
    // the loader needs.
    if (From(0x14001))
        for (int i = 0; i < CKSVSysInfo::kCount; ++i) Str("sys" + std::to_string(i));
}

// Records that the version has no place for are dropped silently; data itself is not changed.
std::string fn_s_MakeKSVFile(uint32_t version, const CKSVLogDataManager& data) {
    CKSVFixtureWriter writer(version);
    writer.File(data);
    return writer.m_sBytes;
}

std::unique_ptr<CKSVSiteData> fn_p_MakeRichSite(int32_t siteID, int32_t profileID, const std::string& name) {
    auto site = std::make_unique<CKSVSiteData>();
    site->m_iID = siteID;
    site->m_sDataFolder = "/srv/stats/" + name;
    CKSVSiteInfoData& info = site->m_xInfo;
    info.m_sName = name;
    // Two addresses, so that versions up to 0x12FFF, which keep just the first, give a visibly
    // different result.
    info.m_vsURL = {"www." + name + ".example.com", name + ".example.org"};
    info.m_vsHomePage = {"index.html", "default.htm"};
    info.m_iDateFormat = 3;
    info.m_iSourceType = 1;
    info.m_iFileFormat = 6;
    info.m_sCustomLogFormat = "%h %l %u %t";
    info.m_iVisitorIDChoice = 1;
    info.m_iVisitorIDSwitch = 1;
    info.m_sVisitorIDText = "SESSIONID";
    info.m_xFTP = {};
    info.m_xFTP.m_sHost = "ftp.example.net";
    info.m_xFTP.m_iPort = 2121;
    info.m_xFTP.m_sUser = "loguser";
    info.m_xFTP.m_sPassword = "ftp-secret";
    info.m_xFTP.m_iPassive = 0;
    info.m_xFTP.m_iDelete = 1;
    info.m_xHttp.m_sServerURL = "http://logs.example.net/";
    info.m_xHttp.m_dwPort = 8080;
    info.m_xHttp.m_sUser = "webuser";
    info.m_xHttp.m_sPassword = "http-secret";
    info.m_xODBC.m_sConnectName = "dsn";
    info.m_xODBC.m_sTableName = "weblog";
    info.m_xODBC.m_sUser = "dbuser";
    info.m_xODBC.m_sPassword = "db-secret";
    // The empty middle entry must survive a round trip, so the loaded list still has three
    // entries.
    info.m_xODBC.m_vsFieldMapping = {"date", "", "uri"};
    info.m_xDownloadCache.m_iType = 1;
    info.m_xDownloadCache.m_sLocation = "/var/cache/logs";
    // Negative on purpose of sign: Site narrows it to 32 bits, where -3600 is written as
    // 0xFFFFF1F0.
    info.m_i64TimeShift = -3600;
    info.m_vsLogFiles = {"access_log*", "old/*.gz"};
    info.m_vAdItems.resize(1);
    info.m_vAdItems[0].m_iID = 42;
    info.m_vAdItems[0].m_sText1 = "banner";

    auto profile = std::make_unique<CKSVSiteProfileData>();
    profile->m_sName = name + " profile";
    profile->m_sTemplate = "Classic";
    profile->m_sExportFolder = "/srv/reports/" + name;
    profile->m_iTimeRangeMode = -1;
    profile->m_i64MinTime = 0;
    profile->m_i64MaxTime = 1246406400;  // 2009-07-01 00:00:00 UTC
    profile->m_iID = profileID;
    profile->m_sUnusedText = "unused";
    profile->m_iDNSReverseLookup = 1;
    profile->m_iGetPageTitle = 1;
    profile->m_vTrackFiles.push_back({"/download/*.zip", 7, "id=*", 8});
    profile->m_vFilters.resize(1);
    profile->m_vFilters[0].m_sName = "filter";
    profile->m_vFilters[0].m_vItems.resize(1);
    CKSVFilterItem& item = profile->m_vFilters[0].m_vItems[0];
    item.m_iKind = 3;
    item.m_sText = "*.gif";
    // Both ends are IPv4, so versions up to 0x11000, which keep four bytes per address, lose
    // nothing.
    item.m_xAddr1.mfn_v_SetIPv4(0x0A000001);
    item.m_xAddr2.mfn_v_SetIPv4(0x0A0000FF);
    item.m_iValue = 9;
    item.m_vsTexts = {"a", "b"};
    item.m_vdwNumbers = {1, 2, 3};
    profile->m_xReport.m_sName = "root";
    profile->m_xReport.m_vChildren.resize(2);
    profile->m_xReport.m_vChildren[0].m_eID = 12;
    // Neither child is the 10004 section that the loader repairs in older files, so the tree keeps
    // two children at any version.
    profile->m_xReport.m_vChildren[1].m_eID = 10002;
    // These three flags and the FTP port and passive values below differ from the defaults 0, 0,
    // 1, 21 and 1, which shows whether a load read them or left them alone.
    profile->m_iIsEmail = 1;
    profile->m_iIsFTP = 1;
    profile->m_iIsLocal = 0;
    profile->m_sDefaultPage = "start";
    profile->m_sExtension = "htm";
    profile->m_sLanguage = "Deutsch";
    profile->m_sEmailTo = "admin@example.com";
    profile->m_sEmailMessage = "report attached";
    profile->m_sEmailSubject = "weekly";
    profile->m_iAttachReport = 1;
    profile->m_iFTPPassive = 0;
    profile->m_sFTPPassword = "upload-secret";
    profile->m_iFTPPort = 990;
    profile->m_sFTPServer = "upload.example.com";
    profile->m_sFTPUser = "uploader";
    profile->m_sFTPPath = "/htdocs/stats";
    profile->m_iDatabaseMode = 1;
    profile->m_sDataFolder = "/srv/stats/" + name + "/p";
    // The site takes ownership and profile is null afterwards, so all filling has to come before
    // this.
    site->m_vpProfiles.push_back(std::move(profile));
    return site;
}
