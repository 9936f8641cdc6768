#!/usr/bin/env python3
"""Opens skill.htm, the page by skill of a directory with the game history,
in headless Chromium at a desktop width (1280) and a phone width (390), and
checks what it shows.

The directory is the example server with history=on and a log of a small
league: players with enough rated games (ranked), players with few
(provisional), and one with an awkward name (markup, a byte above 127).
Each table must hold exactly the players the history rates, with the
numbers the history holds, in the order of their scores; the page must not
be wider than the window and, on the phone, no cell out of sight; the
sentence that says what the rating is must be shown. Screenshots go to the
artifacts folder.

Usage: skill_test.py [ZELSTAT_BINARY]
Exit status: 0 all checks passed, 1 a check failed, 77 Chromium is missing.
"""

import os
import random
import shutil
import sqlite3
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
from pages_test import CheckFailed, EXAMPLE_DIR, REPO, SKIP, check, find_chromium  # noqa: E402

DESKTOP = (1280, 800)
PHONE = (390, 844)
# The regulars play most games; the visitors a game or two. The long name's
# userinfo line is cut at 75 characters before its model: he has no team,
# and is not rated.
REGULARS = [b"Ann", b"Bob", b"Carl", b"<i>Dee</i>", b"Ev\xe9lyne", b"Fay", b"Gus", b"Hal"]
VISITORS = [b"Ivo", b"Jo", b"TheQuiteLongNameOfAVisitor"]


def league_log():
    rng = random.Random(3)
    log = b""
    for g in range(30):
        players = rng.sample(REGULARS, 6)
        if g % 9 == 0:
            players[5] = VISITORS[(g // 9) % len(VISITORS)]
        red, blue = (1, 3) if rng.random() < 0.5 else (3, 1)
        log += b"  0:00 InitGame: \\sv_hostname\\league\\g_gametype\\5\\mapname\\m%d\n" % (g % 3)
        for slot, name in enumerate(players):
            model = b"multi/allied_1" if slot < 3 else b"multi_axis_1"
            log += b"  0:01 ClientUserinfoChanged: %d n\\%s\\t\\1\\model\\%s\n" % (slot, name, model)
        log += b"  5:00 Exit: Timelimit hit.\n  5:00 red:%d  blue:%d\n" % (red, blue)
        for slot, name in enumerate(players):
            log += b"  5:00 score: %d  ping: 40  client: %d %s\n" % (slot + 2, slot, name)
        log += b"  5:01 ShutdownGame:\n"
    return log


def make_dir(work):
    folder = os.path.join(work, "skill")
    shutil.copytree(EXAMPLE_DIR, folder)
    with open(os.path.join(folder, "ZEL.LOG"), "wb") as f:
        f.write(league_log())
    with open(os.path.join(folder, "ZELCONF.DAT"), "wb") as f:
        f.write(b"history=on\r\n")
    done = subprocess.run([os.environ["ZELSTAT_BINARY"]], cwd=folder, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
    check(done.returncode == 0, "zelstat failed: %s" % done.stderr.decode("utf-8", "replace"))
    return folder


def expected_rows(folder):
    """(name, score, mean, sigma, games) of each rated player as the page
    shows them, ranked and provisional, best score first."""
    db = sqlite3.connect(os.path.join(folder, "ZELHIST.DB"))
    rows = db.execute("SELECT p.name_text, r.mean, r.sigma, r.games FROM ratings r "
                      "JOIN players p ON p.id = r.player").fetchall()
    db.close()
    shown = [(name, mean - 3 * sigma, mean, sigma, games) for name, mean, sigma, games in rows]
    shown.sort(key=lambda r: (-r[1], r[0].encode("cp1252")))
    cells = lambda r: [r[0], "%.2f" % r[1], "%.2f" % r[2], "%.2f" % r[3], str(r[4])]
    return ([cells(r) for r in shown if r[4] >= 5], [cells(r) for r in shown if r[4] < 5])


SHOWN = """(() => {
  const rect = e => { const r = e.getBoundingClientRect();
                      return {left: r.left, right: r.right, width: r.width}; };
  const table = id => [...document.querySelectorAll('#' + id + ' tbody tr')].map(
      r => [...r.cells].slice(1).map(c => c.textContent));
  const rule = document.getElementById('skill-rule');
  return {
    width: innerWidth,
    pageWidth: document.documentElement.scrollWidth,
    ranked: table('skill-table'),
    provisional: table('provisional-table'),
    cells: [...document.querySelectorAll('td, th')].map(rect),
    rule: rule ? rule.textContent : '',
    ruleShown: rule ? rule.getBoundingClientRect().width > 0 : false,
    current: [...document.querySelectorAll('nav a[aria-current="page"]')].map(
        a => a.getAttribute('href')),
  };
})()"""


def check_page(browser, folder, size, label, ranked, provisional):
    page = browser.new_page(size[0], size[1], mobile=size == PHONE)
    page.goto("file://" + os.path.join(folder, "skill.htm"))
    shown = page.evaluate(SHOWN)
    check(shown["pageWidth"] <= shown["width"],
          "%s: the page is %d px wide in a %d px window" % (label, shown["pageWidth"],
                                                            shown["width"]))
    check(shown["ranked"] == ranked, "%s: ranked rows %r, expected %r" % (
        label, shown["ranked"], ranked))
    check(shown["provisional"] == provisional, "%s: provisional rows %r, expected %r" % (
        label, shown["provisional"], provisional))
    out = [c for c in shown["cells"] if c["right"] > shown["width"] + 0.5 or c["left"] < -0.5]
    check(not out, "%s: cells out of sight %r" % (label, out[:3]))
    check(shown["ruleShown"] and "mean" in shown["rule"] and "uncertaint" in shown["rule"],
          "%s: the rating is not explained: %r" % (label, shown["rule"]))
    check(shown["current"] == ["skill.htm"], "%s: current tab %r" % (label, shown["current"]))
    return page


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("ZELSTAT_BINARY")
    if not binary or not os.access(binary, os.X_OK):
        print("skill_test: give the zelstat program as argument or in ZELSTAT_BINARY",
              file=sys.stderr)
        return 1
    os.environ["ZELSTAT_BINARY"] = os.path.abspath(binary)
    chromium = find_chromium()
    if chromium is None:
        print("skill_test: skipped: no chromium on PATH (Debian package chromium)")
        return SKIP
    artifacts = os.path.abspath(os.environ.get("ZELSTAT_ARTIFACTS")
                                or os.path.join(REPO, "build", "artifacts"))
    with tempfile.TemporaryDirectory(prefix="zelstat-skill-") as work:
        try:
            folder = make_dir(work)
            ranked, provisional = expected_rows(folder)
            check(len(ranked) >= 6 and provisional, "the league rates %d and %d players" % (
                len(ranked), len(provisional)))
            with cdp.Browser(chromium) as browser:
                for size, name in ((DESKTOP, "desktop"), (PHONE, "phone")):
                    page = check_page(browser, folder, size, "skill.htm at %s width" % name,
                                      ranked, provisional)
                    page.screenshot(os.path.join(artifacts, "skill-%s.png" % name))
                    page.close()
        except (CheckFailed, cdp.BrowserError) as e:
            print("skill_test: FAILED: %s" % e)
            return 1
    print("skill_test: ok (screenshots in %s)" % artifacts)
    return 0


if __name__ == "__main__":
    sys.exit(main())
