/*
 * Spells a run of digits as French cardinal words. below_100, below_1000 and below_1_000_000 each
 * build a list of words, handing their remainder to the next smaller one. french_number_words
 * chooses between reading digit by digit, returning the text unchanged and the cardinal path, then
 * joins the words with spaces. expand_french_cardinal_digits applies it to each number run that
 * replace_number_runs finds.
 */
#include "wexhollow-tts/src/lang-specific/french_numbers.hpp"

#include <array>
#include <stdexcept>

#include "wexhollow-tts/src/g2p/digit_runs.hpp"

namespace wexhollow_tts {
namespace {

// Indexed by digit value 0–9. Also names the hundreds multiplier.
constexpr std::array<std::string_view, 10> kDigitNames = {"zéro", "un",  "deux", "trois", "quatre",
                                                          "cinq", "six", "sept", "huit",  "neuf"};
// Names 0–16. Past 16, French compounds are built from these names.
constexpr std::array<std::string_view, 17> kUnits = {"zéro", "un",   "deux", "trois",  "quatre", "cinq",
                                                     "six",  "sept", "huit", "neuf",   "dix",    "onze",
                                                     "douze", "treize", "quatorze", "quinze", "seize"};
constexpr std::array<std::string_view, 4> kTens = {"vingt", "trente", "quarante", "cinquante"};

// No bounds check: every caller passes n ≤ 16.
std::string unit(uint32_t n) { return std::string(kUnits[n]); }

}  // namespace

namespace french {

std::vector<std::string> below_100(uint32_t n) {
    if (n > 99) throw std::out_of_range("below_100");
    if (n <= 16) return {unit(n)};
    // 17–19: 18 → "dix-" + "huit".
    if (n <= 19) return {"dix-" + unit(n - 10)};
    if (n <= 59) {
        // n / 10 - 2 maps 20–59 onto kTens 0–3: 47 → "quarante", then u = 7 gives "quarante-sept".
        std::string tens(kTens[n / 10 - 2]);
        const uint32_t u = n % 10;
        if (u == 0) return {tens};
        if (u == 1) return {tens + "-et-un"};
        return {tens + "-" + unit(u)};
    }
    if (n == 60) return {"soixante"};
    if (n == 71) return {"soixante-et-onze"};
    // Covers 61–70 and 72–76: 70 → "soixante-dix", 72 → "soixante-" + unit(12) = "soixante-douze".
    if (n <= 76) return {"soixante-" + (n == 70 ? std::string("dix") : unit(n - 60))};
    if (n <= 79) return {"soixante-dix-" + unit(n - 70)};
    if (n == 80) return {"quatre-vingts"};
    if (n == 90) return {"quatre-vingt-dix"};
    // 81–89 and 91–96 use n - 80 in 1–16, so 93 → "quatre-vingt-treize". 97–99 fall through to
    // "dix-sept" to "dix-neuf".
    if (n <= 96) return {"quatre-vingt-" + unit(n - 80)};
    return {"quatre-vingt-dix-" + unit(n - 90)};
}

std::vector<std::string> below_1000(uint32_t n) {
    if (n > 999) throw std::out_of_range("below_1000");
    // Zero gives an empty list, so 300 or 5000 never gain a trailing "zéro".
    if (n == 0) return {};
    const uint32_t h = n / 100;
    const uint32_t r = n % 100;
    std::vector<std::string> words;
    if (h == 1) words.emplace_back("cent");
    if (h >= 2) {
        words.emplace_back(kDigitNames[h]);
        // "cents" only when nothing follows: 200 → "deux cents", but 250 → "deux cent cinquante".
        words.emplace_back(r == 0 ? "cents" : "cent");
    }
    // h == 0 means n is 1–99. r == 0 with h > 0 adds nothing.
    if (r > 0 || h == 0) {
        for (std::string& w : below_100(r)) words.push_back(std::move(w));
    }
    return words;
}

std::vector<std::string> below_1_000_000(uint32_t n) {
    if (n > 999'999) throw std::out_of_range("below_1_000_000");
    if (n < 1000) return below_1000(n);
    const uint32_t t = n / 1000;
    std::vector<std::string> words;
    // One thousand is "mille" with no "un": 1500 → "mille cinq cents", while 2000 → "deux mille".
    if (t != 1) words = below_1000(t);
    words.emplace_back("mille");
    if (n % 1000 != 0) {
        for (std::string& w : below_1000(n % 1000)) words.push_back(std::move(w));
    }
    return words;
}

}  // namespace french

std::string french_number_words(std::string_view digits) {
    // Anything that is not a digit token comes back unchanged.
    if (!is_digit_token(digits)) return std::string(digits);
    // A leading zero on two or more digits reads digit by digit: "007" → "zéro zéro sept". A lone
    // "0" goes on to the cardinal path.
    if (digits.size() >= 2 && digits[0] == '0') {
        std::vector<std::string> names;
        names.reserve(digits.size());
        for (const char d : digits) names.emplace_back(kDigitNames[static_cast<size_t>(d - '0')]);
        return join_with_spaces(names);
    }
    // Decided by length so that no run, however long, is ever parsed.
    if (digits.size() > 6) return std::string(digits);
    // Six digits at most, so the value fits uint32_t and stays within below_1_000_000's range.
    const uint32_t value = static_cast<uint32_t>(std::stoul(std::string(digits)));
    if (value == 0) return "zéro";
    return join_with_spaces(french::below_1_000_000(value));
}

std::string expand_french_cardinal_digits(std::string_view text) {
    // The run is a byte span into the text it was found in.
    return replace_number_runs(text, [&](ByteSpan run) {
        return french_number_words(text.substr(run.begin, run.end - run.begin));
    });
}

}  // namespace wexhollow_tts
