// Copyright (c) Kurmo Rivex developers.
//
// The data initialisation of a start, shared by interactive and batch
// starts, and the configuration save of an interactive exit: where
// "krvx.ml" lies, loading it (or its ".bk" copy), keeping an unreadable
// file aside, migrating an older installation (the version-3 folder, then
// the version-2 data file), and preparing the options, locale and report
// templates. No window is involved: the caller shows what follows.
//
// Thread-safety: GUI thread only, before any analysis runs.
#pragma once

#include <string>

class CLogDataManager;

// The outcome of fn_b_InitDataRoot.
struct CStartupResult {
    std::string m_sConfigPath;   // data folder + "krvx.ml"
    bool m_bLoadFailed = false;  // "krvx.ml" and its ".bk" both failed
    std::string m_sKeptAside;    // where the unreadable "krvx.ml" went, or ""
    bool m_bMigrated = false;    // an older installation was read
};

// "$XDG_DATA_HOME/" ("$HOME/.local/share/" when unset, empty or relative).
std::string fn_s_GetXdgDataHome();

// Steps of the data initialisation up to the hand-over to batch or
// interactive mode: tells root its folders, loads the configuration (".bk"
// copy when the file fails; both failing: the file is renamed aside, the
// root cleared and result.m_bLoadFailed set) or migrates an older
// installation when "krvx.ml" is missing, applies the locale option, loads
// the report templates of the program folder and, when the options hold no
// file types, resets them to their defaults. False only when the data
// folder cannot be had (error line).
bool fn_b_InitDataRoot(CLogDataManager& root, CStartupResult& result);

// Loads path, then path + ".bk". On double failure renames path to
// path + ".corrupt" (or ".corrupt1", ".corrupt2" ... when taken), logs where
// it went (keptAside set), writes "Failed in loading configuration file" and
// clears root. True when one of the two loaded.
bool fn_b_LoadConfiguration(CLogDataManager& root, const std::string& path, std::string& keptAside);

// Reads an older installation into root: the version-3 "krvx.ml" of
// "<xdgDataHome>Kurmo Rivex 3/", else the version-2 file
// "<xdgDataHome>Kurmo Rivex 2/krvx.dat" through the version-2 import. True
// when one was found and read; otherwise root is cleared.
bool fn_b_MigrateOlderInstallation(CLogDataManager& root, const std::string& xdgDataHome);

// The save of an interactive exit: copies "krvx.ml" (when it exists) over
// its ".bk" copy, then writes root to path. False when the save fails.
bool fn_b_SaveConfigOnExit(CLogDataManager& root, const std::string& path);
