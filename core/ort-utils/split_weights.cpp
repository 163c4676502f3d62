/*
 * Extracts float weights from a model that has no inputs by running it once, then feeds them to
 * another graph as extra inputs. Both load functions build a session that lives only for the call
 * and hand it to collect_split_weights, which copies each output into a SplitWeightTensor.
 * bind_split_weights later wraps those copies as runtime tensors without copying again. The
 * returned vector must therefore stay alive and unchanged while the bound values are in use.
 */
#include "ort-utils/split_weights.hpp"

#include <stdexcept>

namespace wexhollow {

std::vector<SplitWeightTensor> load_split_weights_from_path(const Ort::Env& env, const std::filesystem::path& path,
                                                            const Ort::SessionOptions& options) {
    // The session is a local, so it is released on return or when an exception leaves this
    // function.
    const Ort::Session session(env, path, options);
    return collect_split_weights(session);
}

std::vector<SplitWeightTensor> load_split_weights_from_memory(const Ort::Env& env, const void* data, size_t size,
                                                              const Ort::SessionOptions& options) {
    const Ort::Session session(env, data, size, options);
    return collect_split_weights(session);
}

std::vector<SplitWeightTensor> collect_split_weights(const Ort::Session& session) {
    const std::vector<std::string> names = session.output_names();
    std::vector<const char*> name_texts;
    name_texts.reserve(names.size());
    for (const auto& n : names) name_texts.push_back(n.c_str());
    // A run with no inputs and every output name asks for all outputs, in the model's own order,
    // which becomes the order of the result.
    const std::vector<Ort::Value> values = session.run({}, {}, name_texts);
    size_t received = 0;
    // A null value counts as missing. The load then fails as a whole instead of keeping a partial
    // set.
    for (const auto& v : values) received += v ? 1 : 0;
    if (received != names.size()) {
        throw std::runtime_error("split weights model returned " + std::to_string(received) + " of " +
                                 std::to_string(names.size()) + " tensors");
    }
    std::vector<SplitWeightTensor> weights;
    weights.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        if (values[i].element_type() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
            throw std::runtime_error("split weight " + names[i] + " is not float32");
        // The floats are copied out because the values are destroyed when this function returns.
        const size_t count = values[i].element_count();
        const auto* data = static_cast<const float*>(values[i].mutable_data());
        weights.push_back({names[i], values[i].shape(), std::vector<float>(data, data + count)});
    }
    return weights;
}

void bind_split_weights(const std::vector<SplitWeightTensor>& weights, const Ort::MemoryInfo& memory_info,
                        std::vector<Ort::Value>& input_values, std::vector<const char*>& input_names) {
    for (const auto& weight : weights) {
        // The runtime reads inputs only; its C API takes them as mutable.
        input_values.push_back(Ort::Value::tensor(memory_info, const_cast<float*>(weight.data.data()),
                                                  weight.data.size() * sizeof(float), weight.shape.data(),
                                                  weight.shape.size(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT));
        // The name pointer points into the weight's string, so it is valid only as long as the
        // weights vector is.
        input_names.push_back(weight.name.c_str());
    }
}

}  // namespace wexhollow
