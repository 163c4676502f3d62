/*
 * Parses a tab-separated pronunciation lexicon into a map from folded word to a sorted list of
 * distinct pronunciations, and normalises words for lookup. Every loader ends in one text parser:
 * the stream version reads all of its input, and the path version reads the file in 64 KiB chunks
 * and throws on an open or read failure. The parser clears the dictionary, collects (key,
 * pronunciation) pairs, sorts and deduplicates them, then appends to each key's list in that
 * order. Lookup words are lowercased and trimmed of leading and trailing non-alphanumerics, by
 * UTF-8 character when the word is not pure ASCII.
 */
#include "wexhollow-tts/src/g2p/english_dictionary.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow_tts {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kApostrophe = "\xE2\x80\x99";  // U+2019

bool ascii_alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// U+2018, U+2019, U+201C, U+201D.
bool curly_quote(std::string_view element) {
    return element.size() == 3 && element[0] == '\xE2' && element[1] == '\x80' &&
           (element[2] == '\x98' || element[2] == '\x99' || element[2] == '\x9C' || element[2] == '\x9D');
}

// A character anchors the trim when it is multi-byte but not a curly quote, or a single ASCII
// letter or digit; any other multi-byte character at the edges is kept.
bool anchor(std::string_view element) {
    if (element.size() > 1) return !curly_quote(element);
    return element.size() == 1 && ascii_alnum(static_cast<unsigned char>(element[0]));
}

std::string_view trim_word(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return s;
}

std::string_view trim_pronunciation(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

void parse_text(std::string_view text, EnglishDictionary& dictionary) {
    dictionary.clear();
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
    // Sorting (key, pronunciation) pairs gives each key its ordered, distinct list.
    std::vector<std::pair<std::string, std::string>> entries;
    entries.reserve(text.size() / 16);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        const size_t tab = line.find('\t');
        // Blank lines, '#' comment lines and lines without a tab are skipped; only the first tab
        // splits, so any later tabs stay in the pronunciation.
        if (tab == std::string_view::npos) continue;
        const std::string_view word = trim_word(line.substr(0, tab));
        const std::string_view ipa = trim_pronunciation(line.substr(tab + 1));
        if (word.empty() || ipa.empty()) continue;
        entries.emplace_back(fold_lexicon_word(word), std::string(ipa));
    }
    // Pairs sort by key, then by pronunciation, and unique drops exact duplicates, so "read(2)\tx"
    // and "READ\tx" fold to the same key and leave a single "x".
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    dictionary.reserve(entries.size());
    for (auto& [key, ipa] : entries) {
        std::vector<std::string>& list = dictionary[key];
        list.push_back(std::move(ipa));
    }
}

}  // namespace

void parse_english_dictionary(std::istream& in, EnglishDictionary& dictionary) {
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    parse_text(text, dictionary);
}

EnglishDictionary load_english_dictionary_text(std::string_view bytes) {
    EnglishDictionary dictionary;
    parse_text(bytes, dictionary);
    return dictionary;
}

EnglishDictionary load_english_dictionary(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) throw std::runtime_error("failed to open dictionary: " + path.string());
    // istream::read turns the file buffer's read errors into badbit (a folder
    // opens here, and its first read fails).
    std::string bytes;
    char chunk[1 << 16];
    do {
        in.read(chunk, sizeof chunk);
        // gcount keeps the partial last chunk; the loop ends when read sets eof or fail, and only
        // badbit counts as an error.
        bytes.append(chunk, static_cast<size_t>(in.gcount()));
    } while (in);
    if (in.bad()) throw std::runtime_error("failed to read dictionary: " + path.string());
    return load_english_dictionary_text(bytes);
}

std::string normalize_english_word(std::string_view word) {
    const bool ascii = std::all_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        size_t first = 0, last = word.size();
        while (first < last && !ascii_alnum(static_cast<unsigned char>(word[first]))) ++first;
        while (last > first && !ascii_alnum(static_cast<unsigned char>(word[last - 1]))) --last;
        std::string out(word.substr(first, last - first));
        for (char& c : out) c = wexhollow::ascii_lower(c);
        return out;
    }
    std::string lowered(word);
    for (char& c : lowered) c = wexhollow::ascii_lower(c);
    const std::vector<std::string> elements = utf8_chars(lowered);
    size_t first = 0, last = elements.size();
    while (first < last && !anchor(elements[first])) ++first;
    while (last > first && !anchor(elements[last - 1])) --last;
    std::string out;
    out.reserve(lowered.size());
    for (size_t i = first; i < last; ++i) {
        // U+2019 inside the kept span becomes an ASCII apostrophe, so a curly-quoted "don't" is
        // looked up the same as the straight one.
        if (elements[i] == kApostrophe) out.push_back('\'');
        else out += elements[i];
    }
    return out;
}

std::string fold_lexicon_word(std::string_view word) {
    std::string out(word);
    for (char& c : out) c = wexhollow::ascii_lower(c);
    if (!out.empty() && out.back() == ')') {
        const size_t open = out.rfind('(');
        // The parentheses must hold at least one character, and digits only: "read(2)" folds to
        // "read", while "read()" and "a(b)" stay as they are.
        if (open != std::string::npos && open + 2 < out.size() &&
            std::all_of(out.begin() + static_cast<std::ptrdiff_t>(open) + 1, out.end() - 1,
                        [](char c) { return c >= '0' && c <= '9'; })) {
            out.resize(open);
        }
    }
    return out;
}

}  // namespace wexhollow_tts
