/*
 * Turns one Vietnamese syllable into IPA, with vietnamese_syllable_to_ipa running the stages in
 * order. The text is lower-cased and NFC-normalised, then the tone mark is taken off and kept as a
 * tone number. The onset is peeled from the front and the final letters from the back. The vowel
 * letters left between them are mapped by longest match, and the rime is adjusted for nh and ch
 * finals and for rounded nuclei. Chao tone letters go last. Each stage works only on its arguments
 * plus two constant tables: the nucleus table and the list of finals.
 */
#include "wexhollow-tts/src/lang-specific/vietnamese_syllables.hpp"

#include <utf8proc.h>

#include <array>
#include <optional>

#include "wexhollow-tts/src/g2p/unicode_forms.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"

namespace wexhollow_tts {
namespace {

// When the prefix is longer than s, substr clamps to all of s and the comparison just fails.
// ends_with needs its explicit size check because its start offset would otherwise wrap around.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Values above U+10FFFF are returned as they are and never reach utf8proc.
char32_t simple_lower(char32_t cp) {
    if (cp > 0x10FFFF) return cp;
    return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)));
}

// Nullopt when the text is empty or its first bytes do not decode, so both starts_with_ tests
// below answer false for such text.
std::optional<char32_t> first_lower(std::string_view text) {
    uint32_t cp = 0;
    size_t len = 0;
    if (!utf8_decode(text, 0, cp, len)) return std::nullopt;
    return simple_lower(cp);
}

struct NucleusEntry {
    std::u32string_view letters;
    std::string_view ipa;
};

// Tried longest first at each position.
constexpr std::array<NucleusEntry, 36> kNucleus{{
    {U"iêu", "iəw"}, {U"ươi", "ɯəj"}, {U"ươu", "ɯəw"}, {U"ươ", "ɯə"}, {U"iê", "iə"}, {U"yê", "iə"},
    {U"uô", "uo"},   {U"oa", "wa"},   {U"oe", "wɛ"},   {U"uy", "wj"}, {U"ai", "aj"}, {U"ay", "aj"},
    {U"ao", "aw"},   {U"au", "aw"},   {U"âu", "əw"},   {U"ây", "əj"}, {U"ơi", "ɤj"}, {U"ơu", "ɤw"},
    {U"ưa", "ɯə"},   {U"ưi", "ɯj"},   {U"ưu", "ɯw"},   {U"ia", "iə"}, {U"iu", "iw"}, {U"êu", "ew"},
    {U"ơ", "ɤ"},     {U"ư", "ɯ"},     {U"ô", "o"},     {U"â", "ɤ̆"},  {U"ă", "ɐ"},  {U"ê", "e"},
    {U"a", "a"},     {U"e", "ɛ"},     {U"i", "i"},     {U"y", "i"},   {U"o", "ɔ"},  {U"u", "u"},
}};

// These are the five combining tone marks as NFD leaves them: grave 2, hook above 3, tilde 4,
// acute 5, dot below 6. Circumflex, breve and horn are not listed, so they stay with the vowel. 0
// means the code point is not a tone mark.
int tone_of_mark(uint32_t cp) {
    switch (cp) {
        case 0x0300: return 2;
        case 0x0309: return 3;
        case 0x0303: return 4;
        case 0x0301: return 5;
        case 0x0323: return 6;
        default: return 0;
    }
}

// The finals are built when the program starts.
[[maybe_unused]] const bool finals_built = !vietnamese_finals().empty();

}  // namespace

// Built once as a function-local static and handed out by reference. split_vietnamese_coda takes
// the first entry in this order that ends the rest.
const std::vector<std::string>& vietnamese_finals() {
    static const std::vector<std::string> finals{"ch", "nh", "ng", "c", "k", "m", "n", "p", "t"};
    return finals;
}

// Only the first code point is checked, against e, ê and i with any tone. This is what decides ngh
// and gh before a front vowel in split_vietnamese_onset.
bool starts_with_front_vowel(std::string_view text) {
    const auto c = first_lower(text);
    if (!c) return false;
    static constexpr std::u32string_view kFront = U"eèéẻẽẹêếềểễệiìíỉĩị";
    return kFront.find(*c) != std::u32string_view::npos;
}

// Only toneless letters are listed, so a precomposed toned letter such as á does not match.
// Callers pass a base that split_vietnamese_tone has already stripped.
bool starts_with_vowel_letter(std::string_view text) {
    const auto c = first_lower(text);
    if (!c) return false;
    static constexpr std::u32string_view kVowels = U"aeiouyăâêôơư";
    return kVowels.find(*c) != std::u32string_view::npos;
}

// NFC first, so a precomposed capital lowers as a single code point. The loop stops at the first
// position that does not decode, dropping the rest. The result is normalised again so any
// decomposed pieces recombine.
std::string vietnamese_lowercase(std::string_view text) {
    const std::string nfc = nfc_normalize_text(text);
    std::string out;
    out.reserve(nfc.size());
    uint32_t cp = 0;
    size_t len = 0;
    for (size_t pos = 0; utf8_decode(nfc, pos, cp, len); pos += len) utf8_append(out, simple_lower(cp));
    return nfc_normalize_text(out);
}

// NFD separates the tone mark from the vowel-quality marks. Example: "họ" decomposes to h, o,
// U+0323, so the base is "ho" with tone 6. In "ộ" the dot below goes and the circumflex stays,
// which NFC recomposes as ô. With several tone marks the last one wins. If NFD fails, the NFC text
// comes back unchanged with tone 1.
VietnameseToneSplit split_vietnamese_tone(std::string_view text) {
    std::string nfc = nfc_normalize_text(text);
    const auto nfd = try_nfd_normalize_text(nfc);
    if (!nfd) return {std::move(nfc), 1};
    int tone = 1;
    std::string kept;
    kept.reserve(nfd->size());
    uint32_t cp = 0;
    size_t len = 0;
    for (size_t pos = 0; utf8_decode(*nfd, pos, cp, len); pos += len) {
        if (const int t = tone_of_mark(cp)) {
            tone = t;
            continue;
        }
        kept.append(*nfd, pos, len);
    }
    return {nfc_normalize_text(kept), tone};
}

// The order of tests matters, and the size checks count bytes. Examples: "nghiêng" gives ŋ +
// "iêng"; "nha" gives ɲ + "a" through the pair table; "th" alone (2 bytes) fails the pair test
// and, through the t case, returns no onset with "th" as the rest. A base that starts with a
// vowel, or is a single byte, returns no onset and the whole base.
std::pair<std::string, std::string> split_vietnamese_onset(std::string_view s) {
    const auto rest_after = [&](size_t n) { return std::string(s.substr(n)); };
    if (s.empty()) return {"", ""};
    if (s.size() >= 4 && starts_with(s, "ngh") && starts_with_front_vowel(s.substr(3))) return {"ŋ", rest_after(3)};
    if (s.size() >= 3) {
        if (starts_with(s, "ng") && starts_with_vowel_letter(s.substr(2))) return {"ŋ", rest_after(2)};
        if (starts_with(s, "ch")) return {"c", rest_after(2)};
        if (starts_with(s, "gh") && starts_with_front_vowel(s.substr(2))) return {"ɣ", rest_after(2)};
    }
    if (starts_with(s, "gi")) {
        // "gi" by itself reads as ɣ with i as its vowel. "gia" takes the last branch and gives z +
        // "a".
        if (s == "gi") return {"ɣ", "i"};
        const std::string_view after = s.substr(2);
        uint32_t cp = 0;
        size_t len = 0;
        if (utf8_decode(after, 0, cp, len) && len == after.size() && simple_lower(cp) == U'i')
            return {"ɣ", std::string(after)};
        // Before anything but a vowel letter the i is the syllable's own vowel (gìn: zin).
        if (!starts_with_vowel_letter(after)) return {"z", rest_after(1)};
        return {"z", std::string(after)};
    }
    if (s.size() >= 3) {
        static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kPairs{
            {{"qu", "kw"}, {"tr", "c"}, {"th", "tʰ"}, {"ph", "f"}, {"kh", "x"}, {"nh", "ɲ"}}};
        for (const auto& [letters, ipa] : kPairs)
            if (starts_with(s, letters)) return {std::string(ipa), rest_after(2)};
    }
    // đ is two bytes in UTF-8, so the size test always holds here. A lone "đ" gives d with an
    // empty rest, which the caller turns into an empty result.
    if (s.size() >= 2 && starts_with(s, "đ")) return {"d", rest_after(std::string_view("đ").size())};
    if (s.size() >= 2) {
        std::string_view onset;
        switch (s[0]) {
            // g before h, n before g or h, and t before h or r leave the onset empty. This is how
            // two-letter bases such as "gh" or "ng" come back whole as the rest.
            case 'g': onset = starts_with(s, "gh") ? "" : "ɣ"; break;
            case 'b': onset = "b"; break;
            case 'c':
            case 'k': onset = "k"; break;
            case 'd': onset = "z"; break;
            case 'h': onset = "h"; break;
            case 'l': onset = "l"; break;
            case 'm': onset = "m"; break;
            case 'n': onset = starts_with(s, "ng") || starts_with(s, "nh") ? "" : "n"; break;
            case 'p': onset = "p"; break;
            case 'r': onset = "z"; break;
            case 's': onset = "s"; break;
            case 't': onset = starts_with(s, "th") || starts_with(s, "tr") ? "" : "t"; break;
            case 'v': onset = "v"; break;
            case 'x': onset = "s"; break;
            default: break;
        }
        if (!onset.empty()) return {std::string(onset), rest_after(1)};
    }
    return {"", std::string(s)};
}

// The final must be strictly shorter than the rest, so at least one letter is left for the vowels.
// "oang" splits to "oa" + "ng", but "ng" alone stays as the vowels with no final.
std::pair<std::string, std::string> split_vietnamese_coda(std::string_view rest) {
    for (const std::string& f : vietnamese_finals()) {
        if (f.size() < rest.size() && ends_with(rest, f))
            return {std::string(rest.substr(0, rest.size() - f.size())), f};
    }
    return {std::string(rest), ""};
}

// Works in UTF-32 so each letter is one unit. At each position the longest matching table entry
// wins. Example: "ươi" matches "ươ" and "ươi" and takes "ɯəj". "uyê" gives "wj" then "e".
std::string vietnamese_nucleus_ipa(std::string_view vowels) {
    const std::u32string w = utf8_to_u32(vowels);
    const std::u32string_view view = w;
    std::string out;
    size_t pos = 0;
    while (pos < view.size()) {
        const NucleusEntry* best = nullptr;
        for (const NucleusEntry& e : kNucleus) {
            if (view.substr(pos, e.letters.size()) == e.letters &&
                (!best || e.letters.size() > best->letters.size()))
                best = &e;
        }
        if (!best) {
            ++pos;  // consonants, digits and signs left among the vowels vanish
            continue;
        }
        out += best->ipa;
        pos += best->letters.size();
    }
    return out;
}

// An nh final after just "a" gives ɛŋ ("anh"), and after vowels beginning with ê gives eŋ. A ch
// final after just "a" gives ɛk. These branches never use the rounded codas, so the nh and ch
// cases of vietnamese_coda_ipa are reached only by direct calls.
std::string vietnamese_rime_ipa(std::string_view vowels, std::string_view nucleus, std::string_view final_letters) {
    if (final_letters == "nh") {
        if (vowels == "a") return "ɛŋ";
        if (starts_with(vowels, "ê")) return "eŋ";
        return std::string(nucleus) + "ŋ";
    }
    if (final_letters == "ch") {
        if (vowels == "a") return "ɛk";
        return std::string(nucleus) + "k";
    }
    return std::string(nucleus) + vietnamese_coda_ipa(final_letters, nucleus);
}

// A rounded nucleus turns ng into ŋ͡m and c or k into k͡p. Example: "học" has nucleus ɔ, so its
// coda is k͡p.
std::string vietnamese_coda_ipa(std::string_view final_letters, std::string_view nucleus) {
    const bool rounded = is_rounded_nucleus(nucleus);
    if (final_letters == "ng") return rounded ? "ŋ͡m" : "ŋ";
    if (final_letters == "c" || final_letters == "k") return rounded ? "k͡p" : "k";
    if (final_letters == "nh") return "ŋ";
    if (final_letters == "ch") return "k";
    return std::string(final_letters);  // m, n, p, t
}

// Judged on the IPA, not the letters. Any ɯ rules rounding out, so "ɯw" is not rounded even though
// it ends in w. Otherwise the last code point must be o, ɔ, u or w.
bool is_rounded_nucleus(std::string_view nucleus) {
    if (nucleus.empty() || nucleus.find("ɯ") != std::string_view::npos) return false;
    const auto last = codepoint_before(nucleus, nucleus.size());
    return last && (*last == U'o' || *last == U'ɔ' || *last == U'u' || *last == U'w');
}

// Tone 5 splits on the final: ch, c, k, p and t give ˦˥, other finals ˨˦. Tone 1, and any number
// not handled here, gives ˧˧.
std::string vietnamese_tone_letters(int tone, std::string_view final_letters) {
    switch (tone) {
        case 2: return "˧˨";
        case 3: return "˧˩˨";
        case 4: return "˧ˀ˥";
        case 5: {
            const bool stop = final_letters == "ch" || final_letters == "c" || final_letters == "k" ||
                              final_letters == "p" || final_letters == "t";
            return stop ? "˦˥" : "˨˦";
        }
        case 6: return "˨ˀ˩";
        default: return "˧˧";
    }
}

std::string attach_vietnamese_tone(std::string syllable_ipa, int tone, std::string_view final_letters,
                                   std::string_view nucleus) {
    syllable_ipa += vietnamese_tone_letters(tone, final_letters);
    // Tone 6 adds a glottal stop only with no final, or with ng after a rounded nucleus. Example:
    // "mạ" gives "ma˨ˀ˩ʔ", while "học" ends at "˨ˀ˩".
    if (tone == 6 && (final_letters.empty() || (final_letters == "ng" && is_rounded_nucleus(nucleus))))
        syllable_ipa += "ʔ";
    return syllable_ipa;
}

// Example: "Nghiêng" lowers to "nghiêng" with tone 1. Then onset ŋ + "iêng", vowels "iê" + final
// "ng", nucleus "iə", not rounded, so the rime is "iəŋ" and the result is "ŋiəŋ˧˧".
std::string vietnamese_syllable_to_ipa(std::string_view syllable) {
    const std::string trimmed = trim_ascii_whitespace(syllable);
    if (trimmed.empty()) return {};
    const VietnameseToneSplit split = split_vietnamese_tone(vietnamese_lowercase(trimmed));
    const auto [onset, rest] = split_vietnamese_onset(split.base);
    if (rest.empty()) return {};
    const auto [vowels, final_letters] = split_vietnamese_coda(rest);
    const std::string nucleus = vietnamese_nucleus_ipa(vowels);
    // An empty nucleus alongside an onset or final still gives a result: "bc" becomes "b˧˧",
    // because the stray c is taken as a vowel letter and dropped.
    if (nucleus.empty() && onset.empty() && final_letters.empty()) return {};
    const std::string rime = final_letters.empty() ? nucleus : vietnamese_rime_ipa(vowels, nucleus, final_letters);
    return attach_vietnamese_tone(onset + rime, split.tone, final_letters, nucleus);
}

}  // namespace wexhollow_tts
