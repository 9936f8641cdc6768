#!/usr/bin/env python3
"""The README's recipes for keeping the pages current, run as written.

The recipes are taken from README.md (and the units in packaging/) by their shape, not
copied here: the set-up line of "### Linux", the cron line of "### With cron", the logrotate
block of "## Rotating the log", the ExecStart= of the timer's service and the OnFailure= units
of "### With the systemd timer" (or shipped beside the service). Only their paths are
replaced: /srv/zelstat and /srv/game/logs by scratch directories, the command `zelstat` and
/usr/bin/zelstat by the program under test. Each is then run as cron, logrotate or systemd
runs it:

- the cron line prints nothing after a good run (cron mails nothing) and leaves the screen in
  last-run.txt when it names that file; after a failing run it prints the screen and the
  error (cron mails them); the copy of the pages to the web root ("## Publishing the pages")
  copies what is there;
- logrotate (`logrotate -f`, the block as written with copytruncate, and with copytruncate
  dropped for the README's `create` line) between cron runs, with games written to the live
  log between: every sequence leaves the database and the pages that one run over everything
  the server wrote leaves, also with two rotations between two runs (games.log.2.gz) and a
  run between two rotations that saw no game end;
- the timer's service, run as root in a directory owned by an unprivileged user: the run goes
  through and every file it leaves belongs to that user;
- the timer's units with those of the OnFailure= recipe pass `systemd-analyze verify`, a
  run's OnFailure= names one of them, and its command line hands the failed run's journal to
  mail.

A part whose tool is missing (logrotate, root for the timer, systemd-analyze) is skipped with
its reason printed. Exit status: 0 every part that ran passed, 1 a check failed, 77 no part
could run.

Usage: readme_recipes_test.py ZELSTAT_BINARY README SERVICE_UNIT
"""
import grp
import os
import pwd
import re
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile

SKIP = 77
TITLE = "ZELSTAT v1.02"
STAMP = re.compile(rb"[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}")
RECORD = re.compile(r"[1-9][0-9]*\.DAT")
# The README's paths, each replaced by a scratch directory of the same role.
STATS = "/srv/zelstat"
LOGS = "/srv/game/logs"
WEB_ROOT = "/var/www/html"
# The files the publishing recipes copy when they are there.
COPIED = ("zelstat.htm", "zelstat2.htm", "zelstat.js", "site.css", "zelstat-status.json",
          "games.htm", "recent.htm", "activity.htm", "zelstat-players.js", "zelstat-history.css")


class Skipped(Exception):
    pass


class Failed(Exception):
    pass


# ---------------------------------------------------------------------------
# The recipes as README.md gives them.

def sections(text):
    """Every section of the text by its heading line, with the lines up to the next heading."""
    found, heading = {}, None
    for line in text.split("\n"):
        if re.match(r"#{1,6} ", line):
            heading = line.strip()
            found[heading] = []
        elif heading is not None:
            found[heading].append(line)
    return found


def code_blocks(lines):
    """The indented code blocks of a section, each as its lines with the indent taken off."""
    blocks, block = [], []
    for line in lines + [""]:
        if line.startswith("    "):
            block.append(line[4:])
        elif line.strip() == "" and block:
            block.append("")
        else:
            if block:
                while block and block[-1] == "":
                    block.pop()
                blocks.append(block)
            block = []
    if block:
        blocks.append(block)
    return blocks


class Readme:
    def __init__(self, path):
        self.text = open(path, encoding="utf-8").read()
        self.sections = sections(self.text)

    def section(self, heading):
        for name, lines in self.sections.items():
            if name == heading or name.startswith(heading + " "):
                return lines
        raise Failed("README.md has no section %r" % heading)

    def line(self, heading, pattern, what):
        """The one code line of the section that matches `pattern` (a regular expression)."""
        found = [line for block in code_blocks(self.section(heading)) for line in block
                 if re.search(pattern, line)]
        if len(found) != 1:
            raise Failed("README.md's %r holds %d lines of %s, not one" % (heading, len(found),
                                                                           what))
        return found[0]

    def block(self, heading, pattern, what):
        """The one code block of the section whose text matches `pattern`."""
        found = [block for block in code_blocks(self.section(heading))
                 if re.search(pattern, "\n".join(block), re.M)]
        if len(found) != 1:
            raise Failed("README.md's %r holds %d blocks of %s, not one" % (heading, len(found),
                                                                            what))
        return found[0]

    def cron_command(self):
        line = self.line("### With cron", r"^\*/5 \* \* \* \*\s", "the cron entry")
        return re.sub(r"^\*/5 \* \* \* \*\s+", "", line)

    def setup_line(self):
        return self.line("### Linux", r"--init .*--log=", "the set-up with --init --log=")

    def chown_line(self):
        return self.line("### Linux", r"^chown -R ", "the chown of the directory")

    def copy_block(self):
        return self.block("## Publishing the pages", r"\Amkdir -p %s/stats " % re.escape(WEB_ROOT),
                          "the copy of the pages")

    def logrotate_block(self):
        return self.block("## Rotating the log", r"\A%s/games\.log \{" % re.escape(LOGS),
                          "the logrotate configuration")

    def create_line(self):
        """The `create ...` line the README adds for the create way of rotating."""
        found = re.findall(r"add `(create [^`]+)`", " ".join(self.section("## Rotating the log")))
        if len(found) != 1:
            raise Failed("README.md's rotation section names %d create lines, not one"
                         % len(found))
        return found[0]

    def failure_units(self):
        """(path, lines) of each unit file the timer's section says to save (the unit run on
        a failure, the drop-in that hooks it); none when the package ships them."""
        heading = "### With the systemd timer"
        prose = " ".join(self.section(heading))
        unit = re.findall(r"save it as\s+`(/etc/systemd/system/[^`]+)`", prose)
        dropin = re.findall(r"with\s+`(/etc/systemd/system/[^`]+\.conf)`", prose)
        if not unit and not dropin:
            return []
        if len(unit) != 1 or len(dropin) != 1:
            raise Failed("README.md's timer section names %d unit files and %d drop-ins to "
                         "save, not one each" % (len(unit), len(dropin)))
        return [(unit[0], self.block(heading, r"^ExecStart=", "the unit run on failure")),
                (dropin[0], self.block(heading, r"^OnFailure=", "the OnFailure= drop-in"))]


def unit_settings(text, key):
    return [line.split("=", 1)[1] for line in text.split("\n") if line.startswith(key + "=")]


def unit_setting(path, key):
    found = unit_settings(open(path, encoding="utf-8").read(), key)
    if len(found) != 1:
        raise Failed("%s holds %d %s= lines, not one" % (path, len(found), key))
    return found[0]


def localized(line, binary, stats, logs):
    """The recipe line with the README's paths replaced by the scratch ones and the command
    zelstat (a word where a command stands, or /usr/bin/zelstat) by the program under test."""
    line = re.sub(r"(^|&&|\|\||;|\||\$\(|`)(\s*)zelstat(?=\s|$|\))",
                  lambda match: match.group(1) + match.group(2) + binary, line)
    line = line.replace("/usr/bin/zelstat", binary)
    return line.replace(STATS, stats).replace(LOGS, logs)


def unescaped(text):
    """systemd-escape --unescape --path, without the leading slash."""
    return re.sub(r"\\x([0-9a-f]{2})", lambda match: chr(int(match.group(1), 16)),
                  text.replace("-", "/"))


def escaped_path(path):
    """systemd-escape --path."""
    text = path.strip("/")
    out = ""
    for i, ch in enumerate(text):
        if ch == "/":
            out += "-"
        elif (ch.isascii() and ch.isalnum()) or ch in ":_" or (ch == "." and i > 0):
            out += ch
        else:
            out += "".join("\\x%02x" % b for b in ch.encode())
    return out


def systemd_specifiers(text, unit):
    """The text with the specifiers systemd expands in the unit `unit` (a full name such as
    zelstat@srv-zelstat.service)."""
    name = unit.rsplit(".", 1)[0]
    prefix, instance = name.split("@", 1)
    table = {"n": unit, "N": name, "p": prefix, "i": instance, "I": unescaped(instance),
             "f": "/" + unescaped(instance), "H": socket.gethostname(), "%": "%"}

    def expand(match):
        if match.group(1) not in table:
            raise Failed("the unit uses the specifier %%%s, which this test does not expand"
                         % match.group(1))
        return table[match.group(1)]
    return re.sub(r"%(.)", expand, text)


def command_line(setting, unit):
    """The words of an ExecStart= setting as systemd runs them: split where its quotes say,
    then the specifiers of each word expanded."""
    return [systemd_specifiers(word, unit) for word in shlex.split(setting)]


# ---------------------------------------------------------------------------
# The server's log and the directories.

def game(i):
    """Game `i`: Ann and Bob play every game, a newcomer joins each; the result changes."""
    return [
        "  0:00 InitGame: \\sv_hostname\\test\\g_gametype\\5\\mapname\\map%d" % i,
        "  0:01 ClientUserinfoChanged: 0 n\\Ann\\t\\1\\model\\multi/allied_1",
        "  0:01 ClientUserinfoChanged: 1 n\\Bob\\t\\2\\model\\multi_axis_1",
        "  0:01 ClientUserinfoChanged: 2 n\\New%d\\t\\%d\\model\\%s"
        % (i, i % 2 + 1, "multi_axis_1" if i % 2 else "multi/allied_1"),
        "  3:00 Kill: 0 1 16: Ann killed Bob by MOD_KNIFE",
        "  5:00 Exit: Timelimit hit.",
        "  5:00 red:%d  blue:%d" % (i % 4, (i * 3) % 5),
        "  5:00 score: %d  ping: 50  client: 0 Ann" % (10 + i),
        "  5:00 score: %d  ping: 50  client: 1 Bob" % (7 - i),
        "  5:00 score: %d  ping: 50  client: 2 New%d" % (i % 3, i),
        "  5:01 ShutdownGame:",
        "  5:02 say: next map",
    ]


def read(path):
    with open(path, "rb") as data:
        return data.read()


def shown(output):
    """The end of a run's output, for a message."""
    return "\n".join(output.decode("latin-1").split("\n")[-16:])


def log_text(lines):
    return "".join(line + "\n" for line in lines).encode()


def games_count(stats):
    return int(open(os.path.join(stats, "GAME.DAT"), "rb").read().split(b"\r\n")[1])


def database_and_pages(stats):
    """GAME.DAT, the records and the two pages (their update stamps masked)."""
    files = {}
    for name in sorted(os.listdir(stats)):
        data = open(os.path.join(stats, name), "rb").read() if os.path.isfile(
            os.path.join(stats, name)) else None
        if name == "GAME.DAT" or RECORD.fullmatch(name):
            files[name] = data
        elif name in ("zelstat.htm", "zelstat2.htm"):
            files[name] = STAMP.sub(b"<stamp>", data)
    return files


def differences(got, want):
    names = sorted(set(got) | set(want))
    return ["%s: %s" % (name, "missing" if name not in got else "not expected"
                        if name not in want else "differs")
            for name in names if got.get(name) != want.get(name)]


class Server:
    """A scratch machine: the statistics directory of /srv/zelstat and the log folder of
    /srv/game/logs, set up by the README's set-up line."""

    def __init__(self, readme, binary, root):
        self.readme, self.binary = readme, binary
        self.stats = os.path.join(root, "srv", "zelstat")
        self.logs = os.path.join(root, "srv", "game", "logs")
        self.home = os.path.join(root, "home")
        self.log = os.path.join(self.logs, "games.log")
        for path in (self.logs, self.home):
            # logrotate refuses a log folder that others may write.
            os.makedirs(path, mode=0o755)
        self.written = []  # every line the server wrote, in order
        self.write([])
        self.shell(self.setup(), "the set-up line")

    def setup(self):
        return localized(self.readme.setup_line(), self.binary, self.stats, self.logs)

    def shell(self, line, what, env=None, cwd=None):
        run = subprocess.run(["/bin/sh", "-c", line], cwd=cwd or self.home, env=env,
                             stdin=subprocess.DEVNULL, capture_output=True)
        if run.returncode != 0:
            raise Failed("%s `%s` ended with status %d:\n%s%s" % (
                what, line, run.returncode, run.stdout.decode(errors="replace"),
                run.stderr.decode(errors="replace")))
        return run

    def write(self, lines):
        """The server writes these lines at the end of its log."""
        with open(self.log, "ab") as out:
            out.write(log_text(lines))
        self.written += lines

    def cron(self):
        """One run of the cron line as cron runs it (its environment, from the user's home
        directory); returns the status and what cron would mail."""
        env = {"PATH": "/usr/bin:/bin", "HOME": self.home, "SHELL": "/bin/sh",
               "LOGNAME": pwd.getpwuid(os.getuid()).pw_name}
        line = localized(self.readme.cron_command(), self.binary, self.stats, self.logs)
        run = subprocess.run(["/bin/sh", "-c", line], cwd=self.home, env=env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT)
        return run.returncode, run.stdout

    def last_run(self):
        return open(os.path.join(self.stats, "last-run.txt"), "rb").read()


def counted_once(readme, binary, root, lines):
    """What one run over everything the server wrote leaves: a fresh directory set up the
    same way, whose log holds all of it."""
    server = Server(readme, binary, root)
    server.write(lines)
    status, mail = server.cron()
    if status != 0 or mail:
        raise Failed("the run over the whole log mailed:\n" + shown(mail))
    return server


# ---------------------------------------------------------------------------
# The parts.

def cron_part(readme, binary, scratch):
    """A good run mails nothing; a failing one mails the screen and the error. When the line
    keeps the last run's screen in last-run.txt, it is there after each run."""
    keeps_screen = "last-run.txt" in readme.cron_command()
    server = Server(readme, binary, os.path.join(scratch, "cron"))
    server.write([line for i in range(3) for line in game(i)])
    for what in ("a run that counts games", "a run with no new game"):
        _, mail = server.cron()
        if mail:
            raise Failed("the cron line printed after %s (cron would mail it):\n%s"
                         % (what, shown(mail)))
        screen = server.last_run() if keeps_screen else None
        if keeps_screen and (TITLE.encode() not in screen or b"Done." not in screen):
            raise Failed("last-run.txt after %s holds no screen that ends in Done.:\n%s"
                         % (what, shown(screen)))
    if games_count(server.stats) != 3:
        raise Failed("the cron runs counted %d games, the log holds 3"
                     % games_count(server.stats))

    # The copy of the pages to the web root, twice (the second replaces the copies).
    web = os.path.join(scratch, "www")
    copy = "\n".join(localized(line, binary, server.stats, server.logs)
                     for line in readme.copy_block()).replace(WEB_ROOT, web)
    for _ in range(2):
        server.shell(copy, "the copy of the pages")
        pages = sorted(name for name in COPIED if os.path.isfile(os.path.join(server.stats, name)))
        copies = sorted(os.listdir(os.path.join(web, "stats")))
        if "zelstat.htm" not in pages or copies != pages or any(
                read(os.path.join(server.stats, name)) != read(os.path.join(web, "stats", name))
                for name in pages):
            raise Failed("the copy of the pages left %s in the web root for %s" % (copies, pages))

    def cut_game_dat(server):
        with open(os.path.join(server.stats, "GAME.DAT"), "r+b") as out:
            out.truncate(len(b" 7\r\n 3\r\n"))
        server.write(game(1))

    def remove_header(server):
        os.remove(os.path.join(server.stats, "ZELHEAD.DAT"))
        server.write(game(1))

    def remove_log(server):
        os.remove(server.log)

    failing = [
        ("GAME.DAT cut short", cut_game_dat, b"Error 62"),
        ("the header template missing", remove_header, b"ZELHEAD.DAT is missing!"),
        ("the server's log missing", remove_log, b"games.log is missing!"),
    ]
    for number, (what, spoil, expected) in enumerate(failing):
        server = Server(readme, binary, os.path.join(scratch, "cron-fail-%d" % number))
        server.write(game(0))
        _, mail = server.cron()
        if mail:
            raise Failed("the cron line printed after a good run:\n" + shown(mail))
        spoil(server)
        _, mail = server.cron()
        if expected not in mail or b"zelstat: " not in mail:
            raise Failed("after a run with %s the cron line mailed no screen with %r and "
                         "error line:\n%s" % (what, expected.decode(), shown(mail)))
        if keeps_screen and mail != server.last_run():
            raise Failed("after a run with %s the mail is not last-run.txt" % what)


def logrotate_config(readme, server, way):
    """The README's logrotate block for the server's scratch log folder: as written
    (copytruncate), or with copytruncate dropped for the README's create line, its owner
    and group those of the user that runs the test."""
    lines = [localized(line, server.binary, server.stats, server.logs)
             for line in readme.logrotate_block()]
    if way == "create":
        if sum(line.strip() == "copytruncate" for line in lines) != 1:
            raise Failed("the logrotate block holds no copytruncate line to drop")
        create = readme.create_line().split()
        if len(create) != 4:
            raise Failed("the README's create line is not `create MODE OWNER GROUP`")
        create[2] = pwd.getpwuid(os.getuid()).pw_name
        create[3] = grp.getgrgid(os.getgid()).gr_name
        indent = re.match(r"\s*", lines[1]).group(0)
        lines = [indent + " ".join(create) if line.strip() == "copytruncate" else line
                 for line in lines]
    return "\n".join(lines) + "\n"


# The operator's sequences: g<from>-<to> writes those games, h<n> the first half of game n
# and r<n> its rest, R rotates the log, Z is a run of the cron line. An entry after ":"
# names a file that must be beside the log at that point (so that the case tests what it
# says).
SEQUENCES = [
    ("one rotation between two runs", "g0-2 Z g2-4 R g4-6 Z"),
    ("two rotations between two runs", "g0-2 Z g2-4 R g4-6 R g6-8 :games.log.2.gz Z"),
    ("a game across a rotation", "g0-2 h2 Z R r2 g3-5 Z"),
    ("a run between two rotations that saw no game end",
     "g0-2 Z R h2 Z R r2 g3-5 :games.log.2.gz Z"),
    ("a run on an empty log between two rotations", "g0-2 Z R Z R g2-4 Z"),
    ("two runs at each of three rotations", "g0-2 Z R g2-3 Z Z R h3 Z R r3 g4-6 Z Z"),
]


def logrotate_part(readme, binary, scratch):
    if not shutil.which("logrotate", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin"):
        raise Skipped("logrotate is not installed (apt-get install logrotate)")
    logrotate = shutil.which("logrotate", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")
    faults = []
    for way in ("copytruncate", "create"):
        for number, (name, steps) in enumerate(SEQUENCES):
            try:
                rotated_runs(readme, binary, logrotate, os.path.join(
                    scratch, "rotate-%s-%d" % (way, number)), way, name, steps)
            except Failed as fault:
                faults.append(str(fault))
    if faults:
        raise Failed("\n".join(faults))


def rotated_runs(readme, binary, logrotate, root, way, name, steps):
    """One sequence of SEQUENCES with the logrotate block rotating the `way` given."""
    server = Server(readme, binary, root)
    config = os.path.join(root, "logrotate.conf")
    with open(config, "w") as out:
        out.write(logrotate_config(readme, server, way))
    os.chmod(config, 0o644)
    for step in steps.split():
        if step == "Z":
            _, mail = server.cron()
            if mail:
                raise Failed("%s (%s): a run mailed:\n%s" % (name, way, shown(mail)))
        elif step == "R":
            run = subprocess.run([logrotate, "-f", "-s", os.path.join(root, "state"), config],
                                 capture_output=True)
            if run.returncode != 0:
                raise Failed("%s (%s): logrotate failed:\n%s"
                             % (name, way, run.stderr.decode(errors="replace")))
        elif step.startswith(":"):
            if not os.path.isfile(os.path.join(server.logs, step[1:])):
                raise Failed("%s (%s): logrotate left no %s; the folder holds %s"
                             % (name, way, step[1:], sorted(os.listdir(server.logs))))
        elif step[0] == "g":
            first, last = map(int, step[1:].split("-"))
            server.write([line for i in range(first, last) for line in game(i)])
        elif step[0] in "hr":
            lines = game(int(step[1:]))
            server.write(lines[:6] if step[0] == "h" else lines[6:])
    completed = sum(line.endswith("ShutdownGame:") for line in server.written)
    reference = counted_once(readme, binary, root + "-whole", server.written)
    if games_count(reference.stats) != completed:
        raise Failed("%s: the run over the whole log counted %d games of %d"
                     % (name, games_count(reference.stats), completed))
    wrong = differences(database_and_pages(server.stats), database_and_pages(reference.stats))
    if wrong:
        raise Failed("%s (%s): the runs counted %d games, one run over everything the server "
                     "wrote %d: %s" % (name, way, games_count(server.stats), completed,
                                       ", ".join(wrong)))


def timer_part(readme, binary, scratch, service):
    """The service's ExecStart= as systemd runs it, as root, in a directory the README's set-up
    lines gave to an unprivileged user: twice, each run going through and leaving every file
    that user's."""
    if os.getuid() != 0:
        raise Skipped("the timer's service is run as root only")
    if not shutil.which("setpriv"):
        raise Skipped("setpriv is not installed (util-linux)")
    try:
        owner = pwd.getpwnam("nobody")
    except KeyError:
        raise Skipped("there is no user nobody to own the directory")
    group = grp.getgrgid(owner.pw_gid).gr_name
    # The server's log and the program must be reachable for the directory's owner: the
    # scratch directory is opened to others, and the program copied into it.
    os.chmod(scratch, 0o755)
    folder = os.path.dirname(scratch)
    while folder != os.path.dirname(folder):
        if not os.stat(folder).st_mode & 0o001:
            raise Skipped("%s is closed to others: %s could not reach the scratch directory"
                          % (folder, owner.pw_name))
        folder = os.path.dirname(folder)
    root = os.path.join(scratch, "timer")
    os.makedirs(os.path.join(root, "bin"))
    binary = shutil.copy(binary, os.path.join(root, "bin", "zelstat"))
    server = Server(readme, binary, root)
    chown = localized(readme.chown_line(), binary, server.stats, server.logs)
    chown = chown.replace("zelstat:zelstat", "%s:%s" % (owner.pw_name, group), 1)
    server.shell(chown, "the chown line")

    unit = "zelstat@%s.service" % escaped_path(server.stats)
    start = [localized(word, binary, server.stats, server.logs)
             for word in command_line(unit_setting(service, "ExecStart"), unit)]
    cwd = systemd_specifiers(unit_setting(service, "WorkingDirectory"), unit)
    env = {"PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
           "LANG": "C.UTF-8"}
    for games in ((0, 3), (3, 5)):
        server.write([line for i in range(*games) for line in game(i)])
        run = subprocess.run(start, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                             capture_output=True)
        if run.returncode != 0 or b"Done." not in run.stdout:
            raise Failed("the timer's service ended with status %d:\n%s" % (
                run.returncode, shown(run.stdout + run.stderr)))
        if games_count(server.stats) != games[1]:
            raise Failed("the timer's runs counted %d games of %d"
                         % (games_count(server.stats), games[1]))
        for folder, dirs, files in os.walk(server.stats):
            for name in [folder] + [os.path.join(folder, name) for name in dirs + files]:
                info = os.lstat(name)
                if (info.st_uid, info.st_gid) != (owner.pw_uid, owner.pw_gid):
                    raise Failed("after the timer's run %s belongs to %d:%d, not to %s:%s"
                                 % (name, info.st_uid, info.st_gid, owner.pw_name, group))


def units_part(readme, binary, scratch, service):
    """The timer's units with the README's OnFailure= recipe (or the unit the package ships
    for it): systemd-analyze verifies them, the OnFailure= of a run names a unit there, and
    that unit's command line hands the failed run's journal to mail."""
    analyze = shutil.which("systemd-analyze")
    if not analyze:
        raise Skipped("systemd-analyze is not installed (systemd)")
    root = os.path.join(scratch, "units")
    stats = os.path.join(root, "srv", "zelstat")
    units = os.path.join(root, "system")
    os.makedirs(stats)
    os.makedirs(units)
    packaged = os.path.dirname(service)
    for name in os.listdir(packaged):
        if name.endswith((".service", ".timer")):
            shutil.copy(os.path.join(packaged, name), units)
    saved = readme.failure_units()
    for path, lines in saved:
        relative = os.path.relpath(path, "/etc/systemd/system")
        if relative.startswith(".."):
            raise Failed("README.md saves %s outside /etc/systemd/system" % path)
        os.makedirs(os.path.dirname(os.path.join(units, relative)), exist_ok=True)
        with open(os.path.join(units, relative), "w") as out:
            out.write("\n".join(lines) + "\n")

    # The OnFailure= of a run, from the service or a drop-in of its own.
    run_unit = "zelstat@%s.service" % escaped_path(stats)
    service_name = os.path.basename(service)
    texts = [open(service, encoding="utf-8").read()]
    for path, lines in saved:
        if path.endswith(".conf"):
            if os.path.basename(os.path.dirname(path)) != service_name + ".d":
                raise Failed("the drop-in %s is not one of %s" % (path, service_name))
            texts.append("\n".join(lines))
    on_failure = [systemd_specifiers(value, run_unit) for text in texts
                  for value in unit_settings(text, "OnFailure")]
    if len(on_failure) != 1:
        raise Failed("a run of %s has %d OnFailure= units, not one" % (service_name,
                                                                      len(on_failure)))
    failed_unit = on_failure[0]
    template = re.sub(r"@.*\.", "@.", failed_unit, count=1)
    if not os.path.isfile(os.path.join(units, template)):
        raise Failed("OnFailure=%s names no unit the package ships or README.md saves"
                     % failed_unit)

    names = [run_unit, run_unit.replace(".service", ".timer"), failed_unit]
    run = subprocess.run([analyze, "verify", "--man=no"] + names, capture_output=True,
                         env=dict(os.environ, SYSTEMD_UNIT_PATH=units + ":"))
    if run.returncode != 0 or run.stdout or run.stderr:
        raise Failed("systemd-analyze verify %s:\n%s%s" % (
            " ".join(names), run.stdout.decode(errors="replace"),
            run.stderr.decode(errors="replace")))

    # The failed unit's command line, with journalctl and mail standing in: mail gets the
    # journal of the failed run, with a subject, for root.
    tools = os.path.join(root, "bin")
    os.makedirs(tools)
    for tool in ("journalctl", "mail"):
        with open(os.path.join(tools, tool), "w") as out:
            out.write('#!/bin/sh\nprintf "%%s\\n" "$@" >"%s/%s.args"\n' % (root, tool) +
                      ('echo "the journal"\n' if tool == "journalctl"
                       else 'cat >"%s/mail.body"\n' % root))
        os.chmod(os.path.join(tools, tool), 0o755)
    start = command_line(unit_setting(os.path.join(units, template), "ExecStart"), failed_unit)
    run = subprocess.run(start, env={"PATH": tools + ":/usr/bin:/bin"}, cwd="/",
                         capture_output=True)
    journal, mail, body = (read(os.path.join(root, name)).decode()
                           if os.path.exists(os.path.join(root, name)) else None
                           for name in ("journalctl.args", "mail.args", "mail.body"))
    journal_words = journal.split("\n") if journal else []
    mail_words = mail.split("\n")[:-1] if mail else []
    if (run.returncode != 0 or "-u" not in journal_words
            or journal_words[journal_words.index("-u") + 1] != run_unit
            or body != "the journal\n" or len(mail_words) != 3 or mail_words[0] != "-s"
            or not mail_words[1].startswith("zelstat failed") or mail_words[2] != "root"):
        raise Failed("the unit run on failure (%s) gave journalctl %r, mail %r and the mail "
                     "%r (status %d)" % (" ".join(start), journal, mail, body, run.returncode))


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip().split("\n")[-1], file=sys.stderr)
        return 2
    binary, readme_path, service = (os.path.abspath(arg) for arg in sys.argv[1:])
    readme = Readme(readme_path)
    parts = [
        ("the cron line", lambda scratch: cron_part(readme, binary, scratch)),
        ("logrotate", lambda scratch: logrotate_part(readme, binary, scratch)),
        ("the timer's service", lambda scratch: timer_part(readme, binary, scratch, service)),
        ("the OnFailure= units", lambda scratch: units_part(readme, binary, scratch, service)),
    ]
    failed = ran = 0
    for name, part in parts:
        with tempfile.TemporaryDirectory(prefix="zelstat-recipes.") as scratch:
            try:
                part(scratch)
                ran += 1
                print("PASS %s" % name)
            except Skipped as reason:
                print("SKIP %s: %s" % (name, reason))
            except Failed as fault:
                ran += 1
                failed += 1
                print("FAIL %s: %s" % (name, fault))
    if failed:
        return 1
    return 0 if ran else SKIP


if __name__ == "__main__":
    sys.exit(main())
