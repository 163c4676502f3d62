// A model bundle's meta.json (the model it names, as one ORT file or a split
// pair) and the English g2p-config.json, as the converters' factory reads
// them from the caller's assets. The first byte picks the file.
#include <cstdint>
#include <stdexcept>

#include "wexhollow-tts/src/g2p/g2p_asset_bundles.hpp"
#include "wexhollow-tts/src/g2p/g2p_options.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    wexhollow_tts::WexhollowG2POptions options;
    options.g2p_root = "/nonexistent-fuzz-root";
    if (data[0] % 2 == 0) {
        wexhollow::add_memory_file(options.files, "zh_hans/bundle/meta.json", data + 1, size - 1);
        wexhollow::add_memory_file(options.files, "zh_hans/bundle/model.ort", data, 1);
        wexhollow_tts::onnx_bundle_complete(options, "zh_hans/bundle", "/nonexistent-fuzz-root/zh_hans/bundle");
    } else {
        wexhollow::add_memory_file(options.files, "en_us/dict_filtered_heteronyms.tsv", data, 1);
        wexhollow::add_memory_file(options.files, "en_us/g2p-config.json", data + 1, size - 1);
        // Refusals are runtime errors; a config that is not JSON is the JSON
        // library's error, which the factory's callers report as it is.
        try {
            wexhollow_tts::resolve_english_assets(options);
        } catch (const std::exception&) {
        }
    }
    return 0;
}
