#!/bin/sh
# Gathers Wexhollow's logs into one zip for a bug report. The launcher runs
# it from the installation root with WEXHOLLOW_NO_PAUSE=1; it never reads
# its input. WEXHOLLOW_LOGS_OUT names the folder for the zip (else the
# desktop), WEXHOLLOW_REPORT_NOTE a file to add. It prints "desktop: " and
# the desktop folder when that exists, and "written: " and the zip's path.
exec </dev/null
root=$(cd "$(dirname "$0")" && pwd)

desktop=$(xdg-user-dir DESKTOP 2>/dev/null)
if [ -z "$desktop" ] || [ "$desktop" = "$HOME" ]; then desktop="$HOME/Desktop"; fi
if [ -n "$WEXHOLLOW_LOGS_OUT" ]; then
  out=$WEXHOLLOW_LOGS_OUT
else
  mkdir -p "$desktop" 2>/dev/null
  out=$desktop
fi
[ -d "$desktop" ] && echo "desktop: $desktop"
if ! mkdir -p "$out" 2>/dev/null; then
  echo "cannot make $out"
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/wexhollow-logs.XXXXXX") || { echo "cannot make a work folder"; exit 1; }
trap 'rm -rf "$work"' EXIT
mkdir "$work/wexhollow-logs"
gather="$work/wexhollow-logs"

[ -d "$root/logs" ] && cp -R "$root/logs" "$gather/logs" 2>/dev/null
[ -f "$root/wexhollow.cfg" ] && cp "$root/wexhollow.cfg" "$gather/" 2>/dev/null
[ -n "$WEXHOLLOW_REPORT_NOTE" ] && [ -f "$WEXHOLLOW_REPORT_NOTE" ] && cp "$WEXHOLLOW_REPORT_NOTE" "$gather/report.txt"

# The game's log: in the game folder of the settings, else where the engine
# looks for the game, under Steam's library folders.
game=""
if [ -f "$root/wexhollow.cfg" ]; then
  game=$(sed -n 's/^[[:space:]]*root[[:space:]]*=[[:space:]]*//p' "$root/wexhollow.cfg" | tail -n 1 | sed 's/[[:space:]]*$//')
fi
# Library folders may hold blanks: one a line, read whole.
steam_game() {
  for steam in "$HOME/.steam/steam" "$HOME/.local/share/Steam"; do
    { printf '%s\n' "$steam"
      sed -n 's/^[[:space:]]*"path"[[:space:]]*"\(.*\)".*/\1/p' "$steam/steamapps/libraryfolders.vdf" 2>/dev/null
    } | while IFS= read -r lib; do
      if [ -f "$lib/steamapps/common/KingdomComeDeliverance2/kcd.log" ]; then
        printf '%s\n' "$lib/steamapps/common/KingdomComeDeliverance2"
      fi
    done
  done | head -n 1
}
if [ -z "$game" ] || [ ! -f "$game/kcd.log" ]; then
  game=$(steam_game)
fi
[ -n "$game" ] && [ -f "$game/kcd.log" ] && cp "$game/kcd.log" "$gather/kcd.log" 2>/dev/null

{
  echo "collected: $(date '+%Y-%m-%d %H:%M:%S %z')"
  echo "system: $(uname -srmo 2>/dev/null)"
  [ -f /etc/os-release ] && sed -n 's/^PRETTY_NAME=//p' /etc/os-release | tr -d '"' | sed 's/^/distribution: /'
  echo "processors: $(nproc 2>/dev/null)"
  sed -n 's/^MemTotal:[[:space:]]*/memory: /p' /proc/meminfo 2>/dev/null
  [ -f "$root/VERSION.txt" ] && echo "version: $(cat "$root/VERSION.txt")"
} > "$gather/machine.txt"

zip_path="$out/wexhollow-logs-$(date '+%Y%m%d-%H%M%S').zip"
rm -f "$zip_path"
if ! (cd "$work" && zip -q -r "$zip_path" wexhollow-logs); then
  echo "zip could not write $zip_path"
  exit 1
fi
echo "written: $zip_path"
