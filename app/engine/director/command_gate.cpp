/*
 * Judges whether an utterance's embedding looks like a command, using a four-class linear layer
 * read from a JSON file. load_command_gate fills dim, a row-major table of 4 by dim weights, four
 * biases and a threshold. passes takes the softmax of the four scores and lets the line through
 * when one minus the class-0 probability reaches the threshold. A gate that is missing or
 * malformed lets every line through.
 */
#include "engine/director/command_gate.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "wexhollow-utils/json_number.hpp"
#include "wexhollow-utils/small_file.hpp"

namespace wexhollow {

namespace {

constexpr int32_t gate_classes = 4;

// Numbers and booleans count; anything else makes the file unusable.
std::optional<float> gate_value(const nlohmann::json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1.0f : 0.0f;
    if (value.is_number()) return value.get<float>();
    return std::nullopt;
}

}  // namespace

bool CommandGate::configured() const {
    // Only dim and the weight count are checked; command_score checks the bias size separately.
    return dim >= 1 && weights.size() == static_cast<size_t>(gate_classes) * static_cast<size_t>(dim);
}

float CommandGate::command_score(const std::vector<float>& embedding) const {
    // When the gate is unusable, the score is 1.0, which always passes. A longer embedding is
    // accepted, and only its first dim values are used.
    if (!configured() || bias.size() != gate_classes || embedding.size() < static_cast<size_t>(dim)) return 1.0f;
    float z[gate_classes];
    for (int32_t k = 0; k < gate_classes; ++k) {
        const float* row = weights.data() + static_cast<size_t>(k) * static_cast<size_t>(dim);
        float sum = bias[static_cast<size_t>(k)];
        for (int32_t j = 0; j < dim; ++j) sum += row[j] * embedding[static_cast<size_t>(j)];
        z[k] = sum;
    }
    // Subtracting the top score keeps exp from overflowing without changing the softmax.
    const float top = *std::max_element(z, z + gate_classes);
    float total = 0;
    for (float value : z) total += std::exp(value - top);
    // For z = 2, 0, 0, 0, the total is 1 + 3e^-2, about 1.406, so P0 is about 0.711 and the score
    // is about 0.289, which is below the default 0.35.
    return 1.0f - std::exp(z[0] - top) / total;
}

bool CommandGate::passes(const std::vector<float>& embedding) const {
    if (!configured() || embedding.empty()) return true;
    return command_score(embedding) >= recommended_cmd_threshold;
}

std::optional<CommandGate> load_command_gate(const std::string& path) {
    // Three rows of a few thousand numbers.
    const SmallFile file = read_small_file(path, 16 << 20);
    if (!file.ok()) return std::nullopt;
    // The parse does not throw; malformed text gives a discarded value instead.
    const auto json = nlohmann::json::parse(file.bytes, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    CommandGate gate;
    try {
        gate.dim = json_whole_member<int32_t>(json, "dim", 768);
        gate.recommended_cmd_threshold = json.value("recommended_cmd_threshold", 0.35f);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    } catch (const JsonNumberError&) {
        return std::nullopt;
    }
    // A threshold above 0.5 is reset to the default; lower values are kept as given.
    if (gate.recommended_cmd_threshold > 0.5f) gate.recommended_cmd_threshold = 0.35f;
    const auto weights = json.find("weights");
    const auto bias = json.find("bias");
    if (weights == json.end() || bias == json.end() || !weights->is_array() || !bias->is_array() ||
        weights->size() != gate_classes || bias->size() != gate_classes || gate.dim < 0)
        return std::nullopt;
    for (size_t k = 0; k < gate_classes; ++k) {
        const auto& row = (*weights)[k];
        if (!row.is_array() || row.size() != static_cast<size_t>(gate.dim)) return std::nullopt;
        for (const auto& value : row) {
            const auto number = gate_value(value);
            if (!number) return std::nullopt;
            // Rows are appended one after another, matching the k times dim row offset that
            // command_score uses.
            gate.weights.push_back(*number);
        }
        const auto b = gate_value((*bias)[k]);
        if (!b) return std::nullopt;
        gate.bias.push_back(*b);
    }
    return gate;
}

}  // namespace wexhollow
