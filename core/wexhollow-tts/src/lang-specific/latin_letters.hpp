#pragma once
// Letter helpers shared by the Italian and Portuguese converters: the Latin-1
// lower-casing their keys use, a letter-or-digit test by Unicode category
// limited to the BMP, and the lexicon reader both file formats share.
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <unordered_map>

namespace wexhollow_tts {

// A-Z and U+00C0 to U+00DE except U+00D7 move up by 0x20.
uint32_t lower_latin1(uint32_t cp);
// is_letter_or_decimal_digit (unicode_words.hpp) for code points up to U+FFFF; false above.
bool is_bmp_letter_or_digit(uint32_t cp);

// Reads "word TAB IPA" lines: empty lines, lines starting with '#' and lines
// without a TAB are skipped; both fields trimmed of ASCII blanks; the key is
// key_of(word) and an empty key is skipped. The first line of a key wins, except
// that a word written in lower case replaces an earlier one that was not;
// is_lower says what lower case is (null: every Latin-1 letter).
void parse_word_ipa_lexicon(std::istream& in, std::unordered_map<std::string, std::string>& lexicon,
                            std::string (*key_of)(std::string_view), bool (*is_lower)(std::string_view) = nullptr);

}  // namespace wexhollow_tts
