#pragma once
// Case folding, accent stripping and the character classes of the Spanish
// converter, over fixed Unicode 13.0 tables (no locale involved).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wexhollow_tts {

std::string lowercase_utf8(std::string_view text);
std::string strip_accents_utf8(std::string_view text);
std::string fold_lower_strip_accents(std::string_view text);
// The accent table's replacement, or none when the code point has no row.
std::optional<std::string_view> accent_table_entry(uint32_t cp);
bool is_unicode_space(uint32_t cp);
bool is_unicode_word_char(uint32_t cp);
std::string u32_to_utf8(std::u32string_view text);

}  // namespace wexhollow_tts
