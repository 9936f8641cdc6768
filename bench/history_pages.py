#!/usr/bin/env python3
"""What the pages of the game history cost: the same runs side by side, without the history,
with the history before its pages (REVISION) and with the history and its pages (this tree).

    bench/history_pages.py [--revision 538c256] [--earlier REV] [--log-mb 1024] [--players 20000]
                           [--repeat 5]

Builds this tree into build-bench/ (as bench/history.py does) and REVISION, unpacked with
`git archive`, into build-bench-pages-base/; uses bench/history.py's log and database (in
bench/out/history/, generated when missing). Measures, interleaved, `--repeat` times each: the
run over the whole log (20,000 players) with the history off (this tree), on without its pages
(REVISION) and on with its pages (this tree, which writes a page for every player with a game);
then, on the directory each left, one new game appended and counted (the history holding every
game of the log), and the same game alone in a log of its own (as after a rotation, so that the
run reads one game's bytes instead of checking the 1 GB it counted before: what is left is the
records, the pages and the history): the pages' part is the difference of the two runs with
the history. Prints
the medians, each run, the peak memory of each run over the whole log and the pages the runs
wrote. With --earlier, an earlier revision with the pages (built the same way into
build-bench-pages-earlier/) is measured in the same rounds, for a before and after.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tarfile
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
import history  # noqa: E402

REPO = history.REPO
BASE_SRC = os.path.join(REPO, "bench", "out", "pages-base-src")
BASE_BUILD = os.path.join(REPO, "build-bench-pages-base")
OUT = os.path.join(REPO, "bench", "out", "history-pages")


def build_base(revision, src=BASE_SRC, build=BASE_BUILD):
    shutil.rmtree(src, ignore_errors=True)
    os.makedirs(src)
    with tempfile.TemporaryFile() as archive:
        subprocess.run(["git", "-C", REPO, "archive", revision], check=True, stdout=archive)
        archive.seek(0)
        tarfile.open(fileobj=archive).extractall(src)
    history.quiet(["cmake", "-S", src, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                   "-DZELSTAT_TESTS=OFF"])
    history.quiet(["cmake", "--build", build, "-j", str(os.cpu_count() or 1), "--target",
                   "zelstat"])
    return os.path.join(build, "zelstat")


def timed_peak(binary, run_dir):
    """The run's time and its peak resident memory in MB (/usr/bin/time)."""
    with tempfile.NamedTemporaryFile() as peak:
        subprocess.run(["sync"], check=True)
        start = time.monotonic()
        done = subprocess.run(["/usr/bin/time", "-o", peak.name, "-f", "%M", binary],
                              cwd=run_dir, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        took = time.monotonic() - start
        if done.returncode != 0:
            sys.exit("the run failed: " + done.stderr.decode(errors="replace"))
        return took, int(open(peak.name).read().split()[-1]) / 1024


def pages_of(run_dir):
    folder = os.path.join(run_dir, "players")
    return len(os.listdir(folder)) if os.path.isdir(folder) else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--revision", default="538c256")
    parser.add_argument("--earlier", help="an earlier revision with the pages, measured too")
    parser.add_argument("--log-mb", type=int, default=1024)
    parser.add_argument("--players", type=int, default=20000)
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    history.build()
    binaries = {"off": os.path.join(history.BUILD, "zelstat"), "before": build_base(args.revision),
                "pages": os.path.join(history.BUILD, "zelstat")}
    if args.earlier:
        binaries["earlier"] = build_base(args.earlier, BASE_SRC + "-earlier",
                                         os.path.join(REPO, "build-bench-pages-earlier"))
    log, db_dir = history.generate(args)
    game = history.last_game(log)
    whole = {kind: [] for kind in binaries}
    one = {kind: [] for kind in binaries}
    alone = {kind: [] for kind in binaries}
    pages = {}
    peaks = {kind: [] for kind in binaries}
    for _ in range(args.repeat):
        for kind, binary in binaries.items():
            run_dir = os.path.join(OUT, "run-" + kind)
            history.prepare(binary, db_dir, run_dir, kind != "off")
            shutil.copyfile(log, os.path.join(run_dir, "ZEL.LOG"))
            took, peak = timed_peak(binary, run_dir)
            whole[kind].append(took)
            peaks[kind].append(peak)
            first = pages_of(run_dir)
            # The game alone in a log of its own, on a copy of the directory.
            rotated = run_dir + "-rotated"
            shutil.rmtree(rotated, ignore_errors=True)
            shutil.copytree(run_dir, rotated, ignore=shutil.ignore_patterns("ZEL.LOG"))
            with open(os.path.join(rotated, "ZEL.LOG"), "wb") as f:
                f.write(game)
            time.sleep(2)
            alone[kind].append(history.timed(binary, rotated))
            shutil.rmtree(rotated, ignore_errors=True)
            with open(os.path.join(run_dir, "ZEL.LOG"), "ab") as f:
                f.write(game)
            # The index in ZELPOS.DAT vouches for a record file unchanged for 2 s.
            time.sleep(2)
            before = {name: os.stat(os.path.join(run_dir, "players", name)).st_ino
                      for name in (os.listdir(os.path.join(run_dir, "players"))
                                   if first else [])}
            one[kind].append(history.timed(binary, run_dir))
            rewritten = sum(1 for name, inode in before.items()
                            if os.stat(os.path.join(run_dir, "players", name)).st_ino != inode)
            pages[kind] = (first, rewritten)
    median = {kind: statistics.median(times) for kind, times in whole.items()}
    median_one = {kind: statistics.median(times) for kind, times in one.items()}
    median_alone = {kind: statistics.median(times) for kind, times in alone.items()}
    print("| Run | history=off | history=on, no pages (%s) | history=on with its pages | "
          "the pages' part |" % args.revision)
    print("|---|---:|---:|---:|---:|")
    print("| %d MB log, %s players, whole log | %.2f s | %.2f s | %.2f s | %+.2f s |"
          % (args.log_mb, "{:,}".format(args.players), median["off"], median["before"],
             median["pages"], median["pages"] - median["before"]))
    print("| one new game after it | %.3f s | %.3f s | %.3f s | %+.1f ms |"
          % (median_one["off"], median_one["before"], median_one["pages"],
             (median_one["pages"] - median_one["before"]) * 1000))
    print("| one new game alone in a rotated log | %.3f s | %.3f s | %.3f s | %+.1f ms |"
          % (median_alone["off"], median_alone["before"], median_alone["pages"],
             (median_alone["pages"] - median_alone["before"]) * 1000))
    print("player pages: %d after the whole log, %d of them rewritten by the new game"
          % pages["pages"])
    if args.earlier:
        print("earlier pages (%s): whole log %.2f s (%+.2f s), one new game %.3f s (%+.1f ms), "
              "alone %.3f s (%+.1f ms)"
              % (args.earlier, median["earlier"], median["earlier"] - median["before"],
                 median_one["earlier"], (median_one["earlier"] - median_one["before"]) * 1000,
                 median_alone["earlier"],
                 (median_alone["earlier"] - median_alone["before"]) * 1000))
    for kind in binaries:
        print("runs %s: whole %s; one game %s; alone %s; peak MB over the whole log %s (median %.0f)" % (
            kind, ["%.2f" % t for t in whole[kind]], ["%.3f" % t for t in one[kind]],
            ["%.3f" % t for t in alone[kind]],
            ["%.0f" % p for p in peaks[kind]], statistics.median(peaks[kind])))
    for kind in binaries:
        shutil.rmtree(os.path.join(OUT, "run-" + kind), ignore_errors=True)


if __name__ == "__main__":
    main()
