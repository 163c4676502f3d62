/*
 * Turns a word the lexicon lacks into Dutch IPA by rule. dutch_letter_rules runs the steps in
 * order. dutch_rule_letters reduces the UTF-8 word to lower-case letters and hyphens.
 * dutch_syllables splits each hyphen-free piece after the vowel nuclei that dutch_vowel_nuclei
 * finds, and dutch_stress_syllable picks one syllable. dutch_syllable_ipa reads each syllable
 * alone through ordered grapheme tables and devoices its last sound, and dutch_mark_stress puts
 * the primary mark before the chosen syllable's first vowel. Because each syllable is converted on
 * its own, no letter rule looks across a syllable boundary.
 */
#include "wexhollow-tts/src/lang-specific/dutch_letter_rules.hpp"

#include <algorithm>

#include "wexhollow-tts/src/g2p/stress_marks.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"

namespace wexhollow_tts {
namespace {

constexpr std::u32string_view kAccented = U"àáèéêëíïóöúü";
// The two strings match position by position, so an index found among the capitals picks that
// letter's lower-case form in kAccented.
constexpr std::u32string_view kAccentedCapitals = U"ÀÁÈÉÊËÍÏÓÖÚÜ";

bool in(std::u32string_view set, char32_t c) { return set.find(c) != std::u32string_view::npos; }

// y and the accented letters count as vowels but j does not, so "ij" is only found as a grapheme
// that starts at its i.
bool is_vowel(char32_t c) { return in(U"aeiouy", c) || in(kAccented, c); }

bool is_acute(char32_t c) { return in(U"áéíóú", c); }

bool starts_with(std::u32string_view text, size_t at, std::u32string_view what) {
    return text.size() >= at + what.size() && text.compare(at, what.size(), what) == 0;
}

bool ends_with(std::u32string_view text, std::u32string_view what) {
    return text.size() >= what.size() && text.compare(text.size() - what.size(), what.size(), what) == 0;
}

// Each syllable runs from where the previous one ended to the end of its vowel nucleus, so
// consonants after a vowel open the next syllable, and the last syllable also takes any trailing
// consonants. For "tafel", nuclei a at 1..2 and e at 3..4 give "ta" and "fel". A piece with no
// vowel becomes one syllable.
void append_piece_syllables(std::u32string_view piece, std::vector<std::u32string>& syllables) {
    const auto nuclei = dutch_vowel_nuclei(piece);
    if (nuclei.empty()) {
        if (!piece.empty()) syllables.emplace_back(piece);
        return;
    }
    size_t start = 0;
    for (size_t k = 0; k < nuclei.size(); ++k) {
        const size_t end = k + 1 < nuclei.size() ? nuclei[k].second : piece.size();
        if (end > start) syllables.emplace_back(piece.substr(start, end - start));
        start = end;
    }
}

struct Rule {
    std::u32string_view letters;
    const char* ipa;
};

// Rules 1 to 21 and 23 to 25 of the table: fixed letter groups.
constexpr Rule kGroupsBeforeIe[] = {
    {U"sch", "sx"}, {U"ch", "x"},  {U"ng", "ŋ"},  {U"nk", "ŋk"},  {U"sj", "ʃ"},  {U"tj", "tʃ"},  {U"ij", "ɛi"},
    {U"ei", "ɛi"},  {U"aai", "aːi"}, {U"eeu", "eːʏ"}, {U"oei", "ʌi"}, {U"ieu", "ʌu"}, {U"au", "ʌu"}, {U"ou", "ʌu"},
    {U"ui", "ʌy"},  {U"eu", "øː"},  {U"oe", "u"},  {U"ai", "aɪ̯"},  {U"aa", "aː"}, {U"ee", "eː"},  {U"oo", "oː"},
    {U"uu", "y"},
};
// Tried after kGroupsBeforeIe and the "ie" rule. In either table the first listed group that
// matches wins, which is why "sch" precedes "ch" and "aai" precedes "aa".
constexpr Rule kGroupsAfterIe[] = {{U"qu", "kv"}, {U"ph", "f"}, {U"th", "t"}};

}  // namespace

// Keeps only what the rules read. ASCII capitals are lowered, accented capitals are mapped to
// their lower-case forms, the IJ ligature (U+0132, U+0133) is spelled "ij", and hyphens stay.
// Digits, apostrophes and any other code point are dropped, so "Café's" gives "cafés".
std::u32string dutch_rule_letters(std::string_view word) {
    std::u32string out;
    uint32_t cp = 0;
    size_t len = 0;
    for (size_t pos = 0; utf8_decode(word, pos, cp, len); pos += len) {
        const auto c = static_cast<char32_t>(cp);
        if (c >= U'A' && c <= U'Z') out += static_cast<char32_t>(c + 0x20);
        else if ((c >= U'a' && c <= U'z') || c == U'-' || in(kAccented, c)) out += c;
        else if (const size_t at = kAccentedCapitals.find(c); at != std::u32string_view::npos) out += kAccented[at];
        else if (c == 0x132 || c == 0x133) out += U"ij";
    }
    return out;
}

// Returns each nucleus as a [start, end) pair. At a vowel, the first entry of kGraphemes that
// starts there sets the length; three-letter entries are listed first, so "ieu" beats "ie".
// Otherwise the nucleus is the single letter.
std::vector<std::pair<size_t, size_t>> dutch_vowel_nuclei(std::u32string_view piece) {
    static constexpr std::u32string_view kGraphemes[] = {U"aai", U"eeu", U"oei", U"ieu", U"ij", U"ei",
                                                         U"au",  U"ou",  U"ui",  U"eu",  U"aa", U"ee",
                                                         U"oo",  U"uu",  U"oe",  U"ai",  U"ie"};
    std::vector<std::pair<size_t, size_t>> nuclei;
    size_t i = 0;
    while (i < piece.size()) {
        if (!is_vowel(piece[i])) {
            ++i;
            continue;
        }
        size_t length = 1;
        for (std::u32string_view g : kGraphemes) {
            if (starts_with(piece, i, g)) {
                length = g.size();
                break;
            }
        }
        nuclei.emplace_back(i, i + length);
        i += length;
    }
    return nuclei;
}

std::vector<std::u32string> dutch_syllables(std::u32string_view letters) {
    std::u32string word;
    // A leading hyphen and every hyphen after another hyphen are skipped here, and trailing ones
    // are popped next, so splitting on '-' never yields an empty piece.
    for (char32_t c : letters)
        if (c != U'-' || (!word.empty() && word.back() != U'-')) word += c;
    while (!word.empty() && word.back() == U'-') word.pop_back();
    std::vector<std::u32string> syllables;
    size_t start = 0;
    while (start < word.size()) {
        size_t hyphen = word.find(U'-', start);
        if (hyphen == std::u32string::npos) hyphen = word.size();
        append_piece_syllables(std::u32string_view(word).substr(start, hyphen - start), syllables);
        start = hyphen + 1;
    }
    return syllables;
}

// Returns the first listed prefix that is a proper start of the word and is not followed by a
// hyphen. Longer prefixes come before the shorter ones they begin with, such as "tegen" before
// "te".
size_t dutch_unstressed_prefix_length(std::u32string_view word) {
    static constexpr std::u32string_view kPrefixes[] = {U"tegen", U"tussen", U"door", U"voor", U"ver", U"her",
                                                        U"ont",   U"in",     U"op",   U"af",   U"uit", U"aan",
                                                        U"be",    U"ge",     U"er",   U"te"};
    for (std::u32string_view prefix : kPrefixes)
        if (prefix.size() < word.size() && starts_with(word, 0, prefix) && word[prefix.size()] != U'-')
            return prefix.size();
    return 0;
}

size_t dutch_stress_syllable(const std::vector<std::u32string>& syllables, std::u32string_view letters) {
    if (syllables.size() <= 1) return 0;
    // An acute accent decides first: the first syllable that holds one is stressed.
    if (std::any_of(letters.begin(), letters.end(), is_acute)) {
        for (size_t k = 0; k < syllables.size(); ++k)
            if (std::any_of(syllables[k].begin(), syllables[k].end(), is_acute)) return k;
    }
    std::u32string bare;
    for (char32_t c : letters)
        if (c != U'-') bare += c;
    // A listed suffix with at least two letters before it stresses the last syllable, so "relatie"
    // (7 letters) qualifies and "natie" (5) does not.
    for (std::u32string_view suffix : {U"atie", U"iteit", U"isme", U"eerd", U"eren"})
        if (ends_with(bare, suffix) && bare.size() >= suffix.size() + 2) return syllables.size() - 1;
    const size_t prefix = dutch_unstressed_prefix_length(bare);
    // With no unstressed prefix, the first syllable is stressed.
    if (prefix == 0) return 0;
    // A first syllable longer than "ge", such as "gee" of "geesten", shows the "ge" is not the
    // prefix.
    if (starts_with(syllables[0], 0, U"ge") && syllables[0].size() > 2) return 0;
    // The first syllable that ends after the prefix: a syllable ends with its
    // vowel, so a prefix ending in a consonant ("ver" of ve|rge|lding) ends
    // inside the syllable that carries the stress.
    size_t sum = 0;
    // For "vergelding", the running sums 2 and then 5 against prefix length 3 select syllable 1.
    for (size_t k = 0; k < syllables.size(); ++k) {
        sum += syllables[k].size();
        if (sum > prefix) return k;
    }
    return syllables.size() - 1;
}

// Reads one syllable left to right: fixed groups first, then "ie", then qu, ph and th, then single
// letters. The result goes through dutch_devoice_final, so every syllable's last sound is
// devoiced, not only the word's.
std::string dutch_syllable_ipa(std::u32string_view s) {
    std::string ipa;
    size_t at = 0;
    const auto next = [&](size_t pos) -> char32_t { return pos + 1 < s.size() ? s[pos + 1] : 0; };
    while (at < s.size()) {
        bool matched = false;
        for (const Rule& rule : kGroupsBeforeIe) {
            if (starts_with(s, at, rule.letters)) {
                ipa += rule.ipa;
                at += rule.letters.size();
                matched = true;
                break;
            }
        }
        if (matched) continue;
        if (starts_with(s, at, U"ie")) {
            const size_t after = at + 2;
            // ie is short when the syllable ends there, or when one s, t or d follows and either
            // ends the syllable or precedes a consonant. So "niet" gives "nit" and "dier" gives
            // "diːr".
            const bool short_i = after == s.size() ||
                                 (in(U"std", s[after]) && (after + 1 >= s.size() || !is_vowel(s[after + 1])));
            ipa += short_i ? "i" : "iː";
            at += 2;
            continue;
        }
        for (const Rule& rule : kGroupsAfterIe) {
            if (starts_with(s, at, rule.letters)) {
                ipa += rule.ipa;
                at += rule.letters.size();
                matched = true;
                break;
            }
        }
        if (matched) continue;
        const char32_t c = s[at];
        const char32_t n = next(at);
        switch (c) {
            case U'h': ipa += "ɦ"; break;
            case U'x': ipa += "ks"; break;
            // c reads s before e, i or an accented e, and k before anything else or at the
            // syllable's end.
            case U'c': ipa += in(U"eièéêë", n) && n != 0 ? "s" : "k"; break;
            case U'q': ipa += "k"; break;
            case U'j': ipa += "j"; break;
            // y reads i after a vowel or when no vowel follows; only before a vowel, with none
            // before it, does it read j.
            case U'y':
                if (at > 0 && is_vowel(s[at - 1])) ipa += "i";
                else if (n != 0 && is_vowel(n)) ipa += "j";
                else ipa += "i";
                break;
            case U'w': ipa += "ʋ"; break;
            case U'v': ipa += "v"; break;
            case U'z': ipa += "z"; break;
            case U'g': ipa += "ɣ"; break;
            case U'é': ipa += "eː"; break;
            case U'è': case U'ê': ipa += "ɛ"; break;
            case U'ë': ipa += "ə"; break;
            case U'ï': case U'ü': ipa += "y"; break;
            case U'ö': ipa += "ø"; break;
            case U'a': case U'à': case U'á': ipa += "ɑ"; break;
            // A bare e that closes the syllable is the schwa; anywhere else it is ɛ.
            case U'e': ipa += at + 1 == s.size() ? "ə" : "ɛ"; break;
            case U'i': case U'í': ipa += "ɪ"; break;
            case U'o': case U'ó': ipa += "ɔ"; break;
            case U'u': case U'ú': ipa += "ʏ"; break;
            case U'r': ipa += "r"; break;
            case U's':
                // A double s yields one s; the extra increment plus the one at the loop's end
                // skips both letters.
                if (n == U's') {
                    ipa += "s";
                    ++at;
                } else {
                    const bool between_vowels = at > 0 && is_vowel(s[at - 1]) && n != 0 && is_vowel(n);
                    ipa += between_vowels ? "z" : "s";
                }
                break;
            // These letters are written as the same IPA character.
            case U'b': case U'd': case U'f': case U'k': case U'l': case U'm': case U'n': case U'p': case U't':
                utf8_append(ipa, c);
                break;
            default: break;  // a hyphen or nothing the rules read
        }
        ++at;
    }
    return dutch_devoice_final(std::move(ipa));
}

// Only the string's end is compared, and at most one pair replaces it. For example, "ɦɔnd" ends as
// "ɦɔnt" and a final ɣ becomes x.
std::string dutch_devoice_final(std::string ipa) {
    static constexpr std::pair<std::string_view, std::string_view> kPairs[] = {
        {"b", "p"}, {"d", "t"}, {"v", "f"}, {"z", "s"}, {"ɡ", "k"}, {"ɣ", "x"}, {"ʒ", "ʃ"}};
    for (const auto& [voiced, voiceless] : kPairs) {
        if (ipa.size() >= voiced.size() && ipa.compare(ipa.size() - voiced.size(), voiced.size(), voiced) == 0) {
            ipa.replace(ipa.size() - voiced.size(), voiced.size(), voiceless);
            return ipa;
        }
    }
    return ipa;
}

// Any primary mark already present is erased, then one is inserted before the first vowel found.
// Two-character vowels are listed before single ones, so "ɛi" matches before "ɛ". With no vowel,
// the mark goes at the start.
std::string dutch_mark_stress(std::string ipa) {
    erase_all_occurrences(ipa, kPrimaryStress);
    static constexpr std::string_view kVowels[] = {"ɛi", "ʌu", "ʌy", "øː", "aɪ̯", "iː", "eː", "aː", "oː", "uː", "yː", "ɪ",
                                                   "ʏ",  "y",  "ø",  "a",  "ɛ",   "ə",  "i",  "o",  "ɔ",  "u",  "ɑ"};
    for (size_t pos = 0; pos < ipa.size(); ++pos) {
        if ((static_cast<unsigned char>(ipa[pos]) & 0xC0) == 0x80) continue;  // inside a code point
        for (std::string_view vowel : kVowels) {
            if (ipa.compare(pos, vowel.size(), vowel) == 0) {
                ipa.insert(pos, kPrimaryStress);
                return ipa;
            }
        }
    }
    ipa.insert(0, kPrimaryStress);
    return ipa;
}

// When stress is off, stressed equals the syllable count, so no index matches and no mark is
// placed. A syllable whose IPA comes out empty is never marked.
std::string dutch_letter_rules(std::string_view word, bool with_stress) {
    const std::u32string letters = dutch_rule_letters(word);
    if (letters.empty()) return {};
    const std::vector<std::u32string> syllables = dutch_syllables(letters);
    if (syllables.empty()) return {};
    const size_t stressed = with_stress ? dutch_stress_syllable(syllables, letters) : syllables.size();
    std::string ipa;
    for (size_t k = 0; k < syllables.size(); ++k) {
        std::string piece = dutch_syllable_ipa(syllables[k]);
        if (k == stressed && !piece.empty()) piece = dutch_mark_stress(std::move(piece));
        ipa += piece;
    }
    return ipa;
}

}  // namespace wexhollow_tts
