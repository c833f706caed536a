#!/usr/bin/env python3
"""Shown table rows of a report against an independent count of the log.

    bench/check-real-log.py [LOG] [--krvx64 PATH] [--work DIR]

Runs krvx64 "/logfile:LOG" (a combined log, plain or gzip; default the real
public log in ../shared/data/real-logs/) into a fresh output folder, reads
every row of the URL table (URLs.html: hits, visits, bandwidth) and of the
visitor tables (By_Visits.html and By_Bandwidth.html: visits, bandwidth),
and compares each with a count made here from the log lines alone: a URL
is the request target as written (with its query), a visitor its address,
a visit a visitor's hits with no gap over 30 minutes, a URL's visits the
visits that asked for it, bandwidth the bytes field. Bandwidth is compared
as the page prints it (two decimals of KB, MB or GB). Prints one line per
table and every row that differs; exit 0 when all agree, 1 otherwise.
"""
import argparse
import collections
import datetime
import gzip
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_LOG = os.path.join(HERE, "..", "..", "shared", "data", "real-logs", "apache_logs.gz")
LINE = re.compile(r'^(\S+) \S+ \S+ \[([^\]]+)\] "\S+ (\S+)[^"]*" \d{3} (\S+) "[^"]*" "[^"]*"')
VISIT_GAP = 30 * 60


def open_log(path):
    return gzip.open(path, "rt", errors="replace") if path.endswith(".gz") else open(path, errors="replace")


def count(path):
    hits, url_bytes, url_visits = collections.Counter(), collections.Counter(), collections.Counter()
    visits, host_bytes = collections.Counter(), collections.Counter()
    last, seen = {}, set()
    for line in open_log(path):
        m = LINE.match(line)
        if not m:
            continue
        host, stamp, url, size = m.groups()
        t = datetime.datetime.strptime(stamp, "%d/%b/%Y:%H:%M:%S %z").timestamp()
        size = 0 if size == "-" else int(size)
        if host not in last or t - last[host] > VISIT_GAP:
            visits[host] += 1
        last[host] = t
        hits[url] += 1
        url_bytes[url] += size
        host_bytes[host] += size
        if (host, visits[host], url) not in seen:
            seen.add((host, visits[host], url))
            url_visits[url] += 1
    return hits, url_bytes, url_visits, visits, host_bytes


def bandwidth(size):
    for unit, scale in (("GB", 1 << 30), ("MB", 1 << 20), ("KB", 1 << 10)):
        if size >= scale:
            return "%.2f%s" % (size / scale, unit)
    return "%dBytes" % size


def rows(page):
    text = open(page, encoding="utf-8", errors="replace").read()
    out = []
    for row in re.findall(r"<tr[^>]*>(.*?)</tr>", text, re.S):
        cells = [re.sub(r"<[^>]*>|&nbsp;|\s", "", c) for c in re.findall(r"<t[dh][^>]*>(.*?)</t[dh]>", row, re.S)]
        if cells and cells[0].isdigit():
            out.append([c.replace("&amp;", "&") for c in cells])
    return out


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

    hits, url_bytes, url_visits, visits, host_bytes = count(log)
    # A visitor cell is the address, then the robot's name in brackets.
    host = lambda cell: cell.split("(")[0]
    checks = [
        ("URLs", "URLs.html", lambda c: [c[1], c[2], c[3], c[5]],
         lambda c: [c[1], str(hits[c[1]]), str(url_visits[c[1]]), bandwidth(url_bytes[c[1]])]),
        ("visitors by visits", "By_Visits.html", lambda c: [host(c[1]), c[3], c[5]],
         lambda c: [host(c[1]), str(visits[host(c[1])]), bandwidth(host_bytes[host(c[1])])]),
        ("visitors by bandwidth", "By_Bandwidth.html", lambda c: [host(c[1]), c[3], c[5]],
         lambda c: [host(c[1]), bandwidth(host_bytes[host(c[1])]), str(visits[host(c[1])])]),
    ]
    failed = 0
    for name, page, shown, counted in checks:
        table = rows(os.path.join(out, page))
        wrong = [(shown(c), counted(c)) for c in table if shown(c) != [x.replace(",", "") for x in counted(c)]
                 and [x.replace(",", "") for x in shown(c)] != counted(c)]
        print("%s: %d rows shown, %d differ" % (name, len(table), len(wrong)))
        for a, b in wrong:
            print("  shown %s, counted %s" % (a, b))
        failed += len(wrong) + (len(table) == 0)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
