#!/usr/bin/env python3
"""Opens zelstat's ranking pages in headless Chromium and checks what it shows.

Two server directories are run:

- "example": a copy of examples/server as shipped. Its pages must list
  players, every row must agree with the record file it came from, and a
  screenshot of the first page is saved for a person to look at.
- "names": the example templates with a database and a log whose players
  chose awkward names: markup and character references, commas, double
  quotes, a leading blank, colour codes and bytes above 127. Every cell of
  every row must show exactly what the player wrote (colour codes removed),
  the numbers must be those of a small model of the games, and the rows must
  come in ranking order.

The browser, not a string search, decides what the page holds: each page is
loaded with --dump-dom and the DOM it built is read back.

Usage: pages_test.py [ZELSTAT_BINARY]
  The program is taken from the argument, else from $ZELSTAT_BINARY.
  $ZELSTAT_ARTIFACTS names the folder for the screenshots (default:
  build/artifacts in the repository). $CHROMIUM may name the browser.
Exit status: 0 all checks passed, 1 a check failed, 77 Chromium is missing.
"""

import html.parser
import os
import re
import shutil
import subprocess
import sys
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EXAMPLE_DIR = os.path.join(REPO, "examples", "server")
SKIP = 77
HEADINGS = ["Name", "Games played", "Total score", "Wins", "Losses", "Axis games", "Allies games"]
LISTING_THRESHOLD = 10
STAMP = re.compile(r"\b\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\b")


class CheckFailed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise CheckFailed(message)


# --- Chromium -------------------------------------------------------------

def find_chromium():
    for candidate in (os.environ.get("CHROMIUM"), "chromium", "chromium-browser"):
        if candidate:
            path = shutil.which(candidate)
            if path:
                return path
    return None


def run_chromium(chromium, *args):
    """Runs headless Chromium with a fresh profile; returns its stdout bytes."""
    profile = tempfile.mkdtemp(prefix="zelstat-chromium-")
    command = [chromium, "--headless", "--disable-gpu", "--no-first-run",
               "--disable-background-networking", "--disable-component-update",
               "--disable-sync", "--disable-dev-shm-usage", "--hide-scrollbars",
               "--user-data-dir=" + profile]
    if os.geteuid() == 0:
        command.append("--no-sandbox")
    try:
        done = subprocess.run(command + list(args), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    if done.returncode != 0:
        raise CheckFailed("chromium exited with %d: %s" % (
            done.returncode, done.stderr.decode("utf-8", "replace")[-2000:]))
    return done.stdout


def dump_dom(chromium, page):
    out = run_chromium(chromium, "--dump-dom", "file://" + os.path.abspath(page))
    check(out.strip(), "chromium gave no DOM for %s" % page)
    return out.decode("utf-8")


def screenshot(chromium, page, target):
    os.makedirs(os.path.dirname(target), exist_ok=True)
    if os.path.exists(target):
        os.remove(target)
    run_chromium(chromium, "--screenshot=" + target, "--window-size=1024,768",
                 "file://" + os.path.abspath(page))
    check(os.path.getsize(target) > 0, "no screenshot written to %s" % target)


# --- Reading the DOM --------------------------------------------------------

class Page(html.parser.HTMLParser):
    """The parts of a dumped DOM the checks need: the charset, the text before
    the table, the column headings and, per data row, its cells. A cell keeps
    the text of each <font> in it, all of its text and the tags inside it."""

    def __init__(self, dom):
        super().__init__(convert_charrefs=True)
        self.charset = None
        self.lead_text = []
        self.headings = []
        self.rows = []
        self._stack = []
        self._in_table = False
        self._seen_table = False
        self._cell = None
        self._heading = None
        self._new_row = False
        self.feed(dom)
        self.close()

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "meta" and "charset" in attrs:
            self.charset = attrs["charset"].strip().lower()
        if tag == "table":
            self._in_table = self._seen_table = True
        elif self._in_table and tag == "tr":
            self._cell = None
            self._new_row = True
        elif self._in_table and tag == "th":
            self._heading = ""
        elif self._in_table and tag == "td":
            if self._new_row:
                self.rows.append([])
                self._new_row = False
            self._cell = {"fonts": [], "text": "", "tags": []}
            self.rows[-1].append(self._cell)
        elif self._cell is not None:
            self._cell["tags"].append(tag)
            if tag == "font":
                self._cell["fonts"].append("")
        if tag not in ("meta", "link", "br", "img", "input", "hr"):
            self._stack.append(tag)

    def handle_endtag(self, tag):
        while self._stack:
            if self._stack.pop() == tag:
                break
        if tag == "table":
            self._in_table = False
        elif tag == "td":
            self._cell = None
        elif tag == "th" and self._heading is not None:
            self.headings.append(self._heading.strip())
            self._heading = None

    def handle_data(self, data):
        if self._heading is not None:
            self._heading += data
        elif self._cell is not None:
            self._cell["text"] += data
            if "font" in self._stack[self._stack.index("td"):]:
                self._cell["fonts"][-1] += data
        elif (not self._seen_table and "body" in self._stack
              and not {"style", "script"} & set(self._stack)):
            self.lead_text.append(data)


def decode_name(raw, charset):
    """The text a browser shows for the bytes `raw` on a page of `charset`."""
    if charset in ("utf-8", "utf8"):
        return raw.decode("utf-8", "replace")
    # windows-1252, and the labels browsers read as it; its five unassigned
    # bytes become the C1 controls of the same code.
    return "".join(bytes([b]).decode("cp1252") if b not in (0x81, 0x8D, 0x8F, 0x90, 0x9D)
                   else chr(b) for b in raw)


# --- What a page should hold ----------------------------------------------

def number_text(n):
    """The program's text of a whole number: a sign blank when not negative."""
    return ("%d" % n) if n < 0 else (" %d" % n)


class Player:
    """One player record as numbers; `name` is bytes as stored."""

    def __init__(self, number, name, score, wins, losses, allies, axis):
        self.number, self.name = number, name
        self.score, self.wins, self.losses = score, wins, losses
        self.allies, self.axis = allies, axis

    def played(self):
        return self.wins + self.losses

    def cells(self, charset):
        """The text of the seven cells' <font>s, as the browser should show it."""
        return [decode_name(self.name, charset), number_text(self.played()), str(self.score),
                str(self.wins), str(self.losses), str(self.axis), str(self.allies)]


def ranked(players, key):
    listed = [p for p in players if key(p) >= LISTING_THRESHOLD]
    return sorted(listed, key=lambda p: (-key(p), p.number))


def check_page(chromium, path, players, label, key, expect_rows_at_least=1):
    """Loads one page and checks its headings and every row against `players`."""
    check(os.path.exists(path), "%s: page %s not written" % (label, os.path.basename(path)))
    page = Page(dump_dom(chromium, path))
    check(page.charset is not None, "%s: the page declares no charset" % label)
    check(page.headings == HEADINGS,
          "%s: column headings %r, expected %r" % (label, page.headings, HEADINGS))
    expected = ranked(players, key)
    check(len(expected) >= expect_rows_at_least,
          "%s: only %d players qualify; the case should list at least %d" % (
              label, len(expected), expect_rows_at_least))
    check(len(page.rows) == len(expected), "%s: %d rows shown, expected %d (%s)" % (
        label, len(page.rows), len(expected),
        ", ".join(decode_name(p.name, page.charset) for p in expected)))
    for index, (row, player) in enumerate(zip(page.rows, expected), start=1):
        where = "%s row %d (record %d)" % (label, index, player.number)
        check(len(row) == 7, "%s: %d cells, expected 7" % (where, len(row)))
        want = player.cells(page.charset)
        for column, (cell, text) in enumerate(zip(row, want)):
            what = "%s, column %r" % (where, HEADINGS[column])
            allowed = ["font"] if column == 0 else ["p", "font"]
            check(cell["tags"] == allowed,
                  "%s: elements %r inside the cell, expected %r (markup leaked from the "
                  "record?)" % (what, cell["tags"], allowed))
            check(cell["fonts"] == [text], "%s: shows %r, expected %r" % (
                what, cell["fonts"], text))
            check("\ufffd" not in text, "%s: the page's charset %r cannot show the bytes "
                  "%r" % (what, page.charset, player.name))
            check(cell["text"].strip() == text.strip(),
                  "%s: cell text %r holds more than its value %r" % (what, cell["text"], text))
    return page


def check_header(page, totals, label):
    """The text before the table holds the update stamp and the four totals
    (players, games, Allies score, Axis score), and no token is left."""
    lead = " ".join(page.lead_text)
    check(STAMP.search(lead), "%s: no update stamp before the table: %r" % (label, lead))
    check(not re.search(r"ZEL(UPD|PLA|GAM|ALS|AXS)", lead),
          "%s: a token was left in the header: %r" % (label, lead))
    words = lead.split()
    for what, value in zip(("players", "games", "Allies total", "Axis total"), totals):
        check(str(value) in words, "%s: the header does not show the %s %d: %r" % (
            label, what, value, lead))


def run_zelstat(binary, folder):
    done = subprocess.run([binary], cwd=folder, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    screen = done.stdout.decode("latin-1")
    check(done.returncode == 0, "zelstat exited with %d" % done.returncode)
    check("Done." in screen and "Error" not in screen,
          "zelstat did not finish cleanly:\n%s\n%s" % (screen, done.stderr.decode("latin-1")))
    return screen


def find_file(folder, name):
    """The file `name` in `folder`, in whatever letter case it was written."""
    for entry in os.listdir(folder):
        if entry.lower() == name.lower():
            return os.path.join(folder, entry)
    raise CheckFailed("%s not found in %s" % (name, folder))


def read_plain_record(folder, number):
    """A record file whose name line needs no quoting (the example's players)."""
    with open(find_file(folder, "%d.DAT" % number), "rb") as f:
        lines = f.read().split(b"\r\n")
    check(len(lines) >= 6, "record %d has %d lines" % (number, len(lines)))
    check(not lines[0].startswith(b'"'), "record %d: quoted name, not expected here" % number)
    values = [int(float(v.strip() or b"0")) for v in lines[1:6]]
    return Player(number, lines[0], *values)


# --- Case "example" ---------------------------------------------------------

def case_example(binary, chromium, work, artifacts):
    folder = os.path.join(work, "example")
    shutil.copytree(EXAMPLE_DIR, folder)
    run_zelstat(binary, folder)
    with open(find_file(folder, "GAME.DAT"), "rb") as f:
        totals = [int(float(v)) for v in f.read().split(b"\r\n")[:4]]
    players = [read_plain_record(folder, n) for n in range(1, totals[0] + 1)]
    page = check_page(chromium, os.path.join(folder, "zelstat.htm"), players,
                      "example zelstat.htm", Player.played, expect_rows_at_least=4)
    check_page(chromium, os.path.join(folder, "zelstat2.htm"), players,
               "example zelstat2.htm", lambda p: p.wins, expect_rows_at_least=2)
    check_header(page, totals, "example")
    target = os.path.join(artifacts, "example-page.png")
    screenshot(chromium, os.path.join(folder, "zelstat.htm"), target)
    return target


# --- Case "names" -----------------------------------------------------------

# Name as it stands in the log's score lines (colour codes and all), client
# slot, team (1 Allies, 2 Axis) and the games of the log the player is in.
# Games 0 to 9 are all complete and none is drawn.
ALL = range(10)
LOG_PLAYERS = [
    (b"^1<b>Bob&Co</b>", 3, 1, range(0, 10, 2)),
    (b"Smith, J", 4, 2, range(1, 10, 2)),
    (b"Ren^3\xe9e", 5, 1, range(0, 7)),
    (b'Joe "Ace" Lo', 6, 2, ALL),
    (b"x&lt;y & z>", 7, 1, ALL),
    (b"^1^2Two", 8, 2, ALL),
    (b"\x80uro \xfcber", 9, 1, ALL),
    (b" Spacey", 10, 2, ALL),
    (b'Tom, Dick & "H"', 11, 1, ALL),
    (b"Nine", 12, 2, range(9)),
]
# Records that are in the database before the run: (name, score, wins,
# losses, Allies games, Axis games). A name that holds a comma is written
# between double quotes, as text-item reading needs.
EXISTING = [
    (b"<b>Bob&Co</b>", 40, 8, 2, 6, 4),
    (b"Smith, J", 12, 2, 7, 3, 6),
    (b"Ren\xe9e", 25, 9, 2, 7, 4),
]
EXISTING_GAMES, EXISTING_ALLIES, EXISTING_AXIS = 25, 80, 75


def strip_colours(raw):
    out, p = bytearray(), 0
    while p < len(raw):
        if raw[p:p + 1] == b"^":
            p += 2
        if p < len(raw):
            out.append(raw[p])
        p += 1
    return bytes(out)


def team_scores(game):
    """(Allies score, Axis score) of a game: Allies win seven games of ten."""
    return (8, 3 + game % 3) if game % 10 not in (2, 5, 8) else (2, 6 + game % 2)


def player_score(slot, game):
    return (slot * 7 + game * 5) % 23 - 3


def names_log():
    """The log of the "names" case and the records the run should leave."""
    players = [Player(i + 1, name, score, wins, losses, allies, axis)
               for i, (name, score, wins, losses, allies, axis) in enumerate(EXISTING)]
    by_name = {p.name: p for p in players}
    lines = [b"  0:00 say: warming up", b"  0:02 " + b"-" * 60]
    allies_total, axis_total = EXISTING_ALLIES, EXISTING_AXIS
    for game in ALL:
        roster = [(raw, slot, team) for raw, slot, team, games in LOG_PLAYERS if game in games]
        lines.append(b"  0:00 InitGame: \\sv_hostname\\Name Test\\g_gametype\\5"
                     b"\\mapname\\yard%d" % game)
        for raw, slot, team in roster:
            model = b"multi/allied_2" if team == 1 else b"multi_axis_2"
            line = b"  0:%02d ClientUserinfoChanged: %d n\\%s\\t\\%d\\model\\%s\\hmodel\\%s" % (
                slot, slot, raw, team, model, model)
            # The program looks for the model text within the first 67 characters.
            assert 0 <= line.find(model) <= 66, line
            lines += [b"  0:%02d ClientConnect: %d" % (slot, slot), line]
        lines.append(b"  3:10 Kill: %d %d 7: %s killed %s by MOD_RIFLE" % (
            roster[0][1], roster[1][1], roster[0][0], roster[1][0]))
        lines.append(b"  4:20 say: %s: gg, \"all\"" % roster[-1][0])
        allies, axis = team_scores(game)
        allies_total += allies
        axis_total += axis
        lines.append(b" 15:00 red:%d  blue:%d" % (axis, allies))
        for raw, slot, team in roster:
            score = player_score(slot, game)
            lines.append(b" 15:01 score: %d  ping: 40  client: %d %s" % (score, slot, raw))
            name = strip_colours(raw)
            player = by_name.get(name)
            if player is None:
                player = Player(len(players) + 1, name, 0, 0, 0, 0, 0)
                players.append(player)
                by_name[name] = player
            player.score += score
            won = (allies > axis) == (team == 1)
            player.wins += won
            player.losses += not won
            player.allies += team == 1
            player.axis += team == 2
        lines += [b" 15:03 ShutdownGame:", b" 15:03 " + b"-" * 60]
    # Score and result lines are read whole, and the program keeps 75 characters.
    for line in lines:
        assert len(line) <= 75 or not re.match(rb".{7}(score|red)", line), line
    totals = (len(players), EXISTING_GAMES + len(ALL), allies_total, axis_total)
    return b"".join(line + b"\n" for line in lines), players, totals


def case_names(binary, chromium, work, artifacts):
    folder = os.path.join(work, "names")
    os.makedirs(folder)
    for template in ("ZELHEAD.DAT", "ZELFOOT.DAT"):
        shutil.copy(os.path.join(EXAMPLE_DIR, template), folder)
    log, players, totals = names_log()
    with open(os.path.join(folder, "ZEL.LOG"), "wb") as f:
        f.write(log)
    with open(os.path.join(folder, "GAME.DAT"), "wb") as f:
        f.write(("%s\r\n%s\r\n%s\r\n%s\r\n" % tuple(number_text(v) for v in (
            len(EXISTING), EXISTING_GAMES, EXISTING_ALLIES, EXISTING_AXIS))).encode())
    for number, (name, *values) in enumerate(EXISTING, start=1):
        line = b'"' + name + b'"' if b"," in name else name
        with open(os.path.join(folder, "%d.DAT" % number), "wb") as f:
            f.write(b"".join(v + b"\r\n" for v in [line] + [b"%d" % v for v in values]))
    run_zelstat(binary, folder)

    games = os.path.join(folder, "zelstat.htm")
    page = check_page(chromium, games, players, "names zelstat.htm", Player.played,
                      expect_rows_at_least=8)
    check_page(chromium, os.path.join(folder, "zelstat2.htm"), players, "names zelstat2.htm",
               lambda p: p.wins, expect_rows_at_least=2)
    check_header(page, totals, "names")
    target = os.path.join(artifacts, "names-page.png")
    screenshot(chromium, games, target)
    return target


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("ZELSTAT_BINARY")
    if not binary or not os.access(binary, os.X_OK):
        print("pages_test: give the zelstat program as argument or in ZELSTAT_BINARY "
              "(got %r)" % binary, file=sys.stderr)
        return 1
    binary = os.path.abspath(binary)
    chromium = find_chromium()
    if chromium is None:
        print("pages_test: skipped: no chromium on PATH (Debian package chromium)")
        return SKIP
    artifacts = os.path.abspath(os.environ.get("ZELSTAT_ARTIFACTS")
                                or os.path.join(REPO, "build", "artifacts"))
    failed = 0
    with tempfile.TemporaryDirectory(prefix="zelstat-pages-") as work:
        for name, case in (("example", case_example), ("names", case_names)):
            try:
                shot = case(binary, chromium, work, artifacts)
                print("case %s: ok (screenshot %s)" % (name, shot))
            except CheckFailed as e:
                failed += 1
                print("case %s: FAILED: %s" % (name, e))
    print("pages_test: %d of 2 cases passed" % (2 - failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
