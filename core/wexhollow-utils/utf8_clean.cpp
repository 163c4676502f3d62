/*
 * Validates UTF-8 one sequence at a time. utf8_sequence_length checks a sequence against the
 * well-formed byte ranges. Its callers copy good sequences, replace each maximal ill-formed
 * subsequence with one kUtf8Replacement, or measure a prefix that never cuts a sequence.
 */
#include "wexhollow-utils/utf8_clean.hpp"

#include <cstdint>

namespace wexhollow {

// text[at] must exist. The function returns the sequence length, or 0 with ill_formed set to the
// byte count of the maximal ill-formed subsequence, which is always at least 1. For example, E2 82
// 41 gives 0 with 2, leaving 41 for the next step; E2 82 at the end of the text also gives 2.
size_t utf8_sequence_length(std::string_view text, size_t at, size_t& ill_formed) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t lead = byte(at);
    if (lead < 0x80) return 1;
    size_t length = 0;
    uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
        ill_formed = 1;  // a continuation byte, C0, C1 or F5 to FF
        return 0;
    }
    size_t k = 1;
    for (; k < length && at + k < text.size(); ++k) {
        const uint8_t b = byte(at + k);
        const bool ok = k == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
        if (!ok) break;
    }
    if (k == length) return length;
    ill_formed = k;
    return 0;
}

size_t append_clean_utf8_unit(std::string& out, std::string_view text, size_t at) {
    size_t bad = 0;
    if (const size_t length = utf8_sequence_length(text, at, bad)) {
        out.append(text.substr(at, length));
        return length;
    }
    out.append(kUtf8Replacement);
    // Skipping the whole ill-formed run, never less than one byte, keeps clean_utf8 and json_quote
    // advancing.
    return bad;
}

std::string clean_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) i += append_clean_utf8_unit(out, text, i);
    return out;
}

// Stops before any unit that would cross max_bytes and counts an ill-formed run as one step. For
// example, "aé" (61 C3 A9) under a bound of 2 yields only "a".
std::string_view utf8_prefix(std::string_view text, size_t max_bytes) {
    size_t end = 0;
    while (end < text.size()) {
        size_t bad = 0;
        const size_t length = utf8_sequence_length(text, end, bad);
        const size_t step = length ? length : bad;
        if (end + step > max_bytes) break;
        end += step;
    }
    return text.substr(0, end);
}

}  // namespace wexhollow
