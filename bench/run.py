#!/usr/bin/env python3
"""Benchmark runner for zelstat: builds a release binary, generates server
directories, runs zelstat on fresh copies of them and reports, per
configuration, the median of several runs: wall, user and system time, peak
resident memory, and the time of each phase (extraction, analysis, pages).
Next to them it measures the floors for the same logs (`wc -l ZEL.LOG` and
`cp ZEL.LOG copy`) and the floors of the run's own work, each a program of
its own (bench/commit_bench.cc): a zel.tmp as large as the log written and
removed, the run's records written unforced, forced one by one and forced
with one syncfs, and one forced write of all their bytes. It checks the
results against the targets, each against its floor.

Usage: bench/run.py [--repeat N] [--quick] [--keep-data] [--no-cores]

The full run writes bench/out/results-full.md; --quick (small sizes, for trying the
runner out) writes bench/out/results-quick.md instead. See bench/README.md.
"""

import argparse
import datetime
import hashlib
import os
import platform
import re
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
GENERATOR = os.path.join(BUILD, "bench", "zelstat_bench_generate")
MEASURE = os.path.join(BUILD, "bench", "zelstat_bench_measure")
HASH_FLOOR = os.path.join(BUILD, "bench", "zelstat_bench_hash_floor")
RECORD_SCAN = os.path.join(BUILD, "bench", "zelstat_bench_record_scan")
COMMIT_BENCH = os.path.join(BUILD, "bench", "zelstat_bench_commit")
CPU_PRELOAD = os.path.join(BUILD, "bench", "libzelstat_bench_cpu_count.so")
TEMPLATES = os.path.join(REPO, "examples", "server")
RUN_DIR = os.path.join(OUT, "run")

# The files whose opening and closing mark the phases of a run: the log
# (open while it is read and captured), zel.tmp opened for reading (only
# when the analysis reads the completed games back), a record file opened
# for reading (the database read), the first page's temporary file (the
# pages begin) and the commit's journal (the commit begins).
LOG_MARK = "ZEL.LOG"
ANALYSIS_MARK = "zel.tmp"
PAGES_MARK = ".zelstat-zelstat.htm.tmp"
JOURNAL_MARK = ".zelstat-journal"

# Targets of the benchmark.
MAX_CP_RATIO = 3.0
MAX_DB_FLOOR_RATIO = 2.0
MAX_PLAYERS_RATIO = 3.0
PEAK_BASE_MB, PEAK_PER_PLAYER_BYTES = 64, 100
MAX_CORES_RATIO = 1.3
MAX_WORK_FLOOR_RATIO = 1.2
MIN_NAIVE_RATIO = 10000
MAX_PER_MB_SPREAD = 0.25
# One new game added to a database of 20,000 and of 500,000 players.
MAX_ONE_GAME_S = (0.03, 0.3)

# run_zelstat's mode for a run that adds one new game.
ONE_GAME = "one game"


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
    log("Building the release binary and the benchmark's programs in build-bench/ ...")
    run_quietly(["cmake", "-S", REPO, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release",
                 "-DZELSTAT_TESTS=OFF", "-DZELSTAT_BENCH=ON"])
    run_quietly(["cmake", "--build", BUILD, "-j", str(os.cpu_count() or 1),
                 "--target", "zelstat_bench"])
    os.makedirs(OUT, exist_ok=True)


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

def is_record_name(name):
    stem, dot, ext = name.partition(".")
    return dot == "." and ext.upper() == "DAT" and stem.isdigit() and not stem.startswith("0")


class Measure:
    """One measured process, run through bench/measure.cc: wall time, user
    and system time, peak resident memory, and the phase marks seen in its
    open files."""

    def __init__(self, command, cwd, output, watch=False, env=None):
        self.marks = {}
        self.db_first = self.db_last = None
        helper = subprocess.Popen([MEASURE, output] + command, cwd=cwd, stdout=subprocess.PIPE,
                                  text=True, env=env)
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

    def _mark(self, key, previous, now):
        if key not in self.marks:
            self.marks[key] = ((previous + now) / 2 - self.started_ns) / 1e9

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
            log_open = False
            for fd in fds:
                try:
                    name = os.path.basename(os.readlink(os.path.join(fd_dir, fd)))
                except OSError:
                    continue
                if name == LOG_MARK:
                    log_open = True
                    self._mark("log", previous, now)
                elif name == ANALYSIS_MARK and opened_for_reading(pid, fd):
                    self._mark("zeltmp", previous, now)
                elif name == PAGES_MARK:
                    self._mark("pages", previous, now)
                elif name == JOURNAL_MARK:
                    self._mark("commit", previous, now)
                elif is_record_name(name) and "commit" not in self.marks \
                        and opened_for_reading(pid, fd):
                    t = ((previous + now) / 2 - self.started_ns) / 1e9
                    if self.db_first is None:
                        self.db_first = t
                    self.db_last = t
            if "log" in self.marks and not log_open:
                self._mark("log_done", previous, now)
            previous = now
            time.sleep(0.001)

    def phases(self):
        """The phase split: start-up (until the log is opened), log and
        capture (while it is open; the games are analysed in that time),
        analysis (what is left of it after the log), pages, commit (to the
        end, the removal of the scratch files included); and, overlapping
        them, the database read (from the first record read to the last).
        None for a phase whose marks were not seen."""
        m = self.marks
        def span(a, b):
            return m[b] - m[a] if a in m and b in m and m[b] >= m[a] else None
        end_of_analysis = "pages" if "pages" in m else None
        phases = {
            "startup": m.get("log"),
            "capture": span("log", "log_done"),
            "analysis": span("log_done", end_of_analysis) if end_of_analysis else None,
            "pages": span("pages", "commit"),
            "commit": self.wall - m["commit"] if "commit" in m else None,
            "dbread": (self.db_last - self.db_first) if self.db_first is not None else None,
        }
        if "pages" not in m and "log_done" in m:
            # A run that counted nothing ends after the log.
            phases["analysis"] = None
        return phases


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


def zelstat_command(cores):
    """The command and environment of a zelstat run on all processors, or
    on `cores` of them: pinned with taskset, and with the processor count
    the program asks for answered by bench/cpu_count.c."""
    if not cores:
        return [BINARY], None
    env = dict(os.environ, LD_PRELOAD=CPU_PRELOAD, ZELSTAT_BENCH_CPUS=str(cores))
    return ["taskset", "-c", "0-%d" % (cores - 1), BINARY], env


def log_cut_before_games(log_dir, games):
    """The log of `log_dir` without its last `games` completed games (cut
    where the start line of the first of them begins), written once beside
    it."""
    path = os.path.join(log_dir, "ZEL.LOG.without-%d" % games)
    if os.path.exists(path):
        return path
    with open(os.path.join(log_dir, "ZEL.LOG"), "rb") as f:
        data = f.read()
    starts = [m.start() for m in re.finditer(rb"^ *[0-9]+:[0-9][0-9] InitGame", data, re.M)]
    ends = [m.start() for m in re.finditer(rb"^ *[0-9]+:[0-9][0-9] ShutdownGame", data, re.M)]
    cut = len(data)
    for _ in range(games):
        end = max(e for e in ends if e < cut)
        cut = max(s for s in starts if s < end)
    with open(path + ".part", "wb") as f:
        f.write(data[:cut])
    os.rename(path + ".part", path)
    return path


def settle():
    """Waits out the time a record file must have stood unchanged for the
    index in ZELPOS.DAT to vouch for it (stats/record_index.h): a fresh copy
    would otherwise be read whole again by every run."""
    time.sleep(2.1)


def count_up_to_last_game(log_dir):
    """The state of a server running for a while before the measured run:
    the log counted up to its last game but one, by two runs (the second
    adds one game, as the measured run does). ZEL.LOG is then the whole log:
    one new game."""
    for games in (2, 1):
        shutil.copyfile(log_cut_before_games(log_dir, games), os.path.join(RUN_DIR, "ZEL.LOG"))
        settle()
        subprocess.run([BINARY], cwd=RUN_DIR, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
    shutil.copyfile(os.path.join(log_dir, "ZEL.LOG"), os.path.join(RUN_DIR, "ZEL.LOG"))
    os.sync()
    settle()


def run_zelstat(log_dir, db_dir, cores=None, second=False):
    """One measured run on a fresh copy. With `second`, a first run counts
    the log unmeasured and the measured run is the second one on the same
    log, which finds nothing new; with `second` "one game", the measured
    run adds the log's last game to a database that counted the rest. A
    run stopped by a signal from outside (zelstat reports "Interrupted by")
    is run again, up to three times; any other failure ends the
    benchmark."""
    command, env = zelstat_command(cores)
    for attempt in range(1, 4):
        fresh_copy(log_dir, db_dir)
        screen = os.path.join(OUT, "screen.txt")
        if second == ONE_GAME:
            count_up_to_last_game(log_dir)
        elif second:
            subprocess.run([BINARY], cwd=RUN_DIR, stdout=subprocess.DEVNULL, check=True)
            os.sync()
        m = Measure(command, RUN_DIR, screen, watch=True, env=env)
        with open(screen, "rb") as f:
            text = f.read().decode("latin-1")
        if m.status == 0 and "Done." in text:
            return m
        if "Interrupted by" not in text or attempt == 3:
            sys.exit("zelstat failed (status %d) in %s:\n%s" % (m.status, RUN_DIR, text))
        log("  (zelstat was stopped by a signal from outside; running it again)")


def run_floors(log_dir):
    """wc -l, cat, a digest of the log and cp, in a run directory holding a
    fresh copy of the log."""
    shutil.rmtree(RUN_DIR, ignore_errors=True)
    os.makedirs(RUN_DIR)
    subprocess.run(["cp", os.path.join(log_dir, "ZEL.LOG"), RUN_DIR], check=True)
    os.sync()
    devnull = os.devnull
    found = {}
    for name, command in (("wc", ["wc", "-l", "ZEL.LOG"]), ("cat", ["cat", "ZEL.LOG"]),
                          ("hash", [HASH_FLOOR, "ZEL.LOG"]), ("cp", ["cp", "ZEL.LOG", "copy"])):
        os.sync()
        found[name] = Measure(command, RUN_DIR, devnull)
        if found[name].status != 0:
            sys.exit("the floor command %s failed" % " ".join(command))
    os.remove(os.path.join(RUN_DIR, "copy"))
    os.sync()
    return found


# The floors of a run's own work (bench/commit_bench.cc), in the order they
# are measured and shown: key, commit_bench's mode, what it is.
WORK_FLOORS = (
    ("scratch", "scratch", "a zel.tmp of the log's size written unforced and removed"),
    ("unforced", "unforced", "the run's records written in place, unforced"),
    ("one", "one", "one forced write of all the records' bytes"),
    ("syncfs", "syncfs", "the records written in place, then one syncfs"),
    ("forced", "forced", "the records written in place, each fdatasync'd (8 threads)"),
)


class Seconds:
    """A floor program's own time (it leaves its setup out of the clock)."""

    def __init__(self, wall):
        self.wall = wall
        self.user = self.system = self.peak_mb = 0.0


def run_work_floors(log_mb, records):
    """The floors of a run's own work for a log of `log_mb` MB and `records`
    files ("OLD+NEW": OLD there before, NEW created), in a directory on the
    same disk as the runs."""
    found = {}
    work = os.path.join(OUT, "work-floor")
    for key, mode, _ in WORK_FLOORS:
        amount = str(int(round(log_mb))) if mode == "scratch" else str(records)
        out = run_quietly([COMMIT_BENCH, mode, work, amount])
        found[key] = Seconds(float(out.split()[-1]))
    return found


def records_in(directory):
    """The record files of a directory and GAME.DAT."""
    return sum(1 for name in os.listdir(directory) if is_record_name(name)) + 1


def files_changed_by_one_game(run_dir):
    """The files the measured one-new-game run wrote: the records, GAME.DAT
    and ZELPOS.DAT changed after ZEL.LOG was put in place just before it."""
    since = os.stat(os.path.join(run_dir, "ZEL.LOG")).st_mtime
    return sum(1 for name in os.listdir(run_dir)
               if (is_record_name(name) or name.upper() in ("GAME.DAT", "ZELPOS.DAT"))
               and os.stat(os.path.join(run_dir, name)).st_mtime > since)


# The parts of a one-new-game run's floor, as commit_bench onegame prints
# them.
ONE_GAME_PARTS = ("directory", "stats", "pages", "records")


def run_one_game_floor(run_dir):
    """The floor of the one-new-game run just measured in `run_dir`
    (commit_bench onegame): its directory read, a stat of every record, both
    pages' bytes written and forced, the changed records written and
    forced."""
    out = run_quietly([COMMIT_BENCH, "onegame", os.path.join(OUT, "work-floor"), run_dir,
                       str(files_changed_by_one_game(run_dir))]).split()
    parts = {out[i]: float(out[i + 1]) for i in range(0, len(out) - 1, 2)
             if out[i] in ONE_GAME_PARTS + ("total",)}
    return parts


def files_written(db_dir, run_dir):
    """"OLD+NEW": the files a run of a large log writes (nearly every record
    changes): the records and GAME.DAT there before, and the records added
    and ZELPOS.DAT."""
    old = records_in(db_dir)
    return "%d+%d" % (old, records_in(run_dir) + 1 - old)


def run_db_floor(db_dir):
    """The database's floor: copying its files (cp -r of GAME.DAT, the
    records and the templates) and one sync."""
    shutil.rmtree(RUN_DIR, ignore_errors=True)
    os.makedirs(RUN_DIR)
    os.sync()
    m = Measure(["sh", "-c", 'cp -r "$0" copy && sync', db_dir], RUN_DIR, os.devnull)
    if m.status != 0:
        sys.exit("the database floor failed")
    shutil.rmtree(RUN_DIR, ignore_errors=True)
    os.sync()
    return m


def naive_seconds(log_dir, db_dir, players):
    """What the design without an index costs on this log and database: for
    every score line it reads all N records (N growing as players are
    added), which the record scan measures on the database's own files;
    the rewrites of the matching records come on top and are left out, so
    this is a floor of the naive cost."""
    scan = float(run_quietly([RECORD_SCAN, db_dir, str(players), "5"]).strip())
    score_lines = 0
    with open(os.path.join(log_dir, "ZEL.LOG"), "rb") as f:
        for line in f:
            if line[7:13] == b"score:":
                score_lines += 1
    return score_lines * scan, score_lines, scan


# ------------------------------------------------------------------ report

def median(values):
    return statistics.median(values)


PHASES = ("startup", "capture", "analysis", "dbread", "pages", "commit")
PHASE_HEADS = ("Start-up s", "Log and capture s", "Analysis after the log s",
               "DB read s (overlapped)", "Pages s", "Commit s")


class Row:
    def __init__(self, label, log_mb, players, runs, floor_key=None):
        self.label = label
        self.log_mb = log_mb
        self.players = players
        self.floor_key = floor_key
        self.wall = median([r.wall for r in runs])
        self.user = median([r.user for r in runs])
        self.system = median([r.system for r in runs])
        self.peak_mb = median([r.peak_mb for r in runs])
        self.phases = {}
        for key in PHASES:
            values = [r.phases()[key] for r in runs if hasattr(r, "marks")]
            values = [v for v in values if v is not None]
            self.phases[key] = median(values) if values else None
        self.walls = [r.wall for r in runs]

    def per_mb_ms(self):
        return 1000.0 * self.wall / self.log_mb

    def db_part(self):
        read, commit = self.phases["dbread"], self.phases["commit"]
        return None if read is None or commit is None else read + commit


def fmt(value, digits=2):
    return "-" if value is None else "%.*f" % (digits, value)


def table(rows, floors):
    head = ["Configuration", "Log MB", "Players", "Wall s", "User s", "Sys s", "Peak MB"]
    head += list(PHASE_HEADS) + ["x cp", "x cat"]
    lines = ["| " + " | ".join(head) + " |",
             "|" + "|".join("---" if i == 0 else "---:" for i in range(len(head))) + "|"]
    for row in rows:
        f = floors.get(row.floor_key) if row.floor_key is not None else None
        cells = [row.label, "%.0f" % row.log_mb if row.log_mb else "-",
                 "{:,}".format(row.players) if row.players else "-",
                 fmt(row.wall), fmt(row.user), fmt(row.system), fmt(row.peak_mb, 1)]
        cells += [fmt(row.phases[k]) for k in PHASES]
        if f is not None:
            cells += [fmt(row.wall / f["cp"].wall, 1), fmt(row.wall / f["cat"].wall, 1)]
        else:
            cells += ["-", "-"]
        lines.append("| " + " | ".join(cells) + " |")
    return "\n".join(lines)


def verdict(ok):
    return "met" if ok else "MISSED"


def work_targets(rows, floors, work_floors):
    """Each run with work floors against the least a run must do without
    forcing more than one write (read the log, write zel.tmp, rewrite the
    records, one forced write), and its commit against the floors of its
    files."""
    out = []
    for key, f in work_floors.items():
        row = rows[key]
        read = floors[row.floor_key]["cat"].wall
        parts = (read, f["scratch"].wall, f["unforced"].wall, f["one"].wall)
        floor = sum(parts)
        r = row.wall / floor
        out.append("- %s: %.2fx the floor of its work (read the log %.2f s + a zel.tmp of its "
                   "size %.2f s + the records unforced %.2f s + one forced write %.3f s = "
                   "%.2f s; target at most %.1fx): %s."
                   % ((row.label, r) + parts + (floor, MAX_WORK_FLOOR_RATIO,
                                                verdict(r <= MAX_WORK_FLOOR_RATIO))))
        commit = row.phases["commit"]
        if commit is None:
            out.append("- Commit, %s: marks not seen." % row.label)
            continue
        lazy = f["unforced"].wall + f["one"].wall
        out.append("- Commit, %s: %.2f s, %.1fx its files written unforced and one forced "
                   "write (%.3f s, the floor of a journal forced alone), %.2fx the records and "
                   "one syncfs (%.2f s), %.2fx each record forced (%.2f s)."
                   % (row.label, commit, commit / lazy, lazy, commit / f["syncfs"].wall,
                      f["syncfs"].wall, commit / f["forced"].wall, f["forced"].wall))
    return out


def targets(rows, floors, db_floors, naive, work_floors, one_game_floors):
    out = work_targets(rows, floors, work_floors)
    main = rows["main"]
    cp = floors[main.floor_key]["cp"]
    ratio = main.wall / cp.wall
    out.append("- Whole run, %s: %.2fx the cp floor (%.2f s; target at most %.1fx): %s."
               % (main.label, ratio, cp.wall, MAX_CP_RATIO, verdict(ratio <= MAX_CP_RATIO)))
    for key in ("main", "players-500000"):
        row = rows[key]
        floor = db_floors[row.players]
        part = row.db_part()
        if part is None:
            out.append("- Database part, %s: marks not seen." % row.label)
            continue
        r = part / floor.wall
        out.append("- Database part (read %.2f s + commit %.2f s), %s: %.2fx the floor of "
                   "copying the database and one sync (%.2f s; target at most %.1fx): %s."
                   % (row.phases["dbread"], row.phases["commit"], row.label, r, floor.wall,
                      MAX_DB_FLOOR_RATIO, verdict(r <= MAX_DB_FLOOR_RATIO)))
    big, base = rows["players-500000"], rows["log-%d" % big_log_of(rows)]
    r = big.wall / base.wall
    out.append("- %s: %.2fx the time with 20,000 players on the same log (target at most "
               "%.1fx): %s." % (big.label, r, MAX_PLAYERS_RATIO, verdict(r <= MAX_PLAYERS_RATIO)))
    for row in [r for r in rows.values() if r.players]:
        limit = PEAK_BASE_MB + PEAK_PER_PLAYER_BYTES * row.players / 2**20
        if row.peak_mb > limit or row.players >= 100000 or row is main:
            out.append("- Peak memory, %s: %.1f MB (target at most %.1f MB): %s."
                       % (row.label, row.peak_mb, limit, verdict(row.peak_mb <= limit)))
    for cores in (2, 1):
        for key in ("main", "players-500000"):
            few = rows.get("%s-cores-%d" % (key, cores))
            if few is None:
                continue
            r = few.wall / rows[key].wall
            out.append("- %s: %.2fx the time on all processors (target at most %.1fx): %s."
                       % (few.label, r, MAX_CORES_RATIO, verdict(r <= MAX_CORES_RATIO)))
    sizes = (rows["main"].players, rows["players-500000"].players)
    for players, limit in zip(sizes, MAX_ONE_GAME_S):
        key = "one-game-%d" % players
        row = rows.get(key)
        if row is None:
            continue
        text = "- %s: %.3f s (target at most %.2f s): %s" % (
            row.label, row.wall, limit, verdict(row.wall <= limit))
        parts = one_game_floors.get(key)
        if parts:
            total = median([p["total"] for p in parts])
            text += ("; %.2fx the floor of its work, %.3f s (%s)"
                     % (row.wall / total, total, ", ".join(
                         "%s %.3f s" % (name, median([p[name] for p in parts]))
                         for name in ONE_GAME_PARTS)))
            if total > limit:
                text += ", which alone is above the target"
        out.append(text + ".")
    second = rows.get("second")
    if second is not None:
        f = floors[second.floor_key]
        out.append("- %s: %.2f s, %.2fx the time of hashing the log (%.2f s; target at most "
                   "1x): %s; %.1fx cat (%.2f s)."
                   % (second.label, second.wall, second.wall / f["hash"].wall, f["hash"].wall,
                      verdict(second.wall <= f["hash"].wall), second.wall / f["cat"].wall,
                      f["cat"].wall))
    if naive is not None:
        row, cost, score_lines, scan = naive
        r = cost / row.wall
        out.append("- The naive design (every score line reads all %s records: %s score lines "
                   "x %.2f ms a scan of the records) would take %.0f s on %s, %.0fx zelstat's "
                   "%.3f s (target at least %sx): %s."
                   % ("{:,}".format(row.players), "{:,}".format(score_lines), 1000 * scan, cost,
                      row.label, r, row.wall, "{:,}".format(MIN_NAIVE_RATIO),
                      verdict(r >= MIN_NAIVE_RATIO)))
    logs = sorted((r for k, r in rows.items() if k.startswith("log-")), key=lambda r: r.log_mb)
    if len(logs) > 1:
        per_mb = [r.per_mb_ms() for r in logs]
        out.append("- Time per MB (20,000 players): %s ms." % " / ".join("%.1f" % v for v in per_mb))
    return "\n".join(out)


def big_log_of(rows):
    return max(int(k.split("-")[1]) for k in rows if k.startswith("log-"))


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
    parser.add_argument("--no-cores", action="store_true",
                        help="leave out the runs on 1 and 2 processors")
    args = parser.parse_args()

    if args.quick:
        log_sizes, main_players, mid_log, many_players = [8, 32], 2000, 8, 20000
    else:
        log_sizes, main_players, mid_log, many_players = [64, 256, 1024], 20000, 256, 500000
    naive_log_mb, naive_players = 6, 2000  # about 200 games
    big_log = log_sizes[-1]

    need = sum(log_sizes) + 3 * big_log + 400  # logs, run copy, zel.tmp, cp copy, databases
    free = shutil.disk_usage(REPO).free >> 20
    if free < need:
        sys.exit("not enough disk space: %d MB free, about %d MB needed" % (free, need))

    build()
    built = revision()
    data = os.path.join(OUT, "data")
    log("Generating data in bench/out/data ...")
    log_dirs = {}
    for size in sorted(set(log_sizes + [naive_log_mb])):
        log_dirs[size] = os.path.join(data, "log-%d" % size)
        generate("log", log_dirs[size], ["--log-mb", str(size), "--pool", str(args.pool),
                                         "--seed", str(args.seed)])
    db_dirs = {}
    for players in sorted({main_players, many_players, naive_players}):
        db_dirs[players] = os.path.join(data, "db-%d" % players)
        generate("db", db_dirs[players], ["--players", str(players), "--pool", str(args.pool),
                                          "--seed", str(args.seed), "--templates", TEMPLATES])

    def size_label(size):
        return "%d GB" % (size // 1024) if size % 1024 == 0 else "%d MB" % size

    # key: (label, log size, players, cores, second run)
    configs = {}
    configs["main"] = ("zelstat %s, %s players" % (size_label(big_log), "{:,}".format(main_players)),
                       big_log, main_players, None, False)
    for size in log_sizes:
        if size != big_log:
            configs["log-%d" % size] = ("zelstat %s, %s players" % (
                size_label(size), "{:,}".format(main_players)), size, main_players, None, False)
    configs["players-500000"] = ("zelstat %s, %s players" % (
        size_label(mid_log), "{:,}".format(many_players)), mid_log, many_players, None, False)
    if not args.no_cores:
        for cores in (2, 1):
            for key in ("main", "players-500000"):
                label, size, players, _, _ = configs[key]
                configs["%s-cores-%d" % (key, cores)] = (
                    "%s, %d processor%s" % (label, cores, "s" if cores > 1 else ""),
                    size, players, cores, False)
    configs["second"] = ("zelstat %s, %s players, second run (nothing new)" % (
        size_label(big_log), "{:,}".format(main_players)), big_log, main_players, None, True)
    for players in (main_players, many_players):
        configs["one-game-%d" % players] = (
            "zelstat, one new game (of %s), %s players" % (size_label(naive_log_mb),
                                                           "{:,}".format(players)),
            naive_log_mb, players, None, ONE_GAME)
    configs["naive"] = ("zelstat %s (about 200 games), %s players" % (
        size_label(naive_log_mb), "{:,}".format(naive_players)), naive_log_mb, naive_players,
        None, False)
    actual_mb = {size: os.path.getsize(os.path.join(log_dirs[size], "ZEL.LOG")) / 2**20
                 for size in log_dirs}

    load_before = os.getloadavg()[1]
    runs = {key: [] for key in configs}
    floor_runs = {size: [] for size in log_dirs}
    db_floor_runs = {players: [] for players in (main_players, many_players)}
    work_keys = [k for k in ("main", "log-%d" % mid_log) if k in configs]
    work_runs = {key: [] for key in work_keys}
    work_records = {}
    one_game_floors = {}
    started = time.perf_counter()
    for rep in range(args.repeat):
        for size in log_dirs:
            f = run_floors(log_dirs[size])
            floor_runs[size].append(f)
            log("[run %d/%d] floors %4d MB: wc -l %.2f s, cat %.2f s, hash %.2f s, cp %.2f s"
                % (rep + 1, args.repeat, size, f["wc"].wall, f["cat"].wall, f["hash"].wall,
                   f["cp"].wall))
        for players in db_floor_runs:
            m = run_db_floor(db_dirs[players])
            db_floor_runs[players].append(m)
            log("[run %d/%d] database floor %6d players: %.2f s"
                % (rep + 1, args.repeat, players, m.wall))
        for key, (label, size, players, cores, second) in configs.items():
            m = run_zelstat(log_dirs[size], db_dirs[players], cores, second)
            runs[key].append(m)
            if key in work_runs:
                work_records[key] = files_written(db_dirs[players], RUN_DIR)
            if second == ONE_GAME:
                f = run_one_game_floor(RUN_DIR)
                one_game_floors.setdefault(key, []).append(f)
                log("[run %d/%d] floor of one new game, %d players: %s"
                    % (rep + 1, args.repeat, players,
                       ", ".join("%s %.3f s" % (k, f[k]) for k in ONE_GAME_PARTS + ("total",))))
            p = m.phases()
            log("[run %d/%d] %s: wall %.2f s, user %.2f s, sys %.2f s, peak %.1f MB, phases %s"
                % (rep + 1, args.repeat, label, m.wall, m.user, m.system, m.peak_mb,
                   "/".join(fmt(p[k]) for k in PHASES)))
        for key in work_keys:
            size = configs[key][1]
            f = run_work_floors(actual_mb[size], work_records[key])
            work_runs[key].append(f)
            log("[run %d/%d] work floors %4d MB, %s files: %s"
                % (rep + 1, args.repeat, size, work_records[key],
                   ", ".join("%s %.3f s" % (k, f[k].wall) for k, _, _ in WORK_FLOORS)))
    shutil.rmtree(RUN_DIR, ignore_errors=True)
    naive_cost = naive_seconds(log_dirs[naive_log_mb], db_dirs[naive_players], naive_players)
    load_after = os.getloadavg()[1]

    rows = {key: Row(label, actual_mb[size], players, runs[key], floor_key=size)
            for key, (label, size, players, cores, second) in configs.items()}
    floors = {}
    floor_rows = []
    for size in log_dirs:
        floors[size] = {}
        for name, what in (("wc", "wc -l ZEL.LOG"), ("cat", "cat ZEL.LOG"),
                           ("hash", "digest of ZEL.LOG (hash_floor)"), ("cp", "cp ZEL.LOG copy")):
            row = Row("floor: %s (%s)" % (what, size_label(size)), actual_mb[size], 0,
                      [f[name] for f in floor_runs[size]])
            floors[size][name] = row
            floor_rows.append(row)
    db_floors = {}
    for players, measured in db_floor_runs.items():
        db_floors[players] = Row("floor: cp -r of the database and sync (%s players)"
                                 % "{:,}".format(players), 0, 0, measured)
        floor_rows.append(db_floors[players])
    naive = (rows["naive"],) + naive_cost
    work_floors = {}
    for key in work_keys:
        size = configs[key][1]
        work_floors[key] = {}
        for name, _, what in WORK_FLOORS:
            amount = ("%s MB" % "{:,}".format(int(round(actual_mb[size]))) if name == "scratch"
                      else "%s files, %s of them new" % tuple(
                          "{:,}".format(int(n)) for n in work_records[key].split("+")))
            row = Row("floor: %s (%s)" % (what, amount), 0, 0,
                      [f[name] for f in work_runs[key]])
            work_floors[key][name] = row
            floor_rows.append(row)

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
        table(list(rows.values()) + floor_rows, floors),
        "",
        "Phases: start-up until zelstat opens ZEL.LOG; log and capture while it is open (the "
        "games are analysed in that time, as they complete); analysis after the log until the "
        "first page's temporary file is created; pages until the commit's journal is created; "
        "commit to the end (zel.tmp and data.tmp are removed just before it, in the pages' "
        "phase). The work floors (bench/commit_bench.cc) are timed by the programs "
        "themselves, so their user and system time are not shown. The database read runs during "
        "the log and capture: its column is the time from the first record read to the last.",
        "",
        "## Targets",
        "",
        targets(rows, floors, db_floors, naive, work_floors, one_game_floors),
        "",
    ])
    log("")
    log(text)
    results = (os.path.join(OUT, "results-quick.md") if args.quick
               else os.path.join(OUT, "results-full.md"))
    with open(results, "w") as f:
        f.write(text)
    log("Written to %s (%.0f s of measuring)." % (os.path.relpath(results, REPO),
                                                  time.perf_counter() - started))
    if not args.keep_data:
        shutil.rmtree(data, ignore_errors=True)


if __name__ == "__main__":
    main()
