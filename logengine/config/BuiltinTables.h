// Copyright (c) Kurmo Rivex developers.
//
// Builders of the built-in recognition tables of the global options. Each
// takes the list it fills. All but the search-engine builder empty the list
// first; the search-engine builder merges its rows into what is there. The
// rows are added with the merging helpers of RecognitionRecords.h, then the
// list is sorted stably by name (fn_b_AgentNameLess), except the file types,
// which keep their fixed order of six groups. New entries carry id 0 (the
// search engines: ids from the generator).
//
// Not thread-safe (the search-engine builder draws ids).
#pragma once

#include <cstddef>
#include <string_view>

#include "config/RecognitionRecords.h"

// The six file-type groups, "Page Files" to "Flash Files".
void fn_v_InitDefaultFileTypes(CFileTypeList& list);
// Agent list 3: the server-attack signatures.
void fn_v_InitDefaultServerAttacks(CAgentList& list);
void fn_v_InitDefaultSearchEngines(CSearchEngineList& list);
// Agent list 0.
void fn_v_InitDefaultOSList(CAgentList& list);
// Agent list 2.
void fn_v_InitDefaultBrowsers(CAgentList& list);
// Agent list 1.
void fn_v_InitDefaultSpiders(CAgentList& list);
// Agent list 4.
void fn_v_InitDefaultMobileDevices(CAgentList& list);
// Agent list 5.
void fn_v_InitDefaultLanguages(CAgentList& list);

// The rows of today's systems, browsers, apps, crawlers, feed readers and
// devices (agent lists 0, 1, 2 and 4) and search engines, which the builders
// above include. The options load merges them into the lists of files
// older than the version that brought them, by name: the user's own entries
// and patterns stay, entries of the same name gain the new patterns.
// Lists without such rows (3, 5) are left alone.
void fn_v_AddCurrentAgentRows(int32_t agentList, CAgentList& list);
// The rows of a later version alone (scanners, monitors, newer crawlers);
// fn_v_AddCurrentAgentRows includes them.
void fn_v_AddLaterAgentRows(int32_t agentList, CAgentList& list);
void fn_v_AddCurrentSearchEngines(CSearchEngineList& list);

// Renames engines of a list that the built-in table once named by their
// domain ("duckduckgo.com") to their names today, unless the list holds the
// new name already.
void fn_v_RenameSearchEngines(CSearchEngineList& list);

// Whether a referring site (lower-cased, "scheme://host") whose text from
// keyStart to keyEnd matched an engine's host key is that engine's search:
// false for its maker's other services under the same domain (mail.*,
// docs.*, maps.*, outlook.live.com, www.msn.com ...) and for app referrers
// ("android-app://...") other than the engines' search apps; true for
// anything the built-in host rows do not name.
bool fn_b_IsSearchHost(std::string_view site, size_t keyStart, size_t keyEnd);

// Host keys of two built-in search-engine rows, which the options load
// merges into older files and the image-search lookup looks for: the
// specification of "Bing" and that of "Google Image Search".
extern const char* const kBingHostKey;
extern const char* const kImageSearchHostKey;
