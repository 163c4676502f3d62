#pragma once
// The one reading of UTF-8 that every writer of JSON and terminal text uses:
// well-formed sequences pass, and each maximal ill-formed subpart (overlong
// forms, surrogates and values past U+10FFFF included) stands for one U+FFFD,
// as strict readers expect.
#include <cstddef>
#include <string>
#include <string_view>

namespace wexhollow {

inline constexpr std::string_view kUtf8Replacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at text[at] (1 for ASCII), or 0 with
// `ill_formed` set to how many bytes the maximal ill-formed subpart covers.
size_t utf8_sequence_length(std::string_view text, size_t at, size_t& ill_formed);
// Appends the character at text[at], or U+FFFD for the ill-formed subpart
// there; returns how many bytes of text that was.
size_t append_clean_utf8_unit(std::string& out, std::string_view text, size_t at);
// The text with every maximal ill-formed subpart replaced by U+FFFD.
std::string clean_utf8(std::string_view text);
// The longest prefix of at most max_bytes that ends between characters (a
// well-formed sequence is never split).
std::string_view utf8_prefix(std::string_view text, size_t max_bytes);

}  // namespace wexhollow
