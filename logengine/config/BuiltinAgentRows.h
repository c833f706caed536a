// Copyright (c) Kurmo Rivex developers.
//
// Internal to the built-in agent tables (Builtin*.cpp): the row type of
// their tables and the two steps every agent builder shares. Not part of
// the options' interface; callers use BuiltinTables.h.
//
// Not thread-safe.
#pragma once

#include <span>

#include "config/RecognitionRecords.h"

// One table row: the entry's name, one pattern, and the home page (NULL
// for none). Rows of one name merge into one entry.
struct SAgentRow {
    const char* pszName;
    const char* pszPattern;
    const char* pszURL = nullptr;
};

// Adds the rows in order with fn_v_AddAgentSpecialData.
void fn_v_AddAgentRows(CAgentList& list, std::span<const SAgentRow> rows);

// Sorts the list stably by name, ignoring ASCII case (fn_b_AgentNameLess).
void fn_v_SortAgentList(CAgentList& list);
