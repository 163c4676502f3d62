# Sourced by the tests of the real launcher window: a private session, a
# display of its own (Xvfb), the launcher started on it, its window found,
# read by tesseract and closed. The test sets case, launcher, closer
# (x_close_window) and support (tests/support) first.

fail() { echo "FAIL ($case): $*" >&2; exit 1; }

# Runs the test again (its $0 and arguments) in a fresh HOME and runtime
# folder with a private session bus that starts no keyring.
in_private_session() {
  [ -z "${WINDOW_TEST_INNER:-}" ] || return 0
  WINDOW_TEST_INNER=1 exec "$support/keyring-session" --mode no-service "$@"
}

# A scratch folder $work, removed at the end with whatever still runs.
begin_display_test() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX") || fail "no folder"
  trap 'display_cleanup; rm -rf "$work"' EXIT
  need_display_tools
}

# Polls a condition (a shell command) for up to $2 tenths of a second.
wait_for() {
  n=0
  while ! eval "$1"; do
    n=$((n + 1)); [ $n -ge "$2" ] && return 1
    sleep 0.1
  done
}

xvfb_pid="" launcher_pid=""
display_cleanup() {
  [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
}

need_display_tools() {
  for tool in Xvfb xdotool import tesseract; do
    command -v $tool >/dev/null 2>&1 || fail "$tool is missing; scripts/bootstrap installs it"
  done
  # tesseract spreads over every core otherwise, and crawls on a busy machine.
  export OMP_THREAD_LIMIT=1
}

start_display() {
  mkfifo "$work/displayfd"
  # -noreset: the server would otherwise reset as each launcher closes, while
  # the next one may already be connecting.
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3> "$work/displayfd" 2> "$work/xvfb.log" &
  xvfb_pid=$!
  read -r number < "$work/displayfd" || fail "Xvfb gave no display: $(cat "$work/xvfb.log")"
  export DISPLAY=":$number"
  unset WAYLAND_DISPLAY
}

start_launcher() {
  "$launcher" "$@" > "$work/launcher.out" 2> "$work/launcher.err" &
  launcher_pid=$!
}
find_window() {
  wait_for 'window=$(xdotool search --onlyvisible --name "^Wexhollow\$" 2>/dev/null | head -1); [ -n "$window" ]' 300 ||
    fail "no window titled Wexhollow: $(cat "$work/launcher.err")"
}
# Waits until the OCR text of the window matches every pattern (grep's basic
# ones; -i before them: ignoring case); the last picture stays in
# $work/shot.png, its text in $work/shot.txt.
shows() {
  flags=-q
  [ "$1" = -i ] && { flags=-qi; shift; }
  n=0
  while [ $n -lt 40 ]; do
    if import -window "$window" "$work/shot.png" 2>/dev/null &&
      tesseract "$work/shot.png" - 2>/dev/null > "$work/shot.txt"; then
      all=yes
      for pattern in "$@"; do grep $flags -- "$pattern" "$work/shot.txt" || { all=""; break; }; done
      [ -n "$all" ] && return 0
    fi
    n=$((n + 1)); sleep 0.5
  done
  fail "the window never read \"$*\"; last read: $(cat "$work/shot.txt" 2>/dev/null)"
}
ends_with() {
  wait_for '! kill -0 $launcher_pid 2>/dev/null' 300 || fail "the launcher did not end"
  wait "$launcher_pid"; code=$?
  launcher_pid=""
  [ "$code" -eq "$1" ] || fail "exit code $code, expected $1: $(cat "$work/launcher.err")"
}
close_window() { "$closer" "$window" || fail "could not send the close request"; }
