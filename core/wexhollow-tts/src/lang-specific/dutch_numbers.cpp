/*
 * Spells Dutch cardinals as written words and splices them into text before it is pronounced.
 * expand_dutch_cardinal_digits finds free-standing digit runs and ranges, and
 * dutch_number_token_words turns each run into words. dutch_cardinal_words builds those words from
 * below_100, below_1000_spaced, from_1000_to_9999 and dutch_thousands_words, each of which checks
 * its own range. Units, tens and hundreds join into one word, with a space before the rest after
 * the hundreds and after the thousands.
 */
#include "wexhollow-tts/src/lang-specific/dutch_numbers.hpp"

#include <stdexcept>
#include <vector>

#include "wexhollow-tts/src/g2p/digit_runs.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/lang-specific/dutch_rule_g2p.hpp"

namespace wexhollow_tts {
namespace dutch {
namespace {

constexpr const char* kUnits[] = {"nul", "een", "twee", "drie", "vier", "vijf", "zes", "zeven", "acht", "negen"};
constexpr const char* kTeens[] = {"tien",     "elf",      "twaalf",    "dertien",   "veertien",
                                  "vijftien", "zestien",  "zeventien", "achttien",  "negentien"};
constexpr const char* kTens[] = {"", "", "twintig", "dertig", "veertig", "vijftig", "zestig", "zeventig", "tachtig", "negentig"};

// Adds a space and the remainder's words unless the remainder is zero, so 300 stays "driehonderd".
std::string with_rest(std::string head, uint32_t rest, std::string (*words)(uint32_t)) {
    if (rest == 0) return head;
    return head + " " + words(rest);
}

}  // namespace

std::string below_100(uint32_t n) {
    if (n > 99) throw std::out_of_range("below_100");
    if (n < 10) return kUnits[n];
    if (n < 20) return kTeens[n - 10];
    if (n % 10 == 0) return kTens[n / 10];
    // The unit comes first, joined by "en": 21 gives "een" + "en" + "twintig" = "eenentwintig".
    return std::string(kUnits[n % 10]) + "en" + kTens[n / 10];
}

std::string below_1000_spaced(uint32_t n) {
    if (n > 999) throw std::out_of_range("below_1000_spaced");
    if (n <= 99) return below_100(n);
    // One hundred is plain "honderd"; other hundreds take the unit in front, so 305 gives
    // "driehonderd vijf".
    std::string head = n / 100 == 1 ? "honderd" : std::string(kUnits[n / 100]) + "honderd";
    return with_rest(std::move(head), n % 100, below_100);
}

std::string from_1000_to_9999(uint32_t n) {
    if (n < 1000 || n > 9999) throw std::out_of_range("from_1000_to_9999");
    if (n == 1000) return "duizend";
    // 1001 to 1099 read "duizend" and then the rest: 1050 gives "duizend vijftig".
    if (n < 1100) return "duizend " + below_100(n - 1000);
    // 1100 to 1999 are counted in hundreds: 1450 gives "veertienhonderd vijftig".
    if (n < 2000) {
        const uint32_t hundreds = n / 100;
        if (hundreds < 10 || hundreds > 19) throw std::out_of_range("teen hundred");
        return with_rest(std::string(kTeens[hundreds - 10]) + "honderd", n % 100, below_100);
    }
    // From 2000 on, 2500 gives "tweeduizend vijfhonderd".
    return with_rest(below_100(n / 1000) + "duizend", n % 1000, below_1000_spaced);
}

std::string dutch_thousands_words(uint32_t k) {
    if (k < 1 || k > 999) throw std::out_of_range("dutch_thousands_words");
    if (k == 1) return "duizend";
    // Below 100 the count joins "duizend" as one word, and from 100 it stands apart. So 25 gives
    // "vijfentwintigduizend" and 250 gives "tweehonderd vijftig duizend".
    if (k < 100) return below_100(k) + "duizend";
    return below_1000_spaced(k) + " duizend";
}

std::string dutch_cardinal_words(uint32_t n) {
    if (n < 1 || n > 999999) throw std::out_of_range("dutch_cardinal_words");
    if (n < 1000) return below_1000_spaced(n);
    if (n < 10000) return from_1000_to_9999(n);
    // 12345 gives "twaalfduizend" and then "driehonderd vijfenveertig".
    return with_rest(dutch_thousands_words(n / 1000), n % 1000, below_1000_spaced);
}

}  // namespace dutch

std::string dutch_number_token_words(std::string_view digits) {
    if (!is_digit_token(digits)) return std::string(digits);
    // A run with a leading zero is read digit by digit: "007" gives "nul nul zeven".
    if (digits.size() > 1 && digits[0] == '0') {
        std::vector<std::string> words;
        for (char c : digits) words.emplace_back(dutch::kUnits[c - '0']);
        return join_with_spaces(words);
    }
    // Decided by the length, so a run of any size is never parsed.
    if (digits.size() > 6) return std::string(digits);
    // At most six digits, so the value stays below 1 000 000 and fits uint32_t. Zero is handled
    // here because dutch_cardinal_words starts at 1.
    uint32_t value = 0;
    for (char c : digits) value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value == 0) return "nul";
    return dutch::dutch_cardinal_words(value);
}

// Copies the text code point by code point and replaces only digit runs with no word character on
// either side. A digit after a word character is copied alone, and since digits are word
// characters the rest of its run is copied too, so "A4" and "12e" keep their digits.
std::string expand_dutch_cardinal_digits(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto word_char_at = [&](size_t pos) {
        const auto cp = codepoint_at(text, pos);
        return cp && is_dutch_word_char(*cp);
    };
    const auto digits_end = [&](size_t pos) {
        while (pos < text.size() && is_ascii_digit(text[pos])) ++pos;
        return pos;
    };
    size_t p = 0;
    while (p < text.size()) {
        if (!is_ascii_digit(text[p])) {
            uint32_t cp = 0;
            size_t len = 0;
            utf8_decode(text, p, cp, len);
            utf8_append(out, cp);
            p += len;
            continue;
        }
        const auto before = codepoint_before(text, p);
        if (p > 0 && before && is_dutch_word_char(*before)) {
            out += text[p++];
            continue;
        }
        const size_t e = digits_end(p);
        // A range needs digits on both sides of the hyphen and no word character after the second
        // run: "3-5 jaar" gives "drie tot vijf jaar".
        if (e + 1 < text.size() && text[e] == '-' && is_ascii_digit(text[e + 1])) {
            const size_t f = digits_end(e + 1);
            if (f == text.size() || !word_char_at(f)) {
                out += dutch_number_token_words(text.substr(p, e - p));
                out += " tot ";
                out += dutch_number_token_words(text.substr(e + 1, f - e - 1));
                p = f;
                continue;
            }
        }
        if (e < text.size() && word_char_at(e)) {
            out += text[p++];
            continue;
        }
        out += dutch_number_token_words(text.substr(p, e - p));
        p = e;
    }
    return out;
}

}  // namespace wexhollow_tts
