// The Ollama client against a scripted loopback server: the request body,
// the streamed lines however they are cut, and each failure's message.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/llm/ollama_llm.hpp"
#include "app/engine/llm/paced_server.hpp"
#include "app/engine/llm/scripted_server.hpp"

namespace wexhollow {
namespace {

using test::ScriptedServer;

// Four newline-ended answer lines, a blank line, and a final counts line with no line feed after
// it, so the reader must finish a last line that ends with the stream. The durations are in
// nanoseconds: 2500000000 gives the 2.5 s and 500000000 the 0.5 s checked below.
const std::string kReply =
    "{\"message\":{\"role\":\"assistant\",\"content\":\"Good \"},\"done\":false}\n"
    "\n"
    "{\"message\":{\"role\":\"assistant\",\"content\":\"\"},\"done\":false}\n"
    "{\"message\":{\"role\":\"assistant\",\"content\":\"day.\"},\"done\":false}\n"
    "{\"done\":true,\"prompt_eval_count\":31,\"prompt_eval_duration\":2500000000,\"eval_count\":4,"
    "\"eval_duration\":500000000}";

// Only the non-empty pieces, in the order the chat passed them, and the counts the chat returned.
struct OllamaReply {
    std::vector<std::string> pieces;
    Timing timing;
};

// Asks with one user message. Empty views are skipped because the chat also calls back with
// nothing as a sign of life.
OllamaReply ollama_ask(OllamaLlm& llm, const Options& options = {}) {
    OllamaReply r;
    r.timing = llm.chat({{"user", "Hi"}}, options, [&r](std::string_view p) {
        if (!p.empty()) r.pieces.emplace_back(p);  // a slow reply also gets signs of life
    });
    return r;
}

// Any std::exception is caught, so a wrong message fails the comparison instead of ending the
// test. A call that succeeds yields "no failure", which matches no expected message.
std::string failure_of(OllamaLlm& llm) {
    try {
        ollama_ask(llm);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

// The expected bodies list their keys in alphabetical order, so the test compares whole strings.
// With the defaults the body carries keep_alive 60m, num_ctx 4096, num_gpu 0, num_predict 512,
// temperature 1.0, top_k 20, top_p 0.95 and think false, and the UTF-8 text passes through
// unescaped.
TEST(OllamaLlm, RequestBodies) {
    Options options;
    options.model = "gemma4:12b";
    EXPECT_EQ(build_ollama_body({{"system", "S"}, {"user", "caf\xc3\xa9"}}, options),
              "{\"keep_alive\":\"60m\",\"messages\":[{\"content\":\"S\",\"role\":\"system\"},{\"content\":\"caf\xc3\xa9\","
              "\"role\":\"user\"}],\"model\":\"gemma4:12b\",\"options\":{\"num_ctx\":4096,\"num_gpu\":0,"
              "\"num_predict\":512,\"temperature\":1.0,\"top_k\":20,\"top_p\":0.95},\"stream\":true,\"think\":false}");
    // Each flag turned off removes its key entirely: num_gpu leaves the options object and "think"
    // leaves the body, rather than being sent as true.
    options.cpu_only = false;
    options.disable_thinking = false;
    options.keep_alive = "5m";
    EXPECT_EQ(build_ollama_body({}, options),
              "{\"keep_alive\":\"5m\",\"messages\":[],\"model\":\"gemma4:12b\",\"options\":{\"num_ctx\":4096,"
              "\"num_predict\":512,\"temperature\":1.0,\"top_k\":20,\"top_p\":0.95},\"stream\":true}");
    // Asking for the yes share adds both log-probability keys. These are checked only as
    // substrings.
    options.read_yes_share = true;
    EXPECT_NE(build_ollama_body({}, options).find("\"logprobs\":true,"), std::string::npos);
    EXPECT_NE(build_ollama_body({}, options).find("\"top_logprobs\":20"), std::string::npos);
}

TEST(OllamaLlm, StreamedLinesHoweverTheyAreCut) {
    ScriptedServer server;
    // The two scripted answers are used in turn, one per request. The first sends the reply in one
    // block; the second sends it one byte per chunk.
    server.on("/api/chat", {ScriptedServer::answer(200, kReply, "application/x-ndjson"),
                            ScriptedServer::bytewise(kReply, "application/x-ndjson")});
    OllamaLlm llm(server.url());
    EXPECT_EQ(llm.describe(), "Ollama at " + server.url());
    for (const char* how : {"one block", "one byte per chunk"}) {
        SCOPED_TRACE(how);
        OllamaReply r = ollama_ask(llm);
        // The blank line and the line with empty content pass nothing, so two pieces arrive from
        // four answer lines.
        EXPECT_EQ(r.pieces, (std::vector<std::string>{"Good ", "day."}));
        EXPECT_EQ(r.timing.prompt_tokens, 31);
        EXPECT_DOUBLE_EQ(r.timing.prompt_seconds, 2.5);
        EXPECT_EQ(r.timing.reply_tokens, 4);
        EXPECT_DOUBLE_EQ(r.timing.reply_seconds, 0.5);
        // Ollama's counts line has no cached count, so the value stays at -1.
        EXPECT_EQ(r.timing.cached_tokens, -1);
    }
    auto seen = server.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].path, "/api/chat");
    // The body that goes over the wire is exactly build_ollama_body's, so chat adds nothing to it.
    EXPECT_EQ(seen[0].body, build_ollama_body({{"user", "Hi"}}, Options{}));

    // A stream that closes without a done line still returns what it read, with its counts left at
    // 0 and the cached count at -1.
    server.on("/api/chat", {ScriptedServer::answer(200, "{\"message\":{\"content\":\"x\"}}\n", "application/x-ndjson")});
    OllamaReply unfinished = ollama_ask(llm);
    EXPECT_EQ(unfinished.pieces, std::vector<std::string>{"x"});
    EXPECT_EQ(unfinished.timing.prompt_tokens, 0);
    EXPECT_EQ(unfinished.timing.reply_tokens, 0);
    EXPECT_EQ(unfinished.timing.prompt_seconds, 0);
    EXPECT_EQ(unfinished.timing.cached_tokens, -1);
}

TEST(OllamaLlm, Failures) {
    const std::string junk(300, 'j');
    struct Case {
        ScriptedServer::Handler handler;
        std::string message;
    };
    using S = ScriptedServer;
    // With a line feed after it, a 404's error line is read and quoted; without one, only the
    // status is reported. Non-JSON text is quoted up to its first 120 characters. An error line
    // after a piece still fails the call. The two 600000-byte chunks hold one line with no line
    // feed: together they pass 1 MiB (1048576 bytes), but neither does alone, so the limit is
    // counted across chunks.
    const Case cases[] = {
        {S::answer(404, "{\"error\":\"model 'x' not found\"}\n"), "Ollama: model 'x' not found"},
        {S::answer(404, "{\"error\":\"model 'x' not found\"}"), "Ollama returned HTTP 404"},
        {S::answer(200, junk + "\n"), "Ollama sent a line that was not JSON: " + junk.substr(0, 120)},
        {S::answer(200, "{\"message\":{\"content\":\"a\"}}\n{\"error\":\"out of memory\"}\n"), "Ollama: out of memory"},
        {S::chunks({"{\"message\":{\"content\":\"" + std::string(600000, 'w'), std::string(600000, 'w')},
                   "application/x-ndjson"),
         "Ollama sent a line longer than 1 MiB"},
    };
    // Each case gets a fresh server and client, so no scripted answer or client state carries into
    // the next case.
    for (const auto& c : cases) {
        ScriptedServer server;
        server.on("/api/chat", {c.handler});
        OllamaLlm llm(server.url());
        EXPECT_EQ(failure_of(llm), c.message);
    }
}

// One newline-ended answer line that carries content as a piece that is not the last.
std::string piece_line(const std::string& content) {
    return "{\"message\":{\"role\":\"assistant\",\"content\":\"" + content + "\"},\"done\":false}\n";
}

// A server silent part-way: the caller hears from the chat all the while, on
// its own thread, and may stop it there.
TEST(OllamaLlm, SignsOfLifeWhileTheStreamIsSilent) {
    using Clock = std::chrono::steady_clock;
    using namespace std::chrono_literals;
    test::PacedServer server(
        [](const std::string&, const std::string& body, test::PacedServer::Answer& a) {
            a.send(piece_line("Well, "));
            // Only the request with num_predict 2 gets the short 600 ms pause. The second chat
            // below waits 30 s and ends only through its callback.
            a.pause(body.find("\"num_predict\":2") != std::string::npos ? 600ms : 30s);
            a.send(piece_line("aye.") + "{\"done\":true,\"eval_count\":2}\n");
        },
        1 << 20, std::chrono::seconds(30));
    OllamaLlm llm(server.url());
    Options two;
    two.reply_tokens = 2;  // the signs of life are no pieces of the reply
    std::vector<std::string> pieces;
    // elsewhere counts callbacks on any thread other than the caller's, and it must stay 0.
    int signs = 0, elsewhere = 0;
    Clock::duration longest{};
    auto last = Clock::now();
    const auto caller = std::this_thread::get_id();
    Timing t = llm.chat({{"user", "Hi"}}, two, [&](std::string_view p) {
        if (std::this_thread::get_id() != caller) ++elsewhere;
        const auto now = Clock::now();
        // Gaps are measured only once the first piece is in, so longest covers the silent pause.
        // Under 250 ms means no silence longer than that reached the caller, and at least 5 signs
        // fell in the 600 ms.
        if (!pieces.empty()) longest = std::max(longest, now - last);
        last = now;
        if (p.empty())
            ++signs;
        else
            pieces.emplace_back(p);
    });
    EXPECT_EQ(pieces, (std::vector<std::string>{"Well, ", "aye."}));
    EXPECT_EQ(t.reply_tokens, 2);
    EXPECT_GE(signs, 5);
    EXPECT_EQ(elsewhere, 0);
    EXPECT_LT(longest, 250ms);

    struct Stop {};
    const auto asked = Clock::now();
    // Throwing on the first sign of life must end the chat with that exception, well before the
    // server's 30 s pause is over.
    EXPECT_THROW(llm.chat({{"user", "Hi"}}, Options{}, [](std::string_view p) {
        if (p.empty()) throw Stop{};
    }),
                 Stop);
    EXPECT_LT(Clock::now() - asked, 5s);
}

TEST(OllamaLlm, AStreamCutPartWayIsNotOneThatCannotBeReached) {
    test::PacedServer server(
        [](const std::string&, const std::string&, test::PacedServer::Answer& a) {
            a.send(piece_line("The mill "));
            a.pause(std::chrono::milliseconds(200));
            // The connection is reset after a piece was already sent, so the chat must report a
            // cut stream, not an unreachable server.
            a.reset();
        },
        1 << 20, std::chrono::seconds(30));
    OllamaLlm llm(server.url());
    std::string text;
    try {
        llm.chat({{"user", "Hi"}}, Options{}, [&text](std::string_view p) { text.append(p); });
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), server.url() + " stopped answering part-way through.");
    }
    // The piece delivered before the cut stays with the caller.
    EXPECT_EQ(text, "The mill ");
}

TEST(OllamaLlm, Reachable) {
    ScriptedServer server;
    // A 200 from /api/tags counts as reachable; a 500 does not.
    server.on("/api/tags", {ScriptedServer::answer(200, "{\"models\":[]}"), ScriptedServer::answer(500, "")});
    OllamaLlm llm(server.url());
    EXPECT_TRUE(llm.reachable());
    EXPECT_FALSE(llm.reachable());
    int port;
    {
        // The port is freed when this server goes out of scope, so the client below finds nothing
        // listening there.
        ScriptedServer gone;
        port = gone.port();
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port);
    OllamaLlm nobody(url);
    EXPECT_FALSE(nobody.reachable());
    // rfind at position 0 checks that the message begins with the prefix; the operating system's
    // reason follows it.
    EXPECT_EQ(failure_of(nobody).rfind("cannot reach " + url + ": ", 0), 0u);
    // Only http addresses are accepted, and port numbers above 65535 are refused in the
    // constructor.
    EXPECT_THROW(OllamaLlm("ftp://127.0.0.1:1"), std::invalid_argument);
    EXPECT_THROW(OllamaLlm("http://127.0.0.1:99999"), std::invalid_argument);
}

}  // namespace
}  // namespace wexhollow
