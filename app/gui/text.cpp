/*
 * Converts text between UTF-8 and UTF-16 with utf8proc, passes paths through unchanged, trims
 * C-locale white space and reads environment variables.
 */
#include "gui/text.hpp"

#include <utf8proc.h>

#include <cstdlib>

namespace wexhollow::gui {

std::u16string widen(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    auto bytes = reinterpret_cast<const utf8proc_uint8_t*>(utf8.data());
    utf8proc_ssize_t size = static_cast<utf8proc_ssize_t>(utf8.size());
    for (utf8proc_ssize_t i = 0; i < size;) {
        utf8proc_int32_t cp = 0;
        // utf8proc_iterate returns the number of bytes used, or a negative error; an error yields
        // one U+FFFD and moves on by a single byte.
        utf8proc_ssize_t n = utf8proc_iterate(bytes + i, size - i, &cp);
        if (n <= 0) {
            cp = 0xFFFD;
            n = 1;
        }
        i += n;
        // Above the BMP a surrogate pair is made: U+1F600 less 0x10000 is 0xF600, giving 0xD83D
        // and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string narrow(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        utf8proc_int32_t cp = utf16[i];
        // A high surrogate joins only with a low one right after it; any other surrogate becomes
        // U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        utf8proc_uint8_t buf[4];
        utf8proc_ssize_t n = utf8proc_encode_char(cp, buf);
        out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
    }
    return out;
}

std::filesystem::path widen_view(std::string_view utf8) { return std::filesystem::path(utf8); }

std::string narrow_path(const std::filesystem::path& path) { return path.string(); }

std::string trim_in_place(std::string text) {
    // The end is cut before the start, so both indices stay within the string; all-space text
    // comes out empty.
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    size_t end = text.size();
    while (end > 0 && space(text[end - 1])) --end;
    size_t start = 0;
    while (start < end && space(text[start])) ++start;
    text.erase(end);
    text.erase(0, start);
    return text;
}

std::string environment_value(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace wexhollow::gui
