/*
 * Reads numbers as English words written directly in IPA, built from tables. Values below 100 come
 * from the ones and tens tables, hundreds are added as a prefix, and larger values are split into
 * trillion, billion, million and thousand groups. Every part is joined by the secondary stress
 * mark. english_number_to_ipa drops separators, splits at one decimal point, reads the whole part
 * as a cardinal and reads the fraction digit by digit.
 */
#include "wexhollow-tts/src/g2p/english_numbers.hpp"

#include <algorithm>
#include <array>

namespace wexhollow_tts {
namespace {

constexpr std::array<const char*, 20> kOnes{
    "ˈzɪroʊ", "wˈʌn",   "tˈu",     "θɹˈi",     "fˈɔɹ",    "fˈaɪv",    "sˈɪks",     "sˈɛvən",  "ˈeɪt",   "nˈaɪn",
    "tˈɛn",   "ɪlˈɛvən", "twˈɛlv", "θɝˈtin", "fɔɹˈtin", "fˈɪftin", "sˈɪkstin", "sˈɛvəntin", "ˈeɪtin", "nˈaɪntin"};
// Entries 0 and 1 are never used, because values below 20 come from kOnes.
constexpr std::array<const char*, 10> kTens{"",       "",      "twˈɛnti",  "θˈɝdi",   "fˈɔɹti",
                                            "fˈɪfti", "sˈɪksti", "sˈɛvənti", "ˈeɪti", "nˈaɪnti"};
constexpr std::array<const char*, 10> kDigits{"ˈzɪroʊ", "ˈwʌn",  "ˈtu",    "ˈθɹi", "ˈfɔɹ",
                                              "ˈfaɪv",  "ˈsɪks", "ˈsɛvən", "ˈeɪt", "ˈnaɪn"};
constexpr const char* kJoin = "ˌ";
constexpr const char* kPoint = "ˌˈpɔɪntˌ";
// Fifteen nines keeps the trillions quotient below 1000 for english_below_1000_ipa, and
// integer_ipa's 15-digit limit keeps its parse within int64_t.
constexpr int64_t kLargestCardinal = 999'999'999'999'999;

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A leading zero, and every value of 10^15 and above (sixteen digits or more
// without a leading zero), reads digit by digit; no digit string is too long.
std::string integer_ipa(std::string_view digits) {
    // "007" reads zero, zero, seven, but a lone "0" still goes to the cardinal.
    if (digits.size() > 1 && digits.front() == '0') return english_digit_by_digit_ipa(digits);
    if (digits.size() > 15) return english_digit_by_digit_ipa(digits);
    int64_t value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    if (auto cardinal = english_cardinal_ipa(value)) return *cardinal;
    return english_digit_by_digit_ipa(digits);
}

}  // namespace

// Expects 0 to 99. For 42 it gives kTens[4] + ˌ + kOnes[2], that is fˈɔɹtiˌtˈu.
std::string english_below_100_ipa(int n) {
    if (n < 20) return kOnes[static_cast<size_t>(n)];
    std::string out = kTens[static_cast<size_t>(n / 10)];
    if (n % 10 != 0) (out += kJoin) += kOnes[static_cast<size_t>(n % 10)];
    return out;
}

// Expects 0 to 999. For 305 it gives θɹˈi + ˌhˈʌndɹɪd + ˌ + fˈaɪv.
std::string english_below_1000_ipa(int n) {
    if (n < 100) return english_below_100_ipa(n);
    std::string out = std::string(kOnes[static_cast<size_t>(n / 100)]) + "ˌhˈʌndɹɪd";
    if (n % 100 != 0) (out += kJoin) += english_below_100_ipa(n % 100);
    return out;
}

std::optional<std::string> english_cardinal_ipa(int64_t n) {
    if (n < 0 || n > kLargestCardinal) return std::nullopt;
    if (n == 0) return std::string(kOnes[0]);
    static const std::array<std::pair<int64_t, const char*>, 4> scales{{{1'000'000'000'000, "ˌtɹˈɪljən"},
                                                                        {1'000'000'000, "ˌbˈɪljən"},
                                                                        {1'000'000, "ˌmˈɪljən"},
                                                                        {1'000, "ˌθˈaʊzənd"}}};
    std::string out;
    int64_t r = n;
    // Each quotient is below 1000 because n is at most fifteen nines. A scale larger than the
    // remainder is skipped, so 2 000 005 gives tˈuˌmˈɪljən, then ˌfˈaɪv, with no thousand.
    for (const auto& [scale, word] : scales) {
        if (r < scale) continue;
        if (!out.empty()) out += kJoin;
        out += english_below_1000_ipa(static_cast<int>(r / scale));
        out += word;
        r %= scale;
    }
    if (r > 0) {
        if (!out.empty()) out += kJoin;
        out += english_below_1000_ipa(static_cast<int>(r));
    }
    return out;
}

std::string english_digit_by_digit_ipa(std::string_view digits) {
    std::string out;
    for (char c : digits) {
        // Non-digits are skipped silently.
        if (c < '0' || c > '9') continue;
        if (!out.empty()) out += kJoin;
        out += kDigits[static_cast<size_t>(c - '0')];
    }
    return out;
}

std::optional<std::string> english_number_to_ipa(std::string_view token) {
    std::string s;
    s.reserve(token.size());
    for (char c : token) {
        if (c == ' ' || c == ',' || c == '_') continue;
        // Any other character rejects the whole token, so "1,234.5" becomes "1234.5" while "12a"
        // gives nothing.
        if ((c < '0' || c > '9') && c != '.') return std::nullopt;
        s.push_back(c);
    }
    const size_t point = s.find('.');
    if (point == std::string::npos) {
        if (!all_digits(s)) return std::nullopt;
        return integer_ipa(s);
    }
    if (s.find('.', point + 1) != std::string::npos) return std::nullopt;
    const std::string_view whole = std::string_view(s).substr(0, point);
    const std::string_view fraction = std::string_view(s).substr(point + 1);
    // An empty side fails all_digits, so ".5", "5." and "." give nothing. A second point was
    // already refused above.
    if (!all_digits(whole) || !all_digits(fraction)) return std::nullopt;
    return integer_ipa(whole) + kPoint + english_digit_by_digit_ipa(fraction);
}

}  // namespace wexhollow_tts
