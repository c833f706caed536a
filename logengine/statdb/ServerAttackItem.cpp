// Copyright (c) Kurmo Rivex developers.
#include "statdb/ServerAttackItem.h"

#include "foundation/KArchive.h"
#include "statdb/StatArchive.h"

// Stores and reads an attack run field by field, in one order both operators must share.
CKArchive& operator<<(CKArchive& ar, const CServerAttackItem& item)
{
    ar.WriteString(item.hostText);
    fn_v_WriteTime32(ar, item.firstTime);
    fn_v_WriteTime32(ar, item.lastTime);
    return ar << item.attackId;
}

CKArchive& operator>>(CKArchive& ar, CServerAttackItem& item)
{
    // Fields not reached when a read throws then hold defaults, not the previous values.
    item = CServerAttackItem();
    ar.ReadString(item.hostText);
    item.firstTime = fn_i64_ReadTime32(ar);
    item.lastTime = fn_i64_ReadTime32(ar);
    return ar >> item.attackId;
}
