// Copyright (c) Kurmo Rivex developers.
#include "foundation/LanguageManager.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "foundation/CharsetUtil.h"
#include "foundation/EventLog.h"
#include "foundation/KFile.h"
#include "foundation/PinyinTable.h"
#include "foundation/StringUtil.h"

namespace {

// Result codes of fn_i_ReadLangKeyValue. Only kReadOk delivers a usable entry. The [info] reader
// stops at any other code, while CLangData tells them apart: a following section continues the
// load, end of file completes it and an empty key fails it.
constexpr int kReadOk = 0;
constexpr int kReadEmptyKey = -1;
constexpr int kReadSectionFollows = -7;
constexpr int kReadEndOfFile = -8;

constexpr int kGbFirst = 160;  // both bytes of a table character lie in 160..254
constexpr int kGbLast = 254;
// 254 - 160 + 1 = 95 values per byte, so the character map has 95 * 95 = 9025 slots.
constexpr int kGbSpan = kGbLast - kGbFirst + 1;

// Changes A-Z only, whatever the locale; all other bytes, including those of multi-byte characters
// above 127, pass through as they are.
char fn_c_Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string fn_s_Lower(const char* text) {
    std::string out = text ? text : "";
    for (char& c : out) c = fn_c_Lower(c);
    return out;
}

bool fn_b_EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fn_c_Lower(a[i]) != fn_c_Lower(b[i])) return false;
    return true;
}

// Skips to the next "[" and reads the name up to the next "]".
bool fn_b_ReadLangSection(CKFile& file, std::string& name) {
    FILE* stream = file.m_pStream;
    // An int, not a char, so that EOF stays distinct from a data byte of 255.
    int c;
    while ((c = std::getc(stream)) != EOF && c != '[') {
    }
    if (c == EOF) return false;
    std::string gathered;
    while ((c = std::getc(stream)) != EOF && c != ']') gathered += static_cast<char>(c);
    // A name without its closing "]" counts as no section, and the caller's name keeps its old
    // value.
    if (c == EOF) return false;
    name = fn_s_Trim(gathered);
    return true;
}

// One "key=value" entry; see the kRead... codes.
int fn_i_ReadLangKeyValue(CKFile& file, std::string& key, std::string& value) {
    FILE* stream = file.m_pStream;
    key.clear();
    value.clear();
    // A ";" opens a comment only as the first character of a line. A space or tab before it clears
    // this flag, and the ";" then becomes part of the key.
    bool lineStart = true;
    int c = std::getc(stream);
    for (;;) {
        // Key text gathered before the end of the file without a "=" is dropped. A value cut off
        // by the end of the file is still returned as an entry, and the next call reports the end.
        if (c == EOF) return kReadEndOfFile;
        if (c == ';' && lineStart) {
            while ((c = std::getc(stream)) != EOF && c != '\n') {
            }
            // The comment loop has consumed the line break, so the next character starts a line
            // again; key text left from earlier lines without a "=" is discarded.
            key.clear();
            lineStart = true;
        } else if (c == '=') {
            break;
        } else if (c == '[') {
            // The bracket goes back to the stream because fn_b_ReadLangSection looks for it;
            // without this the next section would be skipped.
            std::ungetc(c, stream);
            return kReadSectionFollows;
        } else if (c < 32 || c >= 128) {
            lineStart = c == '\r' || c == '\n';  // control and non-ASCII bytes never reach a key
        } else {
            key += static_cast<char>(c);
            lineStart = false;
        }
        c = std::getc(stream);
    }
    while ((c = std::getc(stream)) != EOF && c != '\r' && c != '\n') value += static_cast<char>(c);
    // The value ran to the end of its line, so "a=b=[c]" gives key "a" and value "b=[c]". With CR
    // LF line ends the LF is left over, and the next call passes it as a control byte that keeps
    // the line start.
    key = fn_s_Trim(key);
    value = fn_s_Trim(value);
    return key.empty() ? kReadEmptyKey : kReadOk;
}

// Decodes the escapes of a stored translation in place. A translation ending
// in an escape-starting backslash stays exactly as stored.
void fn_v_DecodeLangStr(std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // Returns before the swap, which is what leaves the whole text undecoded, earlier escapes
        // included. A doubled backslash at the end does not get here, since the pair is consumed
        // together.
        if (i + 1 == text.size()) return;
        const char next = text[++i];
        switch (next) {
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'v': out += '\v'; break;
            case 'f': out += '\f'; break;
            case 'r': out += '\r'; break;
            case '"':
            case '\'':
            case '\\': out += next; break;
            default:
                // An unknown escape keeps its backslash, so "\q" stays "\q".
                out += '\\';
                out += next;
        }
    }
    text.swap(out);
}

// "krvx*.lng" without regard to case.
bool fn_b_IsLangFileName(const std::string& name) {
    // The minimum of 8 keeps prefix and suffix from overlapping; "krvx.lng" is the shortest match.
    return name.size() >= 8 && fn_b_EqualNoCase(name.substr(0, 4), "krvx") &&
           fn_b_EqualNoCase(name.substr(name.size() - 4), ".lng");
}

// Listing order: without regard to case, then by bytes.
bool fn_b_ListedBefore(const std::string& a, const std::string& b) {
    const std::string la = fn_s_Lower(a.c_str());
    const std::string lb = fn_s_Lower(b.c_str());
    // The byte comparison breaks ties between names that differ only in case, so their order does
    // not depend on the directory's.
    return la != lb ? la < lb : a < b;
}

}  // namespace

// ---------------------------------------------------------------- CLangItemInfo

void CLangItemInfo::mfn_v_Clear() { *this = CLangItemInfo(); }

bool CLangItemInfo::mfn_b_ReadFromFile(const char* path) {
    CKFile file;
    if (!file.mfn_b_Open(path ? path : "", "rb")) {
        KLOG_ERROR("");
        return false;
    }
    if (!mfn_b_ReadFromFile(file)) return false;
    // Set after the read, because the stream overload clears the whole record first and knows no
    // path.
    m_sFile = path;
    file.mfn_v_Close();
    return true;
}

bool CLangItemInfo::mfn_b_ReadFromFile(CKFile& file) {
    // Sections ahead of [info] are read past and not returned to. When [info] ends at another
    // section, the stream is left on that section's "[", from which CLangData::mfn_b_ReadFromFile
    // continues.
    mfn_v_Clear();
    std::string name;
    do {
        if (!fn_b_ReadLangSection(file, name)) {
            KLOG_ERROR("");
            return false;
        }
    } while (fn_s_Lower(name.c_str()) != "info");

    std::string key, value;
    while (fn_i_ReadLangKeyValue(file, key, value) == kReadOk) {
        key = fn_s_Lower(key.c_str());
        if (key == "lang name")
            m_sLangName = CCharsetUtil::mfn_s_UTF8ToAnsi(value);
        else if (key == "author")
            m_sAuthor = value;
        else if (key == "version")
            m_sVersion = value;
        else if (key == "krvx ver")
            m_sKrvxVer = value;
        else if (key == "charset")
            m_sCharset = value;
    }
    return true;
}

// -------------------------------------------------------------------- CLangData

bool CLangData::mfn_b_ReadFromFile(const char* path) {
    // Old contents go first, so a failed read can leave the object empty or partly filled.
    // CLanguageManager::mfn_b_SetCurLang therefore reads into a new object and publishes it only
    // on success.
    m_sections.clear();
    m_info.mfn_v_Clear();
    CKFile file;
    if (!file.mfn_b_Open(path ? path : "", "rb")) {
        KLOG_ERROR("");
        return false;
    }
    if (!m_info.mfn_b_ReadFromFile(file)) {
        KLOG_ERROR("");
        return false;
    }
    m_info.m_sFile = path;

    std::string name, key, value;
    while (fn_b_ReadLangSection(file, name)) {
        CSection& section = m_sections[fn_s_Lower(name.c_str())];
        section.clear();  // a repeated section replaces the earlier one
        for (;;) {
            const int rc = fn_i_ReadLangKeyValue(file, key, value);
            if (rc == kReadOk) {
                // Keys are stored in lower case to match the lookup in mfn_b_GetString, and a
                // repeated key keeps its last value. Escapes stay undecoded here.
                section[fn_s_Lower(key.c_str())] = value;
            } else if (rc == kReadSectionFollows) {
                break;
            } else if (rc == kReadEndOfFile) {
                return true;
            } else {
                return false;
            }
        }
    }
    // Reached when no further complete section header is found, for example in a file that holds
    // only [info]; that is a valid language without translations.
    return true;
}

bool CLangData::mfn_b_GetString(const char* section, const char* text, std::string& out) const {
    auto sectionIt = m_sections.find(fn_s_Lower(section));
    if (sectionIt == m_sections.end()) return false;
    auto entryIt = sectionIt->second.find(fn_s_Lower(text));
    if (entryIt == sectionIt->second.end()) return false;
    // The stored text is copied and the copy decoded, so the shared data stays unchanged and
    // concurrent lookups do not disturb each other. When nothing is found, out is not touched.
    out = entryIt->second;
    fn_v_DecodeLangStr(out);
    return true;
}

// ------------------------------------------------------------- CLanguageManager

CLanguageManager::CLanguageManager() = default;

CLanguageManager::~CLanguageManager() = default;

bool CLanguageManager::mfn_b_LoadLangInfo(const char* folder) {
    if (!folder || !folder[0]) {
        KLOG_ERROR("");
        return false;
    }
    std::string dir = folder;
    if (dir.back() != '/') dir += '/';

    kvector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code typeError;
        if (fn_b_IsLangFileName(name) && it->is_regular_file(typeError)) names.push_back(name);
    }
    // A listing that broke off midway is rejected even if some names were gathered, and the
    // previous language list stays in place.
    if (ec || names.empty()) {
        KLOG_ERROR("");
        return false;
    }
    std::sort(names.begin(), names.end(), fn_b_ListedBefore);

    kvector<CLangItemInfo> list;
    for (const std::string& name : names) {
        CLangItemInfo info;
        // A file without a readable [info] section is left out but does not fail the load, so the
        // resulting list may be shorter than names, or even empty.
        if (info.mfn_b_ReadFromFile((dir + name).c_str())) list.push_back(std::move(info));
    }
    // The stable sort keeps files with the same language name in file name order, which decides
    // the one mfn_b_SetCurLangByName finds first.
    std::stable_sort(list.begin(), list.end(), [](const CLangItemInfo& a, const CLangItemInfo& b) {
        return a.m_sLangName < b.m_sLangName;
    });

    // The files were parsed before taking the lock, so readers wait only for the swap. The old
    // entries now in list are freed after the lock is released, as list was declared before it.
    std::lock_guard<std::mutex> lock(m_listLock);
    m_arLangList.swap(list);
    return true;
}

void CLanguageManager::mfn_v_GetLangNameList(kvector<std::string>& names) const {
    std::lock_guard<std::mutex> lock(m_listLock);
    names.clear();
    for (const CLangItemInfo& info : m_arLangList) names.push_back(info.m_sLangName);
}

bool CLanguageManager::mfn_b_SetCurLangByName(const char* name) {
    const std::string wanted = name ? name : "";
    std::string file;
    {
        std::lock_guard<std::mutex> lock(m_listLock);
        auto it = std::find_if(m_arLangList.begin(), m_arLangList.end(),
                               [&wanted](const CLangItemInfo& info) { return fn_b_EqualNoCase(info.m_sLangName, wanted); });
        if (it == m_arLangList.end()) return false;
        // The path is copied out so that the language file is loaded without holding the list
        // lock.
        file = it->m_sFile;
    }
    return mfn_b_SetCurLang(file.c_str());
}

bool CLanguageManager::mfn_b_SetCurLang(int index) {
    std::string file;
    {
        std::lock_guard<std::mutex> lock(m_listLock);
        // The index follows the order of mfn_v_GetLangNameList; a reload of the list in between
        // can make it name another language.
        if (index < 0 || static_cast<size_t>(index) >= m_arLangList.size()) {
            KLOG_ERROR("");
            return false;
        }
        file = m_arLangList[static_cast<size_t>(index)].m_sFile;
    }
    return mfn_b_SetCurLang(file.c_str());
}

bool CLanguageManager::mfn_b_SetCurLang(const char* file) {
    auto data = std::make_shared<CLangData>();
    if (!data->mfn_b_ReadFromFile(file)) {
        KLOG_ERROR("");
        return false;
    }
    // The console code page follows the language on Windows; a Linux
    // terminal takes UTF-8 whatever the language, so there is nothing to set.
    m_pCurLang.store(std::move(data));
    return true;
}

std::string CLanguageManager::mfn_s_GetCurLangName() const {
    // The local shared_ptr keeps this language's data alive even if another thread switches
    // languages meanwhile. The other getters rely on the same pattern.
    std::shared_ptr<const CLangData> cur = m_pCurLang.load();
    return cur ? cur->mfn_x_GetInfo().m_sLangName : std::string();
}

bool CLanguageManager::mfn_b_GetCurLangInfo(CLangItemInfo& info) const {
    std::shared_ptr<const CLangData> cur = m_pCurLang.load();
    if (!cur) {
        KLOG_ERROR("");
        return false;
    }
    info = cur->mfn_x_GetInfo();
    return true;
}

std::string CLanguageManager::mfn_s_GetString(const char* section, const char* text) const {
    std::string out;
    std::shared_ptr<const CLangData> cur = m_pCurLang.load();
    if (cur && cur->mfn_b_GetString(section, text, out)) return out;
    // The source text serves as both lookup key and fallback, so a missing translation shows the
    // original, without escape decoding.
    return text ? text : "";
}

bool CLanguageManager::mfn_b_IsGB2312() const {
    std::shared_ptr<const CLangData> cur = m_pCurLang.load();
    return cur && cur->mfn_x_GetInfo().m_sCharset == "GB2312";
}

void CLanguageManager::mfn_v_BuildGB2312Map() {
    // Built on first use and not modified afterwards. Passing through call_once also makes the
    // finished map visible to the calling thread, so mfn_s_ConvertGB2312Str may read it without a
    // lock.
    std::call_once(m_gb2312Once, [this] {
        m_arGB2312Map.assign(static_cast<size_t>(kGbSpan * kGbSpan), -1);
        // In table order: a character under several syllables keeps the last.
        for (int row = 0; row < kPinyinRowCount; ++row) {
            const auto* p = reinterpret_cast<const unsigned char*>(g_arPinyinTable[row].m_pChars);
            // Characters are byte pairs; a zero in either position ends the row, so a lone last
            // byte is ignored.
            for (; p[0] && p[1]; p += 2) {
                if (p[0] < kGbFirst || p[0] > kGbLast || p[1] < kGbFirst || p[1] > kGbLast) continue;
                // Row-major index: bytes 176 and 161 give 16 * 95 + 1 = 1521. The row number has
                // to fit in int16_t, and -1 is reserved for "no syllable".
                m_arGB2312Map[static_cast<size_t>((p[0] - kGbFirst) * kGbSpan + (p[1] - kGbFirst))] =
                    static_cast<int16_t>(row);
            }
        }
    });
}

std::string CLanguageManager::mfn_s_ConvertGB2312Str(const std::string& text) {
    if (mfn_b_IsGB2312() || text.size() < 2) return text;
    mfn_v_BuildGB2312Map();

    std::string out;
    out.reserve(text.size() * 3);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        // The test for the last byte also protects the reads of p[i + 1] below; a lead byte
        // without a partner is copied as it is.
        if (p[i] < 128 || i + 1 == n) {
            out += static_cast<char>(p[i++]);
            continue;
        }
        int row = -1;
        if (p[i] >= kGbFirst && p[i] <= kGbLast && p[i + 1] >= kGbFirst && p[i + 1] <= kGbLast)
            row = m_arGB2312Map[static_cast<size_t>((p[i] - kGbFirst) * kGbSpan + (p[i + 1] - kGbFirst))];
        if (row < 0) {
            out += static_cast<char>(p[i++]);  // the second byte may start the next character
            continue;
        }
        // The space goes before a syllable, not after it: a character read as "ba" between "x" and
        // "y" gives "x Bay".
        if (!out.empty()) out += ' ';
        std::string syllable = g_arPinyinTable[row].m_pSyllable;
        if (!syllable.empty() && syllable[0] >= 'a' && syllable[0] <= 'z')
            syllable[0] = static_cast<char>(syllable[0] - 'a' + 'A');
        out += syllable;
        i += 2;
    }
    return out;
}

CLanguageManager* fn_p_GetLanguageManager() {
    // Created on the first call, with initialization that is thread-safe in C++; callers share
    // this one object and must not delete it.
    static CLanguageManager manager;
    return &manager;
}
