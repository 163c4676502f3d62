// The command gate: reading its weights file and scoring embeddings.
#include "engine/director/command_gate.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace wexhollow {
namespace {

// Exercises load_command_gate and CommandGate with gate files written to the test temp dir. A file
// holds four weight rows, four biases, a dim and an optional threshold. The loader flattens the
// rows and rejects any file whose shape or value types are off. The scores fit one minus the
// softmax share of the first row: with a 0.5 threshold, 0.509 passes and 0.0356 fails. A default
// gate scores 1 and passes, and so do an embedding shorter than dim and weights one value short.
std::string write_gate(const std::string& name, const std::string& text) {
    // Each case writes its own named file, so cases never read each other's text.
    const std::string path = ::testing::TempDir() + "gate-" + name + ".json";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Four rows of `dim` values `cell` and four biases `bias`, wrapped in `head`.
std::string gate_text(const std::string& head, int dim, const std::string& cell = "0",
                      const std::string& bias = "0") {
    std::string row = "[";
    for (int j = 0; j < dim; ++j) row += (j ? "," : "") + cell;
    row += "]";
    // Head fields come first and get a trailing comma only when there are any.
    std::string text = "{" + head + (head.empty() ? "" : ",") + "\"weights\":[" + row + "," + row + "," + row + "," +
                       row + "],\"bias\":[" + bias + "," + bias + "," + bias + "," + bias + "]}";
    return text;
}

TEST(CommandGate, ReadsGateFiles) {
    struct Case {
        const char* name;
        std::string text;
        bool loads;
        int dim;
        float threshold;
    };
    // A recommended 0.7 is read as 0.35, 0.5 stands, and no threshold gives 0.35. Without a dim
    // the rows must be 768 long. Wrong row or bias counts, quoted numbers, a dim too large for an
    // integer, broken JSON or a top-level array all fail.
    const std::vector<Case> cases = {
        {"high-threshold", gate_text("\"dim\":2,\"recommended_cmd_threshold\":0.7", 2), true, 2, 0.35f},
        {"half-threshold", gate_text("\"dim\":2,\"recommended_cmd_threshold\":0.5", 2), true, 2, 0.5f},
        {"no-threshold", gate_text("\"dim\":2", 2), true, 2, 0.35f},
        {"no-dim", gate_text("", 768), true, 768, 0.35f},
        {"no-dim-short-rows", gate_text("", 2), false, 0, 0},
        {"three-rows", "{\"dim\":1,\"weights\":[[1],[1],[1]],\"bias\":[0,0,0,0]}", false, 0, 0},
        {"no-bias", "{\"dim\":1,\"weights\":[[1],[1],[1],[1]]}", false, 0, 0},
        {"three-biases", "{\"dim\":1,\"weights\":[[1],[1],[1],[1]],\"bias\":[0,0,0]}", false, 0, 0},
        {"string-weight", gate_text("\"dim\":2", 2, "\"1\""), false, 0, 0},
        {"string-bias", gate_text("\"dim\":2", 2, "0", "\"0\""), false, 0, 0},
        {"string-dim", gate_text("\"dim\":\"2\"", 2), false, 0, 0},
        {"dim-past-32-bits", gate_text("\"dim\":4294967297", 1), false, 0, 0},
        {"dim-past-every-integer", gate_text("\"dim\":5555554444444444555558", 1), false, 0, 0},
        {"not-json", "{\"dim\":2,", false, 0, 0},
        {"an-array", "[1,2]", false, 0, 0},
    };
    for (const Case& c : cases) {
        const auto gate = load_command_gate(write_gate(c.name, c.text));
        ASSERT_EQ(gate.has_value(), c.loads) << c.name;
        if (!gate) continue;
        EXPECT_EQ(gate->dim, c.dim) << c.name;
        EXPECT_FLOAT_EQ(gate->recommended_cmd_threshold, c.threshold) << c.name;
        EXPECT_EQ(gate->weights.size(), 4u * static_cast<size_t>(c.dim)) << c.name;
        EXPECT_EQ(gate->bias.size(), 4u) << c.name;
    }
    // A missing file fails just as a malformed one does.
    EXPECT_FALSE(load_command_gate(::testing::TempDir() + "no-such-gate.json"));
}

TEST(CommandGate, ReadsBooleansAsOneOrZero) {
    const auto gate =
        load_command_gate(write_gate("booleans", "{\"dim\":2,\"weights\":[[true,false],[1.5,2],[3,4],[5,6]],"
                                                 "\"bias\":[false,true,0,-1]}"));
    ASSERT_TRUE(gate);
    // Rows are flattened in order, and true and false become 1 and 0 in both weights and biases.
    EXPECT_EQ(gate->weights, (std::vector<float>{1, 0, 1.5f, 2, 3, 4, 5, 6}));
    EXPECT_EQ(gate->bias, (std::vector<float>{0, 1, 0, -1}));
}

TEST(CommandGate, ScoresAndPassesEmbeddings) {
    const auto gate = load_command_gate(write_gate(
        "example",
        "{\"dim\":2,\"recommended_cmd_threshold\":0.5,\"weights\":[[4,4],[4,0],[0,4],[0,0]],\"bias\":[0,0,0,0]}"));
    ASSERT_TRUE(gate);
    struct Case {
        std::vector<float> embedding;
        float score;
        bool passes;
    };
    // {1,1} gives logits 8,4,4,0 and a score of 0.0356, {1,0} gives 4,4,0,0 and 0.509, and {0,0}
    // gives equal shares and 0.75.
    for (const Case& c : std::vector<Case>{{{1, 1}, 0.0356f, false},
                                           {{1, 0}, 0.509f, true},
                                           {{0, 0}, 0.75f, true},
                                           {{0, 1, 9}, 0.509f, true},  // values beyond dim are ignored
                                           {{1}, 1, true},
                                           {{}, 1, true}}) {
        EXPECT_NEAR(gate->command_score(c.embedding), c.score, 5e-4) << c.embedding.size();
        EXPECT_EQ(gate->passes(c.embedding), c.passes) << c.embedding.size();
    }
    CommandGate unconfigured;
    EXPECT_FALSE(unconfigured.configured());
    EXPECT_FLOAT_EQ(unconfigured.command_score({1, 1}), 1);
    EXPECT_TRUE(unconfigured.passes({1, 1}));
    CommandGate short_weights = *gate;
    // With one weight fewer than four times dim, the gate lets every embedding through.
    short_weights.weights.pop_back();
    EXPECT_TRUE(short_weights.passes({1, 1}));
}

}  // namespace
}  // namespace wexhollow
