#!/usr/bin/env python3
"""Shown table rows of a report against an independent count of the log.

    bench/check-real-log.py [LOG] [--krvx64 PATH] [--work DIR]

Runs krvx64 "/logfile:LOG" (a combined log, plain or gzip; default the real
public log in ../shared/data/real-logs/) into a fresh output folder, reads
every row of the tables below and compares each with a count made here
from the log lines alone. Prints one line per table and every row that
differs or that should have been shown above the last one; exit 0 when all
agree, 1 otherwise.

What is counted, and how (the lines in time order, as the program puts
them back within its window; this log's lines run up to a minute behind):
- A URL is the request target as written (with its query), a visitor its
  address. A visit is a visitor's hits with no gap of 30 minutes or more
  (whole minutes, either way in time); an entry's visits are the visits
  that reached it. Bandwidth is the bytes field, compared as the page
  prints it (two decimals of KB, MB or GB).
- A page is a path without an extension or with one of the page
  extensions below; a directory is the path up to its last "/". A visit
  enters on its first page and exits on its last; it is a bounce when it
  never moves to another page. A page's stay is the time to the visit's
  next page.
- A visit's stay runs from its first hit to its last; at a day's end the
  part so far is counted (for the visitor, its referrer and phrase of that
  time, and in the stay-length classes, STAY_CLASSES).
- Referrers: a /logfile: run does not know the site's address, so every
  referrer is foreign and the site's own links would look like referrers:
  a visit belongs to the first referrer it has (not replaced by later
  ones). That referrer counts the visit, its stay and bounce, and the
  hits, page views and bytes of the visit from its hit on. A referring
  site (scheme and host, lower-cased) sums its referring URLs.
  "about:blank" counts with the visits without a referrer.
- Search engines: a referrer from an engine (known here by a word of its
  host, ENGINES) is in neither referrer table but in the engine's row,
  with or without a phrase. The phrase is the value of the engine's first
  phrase key found after "?" or "&" ("+" a blank, %XX a byte, a "%2B" a
  plus), read as UTF-8 when it is, else in the engine's code page or the
  one the query names, ASCII lower-cased; pages that lead on to a result
  ("url?q=", REDIRECTS) give none. A phrase counts a visit each time it
  becomes the visit's phrase, and the visit's hits from then on; a URL is
  searched once per hit whose referrer has a phrase.
- Days, hours, weekdays and months count hits, pages, visits begun,
  bytes, errors (status 4xx and 5xx) and, per day, distinct visitors.
- Class B addresses (the first two parts of an IPv4 visitor) sum their
  visitors.
"""
import argparse
import collections
import datetime
import gzip
import html
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_LOG = os.path.join(HERE, "..", "..", "shared", "data", "real-logs", "apache_logs.gz")
LINE = re.compile(r'^(\S+) \S+ \S+ \[([^\]]+)\] "\S+ (\S+)[^"]*" (\d{3}) (\S+) "([^"]*)"')
VISIT_MINUTES = 30
FILE_TYPES = [
    ("Page Files", "htm html shtm shtml asp aspx xml xhtml xsl cfm htx htmls phtml jsp php php3 wml lhtml pl cgi "
                   "acgi srch qry"),
    ("Download Files", "exe zip rar pdf z tar tgz gz lha arj cab bin ps rpm bz bz2 wrl psd psp dll com txt lng"),
    ("Image Files", "jpg png gif jpeg"),
    ("Video Files", "mov mpg mpeg mpe avi asf asx wmv rm qt m2v m1v vob flv mp4"),
    ("Audio Files", "wav au snd mid midi mp3 ram aiff ra wma mp2 ac3 mpa vqf"),
    ("Flash Files", "swf"),
]
EXTENSION_TYPE = {ext: name for name, exts in FILE_TYPES for ext in exts.split()}
# Engines of the log's referrers, by a whole word of the host, with their
# phrase keys, code page and charset key.
ENGINES = [
    ("Google Image Search", r"\bimages\.google\b", ["q="], "utf-8", "ie="),
    ("Google", r"\bgoogle\b", ["q=", "as_q=", "query=", "p=", "as_epq"], "utf-8", "ie="),
    ("Bing", r"\bbing\b", ["q="], "utf-8", ""),
    ("BaiDu", r"\bbaidu\b", ["word=", "wd=", "kw="], "gbk", "ie="),
    ("Yandex", r"\byandex\b|\bya\.ru\b", ["text="], "utf-8", ""),
    ("DuckDuckGo", r"\bduckduckgo\b", ["q="], "utf-8", ""),
    ("Daum", r"\bdaum\b", ["q="], "cp949", ""),
]
# The stay-length classes of the visits, by their upper bound in whole
# minutes (below it).
STAY_CLASSES = [("1 mins", 1), ("2-4 mins", 4), ("5-9 mins", 9), ("10-19 mins", 19), ("20-29 mins", 29),
                ("30-44 mins", 44), ("45-59 mins", 59), ("60-89 mins", 89), ("90-119 mins", 119),
                ("120-179 mins", 179), ("180+ mins", 1 << 32)]
# Engine pages that lead on to a result: their query names no search.
REDIRECTS = ("url", "aclk", "ck/a", "clck/jsredir", "l/", "link")


def open_log(path):
    return gzip.open(path, "rt", errors="replace") if path.endswith(".gz") else open(path, errors="replace")


def extension(path):
    name = path[path.rfind("/") + 1:]
    return name[name.rfind(".") + 1:] if "." in name else None


def file_type(path):
    ext = extension(path)
    return "Page Files" if ext is None else EXTENSION_TYPE.get(ext, "Unknown File Type")


def directory(path):
    slash = path.rfind("/")
    return "/" if slash <= 0 else path[:slash]


def referrer_site(referrer):
    i = 0
    while True:
        i = referrer.find("/", i)
        if i < 0:
            return referrer.lower()
        if i > 0 and referrer[i - 1] == ":" and referrer[i + 1:i + 2] == "/":
            i += 2
            continue
        return referrer[:i].lower()


def engine(site):
    host = site.split("://", 1)[-1]
    return next((row for row in ENGINES if re.search(row[1], host)), None)


def decode_value(value):
    """A phrase value up to "&": "+" a blank (runs as one, none at the end), %XX and \\xXX bytes."""
    out, blank, k = bytearray(), False, 0
    value = value.split("&", 1)[0]
    while k < len(value):
        c = value[k]
        if c == "+":
            blank, k = True, k + 1
            continue
        intro = 1 if c == "%" else 2 if value[k:k + 2] == "\\x" else 0
        digits = value[k + intro:k + intro + 2] if intro else ""
        if intro and (digits == "" or re.fullmatch(r"[0-9A-Fa-f]{1,2}", digits) and (len(digits) == 2 or
                                                                                 k + intro + 1 == len(value))):
            k += intro + len(digits)
            if not digits:
                continue
            byte = int(digits, 16)
            if byte == 0:
                break
        else:
            intro, byte, k = 0, 0, k + 1
        if blank:
            out += b" "
        blank = False
        out += bytes([byte]) if intro else c.encode()
    return bytes(out)


def phrase(site, referrer):
    """The search phrase of a referrer from an engine's site, or None."""
    row = engine(site)
    query = referrer[len(site) + 1:] if len(referrer) > len(site) else ""
    if not row or not query or query[query.startswith("/"):].split("?", 1)[0] in REDIRECTS:
        return None
    name, _, keys, charset, charset_key = row
    named = False
    if charset_key and charset_key in query:
        at = query.index(charset_key) + len(charset_key)
        charset, named = re.match(r"[A-Za-z0-9_-]*", query[at:]).group(0), True
    elif charset != "utf-8" and "=UTF-8" in query:
        charset, named = "utf-8", True
    for key in keys:
        for at in (m.start() for m in re.finditer(re.escape(key), query)):
            if at == 0 or query[at - 1] not in "&?":
                continue
            value = query[at + len(key):]
            if value.startswith("cache:"):
                stop = min([i for i in (value.find("+", 6), value.find("&", 6)) if i >= 0] or [len(value)])
                value = value[stop + (value[stop:stop + 1] == "+"):]
            elif value.startswith("+"):
                value = value[1:]
            text = decode_value(value)
            if not text:
                return None
            try:
                text = text.decode("utf-8" if not named and is_utf8(text) else charset)
            except (UnicodeDecodeError, LookupError):
                return None
            return re.sub(r"[A-Z]+", lambda m: m.group(0).lower(), text)
    if name == "Google Image Search":
        m = re.search(r"%3Fq%3D(.*?)%26", query)
        if m:
            byte = lambda x: b" " if x[1] in (b"2B", b"2b") else bytes([int(x[1], 16)])
            return re.sub(rb"%(?:25)?([0-9A-Fa-f]{2})", byte, m[1].encode()).decode(errors="replace")
    return None


def is_utf8(text):
    try:
        text.decode("utf-8")
        return True
    except UnicodeDecodeError:
        return False


class Visit:
    """A visitor's open visit."""

    def __init__(self, host, t, day):
        self.host = host
        self.start = self.last = t  # start: from where its stay is still to be counted
        self.day = day
        self.new = 1
        self.seen = set()
        self.referrer = ""
        self.phrase = None  # (engine, phrase)
        self.page, self.page_time, self.depth = None, 0, 0


class Counts:
    """Every table's entries as (hits, visits, bytes, page views, ...) counters."""

    def __init__(self):
        new = lambda: collections.defaultdict(collections.Counter)
        self.urls, self.hosts, self.dirs, self.exts, self.types = new(), new(), new(), new(), new()
        self.days, self.hours, self.weekdays, self.months, self.errors = new(), new(), new(), new(), new()
        self.refs = new()  # "" the visits without a referrer
        self.phrases = new()
        self.phrase_of = {}
        self.day_hosts = collections.defaultdict(set)
        self.visits = {}
        self.lengths = collections.Counter()  # whole minutes -> visits

    def stay(self, visit):
        """The part of the visit's stay not counted yet, as a day's end counts it."""
        span = visit.last - visit.start
        if span > 0:
            self.lengths[span // 60] += 1
            for entry in (self.refs[visit.referrer], self.hosts[visit.host]):
                entry["stay"] += span
            if visit.phrase:
                self.phrases[visit.phrase[1]]["stay"] += span
        visit.start = visit.last

    def close(self, visit):
        self.stay(visit)
        if visit.page:
            self.urls[visit.page]["exits"] += 1
            single = visit.depth <= 1
            self.urls[visit.page]["bounces"] += single
            for entry in (self.refs[visit.referrer], self.hosts[visit.host]):
                entry["single" if single else "multi"] += 1
            if visit.phrase:
                self.phrases[visit.phrase[1]]["single" if single else "multi"] += 1

    def add(self, host, when, url, status, size, referrer):
        t, day = when.timestamp(), when.date()
        visit = self.visits.get(host)
        if visit is None or abs(int((t - visit.last) / 60)) >= VISIT_MINUTES + (t < visit.last):
            if visit:
                self.close(visit)
            visit = self.visits[host] = Visit(host, t, day)
            self.hosts[host]["visits"] += 1
        else:
            visit.new = 0
            if visit.day != day:
                self.stay(visit)
        visit.last, visit.day = t, day
        path = url.split("?", 1)[0]
        page = int(file_type(path) == "Page Files")
        hit = collections.Counter(hits=1, bytes=size, pages=page)
        for table, key in ((self.urls, url), (self.dirs, directory(path))):
            table[key].update(hit)
            if (id(table), key) not in visit.seen:
                visit.seen.add((id(table), key))
                table[key]["visits"] += 1
        if page:
            if not visit.page:
                self.urls[url]["entries"] += 1
            elif visit.page_time >= visit.start:
                self.urls[visit.page]["stay"] += max(0, t - visit.page_time)
            visit.depth += visit.page != url
            visit.page, visit.page_time = url, t
        self.hosts[host].update(hit)
        if extension(path) is not None:
            self.exts[extension(path)].update(hit)
        self.types[file_type(path)].update(hit)
        day = when.strftime("%a, %m-%d-%Y")
        for table, key in ((self.days, day), (self.hours, "%02d:00 - %02d:59" % (when.hour, when.hour)),
                           (self.weekdays, when.strftime("%A")), (self.months, when.strftime("%B %Y"))):
            table[key].update(hit)
            table[key]["visits"] += visit.new
            table[key]["errors"] += status[0] in "45"
        self.day_hosts[day].add(host)
        if status[0] in "45":
            self.errors[status]["hits"] += 1
        if referrer and not visit.referrer:
            visit.referrer = referrer
            self.refs[referrer]["visits"] += 1
        self.refs[visit.referrer].update(hit)
        if referrer not in self.phrase_of:
            site = referrer_site(referrer)
            text = phrase(site, referrer)
            self.phrase_of[referrer] = (engine(site)[0], text) if text else None
        searched = self.phrase_of[referrer]
        if searched:
            if visit.phrase != searched:
                visit.phrase = searched
                self.phrases[searched[1]]["visits"] += 1
            self.urls[url]["searched"] += 1
        if visit.phrase:
            self.phrases[visit.phrase[1]].update(hit)


def count(path):
    counts = Counts()
    hits = []
    for line in open_log(path):
        m = LINE.match(line)
        if m:
            # The logged wall-clock time, as the program keeps it.
            hits.append((datetime.datetime.strptime(m[2].split()[0], "%d/%b/%Y:%H:%M:%S"), m))
    # Counted in time order (a stable sort): the program puts a log's lines
    # back in that order, and this log's lines run up to a minute behind.
    hits.sort(key=lambda hit: hit[0])
    for when, m in hits:
        host, _, url, status, size, referrer = m.groups()
        counts.add(host, when, url, status, 0 if size == "-" else int(size), "" if referrer == "-" else referrer)
    for visit in counts.visits.values():
        counts.close(visit)
    for day, hosts in counts.day_hosts.items():
        counts.days[day]["unique"] = len(hosts)
    # Referrers that are no site's (about:blank) are counted with the
    # visits that had none.
    counts.no_referrer = counts.refs.pop("")
    referred = 0
    sites, engines = collections.defaultdict(collections.Counter), collections.defaultdict(collections.Counter)
    for referrer, c in list(counts.refs.items()):
        site = referrer_site(referrer)
        if referrer == "about:blank" or site in ("", "about:blank"):
            counts.no_referrer.update(c)
            del counts.refs[referrer]
            continue
        referred += c["visits"]
        row = engine(site)
        if row:
            engines[row[0]].update(c)
            del counts.refs[referrer]
        else:
            sites[site].update(c)
    counts.no_referrer["visits"] = sum(c["visits"] for c in counts.hosts.values()) - referred
    counts.sites, counts.engines = sites, engines
    counts.class_b = collections.defaultdict(collections.Counter)
    for host, c in counts.hosts.items():
        if re.fullmatch(r"\d+\.\d+\.\d+\.\d+", host):
            counts.class_b["%s.%s.*" % tuple(host.split(".")[:2])].update(c)
    return counts


def bandwidth(size):
    for unit, scale in (("GB", 1 << 30), ("MB", 1 << 20), ("KB", 1 << 10)):
        if size >= scale:
            return "%.2f%s" % (size / scale, unit)
    return "%dBytes" % size


def rows(page, label=None):
    """The ranked rows of a page's first table that has them, or with label the row of that label."""
    text = open(page, encoding="utf-8", errors="replace").read()
    for table in re.findall(r"<table.*?</table>", text, re.S):
        out = []
        for row in re.findall(r"<tr[^>]*>(.*?)</tr>", table, re.S):
            cells = [html.unescape(re.sub(r"<[^>]*>|&nbsp;", "", c)).strip()
                     for c in re.findall(r"<t[dh][^>]*>(.*?)</t[dh]>", row, re.S)]
            if cells and (cells[0].isdigit() if label is None else cells[0] == "" and cells[1:2] == [label]):
                # Numbers and sizes without their blanks.
                out.append(cells[1:2] + [re.sub(r"\s", "", c) for c in cells[2:]])
        if out:
            return out
    return []


def plain_rows(page, first):
    """Rows of a table without a rank column, from the one whose first cell is first."""
    text = open(page, encoding="utf-8", errors="replace").read()
    out = []
    for row in re.findall(r"<tr[^>]*>(.*?)</tr>", text, re.S):
        cells = [html.unescape(re.sub(r"<[^>]*>|&nbsp;", "", c)).strip()
                 for c in re.findall(r"<t[dh][^>]*>(.*?)</t[dh]>", row, re.S)]
        if cells and (out or cells[0] == first):
            out.append([cells[0]] + [re.sub(r"\s", "", c) for c in cells[1:]])
    return [r for r in out if r[0] not in ("Total", "Average")]


def duration(seconds):
    if seconds < 3600:
        return "%d:%02d" % (seconds // 60, seconds % 60)
    return "%d:%02d:%02d" % (seconds // 3600, seconds // 60 % 60, seconds % 60)


def percent(part, whole):
    share = part / whole if part > 0 and whole > 0 else 0
    return "%.2f%%" % (share * 100 if share >= 0.00001 else 0)


# The fields of a counter as a page prints them (grouping commas left out).
FIELDS = {
    "bytes": lambda c: bandwidth(c["bytes"]),
    "stay": lambda c: duration(c["stay"]),
    "stay per visit": lambda c: duration(c["stay"] // c["visits"] if c["visits"] > 0 else 0),
    "stay per page": lambda c: duration(c["stay"] // c["hits"] if c["hits"] > 0 else 0),
    "pages per visit": lambda c: "%.2f" % (c["pages"] / c["visits"] if c["visits"] > 0 else 0),
    "bytes per visit": lambda c: bandwidth(c["bytes"] // c["visits"] if c["visits"] > 0 else 0),
    "bounce rate": lambda c: percent(c["single"], c["single"] + c["multi"]),
    "entry bounce rate": lambda c: percent(c["bounces"], c["entries"]),
}


def check(name, shown, counted, fields, rank):
    """shown: [key, cell...] rows; counted: key -> Counter; rank: the field the table is ranked by."""
    keys = {r[0] for r in shown}
    wrong = []
    for row in shown:
        want = [FIELDS.get(f, lambda c: str(c[f]))(counted[row[0]]) if row[0] in counted else "-" for f in fields]
        got = [c.replace(",", "") for c in row[1:]]
        if got != want:
            wrong.append("  %s: shown %s, counted %s" % (row[0], got, want))
    if rank and shown:
        least = min(counted[r[0]][rank] for r in shown if r[0] in counted) if keys & set(counted) else 0
        for key, c in counted.items():
            if key not in keys and c[rank] > least:
                wrong.append("  %s: not shown, %s %d above the last row's %d" % (key, rank, c[rank], least))
    print("%s: %d rows shown, %d differ" % (name, len(shown), len(wrong)))
    for line in wrong:
        print(line)
    return len(wrong) + (len(shown) == 0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("log", nargs="?", default=DEFAULT_LOG)
    parser.add_argument("--krvx64", default=os.path.join(HERE, "..", "build", "bin", "krvx64"))
    parser.add_argument("--work", default=None)
    args = parser.parse_args()
    work = args.work or tempfile.mkdtemp(prefix="krvx-check-")
    os.makedirs(work, exist_ok=True)
    log = os.path.abspath(args.log)
    if log.endswith(".gz"):
        plain = os.path.join(work, "access.log")
        with gzip.open(log, "rb") as src, open(plain, "wb") as dst:
            dst.write(src.read())
        log = plain
    out = os.path.join(work, "out")
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "home"), XDG_CONFIG_HOME=os.path.join(work, "home"),
               QT_QPA_PLATFORM="offscreen")
    subprocess.run([args.krvx64, "/logfile:" + log, "/output:" + out], env=env, check=True)

    c = count(log)
    page = lambda name: os.path.join(out, name)
    # A visitor cell is the address, then the robot's name in brackets;
    # the country column is passed over.
    visitor = lambda cells: [cells[0].split("(")[0].strip()] + cells[2:]
    of_type = lambda kind: {k: v for k, v in c.urls.items() if file_type(k.split("?", 1)[0]) == kind}
    ranked = [
        # name, page, counts, fields of the shown columns (None: a percentage), ranked by, row shape
        ("URLs", "URLs.html", c.urls, ["hits", "visits", None, "bytes"], "hits", None),
        ("visitors by visits", "By_Visits.html", c.hosts, ["visits", None, "bytes"], "visits", visitor),
        ("visitors by bandwidth", "By_Bandwidth.html", c.hosts, ["bytes", None, "visits"], "bytes", visitor),
        ("visitors by stay", "By_Stay_Length.html", c.hosts, ["stay", None, "visits"], "stay", visitor),
        ("class B addresses", "Top_Class_B_IP.html", c.class_b,
         ["hits", "visits", "pages", "bytes", "stay per visit", "bounce rate"], "visits", visitor),
        ("pages", "Pages.html", of_type("Page Files"), ["hits", None, "visits", None, "bytes"], "hits", None),
        ("images", "Images.html", of_type("Image Files"), ["hits", "visits", None, "bytes"], "hits", None),
        ("downloads", "Downloaded_Files.html", of_type("Download Files"), ["hits", "visits", None, "bytes"], "hits",
         None),
        ("directories", "Directories.html", c.dirs, ["hits", None, "visits", None, "bytes"], "hits", None),
        ("file extensions", "File_Extension.html", c.exts, ["hits", None, "bytes"], "hits", None),
        ("file types", "File_Types.html", c.types, ["hits", None, "bytes"], "hits", None),
        ("entry pages", "Entry_Pages.html", c.urls, ["entries"], "entries", None),
        ("exit pages", "Exit_Pages.html", c.urls, ["exits"], "exits", None),
        ("bounce pages", "Bounce_Pages.html", c.urls, ["entries", "bounces", "entry bounce rate"], "bounces", None),
        ("page stay", "Stay_Length.html", c.urls, ["stay", None, "hits", None, "stay per page"], "stay", None),
        ("search phrases", "Top_Search_Phrases.html", c.phrases,
         ["visits", "pages", "pages per visit", "bytes", "bytes per visit", "stay per visit", "bounce rate"], "visits",
         None),
        ("searched files", "Top_Searched_Files.html", c.urls, ["searched"], "searched", None),
        ("errors", "Top_Errors.html", c.errors, ["hits"], "hits", lambda cells: [cells[0][:3]] + cells[1:]),
    ]
    referred = ["visits", None, "pages", None, "bytes", None, "stay per visit", "bounce rate"]
    no_referrer = {"No Referrer": c.no_referrer}
    for name, html_page, counted in (("referring URLs", "Top_Referring_URLs.html", c.refs),
                                     ("referring sites", "Top_Referring_Sites.html", c.sites),
                                     ("search engines", "Top_Search_Engines.html", c.engines)):
        ranked.append((name, html_page, counted, referred, "visits", None))
        if name != "search engines":
            ranked.append((name + ", no referrer", (html_page, "No Referrer"), no_referrer, referred, None, None))
    failed = 0
    for name, html_page, counted, fields, rank, shape in ranked:
        shown = []
        label = None
        if isinstance(html_page, tuple):
            html_page, label = html_page
        for cells in rows(page(html_page), label):
            cells = shape(cells) if shape else cells
            shown.append([cells[0]] + [x for f, x in zip(fields, cells[1:]) if f])
        wrong = check(name, shown, counted, [f for f in fields if f], rank)
        failed += wrong
    stay_classes, low = {}, 0
    for label, high in STAY_CLASSES:
        stay_classes[label] = collections.Counter(visits=sum(n for m, n in c.lengths.items() if low <= m < high))
        low = high
    by_time = [
        ("days", "Daily.html", "Date", c.days, ["hits", "pages", "visits", None, "bytes", "unique", "errors"]),
        ("hours", "By_Hour_Of_Day.html", "Hour", c.hours, ["hits", "pages", "visits", None, "bytes"]),
        ("weekdays", "By_Day_Of_Week.html", "Day Of Week", c.weekdays, ["hits", "pages", "visits", None, "bytes"]),
        ("months", "By_Month.html", "Month", c.months, ["hits", "pages", "visits", None, "bytes"]),
        ("stay lengths", "By_Stay_Length.html", "Stay length", stay_classes, ["visits", None]),
    ]
    for name, html_page, first, counted, fields in by_time:
        table = plain_rows(page(html_page), first)[1:]
        shown = [[r[0]] + [x for f, x in zip(fields, r[1:]) if f] for r in table]
        # Hours and weekdays without hits are printed with zeros.
        shown = [r for r in shown if r[0] in counted or any(x not in ("0", "0Bytes") for x in r[1:])]
        failed += check(name, shown, counted, [f for f in fields if f], None)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
