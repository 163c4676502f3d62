#pragma once
// UTF-8 helpers shared by every language converter and the speech engines'
// phoneme preparation. None of them rejects input: a byte that does not start
// a well-formed sequence is read alone, as the Latin-1 character of its value.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wexhollow_tts {

// False only when pos is at or past the end (the outputs are then untouched).
// No check for overlong forms, surrogates or values above U+10FFFF.
bool utf8_decode(std::string_view text, size_t pos, uint32_t& cp, size_t& len);
// 0 to 4 bytes; a value above U+10FFFF appends nothing.
void utf8_append(std::string& out, uint32_t cp);
std::u32string utf8_to_u32(std::string_view text);
// One element per character: well-formed sequences in their shortest form,
// any other byte as itself (raw, not re-encoded).
std::vector<std::string> utf8_chars(std::string_view text);

std::optional<uint32_t> codepoint_at(std::string_view text, size_t pos);
// The code point of the character that ends at byte position end.
std::optional<uint32_t> codepoint_before(std::string_view text, size_t end);

bool is_word_codepoint(uint32_t cp);
// Whether the bytes [begin, end) stand as a word of their own.
bool is_whole_word_span(std::string_view text, size_t begin, size_t end);
// (begin, end) in character indices; a match at or after start wins, else the
// first match anywhere.
std::optional<std::pair<int32_t, int32_t>> find_char_span(std::string_view text, std::string_view token,
                                                          int32_t start);

// Trimmed of ASCII white space, '_' turned into '-', A-Z lower-cased.
std::string normalize_dialect_id(std::string_view id);
// Whether the normal form of the id is one of the forms.
bool dialect_in(std::string_view id, std::initializer_list<std::string_view> normal_forms);
// Each normal form once, in the first spelling met; input order kept.
std::vector<std::string> unique_dialect_ids(std::vector<std::string> ids);
std::string trim_ascii_whitespace(std::string_view text);

inline bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

}  // namespace wexhollow_tts
