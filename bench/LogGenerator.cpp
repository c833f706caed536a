// Copyright (c) Kurmo Rivex developers.
#include "LogGenerator.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

namespace {

// clang-format off
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kBrowsers[] = {
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36",
    "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0",
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 Mobile/15E148",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.1 Safari/605.1.15",
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)",
    "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Mobile Safari/537.36",
};
const char* const kSpiders[] = {
    "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.example.com/bot.html)",
    "Mozilla/5.0 (compatible; bingbot/2.0; +http://www.example.net/bingbot.htm)",
    "Mozilla/5.0 (compatible; Yahoo! Slurp; http://www.example.org/slurp)",
};
// Search engines: referrer prefix (up to the phrase).
const char* const kEngines[] = {
    "http://www.google.example.com/search?hl=en&q=",
    "http://www.bing.example.net/search?q=",
    "http://search.yahoo.example.org/search?p=",
};
const char* const kWords[] = {
    "blue", "widgets", "cheap", "red", "shoes", "garden", "tools", "free", "download", "manual",
    "price", "review", "best", "buy", "online", "repair", "parts", "kit", "how", "to",
};
const char* const kOtherSites[] = {
    "http://blog.example.org/links.html", "http://forum.example.net/thread?id=", "http://news.example.com/story/",
};
const char* const kImages[] = {".png", ".jpg", ".gif"};
// clang-format on

constexpr int kPages = 2000;
constexpr int kActive = 400;  // visitors active at a time

// The remainder brings r into the list's range, so callers pass whichever shifted bits they like.
template <size_t N>
const char* fn_p_Pick(const char* const (&list)[N], uint64_t r) {
    return list[r % N];
}

// One slot of the visitor table. A client of -1 marks a slot not used yet, a lastPage of -1 a
// visit that has not been given a regular page so far.
struct CVisitor {
    int32_t client = -1;
    int32_t lastPage = -1;
};

// The path of page n: a few fixed pages, then products and blog posts, one
// in ten with a query.
int fn_i_WritePage(char* out, size_t size, int n) {
    if (n == 0) return std::snprintf(out, size, "/");
    if (n == 1) return std::snprintf(out, size, "/index.html");
    // Tested before the even numbers and the blog posts: 13 becomes a query, 14 a product page and
    // 15 a blog post. The same n gives the same path each time, which lets a referrer repeat an
    // earlier request.
    if (n % 10 == 3) return std::snprintf(out, size, "/products/item.php?id=%d", n);
    if (n % 2 == 0) return std::snprintf(out, size, "/products/item-%d.html", n);
    return std::snprintf(out, size, "/blog/2026/post-%d.html", n);
}

}  // namespace

// Lines are made in time order from one seeded generator, each for one of kActive visitor slots,
// so equal options give equal logs. The order of the random draws is part of the result: an added
// or moved draw changes the lines after it. Returns false when the file cannot be opened or
// written; bytes may be null and is set only on success.
bool fn_b_WriteCombinedLog(const std::string& path, const CLogGeneratorOptions& options, int64_t* bytes) {
    constexpr size_t kBufferSize = 1 << 20;
    // Declared before the stream: it must outlive the close.
    const std::unique_ptr<char[]> buffer(new char[kBufferSize]);
    std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!out) return false;
    // Must come before any other operation on the stream.
    std::setvbuf(out.get(), buffer.get(), _IOFBF, kBufferSize);

    std::tm start{};
    start.tm_year = options.m_iYear - 1900;
    start.tm_mon = options.m_iMonth - 1;
    start.tm_mday = options.m_iDay;
    // timegm reads the fields as UTC, which matches the +0000 printed in each line.
    const int64_t first = static_cast<int64_t>(timegm(&start));
    const int64_t span = static_cast<int64_t>(options.m_iDays) * 86400;

    std::mt19937_64 random(options.m_u64Seed);
    CVisitor active[kActive];
    char previous[96], object[96], referrer[256], date[40];
    int64_t cachedDay = -1;
    int64_t written = 0;
    for (int64_t i = 0; i < options.m_i64Lines; ++i) {
        const int64_t t = first + (options.m_i64Lines > 0 ? i * span / options.m_i64Lines : 0);
        // The date text is rebuilt only when the day changes, which spares a calendar conversion
        // for each line.
        if (t / 86400 != cachedDay) {
            cachedDay = t / 86400;
            const std::time_t dayStart = static_cast<std::time_t>(cachedDay * 86400);
            std::tm day{};
            gmtime_r(&dayStart, &day);
            std::snprintf(date, sizeof(date), "%02d/%s/%04d", day.tm_mday, kMonths[day.tm_mon], day.tm_year + 1900);
        }
        const int64_t second = t % 86400;
        const uint64_t r = random();
        CVisitor& v = active[r % kActive];
        // An unused slot begins a visit at once; a used one does so in 12 of 100 cases. Different
        // bits of r serve the slot, this choice and the kind of request below.
        const bool newVisit = v.client < 0 || (r >> 10) % 100 < 12;
        if (newVisit) {
            // Clients drawn so that some come back often and many rarely.
            const uint64_t c = random();
            const int32_t clients = options.m_iClients;
            // One draw in ten comes from a small pool at the low end of the numbers: with 1000
            // clients that pool has 51, which therefore come back more often. The 1 keeps the
            // second divisor above zero for small counts; m_iClients itself must be above 0.
            v.client = static_cast<int32_t>(c % 10 != 0 ? (c >> 8) % static_cast<uint64_t>(clients)
                                                        : (c >> 8) % static_cast<uint64_t>(1 + clients / 20));
            v.lastPage = -1;
        }
        const int32_t client = v.client;
        // Clients 7, 57, 107 and so on. This hangs on the number alone, so a client is a spider in
        // all its visits.
        const bool spider = client % 50 == 7;
        // The agent also depends on the client alone, so it stays the same across visits: spider 7
        // gets the first entry, 57 the second.
        const char* agent = spider ? fn_p_Pick(kSpiders, static_cast<uint64_t>(client) / 50)
                                   : fn_p_Pick(kBrowsers, static_cast<uint64_t>(client) * 2654435761u >> 7);
        const uint64_t kind = (r >> 20) % 100;
        const char* method = "GET";
        int status = 200;
        int64_t size = 0;
        referrer[0] = '-';
        referrer[1] = '\0';
        const uint64_t r2 = random();
        // Six draws in seven fall on the first 60 pages, the seventh on any of the kPages pages,
        // which makes a few pages popular and leaves a long tail.
        const int pageNo = static_cast<int>((r2 >> 8) % 7 == 0 ? (r2 >> 16) % kPages : (r2 >> 16) % 60);
        previous[0] = '\0';
        // Has to be written before lastPage changes below, so that the referrer names the page
        // viewed before this one.
        if (v.lastPage >= 0) fn_i_WritePage(previous, sizeof(previous), v.lastPage);

        // A visit without a page yet must get one first, since objects need a page as their
        // referrer. Spiders never ask for objects.
        if (v.lastPage < 0 || kind < 35 || spider) {
            // A page: a visit's first page may come from a search engine or
            // another site.
            if (spider && kind < 10) {
                std::snprintf(object, sizeof(object), "/robots.txt");
                size = 120;
            } else if (kind >= 96) {
                // lastPage is left alone, so a missing page never becomes a referrer.
                std::snprintf(object, sizeof(object), "/missing-%d.html", static_cast<int>(r2 % 300));
                status = 404;
                size = 310;
            } else if (kind == 95) {
                std::snprintf(object, sizeof(object), "/cgi-bin/form.cgi");
                method = "POST";
                status = 500;
                size = 0;
            } else {
                fn_i_WritePage(object, sizeof(object), pageNo);
                size = 4000 + static_cast<int64_t>(r2 % 20000);
                v.lastPage = pageNo;
            }
            if (!spider) {
                const uint64_t from = (r2 >> 40) % 100;
                // Of 100 new visits about 30 come from a search engine and 10 from another site;
                // the rest keep "-".
                if (newVisit && from < 30) {
                    std::snprintf(referrer, sizeof(referrer), "%s%s+%s", fn_p_Pick(kEngines, r2 >> 3),
                                  fn_p_Pick(kWords, r2 >> 12), fn_p_Pick(kWords, r2 >> 24));
                } else if (newVisit && from < 40) {
                    std::snprintf(referrer, sizeof(referrer), "%s%d", fn_p_Pick(kOtherSites, r2 >> 5),
                                  static_cast<int>(r2 % 97));
                } else if (!newVisit && previous[0]) {
                    std::snprintf(referrer, sizeof(referrer), "http://www.example.com%s", previous);
                }
            }
        } else {
            // An object of the page last viewed.
            if (kind < 70) {
                // kind is at least 35 here, so the limits split 65 values: 35 for images, 12 for
                // style sheets, 12 for scripts, 3 for downloads and 3 for missing images.
                std::snprintf(object, sizeof(object), "/img/pic-%d%s", static_cast<int>(r2 % 500),
                              fn_p_Pick(kImages, r2 >> 9));
                size = 2000 + static_cast<int64_t>(r2 % 60000);
            } else if (kind < 82) {
                std::snprintf(object, sizeof(object), "/css/site-%d.css", static_cast<int>(r2 % 4));
                size = 9000;
            } else if (kind < 94) {
                std::snprintf(object, sizeof(object), "/js/app-%d.js", static_cast<int>(r2 % 6));
                size = 30000;
            } else if (kind < 97) {
                std::snprintf(object, sizeof(object), "/downloads/tool-%d.zip", static_cast<int>(r2 % 12));
                size = 1500000;
            } else {
                std::snprintf(object, sizeof(object), "/img/gone-%d.png", static_cast<int>(r2 % 50));
                status = 404;
                size = 310;
            }
            // About 15 in 100 of the objects found are answered as not modified, which sends no
            // body.
            if (status == 200 && (r2 >> 50) % 100 < 15) {
                status = 304;
                size = 0;
            }
            // previous is never empty here, because this branch needs a lastPage of 0 or more.
            std::snprintf(referrer, sizeof(referrer), "http://www.example.com%s", previous);
        }
        // Replaces the path alone; status, size and referrer stay as drawn. With m_i64Urls at 3
        // the numbers run 0, 1, 2, 0, 1.
        if (options.m_i64Urls > 0)
            std::snprintf(object, sizeof(object), "/item/%lld.html", static_cast<long long>(i % options.m_i64Urls));
        // The client number fills the last three parts of the address: 70000 becomes 10.1.17.112.
        const int n = std::fprintf(out.get(),
                                   "10.%d.%d.%d - - [%s:%02d:%02d:%02d +0000] \"%s %s HTTP/1.1\" %d %lld \"%s\" \"%s\"\n",
                                   (client >> 16) & 255, (client >> 8) & 255, client & 255, date,
                                   static_cast<int>(second / 3600), static_cast<int>(second / 60 % 60),
                                   static_cast<int>(second % 60), method, object, status,
                                   static_cast<long long>(size), referrer, agent);
        if (n < 0) return false;
        written += n;
    }
    // The stream is buffered, so a full disk may show only at the flush.
    if (std::fflush(out.get()) != 0 || std::ferror(out.get())) return false;
    if (bytes) *bytes = written;
    return true;
}

// Groups the lines by day, then takes blocks of days and deals out one line from each day in turn.
// With days at 2, a first day of a1 a2 a3 and a second of b1 give a1 b1 a2 a3. Lines of one day
// keep their order; days must be at least 1 for the block loop to advance.
std::string fn_s_InterleaveDays(const std::string& sorted, size_t days) {
    // The views point into sorted, so no line is copied until out is built.
    std::vector<std::vector<std::string_view>> byDay;
    std::string_view lastDay;
    for (size_t at = 0; at < sorted.size();) {
        // Each line, the last included, must end in a line break, which stays part of the line.
        const size_t end = sorted.find('\n', at) + 1;
        const std::string_view line(sorted.data() + at, end - at);
        // Twelve characters from the bracket cover the date, as in "[01/Nov/2026".
        const std::string_view day = line.substr(line.find('['), 12);
        // A group opens at each change of day, so the input has to be in day order. lastDay starts
        // empty, so the first line opens the first group.
        if (day != lastDay) byDay.emplace_back();
        lastDay = day;
        byDay.back().push_back(line);
        at = end;
    }
    std::string out;
    out.reserve(sorted.size());
    for (size_t first = 0; first < byDay.size(); first += days) {
        // The last block may hold fewer days.
        const size_t last = std::min(first + days, byDay.size());
        size_t longest = 0;
        for (size_t d = first; d < last; ++d) longest = std::max(longest, byDay[d].size());
        for (size_t i = 0; i < longest; ++i)
            for (size_t d = first; d < last; ++d)
                if (i < byDay[d].size()) out += byDay[d][i];
    }
    return out;
}
