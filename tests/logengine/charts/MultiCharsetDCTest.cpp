// Copyright (c) Kurmo Rivex developers.
//
// The drawing context: text measured and drawn with Pango, crisp fills and
// lines, hatch patterns, and the PNG it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ChartTestSupport.h"
#include "TestSupport.h"
#include "charts/MultiCharsetDC.h"
#include "foundation/FileUtil.h"

namespace {

// Draws with CMultiCharsetDC into images in memory and judges the result by its pixels, its return
// values or the PNG it saves. Text can be measured before an image exists, but drawing tests
// create one first. fn_x_InkBox and fn_x_Colours reduce an image to its bounds or its set of
// colours, and the first relies on a new image being white. Saved files are read back through
// fn_b_ReadPng, so libpng decides what they hold, and inodes tell a file that was kept from one
// that was replaced.
constexpr COLORREF kWhite = 0xFFFFFF;

// The bounding box of the pixels that are not white; empty when none.
CRect fn_x_InkBox(const CMultiCharsetDC& dc) {
    const CSize size = dc.mfn_x_GetImageSize();
    // Starts inside out, so that the first inked pixel sets all four sides. Right and bottom are
    // exclusive: a lone pixel at (3, 4) gives (3, 4, 4, 5).
    CRect box(size.cx, size.cy, 0, 0);
    for (int32_t y = 0; y < size.cy; ++y) {
        for (int32_t x = 0; x < size.cx; ++x) {
            if (dc.mfn_dw_GetPixel(x, y) == kWhite) continue;
            box = CRect(std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1));
        }
    }
    // Without ink the box is still inside out, for example (40, 20, 0, 0), so a plain empty one is
    // returned instead.
    return box.mfn_b_IsEmpty() ? CRect() : box;
}

// Looks at each pixel, so comparing the result with an exact set also catches a single blended
// pixel at an edge.
std::set<COLORREF> fn_x_Colours(const CMultiCharsetDC& dc) {
    std::set<COLORREF> colours;
    const CSize size = dc.mfn_x_GetImageSize();
    for (int32_t y = 0; y < size.cy; ++y) {
        for (int32_t x = 0; x < size.cx; ++x) colours.insert(dc.mfn_dw_GetPixel(x, y));
    }
    return colours;
}

TEST(MultiCharsetDCTest, BindingHasNothingToDoAndSucceeds) {
    EXPECT_TRUE(CMultiCharsetDC::mfn_b_InitWideCharFuncPtr());
    // The second call shows that repeating it does no harm.
    EXPECT_TRUE(CMultiCharsetDC::mfn_b_InitWideCharFuncPtr());
}

// The text itself is drawable, so only the length or the null rectangle can be the reason for a
// zero result. The ink check at the end covers all three draw calls together.
TEST(MultiCharsetDCTest, EmptyLengthMeasuresAndDrawsNothing) {
    CMultiCharsetDC dc;
    ASSERT_TRUE(dc.mfn_b_CreateImage(40, 20));
    CRect rect(0, 0, 40, 20);
    EXPECT_EQ(dc.mfn_x_GetTextExtent("abc", 0), CSize());
    EXPECT_EQ(dc.mfn_x_GetTextExtent("abc", -1), CSize());
    EXPECT_EQ(dc.mfn_i_DrawUTF8Text("abc", 0, &rect, DT_LEFT), 0);
    EXPECT_EQ(dc.mfn_i_DrawUTF8Text("abc", -5, &rect, DT_LEFT), 0);
    EXPECT_EQ(dc.mfn_i_DrawUTF8Text("abc", 3, nullptr, DT_LEFT), 0);
    EXPECT_TRUE(fn_x_InkBox(dc).mfn_b_IsEmpty());
}

TEST(MultiCharsetDCTest, TextHeightIsTheFontsWhateverTheText) {
    CMultiCharsetDC dc;
    // No font has been selected yet, so this measures with the context's default one, and the
    // bounds below are about that font.
    const CSize hp = dc.mfn_x_GetTextExtent("Hp");
    EXPECT_GT(hp.cx, 0);
    EXPECT_GE(hp.cy, 10);  // 8 points at 96 per inch: 11 pixels of em
    EXPECT_LE(hp.cy, 16);
    EXPECT_EQ(dc.mfn_x_GetTextExtent("a").cy, hp.cy);
    // These characters may come from a substitute font with other metrics; the line height must
    // still be that of the selected font, or rows of mixed labels would not line up.
    EXPECT_EQ(dc.mfn_x_GetTextExtent("\xE4\xB8\xAD\xE5\x9B\xBD").cy, hp.cy);
    // A larger font is larger.
    dc.mfn_x_SelectFont(CLogFont{"Verdana", 16, false});
    EXPECT_GT(dc.mfn_x_GetTextExtent("Hp").cx, hp.cx);
}

// Guards against a remembered size being returned for the wrong font or text. Each font differs
// from the first in one property only, so leaving out face, size or weight when looking up a size
// could mix two of them.
TEST(MultiCharsetDCTest, RemeasuredTextFollowsFaceSizeAndWeight) {
    // Measured first with one font, then again with each other one and in
    // another context: every answer is the first one for that font.
    const std::string text = "Weekly visits";
    // clang-format off
    const CLogFont fonts[] = {
        {"Verdana", 8, false}, {"Verdana", 8, true}, {"Verdana", 14, false}, {"Courier New", 8, false},
    };
    // clang-format on
    CMultiCharsetDC first;
    std::vector<CSize> sizes;
    for (const CLogFont& font : fonts) {
        first.mfn_x_SelectFont(font);
        sizes.push_back(first.mfn_x_GetTextExtent(text));
    }
    EXPECT_GT(sizes[1].cx, sizes[0].cx);  // bold is wider
    EXPECT_GT(sizes[2].cy, sizes[0].cy);
    // The last font of the loop is still selected, which is why the comparison is with sizes[3].
    EXPECT_NE(first.mfn_x_GetTextExtent(text + "s").cx, sizes[3].cx);  // the text is part of the key
    // Each round uses a new context, so sizes must not depend on what one context measured or
    // selected earlier.
    for (int round = 0; round < 2; ++round) {
        CMultiCharsetDC dc;
        for (size_t i = 0; i < std::size(fonts); ++i) {
            dc.mfn_x_SelectFont(fonts[i]);
            EXPECT_EQ(dc.mfn_x_GetTextExtent(text), sizes[i]) << i;
        }
    }
}

TEST(MultiCharsetDCTest, ChineseTextIsMeasuredAndDrawn) {
    CMultiCharsetDC dc;
    ASSERT_TRUE(dc.mfn_b_CreateImage(100, 30));
    const std::string one = "\xE4\xB8\xAD";
    const std::string two = one + "\xE5\x9B\xBD";
    const int32_t width = dc.mfn_x_GetTextExtent(one).cx;
    EXPECT_GT(width, 5);
    // The pixel of slack allows for rounding: a character 10.6 wide may measure 11 while two of
    // them measure 21, not 22.
    EXPECT_GE(dc.mfn_x_GetTextExtent(two).cx, 2 * width - 1);
    CRect rect(0, 0, 100, 30);
    dc.mfn_i_DrawUTF8Text(two, &rect, DT_LEFT);
    EXPECT_FALSE(fn_x_InkBox(dc).mfn_b_IsEmpty());
}

TEST(MultiCharsetDCTest, InvalidUTF8IsStillMeasured) {
    CMultiCharsetDC dc;
    // FF and FE occur in no valid UTF-8, yet they must take up width rather than make the whole
    // text vanish. The literal is split before "b" because a hex escape takes in all hex digits
    // that follow, so \xFEb would be one escape.
    EXPECT_GT(dc.mfn_x_GetTextExtent("a\xFF\xFE" "b").cx, dc.mfn_x_GetTextExtent("ab").cx);
}

// Works out where the text should lie from its measured extent and compares that with the ink.
// Left and top are the starting values, and the other flags move them.
TEST(MultiCharsetDCTest, FormatFlagsPlaceTheText) {
    struct SCase {
        uint32_t format;
        const char* name;
    };
    const SCase cases[] = {{DT_LEFT, "left"},
                           {DT_CENTER, "centre"},
                           {DT_RIGHT, "right"},
                           {DT_CENTER | DT_VCENTER | DT_SINGLELINE, "centre both"},
                           {DT_RIGHT | DT_BOTTOM | DT_SINGLELINE, "right bottom"}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CMultiCharsetDC dc;
        ASSERT_TRUE(dc.mfn_b_CreateImage(200, 60));
        const CSize extent = dc.mfn_x_GetTextExtent("HHHH");
        CRect rect(20, 5, 180, 55);
        // The return value is the height of the text in each case, even where the text is placed
        // lower in the rectangle.
        EXPECT_EQ(dc.mfn_i_DrawUTF8Text("HHHH", &rect, c.format), extent.cy);
        const CRect ink = fn_x_InkBox(dc);
        ASSERT_FALSE(ink.mfn_b_IsEmpty());
        // With an extent 40 wide in the rectangle from 20 to 180, left starts at 20, centre at 20
        // + (160 - 40) / 2 = 80 and right at 180 - 40 = 140.
        int32_t x = rect.left;
        if (c.format & DT_CENTER) x = rect.left + (rect.mfn_i_Width() - extent.cx) / 2;
        if (c.format & DT_RIGHT) x = rect.right - extent.cx;
        int32_t y = rect.top;
        if (c.format & DT_VCENTER) y = rect.top + (rect.mfn_i_Height() - extent.cy) / 2;
        if (c.format & DT_BOTTOM) y = rect.bottom - extent.cy;
        // Letters have a little space at their sides, hence the tolerance of 3. Vertically the ink
        // only has to stay within the line, since a line also has room above and below a capital
        // H.
        EXPECT_NEAR(ink.left, x, 3);
        EXPECT_NEAR(ink.right, x + extent.cx, 3);
        EXPECT_GE(ink.top, y);
        EXPECT_LE(ink.bottom, y + extent.cy);
    }
}

TEST(MultiCharsetDCTest, TextIsClippedToItsRectangleUnlessNoClip) {
    CMultiCharsetDC dc;
    ASSERT_TRUE(dc.mfn_b_CreateImage(200, 20));
    CRect rect(0, 0, 30, 20);
    // The clipped text must be drawn first: both calls draw on the same image, and ink beyond
    // column 30 from the unclipped one would stay there.
    dc.mfn_i_DrawUTF8Text("A rather long label", &rect, DT_LEFT);
    EXPECT_LE(fn_x_InkBox(dc).right, 30);
    dc.mfn_i_DrawUTF8Text("A rather long label", &rect, DT_LEFT | DT_NOCLIP);
    EXPECT_GT(fn_x_InkBox(dc).right, 30);
}

TEST(MultiCharsetDCTest, LineBreaksMakeLinesUnlessSingleLine) {
    CMultiCharsetDC dc;
    ASSERT_TRUE(dc.mfn_b_CreateImage(100, 60));
    const int32_t h = dc.mfn_x_GetTextExtent("Hp").cy;
    CRect rect(0, 0, 100, 60);
    // A carriage return with its line feed is one break, so the height is two lines and not three.
    EXPECT_EQ(dc.mfn_i_DrawUTF8Text("H\r\nH", &rect, DT_LEFT), 2 * h);
    EXPECT_GT(fn_x_InkBox(dc).bottom, h);
    // Only the returned height is checked here, because the ink of the two-line text is still in
    // the image.
    EXPECT_EQ(dc.mfn_i_DrawUTF8Text("H\nH", &rect, DT_LEFT | DT_SINGLELINE), h);
}

TEST(MultiCharsetDCTest, FillsAreCrispAndColourRefsBecomeRGB) {
    CMultiCharsetDC dc;
    ASSERT_TRUE(dc.mfn_b_CreateImage(10, 10));
    // The top byte 02 is dropped and the rest is blue 73, green 8C, red 52. Right and bottom are
    // exclusive, so columns 2 to 4 and rows 3 to 6 are filled and the pixels just outside stay
    // pure white.
    dc.mfn_v_FillSolidRect(CRect(2, 3, 5, 7), 0x02738C52);
    EXPECT_EQ(dc.mfn_dw_GetPixel(2, 3), 0x738C52u);
    EXPECT_EQ(dc.mfn_dw_GetPixel(4, 6), 0x738C52u);
    EXPECT_EQ(dc.mfn_dw_GetPixel(1, 3), kWhite);
    EXPECT_EQ(dc.mfn_dw_GetPixel(5, 3), kWhite);
    EXPECT_EQ(dc.mfn_dw_GetPixel(2, 7), kWhite);
    EXPECT_EQ(dc.mfn_dw_GetPixel(2, 2), kWhite);
}

// Slanted lines and curves are where smoothing would mix colours. The exact set at the end fails
// on any blended pixel, and also when the pen or the brush leaves no trace.
TEST(MultiCharsetDCTest, ShapesUseOnlyPenAndBrushColours) {
    CMultiCharsetDC dc;
    ASSERT_TRUE(dc.mfn_b_CreateImage(120, 120));
    dc.mfn_x_SelectPen(CPen{0x000080, 1});
    dc.mfn_x_SelectBrush(CBrush{0x00C000, -1});
    dc.mfn_v_MoveTo(0, 0);
    dc.mfn_v_LineTo(119, 37);
    dc.mfn_v_Pie(CRect(10, 10, 110, 60), 0.3, 4.0);
    dc.mfn_v_EllipseBand(CRect(10, 50, 110, 100), 10, 3.3, 6.0);
    const CPoint triangle[3] = {{5, 110}, {60, 70}, {115, 118}};
    dc.mfn_v_Polygon(triangle, 3);
    dc.mfn_x_SelectPen(CPen{0x000080, 2});
    const CPoint line[3] = {{0, 119}, {60, 80}, {119, 119}};
    dc.mfn_v_Polyline(line, 3);
    EXPECT_EQ(fn_x_Colours(dc), (std::set<COLORREF>{kWhite, 0x000080, 0x00C000}));
}

TEST(MultiCharsetDCTest, PolygonsFilledAtOnceCoverTheirOverlapWhicheverWayTheyTurn) {
    CMultiCharsetDC dc;
    ASSERT_TRUE(dc.mfn_b_CreateImage(30, 20));
    // The second square turns the other way round and overlaps the first.
    const CPoint squares[8] = {{2, 2}, {14, 2}, {14, 14}, {2, 14}, {8, 8}, {8, 18}, {20, 18}, {20, 8}};
    dc.mfn_v_FillPolygons(squares, 2, 4, 0x0000FF);
    EXPECT_EQ(dc.mfn_dw_GetPixel(4, 4), 0x0000FFu);
    EXPECT_EQ(dc.mfn_dw_GetPixel(11, 11), 0x0000FFu);  // the overlap
    EXPECT_EQ(dc.mfn_dw_GetPixel(17, 16), 0x0000FFu);
    EXPECT_EQ(dc.mfn_dw_GetPixel(17, 4), kWhite);
    dc.mfn_x_SelectPen(CPen{0x000080, 1});
    const CPoint ends[4] = {{22, 1}, {29, 1}, {25, 0}, {25, 10}};
    // The points are taken in pairs: four points make one horizontal and one vertical segment, not
    // a connected line of three.
    dc.mfn_v_Lines(ends, 4);
    EXPECT_EQ(dc.mfn_dw_GetPixel(23, 1), 0x000080u);
    EXPECT_EQ(dc.mfn_dw_GetPixel(25, 1), 0x000080u);  // where they cross
    EXPECT_EQ(dc.mfn_dw_GetPixel(25, 8), 0x000080u);
    EXPECT_EQ(dc.mfn_dw_GetPixel(23, 8), kWhite);      // nothing joins the two
}

TEST(MultiCharsetDCTest, RectangleHasPenEdgesAndBrushInside) {
    CMultiCharsetDC dc;
    ASSERT_TRUE(dc.mfn_b_CreateImage(20, 20));
    dc.mfn_x_SelectPen(CPen{0x000000, 1});
    dc.mfn_x_SelectBrush(CBrush{0x0000FF, -1});
    // The edges are drawn inside the rectangle: with right 12 and bottom 8 exclusive, the last
    // edge column is 11 and the last edge row is 7. Columns and rows beyond those stay white.
    dc.mfn_v_Rectangle(CRect(2, 2, 12, 8));
    EXPECT_EQ(dc.mfn_dw_GetPixel(2, 2), 0u);
    EXPECT_EQ(dc.mfn_dw_GetPixel(11, 7), 0u);
    EXPECT_EQ(dc.mfn_dw_GetPixel(6, 2), 0u);
    EXPECT_EQ(dc.mfn_dw_GetPixel(6, 5), 0x0000FFu);
    EXPECT_EQ(dc.mfn_dw_GetPixel(12, 5), kWhite);
    EXPECT_EQ(dc.mfn_dw_GetPixel(6, 8), kWhite);
}

TEST(MultiCharsetDCTest, HatchStylesAreDistinctEightPixelPatterns) {
    std::set<std::vector<COLORREF>> patterns;
    // Relies on the hatch constants being consecutive, so that the loop reaches six styles.
    for (int32_t hatch = HS_HORIZONTAL; hatch <= HS_DIAGCROSS; ++hatch) {
        SCOPED_TRACE(hatch);
        CMultiCharsetDC dc;
        ASSERT_TRUE(dc.mfn_b_CreateImage(16, 16));
        // The current selections are read, changed and set again, so that the background colour is
        // the only one that differs.
        CMultiCharsetDC::SSelections selections = dc.mfn_x_GetSelections();
        // A background other than white tells the gaps of the pattern, which must be painted, from
        // pixels the fill did not touch.
        selections.m_dwBkColor = 0x00FFFF;
        dc.mfn_v_SetSelections(selections);
        dc.mfn_v_FillRect(CRect(0, 0, 16, 16), CBrush{0x0000FF, hatch});
        std::vector<COLORREF> cell;
        for (int32_t y = 0; y < 8; ++y) {
            for (int32_t x = 0; x < 8; ++x) {
                const COLORREF c = dc.mfn_dw_GetPixel(x, y);
                ASSERT_TRUE(c == 0x0000FFu || c == 0x00FFFFu);
                // The cell 8 pixels to the right and 8 down must be the same, which ties the
                // pattern to a period of eight.
                EXPECT_EQ(dc.mfn_dw_GetPixel(x + 8, y + 8), c);
                cell.push_back(c);
            }
        }
        // Both colours must occur, or a plain fill in either one would pass as a pattern.
        EXPECT_EQ(std::count(cell.begin(), cell.end(), 0x0000FFu) > 0, true);
        EXPECT_EQ(std::count(cell.begin(), cell.end(), 0x00FFFFu) > 0, true);
        patterns.insert(cell);
    }
    // The set drops equal cells, so a size of six means that no two styles look alike.
    EXPECT_EQ(patterns.size(), 6u);
}

TEST(MultiCharsetDCTest, SavesAPngThatReadsBack) {
    CTempDir dir;
    CMultiCharsetDC dc;
    ASSERT_TRUE(dc.mfn_b_CreateImage(37, 21));
    // The three bytes of the colour differ, so swapping red and blue on the way to the file would
    // show when it is read back.
    dc.mfn_v_FillSolidRect(CRect(0, 0, 10, 10), 0x123456);
    const std::string path = dir.file("image.png");
    ASSERT_TRUE(dc.mfn_b_SavePNG(path));
    // The image is written under a temporary name beside the target, and that name must be gone
    // once the save has succeeded.
    EXPECT_FALSE(fn_b_IsFileExist((path + ".tmp").c_str()));
    SPngImage image;
    ASSERT_TRUE(fn_b_ReadPng(path, image));
    EXPECT_EQ(image.m_iWidth, 37);
    EXPECT_EQ(image.m_iHeight, 21);
    EXPECT_EQ(image.m_iBitDepth, 8);
    EXPECT_EQ(image.m_iColorType, 3);  // two colours: palette indexes
    EXPECT_EQ(image.mfn_dw_GetPixel(9, 9), 0x123456u);
    EXPECT_EQ(image.mfn_dw_GetPixel(10, 9), kWhite);
}

TEST(MultiCharsetDCTest, SavedPngHoldsEveryPixel) {
    // Images whose rows pack as runs, copies of the row above and
    // literals: runs just around the longest copy (258 bytes), rows too long
    // to copy from (RGB rows over 32 KiB), more colours than a palette holds,
    // colours whose codes must be kept short.
    const auto runs = [](CMultiCharsetDC& dc, int32_t width, int32_t height) {
        // Starting the colour at y / 3 makes rows 0 to 2 alike and swaps the two colours for rows
        // 3 to 5, so there are rows that repeat the one above and one that does not. The runs add
        // up to 2849 of the 3100 columns, and the white rest makes a third colour.
        for (int32_t y = 0; y < height; ++y) {
            int32_t x = 0, i = y / 3;
            for (int32_t run : {255, 256, 257, 258, 259, 260, 261, 516, 517, 1, 2, 3, 4}) {
                dc.mfn_v_FillSolidRect(CRect(x, y, std::min(x + run, width), y + 1), ++i % 2 ? 0x2040C0 : 0);
                x += run;
            }
        }
    };
    const auto noise = [](CMultiCharsetDC& dc, int32_t width, int32_t height) {
        uint32_t seed = 12345;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                seed = seed * 1664525u + 1013904223u;
                // Pixels whose top two bits are zero, about a quarter of them, stay white. The
                // fixed seed gives the same picture on each run, and the arithmetic wraps at 32
                // bits by design.
                if (seed >> 30 != 0) dc.mfn_v_FillSolidRect(CRect(x, y, x + 1, y + 1), (seed >> 8) & 0xFFFFFF);
            }
    };
    // Colour i on every 2^(i+1)-th pixel from the 2^i-th: counts that
    // halve from colour to colour want codes longer than deflate allows.
    const auto halving = [](CMultiCharsetDC& dc, int32_t width, int32_t height) {
        // The colour index is the number of trailing zero bits of k + 1: k = 0 gives 0, k = 1
        // gives 1, k = 3 gives 2. With 251 * 262 = 65762 pixels it reaches 16, for k + 1 = 65536,
        // so there are 17 colours, and deflate allows codes of at most 15 bits.
        for (int32_t k = 0; k < width * height; ++k)
            dc.mfn_v_FillSolidRect(CRect(k % width, k / width, k % width + 1, k / width + 1),
                                   0x0F0F0F * static_cast<COLORREF>(std::countr_zero(static_cast<uint32_t>(k + 1))));
    };
    const auto bands = [](CMultiCharsetDC& dc, int32_t width, int32_t height) {
        // A band 4 rows high starts every 9 rows, each in its own colour. At 400 rows that is 45
        // bands, which with white and the last pixel makes 47 colours, well within a palette of
        // 256.
        for (int32_t y = 0; y < height; y += 9) dc.mfn_v_FillSolidRect(CRect(y % width, y, width, y + 4), 0x00FF00 + y);
        // The very last pixel differs from its neighbours, so an encoder that loses the end of the
        // data is noticed.
        dc.mfn_v_FillSolidRect(CRect(width - 1, height - 1, width, height), 0x0000FF);
    };
    // The colour type expected is 3 for up to 256 colours and 2 beyond that. Two widths sit at
    // deflate's 32768-byte reach: 32767 indexes plus the row's filter byte are exactly 32768, so
    // the row above can just be copied, while 11000 RGB pixels take 33001 bytes and it cannot.
    struct SCase {
        const char* name;
        int32_t width;
        int32_t height;
        // A plain function pointer is enough because the lambdas capture nothing; null leaves the
        // image white.
        void (*draw)(CMultiCharsetDC&, int32_t, int32_t);
        int32_t colorType;
    };
    // clang-format off
    const SCase cases[] = {
        {"white",              1,     1,   nullptr, 3},
        {"runs",               3100,  6,   runs,    3},
        {"repeated bands",     303,   400, bands,   3},
        {"noise, RGB",         70,    50,  noise,   2},
        {"halving counts",     251,   262, halving, 3},
        {"noise, wide RGB",    11000, 3,   noise,   2},
        {"bands, wide indexed", 32767, 20, bands,   3},
    };
    // clang-format on
    CTempDir dir;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CMultiCharsetDC dc;
        ASSERT_TRUE(dc.mfn_b_CreateImage(c.width, c.height));
        if (c.draw) c.draw(dc, c.width, c.height);
        const std::string path = dir.file("image.png");
        ASSERT_TRUE(dc.mfn_b_SavePNG(path));
        SPngImage image;
        ASSERT_TRUE(fn_b_ReadPng(path, image));
        ASSERT_EQ(image.m_iWidth, c.width);
        ASSERT_EQ(image.m_iHeight, c.height);
        EXPECT_EQ(image.m_iColorType, c.colorType);
        // Mismatches are counted and checked once, since a check per pixel could print hundreds of
        // thousands of failures for the widest image.
        int32_t wrong = 0;
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x) wrong += image.mfn_dw_GetPixel(x, y) != dc.mfn_dw_GetPixel(x, y);
        EXPECT_EQ(wrong, 0);
        ASSERT_TRUE(dc.mfn_b_SavePNG(path));  // read back, inflated and kept
        // Removing the file makes the first save of the next case start without one.
        std::filesystem::remove(path);
    }
}

// A save compares the file already there with the image and writes only when they differ. The
// inode shows which happened, and the bytes show that a rewrite gives the same file as the first
// save.
TEST(MultiCharsetDCTest, ResaveKeepsAFileThatHoldsTheImageAndRewritesAnyOther) {
    CTempDir dir;
    CMultiCharsetDC dc;
    ASSERT_TRUE(dc.mfn_b_CreateImage(303, 40));
    dc.mfn_v_FillSolidRect(CRect(0, 0, 120, 25), 0x123456);
    const std::string path = dir.file("chart.png");
    ASSERT_TRUE(dc.mfn_b_SavePNG(path));
    const std::string bytes = fn_s_ReadWholeFile(path);
    const uint64_t written = fn_u64_Inode(path);
    ASSERT_TRUE(dc.mfn_b_SavePNG(path));
    EXPECT_EQ(fn_u64_Inode(path), written);  // not replaced

    // A damaged file, or one of another image, is replaced by the image.
    const size_t idat = bytes.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    std::string flipped = bytes;
    // Skips the four letters of the chunk type and four bytes of its data, so the damage lies in
    // the compressed pixels while the signature and header stay intact.
    flipped[idat + 8] ^= 0x01;
    // Images differing in one colour, and in the last pixel only.
    std::string others[2];
    // The first image has the same shape in a colour one step off; the second matches except for
    // its bottom right pixel. Both have the same size as the chart, so comparing dimensions alone
    // would not tell them apart.
    for (int32_t i = 0; i < 2; ++i) {
        CMultiCharsetDC other;
        ASSERT_TRUE(other.mfn_b_CreateImage(303, 40));
        other.mfn_v_FillSolidRect(CRect(0, 0, 120, 25), i == 0 ? 0x123457 : 0x123456);
        if (i == 1) other.mfn_v_FillSolidRect(CRect(302, 39, 303, 40), 0xFFFFFE);
        const std::string otherPath = dir.file("other.png");
        ASSERT_TRUE(other.mfn_b_SavePNG(otherPath));
        others[i] = fn_s_ReadWholeFile(otherPath);
    }
    CMultiCharsetDC smaller;
    ASSERT_TRUE(smaller.mfn_b_CreateImage(302, 40));
    const std::string smallerPath = dir.file("smaller.png");
    ASSERT_TRUE(smaller.mfn_b_SavePNG(smallerPath));
    // clang-format off
    const std::pair<const char*, std::string> cases[] = {
        {"truncated",      bytes.substr(0, bytes.size() - 20)},
        {"flipped",        flipped},
        {"extended",       bytes + "x"},
        {"other colour",   others[0]},
        {"last pixel off", others[1]},
        {"other size",     fn_s_ReadWholeFile(smallerPath)},
        {"empty",          ""},
    };
    // clang-format on
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        fn_v_WriteWholeFile(path, content);
        // Read after the wrong content is in place, so that a change of inode can only come from
        // the save. The replacement is built while this file still exists and therefore cannot
        // share its inode.
        const uint64_t before = fn_u64_Inode(path);
        ASSERT_TRUE(dc.mfn_b_SavePNG(path));
        EXPECT_NE(fn_u64_Inode(path), before);
        EXPECT_EQ(fn_s_ReadWholeFile(path), bytes);
    }
}

// Covers a context without an image and a directory that does not exist, which the save does not
// create. The logged message names the temporary file, since that is the one that could not be
// opened.
TEST(MultiCharsetDCTest, SaveFailureLeavesNoFileBehind) {
    CEventLogCapture log;
    CTempDir dir;
    CMultiCharsetDC dc;
    EXPECT_FALSE(dc.mfn_b_SavePNG(dir.file("none.png")));  // no image
    ASSERT_TRUE(dc.mfn_b_CreateImage(4, 4));
    const std::string path = dir.file("missing/chart.png");
    EXPECT_FALSE(dc.mfn_b_SavePNG(path));
    EXPECT_FALSE(fn_b_IsFileExist((path + ".tmp").c_str()));
    EXPECT_TRUE(log.mfn_b_HasLine("SERIOUS ERROR!", "cannot create " + path + ".tmp"));
}

TEST(MultiCharsetDCTest, NewImageIsAllWhiteWhateverTheImagesBefore) {
    // A first image filled black, then a second one, in the same context or
    // in a new one on the same thread: whatever memory the second reuses,
    // every pixel of it is white.
    struct SCase {
        CSize first;
        CSize second;
        bool sameContext;
    };
    // clang-format off
    const SCase cases[] = {
        {{64, 48}, {64, 48}, true},  {{64, 48}, {30, 20}, true},  {{30, 20}, {900, 700}, true},
        {{64, 48}, {64, 48}, false}, {{900, 700}, {17, 33}, false}, {{17, 33}, {64, 48}, false},
    };
    // clang-format on
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first.cx << "x" << c.first.cy << " then " << c.second.cx << "x"
                                        << c.second.cy << (c.sameContext ? " in the same context" : " in a new one"));
        auto first = std::make_unique<CMultiCharsetDC>();
        ASSERT_TRUE(first->mfn_b_CreateImage(c.first.cx, c.first.cy));
        first->mfn_v_FillSolidRect(CRect(0, 0, c.first.cx, c.first.cy), 0);
        // Makes sure the memory really was black beforehand; otherwise a white second image would
        // prove nothing about clearing.
        ASSERT_EQ(fn_x_Colours(*first), std::set<COLORREF>{0});
        std::unique_ptr<CMultiCharsetDC> second;
        // The first context is destroyed before the second is made, so that its memory is free to
        // be reused.
        if (!c.sameContext) first.reset();
        // In the same-context case second stays null and dc refers to the first context. Otherwise
        // the assignment stores the new context in second, which keeps it alive until the end of
        // the pass.
        CMultiCharsetDC& dc = c.sameContext ? *first : *(second = std::make_unique<CMultiCharsetDC>());
        ASSERT_TRUE(dc.mfn_b_CreateImage(c.second.cx, c.second.cy));
        EXPECT_EQ(dc.mfn_x_GetImageSize(), c.second);
        EXPECT_EQ(fn_x_Colours(dc), std::set<COLORREF>{kWhite});
    }
}

// Zero width and a height of 40000 are both refused, whereas the saving test above creates an
// image 32767 wide. A refused size must leave the context without an image.
TEST(MultiCharsetDCTest, RefusesImpossibleImageSizes) {
    CMultiCharsetDC dc;
    EXPECT_FALSE(dc.mfn_b_CreateImage(0, 10));
    EXPECT_FALSE(dc.mfn_b_CreateImage(10, 40000));
    EXPECT_FALSE(dc.mfn_b_HasImage());
}

}  // namespace
