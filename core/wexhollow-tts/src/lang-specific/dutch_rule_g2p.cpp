/*
 * Converts Dutch text to IPA word by word. text_to_ipa may first spell out digits;
 * dutch_convert_words then walks the words and passes each to dutch_word_to_ipa. That function
 * handles digit tokens and the built-in word, then dutch_lookup_or_rules tries, in order, the
 * loaded lexicon, a fixed exception table, hyphen pieces, weak forms and finally the letter rules.
 * The lexicon parser is given the same key function that lookups use, dutch_lexicon_key.
 * dutch_finish_stress then removes stress marks or moves them onto the vowel, as the flags ask.
 */
#include "wexhollow-tts/src/lang-specific/dutch_rule_g2p.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "wexhollow-tts/src/g2p/digit_runs.hpp"
#include "wexhollow-tts/src/g2p/stress_marks.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/lang-specific/dutch_letter_rules.hpp"
#include "wexhollow-tts/src/lang-specific/dutch_numbers.hpp"
#include "wexhollow-tts/src/lang-specific/latin_letters.hpp"
#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"
#include "wexhollow-tts/src/lang-specific/word_walk.hpp"

namespace wexhollow_tts {
namespace {

// These four ASCII characters are the only separators walk_words is given.
bool is_space(uint32_t cp) { return cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r'; }

bool dutch_word_span(std::string_view text, size_t pos, size_t& end) {
    return word_span_at(text, pos, end, is_dutch_word_char);
}

// True when dutch_to_lower leaves every code point unchanged; handed to the lexicon parser
// together with the key function.
bool has_no_capital(std::string_view word) {
    uint32_t cp = 0;
    size_t len = 0;
    for (size_t pos = 0; utf8_decode(word, pos, cp, len); pos += len)
        if (dutch_to_lower(cp) != cp) return false;
    return true;
}

std::string lexicon_key_of(std::string_view word) { return dutch_lexicon_key(word); }

std::unordered_map<std::string, std::string> read_lexicon_text(std::string text) {
    std::unordered_map<std::string, std::string> lexicon;
    std::istringstream in(std::move(text));
    parse_dutch_lexicon(in, lexicon);
    return lexicon;
}

// Consulted only when the loaded lexicon lacks the key, and before hyphen pieces, weak forms and
// the letter rules.
const std::unordered_map<std::string, std::string>& dutch_fixed_exceptions() {
    static const std::unordered_map<std::string, std::string> table{
        {"architecten", "ɑr.xiˈtɛktən"},
        {"rijksarchitect", "ˈrɛiks.ɑr.xi.ˈtɛkt"},
        {"naziheerschappij", "ˈnaː.tsiː.heːr.sxɑ.ˈpɛi"},
        {"stedenbouwkundige", "stˈeːdənbʌʊkˈɵndɪɣə"}};
    return table;
}

// The letter-like symbols of U+2100 to U+214F that count as word characters.
bool is_letterlike_symbol(uint32_t cp) {
    static constexpr std::pair<uint32_t, uint32_t> kRanges[] = {
        {0x2102, 0x2102}, {0x2107, 0x2107}, {0x210A, 0x2113}, {0x2115, 0x2115}, {0x2119, 0x211D},
        {0x2124, 0x2124}, {0x2126, 0x2126}, {0x2128, 0x2128}, {0x212A, 0x212D}, {0x212F, 0x2139},
        {0x213C, 0x213F}, {0x2145, 0x2149}, {0x214E, 0x214E}};
    // Needs kRanges sorted and disjoint: upper_bound finds the first range starting above cp, and
    // the range before it must contain cp. 0x2110 lands in {0x210A, 0x2113}, while 0x2114 falls
    // between ranges and is rejected.
    const auto it = std::upper_bound(std::begin(kRanges), std::end(kRanges), cp,
                                     [](uint32_t value, const auto& range) { return value < range.first; });
    return it != std::begin(kRanges) && cp <= std::prev(it)->second;
}

// The pointer refers into table, so it lives as long as that table; the static tables last for the
// whole program.
const std::string* find_in(const std::unordered_map<std::string, std::string>& table, const std::string& key) {
    const auto it = table.find(key);
    return it == table.end() ? nullptr : &it->second;
}

}  // namespace

// Reached only after the lexicon, the exceptions and the hyphen pieces miss. Unlike those results,
// this IPA is not adjusted and its stress is not kept in place.
const std::unordered_map<std::string, std::string>& dutch_weak_forms() {
    static const std::unordered_map<std::string, std::string> table{
        {"de", "də"},  {"het", "ɦət"}, {"een", "ən"},  {"te", "tə"},   {"je", "jə"},   {"ze", "zə"},  {"we", "ʋə"},
        {"me", "mə"},  {"mijn", "mɛin"}, {"zijn", "zɛin"}, {"hij", "ɦɛi"}, {"wij", "ʋɛi"}, {"jij", "jɛi"}};
    return table;
}

bool dialect_is_dutch(std::string_view id) { return dialect_in(id, {"nl", "nl-nl", "dutch"}); }

std::vector<std::string> dutch_dialect_ids() { return unique_dialect_ids({"nl", "nl-NL", "nl_nl", "dutch"}); }

DutchRuleG2p::DutchRuleG2p(std::string lexicon_text, DutchRuleG2pFlags f)
    : flags(f), lexicon(read_lexicon_text(std::move(lexicon_text))) {}

// Throws std::runtime_error when the file cannot be opened.
DutchRuleG2p::DutchRuleG2p(const std::filesystem::path& lexicon_path, DutchRuleG2pFlags f) : flags(f) {
    std::ifstream in(lexicon_path);
    if (!in) throw std::runtime_error("Dutch lexicon: cannot open " + lexicon_path.string());
    parse_dutch_lexicon(in, lexicon);
}

std::string DutchRuleG2p::text_to_ipa(std::string text, std::vector<G2pWordTrace>* trace) {
    // Digits are spelled out before the word walk, so the number words are split and looked up
    // like any other words.
    if (flags.expand_cardinal_digits) text = expand_dutch_cardinal_digits(text);
    return dutch_convert_words(*this, text, trace);
}

void parse_dutch_lexicon(std::istream& in, std::unordered_map<std::string, std::string>& lexicon) {
    parse_word_ipa_lexicon(in, lexicon, lexicon_key_of, has_no_capital);
}

// Only ASCII and Latin-1 capitals (skipping × at 0xD7) and Ÿ are lowered; every other code point
// comes back unchanged.
uint32_t dutch_to_lower(uint32_t cp) {
    if ((cp >= 'A' && cp <= 'Z') || (cp >= 0xC0 && cp <= 0xD6) || (cp >= 0xD8 && cp <= 0xDE)) return cp + 0x20;
    if (cp == 0x178) return 0xFF;
    return cp;
}

// Lowers letters, strips Latin-1 diacritics down to the base ASCII letter, keeps hyphens and
// spells the IJ ligature "ij". Anything else is dropped, including digits and letters such as æ or
// ß. So "Café" gives "cafe", and a token of only digits gives an empty key.
std::string dutch_lexicon_key(std::string_view word) {
    std::string key;
    key.reserve(word.size());
    uint32_t cp = 0;
    size_t len = 0;
    for (size_t pos = 0; utf8_decode(word, pos, cp, len); pos += len) {
        if (cp >= 'A' && cp <= 'Z') cp += 0x20;
        if ((cp >= 'a' && cp <= 'z') || cp == '-') {
            key += static_cast<char>(cp);
            continue;
        }
        if (cp == 0x132 || cp == 0x133) {
            key += "ij";
            continue;
        }
        if (cp == 0x178) cp = 0xFF;
        // Latin-1 capitals sit 0x20 below their lower-case forms; 0xD7 is skipped because it is ×,
        // not a letter.
        if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) cp += 0x20;
        if (cp >= 0xE0 && cp <= 0xE5) key += 'a';
        else if (cp == 0xE7) key += 'c';
        else if (cp >= 0xE8 && cp <= 0xEB) key += 'e';
        else if (cp >= 0xEC && cp <= 0xEF) key += 'i';
        else if (cp == 0xF1) key += 'n';
        else if (cp >= 0xF2 && cp <= 0xF6) key += 'o';
        else if (cp >= 0xF9 && cp <= 0xFC) key += 'u';
        else if (cp == 0xFD || cp == 0xFF) key += 'y';
    }
    return key;
}

// Accepts ASCII letters, digits and the hyphen, a few Latin-1 signs such as ² and ½, Latin-1
// letters except × and ÷, all of U+0100 to U+024F, and the listed letter-like symbols.
bool is_dutch_word_char(uint32_t cp) {
    if (cp < 0x80) return cp == '-' || (cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
    switch (cp) {
        case 0xAA: case 0xB2: case 0xB3: case 0xB5: case 0xB9: case 0xBA: case 0xBC: case 0xBD: case 0xBE:
            return true;
        default:
            break;
    }
    if (cp >= 0xC0 && cp <= 0xFF) return cp != 0xD7 && cp != 0xF7;
    if (cp >= 0x100 && cp <= 0x24F) return true;
    return is_letterlike_symbol(cp);
}

std::string dutch_convert_words(const DutchRuleG2p& g2p, std::string_view text, std::vector<G2pWordTrace>* trace) {
    return walk_words(text, is_space, dutch_word_span, [&](std::string_view token) {
        std::string ipa = dutch_word_to_ipa(g2p, token);
        // Each trace entry holds the token, its lexicon key and the IPA.
        if (trace) trace->push_back({std::string(token), dutch_lexicon_key(token), 2, ipa});
        return ipa;
    });
}

// With digit expansion on, a digit token becomes words and is converted again without a trace; a
// run too long to spell comes back as its digits. With expansion off, a digit group token passes
// through unchanged.
std::string dutch_word_to_ipa(const DutchRuleG2p& g2p, std::string_view token) {
    const std::string word = trim_ascii_whitespace(token);
    if (word.empty()) return {};
    if (g2p.flags.expand_cardinal_digits) {
        if (is_digit_token(word)) {
            const std::string words = dutch_number_token_words(word);
            if (words == word) return word;
            return dutch_convert_words(g2p, words, nullptr);
        }
    } else if (is_digit_group_token(word)) {
        return word;
    }
    if (word == kDutchBuiltInWord) return dutch_finish_stress(g2p, std::string(kDutchBuiltInIpa), false);
    return dutch_lookup_or_rules(g2p, word);
}

// Returns empty when the key is empty, so a token with none of the letters the key keeps yields no
// IPA.
std::string dutch_lookup_or_rules(const DutchRuleG2p& g2p, std::string_view word) {
    const std::string key = dutch_lexicon_key(word);
    if (key.empty()) return {};
    // IPA from the lexicon or exceptions keeps its stress where written; weak forms and rule
    // output may have their marks moved.
    if (const std::string* ipa = find_in(g2p.lexicon, key))
        return dutch_finish_stress(g2p, dutch_adjust_lexicon_ipa(*ipa, key), true);
    if (const std::string* ipa = find_in(dutch_fixed_exceptions(), key))
        return dutch_finish_stress(g2p, dutch_adjust_lexicon_ipa(*ipa, key), true);
    // A hyphenated key is built from its pieces only when every piece is in the lexicon. One miss
    // falls through to the weak forms and the letter rules for the whole word.
    if (key.find('-') != std::string::npos) {
        const auto pieces = hyphen_pieces(key);
        if (pieces.empty()) return {};
        std::string joined;
        bool all = true;
        for (std::string_view piece : pieces) {
            const std::string* ipa = find_in(g2p.lexicon, std::string(piece));
            if (!ipa) {
                all = false;
                break;
            }
            if (!joined.empty()) joined += '-';
            joined += dutch_adjust_lexicon_ipa(*ipa, piece);
        }
        if (all) return dutch_finish_stress(g2p, std::move(joined), true);
    }
    if (const std::string* ipa = find_in(dutch_weak_forms(), key)) return dutch_finish_stress(g2p, *ipa, false);
    // The letter rules read the original word, not the key, so accents still shape the result.
    return dutch_finish_stress(g2p, dutch_letter_rules(word, g2p.flags.with_stress), false);
}

// Every occurrence is replaced; find restarts from the front each time, which still ends because
// the replacement does not contain the searched text. For a key starting with g, a leading x, or
// an x right after a stress mark, becomes ɣ. Index 2 treats each mark as two bytes.
std::string dutch_adjust_lexicon_ipa(std::string ipa, std::string_view key) {
    constexpr std::string_view from = "ɑr.ʒiː";
    constexpr std::string_view to = "ɑr.xi";
    for (size_t at = ipa.find(from); at != std::string::npos; at = ipa.find(from)) ipa.replace(at, from.size(), to);
    if (!key.empty() && key[0] == 'g') {
        size_t at = std::string::npos;
        if (!ipa.empty() && ipa[0] == 'x') at = 0;
        else if ((ipa.rfind(kPrimaryStress, 0) == 0 || ipa.rfind(kSecondaryStress, 0) == 0) && ipa.size() > 2 && ipa[2] == 'x')
            at = 2;
        if (at != std::string::npos) ipa.replace(at, 1, "ɣ");
    }
    return ipa;
}

// Without stress, every mark is erased. With vocoder_stress, only IPA not marked in place has its
// marks moved onto the vowel.
std::string dutch_finish_stress(const DutchRuleG2p& g2p, std::string ipa, bool stress_in_place) {
    if (!g2p.flags.with_stress) {
        erase_stress_marks(ipa);
        return ipa;
    }
    if (g2p.flags.vocoder_stress && !stress_in_place) return dutch_move_stress_to_vowel(std::move(ipa));
    return ipa;
}

namespace {

// Vowels of several characters and syllabic consonants are listed before single letters, though
// any match returns true.
bool starts_with_dutch_vowel(std::string_view text) {
    static constexpr std::string_view kVowels[] = {"ɛi", "ʌu", "ʌy", "aɪ̯", "iː", "eː", "aː", "oː", "uː", "yː",
                                                   "øː", "ŋ̩",  "n̩",  "m̩",   "l̩",  "ə",  "ɛ",  "ɪ",  "ʏ",  "y",
                                                   "ø",  "ɔ",  "ɑ",  "a",   "i",  "e",  "o",  "u"};
    for (std::string_view vowel : kVowels)
        if (text.substr(0, vowel.size()) == vowel) return true;
    return false;
}

}  // namespace

// Needs pos < text.size(). Each listed affricate counts as one unit; otherwise the UTF-8 lead byte
// gives the length, and a sequence cut off by the end of the text steps one byte.
size_t dutch_step_over_ipa_unit(std::string_view text, size_t pos) {
    for (std::string_view affricate : {"t͡ʃ", "tʃ", "t͡s"})
        if (text.substr(pos, affricate.size()) == affricate) return pos + affricate.size();
    const auto lead = static_cast<unsigned char>(text[pos]);
    const size_t left = text.size() - pos - 1;
    if ((lead & 0xE0) == 0xC0 && left >= 1) return pos + 2;
    if ((lead & 0xF0) == 0xE0 && left >= 2) return pos + 3;
    if ((lead & 0xF8) == 0xF0 && left >= 3) return pos + 4;
    return pos + 1;
}

// Moves each stress mark from the start of its syllable to just before the next vowel, carrying
// the consonants in between in front of it: "ˈstraːt" becomes "strˈaːt". A mark with no vowel
// before the next mark ends up just before that mark, or at the end of the text.
std::string dutch_move_stress_to_vowel(std::string ipa) {
    if (ipa.find(kPrimaryStress) == std::string::npos && ipa.find(kSecondaryStress) == std::string::npos) return ipa;
    std::string out;
    out.reserve(ipa.size());
    const std::string_view text = ipa;
    size_t reading = 0;
    while (true) {
        const size_t primary = text.find(kPrimaryStress, reading);
        const size_t secondary = text.find(kSecondaryStress, reading);
        const size_t mark = std::min(primary, secondary);
        if (mark == std::string_view::npos) {
            out.append(text.substr(reading));
            break;
        }
        const std::string_view which = mark == primary ? kPrimaryStress : kSecondaryStress;
        out.append(text.substr(reading, mark - reading));
        size_t scan = mark + which.size();
        const size_t start = scan;
        while (scan < text.size()) {
            const std::string_view rest = text.substr(scan);
            // A following mark also stops the scan, so each mark moves only within its own
            // stretch. The two-byte compare matches the marks' UTF-8 length.
            if (rest.substr(0, 2) == kPrimaryStress || rest.substr(0, 2) == kSecondaryStress ||
                starts_with_dutch_vowel(rest))
                break;
            scan = dutch_step_over_ipa_unit(text, scan);
        }
        out.append(text.substr(start, scan - start));
        out.append(which);
        reading = scan;
        // Stops once the last mark has been carried to the end of the text.
        if (reading >= text.size()) break;
    }
    return out;
}

}  // namespace wexhollow_tts
