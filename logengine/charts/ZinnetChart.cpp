// Copyright (c) Kurmo Rivex developers.
#include "charts/ZinnetChart.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "charts/CairoLibrary.h"
#include "charts/MultiCharsetDC.h"
#include "foundation/CharsetUtil.h"
#include "foundation/EventLog.h"

namespace {

// clang-format off
const COLORREF kDefaultPalette[16] = {
    0x738C52, 0xC6F7FF, 0xA5A55A, 0x949CC6, 0x8C6B5A, 0x84ADDE, 0xBDDEBD, 0xA56342,
    0xB5948C, 0x317384, 0x84C6DE, 0x214A7B, 0x008CEF, 0x00DEFF, 0x4A6B39, 0x31A5A5,
};
// Legend entry j takes style j % 6 in mfn_v_BuildLegendColors, which writes the 6 out, so the
// table's length and that divisor must change together.
const int32_t kHatchOrder[6] = {HS_BDIAGONAL, HS_CROSS, HS_DIAGCROSS, HS_FDIAGONAL, HS_HORIZONTAL, HS_VERTICAL};
// clang-format on

}  // namespace

CZinnetChart::CZinnetChart() { Reset(); }

CZinnetChart::~CZinnetChart() = default;

void CZinnetChart::mfn_v_OnOptionChanged() {}

// Leaves the text metrics in place as well. The label list ends up with no entries, so
// SetXCoordinateName rejects every index until the list is sized again.
void CZinnetChart::Reset() {
    m_vSeries.clear();
    m_vXCoordNames.clear();
    m_sTitle.clear();
    m_sSubTitle.clear();
    m_sXUnitText.clear();
    m_sXAxisTitle.clear();
    m_sUnitText.clear();
    m_sYAxisTitle.clear();
    m_rcTitle.mfn_v_SetEmpty();
    m_rcLegend.mfn_v_SetEmpty();
    m_rcPlot.mfn_v_SetEmpty();
    m_rcInnerPlot.mfn_v_SetEmpty();
    m_iShowTitle = 1;
    m_iShowLegend = 1;
    m_i3D = 0;
    m_iShowGrid = 1;
    m_iChartType = kPie;
    m_iColumnCount = 0;
    m_dBottomValue = m_dTopValue = m_dStep = 0;
    m_iStepCount = m_iBaseline = m_iDepth3D = 0;
    m_iSelectedSeries = -1;
    m_iBarFrontTruncate = 0;
    m_fBarRowFactor = 1.8f;
    m_iShowXCaption = 1;
    std::copy(std::begin(kDefaultPalette), std::end(kDefaultPalette), m_adwPalette);
}

// Series added earlier keep the colour AddSeries gave them, while mfn_v_BuildLegendColors reads
// the palette anew at each drawing. Call this before AddSeries for both to agree.
void CZinnetChart::SetPalette(const kvector<uint32_t>& colours) {
    if (colours.empty()) {
        KLOG_ERROR("empty palette");
        return;
    }
    for (size_t i = 0; i < 16; ++i) m_adwPalette[i] = colours[i % colours.size()] & 0x00FFFFFFu;
}

CZinnetChart::CSeries* CZinnetChart::mfn_p_FindSeries(const std::string& name) const {
    for (const auto& series : m_vSeries) {
        if (series->m_sName == name) return series.get();
    }
    return nullptr;
}

int CZinnetChart::AddSeries(const std::string& name) {
    if (name.empty() || mfn_p_FindSeries(name) != nullptr) return 0;
    auto series = std::make_unique<CSeries>();
    series->m_sName = name;
    series->m_dwColor = fn_dw_PaletteRGB(m_adwPalette[m_vSeries.size() % 16]);
    m_vSeries.push_back(std::move(series));
    return 1;
}

// An empty or unknown name returns before the index is looked at, so a negative index throws only
// for a series that exists.
int CZinnetChart::SetValue(const std::string& name, int index, double value) {
    if (name.empty()) return 0;
    CSeries* series = mfn_p_FindSeries(name);
    if (series == nullptr) return 0;
    if (index < 0) throw std::invalid_argument("negative value index");
    // Storing at index 3 in a series of one value makes indexes 1 and 2 zero, and these count as
    // real values in mfn_v_CalcValueRange and mfn_i_GetPointCount.
    if (static_cast<size_t>(index) >= series->m_vValues.size()) series->m_vValues.resize(static_cast<size_t>(index) + 1, 0.0);
    series->m_vValues[static_cast<size_t>(index)] = value;
    return 1;
}

void CZinnetChart::SetXCoordinateName(int index, const std::string& name) {
    if (index < 0 || static_cast<size_t>(index) >= m_vXCoordNames.size()) {
        KLOG_ERROR(fn_s_Format("label index %d out of range", index));
        return;
    }
    m_vXCoordNames[static_cast<size_t>(index)] = name;
}

void CZinnetChart::mfn_v_SetTextMetrics(std::shared_ptr<const CTextMetrics> metrics) {
    m_pMetrics = std::move(metrics);
}

const CZinnetChart::CSeries* CZinnetChart::mfn_p_GetSelectedSeries() const {
    if (m_vSeries.empty()) return nullptr;
    const size_t index = m_iSelectedSeries < 0 || static_cast<size_t>(m_iSelectedSeries) >= m_vSeries.size()
                             ? 0
                             : static_cast<size_t>(m_iSelectedSeries);
    return m_vSeries[index].get();
}

// Five columns and three values give 3. The floor of 0 matters because m_iColumnCount is a public
// field that may be negative, and mfn_v_BuildLegendColors turns the result into a size.
int32_t CZinnetChart::mfn_i_GetPointCount(const CSeries& series) const {
    return std::max(0, std::min(m_iColumnCount, static_cast<int32_t>(series.m_vValues.size())));
}

void CZinnetChart::mfn_v_BuildLegendColors() {
    const CSeries* selected = mfn_p_GetSelectedSeries();
    const int32_t count = selected ? mfn_i_GetPointCount(*selected) : std::max(0, m_iColumnCount);
    m_vLegendColors.assign(static_cast<size_t>(count), LegendColor());
    for (int32_t j = 0; j < count; ++j) {
        LegendColor& color = m_vLegendColors[static_cast<size_t>(j)];
        // The rule that draws blue where the stock palette holds pure white
        // never applies: none of its first 16 entries is white.
        const COLORREF fill = fn_dw_PaletteRGB(m_adwPalette[j % 16]);
        color.m_dwFillColor = fill;
        color.m_dwLineColor = fill;
        // Styles repeat after 6 entries and palette entries after 16, so legend entries 0 and 6
        // share a style but not a palette entry, and the same pairing first returns at entry 48.
        color.m_iHatchStyle = kHatchOrder[j % 6];
    }
}

int32_t CZinnetChart::mfn_i_CalcBarChartHeight() {
    CMultiCharsetDC dc(m_pMetrics.get());
    return mfn_i_CalcBarChartHeight(dc);
}

// With a text height of 13, a flat row is 1.8 x 13 = 23 pixels, and five labels need 8 x 23 = 184.
// The three extra rows are the two mfn_v_DrawBarAxes keeps for value labels and caption, and half
// a row at either end of the bars.
int32_t CZinnetChart::mfn_i_CalcBarChartHeight(CMultiCharsetDC& dc) {
    CDCSelectionScope scope(dc);
    dc.mfn_x_SelectFont(m_xPlotFont);
    m_iDepth3D = 4;
    const int32_t depth = m_i3D ? m_iDepth3D : 0;
    const int32_t textHeight = dc.mfn_x_GetTextExtent("YWpP").cy;
    m_iBarRowHeight = static_cast<int32_t>(m_fBarRowFactor * static_cast<float>(textHeight)) + depth;
    return (static_cast<int32_t>(m_vXCoordNames.size()) + 3) * m_iBarRowHeight + depth;
}

bool CZinnetChart::mfn_b_RenderToImage(const std::string& path) {
    // The height must be settled first, since mfn_b_DrawToImage takes the image size from the
    // chart rectangle.
    mfn_v_FitBarChartHeight();
    std::string error;
    if (!mfn_b_DrawToImage(path, &error)) {
        KLOG_ERROR(error);
        KLOG_ERROR(fn_s_Format("failed in saving image file %s", path.c_str()));
        return false;
    }
    return true;
}

void CZinnetChart::mfn_v_FitBarChartHeight() {
    if (m_iChartType != kBar) return;
    CMultiCharsetDC::mfn_b_InitWideCharFuncPtr();
    CMultiCharsetDC dc(m_pMetrics.get());
    m_rcChart.bottom = m_rcChart.top + mfn_i_CalcBarChartHeight(dc);
}

bool CZinnetChart::mfn_b_DrawToImage(const std::string& path, std::string* error) {
    CMultiCharsetDC::mfn_b_InitWideCharFuncPtr();
    CMultiCharsetDC dc(m_pMetrics.get());
    // The image spans 0 to the chart rectangle's right and bottom edges.
    if (!dc.mfn_b_CreateImage(m_rcChart.right, m_rcChart.bottom)) {
        *error = fn_s_Format("cannot make the image of %s (%d x %d)", path.c_str(), m_rcChart.right, m_rcChart.bottom);
        // Without Cairo and Pango no chart can be drawn: the run says why.
        if (!fn_x_Cairo().m_sError.empty()) *error += ": " + fn_x_Cairo().m_sError;
        return false;
    }
    mfn_v_CalcLayout(dc, m_rcChart);
    mfn_v_BuildLegendColors();
    mfn_v_DrawPlot(dc);
    if (m_iShowTitle) mfn_v_DrawTitle(dc);
    if (m_iShowLegend) mfn_v_DrawLegend(dc);
    return dc.mfn_b_SavePNG(path, error);
}

std::string fn_s_TruncateUTF8Text(const std::string& text, int fullWidth, int availWidth) {
    if (fullWidth == 0) return std::string();
    if (availWidth >= fullWidth) return text;
    // For 40 bytes drawn 100 wide with 50 available, the budget is 20. Characters starting at
    // bytes 0 to 16 are kept, which for ASCII is 17, and the three dots make 20.
    const int64_t budget = static_cast<int64_t>(availWidth) * static_cast<int64_t>(text.size()) / fullWidth;
    if (budget <= 4) return std::string();
    std::string result;
    int32_t pos = 0;
    const auto size = static_cast<int32_t>(text.size());
    while (pos < size && pos <= budget - 4) {
        const int32_t length = CCharsetUtil::mfn_i_GetUTF8CharLen(text, pos);
        // A length of 0 would leave pos where it is, and the loop would not end.
        if (length <= 0) break;
        result.append(text, static_cast<size_t>(pos), static_cast<size_t>(length));
        pos += length;
    }
    return result + "...";
}

// Fills the result from its end: for a one-byte character followed by a two-byte one, the first
// goes to byte 2 and the second to bytes 0 and 1, its own bytes in order. The result can therefore
// be cut by fn_s_TruncateUTF8Text like other text.
std::string fn_s_ReverseString(const std::string& text) {
    std::string result(text.size(), '\0');
    size_t end = text.size();
    int32_t pos = 0;
    const auto size = static_cast<int32_t>(text.size());
    while (pos < size) {
        const int32_t length = std::max(1, CCharsetUtil::mfn_i_GetUTF8CharLen(text, pos));
        end -= static_cast<size_t>(length);
        text.copy(result.data() + end, static_cast<size_t>(length), static_cast<size_t>(pos));
        pos += length;
    }
    return result;
}
