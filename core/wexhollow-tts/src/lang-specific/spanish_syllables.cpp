/*
 * Splits a string of lowercase Spanish letters into syllables, picks the stressed one, and
 * converts each syllable to IPA. Vowel nuclei are found first, with two vowels merged into one
 * nucleus unless they form a hiatus. syllables_around_nuclei then cuts the consonants between
 * nuclei, using split_spanish_cluster to decide which consonants start the next syllable.
 * spanish_stressed_syllable builds the same syllables again, so its index lines up with the list
 * the caller converts. spanish_syllable_rules maps one syllable's letters from left to right using
 * the dialect's sounds, and mark_spanish_stress places the stress mark.
 */
#include "wexhollow-tts/src/lang-specific/spanish_syllables.hpp"

#include <string_view>

#include "wexhollow-tts/src/g2p/stress_marks.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/lang-specific/spanish_unicode_tables.hpp"
#include "wexhollow-tts/src/lang-specific/word_walk.hpp"

namespace wexhollow_tts {
namespace {

using namespace std::string_view_literals;

bool in(std::u32string_view set, char32_t c) { return set.find(c) != std::u32string_view::npos; }

// Only lowercase letters pass, so uppercase letters are dropped by spanish_lowercase_letters.
// spanish_word_to_ipa lowers letters before calling in here.
bool is_letter(char32_t c) { return (c >= U'a' && c <= U'z') || in(U"áéíñóúü", c); }
// The strong vowels are a, e and o. Accented forms count as strong through their base vowel, so á
// is strong.
bool is_strong(char32_t c) { return in(U"aeo", spanish_base_vowel(c)); }
bool is_front_vowel(char32_t c) { return in(U"eiéí", c); }
// Used after qu, gu and gü when a front vowel follows: e and é give e, and i and í give i.
char32_t mapped_vowel(char32_t c) { return c == U'é' || c == U'e' ? U'e' : U'i'; }

}  // namespace

std::u32string spanish_lowercase_letters(std::u32string_view word) {
    std::u32string out;
    for (char32_t c : word)
        if (is_letter(c)) out += c;
    return out;
}

bool is_spanish_vowel(char32_t c) { return in(U"aeiouáéíóúüÜ", c); }

// A row is used only when its replacement is exactly one code point. Example: á gives a. Every
// other character is returned unchanged.
char32_t spanish_base_vowel(char32_t c) {
    if (const auto entry = accent_table_entry(static_cast<uint32_t>(c))) {
        const std::u32string base = utf8_to_u32(*entry);
        if (base.size() == 1) return base[0];
    }
    return c;
}

// An accented í or ú on either side always splits the pair, and so does the same base vowel twice,
// as in "ee". A pair with a weak vowel otherwise forms a diphthong, as in "ia". Two strong vowels
// split, as in "oa", unless neither has an accent and they are a-e or e-a.
bool spanish_hiatus(char32_t a, char32_t b) {
    if (a == U'í' || a == U'ú' || b == U'í' || b == U'ú') return true;
    const char32_t ba = spanish_base_vowel(a), bb = spanish_base_vowel(b);
    if (ba == bb) return true;
    if (!is_strong(a) || !is_strong(b)) return false;
    if (in(U"áéó", a) || in(U"áéó", b)) return true;
    return !((ba == U'a' && bb == U'e') || (ba == U'e' && bb == U'a'));
}

// Each pair holds the start and end indices into w, with the end excluded.
std::vector<std::pair<size_t, size_t>> spanish_vowel_nuclei(const std::u32string& w) {
    std::vector<std::pair<size_t, size_t>> nuclei;
    const size_t n = w.size();
    size_t i = 0;
    while (i < n) {
        const char32_t c = w[i];
        // The word "y" on its own is a nucleus. A word-initial y never is. Any other y is a
        // nucleus when it ends the word after a vowel, or when neither neighbour is a vowel.
        if (c == U'y') {
            if (n == 1) {
                nuclei.emplace_back(i, i + 1);
            } else if (i > 0) {
                const bool p = is_spanish_vowel(w[i - 1]);
                const bool follows = i + 1 < n;
                const bool q = follows && is_spanish_vowel(w[i + 1]);
                if ((p && !follows) || (!p && !q)) nuclei.emplace_back(i, i + 1);
            }
            ++i;
        } else if (is_spanish_vowel(c)) {
            // At most two vowels merge into one nucleus. Three vowels in a row give a pair and a
            // single, or three singles.
            if (i + 1 < n && is_spanish_vowel(w[i + 1]) && !spanish_hiatus(c, w[i + 1])) {
                nuclei.emplace_back(i, i + 2);
                i += 2;
            } else {
                nuclei.emplace_back(i, i + 1);
                ++i;
            }
        } else {
            ++i;
        }
    }
    return nuclei;
}

// The last two consonants open the next syllable when they are "rr", "ll" or a pair accepted by
// is_onset_pair, so "ll" stays whole ("calle" gives "ca" and "lle"). Otherwise only the last
// consonant moves. An empty cluster gives two empty parts.
std::pair<std::u32string, std::u32string> split_spanish_cluster(const std::u32string& cluster) {
    const size_t n = cluster.size();
    if (n == 0) return {};
    if (n >= 2) {
        const std::u32string_view last2 = std::u32string_view(cluster).substr(n - 2);
        if (last2 == U"rr" || last2 == U"ll" || is_onset_pair(last2[0], last2[1]))
            return {cluster.substr(0, n - 2), cluster.substr(n - 2)};
    }
    return {cluster.substr(0, n - 1), cluster.substr(n - 1)};
}

std::vector<std::u32string> spanish_syllables_of(const std::u32string& input) {
    // The filter keeps only lowercase letters, so the nucleus indices point into this filtered
    // string and not into the input.
    const std::u32string w = spanish_lowercase_letters(input);
    return syllables_around_nuclei(w, spanish_vowel_nuclei(w), split_spanish_cluster);
}

std::vector<std::string> spanish_syllabify(std::string_view word) {
    std::vector<std::string> out;
    for (const std::u32string& s : spanish_syllables_of(utf8_to_u32(word))) out.push_back(u32_to_utf8(s));
    return out;
}

// The first syllable that contains an acute vowel wins, and ü does not count. Otherwise a
// one-syllable word gets index 0. A word ending in a vowel, n or s stresses the second-to-last
// syllable, and any other ending stresses the last. Example: "casa" gives 0 and "reloj" gives 1.
size_t spanish_stressed_syllable(const std::u32string& letters) {
    const auto syllables = spanish_syllables_of(letters);
    if (syllables.empty()) return 0;
    for (size_t i = 0; i < syllables.size(); ++i)
        for (char32_t c : syllables[i])
            if (in(U"áéíóú", c)) return i;
    const size_t n = syllables.size();
    if (n == 1) return 0;
    const std::u32string w = spanish_lowercase_letters(letters);
    const char32_t last = w.back();
    if (in(U"aeiou", spanish_base_vowel(last)) || last == U'n' || last == U's') return n - 2;
    return n - 1;
}

// The rules are tried in order, and multi-letter rules use up their letters first: rr before r, ch
// before c, "ción" before "ció" before a plain c. The index i counts within this syllable only.
// offset adds the letters of earlier syllables.
std::string spanish_syllable_rules(const std::u32string& s, const SpanishDialect& d, size_t offset) {
    std::string out;
    const size_t n = s.size();
    const auto at = [&](size_t k) -> char32_t { return k < n ? s[k] : 0; };
    size_t i = 0;
    while (i < n) {
        const char32_t c = s[i], next = at(i + 1), third = at(i + 2);
        // An h on its own is silent. The h of "ch" is consumed with its c.
        if (c == U'h') { ++i; continue; }
        // A y before a vowel is the dialect's consonant y_sound. A y anywhere else is the vowel i.
        if (c == U'y') {
            if (n == 1) out += "i";
            else if (i + 1 < n && is_spanish_vowel(next)) out += d.y_sound;
            else out += "i";
            ++i;
            continue;
        }
        if (c == U'ñ') { out += "ɲ"; ++i; continue; }
        if (c == U'r' && next == U'r') { out += d.trill; i += 2; continue; }
        if (c == U'c' && next == U'h') { out += "tʃ"; i += 2; continue; }
        if (c == U'l' && next == U'l') { out += d.yeismo ? d.y_sound : d.ll_sound; i += 2; continue; }
        // In qu, gu and gü before e or i, three letters are consumed. Example: "que" gives "ke",
        // "gui" gives "ɡi" and "güe" gives "ɡwe".
        if (c == U'q' && next == U'u' && i + 2 < n && is_front_vowel(third)) {
            out += "k";
            utf8_append(out, mapped_vowel(third));
            i += 3;
            continue;
        }
        if (c == U'g' && next == U'ü' && i + 2 < n && is_front_vowel(third)) {
            out += "ɡw";
            utf8_append(out, mapped_vowel(third));
            i += 3;
            continue;
        }
        if (c == U'g' && next == U'u' && i + 2 < n && is_front_vowel(third)) {
            out += "ɡ";
            utf8_append(out, mapped_vowel(third));
            i += 3;
            continue;
        }
        // A g before a front vowel takes the dialect's j_sound, as in "gente".
        if (c == U'g' && i + 1 < n && is_front_vowel(next)) { out += d.j_sound; ++i; continue; }
        // The stressed ó is written as a plain o here. The stress mark is added separately from
        // the stressed index.
        if (c == U'c' && std::u32string_view(s).substr(i, 4) == U"ción") {
            out += d.soft_c + "jon";
            i += 4;
            continue;
        }
        if (c == U'c' && std::u32string_view(s).substr(i, 3) == U"ció") {
            out += d.soft_c + "jo";
            i += 3;
            continue;
        }
        if (c == U'c') {
            // A c that is not before a front vowel is written as k, so "ca" gives "ka".
            out += i + 1 < n && is_front_vowel(next) ? d.soft_c : std::string("k");
            ++i;
            continue;
        }
        if (c == U'z') { out += d.soft_c; ++i; continue; }
        // Any h after the x is skipped. An x that starts the word and comes before a vowel, with
        // or without h in between, gives s_sound. Every other x gives x_sound.
        if (c == U'x') {
            size_t k = i + 1;
            while (k < n && s[k] == U'h') ++k;
            const bool initial = offset + i == 0 && k < n && is_spanish_vowel(s[k]);
            out += initial ? d.s_sound : d.x_sound;
            ++i;
            continue;
        }
        if (c == U'j') { out += d.j_sound; ++i; continue; }
        // The r is strong at the start of this syllable, where i is 0, or after l, n or s inside
        // the same syllable. Otherwise it is the tap.
        if (c == U'r') {
            const bool strong = i == 0 || in(U"lns", s[i - 1]);
            out += strong ? d.trill : d.tap;
            ++i;
            continue;
        }
        // The remaining single letters map one to one, with v sharing b. Any character not listed
        // writes nothing.
        switch (c) {
            case U'a': case U'á': out += "a"; break;
            case U'b': case U'v': out += "b"; break;
            case U'd': out += "d"; break;
            case U'e': case U'é': out += "e"; break;
            case U'f': out += "f"; break;
            case U'g': out += "ɡ"; break;
            case U'i': case U'í': out += "i"; break;
            case U'k': out += "k"; break;
            case U'l': out += "l"; break;
            case U'm': out += "m"; break;
            case U'n': out += "n"; break;
            case U'o': case U'ó': out += "o"; break;
            case U'p': out += "p"; break;
            case U's': out += "s"; break;
            case U't': out += "t"; break;
            case U'u': case U'ú': out += "u"; break;
            case U'w': case U'ü': out += "w"; break;
            default: break;
        }
        ++i;
    }
    return out;
}

// Any existing mark is removed first, then one mark is put before the first ASCII vowel byte, or
// at the start if there is no vowel.
std::string mark_spanish_stress(std::string ipa) {
    erase_all_occurrences(ipa, kPrimaryStress);
    const size_t at = ipa.find_first_of("aeiou");
    ipa.insert(at == std::string::npos ? 0 : at, kPrimaryStress);
    return ipa;
}

}  // namespace wexhollow_tts
