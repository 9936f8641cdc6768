#!/usr/bin/env python3
"""The states a power cut may leave of a run's directory, and what the next runs make of them.

Records the mutating system calls of one run of zelstat (strace), then builds every state a
file system may keep after power loss at each point of the run: what fsync, fdatasync or a
directory's fsync forced is kept; of the rest, each write, cut and name (a new file, a rename,
a removal) is kept or lost on its own, and a rename may be kept without its file's data. Each
state is checked the way an operator meets it: a run in it (with ZEL.LOG taken away, so that
it stops after the recovery of an interrupted commit) must leave the database and the pages
exactly as they were before the traced run or as one clean run leaves them, and a second run
(with ZEL.LOG back) must leave them as one clean run does, with no file of the program's own
left behind. The same is done for a run that finds a whole journal and recovers it.

    power_cut.py --binary build/zelstat [--records 4] [--max-per-point 0] [--max-points 0]
                 [--jobs 4] [--seed 1] [--history] [--syncfs-probe build/libzelstat_sync_probe.so]

With --syncfs-probe (the sync probe, tests/sync_probe.cc) every run is told of a system where
forcing the file system once tells the truth (a kernel that reports write-back errors through
syncfs, ext4, no other program's data waiting), so that a commit of more than 64 files takes
that way whatever the machine; the traced run must then force the file system once.

With --history the directory keeps the game history (ZELCONF.DAT says history=on, and
ZELHIST.DB is modelled as every other file): after the recovery and after the retry, zelstat
check must agree (records = baseline + history) and find none of the run's games in the
history where the database is as before, all of them where it is as after. The history's pages
are then among the pages checked: the player pages in their folder (whose making, names and
forcing are modelled as the directory's), the latest games, the last days and the index, their
times of day left out (a retry runs later than the clean run); the activity page, whose hours
are the run's, is not compared.

Exit status 0 when every state is good, 1 when one is not (each named), 77 when strace is
missing or cannot trace here.
"""
import argparse
import hashlib
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

SKIP = 77
HEAD = b"<html><p>ZELPLA ZELGAM ZELALS ZELAXS</p>\r\n"  # no update stamp: pages repeat
FOOT = b"</html>\r\n"
TRACED = ("open,openat,creat,write,pwrite64,writev,pwritev,lseek,ftruncate,truncate,rename,"
          "renameat,renameat2,unlink,unlinkat,fsync,fdatasync,sync_file_range,syncfs,sync,close,"
          "dup,dup2,dup3,fcntl,mkdir,link,linkat,symlink,symlinkat")


def make_server(path, records, binary=None, history=False):
    """A server directory: `records` players, a log of two games that update every one of
    them (one record shrinks: its score "10.0" is rewritten as a number text) and add two
    players, and pages of an earlier run. With `history`, ZELCONF.DAT says history=on and a
    run on an empty log has begun ZELHIST.DB and recorded that nothing was counted."""
    os.makedirs(path)
    put = lambda name, data: open(os.path.join(path, name), "wb").write(data)
    for n in range(1, records + 1):
        score = b"10.0" if n == 1 else b" %d" % (n * 3)
        put("%d.DAT" % n, b"P%d\r\n%s\r\n 2\r\n 1\r\n 1\r\n 2\r\n" % (n, score))
    put("GAME.DAT", b" %d\r\n 7\r\n 40\r\n 35\r\n" % records)
    put("ZELHEAD.DAT", HEAD)
    put("ZELFOOT.DAT", FOOT)
    put("zelstat.htm", b"old games page\r\n")
    put("zelstat2.htm", b"old wins page\r\n")
    log = []
    players = ["P%d" % n for n in range(1, records + 1)] + ["Newcomer", "Another"]
    for game, part in enumerate((players[0::2], players[1::2])):
        log.append("  0:00 InitGame: \\sv_hostname\\test\\g_gametype\\5")
        for i, name in enumerate(part):
            model = "multi/allied_1" if i % 2 == 0 else "multi_axis_1"
            log.append("  0:01 ClientUserinfoChanged: %d n\\%s\\t\\%d\\model\\%s"
                       % (i, name, 1 + i % 2, model))
        log.append("  5:00 Exit: Timelimit hit.")
        log.append("  5:00 red:%d  blue:%d" % (1 + game, 3))
        for i, name in enumerate(part):
            log.append("  5:00 score: %d  ping: 50  client: %d %s" % (i % 7 - 1, i, name))
        log.append("  5:01 ShutdownGame:")
    if history:
        put("ZELCONF.DAT", b"history=on\r\n")
        put("ZEL.LOG", b"")
        status, _, errors = run(binary, path, ["--from-log-end"])
        if status != 0:
            raise RuntimeError("the history's first run failed: " + errors)
        os.remove(os.path.join(path, "zelstat-status.json"))
    put("ZEL.LOG", ("\n".join(log) + "\n").encode())


PLAYERS = "players"  # the player pages' folder


def snapshot(path):
    """The regular files of the directory and of its player pages' folder ("players/x.htm")."""
    files = {name: open(os.path.join(path, name), "rb").read() for name in sorted(os.listdir(path))
             if os.path.isfile(os.path.join(path, name))}
    folder = os.path.join(path, PLAYERS)
    if os.path.isdir(folder):
        for name in sorted(os.listdir(folder)):
            files[PLAYERS + "/" + name] = open(os.path.join(folder, name), "rb").read()
    return files


TIME = re.compile(rb"\d{4}-\d\d-\d\d \d\d:\d\d")


def database_and_pages(files):
    """The files a commit writes: the records, GAME.DAT, ZELPOS.DAT and the pages (the
    history's with their times left out)."""
    def wanted(name):
        upper = name.upper()
        return (re.fullmatch(r"[1-9][0-9]*\.DAT", upper) is not None
                or upper in ("GAME.DAT", "ZELPOS.DAT", "ZELSTAT.HTM", "ZELSTAT2.HTM")
                or upper in ("GAMES.HTM", "RECENT.HTM", "ZELSTAT-PLAYERS.JS", "ZELSTAT-HISTORY.CSS")
                or name.startswith(PLAYERS + "/"))
    timeless = lambda name, data: data if name.upper().endswith(".DAT") or \
        name.upper().startswith("ZELSTAT") else TIME.sub(b"<time>", data)
    return {name: timeless(name, data) for name, data in files.items() if wanted(name)}


def run(binary, path, arguments=()):
    done = subprocess.run([binary, *arguments], cwd=path, stdin=subprocess.DEVNULL,
                          capture_output=True)
    return done.returncode, done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace")


def history_games(binary, path):
    """What zelstat check says of the directory: whether it agrees, and the games counted in
    the history (None when it does not say)."""
    status, screen, errors = run(binary, path, ["check"])
    match = re.search(r": (\d+) games? in", screen)
    games = int(match.group(1)) if match else (0 if "no counted run" in screen else None)
    return status == 0, games, (screen + errors).strip()


# --- the trace --------------------------------------------------------------------------

def split_arguments(text):
    """The top-level arguments of a call's argument text."""
    parts, depth, quoted, start, i = [], 0, False, 0, 0
    while i < len(text):
        c = text[i]
        if quoted:
            if c == "\\":
                i += 1
            elif c == '"':
                quoted = False
        elif c == '"':
            quoted = True
        elif c in "[{(":
            depth += 1
        elif c in "]})":
            depth -= 1
        elif c == "," and depth == 0:
            parts.append(text[start:i].strip())
            start = i + 1
        i += 1
    parts.append(text[start:].strip())
    return parts


def string_of(argument):
    """The bytes of a quoted argument in strace's -xx form ("\\x41\\x42"), its path decoration
    and a trailing "..." left off."""
    match = re.match(r'"((?:[^"\\]|\\.)*)"', argument)
    if not match:
        raise ValueError("no string in " + argument[:80])
    return bytes.fromhex(match.group(1).replace("\\x", ""))


def unescaped(text):
    """A path as -xx -y print it ("\\x2f\\x61"), as text."""
    if text is None:
        return None
    return re.sub(r"\\x([0-9a-f]{2})", lambda m: chr(int(m.group(1), 16)), text)


def fd_of(argument):
    """The descriptor and, with -y, the path of an fd argument ("3</a/b>")."""
    match = re.match(r"(-?\d+)(?:<(.*)>)?$", argument)
    return (int(match.group(1)), unescaped(match.group(2))) if match else (None, None)


CALL = re.compile(r"^(\d+)\s+(\w+)\((.*)\)\s+=\s+(-?\d+)(?:<(.*?)>)?(.*)$")


def trace_run(binary, path, trace_file):
    command = ["strace", "-f", "-qq", "-xx", "-y", "-s", "100000000", "-e", "trace=" + TRACED,
               "-e", "signal=none", "-o", trace_file, binary]
    done = subprocess.run(command, cwd=path, stdin=subprocess.DEVNULL, capture_output=True)
    return done.returncode


def parse_trace(trace_file, directory, initial):
    """The run's changes of `directory` as operations in their order, from the strace output:
    ("create", name, inode), ("write", inode, offset, bytes), ("cut", inode, size),
    ("rename", source, target, inode), ("unlink", name, inode), ("force", inode), ("forcedir",),
    ("forceall",). Files are told apart by inode numbers of the model's own: those of the
    files there at the start are their names in `initial`."""
    names = {name: name for name in initial}  # the model's directory: name -> inode
    descriptors = {}  # fd -> [inode, "dir" or "dir:players", position]
    ops, pending, serial = [], {}, [0]
    directory = os.path.realpath(directory)
    folder = os.path.join(directory, PLAYERS)

    def inside(path):
        return path is not None and os.path.dirname(path) in (directory, folder)

    def relative(path):
        """A path of the trace as the model names it: "x" or "players/x"."""
        path = path if os.path.isabs(path) else os.path.join(directory, path)
        return os.path.relpath(os.path.normpath(path), directory)

    def new_inode():
        serial[0] += 1
        return "#%d" % serial[0]

    for raw in open(trace_file, encoding="latin-1"):
        raw = raw.rstrip("\n")
        head = re.match(r"^(\d+)\s+(.*)$", raw)
        if not head:
            continue
        pid, rest = head.groups()
        if rest.endswith("<unfinished ...>"):
            pending[pid] = rest[: -len("<unfinished ...>")].rstrip()
            if rest.startswith("close("):
                # The descriptor is free as soon as close begins: another thread's open may
                # return it before this close returns.
                descriptors.pop(fd_of(split_arguments(pending[pid][6:])[0])[0], None)
                pending[pid] = None
            continue
        resumed = re.match(r"^<\.\.\. \w+ resumed>(.*)$", rest)
        if resumed:
            start = pending.pop(pid, "")
            if start is None:
                continue
            rest = start + resumed.group(1)
        match = CALL.match(pid + " " + rest)
        if not match:
            continue
        _, call, arguments, result, result_path, _ = match.groups()
        result = int(result)
        result_path = unescaped(result_path)
        if result < 0:
            continue
        args = split_arguments(arguments)
        if call in ("open", "openat", "creat"):
            if not inside(result_path) and result_path not in (directory, folder):
                continue
            if result_path in (directory, folder):
                descriptors[result] = ["dir" if result_path == directory else "dir:" + PLAYERS, 0]
                continue
            flags = args[1 if call == "open" else 2] if call != "creat" else "O_CREAT|O_TRUNC"
            name = relative(result_path)
            if name not in names:
                if "O_CREAT" not in flags:
                    raise ValueError("opened a file the model does not hold: " + raw)
                names[name] = new_inode()
                ops.append(("create", name, names[name]))
            elif "O_TRUNC" in flags:
                ops.append(("cut", names[name], 0))
            descriptors[result] = [names[name], 0]
        elif call in ("write", "pwrite64"):
            fd, _ = fd_of(args[0])
            if fd not in descriptors:
                continue
            data = string_of(args[1])[:result]
            entry = descriptors[fd]
            offset = int(args[3]) if call == "pwrite64" else entry[1]
            ops.append(("write", entry[0], offset, data))
            if call == "write":
                entry[1] += result
        elif call in ("writev", "pwritev"):
            fd, _ = fd_of(args[0])
            if fd in descriptors:
                raise ValueError("writev is not modelled: " + raw)
        elif call == "lseek":
            fd, _ = fd_of(args[0])
            if fd in descriptors:
                descriptors[fd][1] = result
        elif call == "ftruncate":
            fd, _ = fd_of(args[0])
            if fd in descriptors:
                ops.append(("cut", descriptors[fd][0], int(args[1])))
        elif call in ("rename", "renameat", "renameat2"):
            source, target = (args[0], args[1]) if call == "rename" else (args[1], args[3])
            source = relative(string_of(source).decode("latin-1"))
            target = relative(string_of(target).decode("latin-1"))
            if source not in names:
                continue
            inode = names.pop(source)
            names[target] = inode
            ops.append(("rename", source, target, inode))
        elif call in ("unlink", "unlinkat"):
            name = relative(string_of(args[0 if call == "unlink" else 1]).decode("latin-1"))
            if name in names:
                ops.append(("unlink", name, names.pop(name)))
        elif call in ("fsync", "fdatasync"):
            fd, _ = fd_of(args[0])
            if fd in descriptors:
                inode = descriptors[fd][0]
                ops.append(("forcedir", inode[4:]) if inode.startswith("dir")
                           else ("force", inode))
        elif call in ("syncfs", "sync"):
            ops.append(("forceall",))
        elif call == "close":
            fd, _ = fd_of(args[0])
            descriptors.pop(fd, None)
        elif call in ("dup", "dup2", "dup3") or (call == "fcntl" and "F_DUPFD" in arguments):
            fd, _ = fd_of(args[0])
            if fd in descriptors:
                descriptors[result] = descriptors[fd]
        elif call == "mkdir" and relative(string_of(args[0]).decode("latin-1")) == PLAYERS:
            ops.append(("mkdir", PLAYERS))
        elif call in ("mkdir", "link", "linkat", "symlink", "symlinkat"):
            raise ValueError("not modelled: " + raw)
    return ops


# --- the states ---------------------------------------------------------------------------

def forced_at(ops):
    """For each operation, the index of the first later one that forces it (len(ops) if none):
    a file's writes and cuts by a force of its inode, names by a force of their folder (the
    directory, or the player pages' folder; a rename between the two by both)."""
    result = [len(ops)] * len(ops)
    waiting_files, waiting_names = {}, {}  # folder -> indexes

    def folder_of(name):
        return name.split("/")[0] if "/" in name else ""

    for j, op in enumerate(ops):
        kind = op[0]
        if kind in ("write", "cut"):
            waiting_files.setdefault(op[1], []).append(j)
        elif kind in ("create", "unlink", "mkdir"):
            waiting_names.setdefault(folder_of(op[1]) if kind != "mkdir" else "", []).append(j)
        elif kind == "rename":
            waiting_names.setdefault(folder_of(op[2]), []).append(j)
        elif kind == "force":
            for i in waiting_files.pop(op[1], []):
                result[i] = j
        elif kind == "forcedir":
            for i in waiting_names.pop(op[1], []):
                result[i] = j
        elif kind == "forceall":
            for i in [i for group in waiting_files.values() for i in group] + \
                    [i for group in waiting_names.values() for i in group]:
                result[i] = j
            waiting_files, waiting_names = {}, {}
    return result


def build_state(initial, ops, kept):
    """The directory's files after the operations whose indexes are in `kept`, in order."""
    names = {name: name for name in initial}
    contents = dict(initial)
    made = set(name.split("/")[0] for name in initial if "/" in name)
    for j in sorted(kept):
        op = ops[j]
        kind = op[0]
        if kind == "create":
            names[op[1]] = op[2]
            contents.setdefault(op[2], b"")
        elif kind == "write":
            _, inode, offset, data = op
            old = contents.get(inode, b"")
            if len(old) < offset:
                old += b"\0" * (offset - len(old))
            contents[inode] = old[:offset] + data + old[offset + len(data):]
        elif kind == "cut":
            _, inode, size = op
            old = contents.get(inode, b"")
            contents[inode] = old[:size] + b"\0" * max(0, size - len(old))
        elif kind == "rename":
            _, source, target, inode = op
            if names.get(source) == inode:
                del names[source]
            names[target] = inode  # kept: the file is at its new name, whatever reached the disk
        elif kind == "unlink":
            if names.get(op[1]) == op[2]:
                del names[op[1]]
        elif kind == "mkdir":
            made.add(op[1])
    # A folder whose making was lost holds nothing.
    return {name: contents.get(inode, b"") for name, inode in names.items()
            if "/" not in name or name.split("/")[0] in made}


def states(initial, ops, max_per_point, max_points, rng):
    """The states a power cut may leave, each as (where, files), told apart by their files.
    At each point just before an operation that forces something, and at the end, what was
    forced is kept, and of the changes not yet forced: none, each first part of them in
    order, all but one, and only one (with `max_per_point`, a sample of that many)."""
    forced = forced_at(ops)
    changes = [j for j, op in enumerate(ops)
               if op[0] in ("create", "write", "cut", "rename", "unlink", "mkdir")]
    points = [j for j, op in enumerate(ops) if op[0].startswith("force")] + [len(ops)]
    if max_points and len(points) > max_points:
        # Every point before a directory is forced, the first and last few, a sample of the
        # rest.
        keep = set(j for j in points if j == len(ops) or ops[j][0] != "force")
        keep.update(points[:8] + points[-8:])
        rest = [j for j in points if j not in keep]
        keep.update(rng.sample(rest, max(0, min(len(rest), max_points - len(keep)))))
        points = sorted(keep)
    seen = set()
    for point in points:
        durable = [j for j in changes if j < point and forced[j] < point]
        loose = [j for j in changes if j < point and forced[j] >= point]
        choices = [("none", [])]
        choices += [("the first %d" % k, loose[:k]) for k in range(1, len(loose) + 1)]
        choices += [("all but #%d" % j, [i for i in loose if i != j]) for j in loose]
        choices += [("only #%d" % j, [j]) for j in loose]
        if max_per_point and len(choices) > max_per_point:
            choices = [choices[0], choices[len(loose)]] + rng.sample(choices[1:], max_per_point - 2)
        for label, chosen in choices:
            files = build_state(initial, ops, durable + chosen)
            key = hashlib.sha256(repr(sorted(files.items())).encode()).digest()
            if key in seen:
                continue
            seen.add(key)
            yield "a cut before operation %d (%s of %d unforced)" % (point, label, len(loose)), files


def check_state(binary, files, before, after, scratch, history=None):
    """What is wrong with the runs in a state, or "". `history`: the games zelstat check finds
    after one clean run (None: no history)."""
    path = tempfile.mkdtemp(dir=scratch)
    try:
        for name, data in files.items():
            if name.upper() != "ZEL.LOG":
                os.makedirs(os.path.dirname(os.path.join(path, name)), exist_ok=True)
                open(os.path.join(path, name), "wb").write(data)
        status, screen, errors = run(binary, path)
        found = database_and_pages(snapshot(path))
        if found != before and found != after:
            differ = sorted(n for n in set(found) | set(after) if found.get(n) != after.get(n))
            return ("the recovery left a database that is neither the one before nor the one "
                    "after (status %d, differs from after in %s): %s" % (status, differ[:6], errors.strip()))
        if history is not None:
            agrees, games, said = history_games(binary, path)
            wanted = history if found == after else 0
            if not agrees or games != wanted:
                return ("after the recovery zelstat check says (%d games wanted): %s"
                        % (wanted, said.replace("\n", " | ")))
        open(os.path.join(path, "ZEL.LOG"), "wb").write(files.get("ZEL.LOG", b""))
        status, screen, errors = run(binary, path)
        left = snapshot(path)
        if status != 0:
            return "the retry ended with status %d: %s" % (status, errors.strip())
        if database_and_pages(left) != after:
            differ = sorted(n for n in set(left) | set(after)
                            if database_and_pages(left).get(n) != after.get(n))
            return "the retry's database differs from one clean run's in %s" % differ[:6]
        hidden = [name for name in snapshot(path) if os.path.basename(name).startswith(".zelstat")
                  or name.endswith("-journal")]
        if hidden:
            return "the retry left %s" % hidden
        if history is not None:
            agrees, games, said = history_games(binary, path)
            if not agrees or games != history:
                return ("after the retry zelstat check says (%d games wanted): %s"
                        % (history, said.replace("\n", " | ")))
        return ""
    finally:
        shutil.rmtree(path, ignore_errors=True)


def sweep(binary, initial, ops, before, after, args, scratch, title, history=None):
    rng = random.Random(args.seed)
    bad, count = 0, 0
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        checks = [(where, pool.submit(check_state, binary, files, before, after, scratch,
                                           history))
                  for where, files in states(initial, ops, args.max_per_point, args.max_points, rng)]
        for where, future in checks:
            count += 1
            fault = future.result()
            if fault:
                bad += 1
                if bad <= 20:
                    print("%s, %s: %s" % (title, where, fault.replace("\n", " | ")))
    print("%s: %d operations, %d states, %d wrong" % (title, len(ops), count, bad))
    return bad


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--records", type=int, default=4)
    parser.add_argument("--max-per-point", type=int, default=0,
                        help="states sampled at each point (0: all of them)")
    parser.add_argument("--max-points", type=int, default=0,
                        help="points of the run cut at (0: before every forcing call)")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--history", action="store_true",
                        help="keep the game history (history=on) and check it after each state")
    parser.add_argument("--syncfs-probe",
                        help="the sync probe: every run sees a system that forces the file "
                             "system once for a commit of more than 64 files")
    args = parser.parse_args()
    binary = os.path.realpath(args.binary)
    if shutil.which("strace") is None:
        print("strace is not installed: skipped")
        return SKIP
    # The states are built and run in memory when the system has a memory file system: what
    # reaches the disk is the model's business, and every retry forces its files.
    memory = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
    scratch = tempfile.mkdtemp(prefix="zelstat-power-cut-", dir=memory)
    if args.syncfs_probe:
        meminfo = os.path.join(scratch, "meminfo")
        open(meminfo, "w").write("MemTotal: 16000000 kB\nDirty: 0 kB\n")
        os.environ.update({"LD_PRELOAD": os.path.realpath(args.syncfs_probe),
                           "ASAN_OPTIONS": "verify_asan_link_order=0",
                           "ZELSTAT_KERNEL_RELEASE": "6.1.0", "ZELSTAT_FILE_SYSTEM_TYPE": "ef53",
                           "ZELSTAT_MEMINFO": meminfo})
    try:
        server = os.path.join(scratch, "server")
        make_server(server, args.records, binary, args.history)
        initial = snapshot(server)
        before = database_and_pages(initial)
        clean = os.path.join(scratch, "clean")
        shutil.copytree(server, clean)
        status, screen, errors = run(binary, clean)
        if status != 0:
            print("the clean run failed: " + errors)
            return 1
        after = database_and_pages(snapshot(clean))
        history = None
        if args.history:
            agrees, history, said = history_games(binary, clean)
            if not agrees or not history:
                print("the clean run's history does not check: " + said)
                return 1

        traced = os.path.join(scratch, "traced")
        shutil.copytree(server, traced)
        trace_file = os.path.join(scratch, "trace")
        if trace_run(binary, traced, trace_file) != 0 or not os.path.exists(trace_file):
            print("strace cannot trace here: skipped")
            return SKIP
        if database_and_pages(snapshot(traced)) != after:
            print("the traced run differs from the clean run")
            return 1
        ops = parse_trace(trace_file, traced, initial)
        if args.syncfs_probe and args.records > 64 and ("forceall",) not in ops:
            print("the traced run did not force the file system once")
            return 1
        if build_state(initial, ops, range(len(ops))) != snapshot(traced):
            print("the model of the trace does not give the directory the traced run left")
            return 1
        bad = sweep(binary, initial, ops, before, after, args, scratch, "the run", history)

        # A run that finds the whole journal of a commit (forced, nothing else of it written)
        # and carries it out.
        forced = forced_at(ops)
        journal = next((j for j, op in enumerate(ops)
                        if op[0] == "create" and op[1] == ".zelstat-journal"), None)
        if journal is None:
            print("the traced run wrote no journal")
            return 1
        point = forced[journal] + 1
        found = build_state(initial, ops, [j for j in range(point) if forced[j] < point])
        if ".zelstat-journal" not in found:
            print("no state holds the journal without the rest")
            return 1
        recovering = os.path.join(scratch, "recovering")
        os.makedirs(recovering)
        for name, data in found.items():
            os.makedirs(os.path.dirname(os.path.join(recovering, name)), exist_ok=True)
            open(os.path.join(recovering, name), "wb").write(data)
        if trace_run(binary, recovering, trace_file) != 0:
            print("the recovering run failed")
            return 1
        if database_and_pages(snapshot(recovering)) != after:
            print("the recovering run's database differs from one clean run's")
            return 1
        ops = parse_trace(trace_file, recovering, found)
        bad += sweep(binary, found, ops, before, after, args, scratch, "the recovery", history)
        return 1 if bad else 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
