// Copyright (c) Kurmo Rivex developers.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "ReportMenuFixture.h"

namespace {

using NoScriptMenuTest = CReportMenuFixture;

// The values of every match of the first group of pattern, in order.
std::vector<std::string> fn_v_All(const std::string& text, const std::string& pattern) {
    // Only group 1 is kept, so a pattern must have one and wrap in it just the part to compare.
    // Without a match the result is empty.
    std::vector<std::string> out;
    const std::regex re(pattern);
    // The iterator refers to text and re without copying them, so both must outlive the loop. A
    // default-built iterator marks the end.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1].str());
    return out;
}

// The back reference accepts a cell only when background and image name the same file, so a folder
// with two different images goes missing from the list. The re delimiter is needed because the
// pattern itself contains a bracket followed by a quote.
const char* const kFolderImages = R"re(<td background="([^"]+)" valign="top"><img src="\1" border="0")re";
// The inner group does not capture, which leaves the whole file name as group 1. Line and blank
// images do not match, so each entry gives one value.
const char* const kEntryImages = R"re(<td valign="top"><img src="(ftv2(?:last)?node\.gif)" height="22")re";

TEST_F(NoScriptMenuTest, OneFolderMatchesGolden) {
    // A single folder is both first and last; the text below expects the image for the first.
    m_profile.m_xReport.m_vChildren.resize(1);
    mfn_v_SetMode(0);
    // The comparison is exact, so the leading spaces and line breaks in this literal count. Folder
    // and page rows both link to the plain page name, without an anchor.
    const std::string expected = R"(        <div id="domRoot">
<div style="display: block;">
<table border="0" cellpadding="0" cellspacing="0" width="100%">
<tbody>
<tr>
<td valign="top"><a><img src="ftv2folderopen.gif" height="0" width="0"></a></td>
<td nowrap="nowrap" valign="middle" width="100%"></td>
</tr>
</tbody>
</table>
</div>
          <div style="display: block;">
<table border="0" cellpadding="0" cellspacing="0" width="100%">
<tbody>
<tr>
<td background="ftv2mfirstnode.gif" valign="top"><img src="ftv2mfirstnode.gif" border="0" height="22" width="16"></td>
<td valign="top"><a href="General_Statistics.html" target="basefrm"><img src="ftv2folderopen.gif" border="0"></a></td>
<td nowrap="nowrap" valign="middle" width="100%"><a href="General_Statistics.html" target="basefrm">General Statistics</a></td>
</tr>
</tbody>
</table>
</div>
          <div style="display: block;"><table border="0" cellpadding="0" cellspacing="0" width="100%">
<tbody>
<tr>
<td background="ftv2vertline.gif" valign="top"><img src="ftv2vertline.gif" height="22" width="16"></td>
<td valign="top"><img src="ftv2lastnode.gif" height="22" width="16"></td>
<td valign="top"><a href="General_Statistics.html" target="basefrm" ><img src="ftv2doc.gif" border="0"></a></td>
<td nowrap="nowrap" valign="middle" width="100%"><a href="General_Statistics.html" target="basefrm">General Statistics</a></td>
</tr>
</tbody>
</table>
</div>
</div>)";
    EXPECT_EQ(m_generator.mfn_s_GenerateNoScriptMenu(m_profile.m_xReport, false), expected);
}

// Three shown folders around a hidden one, anchors of mode 1, tracked files
// with titles: the whole text against the reviewed golden file.
TEST_F(NoScriptMenuTest, ThreeFoldersMatchGolden) {
    mfn_p_Add(m_profile.m_xReport.m_vChildren[2], 10005, {34}, false);  // hidden after the last shown page
    mfn_v_SetMode(1);
    mfn_v_AddTrackedFiles({"/a.html", "/b.html"});
    m_profile.m_bGetPageTitle = true;
    CFakeTitlePicker picker;
    // The ampersand and quotes make the escaping visible: the entry must read Home &amp;
    // &quot;Page&quot; (/b.html).
    for (const char* url : {"/a.html", "/b.html"}) picker.m_mapTitles[url] = "Home & \"Page\"";
    const std::string menu = m_generator.mfn_s_GenerateNoScriptMenu(m_profile.m_xReport, false);
    // The path is joined at compile time, so KRVX_TEMPLATE_DIR has to be a string literal that
    // ends with a separator.
    EXPECT_EQ(menu, fn_s_ReadWholeFile(KRVX_TEMPLATE_DIR "../tests/data/report/NoScriptMenuThreeFolders.html"));

    EXPECT_EQ(fn_v_All(menu, kFolderImages),
              (std::vector<std::string>{"ftv2mfirstnode.gif", "ftv2mnode.gif", "ftv2mlastnode.gif"}));
    // General Statistics; URLs, Daily; Summary, the two tracked files.
    EXPECT_EQ(fn_v_All(menu, kEntryImages),
              (std::vector<std::string>{"ftv2lastnode.gif", "ftv2node.gif", "ftv2lastnode.gif", "ftv2node.gif",
                                        "ftv2node.gif", "ftv2lastnode.gif"}));
    // Under the last folder the first column is blank instead of a vertical line, since no folder
    // follows. The anchor is made from the file's address: /b.html becomes _b_html.
    EXPECT_NE(menu.find("<td valign=\"top\"><img src=\"ftv2blank.gif\" height=\"22\" width=\"16\"></td>\n"
                        "<td valign=\"top\"><img src=\"ftv2lastnode.gif\" height=\"22\" width=\"16\"></td>\n"
                        "<td valign=\"top\"><a href=\"track001.html#_b_html\" target=\"basefrm\"><img "
                        "src=\"ftv2doc.gif\" border=\"0\"></a></td>\n<td nowrap=\"nowrap\" valign=\"middle\" "
                        "width=\"100%\"><a href=\"track001.html#_b_html\" target=\"basefrm\">Home &amp; "
                        "&quot;Page&quot; (/b.html)</a></td>\n"),
              std::string::npos);
}

// Page names end with the profile's "extension" and "defaultpage": the
// links are escaped for their attributes, each once.
TEST_F(NoScriptMenuTest, PageNamesAreEscapedForAttributes) {
    m_profile.m_xReport.m_vChildren.resize(1);
    mfn_v_SetMode(0);
    // This name supplies the extension of the pages, so the quote and the tag end up inside href
    // attributes.
    m_profile.m_xReport.m_vChildren[0].m_vChildren[0].mfn_v_SetFileName("h\"tml><b>");
    m_profile.m_sDefaultPage = "a&b";
    m_profile.m_xDestination.m_bDaily = true;
    m_manager.mfn_x_GetReportFolders()[20240304] = "folder";
    // Passing true adds the period groups, which brings the daily link into the menu.
    const std::string menu = m_generator.mfn_s_GenerateNoScriptMenu(m_profile.m_xReport, true);
    const std::string page = "General_Statistics.h&quot;tml&gt;&lt;b&gt;";
    const std::string day = "daily/20240304/a&amp;b.html";
    // Each linked row holds its address twice, on the image and on the text. Folder and page rows
    // give four links, the day row two; the Daily group row has none. Escaping twice would show as
    // &amp;quot; and fail here.
    EXPECT_EQ(fn_v_All(menu, "href=\"([^\"]+)\""), (std::vector<std::string>{page, page, page, page, day, day}));
    EXPECT_EQ(menu.find("<b>"), std::string::npos);
}

// One period index with the group row it must lead to. The kind follows from the form of the
// index: 2024 is a year, 202403 a month, 20240304 a day.
struct SGroupCase {
    int32_t m_iDayIdx;
    const char* m_pText;
    const char* m_pImage;
    const char* m_pLink;
};

// The group image depends on the kind only; the rows use the main frame.
TEST_F(NoScriptMenuTest, SubReportGroupRows) {
    // clang-format off
    const SGroupCase cases[] = {
        {202403,   "Monthly", "ftv2mnode.gif",     "month/202403/index.html"},
        {2024,     "Yearly",  "ftv2mlastnode.gif", "year/2024/index.html"},
        {20240304, "Daily",   "ftv2mnode.gif",     "daily/20240304/index.html"},
    };
    // clang-format on
    m_profile.m_xDestination.m_bDaily = true;
    // All three kinds are switched on, because a group is written only while its kind is enabled,
    // as the last check of this test shows.
    m_profile.m_xDestination.m_bMonthly = true;
    m_profile.m_xDestination.m_bYearly = true;
    for (const SGroupCase& test : cases) {
        SCOPED_TRACE(test.m_pText);
        // The record also holds key 0, which must give no row of its own and must not decide the
        // kind of the group. Hence one entry image and two links below.
        const CReportGenerator::CReportFolderRecord record{{0, "root"}, {test.m_iDayIdx, "folder"}};
        const std::string rows = m_generator.mfn_s_GenerateSubNoScriptReportMenu(record);
        EXPECT_EQ(fn_v_All(rows, kFolderImages), std::vector<std::string>{test.m_pImage});
        EXPECT_NE(rows.find(std::string("width=\"100%\">") + test.m_pText + "</td>"), std::string::npos) << rows;
        EXPECT_EQ(fn_v_All(rows, kEntryImages), std::vector<std::string>{"ftv2lastnode.gif"});
        // The pattern wants the closing quote right after basefrm, so a row aimed at basefrm2
        // would not be found.
        EXPECT_EQ(fn_v_All(rows, "href=\"([^\"]+)\" target=\"basefrm\""),
                  (std::vector<std::string>{test.m_pLink, test.m_pLink}));
    }
    // With the month switched off the result is empty as a whole, without a group heading,
    // although days and years are still on.
    m_profile.m_xDestination.m_bMonthly = false;
    EXPECT_EQ(m_generator.mfn_s_GenerateSubNoScriptReportMenu({{202403, "folder"}}), "");
}

// A sub-report's menu targets the second frame everywhere and lists no
// period groups; the main report's ends with them.
TEST_F(NoScriptMenuTest, FrameAndGroupsFollowThePeriod) {
    mfn_v_SetMode(0);
    m_profile.m_xDestination.m_bDaily = true;
    m_manager.mfn_x_GetReportFolders()[20240304] = "folder";
    const std::string main = m_generator.mfn_s_GenerateNoScriptMenu(m_profile.m_xReport, true);
    EXPECT_NE(main.find("daily/20240304/index.html"), std::string::npos);
    EXPECT_EQ(main.find("basefrm2"), std::string::npos);

    // A day index other than 0 turns the same generator into that of a sub-report. The folder
    // record from above is still in place when the menu is built.
    m_generator.m_iCurDayIdx = 20240304;
    const std::string sub = m_generator.mfn_s_GenerateNoScriptMenu(m_profile.m_xReport, false);
    EXPECT_EQ(sub.find("daily/"), std::string::npos);
    // The first pattern counts both frames and the second only basefrm2; equal counts mean that no
    // link aims at the main frame.
    EXPECT_EQ(fn_v_All(sub, "target=\"(basefrm2?)\"").size(), fn_v_All(sub, "target=\"(basefrm2)\"").size());
    // Without this a menu with no targets at all would pass the comparison above as 0 equal to 0.
    EXPECT_GT(fn_v_All(sub, "target=\"(basefrm2)\"").size(), 0u);
    // 13 is the length of the expected ending: two closing tags of 6 characters and a line break.
    // The menu closes right after its last entry.
    EXPECT_EQ(sub.substr(sub.size() - 13), "</div>\n</div>");
}

}  // namespace
