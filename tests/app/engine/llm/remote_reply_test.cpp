// What a remote server's reply may not do, against scripted loopback
// servers: run past the tokens the request asked for, in pieces or in bytes,
// or show the API key it was sent.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/engine/llm/scripted_server.hpp"
#include "engine/llm/api_error.hpp"
#include "engine/llm/ollama_llm.hpp"
#include "engine/llm/openai_llm.hpp"
#include "engine/llm/reply_limit.hpp"
#include "support/engine_files.hpp"

namespace wexhollow {
namespace {

using test::ScriptedServer;
using Strings = std::vector<std::string>;
using test::engine_files::kPath;

// A member as long as asked stands for framing or log-probabilities.
std::string openai_event(const std::string& content, size_t padding = 0) {
    // One server-sent event carrying a delta. The content goes into the JSON unescaped, so it must
    // hold no quotes or backslashes. Padding fills logprobs with 'p': with padding 1500 an event
    // is about 1.5 KB while its content stays "la ".
    return "data: {\"choices\":[{\"delta\":{\"content\":\"" + content + "\"},\"finish_reason\":null,\"logprobs\":\"" +
           std::string(padding, 'p') + "\"}]}\n\n";
}
// One NDJSON line with done false; the padding goes into an extra "pad" member instead.
std::string ollama_line(const std::string& content, size_t padding = 0) {
    return "{\"message\":{\"role\":\"assistant\",\"content\":\"" + content + "\"},\"done\":false,\"pad\":\"" +
           std::string(padding, 'p') + "\"}\n";
}
// A stop chunk followed by the [DONE] sentinel ends an OpenAI-style stream.
const std::string kOpenAiEnd = "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n\ndata: [DONE]\n\n";
const std::string kOllamaEnd = "{\"done\":true,\"eval_count\":3}\n";
// Only reasoning text, cut for length. In the table this answer is followed by a second request,
// where 600 pieces pass and 3000 are cut at 2560.
const std::string kOnlyReasoning =
    "data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"thinking\"},\"finish_reason\":\"length\"}]}\n\n";

// times(600, e, end) gives 601 strings: 600 events, then the end.
Strings times(size_t n, const std::string& event, const std::string& end) {
    Strings out(n, event);
    out.push_back(end);
    return out;
}

// What one chat call gave: the pieces joined, how many non-empty pieces there were, and the
// exception text if it threw.
struct Asked {
    std::string text;
    int pieces = 0;
    std::string failure;
};

// A thrown cut is caught and kept as text, so the test can compare it instead of aborting.
Asked ask(Llm& llm) {
    Asked a;
    try {
        llm.chat({{"user", "Sing."}}, Options{}, [&a](std::string_view p) {
            // Empty pieces are not counted, so pieces counts only the text delivered.
            if (p.empty()) return;
            ++a.pieces;
            a.text.append(p);
        });
    } catch (const std::exception& e) {
        a.failure = e.what();
    }
    return a;
}

TEST(RemoteReply, NoMoreThanTheTokensAskedFor) {
    const std::string mb(1'000'000, 'a');  // just under the longest line either client reads
    const std::string half_mb(524'288, 'a');
    struct Case {
        const char* name;
        bool openai;
        std::vector<Strings> answers;  // one per request; the reasoning one is asked again
        int pieces;                    // -1: as many as fit the byte bound
        int32_t cut_at;                // the tokens the failure names; 0: no failure
    };
    // With default Options the table expects 512 one-token pieces to pass and the failure to name
    // 512.
    const Case cases[] = {
        {"openai, a piece a token", true, {times(600, openai_event("la "), kOpenAiEnd)}, 512, 512},
        {"openai, 8 MB in eight pieces", true, {times(8, openai_event(mb), kOpenAiEnd)}, -1, 512},
        {"openai, just the tokens, framed heavily", true, {times(512, openai_event("la ", 1500), kOpenAiEnd)}, 512, 0},
        {"openai, a reasoning model gets its allowance",
         true,
         {{kOnlyReasoning}, times(600, openai_event("la "), kOpenAiEnd)},
         600,
         0},
        {"openai, and no more",
         true,
         {{kOnlyReasoning}, times(3000, openai_event("la "), kOpenAiEnd)},
         2560,
         2560},
        {"ollama, a piece a token", false, {times(600, ollama_line("la "), kOllamaEnd)}, 512, 512},
        {"ollama, 8 MB in sixteen pieces", false, {times(16, ollama_line(half_mb), kOllamaEnd)}, -1, 512},
        {"ollama, just the tokens, framed heavily", false, {times(512, ollama_line("la ", 1500), kOllamaEnd)}, 512, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        std::vector<ScriptedServer::Handler> handlers;
        // One handler per scripted answer, served in request order.
        for (const auto& answer : c.answers) handlers.push_back(ScriptedServer::chunks(answer));
        std::unique_ptr<Llm> llm;
        std::string host;
        if (c.openai) {
            server.on(kPath, handlers);
            llm = std::make_unique<OpenAiLlm>(OpenAiLlm::Config{server.url("/v1"), "", "m", ""});
            // The failure text names the bare host for the OpenAI client but the whole server URL
            // for the Ollama one.
            host = "127.0.0.1";
        } else {
            server.on("/api/chat", handlers);
            llm = std::make_unique<OllamaLlm>(server.url());
            host = server.url();
        }
        const Asked a = ask(*llm);
        // Cases of -1 carry megabyte pieces, which the byte bound may cut mid-piece, so only the
        // bytes are checked.
        if (c.pieces >= 0) {
            EXPECT_EQ(a.pieces, c.pieces);
        }
        // A cut reply must fit the bound for its own token count; an uncut one must fit the bound
        // for 512.
        EXPECT_LE(a.text.size(), stream_byte_bound(c.cut_at ? c.cut_at : 512));
        EXPECT_EQ(a.failure, c.cut_at ? reply_cut_text(host, c.cut_at) : "");
        // Each scripted answer must be asked for exactly once: one retry in the reasoning cases,
        // none in the others.
        EXPECT_EQ(server.seen().size(), c.answers.size());
    }
}

TEST(RemoteReply, TheKeyIsNeverPassedOn) {
    const std::string key = "sk-test-0123456789abcdef";
    struct Case {
        Strings contents;
        std::string text;
    };
    // The key must be replaced even when split across pieces, and dropped with a think block. A
    // 10-character prefix on its own is left as it is.
    const Case cases[] = {
        {{"Your key: " + key + "."}, "Your key: [the key]."},
        {{"Your key: sk-test-01", "23456789abcdef."}, "Your key: [the key]."},
        {{"Bearer s", "k-test-0123", "456789abc", "def"}, "Bearer [the key]"},
        {{key + key, " and " + key.substr(0, 10)}, "[the key][the key] and sk-test-01"},
        {{"sk-test-01", " is not it."}, "sk-test-01 is not it."},
        {{"<think>" + key + "</think>Fine."}, "Fine."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ScriptedServer server;
        Strings events;
        for (const auto& content : c.contents) events.push_back(openai_event(content));
        events.push_back(kOpenAiEnd);
        server.on(kPath, {ScriptedServer::chunks(events)});
        OpenAiLlm llm({server.url("/v1"), key, "m", ""});
        std::string text;
        llm.chat({{"user", "Hi"}}, Options{}, [&](std::string_view p) {
            // Checking each piece, not just the joined text, shows that no piece carries the key's
            // first 12 characters before it is replaced.
            EXPECT_EQ(p.find(key.substr(0, 12)), std::string_view::npos) << p;
            text.append(p);
        });
        EXPECT_EQ(text, c.text);
    }
}

}  // namespace
}  // namespace wexhollow
