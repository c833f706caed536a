// Copyright (c) Kurmo Rivex developers.
#include "foundation/LocaleTable.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace {

// Finds locale rows by id, tag or language name, and turns a POSIX locale name or the environment
// into an id. fn_x_FindLocaleInfo first swaps a default id for the environment's locale, then
// relaxes from exact id to shared language to US English. The name functions yield ids, and
// callers pass those back to get a row. The one piece of computed state is the cached environment
// locale; the rest reads kLocales, whose row order decides which territory stands for a language.
// NBSP is the two UTF-8 bytes of U+00A0, so a thousands separator can be longer than one char.
#define NBSP "\xC2\xA0"

// The classic Windows values of each locale. Long month names are the
// nominative forms; the genitive forms some languages use after a day number
// are not modelled.
// clang-format off
constexpr SLocaleInfo kLocales[] = {
    {0x0404, "zh-TW", "Chinese (Taiwan)", 2, 1, "3;0", ".", ",", 1, 2,
     "yyyy/M/d", "yyyy'年'M'月'd'日'", "tt hh:mm:ss",
     {"一月", "二月", "三月", "四月", "五月", "六月", "七月", "八月", "九月", "十月", "十一月", "十二月"},
     {"1月", "2月", "3月", "4月", "5月", "6月", "7月", "8月", "9月", "10月", "11月", "12月"},
     {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"},
     {"週日", "週一", "週二", "週三", "週四", "週五", "週六"}},
    {0x0407, "de-DE", "German (Germany)", 2, 1, "3;0", ",", ".", 1, 1,
     "dd.MM.yyyy", "dddd, d. MMMM yyyy", "HH:mm:ss",
     {"Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August", "September", "Oktober", "November", "Dezember"},
     {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"},
     {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"},
     {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"}},
    {0x0409, "en-US", "English (United States)", 2, 1, "3;0", ".", ",", 1, 0,
     "M/d/yyyy", "dddd, MMMM d, yyyy", "h:mm:ss tt",
     {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"},
     {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
     {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
     {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}},
    {0x040C, "fr-FR", "French (France)", 2, 1, "3;0", ",", NBSP, 1, 1,
     "dd/MM/yyyy", "dddd d MMMM yyyy", "HH:mm:ss",
     {"janvier", "février", "mars", "avril", "mai", "juin", "juillet", "août", "septembre", "octobre", "novembre", "décembre"},
     {"janv.", "févr.", "mars", "avr.", "mai", "juin", "juil.", "août", "sept.", "oct.", "nov.", "déc."},
     {"dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"},
     {"dim.", "lun.", "mar.", "mer.", "jeu.", "ven.", "sam."}},
    {0x0410, "it-IT", "Italian (Italy)", 2, 1, "3;0", ",", ".", 1, 1,
     "dd/MM/yyyy", "dddd d MMMM yyyy", "HH:mm:ss",
     {"gennaio", "febbraio", "marzo", "aprile", "maggio", "giugno", "luglio", "agosto", "settembre", "ottobre", "novembre", "dicembre"},
     {"gen", "feb", "mar", "apr", "mag", "giu", "lug", "ago", "set", "ott", "nov", "dic"},
     {"domenica", "lunedì", "martedì", "mercoledì", "giovedì", "venerdì", "sabato"},
     {"dom", "lun", "mar", "mer", "gio", "ven", "sab"}},
    {0x0411, "ja-JP", "Japanese (Japan)", 2, 1, "3;0", ".", ",", 1, 2,
     "yyyy/MM/dd", "yyyy'年'M'月'd'日'", "H:mm:ss",
     {"1月", "2月", "3月", "4月", "5月", "6月", "7月", "8月", "9月", "10月", "11月", "12月"},
     {"1月", "2月", "3月", "4月", "5月", "6月", "7月", "8月", "9月", "10月", "11月", "12月"},
     {"日曜日", "月曜日", "火曜日", "水曜日", "木曜日", "金曜日", "土曜日"},
     {"日", "月", "火", "水", "木", "金", "土"}},
    {0x0412, "ko-KR", "Korean (Korea)", 2, 1, "3;0", ".", ",", 1, 2,
     "yyyy-MM-dd", "yyyy'년' M'월' d'일' dddd", "tt h:mm:ss",
     {"1월", "2월", "3월", "4월", "5월", "6월", "7월", "8월", "9월", "10월", "11월", "12월"},
     {"1월", "2월", "3월", "4월", "5월", "6월", "7월", "8월", "9월", "10월", "11월", "12월"},
     {"일요일", "월요일", "화요일", "수요일", "목요일", "금요일", "토요일"},
     {"일", "월", "화", "수", "목", "금", "토"}},
    {0x0413, "nl-NL", "Dutch (Netherlands)", 2, 1, "3;0", ",", ".", 1, 1,
     "d-M-yyyy", "dddd d MMMM yyyy", "HH:mm:ss",
     {"januari", "februari", "maart", "april", "mei", "juni", "juli", "augustus", "september", "oktober", "november", "december"},
     {"jan", "feb", "mrt", "apr", "mei", "jun", "jul", "aug", "sep", "okt", "nov", "dec"},
     {"zondag", "maandag", "dinsdag", "woensdag", "donderdag", "vrijdag", "zaterdag"},
     {"zo", "ma", "di", "wo", "do", "vr", "za"}},
    {0x0415, "pl-PL", "Polish (Poland)", 2, 1, "3;0", ",", NBSP, 1, 1,
     "dd.MM.yyyy", "d MMMM yyyy", "HH:mm:ss",
     {"styczeń", "luty", "marzec", "kwiecień", "maj", "czerwiec", "lipiec", "sierpień", "wrzesień", "październik", "listopad", "grudzień"},
     {"sty", "lut", "mar", "kwi", "maj", "cze", "lip", "sie", "wrz", "paź", "lis", "gru"},
     {"niedziela", "poniedziałek", "wtorek", "środa", "czwartek", "piątek", "sobota"},
     {"N", "Pn", "Wt", "Śr", "Cz", "Pt", "So"}},
    {0x0416, "pt-BR", "Portuguese (Brazil)", 2, 1, "3;0", ",", ".", 1, 1,
     "dd/MM/yyyy", "dddd, d' de 'MMMM' de 'yyyy", "HH:mm:ss",
     {"janeiro", "fevereiro", "março", "abril", "maio", "junho", "julho", "agosto", "setembro", "outubro", "novembro", "dezembro"},
     {"jan", "fev", "mar", "abr", "mai", "jun", "jul", "ago", "set", "out", "nov", "dez"},
     {"domingo", "segunda-feira", "terça-feira", "quarta-feira", "quinta-feira", "sexta-feira", "sábado"},
     {"dom", "seg", "ter", "qua", "qui", "sex", "sáb"}},
    {0x0419, "ru-RU", "Russian (Russia)", 2, 1, "3;0", ",", NBSP, 1, 1,
     "dd.MM.yyyy", "d MMMM yyyy 'г.'", "H:mm:ss",
     {"Январь", "Февраль", "Март", "Апрель", "Май", "Июнь", "Июль", "Август", "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"},
     {"янв", "фев", "мар", "апр", "май", "июн", "июл", "авг", "сен", "окт", "ноя", "дек"},
     {"воскресенье", "понедельник", "вторник", "среда", "четверг", "пятница", "суббота"},
     {"Вс", "Пн", "Вт", "Ср", "Чт", "Пт", "Сб"}},
    {0x041D, "sv-SE", "Swedish (Sweden)", 2, 1, "3;0", ",", NBSP, 1, 2,
     "yyyy-MM-dd", "'den 'd MMMM yyyy", "HH:mm:ss",
     {"januari", "februari", "mars", "april", "maj", "juni", "juli", "augusti", "september", "oktober", "november", "december"},
     {"jan", "feb", "mar", "apr", "maj", "jun", "jul", "aug", "sep", "okt", "nov", "dec"},
     {"söndag", "måndag", "tisdag", "onsdag", "torsdag", "fredag", "lördag"},
     {"sö", "må", "ti", "on", "to", "fr", "lö"}},
    {0x0804, "zh-CN", "Chinese (People's Republic of China)", 2, 1, "3;0", ".", ",", 1, 2,
     "yyyy/M/d", "yyyy'年'M'月'd'日'", "H:mm:ss",
     {"一月", "二月", "三月", "四月", "五月", "六月", "七月", "八月", "九月", "十月", "十一月", "十二月"},
     {"1月", "2月", "3月", "4月", "5月", "6月", "7月", "8月", "9月", "10月", "11月", "12月"},
     {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"},
     {"周日", "周一", "周二", "周三", "周四", "周五", "周六"}},
    {0x0809, "en-GB", "English (United Kingdom)", 2, 1, "3;0", ".", ",", 1, 1,
     "dd/MM/yyyy", "dd MMMM yyyy", "HH:mm:ss",
     {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"},
     {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
     {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
     {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}},
    {0x0C0A, "es-ES", "Spanish (Spain)", 2, 1, "3;0", ",", ".", 1, 1,
     "dd/MM/yyyy", "dddd, d' de 'MMMM' de 'yyyy", "H:mm:ss",
     {"enero", "febrero", "marzo", "abril", "mayo", "junio", "julio", "agosto", "septiembre", "octubre", "noviembre", "diciembre"},
     {"ene", "feb", "mar", "abr", "may", "jun", "jul", "ago", "sep", "oct", "nov", "dic"},
     {"domingo", "lunes", "martes", "miércoles", "jueves", "viernes", "sábado"},
     {"dom", "lun", "mar", "mié", "jue", "vie", "sáb"}},
};
// clang-format on

#undef NBSP

// Evaluated by the compiler through the static_assert below. The comparison is a strict "less", so
// two neighbouring rows with the same id would still pass, and fn_p_FindExact would then return
// the first of them.
constexpr bool fn_b_TableIsSortedById() {
    return std::is_sorted(std::begin(kLocales), std::end(kLocales),
                          [](const SLocaleInfo& a, const SLocaleInfo& b) { return a.dwLcid < b.dwLcid; });
}
// The lookups scan from the front and would find exact ids in any order, but the language
// fallbacks take the first hit. Sorting by id puts 0x0409 before 0x0809, so plain "en" means US
// English, and 0x0404 before 0x0804, so plain "zh" means Taiwan.
static_assert(fn_b_TableIsSortedById(), "locale rows must be sorted by id");

// Returns a pointer into the constant table, valid for the whole run, or null when no row has the
// id. It knows nothing of the default ids; fn_x_FindLocaleInfo replaces those first.
const SLocaleInfo* fn_p_FindExact(uint32_t lcid) {
    for (const SLocaleInfo& row : kLocales) {
        if (row.dwLcid == lcid) return &row;
    }
    return nullptr;
}

// Folds A to Z only and does not ask the C library's locale. The bytes of multi-byte UTF-8
// characters pass through unchanged.
char fn_c_Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Walks both texts together and stops at the first difference or at the end of the shorter one.
bool fn_b_EqualNoCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        if (fn_c_Lower(a[i]) != fn_c_Lower(b[i])) return false;
    }
    // Both texts must end at the same place, otherwise a prefix would count as equal: "de" against
    // "de-DE" stops at i = 2 with '-' left in b and gives false.
    return i == a.size() && b[i] == '\0';
}

}  // namespace

// The span refers to the static table and copies nothing, so it may be kept as long as the program
// runs.
std::span<const SLocaleInfo> fn_x_GetLocaleTable() { return std::span<const SLocaleInfo>(kLocales); }

// The result refers to a row of the static table, so callers need not copy it or free it.
const SLocaleInfo& fn_x_FindLocaleInfo(uint32_t lcid) {
    // This must come before the searches: the low 10 bits of 0x400 and 0x800 are 0, which matches
    // no row's language, so both would end up as US English. One substitution is enough, because
    // fn_dw_GetUserDefaultLocale returns the id of a real row.
    if (lcid == 0 || lcid == kLocaleUserDefault || lcid == kLocaleSystemDefault) lcid = fn_dw_GetUserDefaultLocale();
    if (const SLocaleInfo* row = fn_p_FindExact(lcid)) return *row;
    for (const SLocaleInfo& row : kLocales) {
        // The low 10 bits hold the language and the bits above them the variant. For example
        // 0x0C07 & 0x3FF is 0x007, which matches the German row 0x0407, and 0x040A gives 0x00A,
        // which matches the Spanish row 0x0C0A.
        if ((row.dwLcid & 0x3FF) == (lcid & 0x3FF)) return row;
    }
    // Dereferenced without a check, so the 0x0409 row must stay in kLocales.
    return *fn_p_FindExact(kLocaleEnglishUS);
}

// Tries both spellings on a row before moving to the next, so the first matching row wins.
uint32_t fn_dw_GetLocaleIdByName(const std::string& text) {
    std::string tag = text;
    // Only the copy compared with the tags gets its underscores replaced; the language name is
    // compared with the text as given.
    std::replace(tag.begin(), tag.end(), '_', '-');
    for (const SLocaleInfo& row : kLocales) {
        if (fn_b_EqualNoCase(tag, row.pszTag) || fn_b_EqualNoCase(text, row.pszName)) return row.dwLcid;
    }
    // No row has the id 0, so callers can test the result as a condition, as
    // fn_dw_LocaleIdFromPosixName does.
    return 0;
}

// Works from the specific to the general: "de_AT.UTF-8" is cut to "de_AT", which no tag equals,
// and then "de" finds de-DE, 0x0407.
uint32_t fn_dw_LocaleIdFromPosixName(const std::string& posixName) {
    // language[_territory][.codeset][@modifier]
    std::string name = posixName.substr(0, posixName.find_first_of(".@"));
    const size_t underscore = name.find('_');
    const std::string language = name.substr(0, underscore);
    // The codeset is already cut off, so "C.UTF-8" is caught here as "C". An empty language arises
    // from names such as ".UTF-8".
    if (language.empty() || language == "C" || language == "POSIX") return kLocaleEnglishUS;
    // Without a territory there is nothing to match exactly, since the tags in the table all have
    // one.
    if (underscore != std::string::npos) {
        if (uint32_t id = fn_dw_GetLocaleIdByName(name)) return id;
    }
    for (const SLocaleInfo& row : kLocales) {
        // Relies on the tags in the table starting with a two-letter language code; a three-letter
        // code would be cut short here. The first row of the language wins, so "pt_PT" gives
        // pt-BR, 0x0416.
        const std::string rowLanguage(row.pszTag, 2);
        if (fn_b_EqualNoCase(language, rowLanguage.c_str())) return row.dwLcid;
    }
    return kLocaleEnglishUS;
}

uint32_t fn_dw_GetUserDefaultLocale() {
    // The lambda runs during the initialisation of the static, which C++ lets one thread do while
    // others wait. Changes to the environment after the first call have no effect.
    static const uint32_t lcid = [] {
        for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
            const char* value = std::getenv(variable);
            // An empty variable counts as unset and the next one is tried. The first non-empty one
            // decides alone, even if its language is unknown: LC_ALL=C gives US English whatever
            // LANG says.
            if (value != nullptr && *value != '\0') return fn_dw_LocaleIdFromPosixName(value);
        }
        return kLocaleEnglishUS;
    }();
    return lcid;
}
