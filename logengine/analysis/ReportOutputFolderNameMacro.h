// Copyright (c) Kurmo Rivex developers.
//
// CReportOutputFolderNameMacroManager: expands the %macro% tokens that users
// type into report folders, e-mail texts and log-file paths: the project and
// profile names and parts of three dates (log start, log end, generation),
// each shiftable by whole days. Also the macro table (names, menu commands
// and captions) that the settings pages offer. CFolderMacroContext is what
// an expansion reads of the run (the statistics manager implements it).
//
// Each user owns its object; nothing is shared. The table lookups are pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/KContainers.h"

// What the run-dependent macros read: the statistics manager's first and
// last time and its project's and profile's names. The report driver hands
// one for its run; log paths are expanded without one.
class CFolderMacroContext {
public:
    virtual ~CFolderMacroContext();
    // Engine times (KTime.h) of the first and last logged data.
    virtual int64_t mfn_i64_GetLogStartTime() const = 0;
    virtual int64_t mfn_i64_GetLogEndTime() const = 0;
    virtual std::string mfn_s_GetProjectName() const = 0;
    virtual std::string mfn_s_GetProfileName() const = 0;
};

class CReportOutputFolderNameMacroManager {
public:
    // Both tables empty; no context; generation time from the clock.
    CReportOutputFolderNameMacroManager();
    virtual ~CReportOutputFolderNameMacroManager();

    // Expands the %name% tokens of text into result (emptied first):
    //  - a token is the text between two '%'; a '%' with no partner, and
    //    the rest after it, are copied; a token holding a character other
    //    than an ASCII letter, digit, '_', '.' or a sign keeps its first '%'
    //    as text and scanning goes on after that '%';
    //  - a token may end in a signed day offset ("+1", "-2"); on
    //    logstartdate, logenddate and generationdate (or alone) it shifts
    //    the start, end or generation time of every later macro and writes
    //    nothing; after any other name it is ignored;
    //  - names are matched without case; unknown names and empty tokens
    //    write nothing;
    //  - with replaceNameChars the project and profile names pass through
    //    fn_s_GetValidFileName(name, ".") (no "/" survives, so a name cannot
    //    reach another folder); expansions are never expanded again;
    //  - one trailing "/" is removed from the result (a lone "/" stays).
    // False after an "ERROR!" line when a start, end or name macro needs the
    // context and m_pContext is null; result then holds the text expanded
    // so far. Never throws except std::bad_alloc.
    bool mfn_b_CompileFolderMacro(const std::string& text, std::string& result, bool replaceNameChars);

    // The macro's name (".gd" form for the generation group); "" for an
    // unknown id. Fills the tables when they are empty.
    std::string mfn_s_GetMacroName(int id);
    // Fill the name table, then the id table from it (exact lower case; the
    // ".gd" names also without ".gd", "generationtime" as 5).
    void mfn_v_InitMacroNameMap();
    void mfn_v_InitMacroIDMap();

    // Uses time as the generation time (engine seconds) instead of the
    // clock; std::nullopt returns to the clock. For tests and reruns.
    void mfn_v_SetGenerationTime(std::optional<int64_t> time) { m_optGenerationTime = time; }

    // Not owned; must outlive every expansion. Null: no run context.
    const CFolderMacroContext* m_pContext = nullptr;

private:
    khash_map<int32_t, std::string> m_mapName;
    khash_map<std::string, int32_t> m_mapID;
    std::optional<int64_t> m_optGenerationTime;
};
