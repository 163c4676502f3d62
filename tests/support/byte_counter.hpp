#pragma once
// A model that counts a token for every byte of the messages' contents and
// nothing for the turn markers, for tests of what fits a context.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/llm/llm.hpp"

namespace wexhollow::test {

struct ByteCounter : Llm {
    Timing chat(const std::vector<Message>&, const Options&, const PieceCallback&) override { return {}; }
    std::string describe() override { return "byte counter"; }
    int32_t prompt_tokens(const std::vector<Message>& messages, const Options&) override {
        int32_t n = 0;
        for (const auto& m : messages) n += static_cast<int32_t>(m.content.size());
        return n;
    }
};

}  // namespace wexhollow::test
