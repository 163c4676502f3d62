#pragma once
// The phrase cache: lines already spoken, kept as Opus files named by the
// SHA-256 of actor and words, so the voice can play them again at once.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/voice/phrase_codec.hpp"

namespace wexhollow {

struct StoredPhrase {
    std::filesystem::path file;
    std::uint64_t bytes = 0;
};

class PhraseCache {
public:
    PhraseCache() = default;
    explicit PhraseCache(const std::filesystem::path& folder) { open(folder); }

    // Remembers the folder (even one that does not exist yet) and counts its
    // ".opus" files; true when it is a folder whose listing could start.
    bool open(const std::filesystem::path& folder);

    // The cached line, or nothing. A damaged file is reported on standard
    // error ("voice: " + message + " (" + file name + ")") and misses.
    std::optional<PcmLine> lookup(std::string_view actor, std::string_view words) const;

    // Encodes and writes the line, then rewrites "index.tsv". Both files go
    // through a ".part" file and a rename, so a crash leaves no half file.
    StoredPhrase store(std::string_view actor, std::string_view words, const std::int16_t* samples,
                       std::uint64_t count, std::int32_t sample_rate);

    std::filesystem::path folder;
    std::uint64_t count = 0;
};

// Runs of space, tab, line feed and carriage return become one space; none
// at either end.
std::string normalize_words(std::string_view words);

// 64 lower-case hex digits: SHA-256 of actor, "\n", normalize_words(words).
std::string phrase_key(std::string_view actor, std::string_view words);

std::array<std::uint8_t, 32> sha256(const void* bytes, std::size_t length);
std::string hex_digest(const std::array<std::uint8_t, 32>& digest);

}  // namespace wexhollow
