/*
 * Turns words into timed mouth shapes. read_lexicon loads a word-to-IPA table sorted by key,
 * lexicon_lookup finds a word by its normalized key, and spelling_to_phonemes guesses IPA for
 * words the table lacks. split_ipa cuts IPA into units, joining listed two-character pairs and a
 * trailing length mark, and shape_of_phoneme maps each unit to a shape and a weight.
 * mouth_shapes_for_line divides each word's time span among its units by weight, adds silences,
 * and then drops short or repeated shapes. Lookups rely on the lexicon being sorted by key.
 */
#include "engine/voice/mouth_shapes.hpp"

#include <algorithm>
#include <array>
#include <sstream>

#include "wexhollow-utils/small_file.hpp"

namespace wexhollow {
namespace {

// A word's time is shared among its units in proportion to their weights.
struct PhonemeRow {
    std::string_view unit;
    std::string_view shape;
    double weight;
};

// Searched in order by exact unit string, so "i" and "iː" are separate rows, and a unit found in
// no row has no shape.
constexpr std::array<PhonemeRow, 63> kPhonemes{{
    {"p", "PBM", 0.6}, {"b", "PBM", 0.6}, {"m", "PBM", 0.8},
    {"f", "FV", 0.8}, {"v", "FV", 0.7},
    {"θ", "TH", 0.7}, {"ð", "TH", 0.5},
    {"t", "TD", 0.5}, {"d", "TD", 0.5}, {"n", "TD", 0.7}, {"s", "TD", 0.9}, {"z", "TD", 0.8}, {"l", "TD", 0.7},
    {"ɫ", "TD", 0.7},
    {"ʃ", "SH", 0.9}, {"ʒ", "SH", 0.8}, {"tʃ", "SH", 0.9}, {"dʒ", "SH", 0.9},
    {"k", "KG", 0.6}, {"ɡ", "KG", 0.6}, {"g", "KG", 0.6}, {"ŋ", "KG", 0.7}, {"h", "KG", 0.6}, {"ʔ", "KG", 0.4},
    {"ɹ", "R", 0.7}, {"r", "R", 0.7},
    {"w", "W", 0.7},
    {"j", "IY", 0.6}, {"i", "IY", 1.0}, {"iː", "IY", 1.3}, {"ɪ", "IY", 0.9}, {"ɪə", "IY", 1.3}, {"ɨ", "IY", 0.9},
    {"e", "EH", 1.0}, {"ɛ", "EH", 1.0}, {"eɪ", "EH", 1.3}, {"eə", "EH", 1.3},
    {"æ", "AA", 1.2}, {"ʌ", "AA", 1.0}, {"ɑ", "AA", 1.2}, {"ɑː", "AA", 1.4}, {"a", "AA", 1.1}, {"aɪ", "AA", 1.4},
    {"aʊ", "AA", 1.4},
    {"ɒ", "OH", 1.1}, {"ɔ", "OH", 1.1}, {"ɔː", "OH", 1.4}, {"ɔɪ", "OH", 1.4}, {"oʊ", "OH", 1.3}, {"əʊ", "OH", 1.3},
    {"o", "OH", 1.1},
    {"ʊ", "UW", 0.9}, {"u", "UW", 1.1}, {"uː", "UW", 1.3}, {"ʊə", "UW", 1.3}, {"ʉ", "UW", 1.1}, {"ʉː", "UW", 1.3},
    {"ə", "AX", 0.7}, {"ɚ", "AX", 1.0}, {"ɜ", "AX", 1.0}, {"ɜː", "AX", 1.3}, {"ɝ", "AX", 1.1}, {"ɐ", "AX", 0.7},
}};

// Two-character units that split_ipa keeps whole; any other pair is split into single characters.
constexpr std::array<std::string_view, 11> kPairs{"aɪ", "aʊ", "oʊ", "eɪ", "ɔɪ", "əʊ", "ɪə", "eə", "ʊə", "dʒ", "tʃ"};

struct LetterGroup {
    std::string_view letters;
    std::string_view ipa;
};

// Tried in this order at each position, before single letters, and the first group that matches
// wins.
constexpr std::array<LetterGroup, 30> kLetterGroups{{
    {"igh", "aɪ"}, {"sh", "ʃ"}, {"ch", "tʃ"}, {"th", "θ"}, {"ph", "f"}, {"ng", "ŋ"}, {"ck", "k"}, {"wh", "w"},
    {"qu", "kw"}, {"ee", "iː"}, {"ea", "iː"}, {"ie", "iː"}, {"oo", "uː"}, {"ou", "aʊ"}, {"ow", "aʊ"}, {"ai", "eɪ"},
    {"ay", "eɪ"}, {"ei", "eɪ"}, {"ey", "eɪ"}, {"oa", "oʊ"}, {"oi", "ɔɪ"}, {"oy", "ɔɪ"}, {"au", "ɔː"}, {"aw", "ɔː"},
    {"ew", "uː"}, {"ur", "ɜː"}, {"er", "ɚ"}, {"ir", "ɜː"}, {"or", "ɔː"}, {"ar", "ɑː"},
}};

// Indexed by letter minus 'a', so it covers exactly a to z.
constexpr std::array<std::string_view, 26> kLetters{"æ", "b", "k", "d", "ɛ", "f", "ɡ", "h", "ɪ", "dʒ", "k", "l", "m",
                                                    "n", "ɒ", "p", "k", "ɹ", "s", "t", "ʌ", "v", "w", "ks", "i", "z"};

// Short vowels that stand for a letter each, so a doubled one stays doubled.
constexpr std::array<std::string_view, 5> kKeptRepeats{"æ", "ɛ", "ɪ", "ɒ", "ʌ"};

constexpr std::string_view kStressPrimary = "ˈ";
constexpr std::string_view kStressSecondary = "ˌ";
constexpr std::string_view kLengthMark = "ː";

// A continuation or invalid lead byte counts as one byte, so scanning always moves forward.
std::size_t utf8_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

bool is_vowel_letter(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

// Binary search, correct only because the lexicon is sorted by key; of duplicate keys, the first
// one is returned.
Lexicon::const_iterator find_key(const Lexicon& lexicon, std::string_view key) {
    auto it = std::lower_bound(lexicon.begin(), lexicon.end(), key,
                               [](const auto& entry, std::string_view k) { return entry.first < k; });
    return it != lexicon.end() && it->first == key ? it : lexicon.end();
}

// Shapes kept even when their span is shorter than shortest_span.
bool keeps_lips_or_pause(std::string_view shape) { return shape == "PBM" || shape == "FV" || shape == "SIL"; }

}  // namespace

std::string normalize_word(std::string_view word) {
    std::string key;
    key.reserve(word.size());
    for (std::size_t i = 0; i < word.size(); ++i) {
        const auto c = static_cast<unsigned char>(word[i]);
        // The curly apostrophes are three-byte UTF-8 sequences, and each becomes a single straight
        // apostrophe.
        if (c == 0xE2 && i + 2 < word.size() && static_cast<unsigned char>(word[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(word[i + 2]) == 0x98 || static_cast<unsigned char>(word[i + 2]) == 0x99)) {
            key.push_back('\'');
            i += 2;
            continue;
        }
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
        // Every other byte, digits and non-ASCII included, is dropped.
        if ((lower >= 'a' && lower <= 'z') || lower == '\'') key.push_back(lower);
    }
    return key;
}

bool read_lexicon(const std::string& path, Lexicon& lexicon) {
    // A whole language's lexicon is a few megabytes.
    SmallFile file = read_small_file(path, 256 << 20);
    // On a read failure, lexicon is not touched.
    if (!file.ok()) return false;
    std::istringstream in(std::move(file.bytes));
    Lexicon entries;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto tab = line.find('\t');
        // A line needs text on both sides of its first tab; everything after that tab, including
        // any further tabs, is the IPA.
        if (tab == std::string::npos || tab == 0 || tab + 1 == line.size()) continue;
        std::string key = normalize_word(std::string_view(line).substr(0, tab));
        if (key.empty()) continue;
        entries.emplace_back(std::move(key), line.substr(tab + 1));
    }
    // stable_sort keeps duplicate keys in file order, so find_key returns the first one read.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    lexicon = std::move(entries);
    // A file with no valid line still replaces the lexicon, leaving it empty, and the call returns
    // false.
    return !lexicon.empty();
}

std::string lexicon_lookup(const Lexicon& lexicon, std::string_view word) {
    const std::string key = normalize_word(word);
    if (key.empty()) return {};
    if (auto it = find_key(lexicon, key); it != lexicon.end()) return it->second;
    // A possessive such as "cat's" falls back to "cat" with "z" appended. Requiring more than two
    // characters keeps a bare "'s" from looking up an empty stem.
    if (key.size() > 2 && key.ends_with("'s")) {
        auto it = find_key(lexicon, std::string_view(key).substr(0, key.size() - 2));
        if (it != lexicon.end() && !it->second.empty()) return it->second + "z";
    }
    return {};
}

std::string spelling_to_phonemes(std::string_view word) {
    std::string w = normalize_word(word);
    std::erase(w, '\'');
    // A final e after a consonant is dropped in words of four letters or more: "make" becomes
    // "mak", while "the" is left alone.
    if (w.size() > 3 && w.back() == 'e' && !is_vowel_letter(w[w.size() - 2])) w.pop_back();

    std::string guessed;
    for (std::size_t i = 0; i < w.size();) {
        const std::string_view rest = std::string_view(w).substr(i);
        auto group = std::find_if(kLetterGroups.begin(), kLetterGroups.end(),
                                  [&](const LetterGroup& g) { return rest.starts_with(g.letters); });
        if (group != kLetterGroups.end()) {
            guessed += group->ipa;
            i += group->letters.size();
            continue;
        }
        const char c = w[i];
        const char next = i + 1 < w.size() ? w[i + 1] : '\0';
        // Context rules: y at the start of a word, c before e, i or y, and g before e or i.
        if (c == 'y' && i == 0) {
            guessed += "j";
        } else if (c == 'c' && (next == 'e' || next == 'i' || next == 'y')) {
            guessed += "s";
        } else if (c == 'g' && (next == 'e' || next == 'i')) {
            guessed += "dʒ";
        } else {
            // After normalizing and removing apostrophes only a to z remain, so the index is in
            // range.
            guessed += kLetters[static_cast<std::size_t>(c - 'a')];
        }
        ++i;
    }

    const auto units = split_ipa(guessed);
    std::string out;
    for (std::size_t u = 0; u < units.size(); ++u) {
        // Repeated units collapse to one, except AX shapes and the listed short vowels. "butter"
        // is guessed as b ʌ t t ɚ and comes out as "bʌtɚ".
        const bool repeat = u > 0 && units[u] == units[u - 1];
        const bool keep_repeat = shape_of_phoneme(units[u]).shape == "AX" ||
                                 std::find(kKeptRepeats.begin(), kKeptRepeats.end(), units[u]) != kKeptRepeats.end();
        if (!repeat || keep_repeat) out += units[u];
    }
    return out;
}

std::vector<std::string> split_ipa(std::string_view ipa) {
    std::vector<std::string> units;
    auto char_at = [&](std::size_t at) {
        // The character is clamped to the bytes left, so a truncated sequence at the end cannot
        // read past the string.
        return ipa.substr(at, std::min(utf8_length(static_cast<unsigned char>(ipa[at])), ipa.size() - at));
    };
    for (std::size_t i = 0; i < ipa.size();) {
        const std::string_view ch = char_at(i);
        const auto b0 = static_cast<unsigned char>(ch[0]);
        // These two-byte ranges are the combining marks, which are skipped like stress marks.
        const bool combining =
            ch.size() == 2 && (b0 == 0xCC || (b0 == 0xCD && static_cast<unsigned char>(ch[1]) <= 0xAF));
        if (ch == kStressPrimary || ch == kStressSecondary || ch == " " || ch == kLengthMark || combining) {
            i += ch.size();
            continue;
        }
        std::string unit(ch);
        i += ch.size();
        if (i < ipa.size()) {
            const std::string_view next = char_at(i);
            const std::string pair = unit + std::string(next);
            // The next character joins the unit only when the pair is listed: "a" followed by "ɪ"
            // gives "aɪ".
            if (std::find(kPairs.begin(), kPairs.end(), pair) != kPairs.end()) {
                unit = pair;
                i += next.size();
            }
        }
        // A length mark right after a unit becomes part of it, as in "iː"; a length mark anywhere
        // else is skipped by the check above.
        if (ipa.substr(i).starts_with(kLengthMark)) {
            unit += kLengthMark;
            i += kLengthMark.size();
        }
        units.push_back(std::move(unit));
    }
    return units;
}

PhonemeShape shape_of_phoneme(std::string_view unit) {
    for (const auto& row : kPhonemes) {
        if (row.unit == unit) return {row.shape, row.weight};
    }
    return {};
}

std::vector<TimedShape> mouth_shapes_for_line(const std::vector<WordSpan>& words, const std::vector<std::string>& ipa,
                                              double shortest_span, double shortest_pause) {
    struct Span {
        double start;
        double length;
        std::string_view shape;
    };
    std::vector<Span> spans;
    std::vector<PhonemeShape> units;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const WordSpan& word = words[i];
        // A word with no positive duration adds nothing, not even a silence after it.
        if (!(word.start < word.end)) continue;
        units.clear();
        if (i < ipa.size()) {
            for (const auto& unit : split_ipa(ipa[i])) {
                if (auto s = shape_of_phoneme(unit); !s.shape.empty()) units.push_back(s);
            }
        }
        // A word with no known units still gets one AX span over its whole time.
        if (units.empty()) units.push_back({"AX", 1.0});
        double total = 0.0;
        for (const auto& u : units) total += u.weight;
        double at = word.start;
        for (const auto& u : units) {
            // Each unit takes its weight's share of the word. "mi" spoken from 0.0 to 0.36 s has
            // weights 0.8 and 1.0, so m gets 0.16 s and i gets 0.20 s.
            const double length = (word.end - word.start) * u.weight / total;
            spans.push_back({at, length, u.shape});
            at += length;
        }
        // The last word always ends with a zero-length SIL; a gap between words gets one only when
        // it lasts at least shortest_pause.
        if (i + 1 == words.size()) {
            spans.push_back({word.end, 0.0, "SIL"});
        } else if (words[i + 1].start - word.end >= shortest_pause) {
            spans.push_back({word.end, words[i + 1].start - word.end, "SIL"});
        }
    }

    std::vector<TimedShape> shapes;
    for (std::size_t k = 0; k < spans.size(); ++k) {
        const Span& span = spans[k];
        const bool last = k + 1 == spans.size();
        // A short span survives only if it is PBM, FV or SIL, is the first shape kept, or is the
        // last span.
        if (span.length < shortest_span && !keeps_lips_or_pause(span.shape) && !shapes.empty() && !last) continue;
        // A span with the same shape as the last one kept just extends it, so each shape marks a
        // change of the mouth.
        if (!shapes.empty() && shapes.back().shape == span.shape) continue;
        shapes.push_back({span.start, std::string(span.shape)});
    }
    return shapes;
}

void append_word(std::string& text, std::string_view word) {
    if (word.empty()) return;
    if (!text.empty()) text.push_back(' ');
    text += word;
}

}  // namespace wexhollow
