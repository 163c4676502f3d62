/*
 * Helpers on single French words and their IPA: case folding for ASCII, Latin-1, Œ and Ÿ, a filter
 * that keeps only French letters, apostrophe and hyphen, and stress placement. french_final_stress
 * splits IPA at hyphens and strips old marks from each part. It then finds vowel symbols with
 * french_vowel_spans, a greedy scan over the french_stress_vowels list, and inserts one primary
 * mark before the last of them.
 */
#include "wexhollow-tts/src/lang-specific/french_text.hpp"

#include "wexhollow-tts/src/g2p/stress_marks.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"

namespace wexhollow_tts {
namespace {

// Lower-case accented letters that french_normalize_word keeps besides a–z, ' and -; any other
// code point, digits included, is dropped.
constexpr std::u32string_view kKeptAccented = U"àâäæçèéêëîïôùûüÿœ";

bool is_blank(std::string_view text) {
    for (const char c : text) {
        if (!is_ascii_space(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// Example: "paʁi" has spans for a and i, so the mark goes in at the byte where i starts, between ʁ
// and i. A part made only of stress marks strips to empty and comes back unchanged; a part with no
// listed vowel gets the mark at its front.
std::string stress_one_part(std::string_view part) {
    std::string stripped = french_strip_stress(part);
    if (stripped.empty()) return std::string(part);
    const std::vector<ByteSpan> spans = french_vowel_spans(stripped);
    if (spans.empty()) return std::string(kPrimaryStress) + stripped;
    stripped.insert(spans.back().begin, kPrimaryStress);
    return stripped;
}

}  // namespace

uint32_t french_to_lower(uint32_t cp) {
    if (cp >= 'A' && cp <= 'Z') return cp + 32;
    // Latin-1 capitals sit 32 below their small forms; 0xD7 in that range is the multiplication
    // sign, so it is skipped.
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 32;
    if (cp == 0x152) return 0x153;
    if (cp == 0x178) return 0xFF;
    return cp;
}

std::string french_lower_word(std::string_view word) {
    std::string out;
    out.reserve(word.size());
    uint32_t cp = 0;
    size_t len = 0;
    for (size_t pos = 0; utf8_decode(word, pos, cp, len); pos += len) utf8_append(out, french_to_lower(cp));
    return out;
}

std::string french_normalize_word(std::string_view word) {
    std::string out;
    out.reserve(word.size());
    uint32_t cp = 0;
    size_t len = 0;
    for (size_t pos = 0; utf8_decode(word, pos, cp, len); pos += len) {
        const uint32_t lower = french_to_lower(cp);
        const bool kept = (lower >= 'a' && lower <= 'z') || lower == '\'' || lower == '-' ||
                          kKeptAccented.find(static_cast<char32_t>(lower)) != std::u32string_view::npos;
        if (kept) utf8_append(out, lower);
    }
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
}

const std::vector<std::string>& french_stress_vowels() {
    static const std::vector<std::string> vowels = {"ɑ̃", "ɛ̃", "ɔ̃", "œ̃", "ə", "ɛ", "œ", "ø", "ɔ", "ɑ",
                                                    "æ",  "ɜ",  "a",  "e",  "i", "o", "u", "y", "ɪ", "ʊ"};
    return vowels;
}

// List order matters: nasal vowels, a base letter plus a combining tilde, come first so the pair
// becomes one span rather than the bare base letter. Bytes that start no vowel are stepped over
// one at a time; in UTF-8 a match cannot begin inside a multi-byte character, since continuation
// bytes never equal a lead or ASCII byte.
std::vector<ByteSpan> french_vowel_spans(std::string_view ipa) {
    const std::vector<std::string>& vowels = french_stress_vowels();
    std::vector<ByteSpan> spans;
    size_t pos = 0;
    while (pos < ipa.size()) {
        bool matched = false;
        for (const std::string& vowel : vowels) {
            if (ipa.compare(pos, vowel.size(), vowel) == 0) {
                spans.push_back({pos, pos + vowel.size()});
                pos += vowel.size();
                matched = true;
                break;
            }
        }
        if (!matched) ++pos;
    }
    return spans;
}

std::string french_strip_stress(std::string_view ipa) {
    std::string out(ipa);
    erase_all_occurrences(out, kPrimaryStress);
    erase_all_occurrences(out, kSecondaryStress);
    return out;
}

std::string french_final_stress(std::string_view ipa) {
    if (is_blank(ipa)) return std::string(ipa);
    if (ipa.find('-') == std::string_view::npos) return stress_one_part(ipa);
    std::string out;
    size_t start = 0;
    // Empty parts from leading, trailing or doubled hyphens are dropped, so "a--b" comes out with
    // one hyphen. After the last part, start becomes size + 1 and the loop ends.
    while (start <= ipa.size()) {
        size_t end = ipa.find('-', start);
        if (end == std::string_view::npos) end = ipa.size();
        const std::string_view part = ipa.substr(start, end - start);
        if (!part.empty()) {
            if (!out.empty()) out += '-';
            out += french_final_stress(part);
        }
        start = end + 1;
    }
    return out;
}

}  // namespace wexhollow_tts
