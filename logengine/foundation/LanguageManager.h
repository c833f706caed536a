// Copyright (c) Kurmo Rivex developers.
//
// Language files and the process-wide language manager.
//
// A language file ("krvx*.lng" in the "language" folder of the program
// folder) is a byte-oriented text file: an "[info]" section naming the
// language ("lang name", "author", "version", "krvx ver", "charset"), then
// sections of "English text=translation" lines. Section names and English
// texts match without regard to ASCII case; lines starting with ";" are
// comments; translations may hold the escapes \a \b \t \n \v \f \r \" \' \\,
// decoded when a translation is returned. An empty English text makes the
// whole file unreadable.
//
// The manager lists the language files once, loads one language at a time
// and translates texts: with no language, or no entry, a lookup returns the
// English text itself, so the program works without any language file. It
// also spells GB2312 Chinese text in pinyin.
//
// Thread-safety: CLangItemInfo and CLangData are plain values, used by one
// thread at a time. CLanguageManager may be used from any thread: the current
// language is an immutable CLangData swapped atomically, so a lookup sees the
// old or the new language whole; the list is guarded by a lock; the pinyin
// map is built once (std::call_once). Failures are logged as "ERROR!" lines
// with an empty message; nothing here throws except std::bad_alloc.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/KContainers.h"

class CKFile;

// The description of one language file.
class CLangItemInfo {
public:
    // Opens path ("rb"), reads its info section, sets m_sFile to path and
    // closes the file. False (logged) when the file cannot be opened or has
    // no info section.
    bool mfn_b_ReadFromFile(const char* path);
    // Empties the fields, skips to the section named "info" and reads its
    // entries up to the next section header, the end of the file or an
    // empty key. False (logged) when the file ends before an "info" header.
    // "lang name" must be UTF-8; a malformed name is read as "".
    // REQUIRES: file is open.
    bool mfn_b_ReadFromFile(CKFile& file);
    void mfn_v_Clear();

    std::string m_sLangName;  // "lang name": the name the language is selected by
    std::string m_sAuthor;    // "author"
    std::string m_sVersion;   // "version"
    std::string m_sKrvxVer;   // "krvx ver": the program version the file was made for
    std::string m_sFile;      // the path it was read from
    std::string m_sCharset;   // "charset", such as "GB2312"
};

// One loaded language.
class CLangData {
public:
    CLangData() = default;
    virtual ~CLangData() = default;

    // Empties the data, then reads the whole file. False when the file cannot
    // be opened, has no info section, or holds an empty key after it; the
    // data is then incomplete and must not be used.
    bool mfn_b_ReadFromFile(const char* path);
    // True with the decoded translation of text in section in out; false
    // (out unchanged) when the section or the entry is missing. NULL is "".
    bool mfn_b_GetString(const char* section, const char* text, std::string& out) const;

    const CLangItemInfo& mfn_x_GetInfo() const { return m_info; }

private:
    using CSection = khash_map<std::string, std::string>;  // lower-case text -> stored translation

    CLangItemInfo m_info;
    khash_map<std::string, CSection> m_sections;  // lower-case name -> section
};

class CLanguageManager {
public:
    CLanguageManager();
    virtual ~CLanguageManager();
    CLanguageManager(const CLanguageManager&) = delete;
    CLanguageManager& operator=(const CLanguageManager&) = delete;

    // Lists the "krvx*.lng" files of folder (names matched without regard to
    // case) and rebuilds the list from their info sections, sorted by
    // language name (bytes, stable). Files without an info section are left
    // out. False (logged, list unchanged) for an empty folder name, a folder
    // that cannot be listed or one without language files. The current
    // language is not touched.
    bool mfn_b_LoadLangInfo(const char* folder);
    // Replaces names with the language names of the list, in list order.
    void mfn_v_GetLangNameList(kvector<std::string>& names) const;
    // Selects the first listed language whose name equals name without
    // regard to ASCII case. False without a log line when none matches.
    bool mfn_b_SetCurLangByName(const char* name);
    // Selects the language of list entry index; false (logged) when index is
    // outside the list.
    bool mfn_b_SetCurLang(int index);
    // Loads file and makes it the current language. On failure (logged) the
    // previous language, or none, stays current.
    bool mfn_b_SetCurLang(const char* file);
    // No language current: every text is its English original.
    void mfn_v_UseEnglishTexts() { m_pCurLang.store(nullptr); }

    // The current language's name; "" when none is loaded.
    std::string mfn_s_GetCurLangName() const;
    // Copies the current language's description into info; false (logged,
    // info unchanged) when no language is loaded.
    bool mfn_b_GetCurLangInfo(CLangItemInfo& info) const;

    // The translation of text in section of the current language; text
    // itself when there is none. Never fails. NULL is "".
    std::string mfn_s_GetString(const char* section, const char* text) const;
    // True when a language is current and its charset is exactly "GB2312".
    bool mfn_b_IsGB2312() const;
    // text with every GB2312 character of the pinyin table replaced by its
    // syllable, capitalised and separated from what precedes it by a blank
    // ("\xB1\xB1\xBE\xA9" gives "Bei Jing"). Unchanged when a GB2312
    // language is current or the text is shorter than two bytes.
    std::string mfn_s_ConvertGB2312Str(const std::string& text);
    // Builds the pinyin map, once; later calls do nothing.
    void mfn_v_BuildGB2312Map();

private:
    // Built once under m_gb2312Once, read-only afterwards: the syllable row
    // of each two-byte character (both bytes 0xA0 to 0xFE), -1 for none.
    std::once_flag m_gb2312Once;
    kvector<int16_t> m_arGB2312Map;

    // Guarded by m_listLock.
    mutable std::mutex m_listLock;
    kvector<CLangItemInfo> m_arLangList;

    // Replaced whole by mfn_b_SetCurLang; never modified in place.
    std::atomic<std::shared_ptr<const CLangData>> m_pCurLang;
};

// The single manager, created on first use and destroyed at process exit.
CLanguageManager* fn_p_GetLanguageManager();
