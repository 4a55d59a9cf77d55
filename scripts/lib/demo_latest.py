#!/usr/bin/python3
"""Shows, every few seconds, the latest value a victoria-metrics store holds for each series
matching a selector, with its age: read back from the store, so what it shows is what was
stored. On a terminal the table is redrawn in place; otherwise one plain line per refresh.

Usage: demo_latest.py STORE_URL SELECTOR [SECONDS]
"""
import json
import sys
import time
import urllib.error
import urllib.parse
import urllib.request


def latest(store, selector):
    """{series: (value text, time stamp in seconds)} of the newest sample of each series."""
    # Rows become searchable at once instead of within a second or so.
    urllib.request.urlopen(store + "/internal/force_flush", timeout=5).read()
    query = urllib.parse.urlencode({"query": selector})
    with urllib.request.urlopen(store + "/api/v1/query?" + query, timeout=5) as answer:
        result = json.load(answer)["data"]["result"]
    return {r["metric"]["__name__"]: (r["value"][1], float(r["value"][0])) for r in result}


def change(now, before):
    """How the value moved since the previous refresh: +d, -d, = or empty when unknown."""
    if before is None:
        return ""
    try:
        d = float(now) - float(before)
    except ValueError:
        return "" if now == before else "changed"
    return "=" if d == 0 else "%+.6g" % d


def table(series, previous, stamp):
    rows = [("series", "value", "age", "since last")]
    for name in sorted(series):
        value, at = series[name]
        rows.append((name, value, "%.1f s" % max(0.0, stamp - at), change(value, previous.get(name))))
    widths = [max(len(r[i]) for r in rows) for i in range(4)]
    lines = ["latest in the store at %s, refreshed every few seconds:" % time.strftime("%H:%M:%S")]
    for r in rows:
        lines.append("  %-*s  %*s  %*s  %s" % (widths[0], r[0], widths[1], r[1], widths[2], r[2], r[3]))
    return lines


def plain_line(series, stamp):
    cells = ["%s=%s (%.1f s)" % (n, series[n][0], max(0.0, stamp - series[n][1])) for n in sorted(series)]
    return "%s latest in the store: %s" % (time.strftime("%H:%M:%S"), ", ".join(cells))


def main():
    store, selector = sys.argv[1], sys.argv[2]
    every = float(sys.argv[3]) if len(sys.argv) > 3 else 3.0
    terminal = sys.stdout.isatty()
    drawn = 0  # lines of the table on the screen, to redraw over
    previous = {}
    while True:
        try:
            series = latest(store, selector)
        except (OSError, ValueError, KeyError, urllib.error.URLError) as e:
            series, failure = None, "the store does not answer the query: %s" % e
        stamp = time.time()
        if series is None:
            lines = [failure]
        elif not series:
            lines = ["no point in the store yet"]
        elif terminal:
            lines = table(series, previous, stamp)
        else:
            lines = [plain_line(series, stamp)]
        if terminal:
            # Back to the table's first line and clear from there down.
            sys.stdout.write(("\x1b[%dF\x1b[J" % drawn if drawn else "") + "\n".join(lines) + "\n")
            drawn = len(lines)
        else:
            sys.stdout.write("\n".join(lines) + "\n")
        sys.stdout.flush()
        if series:
            previous = {name: value for name, (value, _) in series.items()}
        time.sleep(every)


if __name__ == "__main__":
    try:
        main()
    except (KeyboardInterrupt, BrokenPipeError):
        pass
