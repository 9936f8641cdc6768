#!/usr/bin/env python3
"""Writes examples/server/ZEL.LOG, the sample server log shipped with zelstat.

The log is made from a fixed seed, so running this script again gives the
same bytes. It holds fourteen complete games of the same small crowd of
players (enough for several of them to reach the 10 games and the 10 wins a
player needs to be listed on the pages), one game broken off by a map vote,
a warm-up that the server restarted before it ended, and the chatter that a
server writes between games.

Every line has the game clock in columns 1 to 7 ("%3d:%02d ") and the event
from column 8 on, and ends in LF. The clock starts again at 0:00 with each
game. Lines are kept well under 75 characters where the program reads them:
in a ClientUserinfoChanged line the model text ("multi/" for Allies,
"multi_" for Axis) stands within the first 67 characters.

Usage: make_example_log.py [OUTPUT]   (default: server/ZEL.LOG beside this file)
"""

import os
import random
import re
import sys

SEED = 20030704

# (name as the player wrote it, colour codes and all; usual client slot)
# The names are bytes: one holds 0xE9, written by a player whose system uses
# a Western code page.
PLAYERS = [
    (b"^1Alice", 0),
    (b"^4Cedar^7", 1),
    (b"Bob", 2),
    (b"Oak&Ash", 3),
    (b"<Ghost>", 4),
    (b"^3Krieger", 5),
    (b"Ren\xe9", 6),
    (b"Lt. Elm", 7),
    (b"^2Doc^7", 8),
    (b"Nils", 9),
]

# Alice, Cedar and Doc play as a squad and are on the same side in every game.
SQUAD = [b"^1Alice", b"^4Cedar^7", b"^2Doc^7"]

MAPS = ["harbour", "bridge", "wharf", "forest", "marsh", "orchard"]
WEAPONS = ["weapon_rifle", "weapon_smg", "weapon_grenade", "weapon_pistol", "weapon_sniper"]
MEANS = ["MOD_RIFLE", "MOD_SMG", "MOD_GRENADE", "MOD_PISTOL", "MOD_SNIPER", "MOD_KNIFE"]
CHAT = [
    b"gg", b"nice shot", b"lag!", b"cover the bridge", b"who took the truck?",
    b"brb", b"rush the flag", b"medic please", b"lol", b"defend!",
]
BETWEEN = [b"next map anyone?", b"thanks for the games", b"gg all", b"see you tomorrow"]


class Log:
    def __init__(self):
        self.lines = []
        self.seconds = 0

    def at(self, seconds):
        self.seconds = max(self.seconds, seconds)

    def tick(self, rng, low, high):
        self.seconds += rng.randint(low, high)

    def put(self, event):
        clock = b"%3d:%02d " % (self.seconds // 60, self.seconds % 60)
        self.lines.append(clock + event)


def userinfo(slot, name, team):
    model = b"multi/allied_%d" % (slot % 4 + 1) if team == 1 else b"multi_axis_%d" % (slot % 4 + 1)
    t = b"1" if team == 1 else b"2"
    return b"ClientUserinfoChanged: %d n\\%s\\t\\%s\\model\\%s\\hmodel\\%s\\c1\\4" % (
        slot, name, t, model, model)


def init_game(mapname):
    return (b"InitGame: \\sv_hostname\\Friday Night Front\\g_gametype\\5\\mapname\\"
            + mapname.encode() + b"\\sv_maxclients\\16\\timelimit\\15")


def between(log, rng):
    log.tick(rng, 2, 6)
    log.put(b"-" * 60)
    if rng.random() < 0.6:
        log.tick(rng, 1, 4)
        log.put(b"say: " + rng.choice([p for p, _ in PLAYERS]) + b": " + rng.choice(BETWEEN))


def play(log, rng, mapname, roster, complete=True):
    """Writes a game up to its end of play; roster: (name, slot, team) for
    each player. Returns the kills of each player by name."""
    log.seconds = 0
    log.put(init_game(mapname))
    for name, slot, team in roster:
        log.tick(rng, 0, 3)
        log.put(b"ClientConnect: %d" % slot)
        log.put(userinfo(slot, name, team))
        log.tick(rng, 0, 2)
        log.put(b"ClientBegin: %d" % slot)
    kills = {name: 0 for name, _, _ in roster}
    events = rng.randint(32, 44) if complete else rng.randint(6, 10)
    for _ in range(events):
        log.tick(rng, 5, 30)
        roll = rng.random()
        if roll < 0.7:
            killer = rng.choice(roster)
            victims = [p for p in roster if p[2] != killer[2]]
            victim = rng.choice(victims)
            means = rng.randrange(len(MEANS))
            log.put(b"Kill: %d %d %d: %s killed %s by %s" % (
                killer[1], victim[1], means + 4, killer[0], victim[0], MEANS[means].encode()))
            kills[killer[0]] += 1
        elif roll < 0.85:
            who = rng.choice(roster)
            log.put(b"Item: %d %s" % (who[1], rng.choice(WEAPONS).encode()))
        else:
            who = rng.choice(roster)
            log.put(b"say: " + who[0] + b": " + rng.choice(CHAT))
    if not complete:
        return kills
    log.at(15 * 60)
    log.put(b"Exit: Timelimit hit.")
    return kills


def finish(log, rng, roster, kills, axis_score, allies_score):
    log.put(b"red:%d  blue:%d" % (axis_score, allies_score))
    log.tick(rng, 0, 1)
    ranked = sorted(roster, key=lambda p: (-kills[p[0]], p[1]))
    for name, slot, _ in ranked:
        ping = 30 + (slot * 37 + kills[name] * 11) % 170
        log.put(b"score: %d  ping: %d  client: %d %s" % (kills[name], ping, slot, name))
    log.tick(rng, 1, 3)
    log.put(b"ShutdownGame:")


def make_log():
    rng = random.Random(SEED)
    log = Log()
    slots = dict(PLAYERS)
    log.put(b"say: server restarted")
    between(log, rng)
    outcomes = ["squad"] * 11 + ["other"] * 2 + ["draw"]
    rng.shuffle(outcomes)
    for game_no, outcome in enumerate(outcomes):
        # Bob, Oak&Ash, <Ghost> and Krieger almost never miss a game; the
        # others drop in now and then.
        others = [p for p, _ in PLAYERS if p not in SQUAD]
        regulars = others[:4]
        casuals = others[4:]
        present = [p for p in regulars if rng.random() < 0.93]
        present += [p for p in casuals if rng.random() < 0.45]
        squad_team = rng.choice([1, 2])
        other_team = 3 - squad_team
        rng.shuffle(present)
        roster = [(p, slots[p], squad_team) for p in SQUAD]
        # Fill the squad's side up to half the players.
        half = (len(SQUAD) + len(present)) // 2
        for i, p in enumerate(present):
            team = squad_team if len(SQUAD) + i < half else other_team
            roster.append((p, slots[p], team))
        roster.sort(key=lambda p: p[1])
        mapname = MAPS[game_no % len(MAPS)]
        kills = play(log, rng, mapname, roster)
        win, lose = rng.randint(5, 9), rng.randint(1, 4)
        if outcome == "draw":
            squad_score = other_score = rng.randint(3, 6)
        elif outcome == "squad":
            squad_score, other_score = win, lose
        else:
            squad_score, other_score = lose, win
        axis = squad_score if squad_team == 2 else other_score
        allies = squad_score if squad_team == 1 else other_score
        finish(log, rng, roster, kills, axis, allies)
        between(log, rng)
        if game_no == 6:
            # A map vote breaks off the next game before any result, and the
            # voted map starts with a warm-up that the server restarts. The
            # warm-up's start line discards the broken-off game and is itself
            # dropped, so the warm-up is not kept either; the game after it
            # has a start line of its own and counts.
            next_map = MAPS[(game_no + 1) % len(MAPS)]
            roster = [(p, slots[p], 1 if i % 2 == 0 else 2)
                      for i, (p, _) in enumerate(PLAYERS[:6])]
            play(log, rng, "canal", roster, complete=False)
            log.tick(rng, 3, 9)
            log.put(b"say: " + PLAYERS[2][0] + b": vote map " + next_map.encode())
            log.tick(rng, 1, 3)
            log.put(b"ShutdownGame:")
            between(log, rng)
            log.seconds = 0
            log.put(init_game(next_map))
            log.tick(rng, 1, 4)
            log.put(b"Warmup:")
            log.tick(rng, 5, 20)
            log.put(b"ShutdownGame:")
            between(log, rng)
    for line in log.lines:
        check_line(line)
    return b"".join(line + b"\n" for line in log.lines)


def check_line(line):
    """Makes sure the program can read what a line is meant to say: it keeps
    75 characters of a line, and looks for the model text of a userinfo line
    in its first 67."""
    event = line[7:]
    if event.startswith((b"score:", b"red:")):
        assert len(line) <= 75, line
    if event.startswith(b"ClientUserinfoChanged:"):
        found = re.search(rb"multi[/_]", line)
        assert found and found.start() + 1 <= 67, line


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "server", "ZEL.LOG")
    with open(out, "wb") as f:
        f.write(make_log())


if __name__ == "__main__":
    main()
