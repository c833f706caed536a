// Copyright (c) Kurmo Rivex developers.
//
// One report chart of each kind, 600 x 300 (a bar chart as tall as its
// labels), with the fonts and libraries a report uses: drawn and saved as a
// PNG file (BM_DrawChart), and the PNG writer alone on that chart's pixels
// (BM_WritePng, the pixels read back from the file with libpng). A report
// of the default template draws some fifty such charts: at small logs
// they are most of the job's CPU time.
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "charts/PngFile.h"
#include "charts/ZinnetChart.h"

namespace {

struct SKind {
    int32_t kind;
    int32_t columns;
    int32_t series;
    const char* name;
    int32_t threeD = 0;
};

// The shapes of a default report's charts: days of a month in lines, the
// hours in columns, top entries in bars and a pie.
const SKind kKinds[] = {
    {CZinnetChart::kLine, 30, 3, "line"},
    {CZinnetChart::kColumn, 24, 2, "column"},
    {CZinnetChart::kBar, 10, 1, "bar"},
    {CZinnetChart::kPie, 8, 1, "pie"},
    // A daily chart of a month: five series in 3-D ribbons.
    {CZinnetChart::kLine, 30, 5, "line 3-D", 1},
};

// A folder of this run's files, removed at exit.
std::string fn_s_Folder() {
    static const struct SFolder {
        SFolder() {
            char name[] = "/tmp/krvx-bench-charts.XXXXXX";
            if (!mkdtemp(name)) std::abort();
            path = name;
        }
        ~SFolder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
        std::string path;
    } folder;
    return folder.path + "/";
}

// Set up as the report's PNG chart generator does for the kind.
void fn_v_SetUp(CZinnetChart& chart, const SKind& kind) {
    chart.Reset();
    chart.m_rcChart = CRect(0, 0, 600, 300);
    chart.m_iChartType = kind.kind;
    chart.m_i3D = kind.threeD;
    chart.m_iShowTitle = 0;
    chart.m_iShowLegend = kind.kind == CZinnetChart::kBar ? 0 : 1;
    chart.m_iShowXCaption = kind.kind == CZinnetChart::kLine || kind.kind == CZinnetChart::kColumn ? 1 : 0;
    chart.m_iBarFrontTruncate = kind.kind == CZinnetChart::kBar ? 1 : 0;
    chart.m_sYAxisTitle = "Hits";
    chart.m_sXAxisTitle = "Day";
    chart.m_xPlotFont = CLogFont{"MS Sans Serif", 8, false};
    chart.m_xLegendFont = chart.m_xPlotFont;
    chart.mfn_v_OnOptionChanged();
    chart.m_iColumnCount = kind.columns;
    chart.m_vXCoordNames.resize(static_cast<size_t>(kind.columns));
    static const char* const kSeries[] = {"Hits", "Page Views", "Visits", "Chrome", "Firefox"};
    for (int32_t s = 0; s < kind.series; ++s) chart.AddSeries(kSeries[s]);
    for (int32_t i = 0; i < kind.columns; ++i) {
        chart.SetXCoordinateName(i, kind.kind == CZinnetChart::kBar
                                        ? "/images/products/item-" + std::to_string(i) + ".jpg"
                                        : "2026-11-" + std::to_string(10 + i));
        for (int32_t s = 0; s < kind.series; ++s)
            chart.SetValue(kSeries[s], i, 1000.0 / (s + 1) + 377 * ((i * 5 + s * 3) % 7));
    }
    chart.mfn_v_FitBarChartHeight();
}

void BM_DrawChart(benchmark::State& state) {
    const SKind& kind = kKinds[state.range(0)];
    CZinnetChart chart;
    fn_v_SetUp(chart, kind);
    const std::string path = fn_s_Folder() + kind.name + ".png";
    for (auto _ : state) {
        unlink(path.c_str());  // else the unchanged file is only checked
        std::string error;
        if (!CZinnetChart(chart).mfn_b_DrawToImage(path, &error)) state.SkipWithError(error.c_str());
    }
    state.SetLabel(kind.name);
}
BENCHMARK(BM_DrawChart)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

void BM_WritePng(benchmark::State& state) {
    const SKind& kind = kKinds[state.range(0)];
    CZinnetChart chart;
    fn_v_SetUp(chart, kind);
    const std::string path = fn_s_Folder() + kind.name + "-pixels.png";
    std::string error;
    if (!CZinnetChart(chart).mfn_b_DrawToImage(path, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        state.SkipWithError("cannot read the chart back");
        return;
    }
    png.format = PNG_FORMAT_BGRA;  // the 0xAARRGGBB words of a Cairo image
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) {
        state.SkipWithError("cannot read the chart back");
        return;
    }
    const auto width = static_cast<int32_t>(png.width), height = static_cast<int32_t>(png.height);
    for (auto _ : state) {
        unlink(path.c_str());
        if (!fn_b_WriteRGB24Png(path, pixels.data(), width * 4, width, height, &error))
            state.SkipWithError(error.c_str());
    }
    state.SetBytesProcessed(state.iterations() * width * height);
    state.SetLabel(kind.name);
}
BENCHMARK(BM_WritePng)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// A line chart drawn by a thread of its own, as the first chart of each
// drawing thread of a report is: the thread sets up its fonts first.
void BM_FirstChartOfThread(benchmark::State& state) {
    CZinnetChart chart;
    fn_v_SetUp(chart, kKinds[0]);
    const std::string path = fn_s_Folder() + "first.png";
    std::string error;
    if (!CZinnetChart(chart).mfn_b_DrawToImage(path, &error)) state.SkipWithError(error.c_str());
    for (auto _ : state) {
        std::thread([&] {
            unlink(path.c_str());
            CZinnetChart(chart).mfn_b_DrawToImage(path, &error);
        }).join();
    }
}
BENCHMARK(BM_FirstChartOfThread)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
