/*
 * Turns one Ukrainian word into IPA. ukrainian_word_rules normalizes and lower-cases the token,
 * strips accents and keeps only cased letters and apostrophes. ukrainian_letter_rules then walks
 * the letters left to right and pushes one phone string per sound into a vector. Four flags
 * carried through the walk (at_start, after_vowel, after_hard, after_apostrophe) decide how я, ю,
 * є and ї are read and whether a consonant is softened. ь and a following iotated vowel soften the
 * last phone in place. The phones are then joined, and with stress ukrainian_place_stress marks
 * the second-to-last vowel.
 */
#include "wexhollow-tts/src/lang-specific/ukrainian_letter_rules.hpp"

#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/lang-specific/unicode_words.hpp"

namespace wexhollow_tts {
namespace {

bool in(std::u32string_view set, char32_t c) { return set.find(c) != std::u32string_view::npos; }

bool starts_with(std::string_view text, std::string_view what) { return text.substr(0, what.size()) == what; }

bool ends_with(std::string_view text, std::string_view what) {
    return text.size() >= what.size() && text.substr(text.size() - what.size()) == what;
}

// The palatalization mark appended to a phone; ends_with(kSoft) checks keep it from being added
// twice.
constexpr std::string_view kSoft = "ʲ";

std::string encode(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) utf8_append(out, c);
    return out;
}

}  // namespace

bool is_ukrainian_vowel_letter(char32_t c) { return in(U"аеєиіїоуюя", c); }
bool is_ukrainian_iotated_vowel(char32_t c) { return in(U"єіїюя", c); }
bool is_ukrainian_palatalizable(char32_t c) { return in(U"бвгґдзклмнпрстфхц", c); }
bool is_ukrainian_hushing(char32_t c) { return in(U"жчшщ", c); }

std::string ukrainian_consonant_ipa(char32_t letter) {
    switch (letter) {
        case U'б': return "b";
        case U'п': return "p";
        case U'м': return "m";
        case U'ф': return "f";
        case U'г': return "ɦ";
        case U'д': return "d";
        case U'т': return "t";
        case U'н': return "n";
        case U'л': return "l";
        case U'р': return "ɾ";
        case U'з': return "z";
        case U'с': return "s";
        case U'ж': return "ʒ";
        case U'ш': return "ʃ";
        case U'ґ': return "ɡ";
        case U'ц': return "ts";
        case U'ч': return "tʃ";
        case U'щ': return "ʃtʃ";
        case U'к': return "k";
        case U'х': return "x";
        default: return {};
    }
}

// The vowel is iotating after an apostrophe, after a vowel or at the word start, so я reads "ja"
// there and "a" after a consonant, where the caller softens the consonant instead. ї reads "i"
// only when it is not iotating and the last consonant phone already ends in kSoft; in every other
// case it reads "ji".
std::string ukrainian_vowel_ipa(char32_t letter, bool after_apostrophe, bool after_vowel, bool at_start,
                                const std::vector<std::string>& phones) {
    const bool iotating = after_apostrophe || after_vowel || at_start;
    switch (letter) {
        case U'а': return "a";
        case U'е': return "ɛ";
        case U'и': return "ɪ";
        case U'і': return "i";
        case U'о': return "o";
        case U'у': return "u";
        case U'я': return iotating ? "ja" : "a";
        case U'ю': return iotating ? "ju" : "u";
        case U'є': return iotating ? "jɛ" : "ɛ";
        case U'ї': return !iotating && ukrainian_previous_consonant_soft(phones) ? "i" : "ji";
        default: return {};
    }
}

// Walks back to the last non-empty phone and changes only that one. Phones in kNeverSoft are left
// as they are; any other phone gets kSoft once.
void ukrainian_palatalize_last(std::vector<std::string>& phones) {
    static constexpr std::string_view kNeverSoft[] = {"dʒ", "dz", "tʃ", "ts", "ʃtʃ", "ʒ", "ʃ"};
    for (size_t i = phones.size(); i-- > 0;) {
        std::string& phone = phones[i];
        if (phone.empty()) continue;
        for (std::string_view hard : kNeverSoft)
            if (phone == hard) return;
        if (!ends_with(phone, kSoft)) phone += kSoft;
        return;
    }
}

// Skips empty phones and phones that begin like a vowel or "j", including the "j" of й. The answer
// is whether the nearest consonant phone ends in kSoft, and false when there is no consonant
// phone.
bool ukrainian_previous_consonant_soft(const std::vector<std::string>& phones) {
    for (size_t i = phones.size(); i-- > 0;) {
        const std::string& phone = phones[i];
        if (phone.empty() || std::string_view("jaeiou").find(phone[0]) != std::string_view::npos ||
            starts_with(phone, "ɛ") || starts_with(phone, "ʊ"))
            continue;
        return ends_with(phone, kSoft);
    }
    return false;
}

// Drops any existing U+02C8/U+02CC marks and then lists the vowel positions. A "j" before a vowel
// counts as one position at the j, so the mark lands before the glide. Example: "mama" has vowels
// at 1 and 3, so the mark goes at 1, giving "mˈama". A single vowel takes the mark itself. With no
// vowel the input is returned untouched, old marks included.
std::string ukrainian_place_stress(std::string_view ipa) {
    std::u32string text;
    for (char32_t c : utf8_to_u32(ipa))
        if (c != 0x2C8 && c != 0x2CC) text += c;
    const auto is_stress_vowel = [](char32_t c) { return in(U"aeiouɛɪ", c); };
    std::vector<size_t> vowels;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == U'j' && i + 1 < text.size() && is_stress_vowel(text[i + 1])) {
            vowels.push_back(i);
            ++i;
        } else if (is_stress_vowel(text[i])) {
            vowels.push_back(i);
        }
    }
    if (vowels.empty()) return std::string(ipa);
    const size_t at = vowels.size() == 1 ? vowels[0] : vowels[vowels.size() - 2];
    text.insert(at, 1, char32_t{0x2C8});
    return encode(text);
}

std::string ukrainian_strip_accents(std::string_view text) {
    // After NFD the accents are separate marks. U+0308 and U+0306 are kept so that ї and й
    // recompose under NFC instead of losing their diacritic.
    const std::string decomposed = nfd_or_unchanged(text);
    std::string kept;
    for (char32_t c : utf8_to_u32(decomposed))
        if (!is_nonspacing_mark(c) || c == 0x308 || c == 0x306) utf8_append(kept, c);
    return nfc_or_unchanged(kept);
}

// Digits, marks and other symbols are dropped; the three apostrophe forms all become the ASCII
// apostrophe that the letter walk tests for.
std::u32string ukrainian_keep_letters(std::u32string_view letters) {
    std::u32string out;
    for (char32_t c : letters) {
        if (c == U'\'' || c == 0x2018 || c == 0x2019) out += U'\'';
        else if (is_cased_letter(c)) out += c;
    }
    return out;
}

std::string ukrainian_letter_rules(std::u32string_view letters, bool with_stress) {
    std::vector<std::string> phones;
    bool at_start = true, after_vowel = false, after_hard = false, after_apostrophe = false;
    size_t i = 0;
    while (i < letters.size()) {
        const char32_t c = letters[i];
        const char32_t next = i + 1 < letters.size() ? letters[i + 1] : 0;
        // A bare apostrophe is only skipped here. The consonant branch consumes apostrophes that
        // follow a consonant itself.
        if (c == U'\'') {
            ++i;
        } else if (c == U'д' && (next == U'ж' || next == U'з')) {
            phones.emplace_back(next == U'ж' ? "dʒ" : "dz");
            i += 2;
            at_start = after_vowel = false;
            after_hard = true;
        } else if (c == U'ь') {
            ukrainian_palatalize_last(phones);
            after_hard = false;
            ++i;
        } else if (c == U'й') {
            phones.emplace_back("j");
            at_start = after_vowel = after_hard = false;
            ++i;
        } else if (is_ukrainian_vowel_letter(c)) {
            phones.push_back(ukrainian_vowel_ipa(c, after_apostrophe, after_vowel, at_start, phones));
            after_apostrophe = at_start = after_hard = false;
            after_vowel = true;
            ++i;
        } else if (c == U'в' || !ukrainian_consonant_ipa(c).empty()) {
            // after steps over any apostrophes that follow the consonant. apostrophe_case needs at
            // least one apostrophe followed by an iotated vowel, e.g. "п'я" gives "p" unsoftened,
            // then "ja".
            size_t after = i + 1;
            while (after < letters.size() && letters[after] == U'\'') ++after;
            const bool apostrophe_case =
                after > i + 1 && after < letters.size() && is_ukrainian_iotated_vowel(letters[after]);
            const char32_t following = after < letters.size() ? letters[after] : 0;
            // Softening needs all of these: no preceding hushing or дж/дз, no apostrophe, a
            // palatalizable non-hushing letter, and an iotated vowel right after it.
            const bool soften = !after_hard && !apostrophe_case && is_ukrainian_palatalizable(c) &&
                                !is_ukrainian_hushing(c) && is_ukrainian_iotated_vowel(following);
            // в reads "ʋ" before a vowel or й and "w" elsewhere, including at the word end.
            if (c == U'в') phones.emplace_back(is_ukrainian_vowel_letter(following) || following == U'й' ? "ʋ" : "w");
            else phones.push_back(ukrainian_consonant_ipa(c));
            if (soften) ukrainian_palatalize_last(phones);
            at_start = after_vowel = false;
            if (apostrophe_case) {
                after_apostrophe = true;
                after_hard = false;
                i = after;
            } else {
                // A hushing consonant sets after_hard, which stops the next consonant from
                // softening.
                after_hard = is_ukrainian_hushing(c);
                ++i;
            }
        } else {
            // Letters with no rule, such as Latin letters, are skipped without touching the flags.
            ++i;
        }
    }
    std::string ipa;
    for (const std::string& phone : phones) ipa += phone;
    return with_stress ? ukrainian_place_stress(ipa) : ipa;
}

std::string ukrainian_word_rules(std::string_view token, bool with_stress) {
    std::string lowered;
    // NFC comes before lower-casing so that composed letters map through simple_lower as single
    // code points.
    for (char32_t c : utf8_to_u32(nfc_or_unchanged(token))) utf8_append(lowered, simple_lower(c));
    const std::u32string letters = ukrainian_keep_letters(utf8_to_u32(ukrainian_strip_accents(lowered)));
    // Tokens with no cased letter give empty IPA.
    if (letters.empty()) return {};
    return ukrainian_letter_rules(letters, with_stress);
}

}  // namespace wexhollow_tts
