/*
 * Reads a German word by spelling rules. german_letter_rules folds the word to lower case and
 * keeps only a–z, ß, umlauts and hyphens. It cuts each hyphen segment into syllables that end
 * right after a vowel nucleus, and picks the stressed syllable from suffixes and unstressed
 * prefixes. It converts each syllable with ordered cluster checks and two rule tables, devoices
 * each syllable's end, and marks the stressed one before its first vowel. Positions passed between
 * steps count code points of the word with its hyphens removed, and is_german_segment_start maps
 * them back onto the hyphenated form.
 */
#include "wexhollow-tts/src/lang-specific/german_letter_rules.hpp"

#include <algorithm>

#include "wexhollow-tts/src/g2p/stress_marks.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"

namespace wexhollow_tts {
namespace {

bool is_kept_letter(char32_t c) {
    return (c >= U'a' && c <= U'z') || c == U'ß' || c == U'ä' || c == U'ö' || c == U'ü' || c == U'-';
}

// Only ASCII capitals and Ä, Ö, Ü are lowered; any other capital stays as it is, and
// is_kept_letter then drops it.
char32_t fold(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 0x20;
    if (c == U'Ä') return U'ä';
    if (c == U'Ö') return U'ö';
    if (c == U'Ü') return U'ü';
    return c;
}

bool starts_with(std::u32string_view text, size_t at, std::u32string_view what) {
    return text.size() >= at + what.size() && text.compare(at, what.size(), what) == 0;
}

bool ends_with(std::u32string_view text, std::u32string_view what) {
    return text.size() >= what.size() && text.compare(text.size() - what.size(), what.size(), what) == 0;
}

bool is_long_pair_vowel(char32_t c) { return c == U'a' || c == U'e' || c == U'i' || c == U'o' || c == U'u'; }

std::u32string strip_hyphens(std::u32string_view word) {
    std::u32string out;
    out.reserve(word.size());
    for (char32_t c : word)
        if (c != U'-') out += c;
    return out;
}

// Every syllable but the last ends right after its nucleus, so the consonants between two vowels
// open the next syllable, and the last syllable runs to the segment end. Example: "lampe" has
// nuclei a at [1,2) and e at [4,5), giving "la" and "mpe". A segment with no vowel letter stays
// whole as one syllable.
void append_segment_syllables(std::u32string_view segment, std::vector<std::u32string>& syllables) {
    const auto nuclei = german_vowel_nuclei(segment);
    if (nuclei.empty()) {
        if (!segment.empty()) syllables.emplace_back(segment);
        return;
    }
    size_t start = 0;
    for (size_t k = 0; k < nuclei.size(); ++k) {
        const size_t end = k + 1 < nuclei.size() ? nuclei[k].second : segment.size();
        if (end > start) syllables.emplace_back(segment.substr(start, end - start));
        start = end;
    }
}

struct Rule {
    std::u32string_view pattern;
    const char* ipa;
};

// The rules without a condition, tried after the conditional ones above them
// in the table order.
constexpr Rule kSimpleRules[] = {
    {U"ß", "s"},      {U"tz", "ts"},  {U"z", "ts"},       {U"ck", "k"},      {U"x", "ks"},     {U"q", "k"},
    {U"j", "j"},      {U"v", "f"},    {U"w", "v"},        {U"y", "ʏ"},       {U"au", "aʊ̯"},    {U"ei", "aɪ̯"},
    {U"ai", "aɪ̯"},    {U"ey", "aɪ̯"},  {U"eu", "ɔʏ̯"},      {U"äu", "ɔʏ̯"},     {U"ie", "iː"},    {U"aa", "aː"},
    {U"ee", "eː"},    {U"ii", "iː"},  {U"oo", "oː"},      {U"uu", "uː"},     {U"a", "a"},
};

// Tried only after the simple table and the e rule, in order, so "ss" is read before "s" and a
// double s gives one s.
constexpr Rule kLateRules[] = {
    {U"i", "ɪ"}, {U"o", "ɔ"}, {U"u", "ʊ"}, {U"ä", "ɛ"}, {U"ö", "ø"}, {U"ü", "ʏ"}, {U"r", "ʁ"}, {U"ss", "s"},
    {U"s", "s"}, {U"b", "b"}, {U"d", "d"}, {U"f", "f"}, {U"g", "ɡ"}, {U"k", "k"}, {U"l", "l"}, {U"m", "m"},
    {U"n", "n"}, {U"p", "p"}, {U"t", "t"},
};

// Table order is the priority: the first pattern that starts at the position wins, which is why
// "au", "ai" and "aa" are read before the single "a" at the end of the simple table.
const Rule* first_match(const Rule* begin, const Rule* end, std::u32string_view syllable, size_t at) {
    for (const Rule* rule = begin; rule != end; ++rule)
        if (starts_with(syllable, at, rule->pattern)) return rule;
    return nullptr;
}

bool ends_with_bytes(const std::string& text, std::string_view what) {
    return text.size() >= what.size() && text.compare(text.size() - what.size(), what.size(), what) == 0;
}

}  // namespace

bool is_german_vowel_letter(char32_t c) {
    return c == U'a' || c == U'e' || c == U'i' || c == U'o' || c == U'u' || c == U'y' || c == U'ä' || c == U'ö' ||
           c == U'ü';
}

std::u32string german_filter_word(std::u32string_view word) {
    std::u32string out;
    out.reserve(word.size());
    for (char32_t c : word) {
        c = fold(c);
        if (is_kept_letter(c)) out += c;
    }
    return out;
}

// Diphthong pairs take two letters. "ie" takes two only at the end, before a hyphen or before a
// non-vowel, and a doubled a, e, i, o or u also takes two. Every other vowel letter, y and umlauts
// included, is a nucleus of one. The pairs are offsets into s, end exclusive.
std::vector<std::pair<size_t, size_t>> german_vowel_nuclei(std::u32string_view s) {
    static constexpr std::u32string_view kPairs[] = {U"au", U"ei", U"eu", U"ai", U"äu", U"ey", U"oi"};
    std::vector<std::pair<size_t, size_t>> nuclei;
    size_t i = 0;
    while (i < s.size()) {
        if (!is_german_vowel_letter(s[i])) {
            ++i;
            continue;
        }
        size_t length = 1;
        if (i + 1 < s.size()) {
            const bool pair = std::any_of(std::begin(kPairs), std::end(kPairs),
                                          [&](std::u32string_view p) { return starts_with(s, i, p); });
            if (pair) length = 2;
            else if (starts_with(s, i, U"ie") && (i + 2 >= s.size() || s[i + 2] == U'-' || !is_german_vowel_letter(s[i + 2])))
                length = 2;
            else if (s[i + 1] == s[i] && is_long_pair_vowel(s[i])) length = 2;
        }
        nuclei.emplace_back(i, i + length);
        i += length;
    }
    return nuclei;
}

// The argument is filtered again here. Each hyphen segment is split on its own, so no syllable
// spans or contains a hyphen, and empty segments from doubled hyphens add nothing.
std::vector<std::u32string> german_syllables(std::u32string_view filtered) {
    const std::u32string word = german_filter_word(filtered);
    std::vector<std::u32string> syllables;
    size_t start = 0;
    while (start <= word.size()) {
        size_t hyphen = word.find(U'-', start);
        if (hyphen == std::u32string::npos) hyphen = word.size();
        if (hyphen > start) append_segment_syllables(std::u32string_view(word).substr(start, hyphen - start), syllables);
        start = hyphen + 1;
    }
    return syllables;
}

// The first listed prefix that matches wins, so "wider" is tried first and "entgegen" before
// "ent". A prefix as long as the whole word gives 0.
size_t german_unstressed_prefix_length(std::u32string_view word) {
    static constexpr std::u32string_view kPrefixes[] = {U"wider", U"entgegen", U"ver", U"zer", U"miss",
                                                        U"ent",   U"emp",      U"ge",  U"be",  U"er"};
    for (std::u32string_view prefix : kPrefixes)
        if (prefix.size() < word.size() && starts_with(word, 0, prefix)) return prefix.size();
    return 0;
}

// The cases are checked in order. One syllable gives 0, a listed suffix stresses the last
// syllable, and a word without a listed prefix stresses its first. Otherwise syllable lengths are
// summed until they reach the prefix length. Example: "beginnen" splits into "be", "gi", "nnen";
// prefix "be" has length 2, reached after one syllable, so index 1 is chosen. The result is capped
// at the last syllable; word must be hyphen-free, as the syllable sizes count no hyphens.
std::optional<size_t> german_stressed_syllable_index(const std::vector<std::u32string>& syllables,
                                                     std::u32string_view word, bool with_stress) {
    if (!with_stress || syllables.empty()) return std::nullopt;
    const size_t n = syllables.size();
    if (n == 1) return 0;
    for (std::u32string_view suffix : {U"ung", U"schaft", U"tion", U"ismus"})
        if (ends_with(word, suffix)) return n - 1;
    const size_t prefix = german_unstressed_prefix_length(word);
    if (prefix == 0) return 0;
    size_t sum = 0;
    size_t k = 0;
    while (k < n && sum < prefix) sum += syllables[k++].size();
    return std::min(k, n - 1);
}

// Walks back from the c to the nearest vowel letter: a, o or u gives "x" ("bach"), and any other
// vowel or none at all gives "ç" ("ich"). A position past the end is clamped to the word size.
std::string german_ch_sound(std::u32string_view word, size_t c_position) {
    for (size_t i = std::min(c_position, word.size()); i-- > 0;) {
        if (!is_german_vowel_letter(word[i])) continue;
        return word[i] == U'a' || word[i] == U'o' || word[i] == U'u' ? "x" : "ç";
    }
    return "ç";
}

// position counts letters without hyphens, like the offsets built from syllable sizes. Example: in
// "tee-stube" the segment "stube" starts at 3. Empty segments add no length, and a position where
// no segment starts gives false.
bool is_german_segment_start(std::u32string_view filtered, size_t position) {
    if (position == 0) return true;
    size_t sum = 0;
    size_t start = 0;
    while (start <= filtered.size()) {
        size_t hyphen = filtered.find(U'-', start);
        if (hyphen == std::u32string_view::npos) hyphen = filtered.size();
        if (hyphen > start) {
            if (sum == position) return true;
            sum += hyphen - start;
        }
        start = hyphen + 1;
    }
    return false;
}

// offset is where the syllable starts in the hyphen-free word, so the checks that look outside the
// syllable (ch, h, st/sp) use word and filtered with absolute positions. Because syllables end at
// their nucleus, a consonant cluster inside one hyphen segment is never cut by a syllable
// boundary.
std::string german_syllable_to_ipa(std::u32string_view syllable, std::u32string_view word,
                                   std::u32string_view filtered, size_t offset) {
    std::string ipa;
    size_t at = 0;
    const auto next_is_vowel = [&](size_t pos) { return pos + 1 < syllable.size() && is_german_vowel_letter(syllable[pos + 1]); };
    while (at < syllable.size()) {
        const size_t absolute = offset + at;
        const char32_t c = syllable[at];
        // Clusters are tried longest first, so tsch, sch and chs win over ch, and all of them come
        // before the tables.
        if (starts_with(syllable, at, U"tsch")) { ipa += "tʃ"; at += 4; continue; }
        if (starts_with(syllable, at, U"sch")) { ipa += "ʃ"; at += 3; continue; }
        if (starts_with(syllable, at, U"chs")) { ipa += "ks"; at += 3; continue; }
        if (starts_with(syllable, at, U"ch")) { ipa += german_ch_sound(word, absolute); at += 2; continue; }
        if (starts_with(syllable, at, U"ng")) { ipa += "ŋ"; at += 2; continue; }
        if (starts_with(syllable, at, U"nk")) { ipa += "ŋk"; at += 2; continue; }
        if (starts_with(syllable, at, U"pf")) { ipa += "pf"; at += 2; continue; }
        if (starts_with(syllable, at, U"qu")) { ipa += "kv"; at += 2; continue; }
        // st and sp become ʃt and ʃp only where a hyphen segment begins; elsewhere they fall
        // through to the letter tables.
        if ((starts_with(syllable, at, U"st") || starts_with(syllable, at, U"sp")) &&
            is_german_segment_start(filtered, absolute)) {
            ipa += syllable[at + 1] == U't' ? "ʃt" : "ʃp";
            at += 2;
            continue;
        }
        if (c == U'h') {
            // An h before a vowel sounds at a word or segment start and after a
            // consonant, but not after a vowel (a length sign) or in th and ph.
            if (next_is_vowel(at)) {
                const bool sounds = is_german_segment_start(filtered, absolute) ||
                                    (absolute > 0 && !is_german_vowel_letter(word[absolute - 1]) &&
                                     word[absolute - 1] != U'p' && word[absolute - 1] != U't');
                if (sounds) ipa += "h";
            }
            ++at;
            continue;
        }
        // A c followed by k is left to the "ck" rule of the simple table; a lone c is ts before e
        // or i and k elsewhere.
        if (c == U'c' && !starts_with(syllable, at, U"ck")) {
            const bool soft = at + 1 < syllable.size() && (syllable[at + 1] == U'e' || syllable[at + 1] == U'i');
            ipa += soft ? "ts" : "k";
            ++at;
            continue;
        }
        if (const Rule* rule = first_match(std::begin(kSimpleRules), std::end(kSimpleRules), syllable, at)) {
            ipa += rule->ipa;
            at += rule->pattern.size();
            continue;
        }
        // An e the simple table did not take as part of ei, eu, ee or ey is schwa when it ends the
        // syllable and ɛ otherwise.
        if (c == U'e') {
            ipa += at + 1 == syllable.size() ? "ə" : "ɛ";
            ++at;
            continue;
        }
        if (const Rule* rule = first_match(std::begin(kLateRules), std::end(kLateRules), syllable, at)) {
            ipa += rule->ipa;
            at += rule->pattern.size();
            continue;
        }
        ++at;  // nothing reads it
    }
    // Example: "nig" reads as nɪɡ and becomes nɪç. This runs before final devoicing, which then
    // finds no ɡ.
    if (syllable.size() >= 2 && ends_with(syllable, U"ig") && ends_with_bytes(ipa, "ɡ"))
        ipa.replace(ipa.size() - std::string_view("ɡ").size(), std::string_view("ɡ").size(), "ç");
    return german_final_devoicing(std::move(ipa));
}

// Only the last symbol is looked at. ɡ is two UTF-8 bytes, so it is checked as a string first; b,
// d and v are single bytes, swapped in place for p, t and f. Syllables end on their nucleus except
// the last of a segment, so per-syllable calls devoice segment ends.
std::string german_final_devoicing(std::string ipa) {
    if (ipa.empty()) return ipa;
    constexpr std::string_view voiced_g = "ɡ";
    if (ends_with_bytes(ipa, voiced_g)) {
        ipa.replace(ipa.size() - voiced_g.size(), voiced_g.size(), "k");
        return ipa;
    }
    char& last = ipa.back();
    if (last == 'b') last = 'p';
    else if (last == 'd') last = 't';
    else if (last == 'v') last = 'f';
    return ipa;
}

// Old primary marks are removed first. The mark then goes before the earliest byte where any
// anchor occurs; list order does not matter, since the smallest position wins and min ignores
// npos. With no anchor the mark goes at the front. Example: "ʃteːn" gets it at byte 3, right
// before eː, after the onset consonants.
std::string german_mark_stressed_syllable(std::string ipa) {
    erase_all_occurrences(ipa, kPrimaryStress);
    static constexpr std::string_view kAnchors[] = {"aɪ̯", "aʊ̯", "ɔʏ̯", "iː", "eː", "aː", "oː", "uː", "ɪ", "ʊ", "a",
                                                    "ɛ",   "ə",   "i",   "o",  "ɔ",  "u",  "y",  "ø",  "œ", "ʏ", "ɐ"};
    size_t best = std::string::npos;
    for (std::string_view anchor : kAnchors) best = std::min(best, ipa.find(anchor));
    ipa.insert(best == std::string::npos ? 0 : best, kPrimaryStress);
    return ipa;
}

// bare, without hyphens, drives stress and positions, while filtered keeps hyphens for segment
// starts. A stressed syllable whose IPA is empty is left unmarked, so the word then carries no
// mark.
std::string german_letter_rules(std::string_view word, bool with_stress) {
    const std::u32string filtered = german_filter_word(utf8_to_u32(word));
    if (filtered.empty()) return {};
    const std::vector<std::u32string> syllables = german_syllables(filtered);
    if (syllables.empty()) return {};
    const std::u32string bare = strip_hyphens(filtered);
    const std::optional<size_t> stressed = german_stressed_syllable_index(syllables, bare, with_stress);
    std::string ipa;
    size_t offset = 0;
    for (size_t k = 0; k < syllables.size(); ++k) {
        std::string piece = german_syllable_to_ipa(syllables[k], bare, filtered, offset);
        if (stressed && *stressed == k && !piece.empty()) piece = german_mark_stressed_syllable(std::move(piece));
        ipa += piece;
        offset += syllables[k].size();
    }
    return ipa;
}

}  // namespace wexhollow_tts
