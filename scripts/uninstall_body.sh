# The uninstaller's body: scripts/install writes uninstall.sh into the
# installation from the two lists it recorded (installed_files,
# installed_folders: one relative path a line, deepest folders first), the
# first line of the list of what stays (kept_marker) and this. It removes
# those files, the launcher's webview/ cache and the folders left empty;
# wexhollow.cfg, logs/ and whatever else lies there stay, the log names them
# and kept-after-uninstall.txt lists them. Nothing is removed through a link.
#   uninstall.sh [/SILENT] [/LOG=FILE]   (as the launcher starts it)
set -u
root=$(cd "$(dirname "$0")" && pwd -P) || exit 1
silent="" log=""
for arg in "$@"; do
  case $arg in
    /SILENT) silent=1 ;;
    /LOG=*) log=${arg#/LOG=} ;;
    *) echo "uninstall: unknown argument \"$arg\" (it takes /SILENT and /LOG=FILE)" >&2; exit 2 ;;
  esac
done
if [ -n "$log" ] && ! : >"$log"; then
  echo "uninstall: cannot write the log $log" >&2
  log=""
fi
say() {
  [ -n "$silent" ] || printf 'uninstall: %s\n' "$*"
  [ -z "$log" ] || printf '%s\n' "$*" >>"$log"
}

# The launcher starts this and then closes: wait (up to 30 s) until neither
# it nor its engine runs from this folder, so that neither writes after us.
running_here() {
  for proc in /proc/[0-9]*; do
    exe=$(readlink "$proc/exe" 2>/dev/null) || continue
    case $exe in "$root/Wexhollow" | "$root/wexhollow_app") return 0 ;; esac
  done
  return 1
}
waited=0
while running_here && [ $waited -lt 300 ]; do
  sleep 0.1
  waited=$((waited + 1))
done
running_here && say "Wexhollow still runs from $root; removing its files all the same"

# Whether a folder on the way from the root to this path is a link.
behind_link() {
  at=$root rest=$1
  while :; do
    case $rest in */*) ;; *) return 1 ;; esac
    at=$at/${rest%%/*}
    rest=${rest#*/}
    [ -L "$at" ] && return 0
  done
}

say "removing Wexhollow from $root"
printf '%s\n' "$installed_files" | while IFS= read -r rel; do
  [ -n "$rel" ] || continue
  case /$rel/ in */../* | *//*) say "kept $rel: not a path inside the installation"; continue ;; esac
  path=$root/$rel
  if behind_link "$rel"; then
    say "kept $rel: a folder on its way is a link"
  elif [ -L "$path" ] || [ -f "$path" ]; then
    if rm -f "$path"; then say "removed $rel"; else say "kept $rel: it could not be removed"; fi
  fi
done
if [ -L "$root/webview" ] || [ -e "$root/webview" ]; then
  # rm -r removes a link itself and enters none below.
  if rm -rf "$root/webview"; then say "removed webview/ (the launcher's page cache)"; fi
fi
printf '%s\n' "$installed_folders" | while IFS= read -r rel; do
  [ -n "$rel" ] && [ -d "$root/$rel" ] && [ ! -L "$root/$rel" ] && ! behind_link "$rel" || continue
  rmdir "$root/$rel" 2>/dev/null && say "removed $rel/"
done

# What stays is listed, one name a line, so that scripts/install can
# install here again around it (and refuses a folder holding anything else).
kept_list=kept-after-uninstall.txt
kept="" names=""
for entry in "$root"/* "$root"/.[!.]* "$root"/..?*; do
  [ -e "$entry" ] || [ -L "$entry" ] || continue
  name=${entry#"$root"/}
  case $name in "$kept_list" | "$kept_list.part") continue ;; esac
  kept=1
  # A name with a line break cannot stand in the list: install then refuses.
  case $name in *"
"*) ;; *) names="$names$name
" ;; esac
  case $name in
    wexhollow.cfg) say "kept wexhollow.cfg: the settings" ;;
    logs) say "kept logs/: the logs" ;;
    *) if [ -d "$entry" ] && [ ! -L "$entry" ]; then
         say "kept $name/: it holds files Wexhollow did not install"
       else
         say "kept $name: Wexhollow did not install it"
       fi ;;
  esac
done
if [ -z "$kept" ]; then
  rm -f "$root/$kept_list" "$root/$kept_list.part"
  if rmdir "$root" 2>/dev/null; then say "removed $root"; exit 0; fi
elif rm -f "$root/$kept_list.part" && { printf '%s\n' "$kept_marker"; printf '%s' "$names"; } >"$root/$kept_list.part" &&
  mv -fT "$root/$kept_list.part" "$root/$kept_list"; then
  say "listed what stays in $kept_list, so that scripts/install can install here again"
else
  rm -f "$root/$kept_list.part"
  say "could not list what stays in $kept_list"
fi
say "left $root with what is named above"
exit 0
