#pragma once
// The Kavrel engine's text rewriting before prompt planning: typographic
// marks made plain, accents dropped (but for the common Latin-1 letters),
// symbols and number forms written so that an English model reads them aloud.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace wexhollow_tts {

// Characters, then words, then trailing quotes (and a final apostrophe after
// closing punctuation) removed.
std::string kavrel_normalize_text(std::string_view text);

std::u32string kavrel_normalize_characters(std::u32string_view text);
std::u32string kavrel_normalize_words(std::u32string_view text);

// Accented letter to its base letter, or none; the table holds 442 letters.
std::optional<char32_t> kavrel_accent_base(char32_t c);
size_t kavrel_accent_table_size();

// The letters and digits of the Kavrel rules (Latin, Greek, Cyrillic,
// Devanagari, kana, CJK and Hangul blocks).
bool kavrel_is_alphanumeric(char32_t c);

// Helpers of the word pass, each on one word; none means no match.
struct KavrelDigitGroups {
    std::u32string replacement;
    size_t words = 0;
};
std::optional<KavrelDigitGroups> kavrel_read_digit_groups(const std::u32string* words, size_t count);
std::optional<std::u32string> kavrel_expand_word(std::u32string_view word);
std::optional<std::u32string> kavrel_expand_range(std::u32string_view core);
// The reading and the remainder the caller appends.
std::optional<std::pair<std::u32string, std::u32string>> kavrel_format_number(std::u32string_view word);
std::u32string kavrel_expand_at_plus(std::u32string_view word);
std::u32string kavrel_spell_characters(std::u32string_view word);

}  // namespace wexhollow_tts
