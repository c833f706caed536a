// Copyright (c) Kurmo Rivex developers.
#include "charts/PangoText.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "charts/CairoLibrary.h"

namespace {

constexpr int32_t kMaxChars = 4095;
constexpr size_t kMaxHeights = 64;

struct SGFree {
    void operator()(gchar* p) const { fn_x_Cairo().g_free(p); }
};

// Valid UTF-8 (bad bytes become U+FFFD, NUL bytes too), at most kMaxChars
// characters: Pango takes nothing else.
std::string fn_s_CleanText(const char* text, int32_t length) {
    std::unique_ptr<gchar, SGFree> valid(fn_x_Cairo().g_utf8_make_valid(text, length));
    const gchar* end = valid.get() + strlen(valid.get());
    if (fn_x_Cairo().g_utf8_strlen(valid.get(), -1) > kMaxChars)
        end = fn_x_Cairo().g_utf8_offset_to_pointer(valid.get(), kMaxChars);
    return std::string(static_cast<const char*>(valid.get()), end);
}

// Extents measured on this thread, by font and text: charts measure the
// same labels again and again, and every CPangoText of a thread lays out
// over the same font map with the same settings.
class CExtentCache {
public:
    // The slot of font and text: its size, and whether it was filled.
    std::pair<CSize*, bool> mfn_x_Find(const CLogFont& font, const char* text, int32_t length) {
        m_sKey.assign(font.m_sFaceName);
        m_sKey.push_back('\0');
        m_sKey.append(reinterpret_cast<const char*>(&font.m_iPointSize), sizeof font.m_iPointSize);
        m_sKey.push_back(font.m_bBold ? '1' : '0');
        m_sKey.append(text, static_cast<size_t>(length));
        if (const auto it = m_mapExtents.find(m_sKey); it != m_mapExtents.end()) return {&it->second, true};
        if (m_mapExtents.size() >= kMaxEntries) m_mapExtents.clear();
        return {&m_mapExtents[m_sKey], false};
    }

private:
    static constexpr size_t kMaxEntries = 16384;
    std::string m_sKey;
    std::unordered_map<std::string, CSize> m_mapExtents;
};

thread_local CExtentCache t_xExtents;

// Font heights measured on this thread: a chart's context asks for the
// same few fonts as every chart before it, and Pango's metrics shape a
// sample text each time.
thread_local std::vector<std::pair<CLogFont, int32_t>> t_vecHeights;

// A CPangoText with a context was made on this thread.
thread_local bool t_bHasFonts = false;

}  // namespace

const CCairoLibrary& fn_x_Cairo() { return fn_x_LoadLibrary<CCairoLibrary>("libpangocairo-1.0.so.0"); }

CPangoText::CPangoText() {
    // Without the libraries it measures every text as empty.
    if (!fn_x_Cairo().m_sError.empty()) return;
    // The font map is the calling thread's own (Pango keeps one per thread).
    m_pContext = fn_x_Cairo().pango_font_map_create_context(fn_x_Cairo().pango_cairo_font_map_get_default());
    cairo_font_options_t* options = fn_x_Cairo().cairo_font_options_create();
    fn_x_Cairo().cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    fn_x_Cairo().cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    fn_x_Cairo().cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    fn_x_Cairo().pango_cairo_context_set_font_options(m_pContext, options);
    fn_x_Cairo().cairo_font_options_destroy(options);
    fn_x_Cairo().pango_cairo_context_set_resolution(m_pContext, 96.0);
    m_pLayout = fn_x_Cairo().pango_layout_new(m_pContext);
    fn_x_Cairo().pango_layout_set_single_paragraph_mode(m_pLayout, TRUE);
    t_bHasFonts = true;
}

bool CPangoText::mfn_b_ThreadHasFonts() { return t_bHasFonts; }

CPangoText::~CPangoText() {
    if (m_pLayout) fn_x_Cairo().g_object_unref(m_pLayout);
    if (m_pContext) fn_x_Cairo().g_object_unref(m_pContext);
}

int32_t CPangoText::mfn_i_PixelSize(const CLogFont& font) {
    const int32_t points = font.m_iPointSize > 0 ? font.m_iPointSize : 8;
    return (points * 96 + 36) / 72;
}

void CPangoText::mfn_v_Prepare(const CLogFont& font, const char* text, int32_t length) const {
    if (!(font == m_xLastFont)) {
        PangoFontDescription* desc = fn_x_Cairo().pango_font_description_new();
        const std::string family =
            font.m_sFaceName.empty() ? std::string("DejaVu Sans") : font.m_sFaceName + ",DejaVu Sans";
        fn_x_Cairo().pango_font_description_set_family(desc, family.c_str());
        fn_x_Cairo().pango_font_description_set_absolute_size(desc, mfn_i_PixelSize(font) * PANGO_SCALE);
        fn_x_Cairo().pango_font_description_set_weight(desc, font.m_bBold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        fn_x_Cairo().pango_layout_set_font_description(m_pLayout, desc);
        // The height is the font's, not the line's: a fallback font with
        // taller glyphs must not move the rows of a chart.
        const auto known = std::find_if(t_vecHeights.begin(), t_vecHeights.end(),
                                        [&font](const auto& entry) { return entry.first == font; });
        if (known != t_vecHeights.end()) {
            m_iLastHeight = known->second;
        } else {
            PangoFontMetrics* metrics = fn_x_Cairo().pango_context_get_metrics(m_pContext, desc, nullptr);
            m_iLastHeight = PANGO_PIXELS_CEIL(fn_x_Cairo().pango_font_metrics_get_ascent(metrics) +
                                              fn_x_Cairo().pango_font_metrics_get_descent(metrics));
            fn_x_Cairo().pango_font_metrics_unref(metrics);
            if (t_vecHeights.size() >= kMaxHeights) t_vecHeights.clear();
            t_vecHeights.emplace_back(font, m_iLastHeight);
        }
        fn_x_Cairo().pango_font_description_free(desc);
        m_xLastFont = font;
    }
    const std::string clean = fn_s_CleanText(text, length);
    fn_x_Cairo().pango_layout_set_text(m_pLayout, clean.data(), static_cast<int>(clean.size()));
}

CSize CPangoText::mfn_x_GetTextExtent(const CLogFont& font, const char* text, int32_t length) const {
    if (length <= 0 || !m_pLayout) return CSize();
    const auto [extent, known] = t_xExtents.mfn_x_Find(font, text, length);
    if (known) return *extent;
    mfn_v_Prepare(font, text, length);
    PangoRectangle logical;
    fn_x_Cairo().pango_layout_get_pixel_extents(m_pLayout, nullptr, &logical);
    *extent = CSize{logical.width, m_iLastHeight};
    return *extent;
}

void CPangoText::mfn_v_DrawLine(cairo_t* cr, const CLogFont& font, COLORREF color, const char* text,
                                int32_t length, int32_t x, int32_t y) const {
    if (length <= 0 || !m_pLayout) return;
    mfn_v_Prepare(font, text, length);
    fn_x_Cairo().cairo_save(cr);
    fn_x_Cairo().cairo_set_source_rgb(cr, fn_i_GetRValue(color) / 255.0, fn_i_GetGValue(color) / 255.0,
                         fn_i_GetBValue(color) / 255.0);
    fn_x_Cairo().cairo_move_to(cr, x, y);
    fn_x_Cairo().pango_cairo_show_layout(cr, m_pLayout);
    fn_x_Cairo().cairo_restore(cr);
}

#if defined(__SANITIZE_ADDRESS__)
// fontconfig stores the parts of its patterns as encoded offsets, which
// LeakSanitizer cannot follow: it reports fontconfig's live caches as leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
