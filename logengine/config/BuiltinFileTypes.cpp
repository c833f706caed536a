// Copyright (c) Kurmo Rivex developers.
//
// The built-in file-type groups. Their order is fixed: a group's position
// is its file-type index, which filters and statistics store, so the list
// is not sorted.
//
// Not thread-safe.
#include <utility>

#include "config/BuiltinTables.h"
#include "foundation/HtmlUtil.h"

namespace {

struct SFileTypeRow {
    const char* pszName;
    const char* pszExtensions;  // blank-separated, without dots
};

// clang-format off
constexpr SFileTypeRow kFileTypeRows[] = {
    {"Page Files",     "htm html shtm shtml asp aspx xml xhtml xsl cfm htx htmls phtml jsp php php3 wml lhtml pl cgi acgi srch qry"},
    {"Download Files", "exe zip rar pdf z tar tgz gz lha arj cab bin ps rpm bz bz2 wrl psd psp dll com txt lng"},
    {"Image Files",    "jpg png gif jpeg"},
    {"Video Files",    "mov mpg mpeg mpe avi asf asx wmv rm qt m2v m1v vob flv mp4"},
    {"Audio Files",    "wav au snd mid midi mp3 ram aiff ra wma mp2 ac3 mpa vqf"},
    {"Flash Files",    "swf"},
};
// clang-format on

}  // namespace

void fn_v_InitDefaultFileTypes(CFileTypeList& list) {
    list.clear();
    for (const SFileTypeRow& row : kFileTypeRows) {
        kvector<std::string> extensions;
        fn_v_SplitString(row.pszExtensions, extensions);
        list.emplace_back(row.pszName, std::move(extensions));
    }
}
