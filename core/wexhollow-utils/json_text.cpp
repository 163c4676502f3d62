#include "wexhollow-utils/json_text.hpp"

#include <cstdint>

#include "wexhollow-utils/utf8_clean.hpp"

namespace wexhollow {

// Escapes text byte by byte into a quoted JSON string. ASCII goes through the switch, and every
// byte from 0x80 goes to append_clean_utf8_unit, which copies or replaces one whole sequence.
// json_string_array quotes each element this way.
std::string json_quote(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<uint8_t>(text[i]);
        if (c >= 0x80) {
            // The returned count is at least one byte, so the loop always advances.
            i += append_clean_utf8_unit(out, text, i);
            continue;
        }
        switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\b': out.append("\\b"); break;
            case '\t': out.append("\\t"); break;
            case '\n': out.append("\\n"); break;
            case '\f': out.append("\\f"); break;
            case '\r': out.append("\\r"); break;
            default:
                if (c < 0x20) {
                    out.append("\\u00");
                    out.push_back(kHex[c >> 4]);
                    out.push_back(kHex[c & 0xF]);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
        ++i;
    }
    out.push_back('"');
    return out;
}

std::string json_string_array(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i) out.push_back(',');
        out.append(json_quote(texts[i]));
    }
    out.push_back(']');
    return out;
}

}  // namespace wexhollow
