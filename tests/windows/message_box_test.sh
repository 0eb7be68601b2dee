#!/usr/bin/env bash
# The failure report as a person meets it: dbfshort.exe started the way
# Explorer starts it, with no standard output or error, under Wine on an X
# server of its own (Xvfb). For a copy that fails and for a dropped file, a
# window titled "dbfshort" must appear holding the report while the program
# waits, Enter must close it, and the program must then exit with the
# report's status. Screenshots of the boxes go to SHOTS_DIR. Where nobody
# would see a box (the console twin dbfshort.com, a window station without a
# display), no box may open and the exit status alone must tell.
# A long run (a table held by another program, HOLD_FILE_EXE, for a few
# seconds) shows the shell's progress window where a box may be shown: it
# must close when the run ends, and Cancel must stop the run with its
# copies whole, exit status 1 and no box; elsewhere it shows none.
#   message_box_test.sh DBFSHORT_EXE DBFSHORT_COM READ_MESSAGE_BOX_EXE \
#     START_WITHOUT_HANDLES_EXE SHOTS_DIR HOLD_FILE_EXE
# Exits 77 (a skip) when Xvfb, xdotool, ImageMagick or Wine is missing.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=wine_prefix.sh
source "$(dirname "$0")/wine_prefix.sh"
run_without_address_randomization "$@"

exe=$(realpath "$1")
twin=$(realpath "$2")
reader=$(realpath "$3")
starter=$(realpath "$4")
shots=$5
holder=$(realpath "$6")
for tool in Xvfb xdotool import wine wineserver; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (tests/install-deps.sh installs it)"
    exit 77
  fi
done

# Every wait is bounded, so that a missing window fails instead of hanging.
readonly WINDOW_SECONDS=60 EXIT_SECONDS=30 READ_SECONDS=20

work=$(mktemp -d "${TMPDIR:-/tmp}/dbfshort-box-XXXXXX")
xvfb_pid=
cleanup() {
  if [[ -n ${WINEPREFIX:-} ]]; then end_prefix_programs; fi
  if [[ -n $xvfb_pid ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Waits up to $1 seconds for the command after it to succeed.
within() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

windows_path() {
  local path
  path=$(realpath "$1")
  echo "Z:${path//\//\\}"
}

# An X server on a display nobody uses: Xvfb picks it and writes its number.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" \
  >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
display_known() { [[ -s $work/display ]]; }
within 20 display_known || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$(head -n 1 "$work/display")

export WINEPREFIX=$work/prefix WINEDEBUG=-all LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml="
make_prefix "$work/wineboot.log" || fail "no Wine prefix"
# With no window manager on the X server, Wine draws the title bars itself,
# so that the screenshots show them.
run_wine /dev/null /dev/null reg add 'HKCU\Software\Wine\X11 Driver' \
  /v Decorated /t REG_SZ /d N /f || fail "cannot turn Wine's window frames on"

box_window() { xdotool search --onlyvisible --name '^dbfshort$' 2>/dev/null; }
box_text() {
  wine "$reader" dbfshort 2>/dev/null </dev/null | tr -d '\r' >"$work/text"
}
# Starts the reader watching the window until its text holds $1, for at
# most READ_SECONDS, and leaves it in $watcher once it says it watches.
# Wine's own failed start (status 1, not a word) is tried again, twice.
watch_window_for() {
  local try
  watching() { grep -q '^watching' "$work/watch" || has_ended "$watcher"; }
  for try in 1 2 3; do
    wine "$reader" dbfshort "$1" "$READ_SECONDS" </dev/null >"$work/watch" \
      2>/dev/null &
    watcher=$!
    within "$READ_SECONDS" watching || fail "the window cannot be watched"
    if grep -q '^watching' "$work/watch"; then return; fi
    wait "$watcher" || true
  done
  fail "the window cannot be watched"
}
# The text the watcher read last.
watched_text() { tail -n +2 "$work/watch" | tr -d '\r'; }
# Alive and not a zombie (the program is not this script's child).
is_running() {
  local state
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1) &&
    [[ -n $state && $state != Z ]]
}
has_ended() { ! is_running "$1"; }

# Starts dbfshort.exe in folder $2 with the arguments after it, as a
# double-click or a drop does, and checks its box: a window titled dbfshort
# holding text that passes check_$1, a program that waits until Enter closes
# the box, and then exit status $3. Leaves the box's text in $work/text.
expect_box() {
  local name=$1 folder=$2 status=$3
  shift 3
  # start.exe hands the program no standard handles, as Explorer does, and
  # gives back its exit status.
  (cd "$folder" && run_wine "$work/$name.out" "$work/$name.err" \
    start /wait "$(windows_path "$exe")" "$@") &
  local run=$!

  within "$WINDOW_SECONDS" box_window >/dev/null ||
    fail "$name: no window titled dbfshort within ${WINDOW_SECONDS} s"
  local window
  window=$(box_window | head -n 1)
  within "$READ_SECONDS" box_text || fail "$name: the box's text cannot be read"
  "check_$name" || fail "$name: the box holds '$(cat "$work/text")'"
  echo "$name: the box says: $(cat "$work/text")"

  # The box is dbfshort.exe's own, and the program waits on it.
  local program
  program=$(xdotool getwindowpid "$window")
  grep -q 'dbfshort\.exe' "/proc/$program/cmdline" ||
    fail "$name: the box belongs to $(tr '\0' ' ' <"/proc/$program/cmdline")"
  sleep 1
  is_running "$program" && is_running "$run" ||
    fail "$name: the program ended with its box open"
  [[ -n $(box_window) ]] || fail "$name: the box closed by itself"
  mkdir -p "$shots"
  timeout 30 import -window "$window" "$shots/message-box-${name//_/-}.png" ||
    fail "$name: no screenshot"

  timeout 10 xdotool windowfocus --sync "$window" ||
    fail "$name: the box takes no focus"
  xdotool key Return
  within "$EXIT_SECONDS" has_ended "$program" ||
    fail "$name: dbfshort.exe still running ${EXIT_SECONDS} s after Enter"
  within "$EXIT_SECONDS" has_ended "$run" ||
    fail "$name: still running ${EXIT_SECONDS} s after Enter"
  local exit_status=0
  wait "$run" || exit_status=$?
  [[ -z $(box_window) ]] || fail "$name: the box is still open after Enter"
  ((exit_status == status)) ||
    fail "$name: exit status $exit_status after Enter, wanted $status"
  if grep -q 'dbfshort:' "$work/$name.out" "$work/$name.err"; then
    fail "$name: the report went to a standard handle as well"
  fi
}

# A copy that fails: a folder stands at the short name. The box must say
# exactly what standard error says when there is one.
data=$work/data
mkdir "$data"
printf 'table' >"$data/vornex42cas_01ca.dbf"
mkdir "$data/cas.dbf"
(cd "$data" && run_wine /dev/null "$work/console-report" "$exe") || true
console_report=$(tr -d '\r' <"$work/console-report")
[[ $console_report == "dbfshort: cannot copy 'vornex42cas_01ca.dbf' to '$(windows_path "$data")\\cas.dbf': "* ]] ||
  fail "unexpected report on standard error: $console_report"
# The box breaks a long report into lines, adding nothing else.
check_copy_failure() { [[ $(tr -d '\r\n' <"$work/text") == "$console_report" ]]; }
expect_box copy_failure "$data" 1
[[ $(ls -A "$data" | tr '\n' ' ') == "cas.dbf vornex42cas_01ca.dbf " ]] ||
  fail "copy_failure: the folder holds $(ls -A "$data")"

# A file dropped on the program is handed over by its full path; one that is
# not a table is a usage error.
dropped=$work/dropped
mkdir "$dropped"
printf 'notes' >"$dropped/readme.txt"
check_usage_error() {
  grep -q '^dbfshort: .*readme\.txt' "$work/text"
}
expect_box usage_error "$dropped" 2 "$(windows_path "$dropped/readme.txt")"
[[ $(ls "$dropped") == readme.txt ]] || fail "usage_error: the folder changed"

# A dry run started with no console at all (a shortcut with -n) shows its
# listing in a box rather than losing it, and changes nothing.
listed=$work/listed
mkdir "$listed"
printf 'table' >"$listed/vornex42cas_01ca.dbf"
check_dry_run() {
  [[ $(tr -d '\r' <"$work/text") == "vornex42cas_01ca.dbf -> cas.dbf"* ]]
}
expect_box dry_run "$listed" 0 -n
[[ $(ls "$listed") == vornex42cas_01ca.dbf ]] || fail "dry_run: the folder changed"
# A script that gave the program a standard error it cannot write to (a full
# disk) gets the exit status, not a box that would keep it waiting.
full_status=0
(cd "$data" && run_wine /dev/null /dev/full "$exe") || full_status=$?
((full_status == 1)) ||
  fail "unwritable standard error: exit status $full_status, wanted 1"
[[ -z $(box_window) ]] || fail "unwritable standard error: a box opened"

# Started with no standard handles at all, in folder $2, with the starter's
# arguments after it: exit status $3, and no box, which would keep the
# program waiting until the starter ends it (status 124).
expect_no_box() {
  local name=$1 folder=$2 status=$3
  shift 3
  local exit_status=0
  (cd "$folder" && run_wine "$work/$name.out" "$work/$name.err" \
    "$starter" "$@") || exit_status=$?
  ((exit_status == status)) || fail "$name: exit status $exit_status," \
    "wanted $status: $(cat "$work/$name.out" "$work/$name.err")"
  [[ -z $(box_window) ]] || fail "$name: a box opened"
  echo "$name: no box, exit status $exit_status"
}
# The console twin has a console and never shows a box; with its output
# closed, a dry run fails as a POSIX program's does.
expect_no_box twin_copy_failure "$data" 1 30 "$(windows_path "$twin")"
expect_no_box twin_dry_run "$listed" 1 30 "$(windows_path "$twin")" -n
# The windowed program on a window station without a display.
expect_no_box hidden_copy_failure "$data" 1 --hidden-station 30 \
  "$(windows_path "$exe")"
expect_no_box hidden_usage_error "$dropped" 2 --hidden-station 30 \
  "$(windows_path "$exe")" "$(windows_path "$dropped/readme.txt")"
expect_no_box hidden_dry_run "$listed" 0 --hidden-station 30 \
  "$(windows_path "$exe")" -n
[[ $(ls -A "$data" | tr '\n' ' ') == "cas.dbf vornex42cas_01ca.dbf " ]] ||
  fail "no box: the failing folder holds $(ls -A "$data")"
[[ $(ls "$listed") == vornex42cas_01ca.dbf ]] ||
  fail "no box: the dry run changed its folder"

# A long run: the second of three tables is held by another program for a
# few seconds, which the run waits out, well past the second after which
# it shows its progress.
slow=$work/slow
readonly HELD_TABLE=vornex42dg1fAB12an00001.dbf
make_slow_folder() {
  rm -rf "$slow"
  mkdir "$slow"
  local n
  for n in 1 2 3; do
    printf 'table %s' "$n" >"$slow/vornex42dg1fAB1${n}an00001.dbf"
  done
}
table_held() { grep -q '^held' "$work/hold.out" 2>/dev/null; }
# Holds the table (or the file $2 of the slow folder) for $1 seconds, in
# the background, from when it returns.
hold_table() {
  rm -f "$work/hold.out"
  run_wine "$work/hold.out" "$work/hold.err" "$holder" \
    "$(windows_path "$slow/${2:-$HELD_TABLE}")" "$1" &
  holder_run=$!
  within 30 table_held ||
    fail "cannot hold the table: $(cat "$work/hold.out" "$work/hold.err")"
}
# The copies of tables 1 to $1 whole in the slow folder, and nothing else.
expect_copies_up_to() {
  local n expected=()
  for ((n = 1; n <= $1; n++)); do
    [[ $(cat "$slow/fAB1${n}an.dbf") == "table $n" ]] ||
      fail "the copy of table $n is not whole"
    expected+=("fAB1${n}an.dbf")
  done
  expected+=(vornex42dg1fAB1{1,2,3}an00001.dbf)
  [[ $(ls -A "$slow" | tr '\n' ' ') == "${expected[*]} " ]] ||
    fail "the folder holds $(ls -A "$slow" | tr '\n' ' ')"
}
# Starts dbfshort.exe in the slow folder as a double-click does, with the
# arguments after $1, and checks its progress window: dbfshort.exe's own,
# titled dbfshort, showing the folder and the copies placed out of those
# planned while the run waits (none placed yet, or $shown_count). Leaves
# the run in $run, the window in $window.
expect_progress_window() {
  local name=$1
  shift
  (cd "$slow" && run_wine "$work/$name.out" "$work/$name.err" \
    start /wait "$(windows_path "$exe")" "$@") &
  run=$!
  within "$WINDOW_SECONDS" box_window >/dev/null ||
    fail "$name: no progress window within ${WINDOW_SECONDS} s"
  window=$(box_window | head -n 1)
  within "$READ_SECONDS" box_text || fail "$name: the window cannot be read"
  [[ $(tr -d '\r\n' <"$work/text") == "$(windows_path "$slow")${shown_count:-0 of 3 copies, 0 B}" ]] ||
    fail "$name: the window shows '$(cat "$work/text")'"
  echo "$name: the window shows: $(tr '\n' ' ' <"$work/text")"
  local program
  program=$(xdotool getwindowpid "$window")
  grep -q 'dbfshort\.exe' "/proc/$program/cmdline" ||
    fail "$name: the window belongs to $(tr '\0' ' ' <"/proc/$program/cmdline")"
  mkdir -p "$shots"
  timeout 30 import -window "$window" "$shots/progress-window-${name//_/-}.png" ||
    fail "$name: no screenshot"
}
# The run ended with status $2, no window open and nothing on its handles.
expect_ended() {
  local name=$1 status=$2 exit_status=0
  within "$EXIT_SECONDS" has_ended "$run" ||
    fail "$name: still running ${EXIT_SECONDS} s after its table was let go"
  wait "$run" || exit_status=$?
  ((exit_status == status)) ||
    fail "$name: exit status $exit_status, wanted $status"
  [[ -z $(box_window) ]] || fail "$name: a window is open after the run"
  [[ ! -s $work/$name.out && ! -s $work/$name.err ]] ||
    fail "$name: wrote $(cat "$work/$name.out" "$work/$name.err")"
  wait "$holder_run" || true
}

make_slow_folder
hold_table 4
expect_progress_window progress
expect_ended progress 0
expect_copies_up_to 3

# Cancel (Escape, the dialog's cancel command) stops the run between two
# copies. The tables were all opened before the first copy was placed, so
# the run stops after that one: it whole, the others not begun, no work
# folder left, and no box, as the user asked for the stop.
make_slow_folder
hold_table 8
expect_progress_window cancelled
timeout 10 xdotool windowfocus --sync "$window" ||
  fail "cancelled: the window takes no focus"
# The window says the run is stopping from Cancel until the run ends, which
# may be a moment later: it is watched from before the key, and the run is
# held still while the window is photographed.
program=$(xdotool getwindowpid "$window")
watch_window_for Stopping
xdotool key Escape
wait "$watcher" ||
  fail "cancelled: the window shows '$(watched_text)' after Cancel"
kill -STOP "$program"
shot=0
timeout 30 import -window "$window" "$shots/progress-window-stopping.png" ||
  shot=$?
kill -CONT "$program"
((shot == 0)) || fail "cancelled: no screenshot"
expect_ended cancelled 1
expect_copies_up_to 1
echo "cancelled: exit status 1, the first copy whole, the others not begun"

# Cancel while the run waits for another program that holds an old short
# name: the wait ends at once, and the run stops as asked, with no box; the
# old files not yet replaced stay as they were.
make_slow_folder
for n in 1 2 3; do printf 'old %s' "$n" >"$slow/fAB1${n}an.dbf"; done
hold_table 20 fAB12an.dbf
shown_count="1 of 3 copies, 7 B" expect_progress_window cancelled_wait
timeout 10 xdotool windowfocus --sync "$window" ||
  fail "cancelled_wait: the window takes no focus"
xdotool key Escape
# Well within the 10 s the run would wait for the file if not told to stop.
within 5 has_ended "$run" ||
  fail "cancelled_wait: still waiting for the held file 5 s after Cancel"
expect_ended cancelled_wait 1
[[ $(cat "$slow/fAB11an.dbf") == "table 1" ]] ||
  fail "cancelled_wait: the first copy is not whole"
[[ $(cat "$slow/fAB12an.dbf") == "old 2" && $(cat "$slow/fAB13an.dbf") == "old 3" ]] ||
  fail "cancelled_wait: an old file changed"
[[ $(ls -A "$slow" | wc -l) == 6 ]] ||
  fail "cancelled_wait: the folder holds $(ls -A "$slow" | tr '\n' ' ')"
echo "cancelled_wait: exit status 1 before the held file was let go, no box"

# Where no box may be shown, a long run shows no window either: the console
# twin, and the windowed program on a window station without a display.
expect_no_window() {
  local name=$1 status=$2 exit_status=0
  shift 2
  make_slow_folder
  hold_table 4
  (cd "$slow" && run_wine "$work/$name.out" "$work/$name.err" \
    "$starter" "$@") &
  run=$!
  while kill -0 "$run" 2>/dev/null; do
    [[ -z $(box_window) ]] || fail "$name: a window opened"
    sleep 0.2
  done
  wait "$run" || exit_status=$?
  ((exit_status == status)) || fail "$name: exit status $exit_status," \
    "wanted $status: $(cat "$work/$name.out" "$work/$name.err")"
  wait "$holder_run" || true
  expect_copies_up_to 3
  echo "$name: no window, exit status $exit_status"
}
expect_no_window twin_long_run 0 30 "$(windows_path "$twin")"
expect_no_window hidden_long_run 0 --hidden-station 30 "$(windows_path "$exe")"
echo "screenshots in $shots"
