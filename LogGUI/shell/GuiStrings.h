// Copyright (c) Kurmo Rivex developers.
//
// The desktop program's own string table: window titles, messages, column
// headings and command prompts, keyed by their fixed numeric ids. Ids the
// table does not hold are looked up in the engine's table
// (foundation/StringTable.h). A command's string is "prompt\nlabel": the
// status-bar prompt, then the toolbar label. Read-only, thread-safe.
#pragma once

#include <cstdint>
#include <string>

// The text of id; "" when neither table holds it.
std::string fn_s_LoadGuiString(uint32_t id);
// The status-bar prompt (text before "\n") or toolbar label (after it) of a
// command string; the whole text when it holds no "\n".
std::string fn_s_GetCommandPrompt(uint32_t id);
std::string fn_s_GetCommandLabel(uint32_t id);

// Ids used by more than one file.
enum EGuiStringID : uint32_t {
    IDS_OLE_INIT_FAILED = 100,
    IDS_LANGUAGE_INIT_FAILED = 103,
    IDS_SOCKETS_INIT_FAILED = 104,
    IDR_MAINFRAME = 128,
    IDS_CONFIRM_DELETE = 134,
    IDS_FILTER_IP_ORDER = 158,
    IDS_SELECT_ITEM_FIRST = 178,
    IDS_SELECT_SCHEDULE_FIRST = 179,
    IDS_INIT_ENGINE = 177,
    IDS_PROJECT_COUNT = 199,
    IDS_CONFIRM_CLEAR_LOGS = 200,
    IDS_PROFILE_COUNT = 201,
    IDS_CREATED_ANALYZE_NOW = 202,
    IDS_COLUMN_NAME = 209,
    IDS_COLUMN_TIME_PERIOD = 210,
    IDS_COLUMN_REPORT_LOCATION = 211,
    IDS_SAMPLE_PROJECT = 229,
    IDS_SAMPLE_SERVER = 230,
    IDS_SAMPLE_PROFILE_VALID = 232,
    IDS_SAMPLE_PROFILE_PHRASE = 233,
    IDS_SAMPLE_PROFILE_GOOGLE = 234,
    IDS_SAMPLE_PROFILE_EUROPE = 235,
    IDS_TITLE_64BIT = 237,
    IDS_APPLICATION_EMPTY = 518,
    IDS_OFFER_SERVICE_INSTALL = 524,
    IDS_PASSWORDS_MISMATCH = 527,
    IDS_SERVICE_INSTALLED = 5043,
    IDS_SERVICE_REMOVED = 5044,
    IDS_CONFIRM_CLEAR_DB = 5058,
    IDS_RETRIEVING_TITLES = 5059,
    IDS_STOPPING_TITLES = 5060,
    IDS_BACKUP_SAVE_FAILED = 5071,
    IDS_RESTORE_LOAD_FAILED = 5072,
    IDS_RESTORE_SUCCEEDED = 5073,
    IDS_BACKUP_SUCCEEDED = 5074,
    IDS_NEW_VERSION_AVAILABLE = 5075,
    IDS_APP_NAME = 57344,
    IDS_READY = 57345,
    IDS_FILTER_BAD_IP = 61160,
    IDS_FILTER_IP_TYPES_DIFFER = 61161,
};

// Command ids of the main window (menus, toolbar, context menu).
enum ECommandID : int32_t {
    ID_NEW = 101,
    ID_BACKUP_CONFIG = 32781,
    ID_RESTORE_CONFIG = 32782,
    ID_PRODUCT_HOMEPAGE = 32783,
    ID_MAKER_HOMEPAGE = 32784,
    ID_OPTION = 32785,
    ID_SCHEDULE = 32786,
    ID_NEW_PROJECT = 32788,
    ID_NEW_PROFILE = 32789,
    ID_EDIT = 32790,
    ID_DELETE = 32791,
    ID_ANALYZE = 32792,
    ID_COPY = 32793,
    ID_HELP_CONTENTS = 32794,
    ID_ANALYZE_ALL = 32795,
    ID_NEW_SCHEDULE_TASK = 32796,
    ID_COLLAPSE_ALL = 32797,
    ID_EXPAND_ALL = 32798,
    ID_ALIGN_COLUMNS = 32799,
    ID_VIEW_REPORT = 32803,
    ID_CLEAR_DATABASE = 32827,
    ID_VIEW_LOGS = 32859,
    ID_SELECT_ALL = 41000,
    ID_TIP_OF_THE_DAY = 42789,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    // Sent by a second interactive start to the running window.
    ID_RESTORE_WINDOW = 1003,
};
