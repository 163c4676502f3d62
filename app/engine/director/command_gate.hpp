#pragma once
// The linear gate over a line's embedding that keeps plain conversation away
// from the command model.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wexhollow {

// Four classes: 0 is no command, 1 to 3 the command classes, scored together.
struct CommandGate {
    int32_t dim = 0;
    float recommended_cmd_threshold = 0.35f;
    std::vector<float> weights;  // 4 rows of dim values, class 0 first
    std::vector<float> bias;     // one per class

    // Without dim and 4 x dim weights the gate lets every line through.
    bool configured() const;
    // The probability that the line is some command; 1 when it cannot be computed.
    float command_score(const std::vector<float>& embedding) const;
    bool passes(const std::vector<float>& embedding) const;
};

// The gate of a weights file, or nothing when the file cannot be read or does
// not have the gate's shape.
std::optional<CommandGate> load_command_gate(const std::string& path);

}  // namespace wexhollow
