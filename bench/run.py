#!/usr/bin/env python3
"""Benchmark runner for zelstat: builds a release binary, generates server
directories, runs zelstat on fresh copies of them and reports, per
configuration, the median of several runs: wall, user and system time, peak
resident memory, and the time of each phase (extraction, analysis, pages).
Next to them it measures the floors for the same logs (`wc -l ZEL.LOG` and
`cp ZEL.LOG copy`), and it checks the results against the targets.

Usage: bench/run.py [--repeat N] [--quick] [--keep-data] [--strace-check]

The full run writes bench/results.md; --quick (small sizes, for trying the
runner out) writes bench/out/results-quick.md instead. See bench/README.md.
"""

import argparse
import datetime
import hashlib
import os
import platform
import shutil
import statistics
import subprocess
import sys
import threading
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(BENCH)
OUT = os.path.join(BENCH, "out")
BUILD = os.path.join(REPO, "build-bench")
BINARY = os.path.join(BUILD, "zelstat")
GENERATOR_SOURCE = os.path.join(BENCH, "generate.cc")
GENERATOR = os.path.join(OUT, "generate")
MEASURE_SOURCE = os.path.join(BENCH, "measure.cc")
MEASURE = os.path.join(OUT, "measure")
TEMPLATES = os.path.join(REPO, "examples", "server")
RUN_DIR = os.path.join(OUT, "run")

# The file zelstat opens for reading when its analysis starts, and the
# temporary file of the first page, which it creates when the pages start.
# In between, the commit's journal (or, in older versions, the first other
# temporary file ".zelstat-*.tmp") marks the end of the games' analysis and
# the start of the database write.
ANALYSIS_MARK = "zel.tmp"
PAGES_MARK = ".zelstat-zelstat.htm.tmp"
TEMP_PREFIX, TEMP_SUFFIX = ".zelstat-", ".tmp"
PAGE_TEMPS = (PAGES_MARK, ".zelstat-zelstat2.htm.tmp")
JOURNAL_MARK = ".zelstat-journal"

# Targets of the benchmark.
MAX_CP_RATIO = 3.0
AIM_CP_RATIO = 1.5
MAX_PEAK_MB = 64
MAX_PER_MB_SPREAD = 0.25
MAX_PLAYERS_GROWTH = 0.50


def log(message):
    print(message, flush=True)


def run_quietly(command, **kwargs):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True, **kwargs)
    if result.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), result.stdout))
    return result.stdout


# ------------------------------------------------------------------ build

def build():
    log("Building the release binary in build-bench/ ...")
    run_quietly(["cmake", "-S", REPO, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release",
                 "-DZELSTAT_TESTS=OFF"])
    run_quietly(["cmake", "--build", BUILD, "-j", str(os.cpu_count() or 1),
                 "--target", "zelstat"])
    os.makedirs(OUT, exist_ok=True)
    for source, program in ((GENERATOR_SOURCE, GENERATOR), (MEASURE_SOURCE, MEASURE)):
        if not os.path.exists(program) or os.path.getmtime(program) < os.path.getmtime(source):
            log("Building %s ..." % os.path.relpath(program, REPO))
            run_quietly(["g++", "-O2", "-Wall", "-Wextra", "-o", program, source])


def generator_digest():
    with open(GENERATOR_SOURCE, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()[:16]


def generate(kind, directory, args):
    """Generates a log or a database into `directory`, unless a complete one
    made by the same generator with the same arguments is already there."""
    stamp = os.path.join(directory, ".generated")
    want = "%s %s %s" % (generator_digest(), kind, " ".join(args))
    if os.path.exists(stamp):
        with open(stamp) as f:
            if f.read() == want:
                return
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    started = time.perf_counter()
    summary = run_quietly([GENERATOR, "--out", directory, "--what", kind] + args)
    log("  %s (%.1f s)" % (summary.strip().replace("\n", "; "), time.perf_counter() - started))
    with open(stamp, "w") as f:
        f.write(want)


# ------------------------------------------------------------------ measuring

class Measure:
    """One measured process, run through bench/measure.cc: wall time, user
    and system time, peak resident memory, and the phase marks seen in its
    open files."""

    def __init__(self, command, cwd, output, watch=False):
        self.analysis = None
        self.commit = None
        self.pages = None
        helper = subprocess.Popen([MEASURE, output] + command, cwd=cwd, stdout=subprocess.PIPE,
                                  text=True)
        first = helper.stdout.readline().split()
        if len(first) != 4 or first[0] != "pid":
            helper.wait()
            sys.exit("measure could not start %s" % " ".join(command))
        pid, self.started_ns = int(first[1]), int(first[3])
        done = threading.Event()
        watcher = None
        if watch:
            watcher = threading.Thread(target=self._watch, args=(pid, done))
            watcher.start()
        report = helper.stdout.readline().split()
        helper.wait()
        done.set()
        if watcher is not None:
            watcher.join()
        values = dict(zip(report[0::2], report[1::2]))
        if helper.returncode != 0 or "status" not in values:
            sys.exit("measure failed on %s" % " ".join(command))
        self.status = int(values["status"])
        self.wall = int(values["wall_ns"]) / 1e9
        self.user = int(values["user_us"]) / 1e6
        self.system = int(values["sys_us"]) / 1e6
        self.peak_mb = int(values["maxrss_kb"]) / 1024.0

    def _watch(self, pid, done):
        """Polls the process's open files about every millisecond. A mark is
        timed at the middle between the poll that first saw it and the one
        before. Both clocks are CLOCK_MONOTONIC."""
        fd_dir = "/proc/%d/fd" % pid
        previous = self.started_ns
        while not done.is_set():
            try:
                fds = os.listdir(fd_dir)
            except OSError:
                return
            now = time.monotonic_ns()
            for fd in fds:
                try:
                    name = os.path.basename(os.readlink(os.path.join(fd_dir, fd)))
                except OSError:
                    continue
                if self.analysis is None and name == ANALYSIS_MARK and opened_for_reading(pid, fd):
                    self.analysis = ((previous + now) / 2 - self.started_ns) / 1e9
                if (self.commit is None and self.analysis is not None
                        and (name == JOURNAL_MARK
                             or (name.startswith(TEMP_PREFIX) and name.endswith(TEMP_SUFFIX)
                                 and name not in PAGE_TEMPS))):
                    self.commit = ((previous + now) / 2 - self.started_ns) / 1e9
                if self.pages is None and name == PAGES_MARK:
                    self.pages = ((previous + now) / 2 - self.started_ns) / 1e9
            if self.pages is not None:
                return
            previous = now
            time.sleep(0.001)

    def phases(self):
        """Extraction, analysis, database write (part of the analysis; None
        when its mark was not seen) and page times, or None when a mark of
        the three phases was not seen."""
        if self.analysis is None or self.pages is None or self.pages < self.analysis:
            return None
        write = None
        if self.commit is not None and self.analysis <= self.commit <= self.pages:
            write = self.pages - self.commit
        return (self.analysis, self.pages - self.analysis, write, self.wall - self.pages)


def opened_for_reading(pid, fd):
    try:
        with open("/proc/%d/fdinfo/%s" % (pid, fd)) as f:
            for line in f:
                if line.startswith("flags:"):
                    return int(line.split()[1], 8) & 3 == 0
    except OSError:
        pass
    return False


def fresh_copy(log_dir, db_dir):
    """The run directory: a fresh copy of the database and the log, written
    out to the disk before anything is measured."""
    shutil.rmtree(RUN_DIR, ignore_errors=True)
    subprocess.run(["cp", "-a", db_dir + "/.", RUN_DIR], check=True)
    os.remove(os.path.join(RUN_DIR, ".generated"))
    subprocess.run(["cp", os.path.join(log_dir, "ZEL.LOG"), RUN_DIR], check=True)
    os.sync()


def run_zelstat(log_dir, db_dir):
    """One measured run on a fresh copy. A run stopped by a signal from
    outside (zelstat reports "Interrupted by") is run again, up to three
    times; any other failure ends the benchmark."""
    for attempt in range(1, 4):
        fresh_copy(log_dir, db_dir)
        screen = os.path.join(OUT, "screen.txt")
        m = Measure([BINARY], RUN_DIR, screen, watch=True)
        with open(screen, "rb") as f:
            text = f.read().decode("latin-1")
        if m.status == 0 and "Done." in text:
            return m
        if "Interrupted by" not in text or attempt == 3:
            sys.exit("zelstat failed (status %d) in %s:\n%s" % (m.status, RUN_DIR, text))
        log("  (zelstat was stopped by a signal from outside; running it again)")


def run_floors(log_dir):
    """wc -l and cp on the log, in a run directory holding a fresh copy."""
    shutil.rmtree(RUN_DIR, ignore_errors=True)
    os.makedirs(RUN_DIR)
    subprocess.run(["cp", os.path.join(log_dir, "ZEL.LOG"), RUN_DIR], check=True)
    os.sync()
    devnull = os.devnull
    wc = Measure(["wc", "-l", "ZEL.LOG"], RUN_DIR, devnull)
    os.sync()
    cp = Measure(["cp", "ZEL.LOG", "copy"], RUN_DIR, devnull)
    if wc.status != 0 or cp.status != 0:
        sys.exit("a floor command failed")
    os.remove(os.path.join(RUN_DIR, "copy"))
    os.sync()
    return wc, cp


def strace_phases(log_dir, db_dir):
    """One run under strace, the phase marks taken from its openat calls."""
    fresh_copy(log_dir, db_dir)
    trace = os.path.join(OUT, "strace.txt")
    done = subprocess.run(["strace", "-f", "-ttt", "-e", "trace=openat", "-o", trace, BINARY],
                          cwd=RUN_DIR, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if done.returncode != 0:
        return None
    start = analysis = pages = end = None
    with open(trace, errors="replace") as f:
        for line in f:
            words = line.split(None, 2)
            if len(words) < 3:
                continue
            stamp = float(words[1])
            if start is None:
                start = stamp
            # The program names its files "./zel.tmp" and the like.
            if analysis is None and '%s", O_RDONLY' % ANALYSIS_MARK in words[2]:
                analysis = stamp
            if pages is None and '%s"' % PAGES_MARK in words[2]:
                pages = stamp
            end = stamp
    os.remove(trace)
    if None in (start, analysis, pages, end):
        return None
    return (analysis - start, pages - analysis, end - pages)


# ------------------------------------------------------------------ report

def median(values):
    return statistics.median(values)


class Row:
    def __init__(self, label, log_mb, players, runs):
        self.label = label
        self.log_mb = log_mb
        self.players = players
        self.wall = median([r.wall for r in runs])
        self.user = median([r.user for r in runs])
        self.system = median([r.system for r in runs])
        self.peak_mb = median([r.peak_mb for r in runs])
        phases = [r.phases() for r in runs]
        phases = [p for p in phases if p is not None]
        self.phases = None
        if phases:
            writes = [p[2] for p in phases if p[2] is not None]
            self.phases = (median([p[0] for p in phases]), median([p[1] for p in phases]),
                           median(writes) if writes else None, median([p[3] for p in phases]))
        self.walls = [r.wall for r in runs]

    def per_mb_ms(self):
        return 1000.0 * self.wall / self.log_mb


def fmt(value, digits=2):
    return "-" if value is None else "%.*f" % (digits, value)


def table(rows, floors):
    head = ["Configuration", "Log MB", "Players", "Wall s", "User s", "Sys s", "Peak MB",
            "Extraction s", "Analysis s", "of which DB write s", "Pages s", "ms per MB", "x cp",
            "x wc -l"]
    lines = ["| " + " | ".join(head) + " |",
             "|" + "|".join("---" if i == 0 else "---:" for i in range(len(head))) + "|"]
    for row in rows:
        wc, cp = floors.get(row.log_mb, (None, None))
        phases = row.phases or (None, None, None, None)
        cells = [row.label, "%.0f" % row.log_mb, "%d" % row.players if row.players else "-",
                 fmt(row.wall), fmt(row.user), fmt(row.system), fmt(row.peak_mb, 1),
                 fmt(phases[0]), fmt(phases[1]), fmt(phases[2]), fmt(phases[3]),
                 fmt(row.per_mb_ms(), 1)]
        if row.players and cp is not None:
            cells += [fmt(row.wall / cp.wall, 1), fmt(row.wall / wc.wall, 1)]
        else:
            cells += ["-", "-"]
        lines.append("| " + " | ".join(cells) + " |")
    return "\n".join(lines)


def verdict(ok):
    return "met" if ok else "MISSED"


def targets(main, log_rows, player_rows, all_rows, floors):
    out = []
    cp = floors[main.log_mb][1]
    ratio = main.wall / cp.wall
    out.append("- Whole run, %s: %.1fx the cp floor (target at most %.1fx, aim %.1fx): %s."
               % (main.label, ratio, MAX_CP_RATIO, AIM_CP_RATIO, verdict(ratio <= MAX_CP_RATIO)))
    peak = max(r.peak_mb for r in all_rows)
    out.append("- Peak memory: at most %.1f MB over all configurations (target at most %d MB): %s."
               % (peak, MAX_PEAK_MB, verdict(peak <= MAX_PEAK_MB)))
    per_mb = [r.per_mb_ms() for r in log_rows]
    spread = max(per_mb) / min(per_mb) - 1
    out.append("- Time per MB from %.0f MB to %.0f MB: %s ms, spread %.0f%% "
               "(target within %.0f%%): %s."
               % (log_rows[0].log_mb, log_rows[-1].log_mb,
                  " / ".join("%.1f" % v for v in per_mb), 100 * spread,
                  100 * MAX_PER_MB_SPREAD, verdict(spread <= MAX_PER_MB_SPREAD)))
    # The run's cost is a part that grows with the log and a part that does
    # not (reading and writing the records); the cost of each added MB shows
    # whether the first part is linear.
    added = ["%.0f to %.0f MB: %.1f ms" % (a.log_mb, b.log_mb,
                                           1000 * (b.wall - a.wall) / (b.log_mb - a.log_mb))
             for a, b in zip(log_rows, log_rows[1:]) if b.log_mb > a.log_mb]
    if added:
        out.append("  Time per added MB (the growing part alone): %s." % ", ".join(added))
    growth = player_rows[-1].wall / player_rows[0].wall - 1
    out.append("- From %s to %s players on the %.0f MB log: run time %s s, growth %+.0f%% "
               "(target under %.0f%%): %s."
               % ("{:,}".format(player_rows[0].players), "{:,}".format(player_rows[-1].players),
                  player_rows[0].log_mb,
                  " / ".join("%.2f" % r.wall for r in player_rows), 100 * growth,
                  100 * MAX_PLAYERS_GROWTH, verdict(growth < MAX_PLAYERS_GROWTH)))
    return "\n".join(out)


def machine():
    cpu = platform.processor() or "unknown"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    memory = ""
    try:
        with open("/proc/meminfo") as f:
            kb = int(f.readline().split()[1])
            memory = ", %.0f GB memory" % (kb / 1024 / 1024)
    except (OSError, ValueError, IndexError):
        pass
    return "%s, %d cores (nproc)%s, %s %s, file system %s" % (
        cpu, os.cpu_count() or 0, memory, platform.system(), platform.release(), file_system())


def file_system():
    """The type and mount options of the file system bench/out is on (they
    decide what creating, replacing and deleting files costs)."""
    best, found = "", "unknown"
    try:
        with open("/proc/mounts") as f:
            for line in f:
                fields = line.split()
                if len(fields) < 4:
                    continue
                point = fields[1].replace("\\040", " ")
                inside = OUT == point or OUT.startswith(point.rstrip("/") + "/")
                if inside and len(point) > len(best):
                    best, found = point, "%s (%s)" % (fields[2], fields[3])
    except OSError:
        pass
    return found


def revision():
    try:
        head = subprocess.run(["git", "-C", REPO, "rev-parse", "--short", "HEAD"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True).stdout.strip()
        dirty = subprocess.run(["git", "-C", REPO, "status", "--porcelain", "--", "src",
                                "CMakeLists.txt"], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True).stdout.strip()
        return head + (" with uncommitted changes in src/" if dirty else "")
    except OSError:
        return "unknown"


def compiler():
    try:
        return subprocess.run(["c++", "--version"], stdout=subprocess.PIPE,
                              text=True).stdout.splitlines()[0]
    except (OSError, IndexError):
        return "unknown"


# ------------------------------------------------------------------ main

def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--repeat", type=int, default=3, help="runs per configuration (3)")
    parser.add_argument("--quick", action="store_true",
                        help="small sizes, to try the runner out; "
                             "writes bench/out/results-quick.md")
    parser.add_argument("--seed", type=int, default=1, help="generator seed (1)")
    parser.add_argument("--pool", type=int, default=25000, help="player-name pool size (25000)")
    parser.add_argument("--keep-data", action="store_true",
                        help="keep the generated logs and databases in bench/out/data")
    parser.add_argument("--strace-check", action="store_true",
                        help="also time the phases of the main configuration once under strace")
    args = parser.parse_args()

    if args.quick:
        log_sizes, main_players, mid_log, player_counts = [8, 16, 32], 2000, 16, [100, 1000, 10000]
    else:
        log_sizes, main_players, mid_log = [64, 256, 1024], 20000, 256
        player_counts = [1000, 10000, 100000]
    big_log = log_sizes[-1]

    need = sum(log_sizes) + 3 * big_log + 200  # logs, run copy, zel.tmp, cp copy, databases
    free = shutil.disk_usage(REPO).free >> 20
    if free < need:
        sys.exit("not enough disk space: %d MB free, about %d MB needed" % (free, need))

    build()
    built = revision()
    data = os.path.join(OUT, "data")
    log("Generating data in bench/out/data ...")
    log_dirs = {}
    for size in log_sizes:
        log_dirs[size] = os.path.join(data, "log-%d" % size)
        generate("log", log_dirs[size], ["--log-mb", str(size), "--pool", str(args.pool),
                                         "--seed", str(args.seed)])
    db_dirs = {}
    for players in sorted(set(player_counts + [main_players])):
        db_dirs[players] = os.path.join(data, "db-%d" % players)
        generate("db", db_dirs[players], ["--players", str(players), "--pool", str(args.pool),
                                          "--seed", str(args.seed), "--templates", TEMPLATES])

    configs = [(size, main_players) for size in log_sizes]
    configs += [(mid_log, p) for p in player_counts if (mid_log, p) not in configs]
    actual_mb = {size: os.path.getsize(os.path.join(log_dirs[size], "ZEL.LOG")) / 2**20
                 for size in log_sizes}

    load_before = os.getloadavg()[1]
    runs = {c: [] for c in configs}
    floor_runs = {size: [] for size in log_sizes}
    started = time.perf_counter()
    for rep in range(args.repeat):
        for size in log_sizes:
            floor_runs[size].append(run_floors(log_dirs[size]))
            wc, cp = floor_runs[size][-1]
            log("[run %d/%d] floors %4d MB: wc -l %.2f s, cp %.2f s"
                % (rep + 1, args.repeat, size, wc.wall, cp.wall))
        for config in configs:
            size, players = config
            m = run_zelstat(log_dirs[size], db_dirs[players])
            runs[config].append(m)
            p = m.phases()
            log("[run %d/%d] zelstat %4d MB, %6d players: wall %.2f s, user %.2f s, sys %.2f s, "
                "peak %.1f MB, phases %s"
                % (rep + 1, args.repeat, size, players, m.wall, m.user, m.system, m.peak_mb,
                   "/".join(fmt(v) for v in p) if p else "-"))
    shutil.rmtree(RUN_DIR, ignore_errors=True)
    load_after = os.getloadavg()[1]

    def label(size, players):
        return "zelstat %s, %s players" % (
            "%d GB" % (size // 1024) if size % 1024 == 0 else "%d MB" % size,
            "{:,}".format(players))

    rows = {c: Row(label(*c), actual_mb[c[0]], c[1], runs[c]) for c in configs}
    floors = {}
    floor_rows = []
    for size in log_sizes:
        wc = Row("floor: wc -l ZEL.LOG (%d MB)" % size, actual_mb[size], 0,
                 [w for w, _ in floor_runs[size]])
        cp = Row("floor: cp ZEL.LOG copy (%d MB)" % size, actual_mb[size], 0,
                 [c for _, c in floor_runs[size]])
        floors[actual_mb[size]] = (wc, cp)
        floor_rows += [wc, cp]
    ordered = [rows[(big_log, main_players)]]
    ordered += [rows[(s, main_players)] for s in log_sizes if s != big_log]
    ordered += [rows[(mid_log, p)] for p in player_counts if p != main_players]
    ordered += floor_rows
    log_rows = [rows[(s, main_players)] for s in log_sizes]
    player_rows = [rows[(mid_log, p)] for p in player_counts]
    zel_rows = [rows[c] for c in configs]

    strace_line = ""
    if args.strace_check:
        if shutil.which("strace") is None:
            strace_line = "strace is not installed: no cross-check of the phase times."
        else:
            p = strace_phases(log_dirs[big_log], db_dirs[main_players])
            shutil.rmtree(RUN_DIR, ignore_errors=True)
            main_phases = rows[(big_log, main_players)].phases or (None,) * 4
            strace_line = ("Cross-check, one run of %s under strace (openat calls traced, "
                           "which slows the run down): extraction %s s, analysis %s s, pages %s s "
                           "(medians above without strace: %s, %s and %s s)."
                           % ((rows[(big_log, main_players)].label,)
                              + tuple("%.2f" % v for v in p)
                              + (fmt(main_phases[0]), fmt(main_phases[1]), fmt(main_phases[3])))
                           if p else "The strace cross-check found no phase marks.")

    now = datetime.datetime.now(datetime.timezone.utc)
    text = "\n".join([
        "# zelstat benchmark results" + (" (quick run)" if args.quick else ""),
        "",
        "Run on %s UTC by `%s`; see [README.md](README.md) for what is measured and how."
        % (now.strftime("%Y-%m-%d %H:%M"), " ".join(["bench/run.py"] + sys.argv[1:])),
        "",
        "- Machine: %s." % machine(),
        "- Program: revision %s, built by %s with CMAKE_BUILD_TYPE=Release." % (built, compiler()),
        "- Data: seed %d, a pool of %s player names; each figure is the median of %d runs, "
        "each on a fresh copy of the server directory, with a warm page cache."
        % (args.seed, "{:,}".format(args.pool), args.repeat),
        "- Load of the machine (5-minute load average) when the measuring began and ended: "
        "%.1f and %.1f." % (load_before, load_after),
        "",
        table(ordered, floors),
        "",
        "Phases: extraction until zelstat opens zel.tmp for reading; analysis until it creates "
        "the first page's temporary file, of which the database write from the creation of the "
        "commit journal; pages until it exits.",
        "",
        "## Targets",
        "",
        targets(rows[(big_log, main_players)], log_rows, player_rows, zel_rows, floors),
        "",
    ] + ([strace_line, ""] if strace_line else []))
    log("")
    log(text)
    results = (os.path.join(OUT, "results-quick.md") if args.quick
               else os.path.join(BENCH, "results.md"))
    with open(results, "w") as f:
        f.write(text)
    log("Written to %s (%.0f s of measuring)." % (os.path.relpath(results, REPO),
                                                  time.perf_counter() - started))
    if not args.keep_data:
        shutil.rmtree(data, ignore_errors=True)


if __name__ == "__main__":
    main()
