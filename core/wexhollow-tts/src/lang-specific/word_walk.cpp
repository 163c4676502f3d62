/*
 * Tokenising helpers shared by the language converters. walk_words moves through the text one code
 * point at a time: it collapses white space, hands each token a word_span callback recognises to
 * word_ipa, and copies any other run verbatim, with squeeze_spaces tidying the joined buffer. The
 * span helpers give the word tests for those callbacks, and the hyphen helpers look up compound
 * keys piece by piece.
 */
#include "wexhollow-tts/src/lang-specific/word_walk.hpp"

#include "wexhollow-tts/src/g2p/utf8_text.hpp"

namespace wexhollow_tts {
namespace {

// The space set for the two-argument walk_words. Other Unicode spaces are not included.
bool is_walk_space(uint32_t cp) { return cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r'; }

bool is_apostrophe(uint32_t cp) { return cp == '\'' || cp == 0x2019; }

}  // namespace

// An apostrophe starts a word only if is_word_char accepts it and the next code point is a word
// character that is not another apostrophe. So "'tis" starts at the apostrophe, while "''a" does
// not start at its first apostrophe.
bool word_starts_at(std::string_view text, size_t pos, bool (*is_word_char)(uint32_t)) {
    uint32_t cp = 0;
    size_t len = 0;
    if (!utf8_decode(text, pos, cp, len) || !is_word_char(cp)) return false;
    if (!is_apostrophe(cp)) return true;
    uint32_t next = 0;
    size_t next_len = 0;
    return utf8_decode(text, pos + len, next, next_len) && is_word_char(next) && !is_apostrophe(next);
}

// end is written only on success. Once started, the span runs over every word character,
// apostrophes included if is_word_char accepts them.
bool word_span_at(std::string_view text, size_t pos, size_t& end, bool (*is_word_char)(uint32_t)) {
    if (!word_starts_at(text, pos, is_word_char)) return false;
    uint32_t cp = 0;
    size_t len = 0;
    end = pos;
    while (utf8_decode(text, end, cp, len) && is_word_char(cp)) end += len;
    return true;
}

// No apostrophe rule here, and a mark cannot start a word, but marks may follow the first word
// character anywhere in the span.
bool word_span_with_marks_at(std::string_view text, size_t pos, size_t& end, bool (*is_word_char)(uint32_t),
                             bool (*is_mark)(uint32_t)) {
    uint32_t cp = 0;
    size_t len = 0;
    if (!utf8_decode(text, pos, cp, len) || !is_word_char(cp)) return false;
    end = pos + len;
    while (utf8_decode(text, end, cp, len) && (is_word_char(cp) || is_mark(cp))) end += len;
    return true;
}

// Exact match on lower-case letters only; an upper-case letter never forms a pair.
bool is_onset_pair(char32_t first, char32_t second) {
    static constexpr std::u32string_view kPairs[] = {U"bl", U"br", U"cl", U"cr", U"dr", U"fl", U"fr",
                                                     U"gl", U"gr", U"pl", U"pr", U"tr", U"ch"};
    const char32_t pair[] = {first, second};
    for (std::u32string_view p : kPairs)
        if (p == std::u32string_view(pair, 2)) return true;
    return false;
}

// Only ASCII spaces are collapsed; a tab or newline in the buffer is kept. Example: "  a  b "
// gives "a b".
std::string squeeze_spaces(std::string_view buffer) {
    std::string out;
    out.reserve(buffer.size());
    for (char c : buffer) {
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string walk_words(std::string_view text, bool (*word_span)(std::string_view, size_t, size_t&),
                       const std::function<std::string(std::string_view)>& word_ipa) {
    return walk_words(text, is_walk_space, word_span, word_ipa);
}

// The walk stops at the first position that does not decode, dropping the rest. Spaces coming out
// of word_ipa or from copied runs are collapsed by the final squeeze as well.
std::string walk_words(std::string_view text, bool (*is_space)(uint32_t),
                       bool (*word_span)(std::string_view, size_t, size_t&),
                       const std::function<std::string(std::string_view)>& word_ipa) {
    std::string buffer;
    buffer.reserve(text.size() * 2);
    size_t pos = 0;
    uint32_t cp = 0;
    size_t len = 0;
    size_t end = 0;
    while (utf8_decode(text, pos, cp, len)) {
        if (is_space(cp)) {
            buffer += ' ';
            while (utf8_decode(text, pos, cp, len) && is_space(cp)) pos += len;
        } else if (word_span(text, pos, end)) {
            buffer += word_ipa(text.substr(pos, end - pos));
            pos = end;
        } else {
            const size_t start = pos;
            // Stepping at least one code point first guarantees progress even where word_span
            // failed. word_span is then re-tested at every later position so a token inside the
            // run is not copied.
            pos += len;
            while (utf8_decode(text, pos, cp, len) && !is_space(cp) && !word_span(text, pos, end)) pos += len;
            buffer.append(text, start, pos - start);
        }
    }
    return squeeze_spaces(buffer);
}

// The views point into the caller's string and live only as long as it does. Leading, trailing or
// doubled hyphens give no empty pieces: "-a--b-" gives {"a", "b"}, and "" gives none.
std::vector<std::string_view> hyphen_pieces(std::string_view key) {
    std::vector<std::string_view> pieces;
    while (true) {
        const size_t hyphen = key.find('-');
        const std::string_view piece = key.substr(0, hyphen);
        if (!piece.empty()) pieces.push_back(piece);
        if (hyphen == std::string_view::npos) return pieces;
        key.remove_prefix(hyphen + 1);
    }
}

// Any missing piece gives nullopt, while an empty piece list gives an empty string. A hyphen is
// added only after something non-empty has been joined, so a piece with empty IPA adds no
// separator.
std::optional<std::string> lexicon_pieces_ipa(const std::unordered_map<std::string, std::string>& lexicon,
                                              const std::vector<std::string_view>& pieces) {
    std::string joined;
    for (std::string_view piece : pieces) {
        const auto it = lexicon.find(std::string(piece));
        if (it == lexicon.end()) return std::nullopt;
        if (!joined.empty()) joined += '-';
        joined += it->second;
    }
    return joined;
}

}  // namespace wexhollow_tts
