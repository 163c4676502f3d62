/*
 * Reads Hangul words as IPA. Each precomposed syllable is split into onset, vowel and coda
 * indices. Coda-to-onset liaison and an n-before-r change are applied to those indices, and only
 * then is each syllable rendered. Rendering picks onset and coda forms from the neighbouring
 * syllables and adds stress marks. The tables are indexed by the numbers
 * decompose_hangul_syllables computes, and the named constants name positions in them.
 */
#include "wexhollow-tts/src/lang-specific/korean_hangul_rules.hpp"

#include <array>

#include "wexhollow-tts/src/g2p/unicode_forms.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"

namespace wexhollow_tts {
namespace {

// Forms of one onset. When the tense or aspirated form is empty, korean_onset_ipa falls back to
// plain, and after_sonorant is read only for onsets 0, 7 and 12.
struct OnsetForms {
    std::string_view plain, tense, aspirated, after_sonorant;
};

// Indexed by the onset number from decompose_hangul_syllables, 0 to 18.
constexpr std::array<OnsetForms, 19> kOnsets = {{
    {"ɡ", "q-", "kh", "q"}, {"q-", "", "", ""}, {"n", "", "", ""}, {"d", "t-", "th", ""}, {"t-", "", "", ""},
    {"ɾ", "", "", ""},      {"m", "", "", ""},  {"p", "p-", "ph", "b"}, {"p-", "", "", ""}, {"s", "s-", "", ""},
    {"s-", "", "", ""},     {"", "", "", ""},   {"tɕ", "tɕ", "tʃh", "dʑ"}, {"tɕ", "", "", ""}, {"tʃh", "", "", ""},
    {"kh", "", "", ""},     {"th", "", "", ""}, {"ph", "", "", ""}, {"h", "", "", ""},
}};

constexpr std::array<std::string_view, 21> kVowels = {"ɐ", "ɛ",  "ja", "jɛ", "ʌ", "e",  "jʌ", "je", "o", "wa", "wɛ",
                                                      "we", "jo", "u",  "wʌ", "we", "wi", "ju", "ɯ",  "ɯj", "i"};

// On liaison the coda is replaced by left and the next syllable's onset by moved; before_nasal is
// the form written when the next onset is 2 or 6.
struct CodaForms {
    std::string_view plain, before_nasal;
    int32_t left, moved;  // moved -1: no liaison
};

// Index 0 is the open syllable. Under liaison, entry 3 keeps coda 1 and hands onset 9 to the next
// syllable.
constexpr std::array<CodaForms, 28> kCodas = {{
    {"", "", 0, -1},      {"q", "ŋ", 0, 0},    {"q", "ŋ", 0, 1},    {"q", "ŋ", 1, 9},    {"n", "n", 0, 2},
    {"n", "n", 4, 12},    {"n", "n", 4, 18},   {"t-", "n", 0, 3},   {"ɫ", "ɫ", 0, 5},    {"ɫ", "ŋ", 8, 0},
    {"ɫ", "ɫ", 8, 6},     {"ɫ", "m", 8, 7},    {"ɫ", "n", 8, 9},    {"ɫ", "n", 8, 16},   {"ɫ", "n", 8, 17},
    {"ɫ", "n", 8, 18},    {"m", "m", 0, 6},    {"p-", "m", 0, 7},   {"p-", "m", 17, 9},  {"t-", "n", 0, 9},
    {"t-", "n", 0, 10},   {"ŋ", "ŋ", 0, -1},   {"t-", "n", 0, 12},  {"t-", "n", 0, 14},  {"q", "ŋ", 0, 15},
    {"t-", "n", 0, 16},   {"p-", "m", 0, 17},  {"t-", "n", 0, 18},
}};

constexpr int32_t kOnsetG = 0, kOnsetN = 2, kOnsetD = 3, kOnsetR = 5, kOnsetM = 6, kOnsetB = 7, kOnsetS = 9,
                  kOnsetNone = 11, kOnsetJ = 12;
constexpr int32_t kCodaN = 4, kCodaL = 8, kCodaNg = 21, kCodaH = 27;

// Index 0 counts as sonorant, so a vowel-final syllable also gives a following onset 0, 7 or 12
// its after_sonorant form.
bool sonorant_coda(int32_t c) { return c == 0 || (c >= 4 && c <= 6) || (c >= 8 && c <= 16) || c == kCodaNg; }
bool tensing_coda(int32_t c) {
    return c == 1 || c == 2 || c == 3 || c == 7 || c == 17 || c == 18 || c == 19 || c == 20 || (c >= 22 && c <= 26);
}
bool tensable_onset(int32_t o) { return o == kOnsetG || o == kOnsetD || o == kOnsetB || o == kOnsetS || o == kOnsetJ; }
bool aspirated_by_h(int32_t o) { return o == kOnsetG || o == kOnsetD || o == kOnsetB || o == kOnsetJ; }

// Checks run in a fixed order: a preceding coda 27 aspirates, else a tensing coda tenses, else a
// sonorant coda gives the after_sonorant form. The first syllable and all other cases take the
// plain form.
std::string onset_text(const std::vector<KoreanSyllable>& s, size_t m) {
    const int32_t onset = s[m].onset;
    if (onset == kOnsetNone) return "";
    if (m > 0) {
        const int32_t prev = s[m - 1].coda;
        if (prev == kCodaH && aspirated_by_h(onset)) return korean_onset_ipa(onset, false, true);
        if (tensing_coda(prev) && tensable_onset(onset)) return korean_onset_ipa(onset, true, false);
        if (sonorant_coda(prev) && (onset == kOnsetG || onset == kOnsetB || onset == kOnsetJ))
            return std::string(kOnsets[static_cast<size_t>(onset)].after_sonorant);
    }
    return korean_onset_ipa(onset, false, false);
}

// An h coda before an onset it aspirates is silent, because onset_text writes the aspiration.
// Before onset 2 or 6 the nasal form is used, so coda 1 before onset 2 becomes "ŋ"; word-final and
// pre-vowel codas stay plain.
std::string coda_text(const std::vector<KoreanSyllable>& s, size_t m) {
    const int32_t coda = s[m].coda;
    if (coda == 0) return "";
    if (m + 1 == s.size()) return korean_coda_ipa(coda);
    const int32_t next = s[m + 1].onset;
    if (coda == kCodaH && aspirated_by_h(next)) return "";
    if (next == kOnsetNone) return korean_coda_ipa(coda);
    if ((next == kOnsetN || next == kOnsetM) && coda > 0 && coda <= 27)
        return std::string(kCodas[static_cast<size_t>(coda)].before_nasal);
    return korean_coda_ipa(coda);
}

}  // namespace

// Out-of-range onsets read as empty. Tense is checked before aspirated, so asking for both gives
// the tense form whenever one exists.
std::string korean_onset_ipa(int32_t onset, bool tense, bool aspirated) {
    if (onset < 0 || onset > 18) return "";
    const OnsetForms& forms = kOnsets[static_cast<size_t>(onset)];
    if (tense && !forms.tense.empty()) return std::string(forms.tense);
    if (aspirated && !forms.aspirated.empty()) return std::string(forms.aspirated);
    return std::string(forms.plain);
}

std::string korean_vowel_ipa(int32_t vowel) {
    // Out-of-range vowels fall back to a schwa.
    if (vowel < 0 || vowel > 20) return "ə";
    return std::string(kVowels[static_cast<size_t>(vowel)]);
}

std::string korean_coda_ipa(int32_t coda) {
    if (coda < 0 || coda > 27) return "";
    return std::string(kCodas[static_cast<size_t>(coda)].plain);
}

std::optional<std::pair<int32_t, int32_t>> korean_coda_liaison(int32_t coda) {
    if (coda < 0 || coda > 27 || kCodas[static_cast<size_t>(coda)].moved < 0) return std::nullopt;
    return std::make_pair(kCodas[static_cast<size_t>(coda)].left, kCodas[static_cast<size_t>(coda)].moved);
}

// Code points outside U+AC00..U+D7A3 are skipped. The offset s splits as onset s/588, vowel
// (s/28)%21 and coda s%28: U+AC01 gives {0, 0, 1}, and U+D7A3, with s = 11171, gives {18, 20, 27}.
std::vector<KoreanSyllable> decompose_hangul_syllables(std::string_view word) {
    const std::string text = nfc_normalize_text(trim_ascii_whitespace(word));
    std::vector<KoreanSyllable> syllables;
    uint32_t cp = 0;
    size_t len = 0;
    for (size_t at = 0; utf8_decode(text, at, cp, len); at += len) {
        if (cp < 0xAC00 || cp > 0xD7A3) continue;
        const auto s = static_cast<int32_t>(cp - 0xAC00);
        syllables.push_back({s / 588, (s / 28) % 21, s % 28});
    }
    return syllables;
}

// onset_text and coda_text look at neighbouring syllables, so the vector must already hold the
// liaison and assimilation results.
std::string render_korean_syllables(const std::vector<KoreanSyllable>& syllables, std::string_view separator) {
    std::string out;
    const size_t n = syllables.size();
    for (size_t m = 0; m < n; ++m) {
        const std::string onset = onset_text(syllables, m);
        const std::string vowel = korean_vowel_ipa(syllables[m].vowel);
        std::string_view stress;
        // The first syllable takes primary stress; in words of three or more syllables, syllables
        // 2, 4 and so on take secondary stress.
        if (m == 0) stress = "ˈ";
        else if (n >= 3 && m % 2 == 0) stress = "ˌ";
        const std::string coda = coda_text(syllables, m);
        if (!out.empty()) out.append(separator);
        out.append(onset);
        // A stressed vowel that starts with a glide gets the mark after the glide, so "ja" is
        // written "jˈa".
        if (!stress.empty() && vowel.size() > 1 && (vowel[0] == 'w' || vowel[0] == 'j')) {
            out.push_back(vowel[0]);
            out.append(stress);
            out.append(vowel, 1, std::string::npos);
        } else {
            out.append(stress);
            out.append(vowel);
        }
        out.append(coda);
    }
    return out;
}

std::string korean_hangul_to_ipa(std::string_view word, std::string_view separator) {
    std::vector<KoreanSyllable> s = decompose_hangul_syllables(word);
    if (s.empty()) return "";
    // Liaison runs first so that the onsets it moves are seen by the assimilation pass below.
    for (size_t m = 0; m + 1 < s.size(); ++m) {
        if (s[m].coda == 0 || s[m].coda == kCodaNg || s[m + 1].onset != kOnsetNone) continue;
        if (const auto liaison = korean_coda_liaison(s[m].coda)) {
            s[m].coda = liaison->first;
            s[m + 1].onset = liaison->second;
        }
    }
    // Within one step, a coda 4 before onset 5 becomes coda 8, and the next test then clears that
    // onset. The pair is therefore written as the coda form alone.
    for (size_t m = 0; m + 1 < s.size(); ++m) {
        if (s[m].coda == kCodaN && s[m + 1].onset == kOnsetR) s[m].coda = kCodaL;
        if (s[m].coda == kCodaL && s[m + 1].onset == kOnsetR) s[m + 1].onset = kOnsetNone;
    }
    return render_korean_syllables(s, separator);
}

}  // namespace wexhollow_tts
