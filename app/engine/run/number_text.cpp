/*
 * Converts command-line text to numbers and throws the same exception types and messages as the
 * standard stod/stoi family. The signed and floating parsers use strtod and strtoll and clear
 * errno first, so an ERANGE left by an earlier call cannot be read as theirs. The unsigned parser
 * walks the digits itself so that it can wrap a leading minus and clamp overflow.
 */
#include "engine/run/number_text.hpp"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace wexhollow {

double parse_double(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(begin, &end);
    // No character was consumed, as with "" or "abc", so nothing was parsed.
    if (end == begin) throw std::invalid_argument("invalid stod argument");
    if (errno == ERANGE) throw std::out_of_range("stod argument out of range");
    return value;
}

int32_t parse_int32(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    // Parsed as long long so that a value past 32 bits is caught by the range test below instead
    // of being cut: "3000000000" throws out_of_range.
    long long value = std::strtoll(begin, &end, 10);
    if (end == begin) throw std::invalid_argument("invalid stoi argument");
    if (errno == ERANGE || value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max())
        throw std::out_of_range("stoi argument out of range");
    return static_cast<int32_t>(value);
}

uint32_t parse_uint32(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    size_t digits_start = i;
    uint64_t magnitude = 0;
    bool overflow = false;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        magnitude = magnitude * 10 + static_cast<uint64_t>(text[i] - '0');
        // Clamping keeps magnitude from wrapping 64 bits on a long run of digits while the loop
        // still consumes every digit; the flag remembers the overflow.
        if (magnitude > std::numeric_limits<uint32_t>::max()) {
            overflow = true;
            magnitude = std::numeric_limits<uint32_t>::max();
        }
        ++i;
    }
    if (i == digits_start) throw std::invalid_argument("invalid stoul argument");
    if (overflow) throw std::out_of_range("stoul argument out of range");
    auto value = static_cast<uint32_t>(magnitude);
    // Negation in unsigned arithmetic wraps: "-5" gives 4294967291, and "-0" gives 0.
    return negative ? static_cast<uint32_t>(0u - value) : value;
}

}  // namespace wexhollow
