#pragma once
// A model that a bundle names in its own metadata, stored either as a split
// pair (<stem>.model.ort with <stem>.weights.ort) or as one ORT file, found
// among the caller's assets first and then in the model folder.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ort-utils/model_asset_source.hpp"
#include "ort-utils/ort_wrappers.hpp"
#include "ort-utils/split_weights.hpp"

namespace wexhollow {

struct OrtModelPair {
    std::vector<uint8_t> model_bytes;        // the graph the session was made from
    std::vector<SplitWeightTensor> weights;  // empty for a single-file model
    Ort::Session session{nullptr};           // declared last: released first
};

// The name cut before its last '.' (all of it without one), then ".model.ort"
// or ".weights.ort".
std::string ort_model_part_name(const std::string& name);
std::string ort_weights_part_name(const std::string& name);

// True when the part was found and read (the bytes may be empty): the
// caller's asset <bundle key>/<file name>, else model_folder / file_name on
// disk. A file-system status error other than absence is thrown.
bool read_model_part_bytes(const ModelAssetSource* assets, const std::string& bundle_key,
                           const std::string& file_name, const std::filesystem::path& model_folder,
                           std::vector<uint8_t>& bytes);
// The same for the single file, which on disk is sought as its ".ort" form.
bool read_asset_bytes(const ModelAssetSource* assets, const std::string& bundle_key, const std::string& file_name,
                      const std::filesystem::path& model_folder, std::vector<uint8_t>& bytes);
// The whole file; false when it cannot be opened, sized or read in full.
bool read_whole_model_file(const std::filesystem::path& path, std::vector<uint8_t>& bytes);

// The split pair when both parts are found and not empty, else the single
// file; sessions with one intra-op and one inter-op thread. Throws
// std::runtime_error "<what>: missing <folder/name> (no split ORT pair and no
// .ort found)", Ort::Exception, or the errors of the split weights.
OrtModelPair load_ort_model_pair(const Ort::Env& env, const ModelAssetSource* assets, const std::string& bundle_key,
                                 const std::string& model_file_name, const std::filesystem::path& model_folder,
                                 const std::vector<std::string>& providers, const std::string& coreml_cache_dir,
                                 const std::string& what);

}  // namespace wexhollow
