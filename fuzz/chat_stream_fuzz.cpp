// A Chat Completions answer stream: the first byte says where the body is
// cut into two chunks, the rest is the body. Every event is read as the
// client reads it; failures in words are the expected end of a bad stream.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "engine/llm/chat_completions_reading.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view body = wexhollow::fuzz::text_of(data + 1, size - 1);
    const size_t cut = body.empty() ? 0 : data[0] % (body.size() + 1);
    std::string text;
    const wexhollow::PieceCallback collect = [&text](std::string_view piece) { text.append(piece); };
    wexhollow::ReplyState state;
    state.on_piece = &collect;
    state.host = "127.0.0.1";
    state.model = "m";
    state.mask = wexhollow::KeyMask("sk-fuzzed-key");
    try {
        wexhollow::SseSplitter splitter(state.host);
        for (const std::string_view chunk : {body.substr(0, cut), body.substr(cut)})
            for (const auto& event : splitter.feed(chunk)) wexhollow::parse_sse_event(state, event);
        for (const auto& event : splitter.finish()) wexhollow::parse_sse_event(state, event);
        wexhollow::finish_pieces(state);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
