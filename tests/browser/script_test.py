#!/usr/bin/env python3
"""The example pages in headless Chromium, with and without their script.

zelstat.js is progressive enhancement: without JavaScript a page is the table
zelstat wrote, in ranking order; with it the page says which ranking it is
(heading, title, active tab), numbers the places so that equal keys share a
place, sorts each column on a click, finds players by name and says when the
table is wider than the screen. Clicks and typing are real input events.

The server directories run through zelstat:

- "example": a copy of examples/server as shipped (ties on both pages);
- "crowd": a database with accented, long and markup names and ties;
- "empty": a first run in which nobody reaches the 10 games to be listed;
- "export": small databases with ties, whose places on each page are the
  places `zelstat export --json` gives.
- "status": a directory made with --init, served over HTTP on the loopback
  address, whose status file says the last run was done, failed (a line
  with its error and when), was done more than a day ago (a line that says
  so) or is not there (nothing); from the disk (file://) nothing is shown.

Both pages are checked at a desktop width (1024) and a phone width (390,
as a phone shows it): the four tiles in two rows of two on the phone, no
sideways scrolling of the page and every column, the key included, in
sight. Screenshots go to $ZELSTAT_ARTIFACTS (default build/artifacts).

Usage: script_test.py [ZELSTAT_BINARY]
Exit status: 0 all checks passed, 1 a check failed, 77 Chromium is missing.
"""

import datetime
import functools
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
from pages_test import (CheckFailed, EXAMPLE_DIR, HEADINGS, Player, REPO, SKIP,  # noqa: E402
                        check, decode_name, find_chromium, find_file, number_text, ranked,
                        read_plain_record, run_zelstat)

DESKTOP = (1024, 768)
PHONE = (390, 844)
PAGES = {
    "zelstat.htm": {"heading": "Most games played", "key": 1, "tab": 0, "rank": Player.played,
                    "export": "games"},
    "zelstat2.htm": {"heading": "Most wins", "key": 3, "tab": 1, "rank": lambda p: p.wins,
                     "export": "wins"},
}
NAME = 0


# --- Server directories ------------------------------------------------------

def example_dir(work):
    folder = os.path.join(work, "example")
    shutil.copytree(EXAMPLE_DIR, folder)
    run_zelstat_quietly(folder)
    with open(find_file(folder, "GAME.DAT"), "rb") as f:
        count = int(float(f.read().split(b"\r\n")[0]))
    return folder, [read_plain_record(folder, n) for n in range(1, count + 1)]


# (name, score, wins, losses, Allies games, Axis games): ties on games
# played (15) and on wins (12), a long name, markup, bytes above 127.
CROWD = [
    (b"Ren\xe9e", 40, 12, 3, 8, 7),
    (b"Bob", 55, 12, 5, 9, 8),
    (b"<b>Ann</b>", 30, 10, 5, 7, 8),
    (b"\xc9lodie", 61, 15, 0, 8, 7),
    (b"TheQuiteLongNameOfSomebody", 9, 3, 12, 7, 8),
    (b"Zo\xeb", 12, 9, 1, 5, 5),
    (b"Max", 5, 2, 3, 3, 2),
]

# One completed game of a newcomer, so that the run writes the pages.
ONE_GAME = (b"  0:00 InitGame: \\sv_hostname\\test\\g_gametype\\5\n"
            b"  0:01 ClientUserinfoChanged: 0 n\\Newcomer\\t\\1\\model\\multi/allied_1\n"
            b"  5:00 red:1  blue:3\n"
            b"  5:00 score: 4  ping: 50  client: 0 Newcomer\n"
            b"  5:01 ShutdownGame:\n")


def server_dir(work, name, records):
    folder = os.path.join(work, name)
    os.makedirs(folder)
    for template in ("ZELHEAD.DAT", "ZELFOOT.DAT", "zelstat.js"):
        shutil.copy(os.path.join(EXAMPLE_DIR, template), folder)
    with open(os.path.join(folder, "ZEL.LOG"), "wb") as f:
        f.write(ONE_GAME)
    games = sum(r[2] + r[3] for r in records) // 8
    with open(os.path.join(folder, "GAME.DAT"), "wb") as f:
        f.write(("%s\r\n%s\r\n 100\r\n 90\r\n" % (number_text(len(records)),
                                                   number_text(games))).encode())
    for number, (player, *values) in enumerate(records, start=1):
        with open(os.path.join(folder, "%d.DAT" % number), "wb") as f:
            f.write(b"".join(v + b"\r\n" for v in [player] + [b"%d" % v for v in values]))
    run_zelstat_quietly(folder)
    players = [Player(n, *r) for n, r in enumerate(records, start=1)]
    players.append(Player(len(records) + 1, b"Newcomer", 4, 1, 0, 1, 0))
    return folder, players


def run_zelstat_quietly(folder):
    run_zelstat(os.environ["ZELSTAT_BINARY"], folder)


# --- What the browser shows --------------------------------------------------

ROWS = """[...document.querySelectorAll('tbody tr')].map(r => ({
    cells: [...r.cells].map(c => c.textContent),
    hidden: r.getClientRects().length === 0,
    rank: r.cells[0].getAttribute('data-rank'),
    key: [...r.cells].map(c => c.classList.contains('key'))}))"""

LAYOUT = """(() => {
  const rect = e => { const r = e.getBoundingClientRect();
                      return {left: r.left, right: r.right, top: r.top, bottom: r.bottom}; };
  const board = document.querySelector('.board');
  const hint = document.getElementById('zelstat-hint');
  return {
    width: innerWidth,
    pageWidth: document.documentElement.scrollWidth,
    tiles: [...document.querySelectorAll('.tile')].map(rect),
    cells: [...document.querySelectorAll('tbody tr')].filter(r => !r.hidden)
             .map(r => [...r.cells].map(rect)),
    heads: [...document.querySelectorAll('thead th')].map(rect),
    boardScrolls: board.scrollWidth > board.clientWidth + 1,
    boardShown: getComputedStyle(board).display !== 'none',
    hint: hint ? !hint.hidden : null,
  };
})()"""


def rows_of(page):
    return page.evaluate(ROWS)


def cell_texts(rows):
    return [[c.strip() for c in row["cells"]] for row in rows]


def expected_cells(players, charset="windows-1252"):
    return [[c.strip() for c in p.cells(charset)] for p in players]


def places(players, key):
    """Competition ranking: equal keys share the place of the first."""
    result = []
    for i, player in enumerate(players):
        if i > 0 and key(player) == key(players[i - 1]):
            result.append(result[-1])
        else:
            result.append(str(i + 1))
    return result


def open_page(browser, folder, page_name, size, scripts=True):
    page = browser.new_page(size[0], size[1], mobile=size == PHONE, scripts=scripts)
    page.goto("file://" + os.path.join(folder, page_name))
    return page


# --- Checks ------------------------------------------------------------------

def check_without_script(browser, folder, page_name, listed, label):
    """Without JavaScript: the table as zelstat wrote it, nothing added."""
    page = open_page(browser, folder, page_name, DESKTOP, scripts=False)
    rows = rows_of(page)
    check(cell_texts(rows) == expected_cells(listed),
          "%s without script: rows %r, expected %r" % (label, cell_texts(rows),
                                                       expected_cells(listed)))
    added = page.evaluate("""({tools: document.querySelectorAll('.tools').length,
                               buttons: document.querySelectorAll('th button').length,
                               ranks: document.querySelectorAll('[data-rank]').length,
                               current: document.querySelectorAll('[aria-current]').length,
                               heading: document.getElementById('zelstat-heading').textContent,
                               headings: [...document.querySelectorAll('th')].map(
                                   t => t.textContent)})""")
    check(added["tools"] == 0 and added["buttons"] == 0 and added["ranks"] == 0
          and added["current"] == 0,
          "%s without script: something was added: %r" % (label, added))
    check(added["headings"] == HEADINGS, "%s without script: headings %r" % (
        label, added["headings"]))
    check(added["heading"] == "Server rankings", "%s without script: heading %r" % (
        label, added["heading"]))


def check_ranking_shown(page, page_name, listed, label):
    """Heading, title, active tab, places and key column; no cell changed."""
    info = PAGES[page_name]
    shown = page.evaluate("""({heading: document.getElementById('zelstat-heading').textContent,
                              title: document.title,
                              tabs: [...document.querySelectorAll('.tabs a[data-ranking]')].map(
                                  a => a.getAttribute('aria-current')),
                              sorted: [...document.querySelectorAll('thead th')].map(
                                  t => t.getAttribute('aria-sort')),
                              keyHead: [...document.querySelectorAll('thead th')].map(
                                  t => t.classList.contains('key'))})""")
    check(shown["heading"] == info["heading"], "%s: heading %r, expected %r" % (
        label, shown["heading"], info["heading"]))
    check(shown["title"].startswith(info["heading"]), "%s: title %r" % (label, shown["title"]))
    # The two ranking tabs (the page by skill's is one of the history's links).
    tabs = [None, None]
    tabs[info["tab"]] = "page"
    check(shown["tabs"] == tabs, "%s: tabs marked %r, expected %r" % (label, shown["tabs"], tabs))
    sorted_by = [None] * 7
    sorted_by[info["key"]] = "descending"
    check(shown["sorted"] == sorted_by, "%s: aria-sort %r" % (label, shown["sorted"]))
    check(shown["keyHead"] == [i == info["key"] for i in range(7)],
          "%s: key heading marks %r" % (label, shown["keyHead"]))
    rows = rows_of(page)
    check(cell_texts(rows) == expected_cells(listed),
          "%s: the script changed the rows: %r" % (label, cell_texts(rows)))
    want = places(listed, info["rank"])
    got = [row["rank"] for row in rows]
    check(got == want, "%s: places %r, expected %r" % (label, got, want))
    check(all(row["key"] == [i == info["key"] for i in range(7)] for row in rows),
          "%s: key column cells marked %r" % (label, [row["key"] for row in rows]))


def sort_value(cell, column):
    text = cell.strip()
    if column == NAME:
        return text
    try:
        return float(text)
    except ValueError:
        return 0.0


def check_sorting(page, listed, label):
    """Every column: the first click sorts it (numbers most first, names from
    A), the second turns it round; equal values keep the page's order."""
    start = expected_cells(listed)
    for column in range(7):
        for click, down in ((1, column != NAME), (2, column == NAME)):
            page.click("thead th:nth-child(%d) button" % (column + 1))
            got = cell_texts(rows_of(page))
            state = page.evaluate("document.querySelectorAll('thead th')[%d]"
                                  ".getAttribute('aria-sort')" % column)
            want_state = "descending" if down else "ascending"
            where = "%s: column %r, click %d" % (label, HEADINGS[column], click)
            check(state == want_state, "%s: aria-sort %r" % (where, state))
            if column == NAME:
                names = [row[NAME] for row in got]
                ordered = page.evaluate(
                    "(n => n.every((x, i) => i === 0 || (%s)))(%s)" % (
                        "n[i - 1].localeCompare(x) >= 0" if down else
                        "n[i - 1].localeCompare(x) <= 0", json.dumps(names)))
                check(ordered and sorted(got) == sorted(start),
                      "%s: names in order %r" % (where, names))
                continue
            indexed = list(enumerate(start))
            indexed.sort(key=lambda item: (-sort_value(item[1][column], column) if down
                                           else sort_value(item[1][column], column), item[0]))
            want = [row for _, row in indexed]
            check(got == want, "%s: rows %r, expected %r" % (where, got, want))
    # Back to the ranking: the key column, most first.
    key_column = [i for i, k in enumerate(rows_of(page)[0]["key"]) if k] if listed else []
    if key_column:
        page.click("thead th:nth-child(%d) button" % (key_column[0] + 1))
        if page.evaluate("document.querySelectorAll('thead th')[%d].getAttribute('aria-sort')"
                         % key_column[0]) != "descending":
            page.click("thead th:nth-child(%d) button" % (key_column[0] + 1))
        check(cell_texts(rows_of(page)) == start, "%s: the key column sorted again does not "
              "give the ranking back" % label)


def check_search(page, listed, searches, label):
    """Typing into the search shows the players whose names hold the text,
    letter case and accents left out, and says how many."""
    total = len(listed)
    for text, names in searches:
        page.type_text("#zelstat-search", text)
        rows = rows_of(page)
        shown = [row["cells"][NAME].strip() for row in rows if not row["hidden"]]
        everybody = [decode_name(p.name, "windows-1252") for p in listed]
        want = everybody if not text else [n for n in everybody if n in names]
        count = page.evaluate("document.querySelector('.tools .count').textContent")
        if not text:
            want_count = "%d players" % total
        elif not want:
            want_count = "No player matches \u201c%s\u201d." % text
        else:
            want_count = "%d of %d players" % (len(want), total)
        check(shown == want, "%s: search %r shows %r, expected %r" % (label, text, shown, want))
        check(count == want_count, "%s: search %r says %r, expected %r" % (
            label, text, count, want_count))


def check_layout(page, label, phone):
    layout = page.evaluate(LAYOUT)
    check(layout["pageWidth"] <= layout["width"], "%s: the page is %d px wide in a %d px "
          "window" % (label, layout["pageWidth"], layout["width"]))
    tops = sorted({round(t["top"]) for t in layout["tiles"]})
    lefts = sorted({round(t["left"]) for t in layout["tiles"]})
    if phone:
        check(len(layout["tiles"]) == 4 and len(tops) == 2 and len(lefts) == 2,
              "%s: the tiles are not two rows of two: tops %r, lefts %r" % (label, tops, lefts))
    else:
        check(len(tops) == 1 and len(lefts) == 4, "%s: the tiles are not in one row: tops %r" % (
            label, tops))
    # Every cell, the key column's included, in sight without scrolling
    # sideways; or else the hint says that the table scrolls.
    out_of_sight = [(r, c) for r, row in enumerate(layout["cells"]) for c, cell in enumerate(row)
                    if cell["right"] > layout["width"] + 0.5 or cell["left"] < -0.5]
    if layout["boardShown"]:
        check(layout["hint"] == layout["boardScrolls"],
              "%s: scroll hint shown %r, table scrolls %r" % (label, layout["hint"],
                                                              layout["boardScrolls"]))
        if phone:
            check(not out_of_sight, "%s: cells out of sight %r" % (label, out_of_sight[:5]))
    return layout


# --- Cases -------------------------------------------------------------------

def case_pages(browser, work, artifacts, name, make, searches):
    folder, players = make(work)
    shots = []
    for page_name, info in PAGES.items():
        listed = ranked(players, info["rank"])
        check(listed, "%s %s: nobody listed; the case needs players" % (name, page_name))
        label = "%s %s" % (name, page_name)
        check_without_script(browser, folder, page_name, listed, label)
        for size, width_name in ((DESKTOP, "desktop"), (PHONE, "phone")):
            where = "%s at %s width" % (label, width_name)
            page = open_page(browser, folder, page_name, size)
            check_ranking_shown(page, page_name, listed, where)
            if size == DESKTOP:
                check_export_places(page, folder, page_name, where)
            check_layout(page, where, size == PHONE)
            shots.append(page.screenshot(os.path.join(
                artifacts, "%s-%s-%s.png" % (name, width_name, page_name.split(".")[0]))))
            if size == DESKTOP:
                check_sorting(page, listed, where)
                check_search(page, listed, searches, where)
            else:
                check_search(page, listed, searches[:1], where)
                check_layout(page, where + " while searching", True)
                shots.append(page.screenshot(os.path.join(
                    artifacts, "%s-phone-%s-search.png" % (name, page_name.split(".")[0]))))
            page.close()
    # Between phone and desktop the table may be wider than its box: then
    # the hint says so.
    page = open_page(browser, folder, "zelstat.htm", (660, 800))
    check_layout(page, "%s at 660 px" % name, False)
    page.close()
    return shots


def case_empty(browser, work, artifacts):
    folder, players = server_dir(work, "empty", [])
    shots = []
    for page_name, info in PAGES.items():
        check(not ranked(players, info["rank"]), "empty: somebody is listed")
        for scripts in (False, True):
            page = open_page(browser, folder, page_name, DESKTOP, scripts=scripts)
            state = page.evaluate("""({
                board: getComputedStyle(document.querySelector('.board')).display,
                empty: getComputedStyle(document.getElementById('zelstat-empty')).display,
                text: document.getElementById('zelstat-empty').textContent,
                tools: document.querySelectorAll('.tools').length})""")
            label = "empty %s %s script" % (page_name, "with" if scripts else "without")
            check(state["board"] == "none" and state["empty"] != "none",
                  "%s: the table is shown or the message is not: %r" % (label, state))
            check(state["text"].startswith("Nobody is listed yet"), "%s: message %r" % (
                label, state["text"]))
            wanted = "won or lost 10 games" if info["key"] == 1 else "won 10 games"
            if scripts:
                check(wanted in state["text"] and state["tools"] == 0,
                      "%s: message %r, search bars %d" % (label, state["text"],
                                                          state["tools"]))
                shots.append(page.screenshot(os.path.join(
                    artifacts, "empty-desktop-%s.png" % page_name.split(".")[0])))
            page.close()
    return shots


# (name, wins line, losses line) of each record: the databases whose places
# the export is checked against, as the pages' script shows them.
EXPORT_DATABASES = {
    # Three tied at 10 games, then one at 9 the first page does not list.
    "three at 10 games, then one": [
        (b"Alder", b"6", b"4"), (b"Birch", b"10", b"0"), (b"Cedar", b"3", b"7"),
        (b"Dogwood", b"5", b"4"), (b"Hazel", b"0", b"0")],
    # Three tied at 12 wins (and games), then one at 10 wins.
    "three at 12 wins, then one": [
        (b"Ash", b"12", b"0"), (b"Beech", b"12", b"0"), (b"Larch", b"10", b"0"),
        (b"Cypress", b"12", b"0"), (b"Hazel", b"4", b"0")],
    # Games played above seven digits: 12345678 and 12345679 are both
    # " 1.234568E+07" on the page. Two wins lines that hold the same single-
    # precision value (the program lists them as equal), which the script
    # reads apart.
    "keys as the page shows them": [
        (b"Elm", b"12345678", b"0"), (b"Fir", b"12345670", b"9"), (b"Gum", b"10", b"2"),
        (b"Holly", b"10.000000001", b"1"), (b"Ivy", b"9", b"3")],
}


def export_places(folder):
    """The places `zelstat export --json` gives the players of `folder`."""
    done = subprocess.run([os.environ["ZELSTAT_BINARY"], "export", "--json", folder],
                          capture_output=True, timeout=60)
    check(done.returncode == 0, "export: status %d, %r" % (done.returncode, done.stderr))
    return json.loads(done.stdout.decode("utf-8"))["players"]


def check_export_places(page, folder, page_name, label):
    """The places the script shows beside the page's rows are the places the
    export gives those players, and the export places nobody else on it."""
    exported = {p["name"]: p for p in export_places(folder)}
    place = "place_by_" + PAGES[page_name]["export"]
    shown = [(row["cells"][NAME].strip(), row["rank"]) for row in rows_of(page)]
    want = [(name, str(exported[name][place])) for name, _ in shown]
    check(shown == want, "%s: the page shows %r, the export gives %r" % (label, shown, want))
    placed = sorted(name for name, p in exported.items() if p[place] is not None)
    check(placed == sorted(name for name, _ in shown),
          "%s: the export places %r, the page lists %r" % (label, placed, shown))
    return shown


def case_export(browser, work, artifacts):
    """Each page's places, as the script numbers its rows, are the export's
    places of those players; the players the page leaves out have none."""
    for number, (label, records) in enumerate(EXPORT_DATABASES.items()):
        folder = os.path.join(work, "export-%d" % number)
        os.makedirs(folder)
        for template in ("ZELHEAD.DAT", "ZELFOOT.DAT", "zelstat.js"):
            shutil.copy(os.path.join(EXAMPLE_DIR, template), folder)
        with open(os.path.join(folder, "ZEL.LOG"), "wb") as f:
            f.write(ONE_GAME)
        with open(os.path.join(folder, "GAME.DAT"), "wb") as f:
            f.write(("%s\r\n 0\r\n 0\r\n 0\r\n" % number_text(len(records))).encode())
        for n, (name, wins, losses) in enumerate(records, start=1):
            with open(os.path.join(folder, "%d.DAT" % n), "wb") as f:
                f.write(b"\r\n".join([name, b"0", wins, losses, b"0", b"0"]) + b"\r\n")
        run_zelstat_quietly(folder)
        for page_name in PAGES:
            page = open_page(browser, folder, page_name, DESKTOP)
            print("  %s, %s: places %r" % (label, page_name, check_export_places(
                page, folder, page_name, "export %s, %s" % (label, page_name))))
            page.close()
    return []
class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class Served:
    """A folder served over HTTP on the loopback address while in use."""

    def __init__(self, folder):
        handler = functools.partial(QuietHandler, directory=folder)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.url = "http://127.0.0.1:%d/" % self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()


# The status line as the script shows it, read once its look is over.
STATUS_SHOWN = """new Promise((done, failed) => {
  const started = Date.now();
  const look = () => {
    if (document.documentElement.hasAttribute('data-status-checked')) {
      const line = document.getElementById('zelstat-status');
      return done(line ? {text: line.textContent, children: line.children.length,
                          afterStamp: line.previousElementSibling ===
                                      document.querySelector('.stamp'),
                          heading: document.getElementById('zelstat-heading').textContent}
                       : {text: null,
                          heading: document.getElementById('zelstat-heading').textContent});
    }
    if (Date.now() - started > 20000) return failed(new Error('the status was never checked'));
    setTimeout(look, 20);
  };
  look();
})"""


def utc_text(time):
    return time.strftime("%Y-%m-%d %H:%M UTC")


def iso(time):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ")


def case_status(browser, work, artifacts):
    folder = os.path.join(work, "status")
    subprocess.run([os.environ["ZELSTAT_BINARY"], "--init", "--teams=model", folder], check=True,
                   stdout=subprocess.DEVNULL)
    with open(os.path.join(folder, "ZEL.LOG"), "wb") as f:
        f.write(ONE_GAME)
    run_zelstat_quietly(folder)
    status_path = os.path.join(folder, "zelstat-status.json")
    with open(status_path) as f:
        written = json.load(f)
    check(written["outcome"] == "done", "status: the run wrote %r" % written)
    now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    error = ("zelstat: Input past end of file (2.DAT): <b>2.DAT</b> holds fewer than the six "
             "lines of a player record; put it back from a backup é")
    failed_at = now - datetime.timedelta(hours=2)
    stale_at = now - datetime.timedelta(hours=50)
    states = [
        ("done", None, None),
        ("failed", dict(written, outcome="failed", exit_status=1, error=error,
                        ended=iso(failed_at), games_counted=0),
         "The last update of these pages failed at %s: %s" % (utc_text(failed_at), error)),
        ("stale", dict(written, ended=iso(stale_at), last_success=iso(stale_at)),
         "These pages were last updated at %s: zelstat has not run for 2 days." %
         utc_text(stale_at)),
        ("absent", None, None),
    ]
    shots = []
    with Served(folder) as served:
        for name, status, want in states:
            if name == "absent":
                os.remove(status_path)
            elif status is not None:
                with open(status_path, "w") as f:
                    json.dump(status, f, ensure_ascii=True)
            for page_name in PAGES:
                page = browser.new_page(*DESKTOP)
                page.goto(served.url + page_name)
                shown = page.evaluate(STATUS_SHOWN)
                label = "status %s %s" % (name, page_name)
                check(shown["text"] == want, "%s: the line is %r, expected %r" % (
                    label, shown["text"], want))
                check(shown["heading"] == PAGES[page_name]["heading"],
                      "%s: the rest of the script did not run: heading %r" % (
                          label, shown["heading"]))
                if want is not None:
                    check(shown["children"] == 0 and shown["afterStamp"],
                          "%s: the line holds markup or is not below the stamp: %r" % (
                              label, shown))
                    if page_name == "zelstat.htm":
                        shots.append(page.screenshot(os.path.join(
                            artifacts, "status-%s.png" % name)))
                page.close()
    # From the disk a failed run's status cannot be fetched: nothing shows,
    # and the rest of the script works.
    with open(status_path, "w") as f:
        json.dump(states[1][1], f)
    page = open_page(browser, folder, "zelstat.htm", DESKTOP)
    shown = page.evaluate(STATUS_SHOWN)
    check(shown["text"] is None and shown["heading"] == PAGES["zelstat.htm"]["heading"],
          "status from file://: %r" % shown)
    page.close()
    return shots


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("ZELSTAT_BINARY")
    if not binary or not os.access(binary, os.X_OK):
        print("script_test: give the zelstat program as argument or in ZELSTAT_BINARY",
              file=sys.stderr)
        return 1
    os.environ["ZELSTAT_BINARY"] = os.path.abspath(binary)
    chromium = find_chromium()
    if chromium is None:
        print("script_test: skipped: no chromium on PATH (Debian package chromium)")
        return SKIP
    artifacts = os.path.abspath(os.environ.get("ZELSTAT_ARTIFACTS")
                                or os.path.join(REPO, "build", "artifacts"))
    cases = [
        ("example", lambda b, w, a: case_pages(
            b, w, a, "example", example_dir,
            [("GHOST", ["<Ghost>"]), ("a", ["Cedar", "Alice", "Oak&Ash"]), ("zzz", []),
             ("", None)])),
        ("crowd", lambda b, w, a: case_pages(
            b, w, a, "crowd", lambda work: server_dir(work, "crowd", CROWD),
            [("renee", ["Ren\u00e9e"]), ("ELOD", ["\u00c9lodie"]), ("<b>", ["<b>Ann</b>"]),
             ("o", ["Bob", "\u00c9lodie", "TheQuiteLongNameOfSomebody", "Zo\u00eb"]),
             ("", None)])),
        ("empty", case_empty),
        ("export", case_export),
        ("status", case_status),
    ]
    failed = 0
    with tempfile.TemporaryDirectory(prefix="zelstat-script-") as work:
        with cdp.Browser(chromium) as browser:
            for name, case in cases:
                try:
                    shots = case(browser, work, artifacts)
                    print("case %s: ok (%d screenshots in %s)" % (name, len(shots), artifacts))
                except (CheckFailed, cdp.BrowserError) as e:
                    failed += 1
                    print("case %s: FAILED: %s" % (name, e))
    print("script_test: %d of %d cases passed" % (len(cases) - failed, len(cases)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
