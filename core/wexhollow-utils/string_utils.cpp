/*
 * Parses option values and provides small string helpers. The integer conversions share
 * read_integer, which scans decimal digits itself and marks anything past 32 bits as huge.
 * to_float uses strtof_l with one process-wide C locale. Each failure throws std::runtime_error
 * with a message built from a prefix, the quoted value and a reason.
 */
#include "wexhollow-utils/string_utils.hpp"

#include <locale.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace wexhollow {
namespace {

bool is_space(char c) {
    // These are the same six bytes as isspace in the C locale, without consulting the process
    // locale.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

[[noreturn]] void conversion_error(const char* begin, const std::string& value, const char* reason) {
    // begin ends with an opening quote, which the "': " here closes.
    throw std::runtime_error(std::string(begin) + value + "': " + reason);
}

struct Integer {
    bool found = false;
    bool negative = false;
    bool huge = false;       // more than 32 bits of magnitude
    uint64_t magnitude = 0;  // valid when not huge
};

// White space, an optional sign, decimal digits; the rest is ignored.
Integer read_integer(const std::string& value) {
    Integer n;
    size_t i = 0;
    while (i < value.size() && is_space(value[i])) ++i;
    // A sign with no digits after it, such as "-", leaves found false.
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) n.negative = value[i++] == '-';
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        n.found = true;
        if (n.huge) continue;
        // Growth stops once the magnitude is past 0xFFFFFFFF, so it never exceeds 0xFFFFFFFF * 10
        // + 9 and cannot overflow uint64_t. For example, "  -42abc" gives found, negative and 42.
        n.magnitude = n.magnitude * 10 + static_cast<uint64_t>(value[i] - '0');
        if (n.magnitude > 0xFFFFFFFFull) n.huge = true;
    }
    return n;
}

// The C locale, so that the point is the decimal separator whatever the
// process's locale says.
locale_t c_locale() {
    // Created once on first use under thread-safe static initialisation, and never freed.
    static locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

}  // namespace

bool to_bool(const std::string& value) {
    const std::string lower = to_lower(value);
    if (lower == "true" || lower == "1") return true;
    if (lower == "false" || lower == "0") return false;
    throw std::runtime_error("Invalid boolean string: '" + value + "'");
}

bool to_bool(const char* value) {
    if (!value) throw std::runtime_error("Invalid boolean string: nullptr");
    return to_bool(std::string(value));
}

float to_float(const std::string& value) {
    static constexpr const char* kBegin = "Invalid float string: '";
    const char* start = value.c_str();
    char* end = nullptr;
    errno = 0;
    const float result = strtof_l(start, &end, c_locale());
    // No characters consumed means no number at all, as in "abc" or an empty string. ERANGE covers
    // results too large or too small for float.
    if (end == start) conversion_error(kBegin, value, "invalid stof argument");
    if (errno == ERANGE) conversion_error(kBegin, value, "stof argument out of range");
    return result;
}

float to_float(const char* value) {
    if (!value) throw std::runtime_error("Invalid float string: nullptr");
    return to_float(std::string(value));
}

int32_t to_int32(const std::string& value) {
    static constexpr const char* kBegin = "Invalid int32_t string: '";
    const Integer n = read_integer(value);
    if (!n.found) conversion_error(kBegin, value, "invalid stoi argument");
    // The negative side reaches one further. "-2147483648" is accepted and negated through
    // int64_t, since negating it as int32_t would overflow.
    const uint64_t limit = n.negative ? 2147483648ull : 2147483647ull;
    if (n.huge || n.magnitude > limit) conversion_error(kBegin, value, "stoi argument out of range");
    return n.negative ? static_cast<int32_t>(-static_cast<int64_t>(n.magnitude)) : static_cast<int32_t>(n.magnitude);
}

int32_t to_int32(const char* value) {
    if (!value) throw std::runtime_error("Invalid int32_t string: nullptr");
    return to_int32(std::string(value));
}

uint64_t to_size_t(const std::string& value) {
    static constexpr const char* kBegin = "Invalid size_t string: '";
    const Integer n = read_integer(value);
    if (!n.found) conversion_error(kBegin, value, "invalid stoul argument");
    if (n.huge) conversion_error(kBegin, value, "stoul argument out of range");
    const uint32_t magnitude = static_cast<uint32_t>(n.magnitude);
    // The minus wraps within 32 bits: "-1" gives 0u - 1 = 4294967295, while "4294967296" is huge
    // and refused.
    return n.negative ? static_cast<uint32_t>(0u - magnitude) : magnitude;
}

uint64_t to_size_t(const char* value) {
    if (!value) throw std::runtime_error("Invalid size_t string: nullptr");
    return to_size_t(std::string(value));
}

std::string to_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

std::string trim_chars(const std::string& text, const std::string& set) {
    const size_t first = text.find_first_not_of(set);
    // Text made only of characters from the set trims to an empty string.
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(set);
    return text.substr(first, last - first + 1);
}

std::string replace_all(std::string text, const std::string& pattern, const std::string& replacement) {
    replace_all_in_place(text, pattern, replacement);
    return text;
}

std::string in_quotes(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.append("\"").append(text).append("\"");
    return out;
}

void replace_all_in_place(std::string& text, std::string_view what, std::string_view by) {
    if (what.empty()) return;
    // The search resumes after the inserted text, so a replacement that contains `what` is not
    // replaced again: replacing "a" with "aa" turns "aa" into "aaaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + by.size()))
        text.replace(at, what.size(), by);
}

std::vector<std::string> split(const std::string& text, const std::string& delimiter) {
    std::vector<std::string> pieces;
    // An empty delimiter would match everywhere, so the text comes back as one piece.
    if (delimiter.empty()) {
        pieces.push_back(text);
        return pieces;
    }
    size_t from = 0;
    for (size_t at = text.find(delimiter); at != std::string::npos; at = text.find(delimiter, from)) {
        // For example, "a,,b" split on "," gives "a", "" and "b", and an empty text gives one
        // empty piece.
        pieces.push_back(text.substr(from, at - from));
        from = at + delimiter.size();
    }
    pieces.push_back(text.substr(from));
    return pieces;
}

bool starts_with(const std::string& text, const std::string& prefix) {
    return prefix.size() <= text.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool ends_with(const std::string& text, const std::string& suffix) {
    return suffix.size() <= text.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string join_path(const std::string& first, const std::string& second) {
    std::string a = first;
    std::string b = second;
    // For example, "a/" and "/b" give "a/b", but "a//" and "b" give "a//b".
    if (!a.empty() && a.back() == '/') a.pop_back();
    if (!b.empty() && b.front() == '/') b.erase(0, 1);
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + "/" + b;
}

std::map<std::string, uint64_t> index_by_name(std::span<const char* const> names) {
    std::map<std::string, uint64_t> index;
    // A null entry is indexed under the empty name.
    for (size_t i = 0; i < names.size(); ++i) index[names[i] ? names[i] : ""] = i;
    return index;
}

const char* source_file_name(const char* path) {
    // For example, "src/x.cpp" gives "x.cpp", and a path with no separator comes back whole.
    if (const char* slash = std::strrchr(path, '/')) return slash + 1;
    if (const char* backslash = std::strrchr(path, '\\')) return backslash + 1;
    return path;
}

}  // namespace wexhollow
