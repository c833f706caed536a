// Copyright (c) Kurmo Rivex developers.
//
// EStatDataType: the kinds of statistics by which the size limiter, the
// analyzer and the report data name the maps of a day. The values are fixed:
// tables from kind to report ids are indexed by them.
#pragma once

#include <cstdint>

// clang-format off
enum EStatDataType : int32_t {
    STATTYPE_VISITORS          = 0,   // client hosts
    STATTYPE_VISITPATHS        = 1,   // visit-path tree
    STATTYPE_USERS             = 2,   // authenticated users
    STATTYPE_URLS              = 3,   // URLs, all file types
    STATTYPE_PAGES             = 4,   // URLs of file type 0
    STATTYPE_DOWNLOADS         = 5,   // URLs of file type 1
    STATTYPE_IMAGES            = 6,   // URLs of file type 2
    STATTYPE_AUDIOFILES        = 7,   // URLs of file type 4
    STATTYPE_VIDEOFILES        = 8,   // URLs of file type 3
    STATTYPE_DIRECTORIES       = 9,
    STATTYPE_EXTENSIONS        = 10,
    STATTYPE_SPIDERS           = 11,
    STATTYPE_BROWSERS          = 12,
    STATTYPE_PLATFORMS         = 13,
    STATTYPE_STOLENOBJECTS     = 14,  // file referrers
    STATTYPE_REFERRINGURLS     = 15,
    STATTYPE_REFERRINGSITES    = 16,
    STATTYPE_TRACKEDFILES      = 17,
    STATTYPE_RESERVED18        = 18,  // 18 to 21: no member
    STATTYPE_RESERVED19        = 19,
    STATTYPE_RESERVED20        = 20,
    STATTYPE_RESERVED21        = 21,
    STATTYPE_URLPARAMETERS     = 22,  // the tracked files' parameter maps
    STATTYPE_SERVERATTACKS     = 23,
    STATTYPE_ERRORS            = 24,
    STATTYPE_WINDOWSERRORS     = 25,
    STATTYPE_CITIES            = 26,  // region records
    STATTYPE_SEARCHPHRASES     = 27,
    STATTYPE_SEARCHKEYWORDS    = 28,
    STATTYPE_CLASSC            = 29,
    STATTYPE_CLASSB            = 30,
    STATTYPE_TOPLEVELDOMAINS   = 31,
    STATTYPE_DOMAINS           = 32,
    STATTYPE_ISPS              = 33,
    STATTYPE_SERVERS           = 34,
    STATTYPE_SITES             = 35,
    STATTYPE_IPPORTS           = 36,
    STATTYPE_COMPUTERS         = 37,
    STATTYPE_HOSTS             = 38,
    STATTYPE_DEPARTMENTS       = 39,
    STATTYPE_FLASHFILES        = 40,  // URLs of file type 5
    STATTYPE_STATUSCODES       = 41,  // errors
    STATTYPE_MOBILEDEVICES     = 42,
    STATTYPE_BROWSERLANGUAGES  = 43,
    STATTYPE_COUNT             = 44,
};
// clang-format on
