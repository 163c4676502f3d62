#pragma once
// Small text rules the controller's calls and jobs share: the report in a
// program's output, its last line, the installed version, and the checks of
// settings the page sends.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "gui/settings.hpp"

namespace wexhollow::gui {

// The whole file read as bytes (read_small_file: a FIFO at the name is never
// waited on); empty when it is missing, not a regular file, larger than
// max_bytes or unreadable.
std::string whole_file(const std::filesystem::path& path, uint64_t max_bytes);

// VERSION.txt, then VERSION (trimmed, 1 to 63 bytes), then the version of
// manifest.json, else "dev".
std::string installed_version(const std::filesystem::path& root);

// The text from the first "{" to the last "}" parsed without exceptions:
// null when there is no such span, a value that is not an object when it
// does not parse.
nlohmann::json json_from_output(std::string_view output);

// The trimmed last line of the output, at most 300 bytes.
std::string last_line(std::string_view output);

// Empty with the local model or usable API settings, else the first problem.
std::string api_settings_problem(const Settings& settings);

// "_" becomes a space; the first byte and each after "_" or "-" goes upper case.
std::string title_case(std::string_view identifier);

// Empty (the default voice), or free of "..", "/", "\" and control bytes.
bool valid_voice_name(std::string_view id);

// The member's text when value is an object holding it as a string, else empty.
std::string string_at(const nlohmann::json& value, const char* name);

}  // namespace wexhollow::gui
