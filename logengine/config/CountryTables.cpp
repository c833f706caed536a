// Copyright (c) Kurmo Rivex developers.
#include "config/CountryTables.h"

#include <array>
#include <iterator>

namespace {

// clang-format off
// Names are today's; the codes and positions stay as stored (YU holds
// Serbia, Montenegro and Kosovo, TP Timor-Leste).
const SCountryEntry kCountries[] = {
    {"--", "Unknown"},  // 0
    {"AF", "Afghanistan"},
    {"AL", "Albania"},
    {"DZ", "Algeria"},
    {"AS", "American Samoa"},
    {"AD", "Andorra"},
    {"AO", "Angola"},
    {"AI", "Anguilla"},
    {"AQ", "Antarctica"},
    {"AG", "Antigua And Barbuda"},
    {"AR", "Argentina"},  // 10
    {"AM", "Armenia"},
    {"AW", "Aruba"},
    {"AU", "Australia"},
    {"AT", "Austria"},
    {"AZ", "Azerbaijan"},
    {"BS", "Bahamas"},
    {"BH", "Bahrain"},
    {"BD", "Bangladesh"},
    {"BB", "Barbados"},
    {"BY", "Belarus"},  // 20
    {"BE", "Belgium"},
    {"BZ", "Belize"},
    {"BJ", "Benin"},
    {"BM", "Bermuda"},
    {"BT", "Bhutan"},
    {"BO", "Bolivia"},
    {"BA", "Bosnia And Herzegowina"},
    {"BW", "Botswana"},
    {"BV", "Bouvet Island"},
    {"BR", "Brazil"},  // 30
    {"IO", "British Indian Ocean Territory"},
    {"BN", "Brunei Darussalam"},
    {"BG", "Bulgaria"},
    {"BF", "Burkina Faso"},
    {"BI", "Burundi"},
    {"KH", "Cambodia"},
    {"CM", "Cameroon"},
    {"CA", "Canada"},
    {"CV", "Cabo Verde"},
    {"KY", "Cayman Islands"},  // 40
    {"CF", "Central African Republic"},
    {"TD", "Chad"},
    {"CL", "Chile"},
    {"CN", "China"},
    {"CX", "Christmas Island"},
    {"CC", "Cocos (Keeling) Islands"},
    {"CO", "Colombia"},
    {"KM", "Comoros"},
    {"CG", "Congo"},
    {"CD", "Congo, The Democratic Republic Of The"},  // 50
    {"CK", "Cook Islands"},
    {"CR", "Costa Rica"},
    {"CI", "Cote D'ivoire"},
    {"HR", "Croatia"},
    {"CU", "Cuba"},
    {"CY", "Cyprus"},
    {"CZ", "Czechia"},
    {"DK", "Denmark"},
    {"DJ", "Djibouti"},
    {"DM", "Dominica"},  // 60
    {"DO", "Dominican Republic"},
    {"TP", "Timor-Leste"},
    {"EC", "Ecuador"},
    {"EG", "Egypt"},
    {"SV", "El Salvador"},
    {"GQ", "Equatorial Guinea"},
    {"ER", "Eritrea"},
    {"EE", "Estonia"},
    {"ET", "Ethiopia"},
    {"FK", "Falkland Islands (Malvinas)"},  // 70
    {"FO", "Faroe Islands"},
    {"FJ", "Fiji"},
    {"FI", "Finland"},
    {"FR", "France"},
    {"GF", "French Guiana"},
    {"PF", "French Polynesia"},
    {"TF", "French Southern Territories"},
    {"GA", "Gabon"},
    {"GM", "Gambia"},
    {"GE", "Georgia"},  // 80
    {"DE", "Germany"},
    {"GH", "Ghana"},
    {"GI", "Gibraltar"},
    {"GR", "Greece"},
    {"GL", "Greenland"},
    {"GD", "Grenada"},
    {"GP", "Guadeloupe"},
    {"GU", "Guam"},
    {"GT", "Guatemala"},
    {"GN", "Guinea"},  // 90
    {"GW", "Guinea-bissau"},
    {"GY", "Guyana"},
    {"HT", "Haiti"},
    {"HM", "Heard Island And Mcdonald Islands"},
    {"VA", "Holy See (Vatican City State)"},
    {"HN", "Honduras"},
    {"HK", "Hong Kong"},
    {"HU", "Hungary"},
    {"IS", "Iceland"},
    {"IN", "India"},  // 100
    {"ID", "Indonesia"},
    {"IR", "Iran, Islamic Republic Of"},
    {"IQ", "Iraq"},
    {"IE", "Ireland"},
    {"IL", "Israel"},
    {"IT", "Italy"},
    {"JM", "Jamaica"},
    {"JP", "Japan"},
    {"JO", "Jordan"},
    {"KZ", "Kazakstan"},  // 110
    {"KE", "Kenya"},
    {"KI", "Kiribati"},
    {"KP", "Korea, Democratic People's Republic Of"},
    {"KR", "Korea, Republic Of"},
    {"KW", "Kuwait"},
    {"KG", "Kyrgyzstan"},
    {"LA", "Lao People's Democratic Republic"},
    {"LV", "Latvia"},
    {"LB", "Lebanon"},
    {"LS", "Lesotho"},  // 120
    {"LR", "Liberia"},
    {"LY", "Libya"},
    {"LI", "Liechtenstein"},
    {"LT", "Lithuania"},
    {"LU", "Luxembourg"},
    {"MO", "Macau"},
    {"MK", "North Macedonia"},
    {"MG", "Madagascar"},
    {"MW", "Malawi"},
    {"MY", "Malaysia"},  // 130
    {"MV", "Maldives"},
    {"ML", "Mali"},
    {"MT", "Malta"},
    {"MH", "Marshall Islands"},
    {"MQ", "Martinique"},
    {"MR", "Mauritania"},
    {"MU", "Mauritius"},
    {"YT", "Mayotte"},
    {"MX", "Mexico"},
    {"FM", "Micronesia, Federated States Of"},  // 140
    {"MD", "Moldova, Republic Of"},
    {"MC", "Monaco"},
    {"MN", "Mongolia"},
    {"MS", "Montserrat"},
    {"MA", "Morocco"},
    {"MZ", "Mozambique"},
    {"MM", "Myanmar"},
    {"NA", "Namibia"},
    {"NR", "Nauru"},
    {"NP", "Nepal"},  // 150
    {"NL", "Netherlands"},
    {"AN", "Netherlands Antilles"},
    {"NC", "New Caledonia"},
    {"NZ", "New Zealand"},
    {"NI", "Nicaragua"},
    {"NE", "Niger"},
    {"NG", "Nigeria"},
    {"NU", "Niue"},
    {"NF", "Norfolk Island"},
    {"MP", "Northern Mariana Islands"},  // 160
    {"NO", "Norway"},
    {"OM", "Oman"},
    {"PK", "Pakistan"},
    {"PW", "Palau"},
    {"PS", "Palestinian Territory, Occupied"},
    {"PA", "Panama"},
    {"PG", "Papua New Guinea"},
    {"PY", "Paraguay"},
    {"PE", "Peru"},
    {"PH", "Philippines"},  // 170
    {"PN", "Pitcairn"},
    {"PL", "Poland"},
    {"PT", "Portugal"},
    {"PR", "Puerto Rico"},
    {"QA", "Qatar"},
    {"RE", "Reunion"},
    {"RO", "Romania"},
    {"RU", "Russian Federation"},
    {"RW", "Rwanda"},
    {"SH", "Saint Helena"},  // 180
    {"KN", "Saint Kitts And Nevis"},
    {"LC", "Saint Lucia"},
    {"PM", "Saint Pierre And Miquelon"},
    {"VC", "Saint Vincent And The Grenadines"},
    {"WS", "Samoa"},
    {"SM", "San Marino"},
    {"ST", "Sao Tome And Principe"},
    {"SA", "Saudi Arabia"},
    {"SN", "Senegal"},
    {"SC", "Seychelles"},  // 190
    {"SL", "Sierra Leone"},
    {"SG", "Singapore"},
    {"SK", "Slovakia"},
    {"SI", "Slovenia"},
    {"SB", "Solomon Islands"},
    {"SO", "Somalia"},
    {"ZA", "South Africa"},
    {"GS", "South Georgia And The South Sandwich Islands"},
    {"ES", "Spain"},
    {"LK", "Sri Lanka"},  // 200
    {"SD", "Sudan"},
    {"SR", "Suriname"},
    {"SJ", "Svalbard And Jan Mayen"},
    {"SZ", "Eswatini"},
    {"SE", "Sweden"},
    {"CH", "Switzerland"},
    {"SY", "Syrian Arab Republic"},
    {"TW", "Taiwan"},
    {"TJ", "Tajikistan"},
    {"TZ", "Tanzania, United Republic Of"},  // 210
    {"TH", "Thailand"},
    {"TG", "Togo"},
    {"TK", "Tokelau"},
    {"TO", "Tonga"},
    {"TT", "Trinidad And Tobago"},
    {"TN", "Tunisia"},
    {"TR", "Turkey"},
    {"TM", "Turkmenistan"},
    {"TC", "Turks And Caicos Islands"},
    {"TV", "Tuvalu"},  // 220
    {"UG", "Uganda"},
    {"UA", "Ukraine"},
    {"AE", "United Arab Emirates"},
    {"GB", "United Kingdom"},
    {"US", "United States"},
    {"UM", "United States Minor Outlying Islands"},
    {"UY", "Uruguay"},
    {"UZ", "Uzbekistan"},
    {"VU", "Vanuatu"},
    {"VE", "Venezuela"},  // 230
    {"VN", "Viet Nam"},
    {"VG", "Virgin Islands, British"},
    {"VI", "Virgin Islands, U.s."},
    {"WF", "Wallis And Futuna"},
    {"EH", "Western Sahara"},
    {"YE", "Yemen"},
    {"YU", "Serbia"},
    {"ZM", "Zambia"},
    {"ZR", "Zaire"},
    {"ZW", "Zimbabwe"},  // 240
    {"EU", "Europe"},
    {"AP", "Asia/Pacific Region"},
};

// Row position is the region id minus 1000, and fn_p_GetRegionName relies on that, so a new region
// goes at the end and kLastRegionID rises with it. The code lists are cut at fixed widths: two
// letters, one blank, no blank at either end. A second blank or a one-letter code would shift
// every later code of that row. A code matched by no searchable country row is skipped without any
// message, so a typing error shows only as a country without a region.
const SRegionEntry kRegions[] = {
    {1000, "Unknown", ""},
    {1001, "North America", "CA US"},
    {1002, "Central America", "AG BS BB CU DM DO GD HT JM KN LC VC TT BZ CR SV GT HN MX NI PA"},
    {1003, "South America", "AR BO BR CL CO EC GY PY PE SR UY VE"},
    {1004, "Africa", "DZ TD DJ EG ER ET LY ML MR MA NE SO SD TN BJ BF BI CM CV CF CG GQ GA GM GH GN GW CI KE LR NG RW ST SN SC SL TZ TG UG ZR AO BW KM LS MG MW MU MZ NA ZA SZ ZM ZW"},
    {1005, "Asia", "BD BT IN MV NP PK LK CN TW JP KP KR BN KH ID LA MY MM PH SG TH VN MN KZ KG TJ TM UZ AF BH IR IQ JO KW LB OM QA SA SY TR AE YE"},
    {1006, "West Europe", "DK FI IS NO SE IE GB AD FR MC BE LU NL PT ES CY GR IT MT SM VA AT DE LI CH"},
    {1007, "East Europe", "AL BA BG HR CZ HU MK PL RO SK SI YU BY EE LV LT MD RU UA AM AZ GE"},
    {1008, "Oceania", "AU FJ KI MH FM NR NZ PW PG SB TO TV VU EH"},
};

// Chinese names as GB2312 bytes: the reports write them in that charset.
const SProvinceEntry kProvinces[] = {
    {"Beijing", "\xb1\xb1\xbe\xa9"},
    {"Heilongjiang", "\xba\xda\xc1\xfa\xbd\xad"},
    {"Nei Mongol", "\xc4\xda\xc3\xc9\xb9\xc5"},
    {"Tianjin", "\xcc\xec\xbd\xf2"},
    {"Shanghai", "\xc9\xcf\xba\xa3"},
    {"Chongqing", "\xd6\xd8\xc7\xec"},
    {"Jilin", "\xbc\xaa\xc1\xd6"},
    {"Liaoning", "\xc1\xc9\xc4\xfe"},
    {"Hebei", "\xba\xd3\xb1\xb1"},
    {"Henan", "\xba\xd3\xc4\xcf"},
    {"Hubei", "\xba\xfe\xb1\xb1"},
    {"Shaanxi", "\xc9\xc2\xce\xf7"},
    {"Shanxi", "\xc9\xbd\xce\xf7"},
    {"Guangdong", "\xb9\xe3\xb6\xab"},
    {"Guangxi", "\xb9\xe3\xce\xf7"},
    {"Anhui", "\xb0\xb2\xbb\xd5"},
    {"Shandong", "\xc9\xbd\xb6\xab"},
    {"Zhejiang", "\xd5\xe3\xbd\xad"},
    {"Jiangsu", "\xbd\xad\xcb\xd5"},
    {"Fujian", "\xb8\xa3\xbd\xa8"},
    {"Jiangxi", "\xbd\xad\xce\xf7"},
    {"Yunnan", "\xd4\xc6\xc4\xcf"},
    {"Guizhou", "\xb9\xf3\xd6\xdd"},
    {"Sichuan", "\xcb\xc4\xb4\xa8"},
    {"Gansu", "\xb8\xca\xcb\xe0"},
    {"Sinkiang", "\xd0\xc2\xbd\xae"},
    {"Tibet", "\xce\xf7\xb2\xd8"},
    {"Qinghai", "\xc7\xe0\xba\xa3"},
    {"Hunan", "\xba\xfe\xc4\xcf"},
    {"Hainan", "\xba\xa3\xc4\xcf"},
    {"Ningxia", "\xc4\xfe\xcf\xc4"},
};
// clang-format on

static_assert(std::size(kCountries) == kCountryCount);
// 1008 - 1000 + 1 gives 9 rows. This proves the count only: two swapped rows would still compile,
// and fn_p_GetRegionName would then answer with the wrong name.
static_assert(std::size(kRegions) == kLastRegionID - kFirstRegionID + 1);
// Keeps kProvinceCount equal to the table's length, so that a loop bounded by the constant stays
// inside the span from fn_x_GetProvinceTable.
static_assert(std::size(kProvinces) == kProvinceCount);

// Region of every country index, worked out once from the regions' code lists.
const std::array<int32_t, kCountryCount>& fn_x_RegionOfCountry() {
    // The lambda runs on the first call only, and the language makes threads that arrive meanwhile
    // wait for it to finish. After that the table is only read, so no lock is needed. The lambda
    // may call fn_i_GetCountryIndex because that function reads kCountries alone and never comes
    // back here.
    static const std::array<int32_t, kCountryCount> table = [] {
        // The braces set every element to 0, which is the answer for a country that no region
        // lists. Greenland, index 85, is one of these: "GL" stands in no row of kRegions.
        std::array<int32_t, kCountryCount> regions{};
        // Regions are taken in id order and each one overwrites what it finds, so a code listed
        // under two regions would end up with the higher id.
        for (const SRegionEntry& region : kRegions) {
            // The view shrinks from the front until fewer than two characters are left. The empty
            // list of region 1000 fails the test at once, so no country is ever given the id 1000.
            for (std::string_view codes = region.m_pszCountries; codes.size() >= 2;) {
                // For "CA US" the first pass looks up "CA" and gets 38, the second looks up "US"
                // and gets 225; both elements then receive 1001.
                const int32_t index = fn_i_GetCountryIndex(codes.substr(0, 2));
                // An unknown code gives -1, which the cast would turn into a huge index far
                // outside the array, so the test has to come first.
                if (index >= 0) regions[static_cast<size_t>(index)] = region.m_iID;
                // Drops the code and the blank after it, or the code alone when it is the last
                // one. "CA US" has 5 characters: 3 go and leave "US", then 2 go and leave nothing.
                // Removing 3 from the last two characters would be undefined behaviour.
                codes.remove_prefix(codes.size() > 2 ? 3 : 2);
            }
        }
        // Returned by value into the static, so the working array does not outlive the lambda and
        // no caller sees a half-filled table.
        return regions;
    }();
    // The reference stays valid until the program ends, as the array has static storage.
    return table;
}

}  // namespace

// The span looks straight at the static array, without a copy. It and the texts it leads to can be
// kept for the whole run, and nobody has to free them.
std::span<const SCountryEntry> fn_x_GetCountryTable() { return kCountries; }

// Row 0 is the "Unknown" region 1000, so a caller that wants only real regions starts at row 1.
std::span<const SRegionEntry> fn_x_GetRegionTable() { return kRegions; }

// The rows carry no id of their own; a province is known by its position or its name. Inserting a
// row in the middle would therefore renumber the ones after it.
std::span<const SProvinceEntry> fn_x_GetProvinceTable() { return kProvinces; }

// A plain search from the front that compares whole texts, so "us", "USA" and an empty view all
// give -1, while "--" gives 0. The cost is at most 242 comparisons, which matters little for the
// region table, as that is built once.
int32_t fn_i_GetCountryIndex(std::string_view code) {
    // Tested before the search because no row holds "UK". The number is the position of the "GB"
    // row and is not checked by the compiler, so it must be changed by hand if rows before that
    // one are ever added or removed.
    if (code == "UK") return 224;  // the common alias of "GB"
    // The bound is one less than the table's length, which leaves out row 242, "AP". As the region
    // table is filled through this search, adding "AP" to a region's list would have no effect.
    for (int32_t i = 0; i < kCountryMapCount; ++i)
        if (code == kCountries[i].m_pszCode) return i;
    // Callers have to test for a negative result before using it as an index; 0 is a real answer,
    // the "Unknown" row.
    return -1;
}

// Both ends are tested before the table is touched, so the -1 of a failed fn_i_GetCountryIndex can
// be passed straight in and gives NULL. The bound is the full table here, so 242 answers
// "Asia/Pacific Region" although no code leads to it.
const char* fn_p_GetCountryName(int32_t index) {
    return index >= 0 && index < kCountryCount ? kCountries[index].m_pszName : nullptr;
}

// Not a full inverse of fn_i_GetCountryIndex: "UK" goes in as 224 and comes back as "GB", and 242
// gives "AP", which that search answers with -1.
const char* fn_p_GetCountryCode(int32_t index) {
    return index >= 0 && index < kCountryCount ? kCountries[index].m_pszCode : nullptr;
}

// The range test comes first, so a bad index neither reads past the array nor causes the table to
// be built. Index 108, Japan, gives 1005 because "JP" is in the Asia list. Index 0 gives 0 and not
// 1000, a value that fn_p_GetRegionName answers with NULL.
int32_t fn_i_GetCountryRegion(int32_t index) {
    return index >= 0 && index < kCountryCount ? fn_x_RegionOfCountry()[static_cast<size_t>(index)] : 0;
}

// The id is turned into a row by subtraction: 1006 - 1000 is row 6, "West Europe". The 0 that
// fn_i_GetCountryRegion gives for a country without a region falls below the range and yields
// NULL.
const char* fn_p_GetRegionName(int32_t regionID) {
    return regionID >= kFirstRegionID && regionID <= kLastRegionID ? kRegions[regionID - kFirstRegionID].m_pszName
                                                                   : nullptr;
}
