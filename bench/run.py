#!/usr/bin/env python3
"""Runs every benchmark row side by side and prints one Markdown table of ratios.

Called by scripts/bench.sh after the Release build. Shared machines drift, so each
figure is compared only with its reference measured in the same run, interleaved in
rounds; the median of the rounds is taken. The ratio rows pin each client and its
server to one CPU; the unpinned ratios are shown beside them for information.
"""
import argparse
import datetime
import http.client
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

FIELDS_PER_DEVICE = 20


def taskset(cpu):
    return ["taskset", "-c", str(cpu)] if cpu is not None else []


def parse_report(text):
    return {k: float(v) for k, v in (item.split("=") for item in text.split())}


class peer:
    """A benchmark server (device or sink) started on a free port."""

    def __init__(self, binary, cpu):
        self.proc = subprocess.Popen(taskset(cpu) + [binary], stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().split()
        if len(line) != 2 or line[0] != "port":
            raise SystemExit(f"bench: {binary} did not start")
        self.port = int(line[1])

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def sink_count(port):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
    conn.request("GET", "/count")
    count = int(conn.getresponse().read())
    conn.close()
    return count


class bench:
    def __init__(self, build, smoke, cpu):
        self.build = build
        self.bin = os.path.join(build, "bench")
        self.smoke = smoke
        self.cpu = cpu
        self.rounds = 1 if smoke else 5
        self.seconds = 0.3 if smoke else 2.0
        self.work = tempfile.mkdtemp(prefix="fieldpoll-bench-")
        self.notes = []
        self.counter = "nothing (neither perf nor valgrind found)"

    def tool(self, name):
        return os.path.join(self.bin, "bench_" + name)

    def loop(self, name, port, cpu, extra):
        cmd = taskset(cpu) + [self.tool(name), "--port", str(port), "--seconds", str(self.seconds)]
        out = subprocess.run(cmd + extra, capture_output=True, text=True, timeout=120)
        if out.returncode != 0:
            raise SystemExit(f"bench: {name} failed: {out.stderr.strip()}")
        return parse_report(out.stdout)

    def loops(self, server, cases, cpu):
        """Runs each (key, loop name, extra args) case once per round against one server."""
        srv = peer(self.tool(server), cpu)
        try:
            runs = {key: [] for key, _, _ in cases}
            for _ in range(self.rounds):
                for key, name, extra in cases:
                    runs[key].append(self.loop(name, srv.port, cpu, extra))
        finally:
            srv.stop()
        return {key: {m: statistics.median(r[m] for r in rs) for m in rs[0]} for key, rs in runs.items()}

    # ---- instruction counts, never taken while timing --------------------------------

    def instructions(self, server, name, extra):
        """Instructions per operation of the client: the difference of a run of 2N and one
        of N operations, so that start-up and connection set-up drop out."""
        n = 2000 if self.smoke else 20000
        if self.perf_works():
            counts = [self.perf_count(server, name, extra, k * n) for k in (1, 2)]
            self.counter = "perf stat -e instructions (user and kernel)"
            return (counts[1] - counts[0]) / n
        if shutil.which("valgrind"):
            n = 200 if self.smoke else 2000
            counts = [self.callgrind_count(server, name, extra, k * n) for k in (1, 2)]
            self.counter = "callgrind (user space only)"
            return (counts[1] - counts[0]) / n
        return None

    def perf_works(self):
        # Some machines have perf but no hardware counters: it then exits 0 and
        # prints "<not supported>" where the count should be.
        if shutil.which("perf") is None:
            return False
        out = subprocess.run(["perf", "stat", "-x,", "-e", "instructions", "true"],
                             capture_output=True, text=True)
        first = out.stderr.strip().split(",")[0] if out.returncode == 0 else ""
        return first.replace(".", "", 1).isdigit()

    def counted_run(self, server, wrapper, name, extra, count):
        srv = peer(self.tool(server), self.cpu)
        try:
            cmd = taskset(self.cpu) + wrapper + [self.tool(name), "--port", str(srv.port),
                                                 "--count", str(count)] + extra
            out = subprocess.run(cmd, capture_output=True, text=True, timeout=300)
            if out.returncode != 0:
                raise SystemExit(f"bench: counting {name} failed: {out.stderr.strip()}")
        finally:
            srv.stop()

    def perf_count(self, server, name, extra, count):
        path = os.path.join(self.work, "perf.csv")
        self.counted_run(server, ["perf", "stat", "-x,", "-e", "instructions", "-o", path],
                         name, extra, count)
        for line in open(path):
            parts = line.split(",")
            if len(parts) > 2 and parts[2].startswith("instructions"):
                return float(parts[0])
        raise SystemExit("bench: perf gave no instruction count")

    def callgrind_count(self, server, name, extra, count):
        path = os.path.join(self.work, "callgrind.out")
        self.counted_run(server, ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + path],
                         name, extra, count)
        for line in open(path):
            if line.startswith("totals:") or line.startswith("summary:"):
                return float(line.split()[1])
        raise SystemExit("bench: callgrind gave no instruction count")

    # ---- the whole collector ----------------------------------------------------------

    def write_config(self, devices, device_port, sink_port):
        registers = [{"name": f"r{i:02d}", "type": "uint16", "address": 100 + i, "quantity": 1,
                      "factor": 0.1, "unit": "V"} for i in range(FIELDS_PER_DEVICE)]
        config = {
            "sample_rate": 0, "influxdb_host": "127.0.0.1", "influxdb_port": sink_port,
            "influxdb_token": "bench-token",
            "devices": [{"name": f"meter_{d:03d}", "type": "meter",
                         "modbus": {"protocol": "tcp", "baud_rate": 0, "slave_address": 1,
                                    "host": "127.0.0.1", "port": device_port},
                         "registers": registers} for d in range(devices)],
        }
        path = os.path.join(self.work, f"config_{devices}.json")
        with open(path, "w") as f:
            json.dump(config, f)
        return path

    class collector:
        """build-bench/fieldpoll polling `devices` devices on one device server into the sink."""

        def __init__(self, b, devices, cpu):
            self.devices = devices
            self.device = peer(b.tool("device_server"), cpu)
            self.sink = peer(b.tool("http_sink"), cpu)
            config = b.write_config(devices, self.device.port, self.sink.port)
            self.err_path = os.path.join(b.work, f"collector_{devices}.err")
            with open(os.path.join(b.work, f"collector_{devices}.out"), "w") as out, \
                    open(self.err_path, "w") as err:
                self.proc = subprocess.Popen(taskset(cpu) + [os.path.join(b.build, "fieldpoll"),
                                                             "-c", config], stdout=out, stderr=err)

        def passes(self):
            return sink_count(self.sink.port) / self.devices

        def wait_passes(self, n, limit_s):
            end = time.monotonic() + limit_s
            while self.passes() < n:
                if self.proc.poll() is not None:
                    raise SystemExit(f"bench: the collector ended: {open(self.err_path).read()[-2000:]}")
                if time.monotonic() > end:
                    raise SystemExit(f"bench: the collector made fewer than {n} passes in {limit_s} s")
                time.sleep(0.02)

        def cpu_seconds(self):
            fields = open(f"/proc/{self.proc.pid}/stat").read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

        def memory_kib(self):
            values = {}
            for line in open(f"/proc/{self.proc.pid}/status"):
                key, _, rest = line.partition(":")
                if key in ("VmRSS", "VmHWM", "RssAnon", "RssFile"):
                    values[key] = int(rest.split()[0])
            return values

        def log_lines(self):
            return sum(1 for _ in open(self.err_path))

        def stop(self):
            self.proc.kill()
            self.proc.wait()
            self.device.stop()
            self.sink.stop()

    def whole_collector(self, cpu):
        c = self.collector(self, 50, cpu)
        try:
            c.wait_passes(1, 30)
            time.sleep(0.2)
            t0, p0, cpu0 = time.monotonic(), c.passes(), c.cpu_seconds()
            time.sleep(1.0 if self.smoke else 10.0)
            t1, p1, cpu1 = time.monotonic(), c.passes(), c.cpu_seconds()
            lines = c.log_lines()
        finally:
            c.stop()
        points = (p1 - p0) * 50
        reads = points * FIELDS_PER_DEVICE
        if lines:
            self.notes.append(f"the collector wrote {lines} log lines while polling (cpu {cpu})")
        return {"points_s": points / (t1 - t0), "reads_s": reads / (t1 - t0),
                "cpu_us_read": (cpu1 - cpu0) * 1e6 / reads}

    def memory(self):
        first, last = (5, 50) if self.smoke else (1000, 10000)
        c = self.collector(self, 100, self.cpu)
        try:
            c.wait_passes(first, 600)
            at_first = c.memory_kib()
            c.wait_passes(last, 3600)
            at_last = c.memory_kib()
        finally:
            c.stop()
        stripped = os.path.join(self.work, "fieldpoll.stripped")
        subprocess.run(["strip", "--strip-all", "-o", stripped, os.path.join(self.build, "fieldpoll")],
                       check=True)
        return {"first": first, "last": last, "rss_first": at_first["VmRSS"],
                "rss_last": at_last["VmRSS"], "peak": at_last["VmHWM"], "anon": at_last["RssAnon"],
                "file": at_last["RssFile"], "stripped": os.path.getsize(stripped), "floor": self.rss_floor()}

    def rss_floor(self):
        sink = peer(self.tool("http_sink"), self.cpu)
        try:
            out = subprocess.run([self.tool("rss_floor"), "--port", str(sink.port)], capture_output=True,
                                 text=True, timeout=60, check=True)
        finally:
            sink.stop()
        return {k: int(v) for k, v in parse_report(out.stdout).items()}

    def encoding(self):
        out = subprocess.run([self.tool("encoding"), "--benchmark_format=json",
                              "--benchmark_min_time=" + ("0.05" if self.smoke else "1")],
                             capture_output=True, text=True, timeout=120, check=True)
        return {b["name"]: b["cpu_time"] for b in json.loads(out.stdout)["benchmarks"]}


class table:
    def __init__(self):
        self.rows = []

    def add(self, row, what, value, reference, ratio, target="", met=None, unpinned=None):
        verdict = "" if met is None else ("met" if met else "MISSED")
        self.rows.append([row, what, value, reference, ratio, target, verdict, unpinned or ""])

    def print(self):
        head = ["row", "measurement", "fieldpoll", "reference", "ratio", "target", "", "unpinned ratio"]
        print("| " + " | ".join(head) + " |")
        print("|" + "|".join("---" for _ in head) + "|")
        for r in self.rows:
            print("| " + " | ".join(str(c) for c in r) + " |")


def fmt(x, digits=1):
    return f"{x:,.{digits}f}"


def unpinned_ratio(data, key, ref, metric):
    return f"{data['unpinned'][key][metric] / data['unpinned'][ref][metric]:.2f}"


def both_modes(cpu, measure):
    return {mode: measure(c) for mode, c in (("pinned", cpu), ("unpinned", None))}


def exchange_rows(b, t):
    cases = [((q, impl), "exchange_" + impl, ["--quantity", str(q)])
             for q in (1, 125) for impl in ("raw", "libmodbus", "fieldpoll")]
    ex = both_modes(b.cpu, lambda c: b.loops("device_server", cases, c))
    for q in (1, 125):
        raw = ex["pinned"][(q, "raw")]
        instr_raw = b.instructions("device_server", "exchange_raw", ["--quantity", str(q)])
        for impl in ("fieldpoll", "libmodbus"):
            m = ex["pinned"][(q, impl)]
            label = f"{impl} client, q={q}"
            ours = impl == "fieldpoll"
            r = m["rate"] / raw["rate"]
            t.add(1, f"{label}: exchanges/s", fmt(m["rate"], 0), fmt(raw["rate"], 0) + " raw",
                  f"{r:.3f}", "≥ 0.95" if ours else "", r >= 0.95 if ours else None,
                  unpinned_ratio(ex, (q, impl), (q, "raw"), "rate"))
            for metric, name in (("median_us", "median µs"), ("p99_us", "p99 µs")):
                t.add(1, f"{label}: {name}", fmt(m[metric], 2), fmt(raw[metric], 2) + " raw",
                      f"{m[metric] / raw[metric]:.3f}",
                      unpinned=unpinned_ratio(ex, (q, impl), (q, "raw"), metric))
            r = m["cpu_us"] / raw["cpu_us"]
            t.add(1, f"{label}: CPU µs/exchange", fmt(m["cpu_us"], 2), fmt(raw["cpu_us"], 2) + " raw",
                  f"{r:.3f}", "≤ 1.10" if ours else "", r <= 1.10 if ours else None,
                  unpinned_ratio(ex, (q, impl), (q, "raw"), "cpu_us"))
            instr = b.instructions("device_server", "exchange_" + impl, ["--quantity", str(q)])
            if instr is not None:
                t.add(1, f"{label}: instructions/exchange", fmt(instr, 0), fmt(instr_raw, 0) + " raw",
                      f"{instr / instr_raw:.3f}")
    return ex


def write_rows(b, t):
    cases = [(impl, "write_" + impl, []) for impl in ("curl", "fieldpoll")]
    wr = both_modes(b.cpu, lambda c: b.loops("http_sink", cases, c))
    curl, m = wr["pinned"]["curl"], wr["pinned"]["fieldpoll"]
    r = m["rate"] / curl["rate"]
    t.add(2, "send_point: requests/s", fmt(m["rate"], 0), fmt(curl["rate"], 0) + " libcurl", f"{r:.3f}",
          "≥ 0.90", r >= 0.90, unpinned_ratio(wr, "fieldpoll", "curl", "rate"))
    for metric, name in (("cpu_us", "CPU µs/request"), ("median_us", "median µs")):
        t.add(2, f"send_point: {name}", fmt(m[metric], 2), fmt(curl[metric], 2) + " libcurl",
              f"{m[metric] / curl[metric]:.3f}", unpinned=unpinned_ratio(wr, "fieldpoll", "curl", metric))
    instr_curl = b.instructions("http_sink", "write_curl", [])
    if instr_curl is not None:
        instr = b.instructions("http_sink", "write_fieldpoll", [])
        t.add(2, "send_point: instructions/request", fmt(instr, 0), fmt(instr_curl, 0) + " libcurl",
              f"{instr / instr_curl:.3f}")
    return wr


def collector_rows(b, t, ex, wr):
    """The whole collector against the sum of the raw limits of rows 1 and 2 for its mix."""
    whole = both_modes(b.cpu, b.whole_collector)

    def limit(mode):
        raw, lc = ex[mode][(1, "raw")], wr[mode]["curl"]
        seconds_per_point = FIELDS_PER_DEVICE / raw["rate"] + 1 / lc["rate"]
        return {"reads_s": FIELDS_PER_DEVICE / seconds_per_point, "points_s": 1 / seconds_per_point,
                "cpu_us_read": (FIELDS_PER_DEVICE * raw["cpu_us"] + lc["cpu_us"]) / FIELDS_PER_DEVICE}

    lim = {mode: limit(mode) for mode in whole}
    for metric, name in (("reads_s", "register reads/s"), ("points_s", "points/s")):
        r = whole["pinned"][metric] / lim["pinned"][metric]
        t.add(3, f"collector, 50×20, {name}", fmt(whole["pinned"][metric], 0),
              fmt(lim["pinned"][metric], 0) + " raw limit", f"{r:.3f}", "≥ 0.83 (1/1.2)", r >= 1 / 1.2,
              f"{whole['unpinned'][metric] / lim['unpinned'][metric]:.2f}")
    r = whole["pinned"]["cpu_us_read"] / lim["pinned"]["cpu_us_read"]
    t.add(3, "collector, 50×20, CPU µs/read", fmt(whole["pinned"]["cpu_us_read"], 2),
          fmt(lim["pinned"]["cpu_us_read"], 2) + " raw limit", f"{r:.3f}", "≤ 1.20", r <= 1.2,
          f"{whole['unpinned']['cpu_us_read'] / lim['unpinned']['cpu_us_read']:.2f}")


def memory_rows(b, t):
    mem = b.memory()
    t.add(4, "collector, 100×20: peak RSS (VmHWM) KiB", fmt(mem["peak"], 0), "4,096",
          f"{mem['peak'] / 4096:.3f}", "< 4 MiB", mem["peak"] < 4096)
    floor = mem["floor"]
    t.add(4, "peak RSS KiB vs. a program that only initialises libcurl and posts once", fmt(mem["peak"], 0),
          fmt(floor["peak_kib"], 0) + " floor", f"{mem['peak'] / floor['peak_kib']:.3f}")
    for key, name in (("anon", "anonymous"), ("file", "file-backed (libraries)")):
        t.add(4, f"{name} RSS KiB after the last pass", fmt(mem[key], 0), fmt(floor[key + "_kib"], 0) + " floor",
              f"{mem[key] - floor[key + '_kib']:+,} KiB")
    growth = mem["rss_last"] - mem["rss_first"]
    t.add(4, f"RSS KiB after {mem['first']:,} → {mem['last']:,} passes",
          f"{mem['rss_first']:,} → {mem['rss_last']:,}", "", f"{growth:+,} KiB", "flat (≤ +8 KiB)",
          growth <= 8)
    t.add(4, "stripped binary bytes", fmt(mem["stripped"], 0), "1,048,576",
          f"{mem['stripped'] / 1048576:.3f}", "< 1 MiB", mem["stripped"] < 1048576)


def encoding_rows(b, t):
    enc = b.encoding()
    t.add(5, "encode_line, 20 fields: CPU ns", fmt(enc["encode_line_20_fields"], 0), "", "")
    t.add(5, "decode 125-register answer: CPU ns", fmt(enc["decode_125_register_answer"], 0), "", "")


def grouped_rows(b, t):
    """A device of 50 contiguous registers read one request per register, then grouped."""
    cases = [(g, "grouped_reads", ["--grouped", str(g)]) for g in (0, 1)]
    gr = b.loops("device_server", cases, b.cpu)
    single, grouped = gr[0], gr[1]
    for metric, name in (("median_us", "pass median µs"), ("p99_us", "pass p99 µs"), ("cpu_us", "CPU µs/pass"),
                         ("requests_per_pass", "requests/pass")):
        t.add(7, f"50 contiguous registers, grouped: {name}", fmt(grouped[metric], 1),
              fmt(single[metric], 1) + " one by one", f"{grouped[metric] / single[metric]:.3f}")
    if b.smoke:
        return  # a silent device costs seconds by design
    for g in (0, 1):
        out = subprocess.run([b.tool("grouped_reads"), "--silent", "1", "--grouped", str(g), "--count", "1"],
                             capture_output=True, text=True, timeout=120)
        if out.returncode != 0:
            raise SystemExit(f"bench: grouped_reads --silent failed: {out.stderr.strip()}")
        silent = parse_report(out.stdout)
        t.add(7, f"50 registers of a silent device (100 ms time-out), {'grouped' if g else 'one by one'}: pass ms",
              fmt(silent["pass_ms"], 0), "", "")


def buffer_rows(b, t):
    """A backlog of points kept while the sink answered 503, sent once it answers again."""
    sink = peer(b.tool("http_sink"), b.cpu)
    try:
        out = subprocess.run(taskset(b.cpu) + [b.tool("buffer_catch_up"), "--port", str(sink.port),
                                               "--points", "10000"], capture_output=True, text=True, timeout=300)
    finally:
        sink.stop()
    if out.returncode != 0:
        raise SystemExit(f"bench: buffer_catch_up failed: {out.stderr.strip()}")
    r = parse_report(out.stdout)
    t.add(6, "store buffer: catch-up of 10,000 kept points, ms", fmt(r["catch_up_ms"], 1), "2,000",
          f"{r['catch_up_ms'] / 2000:.3f}", "< 2 s", r["catch_up_ms"] < 2000)
    growth = r["after_kib"] - r["before_kib"]
    t.add(6, "store buffer: RSS KiB before the outage → after the catch-up",
          f"{r['before_kib']:,.0f} → {r['after_kib']:,.0f}", "", f"{growth:+,.0f} KiB", "≤ +1,024 KiB",
          growth <= 1024)
    extra = r["kept_bytes"] - r["line_bytes"]
    t.add(6, "store buffer: resident bytes per kept point", fmt(r["kept_bytes"], 1),
          fmt(r["line_bytes"], 1) + " line", f"{extra:+.1f} B", "≤ line + 64 B", extra <= 64)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--smoke", action="store_true")
    ap.add_argument("--rows", default="1,2,3,4,5,6,7", help="the rows to run, e.g. 1,2 (3 needs 1 and 2)")
    args = ap.parse_args()
    rows = {int(r) for r in args.rows.split(",")}
    if 3 in rows:
        rows |= {1, 2}
    cpus = sorted(os.sched_getaffinity(0))
    cpu = int(os.environ.get("FIELDPOLL_BENCH_CPU", cpus[-1]))
    b = bench(args.build, args.smoke, cpu)
    t = table()

    def progress(text):
        print(f"bench: {text} ({time.strftime('%H:%M:%S')})", file=sys.stderr, flush=True)

    if 1 in rows:
        progress("row 1, Modbus exchanges")
        ex = exchange_rows(b, t)
    if 2 in rows:
        progress("row 2, point writes")
        wr = write_rows(b, t)
    if 3 in rows:
        progress("row 3, whole collector")
        collector_rows(b, t, ex, wr)
    if 4 in rows:
        progress("row 4, memory")
        memory_rows(b, t)
    if 5 in rows:
        progress("row 5, encoding")
        encoding_rows(b, t)
    if 6 in rows:
        progress("row 6, store buffer")
        buffer_rows(b, t)
    if 7 in rows:
        progress("row 7, grouped reads")
        grouped_rows(b, t)

    shutil.rmtree(b.work, ignore_errors=True)
    mode = "smoke run (figures not meaningful)" if args.smoke else \
        f"{b.rounds} rounds of {b.seconds:g} s per loop, median"
    print(f"fieldpoll benchmarks, {datetime.date.today().isoformat()}, nproc {len(cpus)}, "
          f"pinned to CPU {cpu}; {mode}; instruction counts by {b.counter}\n")
    t.print()
    for n in b.notes:
        print(f"\nnote: {n}")


if __name__ == "__main__":
    main()
