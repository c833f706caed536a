// Copyright (c) Kurmo Rivex developers.
#include "charts/FlashChartGenerator.h"

#include <charconv>
#include <cstdio>
#include <memory>

#include "config/ReportOption.h"
#include "foundation/CharsetUtil.h"
#include "foundation/EventLog.h"
#include "foundation/HtmlUtil.h"
#include "foundation/KFile.h"
#include "foundation/NoFollow.h"

namespace {

// Font sizes in the written file: the small one for axes, legend and unit caption, the next for
// the pie percentages, the largest for the value guides.
constexpr int32_t kSmallTextSize = 9;
constexpr int32_t kLabelTextSize = 11;
constexpr int32_t kGuideTextSize = 14;
constexpr int32_t kMaxLineColumns = 20;  // more gets the scrolled line chart
// Sets both the plot height and the chart height of a bar chart in mfn_s_BuildXml, so the two grow
// together.
constexpr int32_t kBarRowHeight = 20;

// The value guides: decimals, font, size, unit (the suffix). A and C
// differ only in the blank before the closing "/>".
constexpr const char* kGuideA =
    "<chart_guide decimals='%d' radius='8' horizontal='true' text_h_alpha='80' text_v_alpha='80' "
    "vertical='true' color='FF0000' font='%s' size='%d' bold='false' suffix_h=' %s' "
    "background_color='B2FFBC' line_color='FF0000' line_alpha='75' line_thickness='2' />\n";
// The unit is on suffix_v here instead of suffix_h; only the bar chart uses this one. All three
// guides must keep their conversions in the order %d, %s, %d, %s, because one lambda fills them.
constexpr const char* kGuideB =
    "<chart_guide decimals='%d' radius='8' horizontal='true' text_h_alpha='80' text_v_alpha='80' "
    "vertical='true' color='FF0000' font='%s' size='%d' bold='false' suffix_v=' %s' "
    "background_color='B2FFBC' line_color='FF0000' line_alpha='75' line_thickness='2' />\n";
constexpr const char* kGuideC =
    "<chart_guide decimals='%d' radius='8' horizontal='true' text_h_alpha='80' text_v_alpha='80' "
    "vertical='true' color='FF0000' font='%s' size='%d' bold='false' suffix_h=' %s' "
    "background_color='B2FFBC' line_color='FF0000' line_alpha='75' line_thickness='2'/>\n";
// Lies inside the background rectangle drawn by mfn_s_BuildXml: 90 to 590 within 88 to 592 across,
// 355 to 375 within 354 to 376 down. Move the two together.
constexpr const char* kScrollLine =
    "<scroll x='90' y='355' width='500' height='20' url_button_1_idle='default' "
    "url_button_2_idle='default' url_button_1_over='default' url_button_1_press='default' "
    "url_button_2_over='default' url_button_2_press='default' url_slider_body='default' "
    "url_slider_handle_1='default' url_slider_handle_2='default' slider_handle_length='10' "
    "start='10' span='30' drag='true'/>\n";

// "%f" in the "C" locale, whatever locale the process runs in.
std::string fn_s_FixedSix(double value) {
    // Large enough for every double: 309 digits before the point, a sign, the point and 6 decimals
    // make 317 characters. The conversion therefore cannot run out of room, and its error code is
    // not looked at.
    char buffer[400];
    const std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 6);
    return std::string(buffer, result.ptr);
}

// Closes the stream on an early return. mfn_b_GenerateChart releases the stream and closes it
// itself when it needs the result of the close.
struct CFileCloser {
    void operator()(FILE* stream) const { std::fclose(stream); }
};

}  // namespace

// One malformed sequence costs the whole text its non-ASCII letters, well-formed ones included.
// The repair works byte by byte, so the length stays and a three-byte character leaves three
// blanks.
std::string fn_s_ToXmlText(const std::string& text) {
    if (!CCharsetUtil::mfn_b_IsInvalidUTF8(text.c_str())) return fn_s_EscapeHtml(text);
    std::string repaired = text;
    for (char& c : repaired) {
        // Where char is signed, bytes from 0x80 up are negative; without the cast the comparison
        // would never hold.
        if (static_cast<unsigned char>(c) >= 0x80) c = ' ';
    }
    return fn_s_EscapeHtml(repaired);
}

int32_t fn_i_GetFlashCategorySkip(int32_t count) {
    if (count <= 5) return 0;
    if (count <= 9) return 1;
    int32_t skip = 2;
    // For 100 columns: 100 >= 40 makes the step 4, 100 >= 80 makes it 8, and 160 ends the loop.
    // The bound on skip also keeps limit from overflowing.
    for (int32_t limit = 40; skip < 128 && count >= limit; limit *= 2) skip *= 2;
    return skip;
}

// The base part is reset first, then this class's members get the same defaults as their
// initialisers in the header. A new member needs its default in both places.
void CFlashChartGenerator::mfn_v_Reset() {
    CChartGenerator::mfn_v_Reset();
    m_bShowLegend = true;
    m_bFlag2 = false;
    m_iKind = CHARTKIND_PIE;
    m_iColumnCount = 0;
    m_sUnitText.clear();
    m_sXAxisTitle.clear();
    m_sYAxisTitle.clear();
    m_sTextFont = "Verdana";
    m_vSeries.clear();
    m_vColumnNames.clear();
    m_iInt12 = 0;
}

// Only the names follow the count at once; the values of a series are resized by its next
// mfn_b_SetValue.
void CFlashChartGenerator::mfn_v_SetColumnCount(int32_t count) {
    m_iColumnCount = count < 0 ? 0 : count;
    m_vColumnNames.resize(static_cast<size_t>(m_iColumnCount));
}

// A series that never gets a value is still written, as a row holding its name and no numbers.
void CFlashChartGenerator::mfn_v_AddSeries(const std::string& name) { m_vSeries.push_back(CSeriesItem{name, {}}); }

bool CFlashChartGenerator::mfn_b_SetColumnName(int32_t column, const std::string& name) {
    if (column < 0 || static_cast<size_t>(column) >= m_vColumnNames.size()) return false;
    m_vColumnNames[static_cast<size_t>(column)] = name;
    return true;
}

bool CFlashChartGenerator::mfn_b_SetValue(const std::string& series, int32_t column, double value) {
    if (column < 0 || column >= m_iColumnCount) return false;
    for (CSeriesItem& item : m_vSeries) {
        if (item.m_sName != series) continue;
        // A count raised after the first value grows the list rather than
        // writing past it.
        if (item.m_vValues.size() < static_cast<size_t>(m_iColumnCount))
            item.m_vValues.resize(static_cast<size_t>(m_iColumnCount), 0.0);
        // Within the list: column is below the count, and the list now has at least that many
        // entries.
        item.m_vValues[static_cast<size_t>(column)] = value;
        return true;
    }
    return false;
}

// Reads the members and changes none, so it can be called without an owner or a folder. The
// settings come first, in an order that depends on the chart type, then the data rows.
std::string CFlashChartGenerator::mfn_s_BuildXml(int32_t& height) const {
    const char* font = m_sTextFont.c_str();
    const std::string unit = fn_s_ToXmlText(m_sUnitText);
    const char* unitText = unit.c_str();
    const int32_t columns = m_iColumnCount;
    const int32_t skip = fn_i_GetFlashCategorySkip(columns);

    int32_t kind = m_iKind;
    // Works on the local copy; m_iKind keeps the unknown number. The test relies on pie being the
    // lowest and bar the highest type constant.
    if (kind < CHARTKIND_PIE || kind > CHARTKIND_BAR) {
        KLOG_ERROR(fn_s_Format("unknown chart type %d", kind));
        kind = CHARTKIND_LINE;
    }
    // One column gives each series a single point, which makes no line. This follows the fallback
    // above, so an unknown type with one column also ends as a column chart.
    if (kind == CHARTKIND_LINE && columns == 1) kind = CHARTKIND_COLUMN;
    height = kChartHeight;

    std::string xml = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<chart>\n";
    xml += fn_s_Format("<axis_value font='%s' size='%d' bold='false'/>\n", font, kSmallTextSize);
    xml += "<axis_ticks value_ticks='true' />\n";
    xml += "<chart_grid_h alpha='10' thickness='1' type='solid' />\n";
    xml += "<chart_grid_v alpha='10' thickness='1' type='solid' />\n";
    if (kind == CHARTKIND_PIE || (kind != CHARTKIND_BAR && m_bShowLegend))
        xml += fn_s_Format("<legend font='%s' size='%d' bold='false' alpha='50'/>\n", font, kSmallTextSize);
    else
        xml += "<legend layout='hide'/>\n";

    // A complete draw element. The scrolled line chart does not use it, since it puts its
    // background rectangle and the unit text into one draw element.
    const std::string caption =
        fn_s_Format("<draw><text font='%s' size='%d' bold='false'>%s</text></draw>\n", font, kSmallTextSize, unitText);
    const std::string category = fn_s_Format("<axis_category font='%s' size='%d' bold='false' />\n", font, kSmallTextSize);
    const auto guide = [&](const char* format) {
        return fn_s_Format(format, m_iDecimals, font, kGuideTextSize, unitText);
    };
    switch (kind) {
        case CHARTKIND_PIE:
            xml += guide(kGuideA);
            xml += fn_s_Format("<chart_label font='%s' size='%d' bold='false' as_percentage='true' />\n", font,
                               kLabelTextSize);
            xml += "<chart_type>3d pie</chart_type>\n";
            xml += category;
            break;
        case CHARTKIND_LINE:
            xml += guide(kGuideC);
            xml += "<chart_type>line</chart_type>\n";
            xml += "<chart_pref line_thickness='2' point_shape='none' fill_shape='false' />\n";
            xml += fn_s_Format("<axis_category font='%s' size='%d' bold='false' skip='%d' />\n", font, kSmallTextSize,
                               skip);
            // Up to 20 columns the line chart is complete here. Beyond that the plot is confined
            // to y 50 to 325, which leaves room for the scroll bar at 355.
            if (columns <= kMaxLineColumns) {
                xml += caption;
                break;
            }
            xml += fn_s_Format("<chart_rect y='50' width='%d' height='275' />\n", 500);
            xml += "<draw>\n";
            xml += "<rect layer='background' x='88' y='354' width='504' height='22' fill_alpha='10' line_alpha='40' "
                   "line_thickness='1' />\n";
            xml += fn_s_Format("<text font='%s' size='%d' bold='false'>%s</text>\n", font, kSmallTextSize, unitText);
            xml += "</draw>\n";
            xml += kScrollLine;
            break;
        case CHARTKIND_COLUMN:
            xml += caption;
            xml += guide(kGuideA);
            xml += "<chart_type>column</chart_type>\n";
            xml += category;
            break;
        default:  // CHARTKIND_BAR
            xml += caption;
            xml += guide(kGuideB);
            xml += "<chart_type>bar</chart_type>\n";
            xml += category;
            // For 10 columns the plot is 220 high from y 20 and the chart 280, which leaves 40
            // pixels below the plot.
            xml += fn_s_Format("<chart_rect x='200' y='20' width='300' height='%d' />\n",
                               columns * kBarRowHeight + kBarRowHeight);
            height = columns * kBarRowHeight + 80;
            break;
    }

    // The first row holds the column names. Its null cell stands above the series names that open
    // the other rows, so names and numbers line up.
    xml += "<chart_data>\n<row>\n<null />\n";
    for (const std::string& name : m_vColumnNames) xml += "<string>" + fn_s_ToXmlText(name) + "</string>\n";
    xml += "</row>\n";
    for (const CSeriesItem& series : m_vSeries) {
        xml += "<row>\n<string>" + fn_s_ToXmlText(series.m_sName) + "</string>\n";
        for (double value : series.m_vValues) xml += "<number>" + fn_s_FixedSix(value) + "</number>\n";
        xml += "</row>\n";
    }
    xml += "</chart_data>\n</chart>\n";
    return xml;
}

bool CFlashChartGenerator::mfn_b_GenerateChart(const std::string& folder, CKFile& page) {
    if (!m_pOwner || !m_pCurReportOption) {
        KLOG_ERROR("no owner or report option");
        return false;
    }
    CReportOption& option = *m_pCurReportOption;
    const std::string path = folder + option.mfn_s_GetChartXMLFileName();
    int32_t height = kChartHeight;
    const std::string xml = mfn_s_BuildXml(height);

    // Opening for writing follows a symbolic link and truncates its target, so a link at this path
    // has to go first.
    fn_b_RemoveIfLink(path);
    std::unique_ptr<FILE, CFileCloser> stream(fn_p_OpenStream(path.c_str(), "wb"));
    if (!stream) {
        KLOG_ERROR(fn_s_Format("failed in saving image file %s", path.c_str()));
        return false;
    }
    // Registered as soon as the file exists, so the owner also knows of one whose writing fails
    // below.
    m_pOwner->mfn_v_AddReportFile(path);
    const bool written = std::fwrite(xml.data(), 1, xml.size(), stream.get()) == xml.size();
    // Buffered data may reach the disk only at the close, so a full disk can show up here. The
    // close stands first in the condition to run after a short write too, and release() keeps the
    // deleter from closing a second time.
    if (std::fclose(stream.release()) != 0 || !written) {
        KLOG_ERROR(fn_s_Format("failed in saving image file %s", path.c_str()));
        return false;
    }

    // Set only after the data file is complete, and before mfn_b_NewChart, which receives the
    // option.
    option.m_iChartWidth = kChartWidth;
    option.m_iChartHeight = height;
    if (!m_pOwner->mfn_b_NewChart(option, page)) {
        KLOG_ERROR("");
        return false;
    }
    return true;
}
