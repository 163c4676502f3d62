#pragma once
// One model asset, known by its key: a file read whole on first use, or a
// buffer that the caller keeps alive in its own memory (never copied here).
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace wexhollow {

struct FileInformation {
    std::filesystem::path path;
    // The caller's buffer, or the first byte of file_bytes once the file was read.
    const uint8_t* memory_data = nullptr;
    uint64_t memory_size = 0;
    std::vector<uint8_t> file_bytes;

    FileInformation() = default;
    explicit FileInformation(std::filesystem::path file_path, const uint8_t* data = nullptr, uint64_t size = 0)
        : path(std::move(file_path)), memory_data(data), memory_size(size) {}
    // A copy owns its own bytes when the source had read its file, and shares
    // the caller's buffer otherwise.
    FileInformation(const FileInformation& other);
    FileInformation& operator=(const FileInformation& other);
    FileInformation(FileInformation&& other) noexcept = default;
    FileInformation& operator=(FileInformation&& other) noexcept = default;

    // The caller's buffer when it holds bytes; otherwise the file, read once
    // (later loads return the same pointer until clear()).
    void load(const uint8_t** data, uint64_t* size);
    // Forgets what was read from the file (keeping the storage), so the next
    // load reads it again; a caller's buffer stays in place.
    void clear();
};

// Asset key (byte order) to asset.
class FileInformationMap : public std::map<std::string, FileInformation> {
public:
    using KeyList = std::vector<std::pair<std::string, std::string>>;

    void load(const std::string& key, const uint8_t** data, uint64_t* size);
    // Entry i of key_list is (key, file name); the file name is joined to
    // base. Both buffer lists, when given, are parallel to key_list; one alone
    // is ignored. Returns the number of entries.
    size_t parse_file_list(const KeyList* key_list, const std::vector<const uint8_t*>* buffers,
                           const std::vector<uint64_t>* sizes, const std::filesystem::path& base);
};

// An empty path becomes the key itself, so an unusable buffer falls back to a
// file of that name.
void add_memory_file(FileInformationMap& map, const std::string& key, const uint8_t* data, uint64_t size,
                     const std::filesystem::path& path = {});
void add_path_file(FileInformationMap& map, const std::string& key, const std::filesystem::path& path);

}  // namespace wexhollow
