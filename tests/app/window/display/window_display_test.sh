#!/bin/sh
# The real launcher window under a display of its own (Xvfb), in a fresh HOME
# and runtime folder with a private session bus that starts no keyring.
#   window_display_test.sh <case> <Wexhollow> <x_close_window> <tests/support> <shots folder>
# Cases: ready, play, second, no-display, trace, screens.
set -u
case=$1 launcher=$2 closer=$3 support=$4 shots=$5

. "$(dirname "$0")/launcher_display.sh"
in_private_session "$0" "$@"
begin_display_test window-test

# ---------------------------------------------------------------- fixture root
root=$work/root records=$work/records
mkdir -p "$root" "$records" "$work/bin"
echo "1.4.2" > "$root/VERSION"
cat > "$root/wexhollow_app" <<STUB
#!/bin/sh
R='$records'
n=\$(cat "\$R/count" 2>/dev/null || echo 0); n=\$((n+1)); echo \$n > "\$R/count"
printf '%s\n' "\$@" > "\$R/args.\$n"
case " \$* " in *" --where "*)
  echo '{"ready": true, "game_root": "$work/game", "items": [{"name": "model", "state": "ok", "text": "SmolLM2 in models"}, {"name": "cwd", "state": "ok", "text": "$root"}]}'
  exit 0;;
esac
echo \$\$ > "\$R/pid"
status=""; prev=""
for a in "\$@"; do [ "\$prev" = "--status" ] && status="\$a"; prev="\$a"; done
if [ -n "\$status" ]; then
  printf '{"phase":"ready","error":"","game_log":true}' > "\$status.part"; mv "\$status.part" "\$status"
fi
while IFS= read -r line; do
  if [ "\$line" = "/quit" ]; then echo quit >> "\$R/quits"; exit 0; fi
done
exit 0
STUB
chmod +x "$root/wexhollow_app"
mkdir -p "$work/game"
cat > "$work/bin/xdg-open" <<OPEN
#!/bin/sh
printf '%s\n' "\$@" >> '$records/opened'
exit 0
OPEN
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH" WEXHOLLOW_HOME="$root"
unset WEXHOLLOW_UI_DIR WEXHOLLOW_UI_SCRIPT WEXHOLLOW_UI_TRACE WEXHOLLOW_UI_DEBUG

if [ "$case" = no-display ]; then
  env -u DISPLAY -u WAYLAND_DISPLAY "$launcher" --no-play > "$work/out" 2> "$work/err"
  code=$?
  [ $code -eq 1 ] || fail "exit code $code, expected 1"
  head -c 40 "$work/err" | grep -q "^Wexhollow's window could not be opened (" || fail "stderr: $(cat "$work/err")"
  grep -q "It needs a graphical desktop (X11 or Wayland) and WebKitGTK" "$work/err" || fail "no explanation"
  exit 0
fi

# ---------------------------------------------------------------- display
start_display

case "$case" in
  ready)
    echo "launch_game = off" > "$root/wexhollow.cfg"
    start_launcher --no-play
    find_window
    wait_for 'xdotool getwindowgeometry "$window" | grep -q "Geometry: 900x640"' 100 ||
      fail "geometry: $(xdotool getwindowgeometry "$window")"
    shows "Ready to play"
    [ -d "$root/webview" ] || fail "no webview folder in the root"
    close_window
    ends_with 0
    ;;
  play)
    start_launcher --play
    find_window
    wait_for '[ -f "$records/pid" ]' 300 || fail "the engine was not started"
    grep -qx -- "--game" "$records/args.2" || fail "engine arguments: $(cat "$records/args.2")"
    wait_for 'grep -qx "steam://rungameid/1771300" "$records/opened" 2>/dev/null' 300 || fail "the game was not started"
    shows "Starting the game"
    # The question is pictured for 3 s and read afterwards: reading takes
    # long on a busy machine, and the second request must come within 5 s.
    # Several pictures, because a busy machine may draw it late.
    close_window
    asked=$(date +%s%N)
    shots=0
    while [ $(( ($(date +%s%N) - asked) / 1000000 )) -lt 3000 ]; do
      sleep 0.5
      shots=$((shots + 1))
      import -window "$window" "$work/question-$shots.png" || fail "no screenshot of the question"
    done
    kill -0 "$launcher_pid" || fail "the first close request closed the window"
    close_window
    ends_with 0
    seen=""
    for shot in $(seq "$shots" -1 1); do
      seen=$(tesseract "$work/question-$shot.png" - 2>/dev/null)
      case "$seen" in *"Close Wexhollow?"*) seen=yes; break ;; esac
    done
    [ "$seen" = yes ] || fail "the question was not shown: $seen"
    [ "$(cat "$records/quits" 2>/dev/null)" = quit ] || fail "the engine did not read /quit"
    ! kill -0 "$(cat "$records/pid")" 2>/dev/null || fail "the engine still runs"
    ;;
  second)
    echo "launch_game = off" > "$root/wexhollow.cfg"
    start_launcher --no-play
    find_window
    first=$launcher_pid
    "$launcher" --no-play > "$work/second.out" 2> "$work/second.err" &
    second=$!
    wait_for '! kill -0 $second 2>/dev/null' 100 || fail "the second launcher did not end"
    wait "$second"; code=$?
    [ $code -eq 0 ] || fail "the second launcher ended with $code"
    count=$(xdotool search --onlyvisible --name "^Wexhollow\$" | wc -l)
    [ "$count" -eq 1 ] || fail "$count windows"
    launcher_pid=$first
    close_window
    ends_with 0
    ;;
  trace)
    echo "launch_game = off" > "$root/wexhollow.cfg"
    cat > "$work/ui.js" <<'JS'
wexhollowCall("trace", {a: 1}).then(function () {
  return wexhollowCall("getState");
}).then(function (s) {
  return wexhollowCall("trace", {version: s.version});
});
JS
    WEXHOLLOW_UI_SCRIPT="$work/ui.js" WEXHOLLOW_UI_TRACE="$work/trace.txt" start_launcher --no-play
    find_window
    wait_for '[ "$(wc -l 2>/dev/null < "$work/trace.txt")" = 2 ]' 300 || fail "trace: $(cat "$work/trace.txt" 2>/dev/null)"
    printf '{"a":1}\n{"version":"1.4.2"}\n' | cmp -s - "$work/trace.txt" || fail "trace: $(cat "$work/trace.txt")"
    close_window
    ends_with 0
    ;;
  screens)
    # The four screens in light and dark, kept for a person to look at.
    mkdir -p "$shots"
    echo "launch_game = off" > "$root/wexhollow.cfg"
    for look in light dark; do
      theme=Adwaita; [ $look = dark ] && theme=Adwaita:dark
      cat > "$work/ui.js" <<'JS'
var screens = ["home", "logs", "settings", "about"], i = 0;
function next() {
  if (i >= screens.length) return;
  window.wexhollow.show(screens[i]);
  setTimeout(function () { wexhollowCall("trace", {shown: screens[i++]}).then(function () { setTimeout(next, 3000); }); }, 500);
}
setTimeout(next, 1500);
JS
      rm -f "$work/trace.txt"
      GTK_THEME=$theme WEXHOLLOW_UI_SCRIPT="$work/ui.js" WEXHOLLOW_UI_TRACE="$work/trace.txt" start_launcher --no-play
      find_window
      for screen in home logs settings about; do
        wait_for 'grep -q "\"shown\":\"'$screen'\"" "$work/trace.txt" 2>/dev/null' 300 || fail "screen $screen not shown"
        sleep 1  # the picture on the display follows the page a little later
        import -window "$window" "$shots/$screen-$look.png" || fail "no screenshot"
      done
      close_window
      ends_with 0
    done
    ;;
  *) fail "unknown case" ;;
esac
exit 0
