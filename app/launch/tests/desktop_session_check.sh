#!/usr/bin/env bash
# The program on a real X server, driven by real key events: a find, a go-to, a second launch
# handing its file to the running window, and Ctrl+Q. The outcome is read from the program's log
# file. Usage: desktop_session_check.sh PROGRAM WORKDIR (run under xvfb-run).
set -euo pipefail
program=$1
work=$2
rm -rf "$work"
mkdir -p "$work/run"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR=$work/run
export QT_QPA_PLATFORM=xcb
export LC_ALL=C.UTF-8
log=$work/session.log

{
  echo "id,ville,montant"
  for i in $(seq 1 300); do
    case $((i % 3)) in 0) v=Lyon ;; 1) v=Paris ;; *) v=Nantes ;; esac
    echo "$i,$v,$((i * 7 % 101))"
  done
} > "$work/first.csv"
printf 'nom,age\nAna,31\nBo,45\n' > "$work/second.csv"

fail() {
  echo "desktop_session_check: $*" >&2
  echo "--- log:" >&2
  cat "$log" >&2 || true
  kill "$pid" 2>/dev/null || true
  exit 1
}
# Waits up to 30 s for a line matching $1 in the log.
wait_for_line() {
  for _ in $(seq 1 300); do
    grep -q -- "$1" "$log" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || fail "the program ended while waiting for: $1"
    sleep 0.1
  done
  fail "no log line: $1"
}

TARNIX_TABLES_RENDER_LOG=$log "$program" "$work/first.csv" > "$work/stdout.txt" 2>&1 &
pid=$!
wait_for_line "document ouvert"
window=$(xdotool search --sync --onlyvisible --name '^TarnixTables$' | head -n 1)
[[ -n "$window" ]] || fail "no window"
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"

# Go to line 250: the line's cell is selected, so the statistics command has a column.
xdotool key --clearmodifiers ctrl+l
sleep 0.3
xdotool type --delay 30 250
xdotool key Return
sleep 0.3
xdotool key --clearmodifiers ctrl+i
wait_for_line "stats colonne"
xdotool key Escape
sleep 0.3

xdotool key --clearmodifiers ctrl+f
sleep 0.3
xdotool type --delay 30 Lyon
xdotool key Return
wait_for_line "recherche « Lyon » colonne toutes : 100 lignes"

# A second launch hands its file to the running window and ends.
"$program" "$work/second.csv" > "$work/second.txt" 2>&1 || fail "the second launch failed"
wait_for_line "second.csv : 2 lignes"

xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
xdotool key --clearmodifiers ctrl+q
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "Ctrl+Q did not quit"
wait "$pid" || fail "the program ended with an error"
echo "desktop session: find, go-to, hand-over and quit all reached the program"
