#pragma once
// What a caller must download for a model: the built-in manifest of every
// published model file (address, size, checksum), its lookup, and the groups
// of files for a speech-to-text model (with the English spelling model when
// asked), an embedding model's variant and the diarization models. Nothing
// here keeps state; every result belongs to its caller.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wexhollow {

// One row: a file's full address, its size, and its CRC-32C as Base64 with
// the checksum type "crc32c". A file published but not yet measured has size
// -1 and empty texts.
struct DownloadManifestEntry {
    std::string_view url;
    int64_t size;
    std::string_view checksum;
    std::string_view checksum_type;
};

struct DownloadFileInfo {
    int64_t size = -1;  // -1: no row for the address
    std::string checksum;
    std::string checksum_type;
};

struct DependencyFile {
    std::string name;
    std::string url;
    int64_t size = -1;
    std::string checksum;
    std::string checksum_type;
};

struct DependencyGroup {
    std::string base_url;
    std::vector<DependencyFile> files;
    std::string role;  // empty, or "clone_asr" for a clone recogniser's model
};

// "https://<download host>/tts/": text-to-speech assets lie directly under it.
const std::string& tts_base_url();

// Every row, in ascending byte order of address.
std::span<const DownloadManifestEntry> download_manifest();
// The row of exactly this address (no folding of case or slashes), or null.
const DownloadManifestEntry* find_manifest_row(std::string_view url);
DownloadFileInfo manifest_lookup(std::string_view url);

// base + "/" + name for each name, even when the base ends in "/".
DependencyGroup dependency_group(const std::string& base_url, const std::vector<std::string>& names);
// Absent when the language (code or English name, any case) or the
// architecture is not served.
std::optional<std::vector<DependencyGroup>> stt_dependency_groups(const std::string& language,
                                                                  std::optional<int32_t> model_arch,
                                                                  bool include_spelling, bool word_timestamps);
// An empty variant is the model's default; names and variants are exact.
std::optional<std::vector<DependencyGroup>> embedding_dependency_groups(const std::string& model_name,
                                                                        const std::string& variant);
std::vector<DependencyGroup> diarization_dependency_groups();

}  // namespace wexhollow
