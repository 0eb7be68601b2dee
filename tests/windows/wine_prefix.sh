# shellcheck shell=bash
# A Wine prefix that a test script owns from start to end, sourced by the
# scripts that run the Windows build under Wine. Set WINEPREFIX first, to a
# folder that does not exist yet.

# Debian's Wine has no preloader to hold the addresses below 2 GiB that it
# needs. The kernel puts a program's heap anywhere in the 1 GiB above wine64
# (at 0x7d000000), and once in thousands of starts it lands on the page Wine
# then maps at 0x7ffe0000: "failed to map the shared user data", status 1, and
# under WINEDEBUG=-all not a word. Without address randomization the heap
# starts right after wine64. A script calls this first, with its own
# arguments: it runs the script again so, and its programs inherit it.
run_without_address_randomization() {
  local personality
  personality=$(<"/proc/$$/personality")
  if ((0x$personality & 0x0040000)); then return; fi
  exec setarch "$(uname -m)" --addr-no-randomize "$BASH" "$0" "$@"
}

# The Wine programs of this prefix (its server among them), found by the
# prefix each was started with; $1 narrows them to one program.
programs_of_prefix() {
  local environ
  for environ in /proc/[0-9]*/environ; do
    [[ $(readlink "${environ%/environ}/exe" 2>/dev/null) == */wine${1:-}* ]] ||
      continue
    if tr '\0' '\n' <"$environ" 2>/dev/null |
      grep -qxF "WINEPREFIX=$WINEPREFIX"; then
      echo "${environ//[^0-9]/}"
    fi
  done
}

# Waits up to 60 seconds for every server of the prefix to be gone. A server
# outlives the lock that "wineserver -w" waits on by a second or two.
wait_for_no_server() {
  local deadline=$((SECONDS + 60))
  while [[ -n $(programs_of_prefix server) ]]; do
    if ((SECONDS >= deadline)); then
      echo "Wine's server for $WINEPREFIX did not end" >&2
      return 1
    fi
    sleep 0.1
  done
}

# Ends every program of the prefix. Programs whose server was killed under
# them (as a test does) would wait on it for ever.
end_prefix_programs() {
  wineserver -k >/dev/null 2>&1 || true
  wait_for_no_server || true
  local orphans
  orphans=$(programs_of_prefix)
  if [[ -n $orphans ]]; then
    # shellcheck disable=SC2086 # one pid a word
    kill -KILL $orphans 2>/dev/null || true
  fi
}

# Makes the prefix, logging to $1, and keeps one server for it. Now and then
# Wine ends its first program before it has begun, with no word. A failed
# making tells nothing of dbfshort, so it is tried again from nothing, at
# most twice, with its status and log on standard error.
make_prefix() {
  local log=$1 try status
  for try in 1 2 3; do
    status=0
    timeout 300 wine wineboot --init >"$log" 2>&1 </dev/null || status=$?
    ((status == 0)) && break
    echo "making the Wine prefix failed with status $status (try $try of 3):" >&2
    cat "$log" >&2
    end_prefix_programs
    rm -rf "$WINEPREFIX"
    ((try < 3)) || return 1
  done
  timeout 60 wineserver -w
  wait_for_no_server
  # One server for the whole script, kept when the last program ends
  # (Debian's wrapper starts each with -p0), so that no program starts
  # beside a server that is still shutting down. Its output goes nowhere: a
  # server holding the script's would keep whoever reads that waiting.
  wineserver -p >/dev/null 2>&1
  # So do the outputs of the services that the server's first program
  # starts, which live as long as the server: a test reading a command's
  # output through a pipe would wait on them for ever.
  run_wine /dev/null /dev/null cmd /c exit 0
}

# Sets waited_ms to the processor time, in milliseconds, of every program
# this shell has waited for so far. It must run in this shell: a subshell's
# "times" counts only the subshell's own children.
count_waited_ms() {
  local line user system
  local file=$WINEPREFIX.times.$BASHPID
  times >"$file"
  line=$(tail -n 1 "$file")
  user=${line%% *} system=${line##* }
  waited_ms=$(($(milliseconds_of "$user") + $(milliseconds_of "$system")))
}

# "1m2.345s" in milliseconds.
milliseconds_of() {
  local minutes=${1%%m*} seconds=${1#*m}
  seconds=${seconds%s}
  echo $((10#$minutes * 60000 + 10#${seconds%.*} * 1000 + 10#${seconds#*.}))
}

# Under Wine even a program that cannot be opened takes some 16 ms of
# processor time to fail, counted with "timeout" as here, and a run of ours
# 50 ms or more. A start that ended with status 1, not a word and less than
# 12 ms never reached the program: Wine's own start failed, for the cause
# above or another (tests/support/program_runner.cc restarts such runs too).
# run_wine OUT ERR ARGUMENTS... runs "wine ARGUMENTS" (for at most 120 s)
# with its standard output and error in the files OUT and ERR, starts such a
# failed start again, at most twice, and says so on standard error. Its
# status is the last start's.
run_wine() {
  local out=$1 err=$2 try status before spent
  shift 2
  for try in 1 2 3; do
    count_waited_ms
    before=$waited_ms
    status=0
    timeout 120 wine "$@" >"$out" 2>"$err" </dev/null || status=$?
    count_waited_ms
    spent=$((waited_ms - before))
    if ((status != 1 || spent >= 12 || try == 3)) || [[ -s $out || -s $err ]]; then
      return "$status"
    fi
    echo "Wine ended 'wine $*' with status 1 after $spent ms of processor" \
      "time, before it began; starting it again" >&2
  done
}
