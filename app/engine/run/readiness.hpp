#pragma once
// --where: item by item, whether a game run would find everything it opens.
// It only looks at files and folders (and the short lists it counts); it
// loads, opens and contacts nothing.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/run/args.hpp"

namespace wexhollow {

struct Readiness {
    struct Item {
        std::string name;  // empty for a note
        std::string text;
        std::string state;  // "ok", "missing", "optional" or "note"
    };
    std::vector<Item> items;
    std::string game_root;  // empty when no game root was found
    // The folders the mod reads, for the launcher to clear at uninstall;
    // only those under a folder that was found.
    std::vector<std::string> mod_folders;
    // The folders of the engine's own caches, for the launcher to clear at
    // uninstall; absolute.
    std::vector<std::string> cache_folders;

    void ok(std::string name, std::string text);
    void missing(std::string name, std::string text);
    void optional(std::string name, std::string text);
    void note(std::string text);

    // Notes and optional items never count against it.
    bool all_present() const;
    std::string print() const;
    // Notes are left out.
    std::string to_json() const;
};

// " (N MB)" in whole millions of bytes from a million, " (N kB)" in whole
// thousands from a thousand, else " (N bytes)"; rounded down; empty when the
// size cannot be read.
std::string size_note(const std::filesystem::path& path);

// Entries directly in the folder whose extension is exactly the given one
// (dot and letter case included); 0 when it is no folder. Throws when the
// folder cannot be listed.
uint64_t count_files_with_extension(const std::filesystem::path& folder, std::string_view extension);

// Builds the report from the command line.
Readiness build_readiness(const Args& args);

// Prints the report (JSON with --json) and returns 0 when it is ready, else 1.
int report_where(const Args& args);

}  // namespace wexhollow
