#!/usr/bin/env python3
"""zelstat export read back as a tool reads it, for every golden case.

For the expected database of each case in tests/golden: `export --csv`
(players), `export --csv totals` and `export --json` are read with Python's
csv.DictReader and json module, as UTF-8. Both agree with each other, the
heading rows are the documented ones, every player has his row, names are
the records' bytes read as code page 1252, and the players each page lists,
in the order of their places, are the rows of that page as the run of the
case wrote it. A database the export cannot read gives status 1 and nothing
on standard output.

Usage: export_roundtrip_test.py ZELSTAT_BINARY [GOLDEN_DIR]
"""
import csv
import html
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile

PLAYER_FIELDS = ["number", "name", "score", "wins", "losses", "axis_games", "allies_games",
                 "games_played", "place_by_games", "place_by_wins"]
TOTALS_FIELDS = ["players", "games", "allies_score", "axis_score", "team_rule", "last_update"]
NAME_CELL = '<td bgcolor="#808080"><font size="1" color="#FFFFFF" face="Arial">'


def cp1252(data):
    # Python's cp1252 leaves five bytes undefined; zelstat gives them the
    # control characters of their codes, as Windows does.
    return "".join(bytes([b]).decode("cp1252") if b not in (0x81, 0x8D, 0x8F, 0x90, 0x9D)
                   else chr(b) for b in data)


def page_names(path):
    """The names of a page's rows, in page order."""
    names = []
    with open(path, "rb") as page:
        for line in page.read().split(b"\r\n"):
            if line.startswith(NAME_CELL.encode()) and line.endswith(b"</font></td>"):
                names.append(html.unescape(cp1252(line[len(NAME_CELL):-len("</font></td>")])))
    return names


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
        if doc["export_version"] != 2 or doc["team_rule"] not in ("model", "userinfo"):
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
        if status == 0 and os.path.exists(os.path.join(expected, "zelstat.htm")):
            for page, file in (("games", "zelstat.htm"), ("wins", "zelstat2.htm")):
                listed = sorted((p for p in doc["players"] if p[f"place_by_{page}"] is not None),
                                key=lambda p: p[f"place_by_{page}"])
                places = [p[f"place_by_{page}"] for p in listed]
                if places != list(range(1, len(listed) + 1)):
                    fail(f"places by {page} are not 1 to {len(listed)}: {places}")
                shown = page_names(os.path.join(expected, file))
                if [p["name"] for p in listed] != shown:
                    fail(f"the players listed by {page} are not the rows of {file}: "
                         f"{[p['name'] for p in listed][:5]} against {shown[:5]}")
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
