// Copyright (c) Kurmo Rivex developers.
//
// Lines out of time order by less than the reorder window (as a server
// writes them when requests end) count exactly as the same lines sorted:
// visits across midnight, hits, every daily row. Further disorder keeps
// the readers' handling. Every analysis runs in a child process
// (krvx_stat_fault_runner), which prints the database as text.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "analysis/RecordStream.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kWindow = CRecordStream::kReorderSeconds;
constexpr int64_t kDay = 86400;

// One log line: its time (seconds from 2026-10-14 00:00:00) and text.
struct CLine {
    int64_t time;
    std::string text;
};

std::string fn_s_Line(int64_t at, int32_t client, int32_t page, int32_t n) {
    char line[320];
    std::snprintf(line, sizeof line,
                  "10.0.%d.%d - - [%02lld/Oct/2026:%02lld:%02lld:%02lld +0000] \"GET /p%d.html HTTP/1.1\" 200 %d "
                  "\"http://ref.example.org/%d\" \"Agent/%d\"\n",
                  client / 200, client % 200, static_cast<long long>(14 + at / kDay),
                  static_cast<long long>(at / 3600 % 24), static_cast<long long>(at / 60 % 60),
                  static_cast<long long>(at % 60), page, 1000 + n % 977, n % 11, client % 5);
    return line;
}

// A small hash for deterministic "random" numbers.
uint64_t fn_u64_Mix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb3fe1a85ec53ULL;
    return x ^ (x >> 33);
}

// Lines over four days, sorted: busy hours around the first and last
// midnight (visits that cross it, clients that come back after a pause),
// and a quiet third midnight (no line within ten minutes of it).
std::vector<CLine> fn_v_Sorted() {
    std::vector<CLine> lines;
    int32_t n = 0;
    for (int64_t at = 12 * 3600; at < 4 * kDay - 12 * 3600; at += 1 + static_cast<int64_t>(fn_u64_Mix(n) % 9)) {
        if (at % kDay > kDay - 600 && at / kDay == 2) continue;
        if (at % kDay < 600 && at / kDay == 3) continue;
        const int32_t client = static_cast<int32_t>(fn_u64_Mix(at) % 300);
        lines.push_back({at, fn_s_Line(at, client, static_cast<int32_t>(fn_u64_Mix(n + 7) % 40), n)});
        ++n;
    }
    return lines;
}

std::string fn_s_Join(const std::vector<CLine>& lines) {
    std::string text;
    for (const CLine& line : lines) text += line.text;
    return text;
}

// The order a server writes the lines in when each request takes up to
// longest seconds.
std::vector<CLine> fn_v_ByRequestEnd(std::vector<CLine> lines, int64_t longest) {
    std::vector<std::pair<int64_t, size_t>> end;
    for (size_t i = 0; i < lines.size(); ++i)
        end.emplace_back(lines[i].time + static_cast<int64_t>(fn_u64_Mix(i + 1) % static_cast<uint64_t>(longest)), i);
    std::stable_sort(end.begin(), end.end());
    std::vector<CLine> out;
    for (const auto& [unused, i] : end) out.push_back(lines[i]);
    return out;
}

// Each run of lines whose times share a slot of seconds, reversed.
std::vector<CLine> fn_v_ReversedSlots(std::vector<CLine> lines, int64_t seconds) {
    for (size_t first = 0; first < lines.size();) {
        size_t last = first;
        while (last < lines.size() && lines[last].time / seconds == lines[first].time / seconds) ++last;
        std::reverse(lines.begin() + static_cast<std::ptrdiff_t>(first), lines.begin() + static_cast<std::ptrdiff_t>(last));
        first = last;
    }
    return lines;
}

// Lines from the first line on or after from moved behind the lines of the
// next `by` seconds.
std::vector<CLine> fn_v_Delayed(std::vector<CLine> lines, int64_t from, int64_t count, int64_t by) {
    const auto first = std::find_if(lines.begin(), lines.end(), [&](const CLine& l) { return l.time >= from; });
    const auto moved = first + count;
    const auto target = std::find_if(moved, lines.end(), [&](const CLine& l) { return l.time >= first->time + by; });
    std::rotate(first, moved, target);
    return lines;
}

class CRunner : public CBackgroundRun {
public:
    CRunner(const std::vector<std::string>& args, const std::string& outPath)
        : CBackgroundRun(fn_v_Args(args), outPath + ".out", outPath + ".err"), m_sOut(outPath) {}
    std::string Out() const { return fn_s_ReadWholeFile(m_sOut + ".out"); }
    std::string Err() const { return fn_s_ReadWholeFile(m_sOut + ".err"); }

private:
    static std::vector<std::string> fn_v_Args(const std::vector<std::string>& args) {
        std::vector<std::string> all{KRVX_FAULT_RUNNER};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }
    std::string m_sOut;
};

class RecordOrderTest : public ::testing::Test {
protected:
    int Run(const std::vector<std::string>& args, std::string* out = nullptr) {
        CRunner runner(args, m_dir.file("run"));
        const int code = runner.mfn_i_Wait();
        if (out) *out = runner.Out();
        EXPECT_TRUE(code == 0 || code == 128 + SIGKILL) << runner.Err();
        return code;
    }
    // The database one run over the logs leaves, as text; the folder goes.
    std::string Analyze(const std::vector<std::string>& logs, const std::vector<std::string>& extra = {}) {
        const std::string db = m_dir.file("db");
        std::vector<std::string> args{"analyze", db};
        args.insert(args.end(), logs.begin(), logs.end());
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_EQ(Run(args), 0);
        std::string dump;
        EXPECT_EQ(Run({"dump", db}, &dump), 0);
        fs::remove_all(db);
        fs::remove_all(db + ".project");
        return dump;
    }
    std::string Write(const std::string& name, const std::vector<CLine>& lines) {
        fn_v_WriteWholeFile(m_dir.file(name), fn_s_Join(lines));
        return m_dir.file(name);
    }

    CTempDir m_dir;
};

// The daily rows of a dump.
std::string fn_s_Days(const std::string& dump) {
    std::string out;
    for (size_t at = dump.find("\nday "); at != std::string::npos; at = dump.find("\nday ", at + 1))
        out += dump.substr(at + 1, dump.find('\n', at + 1) - at);
    return out;
}

TEST_F(RecordOrderTest, LinesShuffledWithinTheWindowCountAsSorted) {
    const std::vector<CLine> sorted = fn_v_Sorted();
    const std::string reference = Analyze({Write("sorted.log", sorted)});
    const std::string days = fn_s_Days(reference);
    ASSERT_EQ(std::count(days.begin(), days.end(), '\n'), 4) << reference;
    const int64_t firstMidnight = kDay;
    struct CCase {
        const char* name;
        std::function<std::vector<CLine>()> shuffle;
    };
    // clang-format off
    const std::vector<CCase> cases = {
        {"requests of up to the window",   [&] { return fn_v_ByRequestEnd(sorted, kWindow); }},
        {"requests of up to a minute",     [&] { return fn_v_ByRequestEnd(sorted, 60); }},
        {"four-minute runs reversed",      [&] { return fn_v_ReversedSlots(sorted, 240); }},
        {"a minute before midnight late",  [&] { return fn_v_Delayed(sorted, firstMidnight - 60, 12, 150); }},
        {"last line before midnight late", [&] { return fn_v_Delayed(sorted, firstMidnight - 3, 1, kWindow - 1); }},
    };
    // clang-format on
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<CLine> shuffled = c.shuffle();
        ASSERT_EQ(shuffled.size(), sorted.size());
        ASSERT_NE(fn_s_Join(shuffled), fn_s_Join(sorted));
        EXPECT_EQ(Analyze({Write("shuffled.log", shuffled)}), reference);
    }

    // Rotated at midnight as the lines were written: the second file begins
    // with the last requests of the day before.
    const std::vector<CLine> written = fn_v_ByRequestEnd(sorted, kWindow);
    const auto rotation = std::find_if(written.begin(), written.end(), [](const CLine& l) { return l.time >= kDay; });
    ASSERT_NE(rotation, written.end());
    fs::create_directories(m_dir.file("rotated"));
    Write("rotated/access-1.log", std::vector<CLine>(written.begin(), rotation + 20));
    Write("rotated/access-2.log", std::vector<CLine>(rotation + 20, written.end()));
    EXPECT_EQ(Analyze({m_dir.file("rotated/access-*.log")}), reference);

    // Two servers, each with half the lines in request-end order: as the
    // same halves sorted.
    std::vector<CLine> one, two;
    for (size_t i = 0; i < sorted.size(); ++i) (i % 2 ? two : one).push_back(sorted[i]);
    const std::string twoSorted = Analyze({Write("one.log", one), Write("two.log", two)});
    EXPECT_EQ(Analyze({Write("one.log", fn_v_ByRequestEnd(one, kWindow)), Write("two.log", fn_v_ByRequestEnd(two, kWindow))}),
              twoSorted);
}

// Lines further behind than the window keep the readers' handling: up to
// half an hour behind, the time of the newest line before them; more, their
// own time, counted where they come.
TEST_F(RecordOrderTest, DisorderBeyondTheWindowKeepsTheReadersHandling) {
    const std::vector<CLine> sorted = fn_v_Sorted();
    // Ten minutes late across the first midnight: as if written at the time
    // of the line before them.
    std::vector<CLine> late = fn_v_Delayed(sorted, kDay - 30, 5, 600);
    std::vector<CLine> clamped = late;
    for (size_t i = 1; i < clamped.size(); ++i)
        if (clamped[i].time < clamped[i - 1].time) {
            clamped[i].time = clamped[i - 1].time;
            const std::string& text = clamped[i].text;
            const size_t open = text.find('['), close = text.find(' ', open);
            const std::string stamp = fn_s_Line(clamped[i].time, 0, 0, 0);
            const size_t stampOpen = stamp.find('['), stampClose = stamp.find(' ', stampOpen);
            clamped[i].text = text.substr(0, open) + stamp.substr(stampOpen, stampClose - stampOpen) + text.substr(close);
        }
    ASSERT_TRUE(std::is_sorted(clamped.begin(), clamped.end(),
                               [](const CLine& a, const CLine& b) { return a.time < b.time; }));
    EXPECT_EQ(Analyze({Write("late.log", late)}), Analyze({Write("clamped.log", clamped)}));

    // Three visitors' lines two hours late in the afternoon, beside lines
    // shuffled within the window: counted as sorted, at their own times.
    std::vector<CLine> far = fn_v_ByRequestEnd(sorted, kWindow);
    std::vector<CLine> withThree = sorted;
    for (int32_t i = 0; i < 3; ++i) {
        const int64_t at = kDay + 14 * 3600 + i;
        const CLine line{at, fn_s_Line(at, 1000 + i, i, i)};
        const auto later = [](int64_t t) { return [t](const CLine& l) { return l.time > t; }; };
        withThree.insert(std::find_if(withThree.begin(), withThree.end(), later(at)), line);
        far.insert(std::find_if(far.begin(), far.end(), later(at + 7200)), line);
    }
    EXPECT_EQ(Analyze({Write("far.log", far)}), Analyze({Write("sorted.log", withThree)}));
}

// A stopped run and a killed one over lines in request-end order end as one
// run: no read position saved passes over a line held back, none counts a
// line twice.
TEST_F(RecordOrderTest, StoppedAndKilledRunsOfShuffledLinesEndAsOneRun) {
    const std::string log = Write("written.log", fn_v_ByRequestEnd(fn_v_Sorted(), kWindow));
    const std::string reference = Analyze({log});
    const std::string db = m_dir.file("db");
    // In the second day, whose start interleaves; in the fourth, whose
    // start is clean.
    for (const char* stop : {"20000", "45000"}) {
        SCOPED_TRACE(stop);
        Run({"analyze", db, log, "--stop-after", stop});
        EXPECT_EQ(Run({"analyze", db, log, "--kill", "6"}), 128 + SIGKILL);
        Run({"analyze", db, log});
        std::string dump;
        Run({"dump", db}, &dump);
        EXPECT_EQ(dump, reference);
        fs::remove_all(db);
        fs::remove_all(db + ".project");
    }
}

}  // namespace
