#pragma once
// A language model that answers from a script: each call takes the next
// reply (its pieces, or a failure) and keeps the messages and options it
// was asked with.
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/llm/llm.hpp"

namespace wexhollow::test {

struct ScriptedReply {
    std::vector<std::string> pieces;
    std::string failure;  // thrown as a runtime_error after the pieces, when not empty
    Timing timing{};
};

struct RecordedCall {
    std::vector<Message> messages;
    Options options;
};

class ScriptedLlm : public Llm {
public:
    // Each reply may be a whole text cut into pieces of `size` bytes.
    static ScriptedReply cut(const std::string& text, size_t size = 1000000) {
        ScriptedReply r;
        for (size_t at = 0; at < text.size(); at += size) r.pieces.push_back(text.substr(at, size));
        return r;
    }
    void say(const std::string& text, size_t size = 1000000) { replies.push_back(cut(text, size)); }
    void fail(const std::string& message, std::vector<std::string> pieces = {}) {
        replies.push_back({std::move(pieces), message, {}});
    }

    Timing chat(const std::vector<Message>& messages, const Options& options, const PieceCallback& on_piece) override {
        calls.push_back({messages, options});
        if (replies.empty()) throw std::runtime_error("the script has no reply left");
        ScriptedReply reply = std::move(replies.front());
        replies.pop_front();
        for (const auto& piece : reply.pieces) {
            if (before_piece) before_piece();
            if (polls_inside) {
                InsideAPiece inside;
                on_piece({});  // asked in the middle of computing the piece
            }
            ++pieces_computed;
            on_piece(piece);
        }
        if (!reply.failure.empty()) throw std::runtime_error(reply.failure);
        return reply.timing;
    }
    std::string describe() override { return "scripted replies"; }
    bool reads_first_token_share() override { return share_read; }

    std::deque<ScriptedReply> replies;
    std::vector<RecordedCall> calls;
    std::function<void()> before_piece;  // runs before each piece is handed on
    bool share_read = false;              // says it reads a yes share as a model in this process does
    bool polls_inside = false;            // asks whether the call is still wanted inside each piece too
    int pieces_computed = 0;              // pieces not given up inside
};

}  // namespace wexhollow::test
