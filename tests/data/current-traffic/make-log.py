#!/usr/bin/env python3
"""Writes a combined-format log of today's traffic to standard output: the
browsers, apps, crawlers and feed readers of 2026, search-engine referrers
with and without a phrase, and clients in the address ranges of
countries.csv. Seeded, so every run writes the same log.

    tests/data/current-traffic/make-log.py > /tmp/current.log
"""
import random

HUMANS = [
    (30, "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36"),
    (12, "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36 Edg/120.0.2210.91"),
    (8, "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:121.0) Gecko/20100101 Firefox/121.0"),
    (3, "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36 OPR/106.0.0.0"),
    (2, "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/118.0.0.0 YaBrowser/23.11.0.0 Safari/537.36"),
    (1, "Mozilla/5.0 (Windows NT 6.1; WOW64; Trident/7.0; rv:11.0) like Gecko"),
    (1, "Mozilla/5.0 (Windows NT 6.3; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/109.0.0.0 Safari/537.36"),
    (10, "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.2 Safari/605.1.15"),
    (5, "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36"),
    (4, "Mozilla/5.0 (X11; Ubuntu; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0"),
    (3, "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36"),
    (1, "Mozilla/5.0 (X11; CrOS x86_64 14541.0.0) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36"),
    (14, "Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.1 Mobile/15E148 Safari/604.1"),
    (6, "Mozilla/5.0 (iPhone; CPU iPhone OS 18_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.2 Mobile/15E148 Safari/604.1"),
    (4, "Mozilla/5.0 (iPad; CPU OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.1 Mobile/15E148 Safari/604.1"),
    (3, "Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) CriOS/120.0.6099.119 Mobile/15E148 Safari/604.1"),
    (1, "Mozilla/5.0 (iPhone; CPU iPhone OS 16_6 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) FxiOS/121.0 Mobile/15E148 Safari/605.1.15"),
    (2, "Mozilla/5.0 (iPhone; CPU iPhone OS 17_1_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/15E148 [FBAN/FBIOS;FBAV/443.0.0.33.115;FBLC/en_US;FBOP/5]"),
    (2, "Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/15E148 Instagram 309.0.0.40.113 (iPhone14,5; iOS 17_1; en_US; en; scale=3.00)"),
    (14, "Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Mobile Safari/537.36"),
    (4, "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.6099.144 Mobile Safari/537.36"),
    (4, "Mozilla/5.0 (Linux; Android 14; SM-S918B) AppleWebKit/537.36 (KHTML, like Gecko) SamsungBrowser/23.0 Chrome/115.0.0.0 Mobile Safari/537.36"),
    (2, "Mozilla/5.0 (Linux; Android 13; SM-A546B Build/TP1A.220624.014; wv) AppleWebKit/537.36 (KHTML, like Gecko) Version/4.0 Chrome/120.0.6099.144 Mobile Safari/537.36"),
    (1, "Mozilla/5.0 (Android 14; Mobile; rv:121.0) Gecko/121.0 Firefox/121.0"),
    (1, "Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Mobile Safari/537.36 EdgA/120.0.2210.115"),
    (1, "Dalvik/2.1.0 (Linux; U; Android 13; Pixel 7 Build/TQ3A.230901.001)"),
    (1, "okhttp/4.12.0"),
    (1, "curl/8.5.0"),
    (1, "python-requests/2.31.0"),
]

ROBOTS = [
    (10, "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)"),
    (8, "Mozilla/5.0 (Linux; Android 6.0.1; Nexus 5X Build/MMB29P) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.6099.71 Mobile Safari/537.36 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)"),
    (6, "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm) Chrome/116.0.1938.76 Safari/537.36"),
    (5, "Mozilla/5.0 (compatible; YandexBot/3.0; +http://yandex.com/bots)"),
    (3, "DuckDuckBot/1.1; (+http://duckduckgo.com/duckduckbot.html)"),
    (6, "Mozilla/5.0 (compatible; AhrefsBot/7.0; +http://ahrefs.com/robot/)"),
    (5, "Mozilla/5.0 (compatible; SemrushBot/7~bl; +http://www.semrush.com/bot.html)"),
    (4, "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; GPTBot/1.2; +https://openai.com/gptbot)"),
    (4, "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; ClaudeBot/1.0; +claudebot@anthropic.com)"),
    (3, "Mozilla/5.0 (Linux; Android 7.0;) AppleWebKit/537.36 (KHTML, like Gecko) Mobile Safari/537.36 (compatible; PetalBot;+https://webmaster.petalsearch.com/site/petalbot)"),
    (3, "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_5) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/13.1.1 Safari/605.1.15 (Applebot/0.1; +http://www.apple.com/go/applebot)"),
    (2, "Twitterbot/1.0"),
    (2, "facebookexternalhit/1.1 (+http://www.facebook.com/externalhit_uatext.php)"),
    (4, "UniversalFeedParser/5.2.1 +https://code.google.com/p/feedparser/"),
    (4, "Tiny Tiny RSS/22.08-1bd5ade (https://tt-rss.org/)"),
    (3, "FeedBurner/1.0 (http://www.FeedBurner.com)"),
    (3, "Feedbin feed-id:1373711 - 2 subscribers"),
    (3, "Feedly/1.0 (+http://www.feedly.com/fetcher.html; 16 subscribers; like FeedFetcher-Google)"),
    (2, "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/534+ (KHTML, like Gecko) BingPreview/1.0b"),
    (2, "Mozilla/5.0 (en-us) AppleWebKit/534.14 (KHTML, like Gecko; Google Web Preview) Chrome/9.0.597 Safari/534.14"),
    (2, "Mozilla/5.0 (compatible; Ezooms/1.0; help@moz.com)"),
    (2, "Mozilla/5.0 (compatible; SiteExplorer/1.1b; +http://siteexplorer.info/Backlink-Checker-Spider/)"),
]

REFERRERS = [
    (20, "https://www.google.com/"),
    (10, "https://www.google.co.uk/"),
    (4, "https://www.google.com/search?q=log+analyzer&ie=UTF-8"),
    (3, "https://www.bing.com/search?q=c%2B%2B+log+analyzer"),
    (4, "https://yandex.ru/search/?text=%D0%B0%D0%BD%D0%B0%D0%BB%D0%B8%D0%B7+%D0%BB%D0%BE%D0%B3%D0%BE%D0%B2&lr=213"),
    (3, "https://duckduckgo.com/"),
    (2, "https://www.ecosia.org/search?q=web+statistics"),
    (6, "https://news.ycombinator.com/item?id=38000000"),
    (4, "https://github.com/example/logtool"),
    (44, "-"),
]

PAGES = ["/", "/index.html", "/download.html", "/docs/install.html", "/docs/faq.html", "/blog/2026/release.html",
         "/pricing.html", "/contact.html"]
FEEDS = ["/feed.xml", "/blog/atom.xml"]
ASSETS = ["/css/site.css", "/js/app.js", "/img/logo.png", "/img/shot.jpg"]


def load_ranges(path):
    ranges = []
    with open(path) as f:
        for line in f:
            first, last, code = line.strip().split(",")
            a = [int(x) for x in first.split(".")]
            b = [int(x) for x in last.split(".")]
            ranges.append((code, a, b))
    return ranges


def pick(rng, weighted):
    total = sum(w for w, _ in weighted)
    n = rng.uniform(0, total)
    for w, value in weighted:
        n -= w
        if n <= 0:
            return value
    return weighted[-1][1]


def main():
    import os
    rng = random.Random(2026)
    ranges = load_ranges(os.path.join(os.path.dirname(os.path.abspath(__file__)), "countries.csv"))
    lines = []
    for visit in range(900):
        robot = rng.random() < 0.35
        code, a, b = ranges[rng.randrange(len(ranges))]
        ip = "%d.%d.%d.%d" % (a[0], a[1], rng.randint(a[2], b[2]), rng.randint(1, 254))
        agent = pick(rng, ROBOTS if robot else HUMANS)
        day = 13 + visit % 2
        t = rng.randint(0, 86000)
        referrer = "-" if robot else pick(rng, REFERRERS)
        pages = rng.randint(1, 2 if robot else 5)
        for k in range(pages):
            if "Feed" in agent or "RSS" in agent or "feed" in agent:
                path = rng.choice(FEEDS)
            else:
                path = rng.choice(PAGES)
            stamp = "%02d/Dec/2026:%02d:%02d:%02d +0000" % (day, t // 3600, (t // 60) % 60, t % 60)
            ref = referrer if k == 0 else "https://www.example.com" + path
            lines.append((day, t, '%s - - [%s] "GET %s HTTP/1.1" 200 %d "%s" "%s"' %
                          (ip, stamp, path, rng.randint(2000, 40000), ref, agent)))
            if not robot:
                for asset in ASSETS[:rng.randint(0, 4)]:
                    lines.append((day, t, '%s - - [%s] "GET %s HTTP/1.1" 200 %d "https://www.example.com%s" "%s"' %
                                  (ip, stamp, asset, rng.randint(500, 90000), path, agent)))
            t += rng.randint(5, 120)
            if t >= 86399:
                break
    lines.sort(key=lambda x: (x[0], x[1]))
    for _, _, line in lines:
        print(line)


if __name__ == "__main__":
    main()
