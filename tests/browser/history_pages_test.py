#!/usr/bin/env python3
"""The pages of the game history in headless Chromium, at 1280 and 390 px wide.

Two directories are run with the game history on (ZELCONF.DAT history=on, as
zelstat --init writes it):

- "example": a copy of examples/server set up with --init. Every page of the
  history (the latest games, the last days, the activity, each player page)
  is opened at a desktop width (1280) and a phone width (390, as a phone
  shows it), with its script and without: a screenshot of each goes to
  $ZELSTAT_ARTIFACTS; the page is no wider than the screen on the phone and
  its charts fit; each table is read back from the DOM and compared with
  what `zelstat export` says of the games (the latest games newest first,
  with their maps, results and team scores; each player's last games);
  every link of every page leads to a file that is there. On the ranking
  pages, with the script, each listed name is a link to the page of that
  player (whose heading is the name), the navigation shows the history's
  pages, and a player page shows his places.
- "hostile": players named with markup (<script>, <img onerror>), a double
  quote, an ampersand, a path (../), a name of 200 bytes cut by the log's
  line, case twins and bytes above 127, each with ten games: each player
  page's heading and the ranking tables' names show exactly the name, no
  element of a name's making is in any page, nothing ran.

Usage: history_pages_test.py [ZELSTAT_BINARY]
Exit status: 0 all checks passed, 1 a check failed, 77 Chromium is missing.
"""

import csv
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
from pages_test import (CheckFailed, EXAMPLE_DIR, REPO, SKIP, check, decode_name,  # noqa: E402
                        find_chromium, run_zelstat)

DESKTOP = (1280, 800)
PHONE = (390, 844)
HISTORY_PAGES = ["games.htm", "recent.htm", "activity.htm"]


def zelstat(binary, folder, *args):
    done = subprocess.run([binary, *args], cwd=folder, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120)
    check(done.returncode == 0, "zelstat %s: %s" % (" ".join(args), done.stderr.decode()))
    return done.stdout.decode("utf-8")


def exported(binary, folder, table):
    return list(csv.DictReader(io.StringIO(zelstat(binary, folder, "export", "--csv", table))))


def player_pages(folder):
    return sorted("players/" + name for name in os.listdir(os.path.join(folder, "players"))
                  if name.endswith(".htm"))


def open_page(browser, folder, name, size, scripts=True):
    page = browser.new_page(size[0], size[1], mobile=size == PHONE, scripts=scripts)
    page.goto("file://" + os.path.join(folder, name))
    if scripts:
        # The script loads the index of the player pages; wait for its look.
        for _ in range(100):
            if page.evaluate("document.documentElement.hasAttribute('data-index-checked')"):
                break
            page.evaluate("new Promise(r => setTimeout(r, 20))")
    return page


TABLES = """[...document.querySelectorAll('table')].map(t => ({id: t.id,
    rows: [...t.tBodies[0].rows].map(r => [...r.cells].map(c => c.textContent))}))"""
LINKS = "[...document.querySelectorAll('a[href]')].map(a => a.href)"


def check_links_resolve(page, label):
    for href in page.evaluate(LINKS):
        url = urllib.parse.urlparse(href)
        check(url.scheme == "file", "%s: a link leaves the folder: %s" % (label, href))
        path = urllib.parse.unquote(url.path)
        check(os.path.isfile(path), "%s: a link leads to nothing: %s" % (label, href))


def check_fits(page, label):
    fit = page.evaluate("""({page: document.documentElement.scrollWidth, screen: innerWidth,
        charts: [...document.querySelectorAll('svg')].map(s => s.getBoundingClientRect().right),
        labelled: [...document.querySelectorAll('svg')].every(
            s => s.getAttribute('role') === 'img' && s.getAttribute('aria-label') &&
                 s.querySelector('title') && s.querySelector('desc'))})""")
    check(fit["page"] <= fit["screen"] + 1,
          "%s: the page is %d px wide on a screen of %d" % (label, fit["page"], fit["screen"]))
    check(all(right <= fit["screen"] + 1 for right in fit["charts"]),
          "%s: a chart is wider than the screen: %r" % (label, fit["charts"]))
    check(fit["labelled"], "%s: a chart without its text alternative" % label)


def shoot(page, artifacts, label, shots):
    target = os.path.join(artifacts, "history-%s.png" % label.replace("/", "-"))
    page.screenshot(target)
    shots.append(target)


def case_example(binary, browser, work, artifacts):
    folder = os.path.join(work, "example")
    shutil.copytree(EXAMPLE_DIR, folder)
    zelstat(binary, folder, "--init", "--history=on")
    run_zelstat(binary, folder)
    games = exported(binary, folder, "games")
    lines = exported(binary, folder, "game-players")
    results = {"allies": "Allies won", "axis": "Axis won", "draw": "Draw"}
    shots = []
    names = {}  # page -> the player's name as the heading shows it
    for name in HISTORY_PAGES + player_pages(folder):
        for size in (DESKTOP, PHONE):
            label = "%s-%d" % (name, size[0])
            page = open_page(browser, folder, name, size)
            shoot(page, artifacts, label, shots)
            check_fits(page, label)
            check_links_resolve(page, label)
            tables = page.evaluate(TABLES)
            if name == "games.htm":
                rows = tables[0]["rows"]
                newest = list(reversed(games))[:50]
                check(len(rows) == len(newest), "%s: %d rows for %d games" % (
                    label, len(rows), len(newest)))
                for row, game in zip(rows, newest):
                    check(row[1].startswith(game["map"]) and row[3] == results[game["result"]]
                          and float(row[4]) == float(game["allies_score"])
                          and float(row[5]) == float(game["axis_score"]),
                          "%s: row %r for game %r" % (label, row, game))
            if name.startswith("players/"):
                heading = page.evaluate("document.querySelector('h1').textContent")
                names[name] = heading
                mine = [line for line in lines if line["name"] == heading]
                last = [t for t in tables if t["id"] == "zelstat-last-games"][0]["rows"]
                wanted = [{"win": "Win", "loss": "Loss"}.get(line["outcome"], "\u2013")
                          for line in reversed(mine)][:20]
                check([row[4] for row in last] == wanted,
                      "%s: results %r, the history's %r" % (label, [r[4] for r in last], wanted))
                places = page.evaluate(
                    "(document.getElementById('zelstat-place-text') || {}).textContent")
                check(places and ("place" in places or "Not listed" in places),
                      "%s: no places shown: %r" % (label, places))
            page.close()
        # Without script the page is the same.
        bare = open_page(browser, folder, name, DESKTOP, scripts=False)
        check(bare.evaluate(TABLES) == tables,
              "%s: the tables differ without script" % name)
        check_links_resolve(bare, name + " without script")
        bare.close()
    # The ranking pages: each listed name a link to its player's page.
    for ranking in ("zelstat.htm", "zelstat2.htm"):
        for size in (DESKTOP, PHONE):
            label = "%s-%d" % (ranking, size[0])
            page = open_page(browser, folder, ranking, size)
            shoot(page, artifacts, label, shots)
            cells = page.evaluate("""[...document.getElementById('zelstat-table').tBodies[0].rows]
                .map(r => {const a = r.cells[0].querySelector('a.player');
                           return [r.cells[0].textContent, a ? a.href : null]})""")
            check(cells, "%s: nobody listed" % label)
            for text, href in cells:
                check(href is not None, "%s: %r is no link" % (label, text))
                target = os.path.relpath(urllib.parse.unquote(urllib.parse.urlparse(href).path),
                                         folder)
                check(names.get(target) == text,
                      "%s: %r links to %s, the page of %r" % (label, text, target,
                                                             names.get(target)))
            shown = page.evaluate("""[...document.querySelectorAll('[data-history-page]')]
                .filter(a => !a.hidden && a.offsetParent !== null).length""")
            # The last days, the latest games, the activity and the page by skill.
            check(shown == 4, "%s: %d of the history's links shown" % (label, shown))
            check_links_resolve(page, label)
            page.close()
    return shots


HOSTILE = ["<script>window.hit=1</script>", "<img src=x onerror=window.hit=2>", "\"quote",
           "a&b", "../../etc", "W" * 200, "Bob", "bob", "Ren\xe9\xff"]


def hostile_log():
    lines = []
    for repeat in range(10):
        for i in range(0, len(HOSTILE), 2):
            pair = [(0, HOSTILE[i], 1)] + ([(1, HOSTILE[i + 1], 2)] if i + 1 < len(HOSTILE) else [])
            lines.append("  0:00 InitGame: \\sv_hostname\\<b>srv</b>\\g_gametype\\5\\mapname\\m<i>")
            for slot, name, team in pair:
                lines.append("  0:01 ClientUserinfoChanged: %d n\\%s\\t\\%d\\model\\%s" % (
                    slot, name, team, "multi/allied_1" if team == 1 else "multi_axis_1"))
            lines.append("  5:00 Exit: Timelimit hit.")
            lines.append("  5:00 red:1  blue:2")
            for slot, name, team in pair:
                lines.append("  5:00 score: %d  ping: 50  client: %d %s" % (3 - slot, slot, name))
            lines.append("  5:01 ShutdownGame:")
    return ("\n".join(lines) + "\n").encode("latin-1")


def case_hostile(binary, browser, work, artifacts):
    folder = os.path.join(work, "hostile")
    shutil.copytree(EXAMPLE_DIR, folder)
    os.remove(os.path.join(folder, "ZEL.LOG"))
    with open(os.path.join(folder, "GAME.DAT"), "wb") as f:
        f.write(b" 0\r\n 0\r\n 0\r\n 0\r\n")
    zelstat(binary, folder, "--init", "--history=on")
    with open(os.path.join(folder, "ZEL.LOG"), "wb") as f:
        f.write(hostile_log())
    run_zelstat(binary, folder)
    shots = []
    stored = {line["name"] for line in exported(binary, folder, "game-players")}
    headings = set()
    pages = HISTORY_PAGES + player_pages(folder) + ["zelstat.htm", "zelstat2.htm"]
    for name in pages:
        for size in (DESKTOP, PHONE):
            label = "hostile-%s-%d" % (name, size[0])
            page = open_page(browser, folder, name, size)
            if name in ("games.htm", "zelstat.htm") or name == player_pages(folder)[0]:
                shoot(page, artifacts, label, shots)
            check_fits(page, label) if not name.startswith("zelstat") else None
            state = page.evaluate("""({hit: window.hit || 0,
                made: document.querySelectorAll('main img, main i, main script').length +
                      [...document.querySelectorAll('b')].filter(
                          b => b.textContent === 'srv').length +
                      [...document.scripts].filter(
                          s => !/\/zelstat(-players)?\.js$/.test(s.src)).length,
                heading: document.querySelector('h1').textContent})""")
            check(state["hit"] == 0, "%s: a name's script ran" % label)
            check(state["made"] == 0, "%s: a name made %d elements" % (label, state["made"]))
            if name.startswith("players/"):
                headings.add(state["heading"])
            if name.startswith("zelstat"):
                cells = page.evaluate("""[...document.getElementById('zelstat-table')
                    .tBodies[0].rows].map(r => [r.cells[0].textContent,
                                                !!r.cells[0].querySelector('a.player')])""")
                check(cells and all(link for _, link in cells),
                      "%s: names without their links: %r" % (label, cells))
                check({text for text, _ in cells} <= stored,
                      "%s: names %r not as the history holds them" % (label, cells))
            check_links_resolve(page, label)
            page.close()
    check(headings == stored, "the player pages' headings %r, the names %r" % (
        sorted(headings), sorted(stored)))
    check(any(decode_name(b"Ren\xe9\xff", "windows-1252") == h for h in headings),
          "the name of bytes above 127 is not shown as the ranking pages show it")
    return shots


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("ZELSTAT_BINARY")
    if not binary:
        print("usage: history_pages_test.py ZELSTAT_BINARY")
        return 1
    chromium = find_chromium()
    if chromium is None:
        print("chromium is not installed: skipped")
        return SKIP
    artifacts = os.environ.get("ZELSTAT_ARTIFACTS", os.path.join(REPO, "build", "artifacts"))
    failed = 0
    cases = [("example", case_example), ("hostile", case_hostile)]
    with tempfile.TemporaryDirectory(prefix="zelstat-history-pages-") as work:
        with cdp.Browser(chromium) as browser:
            for name, case in cases:
                try:
                    shots = case(binary, browser, work, artifacts)
                    print("case %s: ok (%d screenshots in %s)" % (name, len(shots), artifacts))
                except (CheckFailed, cdp.BrowserError) as e:
                    failed += 1
                    print("case %s: FAILED: %s" % (name, e))
    print("history_pages_test: %d of %d cases passed" % (len(cases) - failed, len(cases)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
