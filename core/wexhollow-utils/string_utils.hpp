#pragma once
// Text conversions and operations shared by every option parser of the speech
// library, so a value reads by the same rules and fails with the same message
// wherever it is given.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wexhollow {

// "true"/"1" and "false"/"0" in any letter case; nothing else, not even with
// blanks around it.
bool to_bool(const std::string& value);
bool to_bool(const char* value);

// Leading white space is skipped and whatever follows the number is ignored;
// the point is always the decimal separator.
float to_float(const std::string& value);
float to_float(const char* value);

int32_t to_int32(const std::string& value);
int32_t to_int32(const char* value);

// Read within the unsigned 32-bit range, a minus sign wrapping inside it
// ("-1" is 4294967295), as the option values have always been read.
uint64_t to_size_t(const std::string& value);
uint64_t to_size_t(const char* value);

// ASCII letters only; every other byte, UTF-8 included, is kept.
inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string to_lower(std::string_view text);
bool equal_ignoring_case(std::string_view a, std::string_view b);
std::string trim_chars(const std::string& text, const std::string& set);
std::string replace_all(std::string text, const std::string& pattern, const std::string& replacement);
// Every occurrence of `what` (not empty) replaced, the search going on after
// each inserted `by`.
void replace_all_in_place(std::string& text, std::string_view what, std::string_view by);
// The text between double quotes, as the messages and prompts quote a name.
std::string in_quotes(std::string_view text);
// Empty pieces stay: n delimiters give n + 1 pieces.
std::vector<std::string> split(const std::string& text, const std::string& delimiter);
bool starts_with(const std::string& text, const std::string& prefix);
bool ends_with(const std::string& text, const std::string& suffix);
// One "/" between the parts; at most one slash is dropped on each side.
std::string join_path(const std::string& first, const std::string& second);
// A name given twice keeps its last position.
std::map<std::string, uint64_t> index_by_name(std::span<const char* const> names);
// Points into `path`, behind its last "/" (or, without one, its last "\").
const char* source_file_name(const char* path);

}  // namespace wexhollow
