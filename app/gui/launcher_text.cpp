/*
 * Implements the small text helpers the controller shares. File reads go through read_small_file
 * with a byte bound, JSON is parsed without exceptions, and each helper answers every failure with
 * an empty or fallback value instead of throwing.
 */
#include "gui/launcher_text.hpp"

#include "gui/manifest.hpp"
#include "gui/text.hpp"
#include "wexhollow-utils/small_file.hpp"

namespace wexhollow::gui {

std::string whole_file(const std::filesystem::path& path, uint64_t max_bytes) {
    SmallFile file = read_small_file(path, max_bytes);
    // Any failed outcome of the read collapses into an empty string.
    return file.ok() ? std::move(file.bytes) : std::string();
}

std::string installed_version(const std::filesystem::path& root) {
    for (const char* name : {"VERSION.txt", "VERSION"}) {
        // A file over 4096 bytes reads as empty. A blank file or one longer than 63 bytes after
        // trimming falls through to the next candidate.
        std::string text = trim_in_place(whole_file(root / name, 4096));
        if (!text.empty() && text.size() <= 63) return text;
    }
    // Any reason the manifest is refused is dropped, and the version falls back to "dev".
    if (auto manifest = load_manifest(root / "manifest.json")) return manifest->version;
    return "dev";
}

nlohmann::json json_from_output(std::string_view output) {
    size_t open = output.find('{');
    size_t close = output.rfind('}');
    // "} text {" has its last "}" before its first "{", and gives null.
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return nullptr;
    return nlohmann::json::parse(output.substr(open, close - open + 1), nullptr, false);
}

std::string last_line(std::string_view output) {
    std::string text = trim_in_place(std::string(output));
    size_t feed = text.rfind('\n');
    // For "a\nb \n" the trim leaves "a\nb", and the text after the last feed is "b".
    if (feed != std::string::npos) text = trim_in_place(text.substr(feed + 1));
    if (text.size() > 300) text.resize(300);
    return text;
}

std::string api_settings_problem(const Settings& s) {
    // With the API off, the API fields are never checked.
    if (!s.api) return {};
    if (s.api_url.empty()) return "Enter the API's address.";
    if (!s.api_url.starts_with("https://") && !s.api_url.starts_with("http://"))
        return "The API's address should start with https://";
    if (s.api_model.empty()) return "Enter the name of the model to ask for.";
    if (!s.api_extra.empty() && !nlohmann::json::parse(s.api_extra, nullptr, false).is_object())
        return "The extra request JSON should be a JSON object, like {\"reasoning_effort\": \"low\"}.";
    return {};
}

std::string title_case(std::string_view identifier) {
    std::string out;
    out.reserve(identifier.size());
    bool word_start = true;
    for (char c : identifier) {
        // For "dark_mode-x" this gives "Dark Mode-X": "_" turns into a blank, "-" stays, and both
        // start a new word.
        if (c == '_' || c == '-') {
            out += c == '_' ? ' ' : '-';
            word_start = true;
            continue;
        }
        if (word_start && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        out += c;
        word_start = false;
    }
    return out;
}

bool valid_voice_name(std::string_view id) {
    if (id.find("..") != std::string_view::npos) return false;
    for (char c : id)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

std::string string_at(const nlohmann::json& value, const char* name) {
    if (!value.is_object()) return {};
    auto it = value.find(name);
    return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace wexhollow::gui
