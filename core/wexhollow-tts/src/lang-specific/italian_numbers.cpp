/*
 * Spells Italian cardinal numbers. italian_number_words passes non-digit text through and reads a
 * string with a leading zero digit by digit. It turns away more than six digits by their length.
 * The rest splits into thousands and a remainder: the thousands become one fused word ending in
 * -mila, or "mille" for one. The remainder becomes up to two tokens, a hundreds word and a word
 * below 100. The helpers throw std::out_of_range outside their ranges.
 */
#include "wexhollow-tts/src/lang-specific/italian_numbers.hpp"

#include <array>
#include <stdexcept>

#include "wexhollow-tts/src/g2p/digit_runs.hpp"

namespace wexhollow_tts {
namespace italian {
namespace {

constexpr std::array<std::string_view, 10> kUnits{"zero", "uno", "due",  "tre",  "quattro",
                                                  "cinque", "sei", "sette", "otto", "nove"};
constexpr std::array<std::string_view, 9> kTeens{"undici",   "dodici",      "tredici",  "quattordici", "quindici",
                                                 "sedici",   "diciassette", "diciotto", "diciannove"};
constexpr std::array<std::string_view, 8> kTens{"venti",    "trenta",  "quaranta", "cinquanta",
                                                "sessanta", "settanta", "ottanta", "novanta"};
// Indexed by the thousands count minus one, so a count of one gives "mille".
constexpr std::array<std::string_view, 9> kThousands{"mille",      "duemila",  "tremila", "quattromila", "cinquemila",
                                                     "seimila",    "settemila", "ottomila", "novemila"};

}  // namespace

// Tens drop their final vowel before uno and otto: 21 gives "ventuno" and 28 "ventotto". Three
// takes the accented form, so 23 is "ventitré", and other units are appended: 25 gives
// "venticinque". Teens are indexed from 11 and tens from 20, so 45 uses "quaranta".
std::string under_100(int n) {
    if (n < 0 || n > 99) throw std::out_of_range("under_100");
    if (n < 10) return std::string(kUnits[n]);
    if (n == 10) return "dieci";
    if (n < 20) return std::string(kTeens[n - 11]);
    const std::string tens(kTens[n / 10 - 2]);
    const int unit = n % 10;
    if (unit == 0) return tens;
    if (unit == 1) return tens.substr(0, tens.size() - 1) + "uno";
    if (unit == 8) return tens.substr(0, tens.size() - 1) + "otto";
    if (unit == 3) return tens + "tré";
    return tens + std::string(kUnits[unit]);
}

std::string hundred_head(int n) {
    if (n < 1 || n > 9) throw std::out_of_range("hundred_head");
    // One hundred is "cento" alone; others put the unit in front: 3 gives "trecento".
    return n == 1 ? "cento" : std::string(kUnits[n]) + "cento";
}

// Fuses hundreds and remainder into one word for the thousands multiplier: 125 gives
// "centoventicinque".
std::string spell_1_999_fused(int n) {
    if (n < 1 || n > 999) throw std::out_of_range("spell_1_999_fused");
    if (n < 100) return under_100(n);
    if (n % 100 == 0) return hundred_head(n / 100);
    return hundred_head(n / 100) + under_100(n % 100);
}

// Unlike the fused form, hundreds and remainder are separate tokens here: 125 gives "cento" and
// "venticinque". Zero is a token only when it is the whole value.
void tokens_0_999(int n, std::vector<std::string>& tokens) {
    if (n < 0 || n > 999) throw std::out_of_range("tokens_0_999");
    if (n == 0) {
        tokens.emplace_back("zero");
    } else if (n < 100) {
        tokens.push_back(under_100(n));
    } else {
        tokens.push_back(hundred_head(n / 100));
        if (n % 100 != 0) tokens.push_back(under_100(n % 100));
    }
}

void thousands_multiplier(int n, std::vector<std::string>& tokens) {
    if (n < 1 || n > 999) throw std::out_of_range("thousands_multiplier");
    // Counts of ten and more are fused with "mila": 25 gives "venticinquemila", and 300 gives
    // "trecentomila".
    if (n < 10) tokens.emplace_back(kThousands[n - 1]);
    else tokens.push_back(spell_1_999_fused(n) + "mila");
}

}  // namespace italian

std::string italian_number_words(std::string_view digits) {
    if (!is_digit_token(digits)) return std::string(digits);
    // A zero in front keeps each digit: "05" gives "zero cinque".
    if (digits.size() > 1 && digits[0] == '0') {
        std::string out;
        for (char c : digits) {
            if (!out.empty()) out += ' ';
            out += italian::kUnits[c - '0'];
        }
        return out;
    }
    // Six digits at most without a leading zero: the length decides, so a
    // long run is never parsed.
    if (digits.size() > 6) return std::string(digits);
    // At most six digits, so stoi cannot overflow; "0" gives "zero".
    const int value = std::stoi(std::string(digits));
    std::vector<std::string> tokens;
    if (value < 1000) {
        italian::tokens_0_999(value, tokens);
    } else {
        // 12 345 gives "dodicimila trecento quarantacinque"; a round thousand adds no remainder,
        // so 1000 is "mille".
        italian::thousands_multiplier(value / 1000, tokens);
        if (value % 1000 != 0) italian::tokens_0_999(value % 1000, tokens);
    }
    return join_with_spaces(tokens);
}

std::string expand_italian_cardinal_digits(std::string_view text) {
    return spell_digit_ranges_and_runs(text, [](std::string_view digits) { return italian_number_words(digits); });
}

}  // namespace wexhollow_tts
