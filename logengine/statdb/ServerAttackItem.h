// Copyright (c) Kurmo Rivex developers.
//
// CServerAttackItem: one run of server attacks by one client, kept while the
// attacks keep coming within the visit timeout. An element of the day's
// attack vector; it carries no save flag.
//
// Thread-safety: none.
#pragma once

#include <cstdint>
#include <string>

class CKArchive;

struct CServerAttackItem {
    std::string hostText;   // the client
    int64_t firstTime = 0;  // engine time of the first attack of the run
    int64_t lastTime = 0;   // engine time of the latest one
    int32_t attackId = 0;   // id of the server-attack definition
};

// Form 15: str hostText; time32 firstTime; time32 lastTime; int32 attackId.
// The reader replaces the whole item; throws CKException on a short read or
// a damaged string.
CKArchive& operator<<(CKArchive& ar, const CServerAttackItem& item);
CKArchive& operator>>(CKArchive& ar, CServerAttackItem& item);
