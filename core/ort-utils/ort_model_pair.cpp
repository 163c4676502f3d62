#include "ort-utils/ort_model_pair.hpp"

#include <fstream>
#include <stdexcept>

#include "ort-utils/ort_model_paths.hpp"
#include "ort-utils/ort_utils.hpp"

namespace wexhollow {

namespace {

std::string stem_of(const std::string& name) {
    // For example, "encoder.onnx" gives "encoder"; a name with no dot is returned whole.
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

bool read_from_assets(const ModelAssetSource* assets, const std::string& bundle_key, const std::string& file_name,
                      std::vector<uint8_t>& bytes) {
    // Without an asset source or a bundle key, only the disk is searched. A throwing
    // read_asset_bytes propagates out of here.
    if (!assets || bundle_key.empty()) return false;
    const std::string key = join_asset_key(bundle_key, file_name);
    if (!assets->asset_exists(key)) return false;
    bytes = assets->read_asset_bytes(key);
    return true;
}

bool read_regular_file(const std::filesystem::path& path, std::vector<uint8_t>& bytes) {
    // Throws the status query's error for anything but absence.
    const auto status = std::filesystem::status(path);
    if (!std::filesystem::is_regular_file(status)) return false;
    // An empty file still succeeds here; callers treat empty bytes as not found.
    return read_whole_model_file(path, bytes);
}

Ort::Session session_from_bytes(const Ort::Env& env, const std::vector<uint8_t>& bytes,
                                const std::vector<std::string>& providers, const std::string& coreml_cache_dir) {
    // Uses one intra-op and one inter-op thread, with the caller's providers and CoreML cache
    // folder.
    const Ort::SessionOptions options = make_session_options(providers, coreml_cache_dir, 1, 1);
    return Ort::Session(env, bytes.data(), bytes.size(), options);
}

}  // namespace

std::string ort_model_part_name(const std::string& name) { return stem_of(name) + ".model.ort"; }

std::string ort_weights_part_name(const std::string& name) { return stem_of(name) + ".weights.ort"; }

bool read_model_part_bytes(const ModelAssetSource* assets, const std::string& bundle_key,
                           const std::string& file_name, const std::filesystem::path& model_folder,
                           std::vector<uint8_t>& bytes) {
    if (read_from_assets(assets, bundle_key, file_name, bytes)) return true;
    return read_regular_file(model_folder / file_name, bytes);
}

bool read_asset_bytes(const ModelAssetSource* assets, const std::string& bundle_key, const std::string& file_name,
                      const std::filesystem::path& model_folder, std::vector<uint8_t>& bytes) {
    if (read_from_assets(assets, bundle_key, file_name, bytes)) return true;
    // Only the disk lookup renames: "decoder.onnx" is read as model_folder/decoder.ort, while the
    // asset key keeps "decoder.onnx".
    return read_regular_file(resolve_ort_model_path(model_folder, file_name), bytes);
}

bool read_whole_model_file(const std::filesystem::path& path, std::vector<uint8_t>& bytes) {
    // The file is opened before it is sized, and success needs gcount to equal that size, so a
    // file that shrinks in between reads as false.
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) return false;
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return false;
    bytes.assign(static_cast<size_t>(size), 0);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    return static_cast<uintmax_t>(file.gcount()) == size;
}

OrtModelPair load_ort_model_pair(const Ort::Env& env, const ModelAssetSource* assets, const std::string& bundle_key,
                                 const std::string& model_file_name, const std::filesystem::path& model_folder,
                                 const std::vector<std::string>& providers, const std::string& coreml_cache_dir,
                                 const std::string& what) {
    OrtModelPair pair;
    std::vector<uint8_t> graph;
    std::vector<uint8_t> weights;
    // For "decoder.onnx" the parts are decoder.model.ort and decoder.weights.ort; if either is
    // absent or empty, the single-file path below is used.
    if (read_model_part_bytes(assets, bundle_key, ort_model_part_name(model_file_name), model_folder, graph) &&
        !graph.empty() &&
        read_model_part_bytes(assets, bundle_key, ort_weights_part_name(model_file_name), model_folder, weights) &&
        !weights.empty()) {
        {
            // These options live only for the weights load, in their own scope; session_from_bytes
            // builds fresh ones for the session.
            const Ort::SessionOptions options = make_session_options(providers, coreml_cache_dir, 1, 1);
            pair.weights = load_split_weights_from_memory(env, weights.data(), weights.size(), options);
        }
        // The graph is moved into the pair first, so the session is made from the pair's own copy.
        pair.model_bytes = std::move(graph);
        pair.session = session_from_bytes(env, pair.model_bytes, providers, coreml_cache_dir);
        return pair;
    }
    std::vector<uint8_t> single;
    if (!read_asset_bytes(assets, bundle_key, model_file_name, model_folder, single) || single.empty()) {
        throw std::runtime_error(what + ": missing " + (model_folder / model_file_name).string() +
                                 " (no split ORT pair and no .ort found)");
    }
    pair.model_bytes = std::move(single);
    pair.session = session_from_bytes(env, pair.model_bytes, providers, coreml_cache_dir);
    return pair;
}

}  // namespace wexhollow
