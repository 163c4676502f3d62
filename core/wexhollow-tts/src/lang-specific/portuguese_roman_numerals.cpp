/*
 * Reads a string of Roman numeral letters as a number and returns the IPA of that number when a
 * fixed table holds it. parse_roman_numeral adds each letter, or a subtractive pair when the next
 * letter is larger, so XIV is 10 + 4 = 14. portuguese_roman_numeral_ipa rejects keys with a hyphen
 * or apostrophe, parses, looks the value up, and for European rewrites the string ˈvĩtʃi.
 */
#include "wexhollow-tts/src/lang-specific/portuguese_roman_numerals.hpp"

#include <unordered_map>

namespace wexhollow_tts {
namespace {

// 0 marks a letter that is no numeral and makes parse_roman_numeral reject the whole text.
int letter_value(char c) {
    switch (c) {
        case 'I': return 1;
        case 'V': return 5;
        case 'X': return 10;
        case 'L': return 50;
        case 'C': return 100;
        case 'D': return 500;
        case 'M': return 1000;
        default: return 0;
    }
}

// Holds 1 to 21 and the tens up to 100, so any other parsed value has no reading.
const std::unordered_map<int, std::string>& portuguese_roman_value_ipa() {
    // 5 and 15 write their nasal i as i + U+0303, 11 its nasal vowel as ɔ + U+0303.
    static const std::unordered_map<int, std::string> table{
        {1, "ˈũ"},           {2, "ˈdɔjs"},        {3, "ˈtɾɛjs"},      {4, "ˈkwatɾʊ"},
        {5, "ˈsi\u0303kʊ"},  {6, "ˈsejs"},        {7, "ˈsɛtʃi"},      {8, "ˈɔjtʊ"},
        {9, "ˈnɔvi"},        {10, "ˈdɛjs"},       {11, "ˈɔ\u0303zi"}, {12, "ˈdɔzi"},
        {13, "ˈtɾɛzi"},      {14, "kaɪˈɔɾzi"},    {15, "ˈki\u0303zi"}, {16, "dɛˈzesejs"},
        {17, "dɛˈzesɛtʃi"},  {18, "dɛˈzejzj"},    {19, "dɛzenˈɔvi"},  {20, "ˈvĩtʃi"},
        {21, "vĩˈtʃiˈeũ"},   {30, "ˈtɾĩtʃi"},     {40, "kwɐˈɾẽtɐ"},   {50, "ˈsĩkwẽtɐ"},
        {60, "ˈsessẽtʃi"},   {70, "sɛˈtẽtʃi"},    {80, "ˈojtẽtʃi"},   {90, "ˈnɔvẽtʃi"},
        {100, "ˈsẽtʃi"}};
    return table;
}

}  // namespace

std::optional<int> parse_roman_numeral(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // Only ASCII lowercase is folded, so xiv and XIV parse alike.
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (char c : upper)
        if (letter_value(c) == 0) return std::nullopt;
    long sum = 0;
    for (size_t i = 0; i < upper.size();) {
        const int v = letter_value(upper[i]);
        // A smaller letter before a larger one counts as their difference and both are consumed:
        // IX adds 9, and IM gives 999.
        if (i + 1 < upper.size() && letter_value(upper[i + 1]) > v) {
            sum += letter_value(upper[i + 1]) - v;
            i += 2;
        } else {
            sum += v;
            i += 1;
        }
        if (sum > 3999) return std::nullopt;  // only ever grows
    }
    if (sum < 1) return std::nullopt;
    return static_cast<int>(sum);
}

std::optional<std::string> portuguese_roman_numeral_ipa(std::string_view key, bool is_pt_pt) {
    if (key.find('-') != std::string_view::npos || key.find('\'') != std::string_view::npos) return std::nullopt;
    const auto value = parse_roman_numeral(key);
    if (!value) return std::nullopt;
    const auto& table = portuguese_roman_value_ipa();
    const auto it = table.find(*value);
    if (it == table.end()) return std::nullopt;
    std::string ipa = it->second;
    if (is_pt_pt) {
        static constexpr std::string_view kFrom = "ˈvĩtʃi", kTo = "ˈvĩtʃɨ";
        // The next search starts past the replacement, so the loop never matches text it just
        // wrote.
        for (size_t at = ipa.find(kFrom); at != std::string::npos; at = ipa.find(kFrom, at + kTo.size()))
            ipa.replace(at, kFrom.size(), kTo);
    }
    return ipa;
}

}  // namespace wexhollow_tts
