// Copyright (c) Kurmo Rivex developers.
//
// Writes "sample.log": two weeks of a small web site's traffic in the NCSA
// combined format, about four thousand lines: visits of a few pages each
// with their style sheets, scripts and images, arrivals from search
// engines and other sites, spiders, missing pages, a forbidden folder, a
// few server errors and registrations. Seeded, so that every build writes
// the same file. Host names are under the reserved example domains.
//
//   krvx_gen_sample_log OUTPUT
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

// A small linear congruential generator: the same numbers on every machine.
class CSampleRandom {
public:
    explicit CSampleRandom(uint64_t seed) : m_state(seed) {}
    uint32_t Next() {
        // The product wraps modulo 2^64, which is well defined for unsigned numbers. Each call
        // moves the state on, so a draw added or dropped anywhere changes everything generated
        // after it.
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The upper 31 bits are returned, because the low bits of such a generator repeat after
        // short periods.
        return static_cast<uint32_t>(m_state >> 33);
    }
    // Gives 0 to n - 1; n must be above zero, since it is the divisor.
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
    // True for draws below percent: Chance(45) holds for 0 to 44 of the hundred values. It uses up
    // one draw whatever the answer.
    bool Chance(int percent) { return Below(100) < percent; }

private:
    uint64_t m_state;
};

struct SPage {
    const char* path;
    int bytes;
};

// clang-format off
const SPage kPages[] = {
    {"/",                          5120}, {"/index.html",          5120}, {"/products.html",       9031},
    {"/products/widget-a.html",    7420}, {"/products/widget-b.html", 7012}, {"/products/gadget.html", 6630},
    {"/download.html",             4210}, {"/register.html",        3880}, {"/about.html",          3015},
    {"/contact.html",              2770}, {"/news/2026-03.html",    6120}, {"/support/faq.html",    8800},
    {"/support/manual.pdf",      412000},
};
const char* const kAssets[] = {"/css/site.css", "/js/app.js", "/images/logo.png", "/images/banner.jpg"};
const char* const kAgents[] = {
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/122.0 Safari/537.36",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:123.0) Gecko/20100101 Firefox/123.0",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_3) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.3 Safari/605.1.15",
    "Mozilla/5.0 (X11; Linux x86_64; rv:123.0) Gecko/20100101 Firefox/123.0",
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_3 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.3 Mobile/15E148 Safari/604.1",
    "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/122.0 Mobile Safari/537.36",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/122.0 Safari/537.36 Edg/122.0",
};
const char* const kSpiders[] = {
    "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.example.com/bot.html)",
    "Mozilla/5.0 (compatible; bingbot/2.0; +http://www.example.org/bingbot.htm)",
};
const char* const kExternal[] = {
    "http://www.google.example.com/search?q=find+file",
    "http://www.google.example.com/search?q=widget+reviews",
    "http://google.example.com/search?q=kurmo+widgets",
    "http://search.example.net/results?p=gadget+price",
    "http://www.example.org/links.html",
    "http://blog.example.net/2026/02/widgets-compared.html",
};
const char* const kMissing[] = {"/old/products.html", "/favicon.ico", "/wp-login.php", "/images/spacer.gif"};
// Network prefixes of the visitors (the last two parts are drawn).
const int kPrefixes[][2] = {
    {81, 2}, {62, 4}, {88, 130}, {93, 184}, {24, 6}, {73, 12}, {98, 31}, {151, 101},
    {185, 60}, {200, 160}, {41, 190}, {110, 33}, {133, 242}, {202, 96},
};
// clang-format on

struct SLine {
    // Seconds since 1970, kept beside the finished text so that the lines can be sorted without
    // parsing them again.
    int64_t time;
    std::string text;
};

std::string fn_s_Time(int64_t t) {
    // Fixed English names, as the log format wants them whatever the locale; tm_mon counts from 0
    // and so indexes them directly.
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    // UTC makes the fixed "+0000" true and keeps the output independent of the machine's time
    // zone. 1772323200 becomes "01/Mar/2026:00:00:00 +0000".
    gmtime_r(&tt, &tm);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%02d/%s/%04d:%02d:%02d:%02d +0000", tm.tm_mday, months[tm.tm_mon],
                  tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buffer;
}

void fn_v_Add(std::vector<SLine>& lines, int64_t t, const std::string& ip, const char* method, const std::string& path,
              int status, int bytes, const std::string& referrer, const char* agent) {
    char buffer[1024];
    // A 304 answer carries no body, so its size is written as 0 whatever the caller passed. A line
    // longer than the buffer would be cut at 1023 characters.
    std::snprintf(buffer, sizeof buffer, "%s - - [%s] \"%s %s HTTP/1.1\" %d %d \"%s\" \"%s\"", ip.c_str(),
                  fn_s_Time(t).c_str(), method, path.c_str(), status, status == 304 ? 0 : bytes, referrer.c_str(),
                  agent);
    lines.push_back({t, buffer});
}

// One visitor keeps one address and one agent for the whole visit. The lines are appended page by
// page and not strictly by time, so the caller has to sort them.
void fn_v_Visit(std::vector<SLine>& lines, CSampleRandom& random, int64_t start) {
    const auto& prefix = kPrefixes[random.Below(static_cast<int>(std::size(kPrefixes)))];
    const std::string ip = std::to_string(prefix[0]) + "." + std::to_string(prefix[1]) + "." +
                           std::to_string(random.Below(254) + 1) + "." + std::to_string(random.Below(254) + 1);
    const char* agent = kAgents[random.Below(static_cast<int>(std::size(kAgents)))];
    std::string referrer = random.Chance(45) ? kExternal[random.Below(static_cast<int>(std::size(kExternal)))] : "-";
    // The inner draw picks the upper bound first: three visits in ten have 1 to 8 pages, the
    // others 1 to 3.
    const int pages = 1 + random.Below(random.Chance(30) ? 8 : 3);
    int64_t t = start;
    for (int i = 0; i < pages; ++i) {
        const SPage& page = kPages[random.Below(static_cast<int>(std::size(kPages)))];
        int status = 200;
        if (random.Chance(2)) status = 500;
        // Tested after the 500, so it wins when both draws succeed. Both draws are made for each
        // page.
        if (random.Chance(8)) status = 304;
        fn_v_Add(lines, t, ip, "GET", page.path, status, page.bytes + random.Below(300), referrer, agent);
        // The first page fetches its assets in full with 200; a later page asks for them again one
        // time in five and gets 304, as a browser with a filled cache would.
        if (i == 0 || random.Chance(20)) {
            for (const char* asset : kAssets)
                fn_v_Add(lines, t + 1, ip, "GET", asset, i == 0 ? 200 : 304, 2000 + random.Below(30000),
                         std::string("http://www.example.com") + page.path, agent);
        }
        // The form is sent 20 to 79 seconds after the page was opened, which can be later than the
        // visitor's next page.
        if (std::string(page.path) == "/register.html" && random.Chance(40))
            fn_v_Add(lines, t + 20 + random.Below(60), ip, "POST", "/register.html", 302, 0,
                     "http://www.example.com/register.html", agent);
        if (random.Chance(6))
            fn_v_Add(lines, t + 2, ip, "GET", kMissing[random.Below(static_cast<int>(std::size(kMissing)))], 404, 312,
                     std::string("http://www.example.com") + page.path, agent);
        // The next page names this one as its referrer, so only the first page of a visit can show
        // an outside site or "-".
        referrer = std::string("http://www.example.com") + page.path;
        // The visitor stays 5 to 184 seconds on a page.
        t += 5 + random.Below(180);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: krvx_gen_sample_log OUTPUT\n");
        return 1;
    }
    CSampleRandom random(20260301);
    std::vector<SLine> lines;
    const int64_t firstDay = 1772323200;  // 2026-03-01 00:00 UTC
    for (int day = 0; day < 14; ++day) {
        const int64_t midnight = firstDay + day * 86400;
        const bool weekend = day % 7 == 5 || day % 7 == 6;
        // Gives 38 to 52 visits when weekend is set and 58 to 72 otherwise.
        const int visits = (weekend ? 38 : 58) + random.Below(15);
        for (int v = 0; v < visits; ++v) {
            // More visits in the day than at night.
            const int hour = random.Chance(80) ? 8 + random.Below(14) : random.Below(24);
            // A visit that starts late in the evening may run past midnight into the next day's
            // lines; the sort below puts them in place.
            fn_v_Visit(lines, random, midnight + hour * 3600 + random.Below(3600));
        }
        for (int s = 0; s < 12; ++s) {
            const int64_t t = midnight + random.Below(86400);
            const char* spider = kSpiders[random.Below(static_cast<int>(std::size(kSpiders)))];
            const std::string ip = s % 2 ? "66.249.66." + std::to_string(1 + random.Below(200))
                                         : "157.55.39." + std::to_string(1 + random.Below(200));
            // The first spider request of the day is for robots.txt. The others draw from the
            // first 12 of the 13 pages, which leaves out the manual, the last entry; a page added
            // to the table has to respect that order.
            fn_v_Add(lines, t, ip, "GET", s == 0 ? "/robots.txt" : kPages[random.Below(12)].path, 200, 68 + random.Below(9000),
                     "-", spider);
        }
        // One refused request a day, at a random second between 03:00 and 03:59.
        fn_v_Add(lines, midnight + 3 * 3600 + random.Below(3600), "45.155.205." + std::to_string(random.Below(250)),
                 "GET", "/admin/", 403, 199, "-", kAgents[0]);
    }
    // Visits overlap, so the lines must be put in order of time before writing. The stable sort
    // keeps lines of the same second as they were generated: the four assets of a page share one
    // second and stay in table order.
    std::stable_sort(lines.begin(), lines.end(), [](const SLine& a, const SLine& b) { return a.time < b.time; });
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    for (const SLine& line : lines) std::fprintf(out, "%s\n", line.text.c_str());
    // Flushing first brings out write errors still hidden in the buffer, such as a full disk. The
    // error flag has to be read before fclose, after which the stream may not be used.
    const bool ok = std::fflush(out) == 0 && !std::ferror(out);
    // fclose is the left operand, so it runs even when ok is false; a failure of either gives exit
    // code 1.
    return std::fclose(out) == 0 && ok ? 0 : 1;
}
