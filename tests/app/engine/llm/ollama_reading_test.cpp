// Ollama's answer lines read one by one: text, the final counts, and lines
// that are no chat answer failing in words.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "engine/llm/ollama_reading.hpp"

namespace wexhollow {
namespace {

// The parser passes each non-empty content to the callback and returns true only for the line with
// done true. An empty line passes nothing, and eval_count becomes reply_tokens.
TEST(OllamaReading, LinesAndTheirFailures) {
    std::string text;
    Timing timing;
    const PieceCallback collect = [&text](std::string_view p) { text.append(p); };
    EXPECT_FALSE(parse_ollama_chat_line("", collect, timing));
    EXPECT_FALSE(parse_ollama_chat_line(R"({"message":{"content":"Ay"},"done":false})", collect, timing));
    EXPECT_TRUE(parse_ollama_chat_line(R"({"message":{"content":"e."},"done":true,"eval_count":2})", collect, timing));
    EXPECT_EQ(text, "Aye.");
    EXPECT_EQ(timing.reply_tokens, 2);

    // Valid JSON of the wrong shape quotes the whole line as "not a chat answer": an error that is
    // not a string, content or done of the wrong type, a top-level array, or counts that do not
    // fit. 4294967297 is 2^32 + 1, past any 32-bit count, and 1e30 is past any integer.
    const std::pair<const char*, const char*> failing[] = {
        {"not json", "Ollama sent a line that was not JSON: not json"},
        {R"({"error":"model not found"})", "Ollama: model not found"},
        {R"({"error":7})", "Ollama sent a line that is not a chat answer: {\"error\":7}"},
        {R"({"message":{"content":7}})", "Ollama sent a line that is not a chat answer: {\"message\":{\"content\":7}}"},
        {R"({"done":"yes"})", "Ollama sent a line that is not a chat answer: {\"done\":\"yes\"}"},
        {R"({"done":true,"eval_count":"x"})", "Ollama sent a line that is not a chat answer: {\"done\":true,\"eval_count\":\"x\"}"},
        {"[1,2]", "Ollama sent a line that is not a chat answer: [1,2]"},
        {R"({"done":true,"eval_count":4294967297})",
         "Ollama sent a line that is not a chat answer: {\"done\":true,\"eval_count\":4294967297}"},
        {R"({"done":true,"prompt_eval_count":1e30})",
         "Ollama sent a line that is not a chat answer: {\"done\":true,\"prompt_eval_count\":1e30}"},
        // The cut helps only where the log-probabilities alone were at fault.
        {R"({"message":{"content":"x"},"logprobs":[{"logprob":1e400}],"done":)",
         "Ollama sent a line that was not JSON: {\"message\":{\"content\":\"x\"},\"logprobs\":[{\"logprob\":1e400}],\"done\":"},
        {R"({"message":{"content":1e400},"logprobs":[]})",
         "Ollama sent a line that was not JSON: {\"message\":{\"content\":1e400},\"logprobs\":[]}"},
    };
    // Every line must throw runtime_error. Reaching ADD_FAILURE means the parser returned
    // normally.
    for (const auto& [line, message] : failing) {
        try {
            parse_ollama_chat_line(line, collect, timing);
            ADD_FAILURE() << line;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

// Ollama's log-probabilities ride on each token's line: the first line that
// has them gives the share, once, and only where the caller keeps count.
TEST(OllamaReading, TheShareOfAYesFromTheFirstToken) {
    // The token's own logprob of -0.2 would give exp(-0.2) ≈ 0.819, which is outside 1e-6 of 0.8.
    // The expected 0.8 therefore comes from the top alternatives: exp(-0.2231436) ≈ 0.8 for Yes,
    // against exp(-1.6094379) ≈ 0.2 for No.
    const std::string first =
        R"({"message":{"content":"Yes"},"done":false,"logprobs":[{"token":"Yes","logprob":-0.2,"bytes":[89,101,115],)"
        R"("top_logprobs":[{"token":"Yes","logprob":-0.2231436,"bytes":[89]},{"token":"No","logprob":-1.6094379}]}]})";
    // Its only alternative is No. The share stays 0.8, so this second line with log-probabilities
    // is not read once the first was.
    const std::string second =
        R"({"message":{"content":"."},"done":true,"logprobs":[{"token":".","logprob":0,)"
        R"("top_logprobs":[{"token":"No","logprob":-0.1}]}]})";
    const PieceCallback ignore = [](std::string_view) {};
    Timing timing;
    bool read = false;
    // A line without log-probabilities leaves read false, so an empty opening piece does not use
    // up the one reading.
    parse_ollama_chat_line(R"({"message":{"content":""},"done":false})", ignore, timing, &read);
    EXPECT_FALSE(read);
    parse_ollama_chat_line(first, ignore, timing, &read);
    parse_ollama_chat_line(second, ignore, timing, &read);
    EXPECT_TRUE(read);
    ASSERT_TRUE(timing.yes_share.has_value());
    EXPECT_NEAR(*timing.yes_share, 0.8, 1e-6);

    // Without the read flag no share is taken, even from a line that carries log-probabilities.
    Timing uncounted;
    parse_ollama_chat_line(first, ignore, uncounted);
    EXPECT_FALSE(uncounted.yes_share.has_value());
}

// Log-probabilities the JSON parser refuses cost the share, never the reply.
TEST(OllamaReading, LogProbabilitiesThatDoNotParseCostOnlyTheShare) {
    // A Yes at -0.1 here would give a share if a later token could stand in for the first.
    const std::string later =
        R"({"message":{"content":"."},"done":false,"logprobs":[{"token":".","logprob":0,)"
        R"("top_logprobs":[{"token":"Yes","logprob":-0.1}]}]})";
    const std::pair<const char*, std::string> cases[] = {
        {"a log-probability out of range",
         R"({"message":{"content":"Yes"},"done":false,"logprobs":[{"token":"Yes","logprob":1e400}]})"},
        {"a lone surrogate in a token",
         R"({"message":{"content":"Yes"},"logprobs":[{"token":"\udc00","logprob":-0.2}],"done":false})"},
    };
    for (const auto& [name, line] : cases) {
        SCOPED_TRACE(name);
        std::string text;
        const PieceCallback collect = [&text](std::string_view p) { text.append(p); };
        Timing timing;
        bool read = false;
        // The line is still read as text and does not end the reply. The failed log-probabilities
        // still set read, so the first token's turn is spent.
        EXPECT_FALSE(parse_ollama_chat_line(line, collect, timing, &read));
        EXPECT_TRUE(read);  // no later token's alternatives stand in for the first's
        parse_ollama_chat_line(later, collect, timing, &read);
        EXPECT_TRUE(parse_ollama_chat_line(R"({"done":true,"eval_count":2})", collect, timing, &read));
        EXPECT_EQ(text, "Yes.");
        EXPECT_EQ(timing.reply_tokens, 2);
        // The reply and its count come through whole; only the share is missing.
        EXPECT_FALSE(timing.yes_share.has_value());
    }
}

}  // namespace
}  // namespace wexhollow
