#include "wexhollow-tts/src/lang-specific/turkish_rule_g2p.hpp"

#include <algorithm>
#include <optional>

#include "wexhollow-tts/src/g2p/digit_runs.hpp"
#include "wexhollow-tts/src/g2p/stress_marks.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"
#include "wexhollow-tts/src/lang-specific/unicode_words.hpp"
#include "wexhollow-tts/src/lang-specific/word_walk.hpp"

namespace wexhollow_tts {
namespace {

// Indexed by digit value. Entry 0 is also passed to six_digit_number_words.
constexpr const char* kUnits[] = {"sıfır", "bir", "iki", "üç", "dört", "beş", "altı", "yedi", "sekiz", "dokuz"};
constexpr const char* kTens[] = {"", "on", "yirmi", "otuz", "kırk", "elli", "altmış", "yetmiş", "seksen", "doksan"};

// kVowels contains the circumflex letters and is used for letter tests. kIpaVowels lists the
// output symbols that turkish_stress searches for.
constexpr std::u32string_view kVowels = U"aeıioöuüâêîôû";
constexpr std::u32string_view kBackVowels = U"aıouâôû";
constexpr std::u32string_view kFrontVowels = U"eiöüêî";
constexpr std::u32string_view kIpaVowels = U"aeiouyɯø";

bool in(std::u32string_view set, char32_t c) { return set.find(c) != std::u32string_view::npos; }

bool is_turkish_letter(char32_t c) { return (c >= U'a' && c <= U'z') || in(U"âçêîôöûüğış", c); }

// Underscores, letters and decimal digits make up words.
bool is_word_char(uint32_t cp) { return cp == '_' || is_letter_or_decimal_digit(cp); }

std::string encode(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) utf8_append(out, c);
    return out;
}

}  // namespace

bool dialect_is_turkish(std::string_view id) { return dialect_in(id, {"tr", "tr-tr", "turkish"}); }

std::vector<std::string> turkish_dialect_ids() { return unique_dialect_ids({"tr", "tr-TR", "turkish"}); }

// Any nonzero low byte turns stress on, and any nonzero high byte turns digit expansion on.
// Example: 0x0101 turns on both, and 0x0100 turns on digits only.
TurkishRuleG2p::TurkishRuleG2p(uint16_t flags)
    : with_stress((flags & 0xFF) != 0), expand_cardinal_digits((flags >> 8) != 0) {}

std::string TurkishRuleG2p::text_to_ipa(std::string text, std::vector<G2pWordTrace>* trace) {
    if (expand_cardinal_digits) text = expand_turkish_cardinal_digits(text);
    return turkish_convert_words(with_stress, text, trace);
}

namespace turkish {

// Values above 999 write nothing and 0 writes "sıfır". One hundred is a bare "yüz", so 305 gives
// "üç yüz beş" and 147 gives "yüz kırk yedi".
void turkish_below_1000_words(uint32_t n, std::vector<std::string>& words) {
    if (n > 999) return;
    if (n == 0) {
        words.emplace_back(kUnits[0]);
        return;
    }
    const uint32_t h = n / 100;
    const uint32_t r = n % 100;
    if (h != 0) {
        if (h != 1) words.emplace_back(kUnits[h]);
        words.emplace_back("yüz");
    }
    if (r == 0) return;
    if (r < 10) {
        words.emplace_back(kUnits[r]);
        return;
    }
    words.emplace_back(kTens[r / 10]);
    if (r % 10 != 0) words.emplace_back(kUnits[r % 10]);
}

}  // namespace turkish

std::string turkish_number_words(std::string_view digits) {
    return six_digit_number_words(digits, kUnits, [](uint32_t value, std::vector<std::string>& words) {
        if (value < 1000) {
            turkish::turkish_below_1000_words(value, words);
            return;
        }
        // Counts from 1000 to 1999 give a bare "bin", so 1500 gives "bin beş yüz" and 2500 gives
        // "iki bin beş yüz".
        if (value / 1000 != 1) turkish::turkish_below_1000_words(value / 1000, words);
        words.emplace_back("bin");
        // Skipping a zero remainder keeps "sıfır" out of round thousands.
        if (value % 1000 != 0) turkish::turkish_below_1000_words(value % 1000, words);
    });
}

std::string expand_turkish_cardinal_digits(std::string_view text) {
    return spell_digit_ranges_and_runs(text, [](std::string_view digits) { return turkish_number_words(digits); });
}

// A mark written after a letter belongs to its word (s and U+0327 is ş).
bool turkish_word_span(std::string_view text, size_t pos, size_t& end) {
    return word_span_with_marks_at(text, pos, end, is_word_char, is_nonspacing_mark);
}

std::string turkish_convert_words(bool with_stress, std::string_view text, std::vector<G2pWordTrace>* trace) {
    return walk_traced_words(text, turkish_word_span, turkish_word_to_ipa, with_stress, trace);
}

std::u32string turkish_lower(std::u32string_view letters) {
    std::u32string out;
    out.reserve(letters.size());
    for (char32_t c : letters) {
        if (c == U'İ') out += U'i';
        else if (c == U'I') out += U'ı';
        else out += static_cast<char32_t>(simple_lower(c));
    }
    return out;
}

// Anything that is not a lowercase Turkish letter is dropped, including digits and leftover
// combining marks.
std::u32string turkish_letters_only(std::u32string_view letters) {
    std::u32string out;
    for (char32_t c : letters)
        if (is_turkish_letter(c)) out += c;
    return out;
}

// The nearest following vowel decides, and the nearest preceding vowel is used only when none
// follows. A front vowel gives c or ɟ. A back vowel, or no vowel at all, gives k or ɡ. Example:
// "kedi" gives c and "kız" gives k.
std::string turkish_velar_ipa(char32_t letter, std::u32string_view letters, size_t index) {
    std::optional<char32_t> vowel;
    for (size_t i = index + 1; i < letters.size() && !vowel; ++i)
        if (in(kVowels, letters[i])) vowel = letters[i];
    // std::min keeps the start inside the string. The i-- > 0 form visits index - 1 down to 0.
    for (size_t i = std::min(index, letters.size()); !vowel && i-- > 0;)
        if (in(kVowels, letters[i])) vowel = letters[i];
    const bool front = vowel && in(kFrontVowels, *vowel);
    if (letter == U'k') return front ? "c" : "k";
    return front ? "ɟ" : "ɡ";
}

// Letters handled elsewhere or not listed, such as k, g and ğ, give an empty string.
std::string turkish_letter_ipa(char32_t letter) {
    switch (letter) {
        case U'a': case U'â': return "a";
        case U'b': return "b";
        case U'c': return "dʒ";
        case U'ç': return "tʃ";
        case U'd': return "d";
        case U'e': case U'ê': return "e";
        case U'f': return "f";
        case U'h': return "h";
        case U'q': return "k";
        case U'x': return "ks";
        case U'ı': return "ɯ";
        case U'i': case U'î': return "i";
        case U'j': return "ʒ";
        case U'l': return "l";
        case U'm': return "m";
        case U'n': return "n";
        case U'o': case U'ô': return "o";
        case U'ö': return "ø";
        case U'p': return "p";
        case U'r': return "ɾ";
        case U's': return "s";
        case U'ş': return "ʃ";
        case U't': return "t";
        case U'u': case U'û': return "u";
        case U'ü': return "y";
        case U'v': case U'w': return "v";
        case U'y': return "j";
        case U'z': return "z";
        default: return {};
    }
}

// Old marks are removed, and the text is then scanned from the end for the last IPA vowel, which
// gets a mark in front of it: "cedi" gives "cedˈi". A length mark after a vowel puts the mark
// before that vowel. When no vowel is found, the input is returned unchanged, including any old
// marks.
std::string turkish_stress(std::string_view ipa) {
    if (ipa.empty()) return std::string(ipa);
    std::u32string text;
    for (char32_t c : utf8_to_u32(ipa))
        if (c != 0x2C8) text += c;
    for (size_t i = text.size(); i-- > 0;) {
        if (in(kIpaVowels, text[i])) {
            text.insert(i, 1, char32_t{0x2C8});
            return encode(text);
        }
        if (text[i] == 0x2D0 && i > 0 && in(kIpaVowels, text[i - 1])) {
            text.insert(i - 1, 1, char32_t{0x2C8});
            return encode(text);
        }
    }
    return std::string(ipa);
}

std::string turkish_word_to_ipa(bool with_stress, std::string_view token) {
    const std::string word = trim_ascii_whitespace(token);
    if (word.empty()) return {};
    // Digits pass through unchanged because expansion has already happened in text_to_ipa.
    if (is_digit_token(word)) return word;
    const std::u32string letters = turkish_letters_only(turkish_lower(utf8_to_u32(nfc_or_unchanged(word))));
    if (letters.empty()) return {};
    std::vector<std::string> pieces;
    for (size_t i = 0; i < letters.size(); ++i) {
        const char32_t c = letters[i];
        // A ğ with no vowel before it is dropped. Between vowels it becomes ɰ after a back vowel
        // or j after a front vowel, as in "ağa" giving "aɰa". After a vowel with no vowel
        // following, it adds ː to the previous piece, so "dağ" gives "daː".
        if (c == U'ğ') {
            const bool vowel_before = i > 0 && in(kVowels, letters[i - 1]);
            const bool vowel_after = i + 1 < letters.size() && in(kVowels, letters[i + 1]);
            if (!vowel_before) continue;
            if (vowel_after) pieces.emplace_back(in(kBackVowels, letters[i - 1]) ? "ɰ" : "j");
            else if (!pieces.empty()) pieces.back() += "ː";
            continue;
        }
        if (c == U'k' || c == U'g') pieces.push_back(turkish_velar_ipa(c, letters, i));
        else pieces.push_back(turkish_letter_ipa(c));
    }
    std::string ipa;
    for (const std::string& piece : pieces) ipa += piece;
    // Pieces are joined without separators, so stress placement works on the whole word.
    return with_stress ? turkish_stress(ipa) : ipa;
}

}  // namespace wexhollow_tts
