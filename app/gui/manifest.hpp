#pragma once
// The installation manifest: the release, its files with size, SHA-256 and
// address, its installer and where the newest release's manifest lies.
// The launcher only reads manifests.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wexhollow::gui {

struct ManifestFile {
    std::string path;    // relative to the installation root, "/" or "\" between parts
    int64_t bytes = 0;   // never negative
    std::string sha256;  // lower case
    std::string url;     // empty: the file is checked but cannot be fetched
};

struct Manifest {
    std::string version;  // never empty once read
    std::string latest;   // the published manifest's address, empty when not given
    ManifestFile setup;   // kept unchecked: the update checks it itself
    std::vector<ManifestFile> files;
};

// Absent with the reason in *error (when given) for a manifest to refuse.
// Every file of the result lies inside the installation, has a size, a hash
// of 64 hexadecimal digits, and an https (or loopback http) address unless
// its entry has no "url" at all.
std::optional<Manifest> parse_manifest(std::string_view text, std::string* error = nullptr);

// One file entry; members of another kind read as empty or 0.
ManifestFile parse_manifest_file(const nlohmann::json& entry);

// False for an empty path, one that starts with a separator, contains ":",
// or has an empty or ".." part.
bool safe_relative_path(std::string_view path);

// The installation's manifest.json; nothing, with the reason in *error, when
// it is missing ("no manifest at <path>"), not a regular file (never waited
// on), larger than a published one may be or not a manifest.
std::optional<Manifest> load_manifest(const std::filesystem::path& path, std::string* error = nullptr);

}  // namespace wexhollow::gui
