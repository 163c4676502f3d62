#pragma once
// Models shipped as a graph file (<stem>.model.ort) that takes its weights as
// inputs, plus a weights file (<stem>.weights.ort): a graph without inputs
// whose outputs are those weights. The weights file runs once at load; each
// run of the graph then gets every weight as one more input, without a copy.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ort-utils/ort_wrappers.hpp"

namespace wexhollow {

struct SplitWeightTensor {
    std::string name;  // the weights graph's output, and the graph input it feeds
    std::vector<int64_t> shape;
    std::vector<float> data;  // row-major
};

// The weights graph's outputs in its own order. Throws Ort::Exception for a
// runtime error and std::runtime_error for a wrong count or a weight that is
// not float32; the temporary session is released in every case.
std::vector<SplitWeightTensor> load_split_weights_from_path(const Ort::Env& env, const std::filesystem::path& path,
                                                            const Ort::SessionOptions& options);
std::vector<SplitWeightTensor> load_split_weights_from_memory(const Ort::Env& env, const void* data, size_t size,
                                                              const Ort::SessionOptions& options);
std::vector<SplitWeightTensor> collect_split_weights(const Ort::Session& session);

// Appends one float32 value over each weight's data, and its name, after what
// the lists already hold. The weights must outlive the run.
void bind_split_weights(const std::vector<SplitWeightTensor>& weights, const Ort::MemoryInfo& memory_info,
                        std::vector<Ort::Value>& input_values, std::vector<const char*>& input_names);

}  // namespace wexhollow
