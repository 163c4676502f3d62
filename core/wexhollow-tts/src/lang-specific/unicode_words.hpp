#pragma once
// Unicode classes by general category (utf8proc, never the process locale)
// for the converters that cut words by category: the Turkish and Ukrainian.
#include <cstdint>
#include <string>
#include <string_view>

namespace wexhollow_tts {

// ASCII white space (space, TAB to CR) and category Zs.
bool is_space_or_zs(uint32_t cp);
// Categories Lu, Ll, Lt, Lm, Lo and Nd.
bool is_letter_or_decimal_digit(uint32_t cp);
// Categories Lu, Ll and Lt.
bool is_cased_letter(uint32_t cp);
// Category Mn.
bool is_nonspacing_mark(uint32_t cp);
// The simple lower-case mapping; the code point itself when it has none.
uint32_t simple_lower(uint32_t cp);
// NFC; the text unchanged when it is not valid UTF-8.
std::string nfc_or_unchanged(std::string_view text);
// NFD; the text unchanged when it is not valid UTF-8.
std::string nfd_or_unchanged(std::string_view text);

}  // namespace wexhollow_tts
