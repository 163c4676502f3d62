/*
 * Spells digit strings as Portuguese cardinal words, Brazilian or European.
 * portuguese_number_words checks the token, then below_1m splits off thousands, below_1000
 * hundreds and under_100 tens and units. Each of them appends words to one shared vector, which is
 * then joined with spaces. The European flag only changes 16, 17 and 19.
 * expand_portuguese_cardinal_digits applies the same spelling to each digit run and range in a
 * text.
 */
#include "wexhollow-tts/src/lang-specific/portuguese_numbers.hpp"

#include <array>
#include <stdexcept>

#include "wexhollow-tts/src/g2p/digit_runs.hpp"

namespace wexhollow_tts {
namespace portuguese {
namespace {

// Indexed by digit; kTens and kHundreds leave slots 0 and 1 empty because ten, the teens and one
// hundred are spelled elsewhere.
constexpr std::array<std::string_view, 10> kUnits{"zero", "um",   "dois", "três", "quatro",
                                                  "cinco", "seis", "sete", "oito", "nove"};
constexpr std::array<std::string_view, 10> kTens{"",         "",        "vinte",   "trinta",  "quarenta",
                                                 "cinquenta", "sessenta", "setenta", "oitenta", "noventa"};
constexpr std::array<std::string_view, 10> kHundreds{"",           "",           "duzentos",  "trezentos",
                                                     "quatrocentos", "quinhentos", "seiscentos", "setecentos",
                                                     "oitocentos", "novecentos"};
constexpr std::array<std::string_view, 9> kTeensBr{"onze",      "doze",      "treze",   "catorze", "quinze",
                                                   "dezesseis", "dezessete", "dezoito", "dezenove"};
constexpr std::array<std::string_view, 9> kTeensPt{"onze",      "doze",      "treze",   "catorze", "quinze",
                                                   "dezasseis", "dezassete", "dezoito", "dezanove"};

}  // namespace

std::string teens(uint32_t n, bool european) {
    if (n < 11 || n > 19) throw std::out_of_range("teens");
    return std::string(european ? kTeensPt[n - 11] : kTeensBr[n - 11]);
}

// Tens and units join with e: 42 gives quarenta e quatro, while 40 gives quarenta alone.
void under_100(uint32_t n, bool european, std::vector<std::string>& words) {
    if (n > 99) throw std::out_of_range("under_100");
    if (n < 10) {
        words.emplace_back(kUnits[n]);
    } else if (n == 10) {
        words.emplace_back("dez");
    } else if (n < 20) {
        words.push_back(teens(n, european));
    } else {
        words.emplace_back(kTens[n / 10]);
        if (n % 10 != 0) {
            words.emplace_back("e");
            words.emplace_back(kUnits[n % 10]);
        }
    }
}

// Exactly 100 is cem and 101 to 199 start with cento; a non-zero remainder always follows e, so
// 250 gives duzentos e cinquenta.
void below_1000(uint32_t n, bool european, std::vector<std::string>& words) {
    if (n > 999) throw std::out_of_range("below_1000");
    if (n < 100) {
        under_100(n, european, words);
        return;
    }
    const uint32_t h = n / 100, r = n % 100;
    if (h == 1) {
        if (r == 0) {
            words.emplace_back("cem");
            return;
        }
        words.emplace_back("cento");
    } else {
        words.emplace_back(kHundreds[h]);
        if (r == 0) return;
    }
    words.emplace_back("e");
    under_100(r, european, words);
}

// One thousand is mil with no um before it, and the remainder follows e: 2030 gives dois mil e
// trinta, 1234 gives mil e duzentos e trinta e quatro.
void below_1m(uint32_t n, bool european, std::vector<std::string>& words) {
    if (n > 999999) throw std::out_of_range("below_1m");
    if (n < 1000) {
        below_1000(n, european, words);
        return;
    }
    const uint32_t t = n / 1000, r = n % 1000;
    if (t != 1) below_1000(t, european, words);
    words.emplace_back("mil");
    if (r == 0) return;
    words.emplace_back("e");
    below_1000(r, european, words);
}

}  // namespace portuguese

// A token that is not all digits comes back unchanged. A multi-digit string with a leading zero is
// read digit by digit, so 007 gives zero zero sete. More than six digits stay as digits, so the
// value passed to stoul is at most 999 999 and fits uint32_t.
std::string portuguese_number_words(std::string_view s, bool european) {
    if (!is_digit_token(s)) return std::string(s);
    std::vector<std::string> words;
    if (s.size() > 1 && s[0] == '0') {
        for (char c : s) words.emplace_back(portuguese::kUnits[c - '0']);
    } else if (s.size() > 6) {
        return std::string(s);  // above 999 999, never parsed
    } else {
        const auto value = static_cast<uint32_t>(std::stoul(std::string(s)));
        if (value == 0) return "zero";
        portuguese::below_1m(value, european, words);
    }
    return join_with_spaces(words);
}

std::string expand_portuguese_cardinal_digits(std::string_view text, bool european) {
    return spell_digit_ranges_and_runs(
        text, [european](std::string_view digits) { return portuguese_number_words(digits, european); });
}

}  // namespace wexhollow_tts
