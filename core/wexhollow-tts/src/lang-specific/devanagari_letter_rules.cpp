/*
 * Turns a Devanagari word into syllabified IPA in three steps. First, hindi_syllabify cuts the NFC
 * text into HindiSyllable records: consonant cluster, vowel, whether that vowel is the inherent
 * schwa, and flags for chandrabindu, anusvara and visarga. Next, delete_inherent_schwas blanks
 * unspoken schwas in that list. Last, render_hindi_syllables writes each syllable, joins them with
 * '.', and can mark stress on the heaviest. The lookup tables are built once, on first use.
 */
#include "wexhollow-tts/src/lang-specific/devanagari_letter_rules.hpp"

#include <initializer_list>
#include <unordered_map>

#include "wexhollow-tts/src/g2p/unicode_forms.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"

namespace wexhollow_tts {
namespace {

using Table = std::unordered_map<char32_t, std::string_view>;

constexpr char32_t kNukta = 0x093C;
constexpr char32_t kVirama = 0x094D;
constexpr char32_t kChandrabindu = 0x0901;
constexpr char32_t kAnusvara = 0x0902;
constexpr char32_t kVisarga = 0x0903;
// A combining tilde, appended after a vowel to mark it nasal.
constexpr std::string_view kTilde = "\u0303";

const Table& independent_vowels() {
    static const Table table{{0x0905, "ə"},  {0x0906, "aː"}, {0x0907, "ɪ"},  {0x0908, "iː"}, {0x0909, "ʊ"},
                             {0x090A, "uː"}, {0x090F, "eː"}, {0x0910, "ɛː"}, {0x0913, "oː"}, {0x0914, "ɔː"}};
    return table;
}

const Table& vowel_signs() {
    static const Table table{{0x093E, "aː"}, {0x093F, "ɪ"},  {0x0940, "iː"}, {0x0941, "ʊ"}, {0x0942, "uː"},
                             {0x0947, "eː"}, {0x0948, "ɛː"}, {0x094B, "oː"}, {0x094C, "ɔː"}};
    return table;
}

const Table& consonants() {
    static const Table table{
        {0x0915, "k"},  {0x0916, "kʰ"}, {0x0917, "g"},  {0x0918, "gʰ"},  {0x0919, "ŋ"},  {0x091A, "tʃ"},
        {0x091B, "tʃʰ"}, {0x091C, "dʒ"}, {0x091D, "dʒʰ"}, {0x091E, "ɲ"},  {0x091F, "ʈ"},  {0x0920, "ʈʰ"},
        {0x0921, "ɖ"},  {0x0922, "ɖʰ"}, {0x0923, "ɳ"},  {0x0924, "t"},   {0x0925, "tʰ"}, {0x0926, "d"},
        {0x0927, "dʰ"}, {0x0928, "n"},  {0x092A, "p"},  {0x092B, "pʰ"},  {0x092C, "b"},  {0x092D, "bʰ"},
        {0x092E, "m"},  {0x092F, "j"},  {0x0930, "r"},  {0x0932, "l"},   {0x0933, "ɭ"},  {0x0935, "ʋ"},
        {0x0936, "ʃ"},  {0x0937, "ʂ"},  {0x0938, "s"},  {0x0939, "ɦ"}};
    return table;
}

// Readings of a consonant followed by the nukta; a consonant not listed here keeps its plain
// reading.
const Table& nukta_consonants() {
    static const Table table{{0x0915, "q"}, {0x0916, "x"},  {0x0917, "ɣ"}, {0x091C, "z"},
                             {0x0921, "ɽ"}, {0x0922, "ɽʰ"}, {0x092B, "f"}};
    return table;
}

// Zero-width non-joiner and joiner are skipped wherever a letter may start.
bool is_joiner(char32_t cp) { return cp == 0x200C || cp == 0x200D; }

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool starts_with_any(std::string_view s, std::initializer_list<std::string_view> prefixes) {
    for (const std::string_view p : prefixes)
        if (starts_with(s, p)) return true;
    return false;
}

}  // namespace

bool is_hindi_consonant(char32_t cp) { return consonants().count(cp) != 0; }

std::string hindi_consonant_ipa(char32_t cp, bool nukta) {
    if (nukta) {
        const auto it = nukta_consonants().find(cp);
        if (it != nukta_consonants().end()) return std::string(it->second);
    }
    const auto it = consonants().find(cp);
    return it == consonants().end() ? std::string() : std::string(it->second);
}

// A vowel letter makes a syllable of its own. A consonant starts a cluster that grows while a
// virama is followed by another consonant, so क्या gives the cluster k, j with vowel aː. A virama
// at the end or before a non-consonant leaves the syllable vowelless, and only a visarga may
// follow it. Without a vowel sign, the inherent ə is set and flagged. A digit makes the whole word
// fail, and other unknown code points are skipped.
std::optional<std::vector<HindiSyllable>> hindi_syllabify(std::string_view key) {
    const std::u32string w = utf8_to_u32(nfc_normalize_text(key));
    const size_t n = w.size();
    size_t pos = 0;
    const auto skip_joiners = [&] {
        while (pos < n && is_joiner(w[pos])) ++pos;
    };
    // Each sign at most once, in this order only.
    const auto take = [&](char32_t sign) {
        if (pos >= n || w[pos] != sign) return false;
        ++pos;
        return true;
    };
    const auto read_signs = [&](HindiSyllable& s) {
        s.chandrabindu = take(kChandrabindu);
        s.anusvara = take(kAnusvara);
        s.visarga = take(kVisarga);
    };
    std::vector<HindiSyllable> syllables;
    while (true) {
        skip_joiners();
        if (pos == n) break;
        const char32_t c = w[pos];
        if (is_devanagari_digit(c)) return std::nullopt;
        if (const auto v = independent_vowels().find(c); v != independent_vowels().end()) {
            HindiSyllable s;
            s.vowel = std::string(v->second);
            ++pos;
            skip_joiners();
            read_signs(s);
            syllables.push_back(std::move(s));
            continue;
        }
        if (!is_hindi_consonant(c)) {
            ++pos;
            continue;
        }
        HindiSyllable s;
        bool vowelless = false;
        while (true) {
            skip_joiners();
            // pos is in range here: the first pass starts on the consonant found above, and each
            // later pass follows a check that a consonant comes next.
            const char32_t consonant = w[pos++];
            const bool nukta = pos < n && w[pos] == kNukta;
            if (nukta) ++pos;
            s.consonants.push_back(hindi_consonant_ipa(consonant, nukta));
            if (pos < n && w[pos] == kVirama) {
                ++pos;
                skip_joiners();
                if (pos == n || !is_hindi_consonant(w[pos])) {
                    vowelless = true;
                    s.visarga = take(kVisarga);
                    break;
                }
                continue;
            }
            break;
        }
        if (!vowelless) {
            if (pos < n) {
                if (const auto sign = vowel_signs().find(w[pos]); sign != vowel_signs().end()) {
                    s.vowel = std::string(sign->second);
                    ++pos;
                }
            }
            if (!s.vowel) {
                s.vowel = "ə";
                s.inherent = true;
            }
            read_signs(s);
        }
        syllables.push_back(std::move(s));
    }
    // A word with no vowel letter or consonant gives nothing rather than an empty list.
    if (syllables.empty()) return std::nullopt;
    return syllables;
}

// Needs at least two syllables. The last syllable's inherent schwa is always dropped. An inner one
// is dropped only before a syllable whose first consonant begins with tʃ, dʒ or ʃ (aspirated forms
// included) or is ɲ. Dropping sets the vowel to an empty string, not to none, so rendering still
// enters the vowel branch and syllable_weight gives 0. For काम, kaː and mə become kaː and m.
void delete_inherent_schwas(std::vector<HindiSyllable>& syllables) {
    if (syllables.size() < 2) return;
    const auto inherent_schwa = [](const HindiSyllable& s) { return s.inherent && s.vowel && *s.vowel == "ə"; };
    const auto drop = [](HindiSyllable& s) {
        s.vowel = std::string();
        s.inherent = false;
    };
    if (inherent_schwa(syllables.back())) drop(syllables.back());
    for (size_t j = 0; j + 1 < syllables.size(); ++j) {
        if (!inherent_schwa(syllables[j])) continue;
        const HindiSyllable& next = syllables[j + 1];
        if (next.consonants.empty()) continue;
        const std::string& first = next.consonants.front();
        if (starts_with_any(first, {"tʃ", "dʒ", "ʃ"}) || first == "ɲ") drop(syllables[j]);
    }
}

std::string homorganic_nasal(std::string_view c) {
    // tʃ and dʒ are tested before t and d, so a following tʃ gives ɲ rather than n. Anything
    // unmatched, such as j, r, s or ɦ, gives n.
    if (starts_with_any(c, {"tʃ", "dʒ"}) || c == "ɲ") return "ɲ";
    if (starts_with_any(c, {"k", "g"}) || c == "q") return "ŋ";
    if (starts_with_any(c, {"ʈ", "ɖ", "ɳ", "ɽ"})) return "ɳ";
    if (starts_with_any(c, {"t", "d", "n"})) return "n";
    if (starts_with_any(c, {"p", "b", "m"})) return "m";
    return "n";
}

std::string render_hindi_syllable(const std::vector<HindiSyllable>& syllables, size_t index) {
    const HindiSyllable& s = syllables[index];
    std::string out;
    for (const std::string& c : s.consonants) out += c;
    if (s.vowel) {
        std::string v = *s.vowel;
        std::string nasal;
        if (s.chandrabindu && !v.empty()) v += kTilde;
        // An anusvara becomes the nasal matching the next syllable that has consonants, added
        // after the vowel. With no such syllable later in the word, the vowel is nasalised with a
        // tilde instead. A chandrabindu always uses the tilde, except on a vowel blanked by schwa
        // deletion.
        if (s.anusvara) {
            bool found = false;
            for (size_t k = index + 1; k < syllables.size(); ++k) {
                if (syllables[k].consonants.empty()) continue;
                nasal = homorganic_nasal(syllables[k].consonants.front());
                found = true;
                break;
            }
            if (!found) v += kTilde;
        }
        out += v;
        out += nasal;
    }
    // A visarga is spoken as ɦ, even on a vowelless syllable.
    if (s.visarga) out += "ɦ";
    return out;
}

int syllable_weight(const HindiSyllable& s) {
    // Long vowels weigh 2, any other vowel 1, and a missing or deleted vowel 0.
    if (!s.vowel || s.vowel->empty()) return 0;
    for (const std::string_view longv : {"aː", "iː", "uː", "eː", "oː", "ɛː", "ɔː"})
        if (*s.vowel == longv) return 2;
    return 1;
}

// The first syllable with the greatest weight takes the stress mark, so ties go to the earlier
// one. With all weights 0 nothing is marked, and a single syllable is returned with no mark or
// dot. For काम, the weights 2 and 0 give ˈkaː.m.
std::string join_syllables_with_stress(const std::vector<std::string>& syllables, const std::vector<int>& weights) {
    if (syllables.size() == 1) return syllables.front();
    size_t best = 0;
    for (size_t i = 1; i < weights.size(); ++i)
        if (weights[i] > weights[best]) best = i;
    const bool mark = !weights.empty() && weights[best] > 0;
    std::string out;
    for (size_t i = 0; i < syllables.size(); ++i) {
        if (i > 0) out += '.';
        if (mark && i == best) out += "ˈ";
        out += syllables[i];
    }
    return out;
}

// A syllable that renders empty is dropped together with its weight, keeping kept and weights
// aligned for the stress choice.
std::string render_hindi_syllables(const std::vector<HindiSyllable>& syllables, bool with_stress) {
    std::vector<std::string> kept;
    std::vector<int> weights;
    for (size_t i = 0; i < syllables.size(); ++i) {
        std::string text = render_hindi_syllable(syllables, i);
        if (text.empty()) continue;
        kept.push_back(std::move(text));
        weights.push_back(syllable_weight(syllables[i]));
    }
    if (kept.empty()) return {};
    if (with_stress) return join_syllables_with_stress(kept, weights);
    std::string out;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) out += '.';
        out += kept[i];
    }
    return out;
}

}  // namespace wexhollow_tts
