/*
 * Turns an Italian word into IPA by letter rules. italian_letter_rules keeps only lowercase
 * letters, the listed accented vowels and hyphens. It splits the word into syllables: at hyphens
 * first, then around the nuclei from italian_vowel_nuclei, with split_italian_cluster sharing the
 * consonants between syllables. italian_stressed_syllable picks the stressed syllable from a
 * written accent, or else from how the word ends. Each syllable is converted alone by
 * italian_grapheme_rules, and mark_italian_stress puts the primary mark before the first vowel of
 * the stressed syllable.
 */
#include "wexhollow-tts/src/lang-specific/italian_letter_rules.hpp"

#include <string_view>

#include "wexhollow-tts/src/g2p/stress_marks.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/lang-specific/latin_letters.hpp"
#include "wexhollow-tts/src/lang-specific/word_walk.hpp"

namespace wexhollow_tts {
namespace {

using namespace std::string_view_literals;

// These accented vowels count as letters and, in italian_stressed_syllable, as written stress.
constexpr std::u32string_view kAccented = U"àèéìíîòóùú";

bool is_accented(char32_t c) { return kAccented.find(c) != std::u32string_view::npos; }
// The hyphen counts as a letter so that italian_syllabify can split at it.
bool is_letter(char32_t c) { return c == U'-' || (c >= U'a' && c <= U'z') || is_accented(c); }
bool is_vowel(char32_t c) { return U"aeiou"sv.find(c) != std::u32string_view::npos || is_accented(c); }
// Front vowels (e, i) soften c, g and sc; back vowels (a, o, u) keep sc as sk.
bool is_front(char32_t c) { return U"eièéìíî"sv.find(c) != std::u32string_view::npos; }
bool is_back(char32_t c) { return U"aouàòù"sv.find(c) != std::u32string_view::npos; }

char32_t fold(char32_t c) {
    switch (c) {
        case U'à': case U'á': return U'a';
        case U'è': case U'é': case U'ê': return U'e';
        case U'ì': case U'í': case U'î': return U'i';
        case U'ò': case U'ó': return U'o';
        case U'ù': case U'ú': return U'u';
        default: return c;
    }
}

// Only i and u, with or without accents, are weak for the nucleus test.
bool is_weak(char32_t c) { return fold(c) == U'i' || fold(c) == U'u'; }

// Lowercases each code point and drops everything that is not a letter here, so digits and
// apostrophes vanish: "Dell'Arte" gives "dellarte".
std::u32string letters_of(std::u32string_view word) {
    std::u32string out;
    for (char32_t c : word) {
        const auto lowered = static_cast<char32_t>(lower_latin1(static_cast<uint32_t>(c)));
        if (is_letter(lowered)) out += lowered;
    }
    return out;
}

// These consonants are written twice in the IPA when doubled inside a syllable; any other doubled
// consonant is written once.
bool is_doubled_kept(char32_t c) { return U"bcdfglmnpstv"sv.find(c) != std::u32string_view::npos; }

// Only the grave accents give the open vowels ɛ and ɔ; é and plain e or o stay closed. The default
// covers u, ù and ú.
std::string single_vowel(char32_t c) {
    switch (c) {
        case U'a': case U'à': return "a";
        case U'e': case U'é': return "e";
        case U'è': return "ɛ";
        case U'i': case U'ì': case U'í': case U'î': return "i";
        case U'o': case U'ó': return "o";
        case U'ò': return "ɔ";
        default: return "u";
    }
}

// The diphthong of a vowel pair, or empty.
std::string diphthong(char32_t a, char32_t b) {
    // Only a falling pair (a, e or o, then i or u) makes a diphthong; e then u gives the open ɛw,
    // and every other pair gives empty, so each vowel is read alone.
    const bool a_a = a == U'a' || a == U'à';
    const bool a_e = a == U'e' || a == U'è' || a == U'é';
    const bool a_o = a == U'o' || a == U'ò' || a == U'ó';
    const bool b_u = b == U'u' || b == U'ù' || b == U'ú';
    const bool b_i = b == U'i' || b == U'ì' || b == U'í';
    if (a_a && b_u) return "aw";
    if (a_a && b_i) return "aj";
    if (a_e && b_i) return "ej";
    if (a_o && b_i) return "oj";
    if (a_e && b_u) return "ɛw";
    if (a_o && b_u) return "ow";
    return {};
}

}  // namespace

// Returns a half-open index range for each vowel nucleus. Two adjacent vowels share one nucleus
// when exactly one of them is weak, or when both are weak and different. A ì, í, ù or ú in the
// pair forces them apart. "mio" has one nucleus [1,3); in "poeta", o and e are both strong and
// stay separate. After a pair, the next vowel starts a new test.
std::vector<std::pair<size_t, size_t>> italian_vowel_nuclei(const std::u32string& word) {
    std::vector<std::pair<size_t, size_t>> nuclei;
    size_t i = 0;
    while (i < word.size()) {
        if (!is_vowel(word[i])) {
            ++i;
            continue;
        }
        if (i + 1 < word.size() && is_vowel(word[i + 1])) {
            const char32_t a = word[i], b = word[i + 1];
            const auto hiatus_mark = [](char32_t c) { return c == U'ì' || c == U'í' || c == U'ù' || c == U'ú'; };
            bool together = false;
            if (!hiatus_mark(a) && !hiatus_mark(b)) {
                const char32_t fa = fold(a), fb = fold(b);
                if (is_weak(fa) != is_weak(fb)) together = true;
                else if (is_weak(fa) && is_weak(fb) && fa != fb) together = true;
            }
            if (together) {
                nuclei.emplace_back(i, i + 2);
                i += 2;
                continue;
            }
        }
        nuclei.emplace_back(i, i + 1);
        ++i;
    }
    return nuclei;
}

// Takes the consonants between two nuclei and returns (coda, onset). The onset gets the last two
// when is_onset_pair accepts them, and otherwise the last one. A single consonant goes wholly to
// the onset, and an empty cluster gives two empties.
std::pair<std::u32string, std::u32string> split_italian_cluster(const std::u32string& cluster) {
    if (cluster.empty()) return {};
    const size_t n = cluster.size();
    if (n >= 2 && is_onset_pair(cluster[n - 2], cluster[n - 1])) {
        if (n == 2) return {U"", cluster};
        return {cluster.substr(0, n - 2), cluster.substr(n - 2)};
    }
    return {cluster.substr(0, n - 1), cluster.substr(n - 1)};
}

std::vector<std::u32string> italian_syllabify(const std::u32string& input) {
    const std::u32string word = letters_of(input);
    std::vector<std::u32string> syllables;
    // Each piece between hyphens is syllabified on its own and the results are concatenated; empty
    // pieces from doubled or edge hyphens add nothing.
    if (word.find(U'-') != std::u32string::npos) {
        size_t start = 0;
        // start runs one past the last hyphen so the final piece is handled, then exceeds the size
        // and ends the loop.
        while (start <= word.size()) {
            size_t end = word.find(U'-', start);
            if (end == std::u32string::npos) end = word.size();
            if (end > start) {
                for (std::u32string& s : italian_syllabify(word.substr(start, end - start)))
                    syllables.push_back(std::move(s));
            }
            start = end + 1;
        }
        return syllables;
    }
    return syllables_around_nuclei(word, italian_vowel_nuclei(word), split_italian_cluster);
}

// Returns the first syllable that holds an accented vowel. With no accent, a single syllable is
// stressed. Otherwise the word's last letter, after trailing hyphens and with accents folded,
// decides: a vowel stresses the penultimate syllable, anything else the last. "casa" gives 0 of 2,
// and "computer" gives its last syllable.
size_t italian_stressed_syllable(const std::vector<std::u32string>& syllables, const std::u32string& letters) {
    if (syllables.empty()) return 0;
    bool has_accent = false;
    for (char32_t c : letters) has_accent = has_accent || is_accented(c);
    if (has_accent) {
        for (size_t i = 0; i < syllables.size(); ++i)
            for (char32_t c : syllables[i])
                if (is_accented(c)) return i;
    }
    if (syllables.size() == 1) return 0;
    size_t end = letters.size();
    while (end > 0 && letters[end - 1] == U'-') --end;
    // A word of hyphens only stresses syllable 0.
    if (end == 0) return 0;
    const char32_t last = fold(letters[end - 1]);
    const bool vowel_end = U"aeiou"sv.find(last) != std::u32string_view::npos;
    return vowel_end ? syllables.size() - 2 : syllables.size() - 1;
}

// Removes any marks, then puts the primary mark right before the first vowel symbol rather than at
// the syllable start: "ka" becomes "kˈa". Without a vowel the mark goes first.
std::string mark_italian_stress(std::string ipa) {
    erase_stress_marks(ipa);
    const std::u32string cps = utf8_to_u32(ipa);
    std::string out;
    bool placed = false;
    for (char32_t c : cps) {
        if (!placed && U"aeiouɛɔ"sv.find(c) != std::u32string_view::npos) {
            out += kPrimaryStress;
            placed = true;
        }
        utf8_append(out, c);
    }
    if (!placed) out.insert(0, kPrimaryStress);
    return out;
}

// Converts one syllable by an ordered chain in which the first matching rule consumes one to three
// letters. Longer and more specific spellings come before the single-letter rules: cc before e,
// for example, must be read before c alone. A rule that only looks at the following vowel leaves
// that vowel for the next step, so it is still pronounced.
std::string italian_grapheme_rules(const std::u32string& s) {
    std::string out;
    const size_t n = s.size();
    const auto at = [&](size_t k) -> char32_t { return k < n ? s[k] : 0; };
    size_t i = 0;
    while (i < n) {
        const char32_t c = s[i], next = at(i + 1), third = at(i + 2);
        const bool has_next = i + 1 < n, has_third = i + 2 < n;
        // Hyphens produce nothing.
        if (c == U'-') { ++i; continue; }
        if (c == U'z' && next == U'z') { out += "tt͡s"; i += 2; continue; }
        if (c == U'c' && next == U'c' && has_third && is_front(third)) { out += "tt͡ʃ"; i += 2; continue; }
        if (c == U'g' && next == U'g' && has_third && is_front(third)) { out += "dd͡ʒ"; i += 2; continue; }
        if (c == U'g' && next == U'n') { out += "ɲɲ"; i += 2; continue; }
        // gli before a vowel is ʎ with the i consumed as silent, so "glia" gives ʎ, then a.
        if (c == U'g' && next == U'l' && third == U'i') {
            const char32_t after = at(i + 3);
            if (i + 3 >= n || U"aeiouàèéìòóù"sv.find(after) != std::u32string_view::npos) {
                out += "ʎ";
                i += 3;
                continue;
            }
        }
        if (c == U'c' && next == U'h') { out += "k"; i += 2; continue; }
        if (c == U'g' && next == U'h' && has_third && is_front(third)) { out += "ɡ"; i += 2; continue; }
        // sc is softened or kept by the vowel after it; only s and c are consumed.
        if (c == U's' && next == U'c' && has_third && is_front(third)) { out += "ʃ"; i += 2; continue; }
        if (c == U's' && next == U'c' && has_third && is_back(third)) { out += "sk"; i += 2; continue; }
        if (c == U'q' && next == U'u') { out += "kw"; i += 2; continue; }
        if (c == U'g' && next == U'u' && has_third && is_front(third)) { out += "ɡ"; i += 2; continue; }
        // In ci and gi before another vowel, the i only softens the consonant and is consumed:
        // "cia" gives t͡ʃa.
        if (c == U'c' && next == U'i' && has_third && is_vowel(third)) { out += "t͡ʃ"; i += 2; continue; }
        if (c == U'g' && next == U'i' && has_third && is_vowel(third)) { out += "d͡ʒ"; i += 2; continue; }
        if (c == U'c' && has_next && is_front(next)) { out += "t͡ʃ"; ++i; continue; }
        if (c == U'g' && has_next && is_front(next)) { out += "d͡ʒ"; ++i; continue; }
        if (c == U'h') { ++i; continue; }
        const bool same_vowel = is_vowel(c) && has_next && next == c;
        // A doubled consonant is consumed as a pair and written twice or once by is_doubled_kept.
        // Doubled vowels are excluded so that each vowel is read.
        if (!same_vowel && has_next && next == c && !is_vowel(c)) {
            if (is_doubled_kept(c)) {
                utf8_append(out, c);
                utf8_append(out, c);
            } else {
                utf8_append(out, c);
            }
            i += 2;
            continue;
        }
        if (c == U'c') { out += "k"; ++i; continue; }
        if (c == U'g') { out += "ɡ"; ++i; continue; }
        // Single letters.
        if (c == U'q') { out += "k"; ++i; continue; }
        if (c == U'x') { out += "ks"; ++i; continue; }
        if (c == U'j' || c == U'w' || c == U'k') { utf8_append(out, c); ++i; continue; }
        // s and z are voiced only between two vowels inside this syllable, skipping any h. An s
        // that opens the syllable is therefore voiceless.
        if (c == U's' || c == U'z') {
            size_t k = i + 1;
            while (k < n && s[k] == U'h') ++k;
            const bool voiced = i > 0 && is_vowel(s[i - 1]) && k < n && is_vowel(s[k]);
            out += c == U's' ? (voiced ? "z" : "s") : (voiced ? "d͡ʒ" : "t͡s");
            ++i;
            continue;
        }
        if (is_vowel(c)) {
            // A vowel followed by another vowel tries the falling diphthong first, and otherwise
            // is read alone.
            if (!same_vowel && has_next && is_vowel(next)) {
                const std::string pair = diphthong(c, next);
                if (!pair.empty()) {
                    out += pair;
                    i += 2;
                    continue;
                }
            }
            out += single_vowel(c);
            ++i;
            continue;
        }
        // Only these consonants are copied as they are; any other remaining letter, such as y, is
        // dropped.
        if (U"bdflmnprtv"sv.find(c) != std::u32string_view::npos) utf8_append(out, c);
        ++i;
    }
    return out;
}

std::string italian_letter_rules(std::string_view token, bool add_stress) {
    const std::u32string letters = letters_of(utf8_to_u32(token));
    if (letters.empty()) return {};
    const auto syllables = italian_syllabify(letters);
    if (syllables.empty()) return {};
    // With stress off, the index equals the syllable count and matches no syllable, so no mark is
    // added.
    const size_t stressed = add_stress ? italian_stressed_syllable(syllables, letters) : syllables.size();
    std::string out;
    for (size_t i = 0; i < syllables.size(); ++i) {
        std::string ipa = italian_grapheme_rules(syllables[i]);
        // A syllable that yields no IPA, such as a lone h, gets no mark.
        if (i == stressed && !ipa.empty()) ipa = mark_italian_stress(std::move(ipa));
        out += ipa;
    }
    return out;
}

}  // namespace wexhollow_tts
