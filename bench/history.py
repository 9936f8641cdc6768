#!/usr/bin/env python3
"""What the game history costs: the same run with history=off and with history=on, side by side.

    bench/history.py [--log-mb 1024] [--players 20000] [--repeat 3]

Builds build-bench/ as bench/run.py does, generates a log and a database with its generator
(into bench/out/history/, kept for the next time), and measures, interleaved, `--repeat` times
each: the run over the whole log (20,000 players) with the history off and on, and then, on
the directory each left, one new game appended to the log and counted (the history then holds
every game of the log). Each run starts from a fresh copy of the database whose ZELCONF.DAT
says history=off or history=on and whose ZELPOS.DAT says nothing was counted yet (a run with
--from-log-end on an empty log made both, and the empty ZELHIST.DB); the copy is synced before
the clock starts. Prints the medians, the ratio, and the size of ZELHIST.DB with its bytes per
game.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

REPO = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
BUILD = os.path.join(REPO, "build-bench")
OUT = os.path.join(REPO, "bench", "out", "history")


def quiet(command, **kw):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          **kw).stdout.decode(errors="replace")


def build():
    quiet(["cmake", "-S", REPO, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release", "-DZELSTAT_TESTS=OFF",
           "-DZELSTAT_BENCH=ON"])
    quiet(["cmake", "--build", BUILD, "-j", str(os.cpu_count() or 1), "--target", "zelstat",
           "zelstat_bench_generate"])


def generate(args):
    generator = os.path.join(BUILD, "bench", "zelstat_bench_generate")
    log_dir = os.path.join(OUT, "log-%d" % args.log_mb)
    db_dir = os.path.join(OUT, "db-%d" % args.players)
    if not os.path.exists(os.path.join(log_dir, "ZEL.LOG")):
        shutil.rmtree(log_dir, ignore_errors=True)
        os.makedirs(log_dir)
        quiet([generator, "--out", log_dir, "--what", "log", "--log-mb", str(args.log_mb),
               "--pool", "25000", "--seed", "1"])
    if not os.path.exists(os.path.join(db_dir, "GAME.DAT")):
        shutil.rmtree(db_dir, ignore_errors=True)
        os.makedirs(db_dir)
        quiet([generator, "--out", db_dir, "--what", "db", "--players", str(args.players),
               "--pool", "25000", "--seed", "1", "--templates",
               os.path.join(REPO, "examples", "server")])
    return os.path.join(log_dir, "ZEL.LOG"), db_dir


def last_game(log):
    """The bytes of the log's last completed game, from its start line to its shutdown line."""
    with open(log, "rb") as f:
        f.seek(max(0, os.path.getsize(log) - (4 << 20)))
        tail = f.read()
    end = tail.rfind(b"ShutdownGame:")
    end = tail.index(b"\n", end) + 1
    start = tail.rfind(b"\n", 0, tail.rfind(b"InitGame:", 0, end)) + 1
    return tail[start:end]


def prepare(binary, db_dir, run_dir, history):
    shutil.rmtree(run_dir, ignore_errors=True)
    shutil.copytree(db_dir, run_dir)
    with open(os.path.join(run_dir, "ZELCONF.DAT"), "wb") as f:
        f.write(b"history=%s\r\n" % (b"on" if history else b"off"))
    open(os.path.join(run_dir, "ZEL.LOG"), "wb").close()
    quiet([binary, "--from-log-end"], cwd=run_dir)
    os.remove(os.path.join(run_dir, "ZEL.LOG"))


def timed(binary, run_dir):
    subprocess.run(["sync"], check=True)
    start = time.monotonic()
    done = subprocess.run([binary], cwd=run_dir, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    took = time.monotonic() - start
    if done.returncode != 0:
        sys.exit("the run failed: " + done.stderr.decode(errors="replace"))
    return took


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--log-mb", type=int, default=1024)
    parser.add_argument("--players", type=int, default=20000)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    build()
    binary = os.path.join(BUILD, "zelstat")
    log, db_dir = generate(args)
    game = last_game(log)
    whole = {False: [], True: []}
    one = {False: [], True: []}
    size = 0
    games = 0
    for _ in range(args.repeat):
        for history in (False, True):
            run_dir = os.path.join(OUT, "run-%s" % ("on" if history else "off"))
            prepare(binary, db_dir, run_dir, history)
            shutil.copyfile(log, os.path.join(run_dir, "ZEL.LOG"))
            whole[history].append(timed(binary, run_dir))
            with open(os.path.join(run_dir, "ZEL.LOG"), "ab") as f:
                f.write(game)
            # The index in ZELPOS.DAT vouches for a record file unchanged for 2 s.
            time.sleep(2)
            one[history].append(timed(binary, run_dir))
            if history:
                size = os.path.getsize(os.path.join(run_dir, "ZELHIST.DB"))
                games = int(quiet([binary, "check"], cwd=run_dir).split(": ")[1].split(" ")[0])
    off, on = statistics.median(whole[False]), statistics.median(whole[True])
    one_off, one_on = statistics.median(one[False]), statistics.median(one[True])
    print("| Run | history=off | history=on | ratio |")
    print("|---|---:|---:|---:|")
    print("| %d MB log, %s players, whole log | %.2f s | %.2f s | %.2f |"
          % (args.log_mb, "{:,}".format(args.players), off, on, on / off))
    print("| one new game after it | %.3f s | %.3f s | +%.1f ms |"
          % (one_off, one_on, (one_on - one_off) * 1000))
    print("ZELHIST.DB: %.1f MB for %d games (%d bytes a game)" % (size / 2**20, games,
                                                                 size // max(games, 1)))
    print("runs: whole off %s, on %s; one game off %s, on %s" % (
        ["%.2f" % t for t in whole[False]], ["%.2f" % t for t in whole[True]],
        ["%.3f" % t for t in one[False]], ["%.3f" % t for t in one[True]]))
    shutil.rmtree(os.path.join(OUT, "run-on"), ignore_errors=True)
    shutil.rmtree(os.path.join(OUT, "run-off"), ignore_errors=True)


if __name__ == "__main__":
    main()
