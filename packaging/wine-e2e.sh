#!/usr/bin/env bash
# Runs the end-to-end cases with both builds of zelstat, the Linux program
# and zelstat.exe under wine, and checks that they agree: the same exit
# status, the same screen text, the same messages on standard error and the
# same directory afterwards, every file byte for byte (in the ranking pages
# the update stamps are masked, as the clock moves between the two runs).
#
# The cases: every folder of tests/golden (whose exit status must also be the
# expected one), every log of tests/real-logs with an empty database, and a
# few directories that exercise what differs between the systems (a lock
# file left by a killed run, file names outside ASCII), and the Windows
# package (cpack -G ZIP) unpacked: its zelstat.exe on its example directory,
# then the README's Windows set-up lines and its scheduled task's
# run-zelstat.cmd, as written, on a live log that grows between two runs.
#
# Then the real logs again in directories that keep the game history
# (history=on): both programs' ZELHIST.DB must give the same rows (compared
# by queries, not bytes, with the times of the runs left out), and zelstat
# check of each must agree.
#
# Needs cmake, make, g++, g++-mingw-w64-x86-64-posix (libz-mingw-w64-dev for the
# compressed logs), wine (wine64), sqlite3, and for SQLite's amalgamation
# (packaging/sqlite-mingw.sh) dpkg-dev and tcl. No
# display is needed. ZELSTAT_LINUX_BUILD_DIR (default build-deb) and
# ZELSTAT_WIN_BUILD_DIR (default build-win) name the build directories;
# ZELSTAT_KEEP=1 keeps the scratch directory even when everything passed.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
linux_build=${ZELSTAT_LINUX_BUILD_DIR:-$repo/build-deb}
win_build=${ZELSTAT_WIN_BUILD_DIR:-$repo/build-win}

cmake -S "$repo" -B "$linux_build" -DCMAKE_BUILD_TYPE=Release -DZELSTAT_TESTS=OFF >/dev/null
cmake --build "$linux_build" -j"$(nproc)" --target zelstat >/dev/null
# SQLite for zelstat.exe: the amalgamation made from Debian's source package.
"$repo/packaging/sqlite-mingw.sh" "$win_build/sqlite" >/dev/null
cmake -S "$repo" -B "$win_build" --toolchain "$repo/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DZELSTAT_TESTS=OFF \
  -DZELSTAT_SQLITE_SOURCE="$win_build/sqlite/sqlite3.c" >/dev/null
cmake --build "$win_build" -j"$(nproc)" --target zelstat >/dev/null
linux_bin=$linux_build/zelstat
exe=$win_build/zelstat.exe

# zelstat.exe must run from a folder of its own: only DLLs of Windows itself.
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
for dll in $dlls; do
  if ! grep -Eqix 'kernel32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+|advapi32|user32|ntdll' \
       <<<"${dll%.[dD][lL][lL]}"; then
    echo "wine-e2e: FAIL: zelstat.exe needs $dll beside it" >&2
    exit 1
  fi
done
echo "wine-e2e: zelstat.exe imports only $(tr '\n' ' ' <<<"$dlls")"

if command -v wine64 >/dev/null; then
  wine=$(command -v wine64)
elif [ -x /usr/lib/wine/wine64 ]; then
  wine=/usr/lib/wine/wine64
else
  wine=$(command -v wine)
fi
if command -v wineserver >/dev/null; then
  wineserver=$(command -v wineserver)
else
  wineserver=/usr/lib/wine/wineserver
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zelstat-wine.XXXXXX")
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
failures=0
finish() {
  "$wineserver" -k 2>/dev/null || true
  if [ "$failures" -eq 0 ] && [ "${ZELSTAT_KEEP:-0}" != 1 ]; then
    rm -rf "$work"
  else
    echo "wine-e2e: the runs are kept in $work"
  fi
}
trap finish EXIT

# One prefix for all runs, and one wine server kept up between them.
mkdir -p "$WINEPREFIX"
"$wineserver" -p
"$wine" wineboot --init >/dev/null 2>&1 || { echo "wine-e2e: FAIL: wineboot" >&2; exit 1; }
echo "wine-e2e: $("$wine" --version 2>/dev/null || echo wine) in $WINEPREFIX"

# The bytes of `file`, with every update stamp yyyy-mm-dd hh:mm:ss of a
# ranking page masked.
comparable() {
  case "$(basename "$1" | tr '[:upper:]' '[:lower:]')" in
    zelstat.htm | zelstat2.htm)
      LC_ALL=C sed -E 's/[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}/<stamp>/g' "$1" ;;
    *) cat "$1" ;;
  esac
}

# Standard error of a run in the directory DIR (Linux) or in the same
# directory as Windows names it under wine (Z:\tmp\...), with that directory
# masked, so that the notes that name it compare; CR LF line ends become LF.
masked_errors() {
  local file=$1 dir=$2
  local windows
  windows="Z:$(printf '%s' "$dir" | tr / '\\')"
  # Through the environment: awk -v would read the backslashes as escapes.
  tr -d '\r' <"$file" | UNIX_DIR=$dir WINDOWS_DIR=$windows LC_ALL=C awk '
    function mask(line, what, sep,   i) {
      while ((i = index(line, what sep)) > 0)
        line = substr(line, 1, i - 1) "<dir>/" substr(line, i + length(what sep))
      while ((i = index(line, what)) > 0)
        line = substr(line, 1, i - 1) "<dir>" substr(line, i + length(what))
      return line
    }
    { print mask(mask($0, ENVIRON["UNIX_DIR"], "/"), ENVIRON["WINDOWS_DIR"], "\\") }'
}

report() {
  echo "wine-e2e: FAIL $1: $2"
  failures=$((failures + 1))
}

# run_case NAME INPUT-DIR [EXPECTED-STATUS]
run_case() {
  local name=$1 input=$2 expected=${3:-}
  local dir=$work/cases/$name
  local before=$failures
  mkdir -p "$dir/linux" "$dir/windows"
  cp -r "$input/." "$dir/linux/"
  cp -r "$input/." "$dir/windows/"
  chmod -R u+w "$dir/linux" "$dir/windows"

  local linux_status=0 windows_status=0
  (cd "$dir/linux" && "$linux_bin" </dev/null >"$dir/linux.screen" 2>"$dir/linux.errors") ||
    linux_status=$?
  (cd "$dir/windows" && "$wine" "$exe" </dev/null >"$dir/windows.screen" \
    2>"$dir/windows.errors") || windows_status=$?

  [ "$linux_status" = "$windows_status" ] ||
    report "$name" "exit status $linux_status on Linux, $windows_status on Windows"
  [ -z "$expected" ] || [ "$windows_status" = "$expected" ] ||
    report "$name" "exit status $windows_status, the case expects $expected"
  # Windows writes the screen with CR LF line ends.
  cmp -s "$dir/linux.screen" <(tr -d '\r' <"$dir/windows.screen") ||
    report "$name" "the screens differ:
$(diff "$dir/linux.screen" <(tr -d '\r' <"$dir/windows.screen") | head -20)"
  cmp -s <(masked_errors "$dir/linux.errors" "$dir/linux") \
         <(masked_errors "$dir/windows.errors" "$dir/windows") ||
    report "$name" "standard error differs:
$(diff <(masked_errors "$dir/linux.errors" "$dir/linux") \
       <(masked_errors "$dir/windows.errors" "$dir/windows") | head -20)"

  local linux_files windows_files
  linux_files=$(find "$dir/linux" -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort)
  windows_files=$(find "$dir/windows" -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort)
  if [ "$linux_files" != "$windows_files" ]; then
    report "$name" "the directories hold different files:
$(diff <(echo "$linux_files") <(echo "$windows_files") | head -20)"
  else
    local file
    while IFS= read -r file; do
      [ -n "$file" ] || continue
      cmp -s <(comparable "$dir/linux/$file") <(comparable "$dir/windows/$file") ||
        report "$name" "$file differs: $(cmp <(comparable "$dir/linux/$file") \
          <(comparable "$dir/windows/$file") 2>&1 | head -1)"
    done <<<"$linux_files"
  fi
  if [ "$failures" -eq "$before" ] && [ "${ZELSTAT_KEEP:-0}" != 1 ]; then rm -rf "$dir"; fi
  cases=$((cases + 1))
}

cases=0
start=$SECONDS
for folder in "$repo"/tests/golden/*/; do
  name=$(basename "$folder")
  run_case "$name" "$folder/input" "$(cat "$folder/expected.status")"
done

# The real logs, each in a server directory with the example templates and
# an empty database.
templates=$repo/examples/server
[ -f "$templates/ZELHEAD.DAT" ] || templates=$repo/tests/golden/01-normal/input
for log in "$repo"/tests/real-logs/*.log; do
  name=real-$(basename "$log" .log)
  server=$work/inputs/$name
  mkdir -p "$server"
  cp "$log" "$server/ZEL.LOG"
  cp "$templates/ZELHEAD.DAT" "$templates/ZELFOOT.DAT" "$server/"
  printf ' 0\r\n 0\r\n 0\r\n 0\r\n' >"$server/GAME.DAT"
  run_case "$name" "$server"
done

# The real logs with the game history on: the same rows on both systems.
history_rows() {
  sqlite3 "$1/ZELHIST.DB" "
    SELECT 'run', id, version, games, log_bytes, whole_log, settled FROM runs;
    SELECT 'game', id, run, seq, end_offset, end_digest, counting, map, game_type, server,
           seconds, allies_score, axis_score, result FROM games ORDER BY id;
    SELECT 'player', id, hex(name), name_text FROM players ORDER BY id;
    SELECT 'line', game, line, player, team, score, ping, slot, outcome, new_record, kills,
           deaths, suicides, world_deaths, weapons FROM game_players ORDER BY game, line;
    SELECT 'weapon', number, name FROM weapons ORDER BY number;
    SELECT 'baseline', * FROM baseline_totals; SELECT 'after', * FROM run_totals;"
}
for log in "$repo"/tests/real-logs/*.log; do
  name=history-$(basename "$log" .log)
  dir=$work/cases/$name
  mkdir -p "$dir/linux" "$dir/windows"
  for side in linux windows; do
    cp "$log" "$dir/$side/ZEL.LOG"
    cp "$templates/ZELHEAD.DAT" "$templates/ZELFOOT.DAT" "$dir/$side/"
    printf ' 0\r\n 0\r\n 0\r\n 0\r\n' >"$dir/$side/GAME.DAT"
    printf 'history=on\r\n' >"$dir/$side/ZELCONF.DAT"
  done
  linux_status=0 windows_status=0
  (cd "$dir/linux" && "$linux_bin" </dev/null >/dev/null 2>&1) || linux_status=$?
  (cd "$dir/windows" && "$wine" "$exe" </dev/null >/dev/null 2>&1) || windows_status=$?
  if [ "$linux_status" != "$windows_status" ]; then
    report "$name" "exit status $linux_status on Linux, $windows_status on Windows"
  elif [ -f "$dir/linux/ZELHIST.DB" ] || [ -f "$dir/windows/ZELHIST.DB" ]; then
    if ! cmp -s <(history_rows "$dir/linux") <(history_rows "$dir/windows"); then
      report "$name" "the histories differ:
$(diff <(history_rows "$dir/linux") <(history_rows "$dir/windows") | head -20)"
    fi
    (cd "$dir/windows" && "$wine" "$exe" check </dev/null >/dev/null 2>&1) ||
      report "$name" "zelstat.exe check does not agree"
    (cd "$dir/linux" && "$linux_bin" check </dev/null >/dev/null 2>&1) ||
      report "$name" "zelstat check does not agree"
  fi
  cases=$((cases + 1))
done

# A killed run's lock file: the next run takes it and removes it.
server=$work/inputs/stale-lock
mkdir -p "$server"
cp -r "$repo/tests/golden/01-normal/input/." "$server/"
: >"$server/.zelstat.lock"
run_case stale-lock "$server" 0

# Names outside ASCII beside the server's files: listed, never opened.
server=$work/inputs/other-names
mkdir -p "$server"
cp -r "$repo/tests/golden/01-normal/input/." "$server/"
printf 'x\r\n' >"$server/caf$(printf '\303\251').txt"
printf 'x\r\n' >"$server/$(printf '\346\227\245\346\234\254').DAT"
run_case other-names "$server" 0

# The README's Windows steps, the indented command lines after "run zelstat
# in it from a command prompt:", run as written by wine's cmd in a batch
# file, with the package unpacked to C:\zelstat\ and the example log as the
# server's log C:\GameServer\logs\games.log. They must end with both pages.
readme_steps() {
  local drive=$WINEPREFIX/drive_c
  rm -rf "$drive/zelstat" "$drive/GameServer"
  mkdir -p "$drive/zelstat" "$drive/GameServer/logs"
  cp -r "$unpacked/." "$drive/zelstat/"
  cp "$unpacked/examples/server/ZEL.LOG" "$drive/GameServer/logs/games.log"
  local steps
  steps=$(awk '/run zelstat in it from a command prompt:/ { on = 1; next }
               on && /^    / { sub(/^    /, ""); print; seen = 1; next }
               on && seen { exit }' "$repo/README.md")
  if [ -z "$steps" ]; then
    report readme-steps "README.md has no Windows command lines after 'from a command prompt:'"
    return
  fi
  {
    echo "@echo off"
    while IFS= read -r line; do
      printf '%s\r\n' "$line"
      printf 'if errorlevel 1 exit /b 1\r\n'
    done <<<"$steps"
  } >"$drive/readme-steps.cmd"
  local status=0
  (cd "$work" && "$wine" cmd /c 'C:\readme-steps.cmd' </dev/null >"$work/readme-steps.out" 2>&1) ||
    status=$?
  cases=$((cases + 1))
  if [ "$status" != 0 ]; then
    report readme-steps "the README's Windows steps ended with status $status:
$(tr -d '\r' <"$work/readme-steps.out" | tail -20)"
  elif [ ! -f "$drive/GameServer/stats/zelstat.htm" ] ||
       [ ! -f "$drive/GameServer/stats/zelstat2.htm" ]; then
    report readme-steps "the README's Windows steps wrote no pages in C:\GameServer\stats"
  else
    echo "wine-e2e: the README's Windows steps ran as written ($(wc -l <<<"$steps") commands)"
    readme_task
  fi
}

# The server's log where it is (ZELCONF.DAT's log= with a drive letter and
# backslashes, no copy, no link): zelstat.exe on C:\GameServer\logs\games.log
# counts what the Linux program counts on a copy of it as ZEL.LOG, leaves the
# log as it was, and a second run on it counts nothing more.
named_log() {
  local drive=$WINEPREFIX/drive_c dir=$work/named-log
  rm -rf "$dir" "$drive/GameServer"
  mkdir -p "$dir/linux" "$dir/windows" "$drive/GameServer/logs"
  cp "$repo/tests/real-logs/urt434-public-server.log" "$drive/GameServer/logs/games.log"
  local side
  for side in linux windows; do
    cp "$templates/ZELHEAD.DAT" "$templates/ZELFOOT.DAT" "$dir/$side/"
    printf ' 0\r\n 0\r\n 0\r\n 0\r\n' >"$dir/$side/GAME.DAT"
  done
  cp "$drive/GameServer/logs/games.log" "$dir/linux/ZEL.LOG"
  printf 'teams=model\r\nlog=C:\\GameServer\\logs\\games.log\r\n' >"$dir/windows/ZELCONF.DAT"
  cases=$((cases + 1))
  local status=0
  (cd "$dir/linux" && "$linux_bin" </dev/null >/dev/null 2>&1) || status=$?
  (cd "$dir/windows" && "$wine" "$exe" </dev/null >"$dir/windows.screen" 2>"$dir/windows.errors") ||
    status=$?
  if [ "$status" != 0 ]; then
    report named-log "a run ended with status $status:
$(tr -d '\r' <"$dir/windows.screen" | tail -5; tr -d '\r' <"$dir/windows.errors" | head -5)"
    return
  fi
  cmp -s "$drive/GameServer/logs/games.log" "$dir/linux/ZEL.LOG" ||
    report named-log "the named log was changed"
  local file
  for file in $(cd "$dir/linux" && ls | grep -v -x ZEL.LOG); do
    cmp -s <(comparable "$dir/linux/$file") <(comparable "$dir/windows/$file") ||
      report named-log "$file differs from the Linux run's"
  done
  local before
  before=$(cat "$dir/windows/GAME.DAT")
  (cd "$dir/windows" && "$wine" "$exe" </dev/null >/dev/null 2>&1) ||
    report named-log "the second run failed"
  [ "$before" = "$(cat "$dir/windows/GAME.DAT")" ] ||
    report named-log "the second run counted the log again"
  echo "wine-e2e: log=C:\\GameServer\\logs\\games.log read in place"
}
named_log
# Game `i` as the server writes it: Ann and Bob play every game, a newcomer
# joins each one; the result changes from game to game.
server_game() {
  local i=$1
  printf '  0:00 InitGame: \\sv_hostname\\test\\g_gametype\\5\\mapname\\map%d\n' "$i"
  printf '  0:01 ClientUserinfoChanged: 0 n\\Ann\\t\\1\\model\\multi/allied_1\n'
  printf '  0:01 ClientUserinfoChanged: 1 n\\Bob\\t\\2\\model\\multi_axis_1\n'
  printf '  0:01 ClientUserinfoChanged: 2 n\\New%d\\t\\%d\\model\\multi_axis_1\n' \
    "$i" $((i % 2 + 1))
  printf '  5:00 Exit: Timelimit hit.\n'
  printf '  5:00 red:%d  blue:%d\n' $((i % 4)) $((i * 3 % 5))
  printf '  5:00 score: %d  ping: 50  client: 0 Ann\n' $((10 + i))
  printf '  5:00 score: %d  ping: 50  client: 1 Bob\n' $((7 - i))
  printf '  5:00 score: %d  ping: 50  client: 2 New%d\n' $((i % 3)) "$i"
  printf '  5:01 ShutdownGame:\n'
}

# The README's scheduled task, the indented lines after "Save this as
# `C:\zelstat\run-zelstat.cmd`" saved there as written, run twice by wine's
# cmd on the live log of the steps above with games appended before each run
# (schtasks, which only starts it, cannot run under wine). Each run must go
# through, leave the pages copied by robocopy to C:\inetpub\wwwroot\stats
# and count only the games new since the last: the database equals that of
# one Linux run over the log as it stands.
readme_task() {
  local drive=$WINEPREFIX/drive_c
  local task
  task=$(awk 'index($0, "Save this as `C:\\zelstat\\run-zelstat.cmd`") == 1 { on = 1; next }
              on && /^    / { sub(/^    /, ""); print; seen = 1; next }
              on && seen { exit }' "$repo/README.md")
  if [ -z "$task" ]; then
    report readme-task \
      "README.md has no lines after 'Save this as \`C:\\zelstat\\run-zelstat.cmd\`'"
    return
  fi
  while IFS= read -r line; do printf '%s\r\n' "$line"; done <<<"$task" \
    >"$drive/zelstat/run-zelstat.cmd"

  # Wine's robocopy may be a stub that copies nothing and fails: then the
  # task ends with the failure of its robocopy line, and only the rest is
  # checked.
  local robocopy=1
  mkdir -p "$drive/robocopy-probe/from"
  echo probe >"$drive/robocopy-probe/from/probe.txt"
  "$wine" robocopy 'C:\robocopy-probe\from' 'C:\robocopy-probe\to' probe.txt \
    </dev/null >/dev/null 2>&1 || true
  if [ ! -f "$drive/robocopy-probe/to/probe.txt" ]; then
    robocopy=0
    echo "wine-e2e: wine's robocopy copies nothing here: the copy of the pages to" \
      "C:\\inetpub\\wwwroot\\stats is not checked"
  fi
  rm -rf "$drive/robocopy-probe" "$drive/inetpub"

  local stats=$drive/GameServer/stats web=$drive/inetpub/wwwroot/stats
  local games first=0 last status before=$failures
  for games in 3 2; do
    last=$((first + games))
    for ((i = first; i < last; i++)); do server_game "$i"; done >>"$drive/GameServer/logs/games.log"
    first=$last
    status=0
    (cd "$work" && "$wine" cmd /c 'C:\zelstat\run-zelstat.cmd' </dev/null \
      >"$work/readme-task.out" 2>&1) || status=$?
    cases=$((cases + 1))
    if [ "$status" != $((1 - robocopy)) ]; then
      report readme-task "run-zelstat.cmd ended with status $status:
$(tr -d '\r' <"$work/readme-task.out" | tail -20)
$(tr -d '\r' <"$stats/last-run.txt" 2>/dev/null | tail -20)"
    fi
    grep -q 'Done\.' "$stats/last-run.txt" 2>/dev/null ||
      report readme-task "last-run.txt of run-zelstat.cmd holds no Done."

    # One Linux run over the log as it stands: the games counted once.
    local whole=$work/readme-task-whole
    rm -rf "$whole"
    mkdir -p "$whole"
    cp "$drive/GameServer/logs/games.log" "$whole/games.log"
    "$linux_bin" --init --teams=userinfo --log="$whole/games.log" "$whole/stats" >/dev/null 2>&1 &&
      (cd "$whole/stats" && "$linux_bin" </dev/null >/dev/null 2>&1) ||
      report readme-task "the Linux run over the whole log failed"
    local file differ=
    for file in $( (cd "$whole/stats" && ls GAME.DAT [0-9]*.DAT; cd "$stats" && ls [0-9]*.DAT) \
                   2>/dev/null | LC_ALL=C sort -u); do
      cmp -s "$whole/stats/$file" "$stats/$file" || differ="$differ $file"
    done
    [ -z "$differ" ] ||
      report readme-task "after $games more games these differ from one run over the log:$differ"

    if [ "$robocopy" = 1 ]; then
      for file in zelstat.htm zelstat2.htm zelstat.js site.css zelstat-status.json; do
        if [ -f "$stats/$file" ] || [ "$file" = zelstat.htm ] || [ "$file" = zelstat2.htm ] ||
           [ "$file" = zelstat.js ]; then
          cmp -s "$stats/$file" "$web/$file" ||
            report readme-task "robocopy left no copy of $file in C:\\inetpub\\wwwroot\\stats"
        fi
      done
    fi
  done

  # A run that fails ends the task with status 1 (the scheduled task's last
  # result) and leaves its error in last-run.txt; the pages served stay.
  local served
  served=$(cat "$web/zelstat.htm" 2>/dev/null || true)
  printf ' 5\r\n' >"$stats/GAME.DAT"
  server_game "$first" >>"$drive/GameServer/logs/games.log"
  status=0
  (cd "$work" && "$wine" cmd /c 'C:\zelstat\run-zelstat.cmd' </dev/null \
    >"$work/readme-task.out" 2>&1) || status=$?
  cases=$((cases + 1))
  [ "$status" = 1 ] || report readme-task "run-zelstat.cmd ended a failed run with status $status"
  grep -q 'Error 62' "$stats/last-run.txt" 2>/dev/null ||
    report readme-task "last-run.txt of a failed run holds no Error 62"
  [ "$served" = "$(cat "$web/zelstat.htm" 2>/dev/null || true)" ] ||
    report readme-task "a failed run changed the page served"
  [ "$failures" != "$before" ] ||
    echo "wine-e2e: the README's run-zelstat.cmd ran as written ($(wc -l <<<"$task") lines," \
      "2 runs and a failed one)"
}

# The Windows package as an operator unpacks it (to C:\zelstat\, which is
# the folder the zip's files go to: it has no top folder) and the README's
# Windows steps as written: --init of a statistics folder from the example
# files beside zelstat.exe, then a run in that folder.
rm -f "$win_build"/zelstat-*.zip
(cd "$win_build" && cpack -G ZIP >/dev/null)
zips=("$win_build"/zelstat-*.zip)
mkdir -p "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "${zips[0]}")
unpacked=$work/unpacked
if [ -f "$unpacked/zelstat.exe" ] && [ -f "$unpacked/README.md" ] &&
   [ -f "$unpacked/examples/server/ZELHEAD.DAT" ]; then
  exe=$unpacked/zelstat.exe
  run_case package-example "$unpacked/examples/server" 0
  readme_steps
else
  report package "$(basename "${zips[0]}") lacks zelstat.exe, README.md or examples/server at its top"
fi

echo "wine-e2e: $cases cases in $((SECONDS - start)) s, $failures differences"
[ "$failures" -eq 0 ] || exit 1
echo "wine-e2e: PASS"
