#pragma once
// The model behind --canned: a fixed sentence that counts the turns, so the
// whole road can be tried without any model, server or network.
#include "engine/llm/llm.hpp"

namespace wexhollow {

class CannedLlm : public Llm {
public:
    CannedLlm() = default;
    ~CannedLlm() override = default;

    Timing chat(const std::vector<Message>& messages, const Options& options, const PieceCallback& on_piece) override;
    std::string describe() override;

private:
    int32_t turn_ = 0;  // numbers the real replies of the whole run
};

}  // namespace wexhollow
