// Copyright (c) Kurmo Rivex developers.
//
// The schedule records of the version-2 data file: the schedule items with
// their targets and commands, and the schedule option. The import carries
// none of them (the schedule starts empty); they are read because the file
// holds them before the records that follow. Encodings and gates:
// KSVArchive.h. Loads throw CKException on malformed input. Not
// thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/KContainers.h"

class CKSVArchive;

struct CKSVAnalyseItem {
    bool mfn_b_Load(CKSVArchive& archive);

    int32_t m_iIsSite = 0;
    int32_t m_iSiteID = 0;
    int32_t m_iProfileID = 0;
};

struct CKSVCommandItem {
    bool mfn_b_Load(CKSVArchive& archive);

    std::string m_sText1;
    std::string m_sText2;
    std::string m_sText3;
};

class CKSVScheduleItem {
public:
    virtual ~CKSVScheduleItem();
    // The delay and the further value from 0x14002.
    bool mfn_b_Load(CKSVArchive& archive);

    std::string m_sName;
    int64_t m_i64StartTime = 0;  // C times
    int64_t m_i64NextRunTime = 0;
    int32_t m_iSpan = 1;
    int32_t m_iSpanUnit = 2;
    int32_t m_iPriority = 0;
    int32_t m_iAnalyseAll = 0;
    int32_t m_iDelay = 0;
    int32_t m_iFurtherValue = 0;
    kvector<CKSVAnalyseItem> m_vTargets;
    kvector<CKSVCommandItem> m_vPreCommands;
    kvector<CKSVCommandItem> m_vPostCommands;
};

class CKSVScheduleOptionData {
public:
    virtual ~CKSVScheduleOptionData();
    // int32 mode, string user, string password (plain text).
    bool mfn_b_Load(CKSVArchive& archive);

    int32_t m_iMode = 0;
    std::string m_sUser;
    std::string m_sPassword;
};
