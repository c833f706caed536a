// Copyright (c) Kurmo Rivex developers.
#include "config/ksv/KSVScheduleItem.h"

#include "config/ksv/KSVArchive.h"

// Reads the schedule records of a version-2 file: each item with its targets and the commands
// around it, and the separate schedule option. The loads take their fields in file order and rely
// on the archive to throw on bad input, so their result is true whenever they return.
bool CKSVAnalyseItem::mfn_b_Load(CKSVArchive& archive) {
    m_iIsSite = archive.mfn_i_ReadInt32();
    m_iSiteID = archive.mfn_i_ReadInt32();
    m_iProfileID = archive.mfn_i_ReadInt32();
    return true;
}

bool CKSVCommandItem::mfn_b_Load(CKSVArchive& archive) {
    m_sText1 = archive.mfn_s_ReadString();
    m_sText2 = archive.mfn_s_ReadString();
    m_sText3 = archive.mfn_s_ReadString();
    return true;
}

CKSVScheduleItem::~CKSVScheduleItem() = default;

bool CKSVScheduleItem::mfn_b_Load(CKSVArchive& archive) {
    m_sName = archive.mfn_s_ReadString();
    m_i64StartTime = archive.mfn_i64_ReadTime();
    m_i64NextRunTime = archive.mfn_i64_ReadTime();
    m_iSpan = archive.mfn_i_ReadInt32();
    m_iSpanUnit = archive.mfn_i_ReadInt32();
    m_iPriority = archive.mfn_i_ReadInt32();
    m_iAnalyseAll = archive.mfn_i_ReadInt32();
    // Without these two values an older file goes straight on to the target list, so both fields
    // are left untouched.
    if (archive.mfn_b_From(0x14002)) {
        m_iDelay = archive.mfn_i_ReadInt32();
        m_iFurtherValue = archive.mfn_i_ReadInt32();
    }
    archive.mfn_v_ReadList(m_vTargets);
    archive.mfn_v_ReadList(m_vPreCommands);
    archive.mfn_v_ReadList(m_vPostCommands);
    return true;
}

CKSVScheduleOptionData::~CKSVScheduleOptionData() = default;

// There is no gate in here: CKSVLogDataManager::mfn_b_Load calls this from 0x19009 on.
bool CKSVScheduleOptionData::mfn_b_Load(CKSVArchive& archive) {
    m_iMode = archive.mfn_i_ReadInt32();
    m_sUser = archive.mfn_s_ReadString();
    m_sPassword = archive.mfn_s_ReadString();
    return true;
}
