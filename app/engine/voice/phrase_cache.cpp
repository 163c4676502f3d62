/*
 * Stores and finds spoken phrases as Opus files named by the SHA-256 of the actor and the phrase's
 * words, with whitespace runs collapsed, so the same words with different spacing share one file.
 * open points the cache at a folder and counts its .opus files. lookup decodes a phrase's file
 * when present. store encodes the audio, writes the file through a part file and a rename, and
 * rewrites index.tsv with one line per key. Failures while storing throw rather than return a
 * status.
 */
#include "engine/voice/phrase_cache.hpp"

#include <mbedtls/md.h>

#include <iostream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "wexhollow-utils/part_file.hpp"
#include "wexhollow-utils/small_file.hpp"

namespace wexhollow {
namespace fs = std::filesystem;
namespace {

constexpr const char* kIndexName = "index.tsv";
constexpr const char* kIndexHeader = "# hash, actor, words. Opus at 16 kbit/s beside this file, one line each.";
// A line of Opus at 16 kbit/s is some kilobytes; the index a line per phrase.
constexpr std::uint64_t kPhraseBytes = 16 << 20;
constexpr std::uint64_t kIndexBytes = 256 << 20;

bool is_word_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

[[noreturn]] void cannot_write(const fs::path& path) {
    throw std::runtime_error("phrase cache: cannot write " + path.string());
}

// Through path + ".part" and a rename; a failure is reported with the final path.
void write_through_part(const fs::path& path, const void* data, std::size_t size) {
    if (!write_part_file(path, data, size).ok()) cannot_write(path);
}

}  // namespace

// Drops leading and trailing whitespace and turns each inner run into one space: " a \t b "
// becomes "a b".
std::string normalize_words(std::string_view words) {
    std::string out;
    out.reserve(words.size());
    bool pending = false;
    for (char c : words) {
        if (is_word_space(c)) {
            pending = !out.empty();
            continue;
        }
        if (pending) out.push_back(' ');
        pending = false;
        out.push_back(c);
    }
    return out;
}

std::array<std::uint8_t, 32> sha256(const void* bytes, std::size_t length) {
    std::array<std::uint8_t, 32> digest{};
    // A zero length points at a static byte, so mbedtls is never handed a null input.
    static const unsigned char empty = 0;
    const auto* input = length ? static_cast<const unsigned char*>(bytes) : &empty;
    if (mbedtls_md(mbedtls_md_info_from_type(MBEDTLS_MD_SHA256), input, length, digest.data()) != 0)
        throw std::runtime_error("phrase cache: SHA-256 failed");
    return digest;
}

std::string hex_digest(const std::array<std::uint8_t, 32>& digest) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (std::uint8_t b : digest) {
        // High nibble first, in lower case, so 32 bytes give 64 characters.
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::string phrase_key(std::string_view actor, std::string_view words) {
    // The newline separates the actor from the words in the hashed text.
    std::string keyed(actor);
    keyed.push_back('\n');
    keyed += normalize_words(words);
    return hex_digest(sha256(keyed.data(), keyed.size()));
}

bool PhraseCache::open(const fs::path& folder_path) {
    folder = folder_path;
    // count is reset before the checks, so a failed open leaves it at zero. folder is set even on
    // failure, so lookup and store still use it.
    count = 0;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return false;
    fs::directory_iterator it(folder, ec);
    if (ec) return false;
    // A listing error part way through throws, while an unreadable folder at the start only
    // returns false.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (it->path().extension() == ".opus") ++count;
    }
    if (ec) throw fs::filesystem_error("phrase cache: cannot list the folder", folder, ec);
    return true;
}

std::optional<PcmLine> PhraseCache::lookup(std::string_view actor, std::string_view words) const {
    // Empty folder or empty words count as a miss, as does a missing or empty file.
    if (folder.empty()) return std::nullopt;
    const std::string normal = normalize_words(words);
    if (normal.empty()) return std::nullopt;
    const fs::path file = folder / (phrase_key(actor, normal) + ".opus");
    const SmallFile read = read_small_file(file, kPhraseBytes);
    if (!read.ok() || read.bytes.empty()) return std::nullopt;
    try {
        // A file that fails to decode is reported and treated as a miss.
        return decode_phrase(reinterpret_cast<const std::uint8_t*>(read.bytes.data()), read.bytes.size());
    } catch (const std::exception& e) {
        std::cerr << "voice: " + std::string(e.what()) + " (" + file.filename().string() + ")\n" << std::flush;
        return std::nullopt;
    }
}

StoredPhrase PhraseCache::store(std::string_view actor, std::string_view words, const std::int16_t* samples,
                                std::uint64_t sample_count, std::int32_t sample_rate) {
    const std::string normal = normalize_words(words);
    if (normal.empty()) throw std::runtime_error("phrase cache: nothing to store");
    const std::vector<std::uint8_t> bytes = encode_phrase(samples, sample_count, sample_rate);
    if (folder.empty()) throw std::runtime_error("phrase cache: no directory");
    fs::create_directories(folder);

    const std::string key = phrase_key(actor, normal);
    const fs::path file = folder / (key + ".opus");
    // count grows only for a new file; overwriting a phrase already stored leaves it unchanged.
    const bool existed = fs::is_regular_file(fs::status(file));
    write_through_part(file, bytes.data(), bytes.size());
    if (!existed) ++count;

    const fs::path index = folder / kIndexName;
    std::vector<std::string> kept;
    const std::string own_prefix = key + "\t";
    SmallFile old_index = read_small_file(index, kIndexBytes);
    // An index that is there but cannot be read keeps its lines: it is not
    // replaced by one that lacks them.
    if (!old_index.ok() && old_index.outcome != SmallFile::missing)
        throw std::runtime_error("phrase cache: cannot read " + index.string() + ": " + old_index.reason());
    {
        std::istringstream in(std::move(old_index.bytes));
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // The header, blank lines and this key's old line are dropped, so each key appears
            // once and this one ends up last.
            if (line.empty() || line[0] == '#' || line.compare(0, own_prefix.size(), own_prefix) == 0) continue;
            kept.push_back(std::move(line));
        }
    }
    std::string added = own_prefix;
    added.append(actor);
    added.push_back('\t');
    added += normal;
    kept.push_back(std::move(added));
    // The header is written first each time, followed by the kept lines in their old order.
    std::string text = std::string(kIndexHeader) + '\n';
    for (const auto& line : kept) (text += line) += '\n';
    write_through_part(index, text.data(), text.size());
    // Returns the phrase file's path and its encoded size in bytes.
    return {file, bytes.size()};
}

}  // namespace wexhollow
