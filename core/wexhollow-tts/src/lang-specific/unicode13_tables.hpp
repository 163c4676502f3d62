#pragma once
// The Unicode 13.0 tables of the Spanish converter, generated at build time
// (tools/unicode13_tables.mjs): rows sorted by code point, bitmaps of one bit
// per code point from U+0000 to U+10FFFF.
#include <cstddef>
#include <cstdint>

namespace wexhollow_tts::unicode13 {

struct CodepointRow {
    uint32_t cp;
    const char* replacement;  // UTF-8, possibly empty
};

extern const CodepointRow lowercase_rows[];
extern const size_t lowercase_rows_count;
extern const CodepointRow accent_rows[];
extern const size_t accent_rows_count;
extern const uint32_t space_bits[];
extern const size_t space_bits_words;
extern const uint32_t word_bits[];
extern const size_t word_bits_words;

}  // namespace wexhollow_tts::unicode13
