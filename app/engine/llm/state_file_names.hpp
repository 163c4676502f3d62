#pragma once
// The names of the files the state cache writes. Header-only: the launcher
// removes the same files at uninstall, and must never match a file the
// engine did not write.
#include <cstddef>
#include <optional>
#include <string_view>

namespace wexhollow {

// A state file is "<token count>-<64 hex digits>.state"; the token count at
// its front, or nothing for any other name.
inline std::optional<size_t> state_file_token_count(std::string_view name) {
    constexpr std::string_view extension = ".state";
    if (!name.ends_with(extension)) return std::nullopt;
    std::string_view stem = name.substr(0, name.size() - extension.size());
    size_t dash = stem.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 9 || stem.size() - dash - 1 != 64) return std::nullopt;
    size_t count = 0;
    for (char c : stem.substr(0, dash)) {
        if (c < '0' || c > '9') return std::nullopt;
        count = count * 10 + static_cast<size_t>(c - '0');
    }
    for (char c : stem.substr(dash + 1))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    return count;
}

// A state file being written: its name, a dot and the writer's process
// number, with ".part" until it is whole. That number, or nothing for any
// other name.
inline std::optional<long> state_file_writer(std::string_view name) {
    constexpr std::string_view part = ".part";
    std::string_view stem = name.ends_with(part) ? name.substr(0, name.size() - part.size()) : name;
    size_t dot = stem.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == stem.size()) return std::nullopt;
    long writer = 0;
    for (char c : stem.substr(dot + 1)) {
        if (c < '0' || c > '9') return std::nullopt;
        if (writer < 1'000'000'000) writer = writer * 10 + (c - '0');  // no process has a number that long
    }
    if (!state_file_token_count(stem.substr(0, dot))) return std::nullopt;
    return writer;
}

// A state file, or one being written.
inline bool state_cache_file_name(std::string_view name) {
    return state_file_token_count(name) || state_file_writer(name);
}

}  // namespace wexhollow
