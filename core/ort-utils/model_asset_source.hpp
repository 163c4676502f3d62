#pragma once
// Where a model's files may have been supplied besides the disk: the assets a
// caller handed over by key (in memory, or at a path of its choosing). The
// grapheme-to-phoneme options are the source the model pair loader reads.
#include <cstdint>
#include <string>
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

// "<bundle key>/<file name>", neither part checked.
inline std::string join_asset_key(const std::string& bundle_key, const std::string& file_name) {
    return bundle_key + "/" + file_name;
}

}  // namespace wexhollow
