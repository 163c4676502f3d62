#pragma once
// A stand-in engine written as <root>/wexhollow_app: it records its
// arguments, working folder and the two API variables into a records folder
// outside the root, prints a --where report from the records folder, and in
// a game run writes its --status file (".part", then a rename) and ends on
// "/quit" or the end of its input. What it does is set by files in the
// records folder:
//   where       the output of a --where run
//   phase       the status file's phase (default "ready"); error: its error
//   exit_code   the code of every end (default 0)
//   run_seconds when present, a game run ends by itself after that long
// and it leaves: count (runs so far), args (one a line, of the last run),
// args.<n> (of run n), cwd, key and extra (absent when the variable was
// unset), quits (a line per "/quit" read). The arguments are whole once the
// count shows the run: each file comes by a rename.
#include <filesystem>
#include <string>

#include "support/child_scripts.hpp"

namespace wexhollow::test {

class StubEngine {
public:
    StubEngine(const std::filesystem::path& root, const std::filesystem::path& records)
        : root_(root), records_(records) {
        std::filesystem::create_directories(root);
        std::filesystem::create_directories(records);
        const std::string r = records.string();
        write_script(root / "wexhollow_app", R"SH(R=')SH" + r + R"SH('
n=$(cat "$R/count" 2>/dev/null || echo 0); n=$((n+1))
)SH" + record_arguments("$R/args.$n") + R"SH(cp "$R/args.$n" "$R/args.part" && mv "$R/args.part" "$R/args"
echo $n > "$R/count.part" && mv "$R/count.part" "$R/count"
pwd > "$R/cwd"
if [ "${WEXHOLLOW_API_KEY+set}" = set ]; then printf '%s' "$WEXHOLLOW_API_KEY" > "$R/key"; else rm -f "$R/key"; fi
if [ "${WEXHOLLOW_API_EXTRA+set}" = set ]; then printf '%s' "$WEXHOLLOW_API_EXTRA" > "$R/extra"; else rm -f "$R/extra"; fi
code=$(cat "$R/exit_code" 2>/dev/null || echo 0)
case " $* " in *" --where "*) cat "$R/where" 2>/dev/null; exit $code;; esac
status=""; prev=""
for a in "$@"; do [ "$prev" = "--status" ] && status="$a"; prev="$a"; done
if [ -n "$status" ]; then
  phase=$(cat "$R/phase" 2>/dev/null || echo ready)
  printf '{"phase":"%s","error":"%s","game_log":true}' "$phase" "$(cat "$R/error" 2>/dev/null)" > "$status.part"
  mv "$status.part" "$status"
fi
if [ -f "$R/run_seconds" ]; then sleep "$(cat "$R/run_seconds")"; exit $code; fi
while IFS= read -r line; do
  if [ "$line" = "/quit" ]; then echo quit >> "$R/quits"; exit $code; fi
done
exit $code)SH");
    }

    void set(const std::string& name, const std::string& text) const { write_file(records_ / name, text); }
    std::string get(const std::string& name) const { return read_file(records_ / name); }
    bool has(const std::string& name) const { return std::filesystem::exists(records_ / name); }
    int runs() const {
        std::string n = get("count");
        return n.empty() ? 0 : std::stoi(n);
    }
    const std::filesystem::path& records() const { return records_; }

    // A report of the engine's check with these items, ready or not.
    static std::string where_report(bool ready, const std::string& items, const std::string& game_root = "") {
        return "-- looking around\n{\"ready\": " + std::string(ready ? "true" : "false") + ", \"game_root\": \"" +
               game_root + "\", \"items\": [" + items + "]}\n-- done\n";
    }

private:
    std::filesystem::path root_;
    std::filesystem::path records_;
};

}  // namespace wexhollow::test
