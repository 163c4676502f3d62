/*
 * Vietnamese converter backed by a tab-separated lexicon read from a string or a file. Both
 * constructors parse the lexicon, throw when it ends up empty and record the longest key's
 * syllable count. text_to_ipa NFC-normalizes the text, splits it at ASCII white space and greedily
 * matches the longest lexicon phrase at each position. A token with no match is passed through
 * lower-cased when it is plain ASCII, converted piece by piece when hyphenated, or else converted
 * as one syllable. convert_syllable tries the lexicon before vietnamese_syllable_to_ipa, and
 * punctuation is trimmed from token edges before every lookup.
 */
#include "wexhollow-tts/src/lang-specific/vietnamese_rule_g2p.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "wexhollow-tts/src/g2p/digit_runs.hpp"
#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"
#include "wexhollow-tts/src/g2p/unicode_forms.hpp"
#include "wexhollow-tts/src/lang-specific/vietnamese_syllables.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"

namespace wexhollow_tts {
namespace {

namespace fs = std::filesystem;

// These marks count as both opening and closing, so they are trimmed from either end of a token.
constexpr std::u32string_view kQuoteMarks = U"\u00AB\u00BB\u2018\u2019\u201C\u201D\u2026\u2039\u203A";

bool is_opening(uint32_t cp) {
    return (cp < 0x80 && std::string_view("\"'([{").find(static_cast<char>(cp)) != std::string_view::npos) ||
           kQuoteMarks.find(static_cast<char32_t>(cp)) != std::u32string_view::npos;
}

// Besides closing brackets and quotes, sentence punctuation is stripped, but only from the end of
// a token.
bool is_closing(uint32_t cp) {
    return (cp < 0x80 && std::string_view("\")]},.:;!?").find(static_cast<char>(cp)) != std::string_view::npos) ||
           kQuoteMarks.find(static_cast<char32_t>(cp)) != std::u32string_view::npos;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::vector<std::string> split_at_white_space(std::string_view text) {
    std::vector<std::string> tokens;
    size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && is_ascii_space(static_cast<unsigned char>(text[pos]))) ++pos;
        const size_t start = pos;
        while (pos < text.size() && !is_ascii_space(static_cast<unsigned char>(text[pos]))) ++pos;
        if (pos > start) tokens.emplace_back(text.substr(start, pos - start));
    }
    return tokens;
}

}  // namespace

bool dialect_is_vietnamese(std::string_view id) { return dialect_in(id, {"vi", "vi-vn", "vie", "vietnamese"}); }

std::vector<std::string> vietnamese_dialect_ids() {
    return unique_dialect_ids({"vi", "vi-VN", "vi_vn", "vie", "vietnamese", "Vietnamese"});
}

VietnameseRuleG2p::VietnameseRuleG2p(std::string lexicon_text) {
    std::istringstream in(std::move(lexicon_text));
    parse_vietnamese_lexicon(in, lexicon);
    if (lexicon.empty()) throw std::runtime_error("Vietnamese G2P: empty lexicon (in-memory)");
    count_phrase_syllables();
}

VietnameseRuleG2p::VietnameseRuleG2p(const fs::path& lexicon_path) {
    if (!fs::is_regular_file(fs::status(lexicon_path)))
        throw std::runtime_error("Vietnamese G2P: lexicon not found at " + lexicon_path.string());
    std::ifstream in(lexicon_path, std::ios::binary);
    if (!in) throw std::runtime_error("Vietnamese G2P: cannot open " + lexicon_path.string());
    parse_vietnamese_lexicon(in, lexicon);
    if (lexicon.empty()) throw std::runtime_error("Vietnamese G2P: empty lexicon: " + lexicon_path.string());
    count_phrase_syllables();
}

void VietnameseRuleG2p::count_phrase_syllables() {
    for (const auto& entry : lexicon) {
        // Syllables are counted as spaces plus one, so the key "xin chào" counts 2.
        const auto n = static_cast<int32_t>(1 + std::count(entry.first.begin(), entry.first.end(), ' '));
        max_phrase_syllables = std::max(max_phrase_syllables, n);
    }
}

std::string VietnameseRuleG2p::text_to_ipa(std::string text, std::vector<G2pWordTrace>* trace) {
    // Normalizing the whole text first makes the later token lookups match NFC lexicon keys.
    const std::string normalized = nfc_normalize_text(trim_ascii_whitespace(text));
    if (normalized.empty()) return {};
    const std::vector<std::string> tokens = split_at_white_space(normalized);
    std::vector<std::string> parts;
    size_t h = 0;
    while (h < tokens.size()) {
        // The window never runs past the remaining tokens. Example: with 5 tokens, h = 3 and a
        // longest key of 4 syllables, at most 2 tokens are tried.
        const size_t m = std::min(tokens.size() - h, static_cast<size_t>(max_phrase_syllables));
        bool hit = false;
        // Tries the longest phrase first. Each candidate is the tokens stripped of edge
        // punctuation and joined by single spaces. A hit whose IPA is empty still consumes its
        // tokens and adds a trace row, but contributes nothing to the output.
        for (size_t n = m; n >= 1 && !hit; --n) {
            std::string phrase;
            for (size_t k = 0; k < n; ++k) {
                if (k > 0) phrase += ' ';
                phrase += strip_vietnamese_punctuation(tokens[h + k]);
            }
            phrase = nfc_normalize_text(phrase);
            const auto it = lexicon.find(phrase);
            if (it == lexicon.end()) continue;
            if (trace) trace->push_back({phrase, phrase, 2, it->second});
            if (!it->second.empty()) parts.push_back(it->second);
            h += n;
            hit = true;
        }
        if (hit) continue;
        const std::string t = strip_vietnamese_punctuation(tokens[h++]);
        if (t.empty()) continue;
        // Tokens of ASCII letters, hyphens and apostrophes only are passed through lower-cased,
        // not as IPA. Example: "Hello" gives "hello".
        const bool plain = std::all_of(t.begin(), t.end(), [](char c) { return is_ascii_letter(c) || c == '-' || c == '\''; });
        if (plain) {
            std::string lower = t;
            for (char& c : lower)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            parts.push_back(std::move(lower));
        } else if (t.find('-') != std::string::npos && t[0] != '-') {
            std::string joined;
            size_t start = 0;
            while (start <= t.size()) {
                const size_t dash = std::min(t.find('-', start), t.size());
                if (dash > start) {
                    const std::string ipa = convert_syllable(std::string_view(t).substr(start, dash - start));
                    if (!ipa.empty()) {
                        if (!joined.empty()) joined += '-';
                        joined += ipa;
                    }
                }
                start = dash + 1;
            }
            if (!joined.empty()) parts.push_back(std::move(joined));
        } else {
            std::string ipa = convert_syllable(t);
            if (!ipa.empty()) parts.push_back(std::move(ipa));
        }
    }
    return join_with_spaces(parts);
}

std::string VietnameseRuleG2p::convert_syllable(std::string_view text) const {
    // Strips and normalizes again because hyphen pieces arrive here without going through the
    // caller's stripping.
    const std::string key = nfc_normalize_text(strip_vietnamese_punctuation(text));
    if (key.empty()) return {};
    if (const auto it = lexicon.find(key); it != lexicon.end()) return it->second;
    return vietnamese_syllable_to_ipa(key);
}

std::string strip_vietnamese_punctuation(std::string_view text) {
    const std::string s = nfc_normalize_text(trim_ascii_whitespace(text));
    // Code points as utf8_decode reads them, with their byte positions.
    std::vector<std::pair<size_t, uint32_t>> cps;
    uint32_t cp = 0;
    size_t len = 0;
    // Each code point is stored with its byte offset, so the trim can cut the UTF-8 string at
    // exact code point boundaries.
    for (size_t pos = 0; utf8_decode(s, pos, cp, len); pos += len) cps.emplace_back(pos, cp);
    size_t first = 0;
    size_t last = cps.size();
    while (first < last && is_opening(cps[first].second)) ++first;
    while (last > first && is_closing(cps[last - 1].second)) --last;
    const size_t begin = first < cps.size() ? cps[first].first : s.size();
    const size_t end = last < cps.size() ? cps[last].first : s.size();
    return nfc_normalize_text(trim_ascii_whitespace(std::string_view(s).substr(begin, end - begin)));
}

void parse_vietnamese_lexicon(std::istream& in, std::unordered_map<std::string, std::string>& lexicon) {
    std::string line;
    while (std::getline(in, line)) {
        // Removes one trailing CR so files with CRLF line ends parse the same as LF ones.
        if (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        // Lines without a tab are ignored. The key is the trimmed, NFC text before the first tab,
        // and the rest of the line, trimmed, is the IPA, which may be empty.
        if (tab == std::string::npos) continue;
        const std::string key = nfc_normalize_text(trim_ascii_whitespace(std::string_view(line).substr(0, tab)));
        if (key.empty()) continue;
        // emplace keeps the first entry for a duplicate key; later lines with the same key are
        // ignored.
        lexicon.emplace(key, trim_ascii_whitespace(std::string_view(line).substr(tab + 1)));
    }
}

}  // namespace wexhollow_tts
