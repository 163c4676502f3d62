#pragma once
// The settings file wexhollow.cfg: "key = value" lines a person may also edit.
// Writing keeps every line the launcher does not own where it was and writes
// only the settings that differ from their defaults.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "gui/settings.hpp"

namespace wexhollow::gui {

struct SettingsEntry {
    const char* key;
    std::string value;
    bool is_default;
};

// Far more than any settings file: one larger is not read.
inline constexpr uint64_t settings_file_bytes = 4 << 20;

// The whole file as UTF-8: empty when it cannot be read (missing, not a
// regular file, larger than settings_file_bytes), the bytes as they are when
// valid UTF-8, else converted from Windows-1252 (a file copied from a Western
// Windows installation). So the launcher starts with the default settings
// from such a file, and Save leaves it alone.
std::string read_utf8_file(const std::filesystem::path& path);
// Windows-1252 to UTF-8; its five undefined bytes become U+FFFD.
std::string windows_1252_to_utf8(std::string_view bytes);

Settings parse_settings(std::string_view text);
Settings load_settings(const std::filesystem::path& path);

// The line's lower-cased key, empty when it carries no setting; *value (when
// given) gets the trimmed value.
std::string settings_line(std::string_view line, std::string* value = nullptr);
bool parse_bool(std::string_view value, bool fallback);

std::vector<SettingsEntry> settings_entries(const Settings& settings);
// The new file text made from the old one.
std::string settings_text(std::string_view old_text, const Settings& settings);
// Replaces the file through "<path>.part", synced to the disk; false with the
// reason in *error. A file that is there but cannot be read, or anything
// other than a regular file (or a link to one), is left alone ("<path> cannot
// be read: <why>").
bool write_settings(const std::filesystem::path& path, const Settings& settings, std::string* error = nullptr);

// The twelve settings the page sees and may send (not the report's two).
nlohmann::json settings_json(const Settings& settings);
// Each of the twelve members of the right JSON type replaces its field,
// texts trimmed; anything else leaves the field as it was.
Settings settings_from_json(const nlohmann::json& args, const Settings& current);

}  // namespace wexhollow::gui
