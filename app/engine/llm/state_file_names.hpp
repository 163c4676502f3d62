#pragma once
// The names of the files the state cache writes. Header-only: the launcher
// removes the same files at uninstall, and must never match a file the
// engine did not write.
#include <cstddef>
#include <optional>
#include <string_view>

namespace wexhollow {

namespace state_file_detail {

inline bool lower_hex(std::string_view text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The name's token count and whether it is of the first version's form.
struct Parsed {
    size_t tokens;
    bool first_version;
};

inline std::optional<Parsed> parse(std::string_view name) {
    constexpr std::string_view extension = ".state";
    constexpr size_t kTokensHash = 64, kIdentityHash = 16;
    if (!name.ends_with(extension)) return std::nullopt;
    std::string_view stem = name.substr(0, name.size() - extension.size());
    size_t dash = stem.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 9) return std::nullopt;
    size_t count = 0;
    for (char c : stem.substr(0, dash)) {
        if (c < '0' || c > '9') return std::nullopt;
        count = count * 10 + static_cast<size_t>(c - '0');
    }
    std::string_view rest = stem.substr(dash + 1);
    if (rest.size() < kTokensHash || !lower_hex(rest.substr(0, kTokensHash))) return std::nullopt;
    if (rest.size() == kTokensHash) return Parsed{count, true};
    std::string_view identity = rest.substr(kTokensHash);
    if (identity.size() != 1 + kIdentityHash || identity[0] != '-' || !lower_hex(identity.substr(1)))
        return std::nullopt;
    return Parsed{count, false};
}

}  // namespace state_file_detail

// A state file is "<token count>-<64 hex digits of its tokens' hash>-<16 hex
// digits of its identity's hash>.state"; the first version's files lack the
// identity's part. The token count at the front, or nothing for any other name.
inline std::optional<size_t> state_file_token_count(std::string_view name) {
    auto parsed = state_file_detail::parse(name);
    if (!parsed) return std::nullopt;
    return parsed->tokens;
}

// A state file named as the first version named them, which this version
// never reads.
inline bool first_version_state_file_name(std::string_view name) {
    auto parsed = state_file_detail::parse(name);
    return parsed && parsed->first_version;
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
