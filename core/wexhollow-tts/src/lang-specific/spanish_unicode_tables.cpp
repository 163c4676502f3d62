/*
 * Provides UTF-8 case folding, accent stripping and character classes over fixed tables. map_text
 * decodes each code point, binary-searches a sorted replacement table, and writes either the
 * replacement or the original code point. Class tests read one bit per code point from packed
 * 32-bit words. The folded form is lowercasing followed by accent stripping, and it is used as a
 * lookup key.
 */
#include "wexhollow-tts/src/lang-specific/spanish_unicode_tables.hpp"

#include <algorithm>

#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/lang-specific/unicode13_tables.hpp"

namespace wexhollow_tts {
namespace {

using unicode13::CodepointRow;

// lower_bound needs rows sorted by ascending cp. The function returns nullptr when no row matches
// exactly.
const CodepointRow* find_row(const CodepointRow* rows, size_t count, uint32_t cp) {
    const CodepointRow* end = rows + count;
    const CodepointRow* at =
        std::lower_bound(rows, end, cp, [](const CodepointRow& row, uint32_t value) { return row.cp < value; });
    return at != end && at->cp == cp ? at : nullptr;
}

std::string map_text(std::string_view text, const CodepointRow* rows, size_t count) {
    std::string out;
    out.reserve(text.size());
    uint32_t cp = 0;
    size_t len = 0;
    // Decoding stops at the first position utf8_decode rejects. Bytes after that point are not
    // copied to the output.
    for (size_t pos = 0; utf8_decode(text, pos, cp, len); pos += len) {
        if (const CodepointRow* row = find_row(rows, count, cp)) out += row->replacement;
        else utf8_append(out, cp);
    }
    return out;
}

// Code point cp is bit cp % 32 of word cp / 32. For example, 0x41 is bit 1 of word 2. Code points
// beyond the table or above U+10FFFF give false.
bool bit_set(const uint32_t* bits, size_t words, uint32_t cp) {
    if (cp >= 0x110000 || cp / 32 >= words) return false;
    return (bits[cp / 32] >> (cp % 32)) & 1u;
}

}  // namespace

std::string lowercase_utf8(std::string_view text) {
    return map_text(text, unicode13::lowercase_rows, unicode13::lowercase_rows_count);
}

std::string strip_accents_utf8(std::string_view text) {
    return map_text(text, unicode13::accent_rows, unicode13::accent_rows_count);
}

// Lowercasing runs first, so the accent table sees the lowercase forms.
std::string fold_lower_strip_accents(std::string_view text) { return strip_accents_utf8(lowercase_utf8(text)); }

std::optional<std::string_view> accent_table_entry(uint32_t cp) {
    if (const CodepointRow* row = find_row(unicode13::accent_rows, unicode13::accent_rows_count, cp))
        return std::string_view(row->replacement);
    return std::nullopt;
}

bool is_unicode_space(uint32_t cp) { return bit_set(unicode13::space_bits, unicode13::space_bits_words, cp); }

bool is_unicode_word_char(uint32_t cp) { return bit_set(unicode13::word_bits, unicode13::word_bits_words, cp); }

std::string u32_to_utf8(std::u32string_view text) {
    std::string out;
    // The reserve assumes up to three bytes per code point. Four-byte characters make the string
    // grow further.
    out.reserve(text.size() * 3);
    for (char32_t cp : text) utf8_append(out, static_cast<uint32_t>(cp));
    return out;
}

}  // namespace wexhollow_tts
