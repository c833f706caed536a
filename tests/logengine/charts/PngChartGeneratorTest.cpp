// Copyright (c) Kurmo Rivex developers.
#include "charts/PngChartGenerator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ChartTestSupport.h"
#include "FakeChartOwner.h"
#include "TestSupport.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "config/ReportOption.h"
#include "charts/PngFile.h"
#include "foundation/WorkerThreads.h"
#include "foundation/KFile.h"
#include "foundation/Progress.h"
#include "report/ReportGenerator.h"
#include "report/ReportTemplateManager.h"
#include "statdb/StatDataManager.h"

namespace {

CReportExportOption& fn_x_Look() { return fn_p_GetLogDataManager()->m_xOption.m_xReportExportOption; }

class PngChartGeneratorTest : public ::testing::Test {
protected:
    PngChartGeneratorTest() {
        m_option.m_sEngName = "Top Pages";
        m_chart.mfn_v_SetOwner(&m_owner);
        m_chart.mfn_x_GetChart().mfn_v_SetTextMetrics(std::make_shared<CFixedTextMetrics>());
    }
    ~PngChartGeneratorTest() override { fn_x_Look() = CReportExportOption(); }

    // A chart of kind with columns c0, c1, ... and two series of values.
    void mfn_v_Describe(int32_t kind, int32_t columns) {
        m_chart.mfn_v_Reset();
        m_chart.m_pCurReportOption = &m_option;
        m_chart.mfn_v_SetType(kind);
        m_chart.mfn_v_SetYAxisTitle("Hits");
        m_chart.mfn_v_SetColumnCount(columns);
        m_chart.mfn_v_AddSeries("Hits");
        m_chart.mfn_v_AddSeries("Visits");
        for (int32_t i = 0; i < columns; ++i) {
            m_chart.mfn_b_SetColumnName(i, "c" + std::to_string(i));
            m_chart.mfn_b_SetValue("Hits", i, 100.0 + 10 * i);
            m_chart.mfn_b_SetValue("Visits", i, 50.0 + 5 * i);
        }
    }

    // Generates into the temporary folder; the page text goes to m_sPage.
    bool mfn_b_Generate(const std::string& folder) {
        const std::string pagePath = m_dir.file("page.html");
        bool result = false;
        {
            CKFile page;
            EXPECT_TRUE(page.mfn_b_Open(pagePath, "wb"));
            result = m_chart.mfn_b_GenerateChart(folder, page);
        }
        // The image is written on the generator's pool.
        m_vsFailures = m_chart.mfn_x_TakeChartFailures();
        m_sPage = fn_s_ReadWholeFile(pagePath);
        return result;
    }

    CTempDir m_dir;
    CFakeChartOwner m_owner;
    CReportOption m_option;
    CZinnetChartGenerator m_chart;
    std::string m_sPage;
    std::vector<std::string> m_vsFailures;
};

struct SImageCase {
    int32_t kind;
    bool threeD;
    int32_t columns;
    int32_t height;  // 0: the bar chart height the component computes
};

// clang-format off
const SImageCase kImageCases[] = {
    {CHARTKIND_PIE,    true,  5,  300},
    {CHARTKIND_PIE,    false, 5,  300},
    {CHARTKIND_LINE,   true,  31, 300},
    {CHARTKIND_LINE,   false, 1,  300},
    {CHARTKIND_COLUMN, true,  12, 300},
    {CHARTKIND_COLUMN, false, 7,  300},
    {CHARTKIND_BAR,    true,  20, 0},
    {CHARTKIND_BAR,    false, 20, 0},
};
// clang-format on

TEST_F(PngChartGeneratorTest, EachKindIsAValidPngOfTheStoredSize) {
    for (const SImageCase& test : kImageCases) {
        SCOPED_TRACE(testing::Message() << "kind " << test.kind << (test.threeD ? " 3-D" : " flat"));
        fn_x_Look().m_b3DChart = test.threeD;
        m_owner.m_vFiles.clear();
        mfn_v_Describe(test.kind, test.columns);
        ASSERT_TRUE(mfn_b_Generate(m_dir.path()));

        const std::string path = m_dir.file("Top_Pages.png");
        ASSERT_EQ(m_owner.m_vFiles, std::vector<std::string>{path});
        int32_t height = test.height;
        if (height == 0) {
            // 23 bar rows of 23 pixels (1.8 x the fixed 13-pixel text); in
            // 3-D rows of 27 pixels and 4 more.
            height = test.threeD ? 625 : 529;
        }
        EXPECT_EQ(m_option.m_iChartWidth, 600);
        EXPECT_EQ(m_option.m_iChartHeight, height);
        EXPECT_EQ(m_sPage, "<chart 600x" + std::to_string(height) + ">");

        SPngImage image;
        ASSERT_TRUE(fn_b_ReadPng(path, image));
        EXPECT_EQ(image.m_iWidth, 600);
        EXPECT_EQ(image.m_iHeight, height);
        EXPECT_EQ(image.m_iBitDepth, 8);
        EXPECT_TRUE(image.m_iColorType == 3 || image.m_iColorType == 2) << image.m_iColorType;  // palette or RGB
    }
}

TEST_F(PngChartGeneratorTest, PlotTakesThePaletteOption) {
    constexpr COLORREF kFirst = fn_dw_RGB(200, 10, 30);
    constexpr COLORREF kSecond = fn_dw_RGB(20, 160, 40);
    fn_x_Look().m_vdwChartPalette = {kFirst, kSecond};
    fn_x_Look().m_b3DChart = false;
    mfn_v_Describe(CHARTKIND_COLUMN, 4);
    ASSERT_TRUE(mfn_b_Generate(m_dir.path()));
    SPngImage image;
    ASSERT_TRUE(fn_b_ReadPng(m_dir.file("Top_Pages.png"), image));
    const CRect all(0, 0, image.m_iWidth, image.m_iHeight);
    EXPECT_GT(image.mfn_i_CountColor(all, kFirst), 100);
    EXPECT_GT(image.mfn_i_CountColor(all, kSecond), 100);
}

struct STypeCase {
    int32_t kind;
    int32_t storedKind;
    int32_t legend;
    int32_t caption;
    int32_t frontTruncate;
};

TEST_F(PngChartGeneratorTest, KindSetsLegendCaptionAndLabelMode) {
    // clang-format off
    const STypeCase cases[] = {
        {CHARTKIND_PIE,    CHARTKIND_PIE,    1, 0, 0},
        {CHARTKIND_LINE,   CHARTKIND_LINE,   1, 1, 0},
        {CHARTKIND_COLUMN, CHARTKIND_COLUMN, 1, 1, 0},
        {CHARTKIND_BAR,    CHARTKIND_BAR,    0, 0, 1},
        {4,                CHARTKIND_BAR,    0, 0, 1},  // unknown kinds: a bar chart
        {7,                CHARTKIND_BAR,    0, 0, 1},
        {-1,               CHARTKIND_BAR,    0, 0, 1},
    };
    // clang-format on
    for (const STypeCase& test : cases) {
        SCOPED_TRACE(test.kind);
        m_chart.mfn_v_Reset();
        m_chart.mfn_v_SetShowLegend(false);  // before the kind: the kind decides
        m_chart.mfn_v_SetType(test.kind);
        const CZinnetChart& chart = m_chart.mfn_x_GetChart();
        EXPECT_EQ(chart.m_iChartType, test.storedKind);
        EXPECT_EQ(chart.m_iShowLegend, test.legend == 1 ? 1 : 0);
        EXPECT_EQ(chart.m_iShowXCaption, test.caption);
        EXPECT_EQ(chart.m_iBarFrontTruncate, test.frontTruncate);
        EXPECT_EQ(chart.m_iShowTitle, 0);
    }
}

TEST_F(PngChartGeneratorTest, ThreeDFollowsTheOption) {
    for (const bool threeD : {false, true, false}) {
        fn_x_Look().m_b3DChart = threeD;
        m_chart.mfn_v_SetType(CHARTKIND_LINE);
        EXPECT_EQ(m_chart.mfn_x_GetChart().m_i3D, threeD ? 1 : 0);
    }
}

TEST_F(PngChartGeneratorTest, ColumnCountAndValues) {
    m_chart.mfn_v_Reset();
    m_chart.mfn_v_SetColumnCount(3);
    m_chart.mfn_v_SetColumnCount(0);  // keeps 3
    const CZinnetChart& chart = m_chart.mfn_x_GetChart();
    EXPECT_EQ(chart.m_iColumnCount, 3);
    EXPECT_EQ(chart.m_vXCoordNames.size(), 3u);
    EXPECT_TRUE(m_chart.mfn_b_SetColumnName(2, "last"));
    EXPECT_EQ(chart.m_vXCoordNames[2], "last");

    m_chart.mfn_v_AddSeries("Hits");
    EXPECT_TRUE(m_chart.mfn_b_SetValue("Hits", 1, 7));
    EXPECT_FALSE(m_chart.mfn_b_SetValue("Visits", 1, 7));
    EXPECT_FALSE(m_chart.mfn_b_SetValue("Hits", -1, 7));
    ASSERT_EQ(chart.m_vSeries.size(), 1u);
    EXPECT_EQ(chart.m_vSeries[0]->m_vValues.size(), 2u);
    EXPECT_EQ(chart.m_vSeries[0]->m_vValues[1], 7);

    m_chart.m_iDecimals = 4;
    m_chart.mfn_v_Reset();
    EXPECT_TRUE(chart.m_vSeries.empty());
    EXPECT_EQ(chart.m_iColumnCount, 0);
    EXPECT_EQ(m_chart.m_iDecimals, 0);
}

TEST_F(PngChartGeneratorTest, FontComesFromTheGenerator) {
    m_chart.m_sFontName = "Verdana";
    m_chart.m_iFontSize = 10;
    mfn_v_Describe(CHARTKIND_PIE, 2);
    ASSERT_TRUE(mfn_b_Generate(m_dir.path()));
    const CZinnetChart& chart = m_chart.mfn_x_GetChart();
    EXPECT_EQ(chart.m_xPlotFont.m_sFaceName, "Verdana");
    EXPECT_EQ(chart.m_xPlotFont.m_iPointSize, 10);
    EXPECT_EQ(chart.m_xLegendFont, chart.m_xPlotFont);
}

TEST_F(PngChartGeneratorTest, FailedImageAndFailedPiece) {
    // A failed image: the piece and the file entry were written when the
    // chart was handed over; the failure names the file and the reason.
    mfn_v_Describe(CHARTKIND_PIE, 2);
    EXPECT_TRUE(mfn_b_Generate(m_dir.file("missing/")));
    ASSERT_EQ(m_vsFailures.size(), 1u);
    EXPECT_NE(m_vsFailures[0].find(m_dir.file("missing/Top_Pages.png")), std::string::npos) << m_vsFailures[0];
    EXPECT_NE(m_vsFailures[0].find("No such file or directory"), std::string::npos) << m_vsFailures[0];
    m_owner.m_vFiles.clear();

    // A failed piece: false, with the image written and listed.
    m_owner.m_bPieceResult = false;
    EXPECT_FALSE(mfn_b_Generate(m_dir.path()));
    EXPECT_EQ(m_owner.m_vFiles.size(), 1u);
    SPngImage image;
    EXPECT_TRUE(fn_b_ReadPng(m_dir.file("Top_Pages.png"), image));

    EXPECT_TRUE(m_vsFailures.empty());

    // No current option: nothing is drawn.
    m_chart.m_pCurReportOption = nullptr;
    m_owner.m_vFiles.clear();
    EXPECT_FALSE(mfn_b_Generate(m_dir.path()));
    EXPECT_TRUE(m_owner.m_vFiles.empty());
}

// The images do not depend on the number of threads that draw them, and
// the files come in the order the charts were generated.
// Also with the threads started ahead of the charts (their fonts set up
// first): the same images and no failure of their own.
TEST_F(PngChartGeneratorTest, ImagesAreTheSameWhateverTheThreadCount) {
    fn_x_Look().m_b3DChart = true;
    std::vector<std::vector<uint8_t>> first;
    for (const auto& [threads, startedAhead] : {std::pair{1, false}, {3, false}, {8, false}, {1, true}, {3, true}}) {
        SCOPED_TRACE(testing::Message() << threads << " threads, started ahead " << startedAhead);
        fn_v_SetWorkerThreadCount(threads);
        CZinnetChartGenerator chart;  // a pool of threads - 1
        chart.mfn_v_SetOwner(&m_owner);
        chart.mfn_x_GetChart().mfn_v_SetTextMetrics(std::make_shared<CFixedTextMetrics>());
        if (startedAhead) chart.mfn_v_StartCharts();
        m_owner.m_vFiles.clear();
        CKFile page;
        ASSERT_TRUE(page.mfn_b_Open(m_dir.file("page.html"), "wb"));
        std::vector<CReportOption> options(8);
        for (size_t i = 0; i < options.size(); ++i) {
            options[i].m_sEngName = "Chart " + std::to_string(i);
            chart.mfn_v_Reset();
            chart.m_pCurReportOption = &options[i];
            chart.mfn_v_SetType(static_cast<int32_t>(i % 4));
            chart.mfn_v_SetColumnCount(6);
            chart.mfn_v_AddSeries("Hits");
            for (int32_t c = 0; c < 6; ++c) chart.mfn_b_SetValue("Hits", c, 10.0 * (c + 1) + static_cast<double>(i));
            ASSERT_TRUE(chart.mfn_b_GenerateChart(m_dir.path(), page));
        }
        EXPECT_TRUE(chart.mfn_x_TakeChartFailures().empty());
        std::vector<std::vector<uint8_t>> pixels;
        for (size_t i = 0; i < options.size(); ++i) {
            EXPECT_EQ(m_owner.m_vFiles[i], m_dir.file("Chart_" + std::to_string(i) + ".png"));
            SPngImage image;
            ASSERT_TRUE(fn_b_ReadPng(m_owner.m_vFiles[i], image));
            pixels.push_back(image.m_vRGB);
        }
        if (first.empty()) first = pixels;
        EXPECT_EQ(pixels, first);
    }
    fn_v_SetWorkerThreadCount(0);
}

// Every pixel comes back, whether the file stores palette indexes (at most
// 256 colours) or R, G, B: noise, flat areas and gradients, an image of
// noise alone (which packs to more than its first output buffer holds),
// and 256 against 257 colours. Writing the same image again keeps the
// file. (Replacing a damaged or different file: MultiCharsetDCTest.)
TEST(PngFileTest, DecodedPixelsAreThoseWritten) {
    constexpr int32_t kWidth = 97, kHeight = 61, kStride = kWidth * 4 + 12;
    constexpr uint8_t kRGB = 2, kIndexed = 3;
    struct SCase {
        const char* name;
        int32_t noiseRows;  // rows of noise at the top
        int32_t colours;    // else: this many colours in turn, 0 for flat and a gradient
        uint8_t colourType;
    };
    // clang-format off
    const SCase cases[] = {
        {"noise, flat, gradient", 20,      0,   kRGB},
        {"noise alone",           kHeight, 0,   kRGB},
        {"flat and gradient",     0,       0,   kIndexed},
        {"256 colours",           0,       256, kIndexed},
        {"257 colours",           0,       257, kRGB},
    };
    // clang-format on
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        std::vector<uint8_t> pixels(static_cast<size_t>(kStride) * kHeight, 0);
        uint32_t seed = 12345;
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                seed = seed * 1103515245u + 12345u;
                const int32_t at = y * kWidth + x;
                const uint32_t rgb = c.colours != 0 ? static_cast<uint32_t>(at % c.colours) * 0x010203u
                                     : y < c.noiseRows ? (seed >> 8) & 0xFFFFFF
                                     : y < 40          ? 0x336699u
                                                       : static_cast<uint32_t>(x * 2) << 8;
                // The byte above the colour is not part of it.
                const uint32_t word = rgb | (seed & 0xFF000000u);
                std::memcpy(&pixels[static_cast<size_t>(y) * kStride + static_cast<size_t>(x) * 4], &word, 4);
            }
        }
        const std::string path = dir.file("p.png");
        std::string error;
        ASSERT_TRUE(fn_b_WriteRGB24Png(path, pixels.data(), kStride, kWidth, kHeight, &error)) << error;
        EXPECT_EQ(static_cast<uint8_t>(fn_s_ReadWholeFile(path).at(25)), c.colourType);
        SPngImage image;
        ASSERT_TRUE(fn_b_ReadPng(path, image));
        ASSERT_EQ(image.m_iWidth, kWidth);
        ASSERT_EQ(image.m_iHeight, kHeight);
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                uint32_t rgb = 0;
                std::memcpy(&rgb, &pixels[static_cast<size_t>(y) * kStride + static_cast<size_t>(x) * 4], 4);
                ASSERT_EQ(image.mfn_dw_GetPixel(x, y), fn_dw_RGB(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF))
                    << x << "," << y;
            }
        }
        const uint64_t written = fn_u64_Inode(path);
        ASSERT_TRUE(fn_b_WriteRGB24Png(path, pixels.data(), kStride, kWidth, kHeight, &error)) << error;
        EXPECT_EQ(fn_u64_Inode(path), written);
    }
}

// With the report generator as owner: the template's chart piece names the
// image and its size, and the image is in the period's file list.
TEST(PngChartGeneratorReportTest, WritesTheTemplatesChartPiece) {
    ASSERT_TRUE(CReportTemplateManager::mfn_p_GetInstance()->mfn_b_LoadReportTemplate(KRVX_TEMPLATE_DIR));
    CTempDir dir;
    CProjectData project;
    CProfileData profile;
    profile.m_sDataFolder = dir.file("db");
    profile.mfn_v_InitDefaultReportTree();
    profile.m_xDestination.m_bIsLocal = true;
    profile.m_xDestination.m_sExportFolder = dir.file("out");
    CReportGenerator generator(project, profile);
    auto* chart = new CZinnetChartGenerator;
    generator.mfn_v_SetChartGenerator(chart);
    // A run over an empty database loads the template into the generator.
    CStatDataManager manager;
    manager.mfn_v_Init(project, profile);
    CConsoleProgressCallbackData progress(nullptr);
    ASSERT_TRUE(generator.mfn_b_GenerateReport(manager, progress));

    CReportOption option;
    option.m_sEngName = "Daily Hits";
    chart->mfn_v_Reset();
    chart->m_pCurReportOption = &option;
    chart->mfn_v_SetType(CHARTKIND_LINE);
    chart->mfn_v_SetColumnCount(3);
    chart->mfn_v_AddSeries("Hits");
    for (int32_t i = 0; i < 3; ++i) chart->mfn_b_SetValue("Hits", i, i + 1);
    {
        CKFile page;
        ASSERT_TRUE(page.mfn_b_Open(dir.file("page.html"), "wb"));
        ASSERT_TRUE(chart->mfn_b_GenerateChart(dir.path(), page));
    }
    EXPECT_TRUE(chart->mfn_x_TakeChartFailures().empty());
    const std::string text = fn_s_ReadWholeFile(dir.file("page.html"));
    EXPECT_NE(text.find("src=\"Daily_Hits.png\""), std::string::npos) << text;
    EXPECT_NE(text.find("width=\"600\" height=\"300\""), std::string::npos) << text;
    const auto& written = generator.mfn_x_GetWrittenFiles();
    ASSERT_EQ(written.count(0), 1u);
    EXPECT_EQ(written.at(0).back(), dir.file("Daily_Hits.png"));
    SPngImage image;
    EXPECT_TRUE(fn_b_ReadPng(dir.file("Daily_Hits.png"), image));
}

}  // namespace
