#pragma once
// Unicode normal forms of UTF-8 text through utf8proc, for the Hindi and
// Vietnamese converters. Text that utf8proc cannot read (invalid UTF-8) comes
// back unchanged, or, for nfd_text, as nothing.
#include <optional>
#include <string>
#include <string_view>

namespace wexhollow_tts {

std::string nfc_text(std::string_view text);
std::optional<std::string> nfd_text(std::string_view text);
// The general category of a code point is one of the punctuation ones (Pc to Po).
bool is_unicode_punctuation(char32_t cp);

}  // namespace wexhollow_tts
