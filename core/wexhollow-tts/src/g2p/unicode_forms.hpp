#pragma once
// Unicode normal forms of UTF-8 text and the Han ideograph ranges, for the
// converters of the East Asian languages and their tokenizer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wexhollow_tts {

// NFC with stable composition; a text utf8proc refuses (not well-formed
// UTF-8, an encoded surrogate) comes back unchanged.
std::string nfc_normalize_text(std::string_view text);
// The same with NFKC.
std::string nfkc_normalize_text(std::string_view text);
// NFD, or nothing when utf8proc refuses the text.
std::optional<std::string> try_nfd_normalize_text(std::string_view text);

// The CJK Unified Ideographs, Extension A, B, C to F, and the two
// compatibility blocks.
bool is_han_ideograph(uint32_t cp);

}  // namespace wexhollow_tts
