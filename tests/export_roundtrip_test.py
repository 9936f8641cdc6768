#!/usr/bin/env python3
"""zelstat export read back as a tool reads it, for every golden case.

For the expected database of each case in tests/golden: `export --csv`
(players), `export --csv totals` and `export --json` are read with Python's
csv.DictReader and json module, as UTF-8. Both agree with each other, the
heading rows are the documented ones, every player has his row, names are
the records' bytes read as code page 1252, and the players each page lists,
in the order of their places, are the rows of that page as the run of the
case wrote it, with the places the pages' script numbers them by (equal key
cells share a place), and every player's place among all is his by the same
key. A database the export cannot read gives status 1 and nothing on
standard output.

Usage: export_roundtrip_test.py ZELSTAT_BINARY [GOLDEN_DIR]
"""
import csv
import html
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

PLAYER_FIELDS = ["number", "name", "score", "wins", "losses", "axis_games", "allies_games",
                 "games_played", "place_by_games", "place_by_wins", "place_among_all_by_games",
                 "place_among_all_by_wins"]
TOTALS_FIELDS = ["players", "games", "allies_score", "axis_score", "team_rule", "last_update"]
NAME_CELL = '<td bgcolor="#808080"><font size="1" color="#FFFFFF" face="Arial">'
VALUE_CELL = '<p align="center"><font face="Arial" size="1">'
# The key cell of each page: games played (the first value), wins (the third).
KEY_CELL = {"games": 0, "wins": 2}
# What zelstat.js removes from a cell's text (JavaScript's \s) before it
# reads the number; the browser drops NUL.
SCRIPT_SPACE = re.compile("[\t\n\v\f\r \xa0\ufeff\u1680\u2000-\u200a\u2028\u2029\u202f"
                          "\u205f\u3000\0]")
# The decimal number JavaScript's parseFloat takes from the front of a text.
SCRIPT_FLOAT = re.compile(r"[+-]?(Infinity|(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)")


def cp1252(data):
    # Python's cp1252 leaves five bytes undefined; zelstat gives them the
    # control characters of their codes, as Windows does.
    return "".join(bytes([b]).decode("cp1252") if b not in (0x81, 0x8D, 0x8F, 0x90, 0x9D)
                   else chr(b) for b in data)


def page_rows(path):
    """The rows of a page, in page order: the name and the six value cells'
    texts, as the browser reads them."""
    rows = []
    with open(path, "rb") as page:
        for line in page.read().split(b"\r\n"):
            if line.startswith(NAME_CELL.encode()) and line.endswith(b"</font></td>"):
                rows.append((html.unescape(cp1252(line[len(NAME_CELL):-len("</font></td>")])), []))
            elif rows and line.startswith(VALUE_CELL.encode()) and line.endswith(b"</font></p>"):
                rows[-1][1].append(html.unescape(cp1252(line[len(VALUE_CELL):-len("</font></p>")])))
    return rows


def script_number(text):
    """The number zelstat.js reads from a cell's text (numberOf)."""
    found = SCRIPT_FLOAT.match(SCRIPT_SPACE.sub("", text))
    return float(found.group(0)) if found else 0.0


def script_places(keys):
    """The places zelstat.js numbers rows by: a row whose key equals the one
    above shares its place."""
    places = []
    for i, key in enumerate(keys):
        places.append(places[-1] if i > 0 and key == keys[i - 1] else i + 1)
    return places


def export(binary, directory, *words):
    run = subprocess.run([binary, "export", *words, directory], capture_output=True)
    return run.returncode, run.stdout, run.stderr


def number(text):
    return float(text)


def check_case(binary, case, failures):
    expected = os.path.join(case, "expected")
    status = int(open(case + "/expected.status").read().strip())
    with tempfile.TemporaryDirectory() as scratch:
        directory = os.path.join(scratch, "stats")
        shutil.copytree(expected, directory)
        name = os.path.basename(case)

        def fail(message):
            failures.append(f"{name}: {message}")

        results = {w: export(binary, directory, *w.split()) for w in
                   ("--csv", "--csv totals", "--json")}
        codes = {w: r[0] for w, r in results.items()}
        if any(code != 0 for code in codes.values()):
            for words, (code, out, err) in results.items():
                if code != 1 or out != b"" or not err.startswith(b"zelstat: "):
                    fail(f"export {words}: status {code}, {len(out)} bytes out, error {err!r}")
            return "refused"
        players = list(csv.DictReader(io.StringIO(results["--csv"][1].decode("utf-8"),
                                                  newline="")))
        totals_reader = csv.DictReader(io.StringIO(results["--csv totals"][1].decode("utf-8"),
                                                   newline=""))
        totals = list(totals_reader)
        doc = json.loads(results["--json"][1].decode("utf-8"))
        player_reader = csv.DictReader(io.StringIO(results["--csv"][1].decode("utf-8"),
                                                   newline=""))
        if player_reader.fieldnames != PLAYER_FIELDS:
            fail(f"players heading {player_reader.fieldnames}")
        if totals_reader.fieldnames != TOTALS_FIELDS or len(totals) != 1:
            fail(f"totals table {totals_reader.fieldnames}, {len(totals)} rows")
            return "bad"
        if doc["export_version"] != 3 or doc["team_rule"] not in ("model", "userinfo"):
            fail(f"JSON head {doc['export_version']} {doc['team_rule']}")
        t = totals[0]
        for key in ("players", "games", "allies_score", "axis_score"):
            if number(t[key]) != doc["totals"][key]:
                fail(f"totals {key}: CSV {t[key]}, JSON {doc['totals'][key]}")
        if t["team_rule"] != doc["team_rule"] or t["last_update"] != (doc["last_update"] or ""):
            fail("totals team rule or last update differ between CSV and JSON")
        if len(players) != len(doc["players"]) or len(players) != int(number(t["players"])):
            fail(f"{len(players)} CSV rows, {len(doc['players'])} JSON players, "
                 f"{t['players']} in the totals")
            return "bad"
        for n, (row, player) in enumerate(zip(players, doc["players"]), start=1):
            record = open(os.path.join(directory, find_record(directory, n)), "rb").read()
            if int(row["number"]) != n or player["number"] != n:
                fail(f"record {n} numbered {row['number']} / {player['number']}")
            if row["name"] != player["name"]:
                fail(f"record {n}: CSV name {row['name']!r}, JSON {player['name']!r}")
            # A plain stored name (no quotes or commas, which the record
            # encodes) is the record's first line as code page 1252.
            first = record.split(b"\r\n")[0]
            if b'"' not in first and b"," not in first and \
                    cp1252(first).strip(" \t") != player["name"].strip(" \t"):
                fail(f"record {n}: name {player['name']!r}, the record holds {first!r}")
            for key in ("score", "wins", "losses", "axis_games", "allies_games",
                        "games_played"):
                if number(row[key]) != player[key]:
                    fail(f"record {n} {key}: CSV {row[key]}, JSON {player[key]}")
            if player["games_played"] != player["wins"] + player["losses"]:
                fail(f"record {n}: games played is not wins plus losses")
            for page in ("games", "wins"):
                place = player[f"place_by_{page}"]
                if (row[f"place_by_{page}"] or None) != (None if place is None else str(place)):
                    fail(f"record {n} place by {page}: CSV {row[f'place_by_{page}']!r}, "
                         f"JSON {place}")
                if player[f"listed_by_{page}"] != (place is not None):
                    fail(f"record {n}: listed_by_{page} does not match its place")
        for page in ("games", "wins"):
            # Among all: 1 plus the players of a greater key. The keys are
            # the values read from the records, as the script reads the
            # pages' cells where those hold whole numbers of up to seven
            # digits (number text shows them exactly).
            keys = [p["games_played" if page == "games" else "wins"] for p in doc["players"]]
            if all(k == int(k) and abs(k) < 1e7 for k in keys):
                for n, (key, player) in enumerate(zip(keys, doc["players"]), start=1):
                    want = 1 + sum(1 for other in keys if other > key)
                    if player[f"place_among_all_by_{page}"] != want:
                        fail(f"record {n} place among all by {page}: "
                             f"{player[f'place_among_all_by_{page}']}, expected {want}")
        if status == 0 and os.path.exists(os.path.join(expected, "zelstat.htm")):
            for page, file in (("games", "zelstat.htm"), ("wins", "zelstat2.htm")):
                listed = sorted((p for p in doc["players"] if p[f"place_by_{page}"] is not None),
                                key=lambda p: (p[f"place_by_{page}"], p["number"]))
                rows = page_rows(os.path.join(expected, file))
                if [p["name"] for p in listed] != [name for name, _ in rows]:
                    fail(f"the players listed by {page} are not the rows of {file}: "
                         f"{[p['name'] for p in listed][:5]} against {[r[0] for r in rows][:5]}")
                    continue
                places = [p[f"place_by_{page}"] for p in listed]
                shown = script_places([script_number(cells[KEY_CELL[page]]) for _, cells in rows])
                if places != shown:
                    fail(f"places by {page} {places}, the page shows {shown}")
        return "read"


def find_record(directory, n):
    for entry in os.listdir(directory):
        if entry.upper() == f"{n}.DAT":
            return entry
    raise FileNotFoundError(f"{n}.DAT")


def main():
    binary = sys.argv[1]
    golden = sys.argv[2] if len(sys.argv) > 2 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "golden")
    failures = []
    outcomes = {}
    for case in sorted(os.listdir(golden)):
        path = os.path.join(golden, case)
        if not os.path.exists(os.path.join(path, "expected", "GAME.DAT")):
            continue
        outcome = check_case(binary, path, failures)
        outcomes[outcome] = outcomes.get(outcome, 0) + 1
    for failure in failures:
        print("FAIL", failure)
    print(f"export round trip: {outcomes}, {len(failures)} failures")
    return 1 if failures or not outcomes.get("read") else 0


if __name__ == "__main__":
    sys.exit(main())
