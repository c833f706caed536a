// Copyright (c) Kurmo Rivex developers.
//
// The program's string table: user-visible texts looked up by their fixed
// numeric ids. The table is a constant array sorted by id (checked at
// compile time); new texts are new rows. Read-only, thread-safe.
#pragma once

#include <cstdint>
#include <string>

// The text with that id; "" for an id the table does not hold.
std::string fn_s_LoadString(uint32_t id);
