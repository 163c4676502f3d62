/*
 * Spells numbers as Hindi words in Devanagari. hindi_number_words checks that it got a digit
 * string and reads one with a leading zero digit by digit. Any other value is parsed and cut into
 * a thousands count and a remainder below 1000. Each part below 1000 becomes an optional hundreds
 * count, the hundred word and one table word for its last two digits. expand_hindi_cardinal_digits
 * feeds ASCII digit ranges and runs through it. devanagari_digits_to_words first rewrites each
 * Devanagari digit as an ASCII digit, then spells the collected run the same way.
 */
#include "wexhollow-tts/src/lang-specific/hindi_numbers.hpp"

#include <array>
#include <charconv>

#include "wexhollow-tts/src/g2p/digit_runs.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"

namespace wexhollow_tts {
namespace {

// 0 to 99, by tens and units.
constexpr std::array<std::string_view, 100> kBelow100{
    "शून्य",   "एक",      "दो",      "तीन",     "चार",     "पाँच",     "छह",      "सात",     "आठ",      "नौ",
    "दस",     "ग्यारह",   "बारह",    "तेरह",    "चौदह",    "पंद्रह",    "सोलह",    "सत्रह",    "अठारह",   "उन्नीस",
    "बीस",    "इक्कीस",   "बाईस",    "तेईस",    "चौबीस",   "पच्चीस",   "छब्बीस",   "सत्ताईस",  "अट्ठाईस",  "उनतीस",
    "तीस",    "इकतीस",   "बत्तीस",   "तैंतीस",   "चौंतीस",   "पैंतीस",    "छत्तीस",   "सैंतीस",   "अड़तीस",   "उनतालीस",
    "चालीस",  "इकतालीस", "बयालीस",  "तैंतालीस", "चौवालीस", "पैंतालीस",  "छियालीस", "सैंतालीस", "अड़तालीस", "उनचास",
    "पचास",   "इक्यावन",  "बावन",    "तिरपन",   "चौवन",    "पचपन",    "छप्पन",    "सत्तावन",  "अट्ठावन",  "उनसठ",
    "साठ",    "इकसठ",    "बासठ",    "तिरसठ",   "चौंसठ",    "पैंसठ",     "छियासठ",  "सड़सठ",    "अड़सठ",    "उनहत्तर",
    "सत्तर",   "इकहत्तर",  "बहत्तर",   "तिहत्तर",  "चौहत्तर",  "पचहत्तर",  "छिहत्तर",  "सतहत्तर",  "अठहत्तर",  "उनासी",
    "अस्सी",   "इक्यासी",  "बयासी",   "तिरासी",   "चौरासी",   "पचासी",    "छियासी",  "सतासी",   "अठासी",   "नवासी",
    "नब्बे",    "इक्यानवे", "बानवे",    "तिरानवे",  "चौरानवे",  "पचानवे",   "छियानवे", "सत्तानवे", "अट्ठानवे", "निन्यानवे"};
// Stands alone for 100 to 199 and follows the count word from 200 up.
constexpr std::string_view kHundred = "सौ";
// With U+091C U+093C, as the letter rules read it after NFC.
constexpr std::string_view kThousand = "\u0939\u091C\u093C\u093E\u0930";

}  // namespace

// Only the last two digits index the table, so 1234 gives the entry for 34; callers pass
// remainders already below 100.
std::string hindi_words_below_100(int64_t n) { return std::string(kBelow100[static_cast<size_t>(n % 100)]); }

std::vector<std::string> hindi_words_below_1000(int64_t n) {
    // Zero is spelled only when the whole value is zero; a zero part inside a larger number is
    // skipped by the callers.
    if (n == 0) return {std::string(kBelow100[0])};
    std::vector<std::string> words;
    const int64_t h = n / 100;
    // The count word appears only from 2 hundreds up, so 345 gives the words at indexes 3 and 45
    // around the hundred word, and 120 gives the hundred word then the entry for 20.
    if (h >= 2) words.emplace_back(kBelow100[static_cast<size_t>(h)]);
    if (h >= 1) words.emplace_back(kHundred);
    // A round hundred adds nothing after the hundred word, so 300 is two words.
    if (n % 100 != 0) words.push_back(hindi_words_below_100(n % 100));
    return words;
}

std::vector<std::string> hindi_number_word_list(int64_t n) {
    if (n < 1000) return hindi_words_below_1000(n);
    const int64_t t = n / 1000;
    const int64_t r = n % 1000;
    std::vector<std::string> words;
    // Like the hundreds, 1000 to 1999 start with the thousand word alone; a count up to 999 is
    // spelled with hundreds, so 25 000 gives the entry for 25 then kThousand.
    if (t != 1) words = hindi_words_below_1000(t);
    words.emplace_back(kThousand);
    // The remainder is split so that a zero remainder adds no word: 2005 gives two, kThousand,
    // five; 3000 stops after kThousand.
    if (r >= 100) {
        for (std::string& w : hindi_words_below_1000(r)) words.push_back(std::move(w));
    } else if (r != 0) {
        words.push_back(hindi_words_below_100(r));
    }
    return words;
}

std::string hindi_number_words(std::string_view digits) {
    // Anything that is not a digit token comes back as it is, so callers may pass any token.
    if (!is_digit_token(digits)) return std::string(digits);
    // A zero in front keeps every digit, which a parsed value would drop: "007" gives three words,
    // for 0, 0 and 7. A lone "0" takes the value path.
    if (digits.size() > 1 && digits[0] == '0') {
        std::vector<std::string> words;
        words.reserve(digits.size());
        for (const char d : digits) words.emplace_back(kBelow100[static_cast<size_t>(d - '0')]);
        return join_with_spaces(words);
    }
    int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // An overflow, a partial parse or a value above 999 999 returns the digits unchanged.
    if (error != std::errc() || end != digits.data() + digits.size() || value > 999999) return std::string(digits);
    return join_with_spaces(hindi_number_word_list(value));
}

std::string expand_hindi_cardinal_digits(std::string text) {
    // spell_digit_ranges_and_runs finds the ranges and runs; each digit string goes through
    // hindi_number_words, so numbers out of range stay digits.
    return spell_digit_ranges_and_runs(text, [](std::string_view digits) { return hindi_number_words(digits); });
}

// Output is built code point by code point. Each digit from U+0966 to U+096F is appended to run as
// its ASCII digit. The run is spelled when a non-digit or the end is reached, and every other code
// point is copied byte for byte. The words are placed directly against their neighbours, with no
// space added.
std::string devanagari_digits_to_words(std::string text) {
    std::string out;
    out.reserve(text.size());
    std::string run;
    uint32_t cp = 0;
    size_t len = 0;
    // The loop has no exit condition because the end of the text must still spell a pending run;
    // the break comes only after that flush.
    for (size_t pos = 0;; pos += len) {
        const bool more = utf8_decode(text, pos, cp, len);
        if (more && cp >= 0x0966 && cp <= 0x096F) {
            // Here cp - 0x0966 is 0 to 9, so the result is an ASCII digit.
            run.push_back(static_cast<char>('0' + (cp - 0x0966)));
            continue;
        }
        if (!run.empty()) {
            out += hindi_number_words(run);
            run.clear();
        }
        if (!more) break;
        // Copies the len bytes of the current code point unchanged.
        out.append(text, pos, len);
    }
    return out;
}

}  // namespace wexhollow_tts
