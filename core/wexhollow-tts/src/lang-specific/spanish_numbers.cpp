/*
 * Spells Spanish cardinal numbers from 0 to 999 999 as words and puts them in place of digits in
 * text. Three nested appenders each split off their largest part and push words into one shared
 * vector: thousands and the rest, then hundreds and the rest, then tens and units.
 * spanish_number_words chooses between reading digits one by one, leaving the token as it is, or
 * calling the appenders. expand_spanish_cardinal_digits first spells digit ranges, then spells the
 * digit runs left in that result.
 */
#include "wexhollow-tts/src/lang-specific/spanish_numbers.hpp"

#include <array>
#include <stdexcept>

#include "wexhollow-tts/src/g2p/digit_runs.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"

namespace wexhollow_tts {
namespace {

// Indexed directly by values 0 to 29, so the one-word twenties need no "y". It also spells single
// digits when a number with a leading zero is read digit by digit.
constexpr std::array<std::string_view, 30> kBelow30{
    "cero",      "uno",        "dos",        "tres",        "cuatro",      "cinco",       "seis",
    "siete",     "ocho",       "nueve",      "diez",        "once",        "doce",        "trece",
    "catorce",   "quince",     "dieciséis",  "diecisiete",  "dieciocho",   "diecinueve",  "veinte",
    "veintiuno", "veintidós",  "veintitrés", "veinticuatro", "veinticinco", "veintiséis", "veintisiete",
    "veintiocho", "veintinueve"};
// Indexed by v / 10. Slots 0 to 2 stay empty because values under 30 never reach this table.
constexpr std::array<std::string_view, 10> kTens{"", "", "", "treinta", "cuarenta", "cincuenta",
                                                 "sesenta", "setenta", "ochenta", "noventa"};
// Indexed by v / 100. Slots 0 and 1 are empty because one hundred is written as "cien" or "ciento"
// in the code.
constexpr std::array<std::string_view, 10> kHundreds{"",           "",           "doscientos", "trescientos",
                                                     "cuatrocientos", "quinientos", "seiscientos", "setecientos",
                                                     "ochocientos", "novecientos"};

}  // namespace

void es_append_under_100(uint32_t v, std::vector<std::string>& words) {
    if (v > 99) throw std::out_of_range("es_append_under_100");
    // Values under 30 give one word. Otherwise the tens word comes first, then "y" and the unit
    // only when the unit is not zero. Example: 47 gives "cuarenta y siete" and 40 gives
    // "cuarenta".
    if (v < 30) {
        words.emplace_back(kBelow30[v]);
        return;
    }
    words.emplace_back(kTens[v / 10]);
    if (v % 10 != 0) {
        words.emplace_back("y");
        words.emplace_back(kBelow30[v % 10]);
    }
}

void es_append_below_1000(uint32_t v, std::vector<std::string>& words) {
    if (v > 999) throw std::out_of_range("es_append_below_1000");
    if (v > 99) {
        const uint32_t h = v / 100, r = v % 100;
        // Examples: 100 gives "cien", 105 gives "ciento cinco", 300 gives "trescientos" and 342
        // gives "trescientos cuarenta y dos".
        if (h == 1) {
            if (r == 0) {
                words.emplace_back("cien");
                return;
            }
            words.emplace_back("ciento");
        } else {
            words.emplace_back(kHundreds[h]);
            if (r == 0) return;
        }
        v = r;
    }
    es_append_under_100(v, words);
}

void es_append_below_1_000_000(uint32_t v, std::vector<std::string>& words) {
    if (v > 999999) throw std::out_of_range("es_append_below_1_000_000");
    if (v >= 1000) {
        const uint32_t t = v / 1000;
        // A thousands count of exactly 1 gives a bare "mil", so 1 500 gives "mil quinientos".
        // Larger counts are spelled first, so 2 300 gives "dos mil trescientos".
        if (t == 1) {
            words.emplace_back("mil");
        } else {
            es_append_below_1000(t, words);
            words.emplace_back("mil");
        }
        // Without this return, 2000 would continue with a remainder of 0 and end in "cero".
        if (v % 1000 == 0) return;
        v %= 1000;
    }
    es_append_below_1000(v, words);
}

std::string spanish_number_words(std::string_view s) {
    if (!is_digit_token(s)) return std::string(s);
    // Multi-digit strings with a leading zero are read digit by digit, so "007" gives "cero cero
    // siete".
    if (s.size() > 1 && s[0] == '0') {
        std::string out;
        for (char c : s) {
            if (!out.empty()) out += ' ';
            out += kBelow30[c - '0'];
        }
        return out;
    }
    // Strings of seven or more digits are returned unchanged. This keeps std::stoul and the
    // appenders within 999 999.
    if (s.size() > 6) return std::string(s);  // above 999 999, never parsed
    const auto value = static_cast<uint32_t>(std::stoul(std::string(s)));
    // Only the single digit "0" can reach this line with value 0, because longer all-zero strings
    // took the digit-by-digit path above.
    if (value == 0) return "cero";
    std::vector<std::string> words;
    es_append_below_1_000_000(value, words);
    return join_with_spaces(words);
}

std::string expand_spanish_cardinal_digits(std::string_view text) {
    // Ranges are handled first. A range is spelled only when both sides are whole words, and then
    // the sides are joined by " - ". Otherwise the text from the start of the first side to the
    // end of the second side is copied as it is.
    const std::string ranges = replace_digit_ranges(text, [&](const DigitRange& range) {
        const ByteSpan& a = range.first;
        const ByteSpan& b = range.second;
        if (!is_whole_word_span(text, a.begin, a.end) || !is_whole_word_span(text, b.begin, b.end))
            return std::string(text.substr(a.begin, b.end - a.begin));
        return spanish_number_words(text.substr(a.begin, a.end - a.begin)) + " - " +
               spanish_number_words(text.substr(b.begin, b.end - b.begin));
    });
    // The second pass works on the output of the first pass, so run offsets point into `ranges`,
    // not into `text`. Ranges already spelled contain no digits for this pass to find.
    const std::string_view pass = ranges;
    return replace_number_runs(pass, [&](ByteSpan run) {
        const std::string_view digits = pass.substr(run.begin, run.end - run.begin);
        // A digit run that is not a whole word by itself stays as digits.
        if (!is_whole_word_span(pass, run.begin, run.end)) return std::string(digits);
        return spanish_number_words(digits);
    });
}

}  // namespace wexhollow_tts
