// The Session stops a reply by throwing Cut out of the piece callback; every
// model hands it back unchanged.
#include <gtest/gtest.h>

#include "engine/llm/canned_llm.hpp"
#include "engine/llm/llama_llm.hpp"
#include "engine/llm/ollama_llm.hpp"
#include "engine/session/reply_stream.hpp"
#include "app/engine/llm/scripted_server.hpp"
#include "support/build_folders.h"
#include "support/processors.hpp"

namespace wexhollow {
namespace {

// Throws Cut from inside the callback on the first non-empty piece. The test passes only if that
// same type comes back out of chat. Any other exception fails the test, and so does a chat that
// returns normally, which ADD_FAILURE reports.
void expect_cut_unchanged(Llm& llm) {
    Options options;
    options.temperature = 0;
    // A short, low-temperature reply keeps the in-process model's run brief.
    options.reply_tokens = 8;
    int pieces = 0;
    try {
        llm.chat({{"user", "Hello there."}}, options, [&](std::string_view piece) {
            // Empty pieces are not counted, so the cut always lands on text.
            if (!piece.empty() && ++pieces == 1) throw Cut{};
        });
        ADD_FAILURE() << llm.describe() << " finished the reply";
    } catch (const Cut&) {
        EXPECT_EQ(pieces, 1) << llm.describe();
    }
}

TEST(CutPassesThrough, TheCannedModel) {
    CannedLlm canned;
    expect_cut_unchanged(canned);
}

TEST(CutPassesThrough, TheInProcessModel) {
    test::use_two_processors();
    LlamaLlm llm(std::string(build_fixtures_dir()) + "/tiny-llama.gguf", Options{});
    expect_cut_unchanged(llm);
}

TEST(CutPassesThrough, TheOllamaClient) {
    // Three NDJSON lines, served with ScriptedServer::bytewise. The first content piece, "Good ",
    // is where the cut lands, before the stream reaches its done line.
    const std::string reply =
        "{\"message\":{\"role\":\"assistant\",\"content\":\"Good \"},\"done\":false}\n"
        "{\"message\":{\"role\":\"assistant\",\"content\":\"day.\"},\"done\":false}\n"
        "{\"done\":true}\n";
    test::ScriptedServer server;
    server.on("/api/chat", {test::ScriptedServer::bytewise(reply, "application/x-ndjson")});
    OllamaLlm llm(server.url());
    expect_cut_unchanged(llm);
}

}  // namespace
}  // namespace wexhollow
