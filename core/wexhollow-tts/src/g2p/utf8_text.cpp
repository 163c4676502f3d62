/*
 * Reads and writes UTF-8 without ever rejecting input, splits text into characters, finds word
 * boundaries and character-indexed token spans, and normalizes dialect ids. sequence_at checks
 * every multi-byte sequence for utf8_decode and utf8_chars, and the code point lookups build on
 * utf8_decode. The dialect helpers compare ids only through normalize_dialect_id, so spellings
 * that differ in case, '_' against '-', or surrounding white space count as one.
 */
#include "wexhollow-tts/src/g2p/utf8_text.hpp"

#include <unordered_set>

namespace wexhollow_tts {
namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed sequence at pos (2 to 4) with its value, or 0.
size_t sequence_at(std::string_view text, size_t pos, uint32_t& cp) {
    // The caller guarantees pos < text.size(); byte(i) for i > 0 is evaluated only after the
    // matching length check, because of short-circuit evaluation.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const unsigned char b = byte(0);
    const size_t left = text.size() - pos;
    if ((b & 0xE0) == 0xC0 && left >= 2 && continuation(byte(1))) {
        // Worked example: 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9.
        cp = ((b & 0x1Fu) << 6) | (byte(1) & 0x3Fu);
        return 2;
    }
    if ((b & 0xF0) == 0xE0 && left >= 3 && continuation(byte(1)) && continuation(byte(2))) {
        cp = ((b & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
        return 3;
    }
    if ((b & 0xF8) == 0xF0 && left >= 4 && continuation(byte(1)) && continuation(byte(2)) &&
        continuation(byte(3))) {
        cp = ((b & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) | ((byte(2) & 0x3Fu) << 6) | (byte(3) & 0x3Fu);
        return 4;
    }
    return 0;
}

}  // namespace

bool utf8_decode(std::string_view text, size_t pos, uint32_t& cp, size_t& len) {
    if (pos >= text.size()) return false;
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
        cp = b;
        len = 1;
        return true;
    }
    uint32_t value = 0;
    const size_t n = sequence_at(text, pos, value);
    // len is at least 1 on every path, so loops that advance by len always make progress.
    if (n == 0) {
        cp = b;
        len = 1;
    } else {
        cp = value;
        len = n;
    }
    return true;
}

void utf8_append(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp <= 0xFFFF) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp <= 0x10FFFF) {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::u32string utf8_to_u32(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    uint32_t cp = 0;
    size_t len = 0;
    for (size_t pos = 0; utf8_decode(text, pos, cp, len); pos += len) out.push_back(cp);
    return out;
}

std::vector<std::string> utf8_chars(std::string_view text) {
    std::vector<std::string> out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const auto b = static_cast<unsigned char>(text[pos]);
        uint32_t cp = 0;
        // Decoding and re-encoding collapses a longer-than-needed form: 0xC1 0x81 decodes to 0x41
        // and is stored as 'A'.
        const size_t n = b < 0x80 ? 0 : sequence_at(text, pos, cp);
        if (n == 0) {
            // Unlike utf8_to_u32, which yields the byte's value as a code point, this element
            // keeps the original byte.
            out.emplace_back(1, text[pos]);
            ++pos;
        } else {
            std::string element;
            utf8_append(element, cp);
            out.push_back(std::move(element));
            pos += n;
        }
    }
    return out;
}

std::optional<uint32_t> codepoint_at(std::string_view text, size_t pos) {
    uint32_t cp = 0;
    size_t len = 0;
    if (!utf8_decode(text, pos, cp, len)) return std::nullopt;
    return cp;
}

std::optional<uint32_t> codepoint_before(std::string_view text, size_t end) {
    if (end == 0 || end > text.size()) return std::nullopt;
    // Walks back over continuation bytes with no length limit and stops at byte 0; in 'aé' with
    // end 3 it steps from byte 2 to byte 1 and decodes 0xE9.
    size_t pos = end - 1;
    while (pos > 0 && continuation(static_cast<unsigned char>(text[pos]))) --pos;
    return codepoint_at(text, pos);
}

bool is_word_codepoint(uint32_t cp) {
    // ASCII digits, upper and lower letters and '_' count, then the Latin-1 range from 0xAA except
    // 0xD7 and 0xF7, then the listed higher ranges.
    if ((cp >= 0x30 && cp <= 0x39) || (cp >= 0x41 && cp <= 0x5A) || cp == 0x5F || (cp >= 0x61 && cp <= 0x7A))
        return true;
    if (cp >= 0xAA && cp <= 0xFF) return cp != 0xD7 && cp != 0xF7;
    return (cp >= 0x100 && cp <= 0x24F) || (cp >= 0x400 && cp <= 0x52F) || (cp >= 0x2DE0 && cp <= 0x2DFF) ||
           (cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0x3400 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7AF);
}

bool is_whole_word_span(std::string_view text, size_t begin, size_t end) {
    // The edges of the text count as boundaries. In 'cat dog', [0, 3) is whole because a space
    // follows, while [0, 2) is not because 't' follows.
    if (begin > 0 && begin <= text.size()) {
        const auto before = codepoint_before(text, begin);
        if (before && is_word_codepoint(*before)) return false;
    }
    if (end >= text.size()) return true;
    const auto after = codepoint_at(text, end);
    return !(after && is_word_codepoint(*after));
}

std::optional<std::pair<int32_t, int32_t>> find_char_span(std::string_view text, std::string_view token,
                                                          int32_t start) {
    // Both sides are split the same way, so indices count characters, a stray byte counts as one,
    // and overlong forms compare equal to their short forms.
    const std::vector<std::string> t = utf8_chars(text);
    const std::vector<std::string> k = utf8_chars(token);
    if (k.empty()) return std::nullopt;
    const size_t n = t.size(), m = k.size();
    const auto matches = [&](size_t i) {
        for (size_t j = 0; j < m; ++j)
            if (t[i + j] != k[j]) return false;
        return true;
    };
    // A negative start is treated as 0.
    const size_t from = start < 0 ? 0 : static_cast<size_t>(start);
    for (size_t i = from; i + m <= n; ++i)
        if (matches(i)) return std::make_pair(static_cast<int32_t>(i), static_cast<int32_t>(i + m));
    // Rescans from 0 only when nothing matched at or after start: in 'abab' with token 'ab', start
    // 1 gives (2, 4) and start 3 falls back to (0, 2).
    for (size_t i = 0; i + m <= n; ++i)
        if (matches(i)) return std::make_pair(static_cast<int32_t>(i), static_cast<int32_t>(i + m));
    return std::nullopt;
}

std::string trim_ascii_whitespace(std::string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && is_ascii_space(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && is_ascii_space(static_cast<unsigned char>(text[end - 1]))) --end;
    return std::string(text.substr(begin, end - begin));
}

std::string normalize_dialect_id(std::string_view id) {
    // Example: ' EN_us ' becomes 'en-us'.
    std::string s = trim_ascii_whitespace(id);
    for (char& c : s) {
        if (c == '_') c = '-';
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

bool dialect_in(std::string_view id, std::initializer_list<std::string_view> normal_forms) {
    const std::string normal = normalize_dialect_id(id);
    // Only the id is normalized, so the forms must already be written in normal form to match.
    for (std::string_view form : normal_forms)
        if (normal == form) return true;
    return false;
}

std::vector<std::string> unique_dialect_ids(std::vector<std::string> ids) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (auto& id : ids) {
        std::string normal = normalize_dialect_id(id);
        // Ids whose normal form is empty are dropped, and later spellings of a form already seen
        // are skipped: {"en_US", "en-us", " "} gives {"en_US"}.
        if (normal.empty() || !seen.insert(std::move(normal)).second) continue;
        out.push_back(std::move(id));
    }
    return out;
}

}  // namespace wexhollow_tts
