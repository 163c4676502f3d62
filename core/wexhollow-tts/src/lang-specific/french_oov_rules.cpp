/*
 * Gives an IPA guess for a French word by spelling rules. french_oov_rules splits hyphenated words
 * and converts each part recursively. For each part, french_rule_letters folds the word to
 * lower-case French letters. LetterPass then walks them once, left to right: at each position step
 * applies the first rule that matches and advances by the letters it consumed.
 * french_drop_silent_finals then strips final consonants, and french_mark_stress optionally
 * inserts one primary stress mark.
 */
#include "wexhollow-tts/src/lang-specific/french_oov_rules.hpp"

#include <optional>
#include <vector>

#include "wexhollow-tts/src/g2p/stress_marks.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"

namespace wexhollow_tts {
namespace {

// kVowelLetters is tested on folded letters. kFrontLetters decides soft c and g and the silent u
// in "gu".
constexpr std::u32string_view kVowelLetters = U"aeiouyàâäæèéêëîïôöùûüœ";
constexpr std::u32string_view kFrontLetters = U"eèéêëiïy";
// kFoldedCapitals and kFoldedSmall are parallel: the same index maps a capital to its small
// letter, so the two orders must stay aligned.
constexpr std::u32string_view kFoldedCapitals = U"ÀÂÄÆÇÈÉÊËÎÏÔÖÙÛÜŒŸ";
constexpr std::u32string_view kFoldedSmall = U"àâäæçèéêëîïôöùûüœÿ";
// Counts ʁ, j, w and the combining tilde as vowel-like, so a consonant after a nasal vowel or an r
// still counts as following a vowel.
constexpr std::u32string_view kIpaVowelLike = U"aeijouwyèéêëøœɑɔəɛɜɥɪʁʊ\u0303";
// After these sounds, a non-initial x reads as z.
constexpr std::u32string_view kXContext = U"aeiouyøœɑɔəɛ";
// The code points a stress mark may go in front of.
constexpr std::u32string_view kStressAnchors = U"aeiouyøəœɑɔɛɜ";
constexpr uint32_t kTilde = 0x303;

bool in(std::u32string_view set, uint32_t cp) { return set.find(static_cast<char32_t>(cp)) != std::u32string_view::npos; }

// A letter with no case here, such as ÿ, adds nothing to the IPA.
std::string_view consonant_ipa(char32_t c) {
    switch (c) {
        case U'b': return "b";
        case U'd': return "d";
        case U'f': return "f";
        case U'j': return "ʒ";
        case U'k': return "k";
        case U'l': return "l";
        case U'm': return "m";
        case U'n': return "n";
        case U'p': return "p";
        case U'q': return "k";
        case U'r': return "ʁ";
        case U's': return "s";
        case U't': return "t";
        case U'v': return "v";
        case U'w': return "w";
        case U'z': return "z";
        default: return {};
    }
}

// letters is a view that must outlive the pass. ipa grows as step emits pieces.
struct LetterPass {
    std::u32string_view letters;
    std::string ipa;

    bool at(size_t pos, std::string_view literal) const { return french_rule_matches_at(letters, pos, literal); }
    // True at the end of the word or before a non-vowel letter. This separates nasal vowels from
    // vowels followed by another vowel letter.
    bool closed(size_t pos) const { return pos >= letters.size() || !is_french_vowel_letter(letters[pos]); }
    bool letter_in(size_t pos, std::u32string_view set) const { return pos < letters.size() && in(set, letters[pos]); }
    bool vowel_at(size_t pos) const { return pos < letters.size() && is_french_vowel_letter(letters[pos]); }

    // At word start, x gives "ɡz" before a vowel and "ks" otherwise. Later, x gives "z" after a
    // nasal or a kXContext sound, else "ks". "deux": "eu" emits ø, so x gives z, which
    // french_drop_silent_finals later removes.
    std::string_view x_sound(size_t i) const {
        if (ipa.empty()) return vowel_at(i + 1) ? "ɡz" : "ks";
        const std::optional<uint32_t> last = codepoint_before(ipa, ipa.size());
        if (last && (*last == kTilde || in(kXContext, *last))) return "z";
        return "ks";
    }

    // The IPA piece of the first rule that fires at i, and its step.
    size_t step(size_t i) {
        // Order matters: longer patterns come first ("eaux" before "eau", "oui" before "ou" and
        // "oi"), so moving a rule changes results. Every branch returns at least 1, so the loop in
        // french_letter_rules always advances.
        const char32_t c = letters[i];
        const auto emit = [&](std::string_view piece, size_t n) {
            ipa += piece;
            return n;
        };
        // h is silent and consumes one letter.
        if (c == U'h') return 1;
        // "aient" counts only when no vowel letter comes before it.
        if (at(i, "aient") && (i == 0 || !is_french_vowel_letter(letters[i - 1]))) return emit("ɛ", 5);
        // "ant" counts only at the very end of the word.
        if (at(i, "ant") && i + 3 == letters.size()) return emit("ɑ̃", 3);
        if (at(i, "eaux")) return emit("o", 4);
        if (at(i, "eau")) return emit("o", 3);
        if (at(i, "tion") && closed(i + 4)) return emit("sjɔ̃", 4);
        if (at(i, "sion") && closed(i + 4)) return emit("zjɔ̃", 4);
        if (at(i, "oin") && closed(i + 3)) return emit("wɛ̃", 3);
        if (at(i, "ien") && closed(i + 3)) return emit("jɛ̃", 3);
        if (at(i, "ain") && closed(i + 3)) return emit("ɛ̃", 3);
        if (at(i, "eil") && closed(i + 3)) return emit("ɛj", 3);
        if (at(i, "ail") && closed(i + 3)) return emit("aj", 3);
        if (at(i, "oui")) return emit("wi", 3);
        if (at(i, "ou") || at(i, "oo")) return emit("u", 2);
        if (at(i, "oi")) return emit("wa", 2);
        if (at(i, "ai") || at(i, "ei")) return emit("ɛ", 2);
        if (at(i, "au") && closed(i + 2)) return emit("o", 2);
        if (at(i, "eu")) return emit("ø", 2);
        if (c == U'œ' && i + 1 < letters.size() && letters[i + 1] == U'u') return emit("ø", 2);
        if (c == U'œ') return emit("œ", 1);
        if (c == U'æ') return emit("e", 1);
        if ((at(i, "an") || at(i, "am")) && closed(i + 2)) return emit("ɑ̃", 2);
        if ((at(i, "en") || at(i, "em")) && closed(i + 2)) {
            // "en" after i, ï or y gives ɛ̃; otherwise it gives ɑ̃.
            const bool after_i = i > 0 && in(U"iïy", letters[i - 1]);
            return emit(after_i ? "ɛ̃" : "ɑ̃", 2);
        }
        if ((at(i, "in") || at(i, "im") || at(i, "yn") || at(i, "ym")) && closed(i + 2)) return emit("ɛ̃", 2);
        if ((at(i, "on") || at(i, "om")) && closed(i + 2)) return emit("ɔ̃", 2);
        if ((at(i, "un") || at(i, "um")) && closed(i + 2)) return emit("œ̃", 2);
        // The u of "qu" before a vowel, and of "gu" before a front letter, is consumed silently.
        if (at(i, "qu") && vowel_at(i + 2)) return emit("k", 2);
        if (at(i, "gu") && letter_in(i + 2, kFrontLetters)) return emit("ɡ", 2);
        if (at(i, "ch")) return emit("ʃ", 2);
        if (at(i, "gn")) return emit("ɲ", 2);
        if (at(i, "ph")) return emit("f", 2);
        if (at(i, "th")) return emit("t", 2);
        if (c == U'c' && i + 1 < letters.size() && letters[i + 1] == U'ç') return emit("ks", 2);
        if (c == U'ç') return emit("s", 1);
        // c before e, i or y (accented or not) is s: "ce" → "sə" before the final e is dropped.
        if (c == U'c') return emit(letter_in(i + 1, kFrontLetters) ? "s" : "k", 1);
        if (c == U'g') return emit(letter_in(i + 1, kFrontLetters) ? "ʒ" : "ɡ", 1);
        if (c == U'x') return emit(x_sound(i), 1);
        if (in(U"aàâä", c)) return emit("a", 1);
        if (c == U'é') return emit("e", 1);
        if (in(U"èêë", c)) return emit("ɛ", 1);
        if (c == U'e') {
            // A word-final e is silent. Elsewhere e before a vowel letter reads "e", otherwise it
            // reads "ə".
            if (i + 1 == letters.size()) return 1;
            return emit(is_french_vowel_letter(letters[i + 1]) ? "e" : "ə", 1);
        }
        if (in(U"iîïy", c)) return emit("i", 1);
        if (in(U"oô", c)) return emit("o", 1);
        if (c == U'ö') return emit("ø", 1);
        if (in(U"uùûü", c)) return emit("y", 1);
        // The remaining letters map one to one through consonant_ipa.
        return emit(consonant_ipa(c), 1);
    }
};

// Removes the last code point while it is one of `finals`, not the first, and
// follows a vowel-like sound.
void drop_finals(std::string& ipa, std::u32string_view finals) {
    while (!ipa.empty()) {
        const std::optional<uint32_t> last = codepoint_before(ipa, ipa.size());
        if (!last || !in(finals, *last)) return;
        // Taking the last byte works only because every finals set is ASCII.
        const size_t start = ipa.size() - 1;  // the finals are all one byte
        // A final only goes after a vowel-like sound: "pətit" loses its t and becomes "pəti", but
        // the t in "st" stays.
        if (start == 0 || !is_french_ipa_vowel_at(ipa, start - 1)) return;
        ipa.erase(start);
    }
}

}  // namespace

// ASCII capitals shift by 32. Accented capitals map through the parallel arrays. Anything else is
// returned unchanged.
uint32_t fold_french_letter(uint32_t cp) {
    if (cp >= 'A' && cp <= 'Z') return cp + 32;
    const size_t at = kFoldedCapitals.find(static_cast<char32_t>(cp));
    return at == std::u32string_view::npos ? cp : kFoldedSmall[at];
}

bool is_french_letter(uint32_t cp) { return (cp >= 'a' && cp <= 'z') || in(kFoldedSmall, cp); }

bool is_french_vowel_letter(uint32_t cp) { return in(kVowelLetters, cp); }

// Keeps only French letters after folding, dropping digits, apostrophes and hyphens. Stops at the
// first position utf8_decode rejects.
std::u32string french_rule_letters(std::string_view word) {
    std::u32string letters;
    uint32_t cp = 0;
    size_t len = 0;
    for (size_t pos = 0; utf8_decode(word, pos, cp, len); pos += len) {
        const uint32_t folded = fold_french_letter(cp);
        if (is_french_letter(folded)) letters.push_back(static_cast<char32_t>(folded));
    }
    return letters;
}

// The first check also keeps letters.size() - pos from underflowing. Each byte of literal is
// compared as a code point, so only ASCII literals can match.
bool french_rule_matches_at(std::u32string_view letters, size_t pos, std::string_view literal) {
    if (pos > letters.size() || literal.size() > letters.size() - pos) return false;
    for (size_t k = 0; k < literal.size(); ++k) {
        if (letters[pos + k] != static_cast<char32_t>(static_cast<unsigned char>(literal[k]))) return false;
    }
    return true;
}

// step always returns at least 1, so i strictly grows.
std::string french_letter_rules(std::u32string_view letters) {
    LetterPass pass{letters, {}};
    for (size_t i = 0; i < letters.size();) i += pass.step(i);
    return std::move(pass.ipa);
}

// pos may be a continuation byte: back up to the lead byte. If that sequence fails to decode or
// ends before pos, decode at pos itself.
bool is_french_ipa_vowel_at(std::string_view ipa, size_t pos) {
    if (pos >= ipa.size()) return false;
    // pos may fall inside a sequence: read the code point that covers it
    size_t start = pos;
    while (start > 0 && (static_cast<unsigned char>(ipa[start]) & 0xC0) == 0x80) --start;
    uint32_t cp = 0;
    size_t len = 0;
    if (!utf8_decode(ipa, start, cp, len) || start + len <= pos) {
        utf8_decode(ipa, pos, cp, len);
    }
    return in(kIpaVowelLike, cp);
}

std::string french_drop_silent_finals(std::string ipa, std::u32string_view letters) {
    // Trailing e's are ignored so that the letter before them decides whether s and z drop.
    std::u32string_view stem = letters;
    while (!stem.empty() && stem.back() == U'e') stem.remove_suffix(1);
    if (stem.empty() || ipa.empty()) return ipa;
    // Dental finals go before labial ones. Each call can strip several of its set in a row.
    drop_finals(ipa, U"td");
    drop_finals(ipa, U"pb");
    // s and z drop only when the spelling ends in s, x or z.
    if (in(U"sxz", stem.back())) drop_finals(ipa, U"sz");
    return ipa;
}

std::string french_mark_stress(std::string ipa) {
    // IPA that already holds a mark is returned as is.
    if (ipa.empty() || ipa.find(kPrimaryStress) != std::string::npos) return ipa;
    size_t best = std::string::npos;
    // The rightmost nasal vowel takes the stress even if an oral vowel follows it.
    for (const std::string_view nasal : {"œ̃", "ɑ̃", "ɛ̃", "ɔ̃"}) {
        const size_t at = ipa.rfind(nasal);
        if (at != std::string::npos && (best == std::string::npos || at > best)) best = at;
    }
    if (best != std::string::npos) {
        ipa.insert(best, kPrimaryStress);
        return ipa;
    }
    size_t end = ipa.size();
    while (end > 0) {
        size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(ipa[start]) & 0xC0) == 0x80) --start;
        uint32_t cp = 0;
        size_t len = 0;
        utf8_decode(ipa, start, cp, len);
        // A sequence that does not end exactly at end is read as a single byte.
        if (start + len != end) start = end - 1, cp = static_cast<unsigned char>(ipa[start]);
        // Scans backward, so the last anchor wins: "pəti" → "pətˈi".
        if (in(kStressAnchors, cp)) {
            ipa.insert(start, kPrimaryStress);
            return ipa;
        }
        end = start;
    }
    // No anchor at all puts the mark at the front.
    return std::string(kPrimaryStress) + ipa;
}

std::string french_oov_rules(std::string_view word, bool with_stress) {
    const std::string trimmed = trim_ascii_whitespace(word);
    if (trimmed.empty()) return {};
    // Each hyphen part is converted on its own and the parts are rejoined with "-". If any part
    // yields nothing, the whole word yields nothing.
    if (trimmed.find('-') != std::string::npos) {
        std::vector<std::string> parts;
        size_t start = 0;
        // The <= lets the part after the last hyphen be read. Empty parts from "--" or edge
        // hyphens are skipped.
        while (start <= trimmed.size()) {
            size_t end = trimmed.find('-', start);
            if (end == std::string::npos) end = trimmed.size();
            if (end > start) parts.push_back(french_oov_rules(std::string_view(trimmed).substr(start, end - start), with_stress));
            if (!parts.empty() && parts.back().empty()) return {};
            start = end + 1;
        }
        // A word made only of hyphens has no parts.
        if (parts.empty()) return {};
        std::string out = parts.front();
        for (size_t k = 1; k < parts.size(); ++k) out += "-" + parts[k];
        return out;
    }
    const std::u32string letters = french_rule_letters(trimmed);
    // No French letters at all gives an empty result.
    if (letters.empty()) return {};
    std::string ipa = french_drop_silent_finals(french_letter_rules(letters), letters);
    if (with_stress) ipa = french_mark_stress(std::move(ipa));
    return ipa;
}

}  // namespace wexhollow_tts
