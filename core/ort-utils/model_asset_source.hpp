#pragma once
// Where a model's files may have been supplied besides the disk: the assets a
// caller handed over by key (in memory, or at a path of its choosing). The
// grapheme-to-phoneme options are the source the model pair loader reads.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wexhollow {

class ModelAssetSource {
public:
    virtual ~ModelAssetSource() = default;
    // True when the key names bytes in memory or a regular file.
    virtual bool asset_exists(const std::string& key) const = 0;
    // A copy of the asset's bytes; throws when it cannot be read.
    virtual std::vector<uint8_t> read_asset_bytes(const std::string& key) const = 0;
};

// "<bundle key>/<file name>", neither part checked nor trimmed.
inline std::string join_asset_key(std::string_view bundle_key, std::string_view file_name) {
    std::string key;
    key.reserve(bundle_key.size() + 1 + file_name.size());
    key.append(bundle_key).append("/").append(file_name);
    return key;
}

}  // namespace wexhollow
