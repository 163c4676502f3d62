/*
 * Reads and validates the installation manifest. load_manifest reads the file under the same byte
 * bound as a fetched one and hands its bytes to parse_manifest. parse_manifest parses the JSON
 * without exceptions, builds each file entry with parse_manifest_file, and refuses the whole
 * manifest on the first entry whose path, hash, size or address fails, reporting that reason.
 */
#include "gui/manifest.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

#include "gui/fetch_text.hpp"
#include "gui/http_client.hpp"
#include "gui/text.hpp"
#include "wexhollow-utils/small_file.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow::gui {
namespace {

std::string string_member(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A whole number from 0 up that fits 64 signed bits; an entry without one
// could never be checked, so every run would fetch it again and fail.
bool has_size(const nlohmann::json& entry) {
    auto it = entry.find("bytes");
    if (it == entry.end()) return false;
    // An unsigned JSON number above the int64 maximum counts as no size.
    if (it->is_number_unsigned())
        return it->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    return it->is_number_integer() && it->get<int64_t>() >= 0;
}

// Either case is accepted, since parse_manifest_file has already lowered it.
bool is_sha256_text(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

// A control character would be cut or hidden in every line that names the file.
bool has_control_character(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

void refuse(std::string* error, const char* reason) {
    if (error) *error = reason;
}

}  // namespace

// bytes stays 0 when the member is missing, negative, fractional or too large. A 0 here therefore
// does not say whether a size was given, and parse_manifest asks has_size for that.
ManifestFile parse_manifest_file(const nlohmann::json& entry) {
    ManifestFile file;
    file.path = string_member(entry, "path");
    file.sha256 = to_lower(string_member(entry, "sha256"));
    file.url = string_member(entry, "url");
    auto it = entry.find("bytes");
    if (it != entry.end() && it->is_number_integer()) {
        if (it->is_number_unsigned()) {
            const uint64_t value = it->get<uint64_t>();
            if (value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) file.bytes = static_cast<int64_t>(value);
        } else if (it->get<int64_t>() >= 0) {
            file.bytes = it->get<int64_t>();
        }
    }
    return file;
}

bool safe_relative_path(std::string_view path) {
    // "a/../b" (a ".." part), "a//b" and "a/" (empty parts) and "C:x" (a ":") are all refused.
    if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
    if (path.find(':') != std::string_view::npos) return false;
    size_t start = 0;
    for (;;) {
        const size_t end = path.find_first_of("/\\", start);
        const std::string_view part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part.empty() || part == "..") return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

std::optional<Manifest> parse_manifest(std::string_view text, std::string* error) {
    // A leading UTF-8 byte order mark is skipped before parsing.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    const auto root = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (!root.is_object()) {
        refuse(error, "the manifest is not JSON");
        return std::nullopt;
    }
    Manifest manifest;
    manifest.version = string_member(root, "version");
    manifest.latest = string_member(root, "latest");
    if (auto setup = root.find("setup"); setup != root.end() && setup->is_object())
        manifest.setup = parse_manifest_file(*setup);
    if (auto files = root.find("files"); files != root.end() && files->is_array()) {
        for (const auto& entry : *files) {
            // Entries that are not objects are skipped silently. Every other entry must pass all
            // checks, or the whole manifest is refused.
            if (!entry.is_object()) continue;
            ManifestFile file = parse_manifest_file(entry);
            if (has_control_character(file.path)) {
                refuse(error, "the manifest names a file with a control character in its path");
                return std::nullopt;
            }
            if (!safe_relative_path(file.path)) {
                refuse(error, "the manifest names a file outside the installation");
                return std::nullopt;
            }
            // An entry without "url" is a file the installation checks but
            // cannot fetch: an installation made from source publishes none.
            const bool unpublished = !entry.contains("url");
            // "url": "" is refused, while a missing "url" is allowed. Both still need a 64-digit
            // hash and a size.
            if ((file.url.empty() && !unpublished) || !is_sha256_text(file.sha256)) {
                refuse(error, "the manifest has a file without an address or a hash");
                return std::nullopt;
            }
            if (!has_size(entry)) {
                refuse(error, "the manifest has a file without a size");
                return std::nullopt;
            }
            // The hashes vouch for the files only if nobody on the way can swap both.
            if (!unpublished && !is_file_address(file.url)) {
                refuse(error, "the manifest names a file that is not on an https address");
                return std::nullopt;
            }
            manifest.files.push_back(std::move(file));
        }
    }
    // The version is checked after the files, so a manifest with no version and a bad file reports
    // the file.
    if (manifest.version.empty()) {
        refuse(error, "the manifest does not say which version it is");
        return std::nullopt;
    }
    return manifest;
}

std::optional<Manifest> load_manifest(const std::filesystem::path& path, std::string* error) {
    // The bound a published one is fetched under.
    const SmallFile file = read_small_file(path, fetch_text_limit);
    // A missing file gets its own message. Every other failed read gives the read's reason.
    if (file.outcome == SmallFile::missing) {
        if (error) *error = "no manifest at " + narrow_path(path);
        return std::nullopt;
    }
    if (!file.ok()) {
        if (error) *error = "the manifest at " + narrow_path(path) + " cannot be read: " + file.reason();
        return std::nullopt;
    }
    return parse_manifest(file.bytes, error);
}

}  // namespace wexhollow::gui
