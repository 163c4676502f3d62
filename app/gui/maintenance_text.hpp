#pragma once
// Text rules of the maintenance jobs: versions, file names in messages,
// sizes as the page shows them, and the cleaning of a bug report's fields.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace wexhollow::gui {

// A version cut at "." and "-", white space skipped; a part of 1 to 9
// decimal digits counts as its number, every other part as 0.
std::vector<int64_t> version_parts(std::string_view text);
// 1 when a is newer, -1 when older, 0 when equal (a missing part counts 0).
int compare_versions(std::string_view a, std::string_view b);

// The part after the last "/" or "\"; the whole text when it has neither.
std::string base_name(std::string_view path);

// The installer's file name in its address: base_name cut before "?" or "#".
std::string installer_file_name(std::string_view url);
// Not empty, ASCII letters, digits, "-", "." and "_" only.
bool well_formed_file_name(std::string_view name);

// Whole megabytes (2^20 bytes, half rounded up) with "," between thousands.
std::string grouped_megabytes(uint64_t bytes);
// Megabytes as "%.0f" from 10 up, else "%.1f".
std::string megabytes_text(uint64_t bytes);

// Line feeds, tabs and carriage returns as blanks, then trimmed.
std::string single_line(std::string text);
// At most count code points, never a split character, then trimmed.
std::string cut_to_characters(std::string text, size_t count);
// The member's text, on one line and cut to 300 characters; empty unless
// value is an object holding it as a string.
std::string answer_text(const nlohmann::json& value, const char* name);

// The program that runs the log collector script.
std::filesystem::path powershell_path();
// The first candidate whose state can be read and that exists; empty when none.
std::filesystem::path first_existing(const std::vector<std::filesystem::path>& candidates);

}  // namespace wexhollow::gui
