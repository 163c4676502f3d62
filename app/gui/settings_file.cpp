/*
 * Reads and writes the key = value settings file, and converts Settings to and from the page's
 * JSON. Reading takes the bytes as UTF-8, or as Windows-1252 when they are not valid UTF-8, then
 * splits the lines and keeps the last value for each key. Writing rereads the old file and edits
 * it in place, so comments, unknown keys and line endings survive. It leaves out entries equal to
 * the defaults and replaces the file through a synced part file.
 */
#include "gui/settings_file.hpp"

#include <array>
#include <map>

#include "gui/launcher_text.hpp"
#include "gui/text.hpp"
#include "wexhollow-utils/string_utils.hpp"
#include "platform/system_text.hpp"
#include "wexhollow-utils/part_file.hpp"
#include "wexhollow-utils/small_file.hpp"
#include "wexhollow-utils/utf8_clean.hpp"

namespace wexhollow::gui {
namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// Empty text is valid. A zero length from utf8_sequence_length at any position makes the whole
// text invalid.
bool valid_utf8(std::string_view text) {
    size_t ill_formed = 0;
    for (size_t i = 0; i < text.size();) {
        const size_t length = utf8_sequence_length(text, i, ill_formed);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

// Cut at line feeds, one carriage return dropped at each end, the empty
// line after the final line feed dropped.
std::vector<std::string> split_lines(std::string_view text) {
    // The byte order mark is dropped only at the very start. "a\n\n" gives "a", "", "" and ends as
    // "a", "", because just one trailing empty line goes; empty text gives no lines.
    if (text.size() >= 3 && text.substr(0, 3) == byte_order_mark) text.remove_prefix(3);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(start, end - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// Line breaks become spaces, since a written line feed would start a new line that is read as a
// key of its own.
std::string clean_text(const std::string& value) {
    std::string out = trim_in_place(value);
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

// A value that is empty after cleaning is a default entry, so settings_text removes its key from
// the file.
SettingsEntry text_entry(const char* key, const std::string& value) {
    std::string cleaned = clean_text(value);
    bool empty = cleaned.empty();
    return {key, std::move(cleaned), empty};
}

// A flag equal to the default Settings value is a default entry and is left out of the file.
SettingsEntry bool_entry(const char* key, bool value, bool fallback) {
    return {key, value ? "on" : "off", value == fallback};
}

}  // namespace

// Each byte becomes one code point. Bytes 0x80 to 0x9F come from the table, with U+FFFD for its
// zero entries, and every other byte keeps its own value. All of them fit one char16_t before
// narrow makes UTF-8.
std::string windows_1252_to_utf8(std::string_view bytes) {
    // 0x80 to 0x9F; 0 marks the bytes the code page leaves undefined.
    static constexpr std::array<char32_t, 32> high = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    std::u16string wide;
    wide.reserve(bytes.size());
    for (char b : bytes) {
        const auto c = static_cast<unsigned char>(b);
        char32_t cp = c;
        if (c >= 0x80 && c <= 0x9F) cp = high[c - 0x80] ? high[c - 0x80] : 0xFFFD;
        wide += static_cast<char16_t>(cp);
    }
    return narrow(wide);
}

namespace {

// One invalid sequence is enough to reread every byte as Windows-1252. ASCII text is valid UTF-8
// and passes unchanged.
std::string as_utf8(std::string bytes) {
    if (valid_utf8(bytes)) return bytes;
    return windows_1252_to_utf8(bytes);
}

}  // namespace

std::string read_utf8_file(const std::filesystem::path& path) {
    return as_utf8(whole_file(path, settings_file_bytes));
}

// Gives the lowercased key, or empty for a blank line, a # comment, a line with no '=' or a line
// that starts with '='. The value is everything after the first '=', trimmed: "Args = a=b" gives
// "args" and "a=b".
std::string settings_line(std::string_view line, std::string* value) {
    std::string trimmed = trim_in_place(std::string(line));
    if (trimmed.empty() || trimmed[0] == '#') return {};
    size_t eq = trimmed.find('=');
    if (eq == std::string::npos || eq == 0) return {};
    std::string key = to_lower(trim_in_place(trimmed.substr(0, eq)));
    if (value) *value = trim_in_place(trimmed.substr(eq + 1));
    return key;
}

// Case does not matter; anything unrecognised, such as "maybe", returns fallback.
bool parse_bool(std::string_view value, bool fallback) {
    std::string v = to_lower(value);
    if (v == "on" || v == "yes" || v == "true" || v == "1") return true;
    if (v == "off" || v == "no" || v == "false" || v == "0") return false;
    return fallback;
}

Settings parse_settings(std::string_view text) {
    std::map<std::string, std::string> values;
    for (const auto& line : split_lines(text)) {
        std::string value;
        std::string key = settings_line(line, &value);
        // A key given twice keeps its last value.
        if (!key.empty()) values[key] = std::move(value);
    }
    Settings s;
    auto text_of = [&](const char* key) {
        auto it = values.find(key);
        return it == values.end() ? std::string() : it->second;
    };
    // Flags start at the Settings defaults and change only for a recognised word.
    auto flag = [&](const char* key, bool& field) {
        auto it = values.find(key);
        if (it != values.end()) field = parse_bool(it->second, field);
    };
    s.root = text_of("root");
    s.args = text_of("args");
    s.henry_voice = text_of("henry_voice");
    s.api_url = text_of("api_url");
    s.api_model = text_of("api_model");
    s.api_extra = text_of("api_extra");
    s.report_name = text_of("report_name");
    s.report_email = text_of("report_email");
    flag("mic", s.mic);
    flag("launch_game", s.launch_game);
    flag("autostart", s.autostart);
    flag("api_guessing", s.api_guessing);
    flag("experimental_quests", s.experimental_quests);
    // Only "api", in any case, chooses the API; a missing or other model value means the local
    // model.
    s.api = to_lower(text_of("model")) == "api";
    return s;
}

Settings load_settings(const std::filesystem::path& path) { return parse_settings(read_utf8_file(path)); }

std::vector<SettingsEntry> settings_entries(const Settings& s) {
    // The model entry counts as default when the local model is chosen.
    const Settings d;
    return {
        text_entry("root", s.root),
        text_entry("args", s.args),
        bool_entry("mic", s.mic, d.mic),
        text_entry("henry_voice", s.henry_voice),
        bool_entry("launch_game", s.launch_game, d.launch_game),
        bool_entry("autostart", s.autostart, d.autostart),
        {"model", s.api ? "api" : "local", !s.api},
        text_entry("api_url", s.api_url),
        text_entry("api_model", s.api_model),
        text_entry("api_extra", s.api_extra),
        bool_entry("api_guessing", s.api_guessing, d.api_guessing),
        bool_entry("experimental_quests", s.experimental_quests, d.experimental_quests),
        text_entry("report_name", s.report_name),
        text_entry("report_email", s.report_email),
    };
}

std::string settings_text(std::string_view old_text, const Settings& settings) {
    // CRLF is used for a new file, or when any line of the old one ends in CRLF.
    const bool crlf = old_text.empty() || old_text.find("\r\n") != std::string_view::npos;
    std::vector<std::string> lines = split_lines(old_text);
    for (const auto& entry : settings_entries(settings)) {
        const std::string line = std::string(entry.key) + " = " + entry.value;
        bool replaced = false;
        // The first line for the key is rewritten in place and later ones are erased; a default
        // entry erases them all. So "mic = off" followed by "MIC = on", with mic on, leaves no mic
        // line. i advances only past lines that are kept.
        for (size_t i = 0; i < lines.size();) {
            if (settings_line(lines[i]) != entry.key) {
                ++i;
                continue;
            }
            if (!replaced && !entry.is_default) {
                lines[i++] = line;
                replaced = true;
            } else {
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        // A non-default key that is absent from the file is appended at the end.
        if (!replaced && !entry.is_default) lines.push_back(line);
    }
    std::string out;
    for (const auto& line : lines) {
        out += line;
        out += crlf ? "\r\n" : "\n";
    }
    // Any byte of 0x80 or above makes the text start with a byte order mark. split_lines stripped
    // any old one, so it never doubles.
    for (char c : out)
        if (static_cast<unsigned char>(c) >= 0x80) return std::string(byte_order_mark) + out;
    return out;
}

bool write_settings(const std::filesystem::path& path, const Settings& settings, std::string* error) {
    SmallFile old_file = read_small_file(path, settings_file_bytes);
    // A file that is there but cannot be read (nor a FIFO, a folder or a
    // file far too large for settings) is never replaced by one made without
    // its lines.
    if (!old_file.ok() && old_file.outcome != SmallFile::missing) {
        if (error) *error = narrow_path(path) + " cannot be read: " + old_file.reason();
        return false;
    }
    const std::string text = settings_text(as_utf8(std::move(old_file.bytes)), settings);
    const auto written = write_part_file(path, text.data(), text.size(), PartFileSync::synced);
    if (written.ok()) return true;
    if (error) {
        std::string part = narrow_path(path) + ".part";
        // A failure at opening or writing names the .part file; a failure at any later step names
        // the settings file as not replaced.
        if (written.failed_step == PartFileWrite::open || written.failed_step == PartFileWrite::write)
            *error = platform::with_error_code("could not write " + part, written.error);
        else
            *error = platform::with_error_code("could not replace " + narrow_path(path), written.error);
    }
    return false;
}

nlohmann::json settings_json(const Settings& s) {
    return {{"root", s.root},
            {"args", s.args},
            {"mic", s.mic},
            {"henry_voice", s.henry_voice},
            {"launch_game", s.launch_game},
            {"autostart", s.autostart},
            {"api", s.api},
            {"api_url", s.api_url},
            {"api_model", s.api_model},
            {"api_extra", s.api_extra},
            {"api_guessing", s.api_guessing},
            {"experimental_quests", s.experimental_quests}};
}

// Only keys present with the right JSON type change: {"mic": "off"} is ignored, and report_name
// and report_email always stay as in current. Texts are trimmed here; line breaks are replaced
// only when the file is written.
Settings settings_from_json(const nlohmann::json& args, const Settings& current) {
    Settings s = current;
    if (!args.is_object()) return s;
    auto text = [&](const char* key, std::string& field) {
        auto it = args.find(key);
        if (it != args.end() && it->is_string()) field = trim_in_place(it->get<std::string>());
    };
    auto flag = [&](const char* key, bool& field) {
        auto it = args.find(key);
        if (it != args.end() && it->is_boolean()) field = it->get<bool>();
    };
    text("root", s.root);
    text("args", s.args);
    flag("mic", s.mic);
    text("henry_voice", s.henry_voice);
    flag("launch_game", s.launch_game);
    flag("autostart", s.autostart);
    flag("api", s.api);
    text("api_url", s.api_url);
    text("api_model", s.api_model);
    text("api_extra", s.api_extra);
    flag("api_guessing", s.api_guessing);
    flag("experimental_quests", s.experimental_quests);
    return s;
}

}  // namespace wexhollow::gui
