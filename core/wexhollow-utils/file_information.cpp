/*
 * Implements FileInformation, a file given by path or by caller-owned bytes. Its load() returns
 * the caller's buffer, bytes it cached earlier, or the whole file read from the path into its own
 * vector. After a load or a copy that holds cached bytes, memory_data and memory_size point at
 * this object's own vector, never into another object's storage. FileInformationMap adds keyed
 * loading and bulk registration from a key list, and the free functions add single entries.
 */
#include "wexhollow-utils/file_information.hpp"

#include <fstream>
#include <stdexcept>

namespace wexhollow {

FileInformation::FileInformation(const FileInformation& other)
    : path(other.path), memory_data(other.memory_data), memory_size(other.memory_size), file_bytes(other.file_bytes) {
    // A copy with cached bytes points at its own vector rather than at other's, which other may
    // clear or destroy.
    if (!file_bytes.empty()) {
        memory_data = file_bytes.data();
        memory_size = file_bytes.size();
    }
}

FileInformation& FileInformation::operator=(const FileInformation& other) {
    if (this == &other) return *this;
    path = other.path;
    file_bytes = other.file_bytes;
    // Without cached bytes, the caller-owned buffer pointer is shared, not copied.
    if (file_bytes.empty()) {
        memory_data = other.memory_data;
        memory_size = other.memory_size;
    } else {
        memory_data = file_bytes.data();
        memory_size = file_bytes.size();
    }
    return *this;
}

void FileInformation::load(const uint8_t** data, uint64_t* size) {
    if (!data || !size) throw std::runtime_error("FileInformation::load: null output pointer");
    // Caller-supplied memory is returned as is and takes precedence over the path.
    if (memory_data && memory_size > 0 && file_bytes.empty()) {
        *data = memory_data;
        *size = memory_size;
        return;
    }
    if (!file_bytes.empty()) {
        *data = file_bytes.data();
        *size = file_bytes.size();
        return;
    }
    if (path.empty()) throw std::runtime_error("FileInformation::load: empty path and no memory buffer");
    std::error_code ignored;
    // A folder opens as a stream whose length reads as huge.
    std::ifstream file;
    // A directory is never opened, so it fails below as cannot open.
    if (!std::filesystem::is_directory(path, ignored)) file.open(path, std::ios::binary);
    if (!file.is_open()) throw std::runtime_error("FileInformation::load: cannot open " + path.string());
    file.seekg(0, std::ios::end);
    const std::streamoff length = file.tellg();
    if (length < 0) throw std::runtime_error("FileInformation::load: cannot size " + path.string());
    file.seekg(0, std::ios::beg);
    file_bytes.resize(static_cast<size_t>(length));
    file.read(reinterpret_cast<char*>(file_bytes.data()), length);
    // On a short read the partial bytes are discarded, so a later call reads the path again rather
    // than returning truncated data.
    if (!file || file.gcount() != length) {
        file_bytes.clear();
        throw std::runtime_error("FileInformation::load: failed reading " + path.string());
    }
    memory_data = file_bytes.data();
    memory_size = file_bytes.size();
    *data = memory_data;
    *size = memory_size;
}

void FileInformation::clear() {
    // Only cached bytes are dropped; a caller-owned buffer keeps its pointer and size, so a later
    // load returns it again.
    if (file_bytes.empty()) return;
    file_bytes.clear();
    memory_data = nullptr;
    memory_size = 0;
}

void FileInformationMap::load(const std::string& key, const uint8_t** data, uint64_t* size) {
    auto found = find(key);
    if (found == end()) throw std::runtime_error("FileInformationMap::load: missing key '" + key + "'");
    found->second.load(data, size);
}

size_t FileInformationMap::parse_file_list(const KeyList* key_list, const std::vector<const uint8_t*>* buffers,
                                           const std::vector<uint64_t>* sizes, const std::filesystem::path& base) {
    if (!key_list) throw std::runtime_error("FileInformationMap::parse_file_list: key_list is null");
    const bool with_buffers = buffers && sizes;
    // Buffers are optional only as a pair; when given, both vectors must match key_list in length.
    if (with_buffers && (buffers->size() != key_list->size() || sizes->size() != key_list->size())) {
        throw std::runtime_error("FileInformationMap::parse_file_list: memory vector sizes must match key_list");
    }
    for (size_t i = 0; i < key_list->size(); ++i) {
        const auto& [key, file_name] = (*key_list)[i];
        // An absolute name replaces the base; anything else goes under it.
        std::filesystem::path full = base / std::filesystem::path(file_name);
        (*this)[key] = with_buffers ? FileInformation(std::move(full), (*buffers)[i], (*sizes)[i])
                                    : FileInformation(std::move(full));
    }
    // Returns the number of keys processed; a repeated key overwrites the earlier entry.
    return key_list->size();
}

void add_memory_file(FileInformationMap& map, const std::string& key, const uint8_t* data, uint64_t size,
                     const std::filesystem::path& path) {
    // An empty path is replaced by the key itself, and any earlier entry for the key is
    // overwritten.
    map[key] = FileInformation(path.empty() ? std::filesystem::path(key) : path, data, size);
}

void add_path_file(FileInformationMap& map, const std::string& key, const std::filesystem::path& path) {
    // Replaces any earlier entry for the key, including one that held memory.
    map[key] = FileInformation(path);
}

}  // namespace wexhollow
