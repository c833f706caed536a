// Copyright (c) Kurmo Rivex developers.
//
// Ready-made filter conditions: the preset groups that the filter editor's
// Template menu adds and that the sample project's profiles carry, and the
// building of a nested AND chain from a list of conditions (each condition
// inside the one before). No GUI; plain values, thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "config/FilterItem.h"
#include "config/RecognitionRecords.h"

class CFilterNode;

// The presets in menu order; the editor's command id is 41000 + preset.
enum EFilterPreset : int32_t {
    FILTERPRESET_INVALID_ACTIVITY = 0,  // spiders, errors and stolen objects
    FILTERPRESET_SPIDERS = 1,
    FILTERPRESET_ERRORS = 2,
    FILTERPRESET_STOLEN_OBJECTS = 3,
    FILTERPRESET_LOCAL_IP = 4,
    FILTERPRESET_EUROPE_ASIA = 5,
    FILTERPRESET_GOOGLE_ORDER = 6,  // the one visit-filter preset
    FILTERPRESET_COUNT = 7,
};

// True for the preset of the visit filter; false for the others and for
// numbers outside the table.
bool fn_b_IsVisitorFilterPreset(int32_t preset);

// The conditions of a preset, outermost first; empty for a number outside
// the table. fileTypes is the global options' list: the stolen-object
// condition lists -1 (files of no listed type) and every id of it.
std::vector<CFilterItem> fn_x_GetFilterPresetItems(int32_t preset, const CFileTypeList& fileTypes);

// A chain in which each condition lies inside the one before (each node the
// AND-next of the previous one, back links set); null for no items.
std::unique_ptr<CFilterNode> fn_p_BuildAndChain(const std::vector<CFilterItem>& items);
