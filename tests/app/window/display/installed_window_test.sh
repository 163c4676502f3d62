#!/usr/bin/env bash
# The launcher on an installation that scripts/install laid out from this
# build (SmolLM2 as the chat model; skipped, exit 77, when the cache has
# none), started from it under Xvfb as a player starts it, with a fake game
# in a Steam library of its own. Each screen is pictured, read by tesseract
# and kept in the shots folder.
#   installed_window_test.sh <scripts/install> <build> <x_close_window> <tests/support> <deps> <shots>
set -u
case=installed install=$1 build=$2 closer=$3 support=$4 deps=$5 shots=$6

. "$(dirname "$0")/launcher_display.sh"
in_private_session "$0" "$@"
begin_display_test installed-window

export WEXHOLLOW_DEPS="$deps"
# shellcheck source=scripts/chat_models.sh
. "$(dirname "$install")/chat_models.sh"
[ -f "$SMOLLM_DIR/.done" ] || { echo "no SmolLM2 in $deps: skipped"; exit 77; }

prefix=$work/prefix launcher=$work/prefix/Wexhollow
lay_out() {
  "$install" --from-build "$build" --chat-model "$SMOLLM_GGUF" "$prefix" > "$work/install.out" 2>&1 ||
    fail "scripts/install: $(cat "$work/install.out")"
}
lay_out
model=$prefix/models/llm/$(basename "$SMOLLM_GGUF")

game=$work/steam/steamapps/common/KingdomComeDeliverance2
mkdir -p "$game" "$work/bin" "$shots"
: > "$game/kcd.log"
cat > "$work/bin/xdg-open" <<OPEN
#!/bin/sh
printf '%s\n' "\$@" >> '$work/opened'
exit 0
OPEN
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"
unset WEXHOLLOW_HOME WEXHOLLOW_UI_DIR WEXHOLLOW_UI_TRACE WEXHOLLOW_UI_DEBUG
printf 'launch_game = off\nroot = %s\n' "$game" > "$prefix/wexhollow.cfg"
start_display

# The page's part, injected: once the check has ended, press the Home
# button or fix button whose action is $1, once (Repair through its page
# call when Home offers another fix).
press_when() {
  cat > "$work/ui.js" <<JS
var pressed = false;
(function poll() {
  wexhollowCall("getState").then(function (s) {
    var h = s.home || {}, checked = s.check && s.check.state !== "checking";
    if (h.fix === "$1") { pressed = true; document.getElementById("home-fix").click(); }
    else if (h.action === "$1") { pressed = true; document.getElementById("home-button").click(); }
    else if (checked && "$1" === "repair") { pressed = true; wexhollowCall("repair"); }
    if (!pressed) setTimeout(poll, 200);
  });
})();
JS
  export WEXHOLLOW_UI_SCRIPT="$work/ui.js"
}
keep_shot() { cp "$work/shot.png" "$shots/installed-$1.png"; }
close_idle() {
  close_window
  ends_with 0
}

# 1. As laid out: only the voice is missing, and Repair finds every file right.
press_when repair
start_launcher --no-play
find_window
shows -i "every file" "place and correct" "kavrel" "no.voice" "voice model"
keep_shot voice-missing
! grep -qi "chat model\|files are missing" "$work/shot.txt" || fail "more than the voice is named as missing: $(cat "$work/shot.txt")"
close_idle

# About: "Read me" and "Licences" open the installation's files, and no
# "Check for updates" without an address to look at.
cat > "$work/ui.js" <<'JS'
(function poll() {
  wexhollowCall("getState").then(function (s) {
    if (!s.check || s.check.state === "checking") return setTimeout(poll, 200);
    window.wexhollow.show("about");
    document.querySelector('#view-about [data-what="readme"]').click();
    document.querySelector('#view-about [data-what="licences"]').click();
  });
})();
JS
start_launcher --no-play
find_window
shows "Repair files" "Version"
keep_shot about
! grep -qi "check for updates" "$work/shot.txt" || fail "About offers to look for updates: $(cat "$work/shot.txt")"
wait_for 'grep -qx "$prefix/LICENSES/README.txt" "$work/opened" 2>/dev/null' 100 || fail "opened: $(cat "$work/opened" 2>/dev/null)"
grep -qx "$prefix/README.txt" "$work/opened" || fail "opened: $(cat "$work/opened")"
close_idle

# 2. A file deleted and one damaged: Home misses the model and offers no
# Repair (no address brings a file back), and Repair names both files.
# 3. While the launcher stays open, a second run of the step mends both and
# keeps the settings; "Check again" then takes the repair's notice away.
rm "$model"
echo damage >> "$prefix/collect-logs.sh"
# Without a voice, as the check must end ready for that.
printf 'launch_game = off\nroot = %s\nautostart = off\nargs = --no-voice\n' "$game" > "$prefix/wexhollow.cfg"
settings=$(cat "$prefix/wexhollow.cfg")
cat > "$work/ui.js" <<'JS'
var asked = false, seen = false, polls = 0;
(function poll() {
  wexhollowCall("getState").then(function (s) {
    var t = s.task || {};
    if (t.kind === "repair") seen = true;
    if (!asked && s.check && s.check.state !== "checking") { asked = true; wexhollowCall("repair"); }
    // Once the repair has ended with what it could not mend, press Check again now and then.
    else if (t.kind === "repair" && !t.running && t.error) {
      if (++polls % 15 === 0) document.querySelector('#view-about [data-call="recheck"]').click();
    } else if (seen && t.kind === "") return;
    setTimeout(poll, 200);
  });
})();
JS
start_launcher --no-play
find_window
shows -i "chat model" "scripts/install" "smollm" "collect-logs" "are missing or damaged"
keep_shot files-damaged
! grep -q "Repair files" "$work/shot.txt" || fail "Home offers Repair: $(cat "$work/shot.txt")"
lay_out
cmp -s "$model" "$SMOLLM_GGUF" && ! grep -q damage "$prefix/collect-logs.sh" || fail "the files were not restored"
[ "$(cat "$prefix/wexhollow.cfg")" = "$settings" ] || fail "the settings changed: $(cat "$prefix/wexhollow.cfg")"
shows "Ready to play"
! grep -qi "damaged" "$work/shot.txt" || fail "the repair's notice stays: $(cat "$work/shot.txt")"
keep_shot files-mended
close_idle

# 4. "--no-voice" under Settings > Advanced, the game started by Play as a
# player has it: ready to play, and nobody listens without a speech model.
printf 'root = %s\nautostart = off\n' "$game" > "$prefix/wexhollow.cfg"
cat > "$work/ui.js" <<'JS'
(function poll() {
  wexhollowCall("getState").then(function (s) {
    if (!s.settings) return setTimeout(poll, 200);
    window.wexhollow.show("settings");
    document.getElementById("set-args").value = "--no-voice";
    document.getElementById("settings").requestSubmit();
    setTimeout(function () { window.wexhollow.show("home"); }, 1000);
  });
})();
JS
start_launcher --no-play
find_window
shows "Ready to play" "Henry says"
keep_shot ready
! grep -qi "listening" "$work/shot.txt" || fail "Home says someone listens: $(cat "$work/shot.txt")"
close_idle
grep -qx "args = --no-voice" "$prefix/wexhollow.cfg" || fail "the settings: $(cat "$prefix/wexhollow.cfg")"
sed -i '/^launch_game = /d' "$prefix/wexhollow.cfg"
printf 'launch_game = off\n' >> "$prefix/wexhollow.cfg"

# 5. Play: the engine follows the fake game, and a conversation begins.
press_when play
start_launcher --no-play
find_window
wait_for 'grep -q "\"phase\": \"ready\"" "$prefix/logs/status.json" 2>/dev/null' 1200 ||
  fail "the engine did not get ready: $(cat "$prefix/logs/status.json" 2>/dev/null) $(tail -5 "$prefix/logs/wexhollow_app.log" 2>/dev/null)"
echo "BRIDGE begin npc=sw_dorota hour=10.5 rain=0 in=false rch=0.5" >> "$game/kcd.log"
wait_for 'grep -q "\"phase\": \"talking\"" "$prefix/logs/status.json" 2>/dev/null' 1200 ||
  fail "the conversation did not begin: $(cat "$prefix/logs/status.json" 2>/dev/null) $(tail -5 "$prefix/logs/wexhollow_app.log" 2>/dev/null)"
shows "Talking with" "Henry says"
keep_shot talking
! grep -qi "listening\|hold v" "$work/shot.txt" || fail "the talking screen says the player is heard: $(cat "$work/shot.txt")"
# Closing while the engine runs asks first; the second request closes.
close_window
sleep 1
close_window
ends_with 0

# 6. Uninstall as the launcher starts it once its check has ended: the
# engine's files leave the game's five folders, and the folders they leave
# empty; what was installed goes, the user's stays, listed for a later
# install.
echo mine > "$prefix/notes.txt"
folders=$(cd "$prefix" && ./wexhollow_app --where --json --root "$game" | python3 -c '
import json, sys
print("\n".join(json.load(sys.stdin)["mod_folders"]))')
[ "$(wc -l <<<"$folders")" -ge 4 ] || fail "the check names the folders: $folders"
while IFS= read -r folder; do
  mkdir -p "$folder"
  for name in turn_1.txt turn_2.xml hook_3.txt alive_5913.txt lip_4_1.txt turn_6.txt.part; do echo engine > "$folder/$name"; done
done <<<"$folders"
echo mine > "$game/wexhollow/my-notes.txt"
cat > "$work/ui.js" <<'JS'
(function poll() {
  wexhollowCall("getState").then(function (s) {
    if (!s.check || s.check.state !== "done") return setTimeout(poll, 200);
    wexhollowCall("uninstall", {remove_mod: false});
  });
})();
JS
start_launcher --no-play
ends_with 0
log=$XDG_CACHE_HOME/wexhollow/temp/wexhollow-uninstall.log
wait_for 'grep -q "^left " "$log" 2>/dev/null' 300 || fail "the uninstaller did not finish: $(cat "$log" 2>/dev/null)"
left=$(cd "$prefix" && find . -mindepth 1 -maxdepth 1 -printf '%P\n' | LC_ALL=C sort | tr '\n' ' ')
[ "$left" = "kept-after-uninstall.txt logs notes.txt wexhollow.cfg " ] || fail "left in the installation: $left; log: $(cat "$log")"
grep -qx "kept notes.txt: Wexhollow did not install it" "$log" || fail "log: $(cat "$log")"
while IFS= read -r folder; do
  if [ "$folder" = "$game/wexhollow" ]; then
    [ "$(ls -A "$folder")" = my-notes.txt ] || fail "$folder holds: $(ls -A "$folder")"
  else
    [ ! -e "$folder" ] || fail "$folder stays: $(ls -A "$folder")"
  fi
done <<<"$folders"
# No mod was installed: the folders the engine made on the way go too, and
# the game's mods/ stays.
[ ! -e "$game/mods/wexhollow_names" ] && [ -d "$game/mods" ] || fail "the game's mods/: $(ls -AR "$game/mods" 2>&1)"
exit 0
