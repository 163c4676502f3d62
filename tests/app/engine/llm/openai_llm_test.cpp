// The OpenAI-compatible client against scripted loopback servers: what it
// sends, how it reads streams and plain answers, what it learns from
// refusals, the sentences of failures, and TLS with a test CA.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/llm/api_error.hpp"
#include "engine/llm/chat_completions_reading.hpp"
#include "engine/llm/openai_llm.hpp"
#include "app/engine/llm/paced_server.hpp"
#include "app/engine/llm/scripted_server.hpp"
#include "support/engine_files.hpp"

namespace wexhollow {
namespace {

using test::ScriptedServer;
using Strings = std::vector<std::string>;

using test::engine_files::kPath;

// One server-sent event with a content piece, closed by a blank line.
std::string delta(const std::string& content) {
    return "data: {\"choices\":[{\"delta\":{\"content\":\"" + content + "\"},\"finish_reason\":null}]}\n\n";
}
const std::string kStop = "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n";
// An event with no choices that carries only usage: 12 prompt, 3 completion and 5 cached tokens,
// which the tests expect to see as prompt_tokens, reply_tokens and cached_tokens.
const std::string kUsage =
    "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":12,\"completion_tokens\":3,"
    "\"prompt_tokens_details\":{\"cached_tokens\":5}}}\n\n";
const std::string kDone = "data: [DONE]\n\n";

ScriptedServer::Handler stream(const Strings& events) { return ScriptedServer::chunks(events); }
// "Hello." in two pieces, then the stop event, usage, and [DONE].
ScriptedServer::Handler hello() { return stream({delta("Hel"), delta("lo."), kStop, kUsage, kDone}); }

// Non-empty pieces and empty signs of life are counted apart. The text gets both, and the empty
// ones add nothing to it.
struct OpenAiReply {
    std::string text;
    int pieces = 0, empty = 0;
    Timing timing;
};

OpenAiReply openai_ask(OpenAiLlm& llm, Options options = {}) {
    OpenAiReply r;
    r.timing = llm.chat({{"system", "Be brief."}, {"user", "Hi"}}, options, [&r](std::string_view p) {
        if (p.empty())
            ++r.empty;
        else
            ++r.pieces;
        r.text.append(p);
    });
    return r;
}

// The model is given as " m " with spaces, and the bodies below show it sent as "m". The key and
// extra settings default to empty.
OpenAiLlm client(const ScriptedServer& server, const std::string& key = "", const std::string& extra = "") {
    return OpenAiLlm({server.url("/v1/"), key, " m ", extra});
}

// Only ApiError is caught, so any other exception fails the test. A call that succeeds returns
// status -1 with "no failure".
ApiError openai_failure_of(OpenAiLlm& llm) {
    try {
        openai_ask(llm);
    } catch (const ApiError& e) {
        return e;
    }
    return ApiError(-1, -1, "no failure");
}

TEST(OpenAiLlm, SendsTheRequestAndStreamsTheReply) {
    ScriptedServer server;
    server.on(kPath, {hello()});
    // The address is given down to /chat/completions, yet the request reaches the same kPath that
    // a "/v1/" base reaches. The key's spaces are trimmed in the header.
    OpenAiLlm llm({server.url("/v1/chat/completions"), " sk-test ", "m", ""});
    Options options;
    options.reply_tokens = 100;
    options.temperature = 0.5;
    options.top_p = 0.9;
    options.top_k = 3;
    options.model = "ignored";
    OpenAiReply r = openai_ask(llm, options);
    EXPECT_EQ(r.text, "Hello.");
    EXPECT_EQ(r.pieces, 2);
    EXPECT_EQ(r.timing.prompt_tokens, 12);
    EXPECT_EQ(r.timing.cached_tokens, 5);
    EXPECT_EQ(r.timing.reply_tokens, 3);
    auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, kPath);
    // max_tokens comes from reply_tokens, and the model comes from the client's settings, not from
    // options.model. top_k 3 is not sent at all.
    EXPECT_EQ(seen[0].body,
              "{\"max_tokens\":100,\"messages\":[{\"content\":\"Be brief.\",\"role\":\"system\"},{\"content\":\"Hi\","
              "\"role\":\"user\"}],\"model\":\"m\",\"stream\":true,\"stream_options\":{\"include_usage\":true},"
              "\"temperature\":0.5,\"top_p\":0.9}");
    auto header = [&](const char* name) {
        auto it = seen[0].headers.find(name);
        return it == seen[0].headers.end() ? std::string("(none)") : it->second;
    };
    EXPECT_EQ(header("Authorization"), "Bearer sk-test");
    EXPECT_EQ(header("Accept"), "text/event-stream");
    EXPECT_EQ(header("Content-Type"), "application/json");

    // An empty key sends no Authorization header.
    OpenAiLlm keyless = client(server);
    openai_ask(keyless);
    EXPECT_EQ(server.seen().back().headers.count("Authorization"), 0u);
}

TEST(OpenAiLlm, RequestBodies) {
    Options options;
    options.reply_tokens = 16;
    const std::vector<Message> messages = {{"user", "caf\xc3\xa9 \xff"}};
    struct Case {
        std::string extra, token_key;
        Strings dropped;
        std::string body;
    };
    // The invalid byte 0xff is sent as U+FFFD (bytes ef bf bd), so the body stays valid UTF-8.
    const std::string rest = "\"messages\":[{\"content\":\"caf\xc3\xa9 \xef\xbf\xbd\",\"role\":\"user\"}],\"model\":\"m\"";
    // The second case renames the token key and removes the dropped keys. In the third, extra's
    // null removes temperature, its stream false is overruled, reasoning_effort is added, and
    // stream_options is merged with include_usage kept. In the fourth, extra sets temperature 0.2
    // although temperature is in the dropped list.
    const Case cases[] = {
        {"", "max_tokens", {},
         "{\"max_tokens\":16," + rest + ",\"stream\":true,\"stream_options\":{\"include_usage\":true},"
                                        "\"temperature\":1.0,\"top_p\":0.95}"},
        {"", "max_completion_tokens", {"temperature", "stream_options"},
         "{\"max_completion_tokens\":16," + rest + ",\"stream\":true,\"top_p\":0.95}"},
        {R"({"temperature":null,"stream":false,"reasoning_effort":"low","stream_options":{"x":1}})", "max_tokens", {},
         "{\"max_tokens\":16," + rest + ",\"reasoning_effort\":\"low\",\"stream\":true,"
                                        "\"stream_options\":{\"include_usage\":true,\"x\":1},\"top_p\":0.95}"},
        {R"({"temperature":0.2})", "max_tokens", {"temperature"},
         "{\"max_tokens\":16," + rest + ",\"stream\":true,\"stream_options\":{\"include_usage\":true},"
                                        "\"temperature\":0.2,\"top_p\":0.95}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(build_chat_request("m", c.extra, messages, options, c.token_key, c.dropped), c.body) << c.extra;
}

TEST(OpenAiLlm, ReadsOddButValidAnswers) {
    struct Case {
        ScriptedServer::Handler handler;
        std::string text;
        int reply_tokens, prompt_tokens;
    };
    // The two data lines join into one event. The think block and the blank lines after it are
    // removed from the text. The comment event is skipped.
    const Case cases[] = {
        // CRLF line ends, an event of two data lines, a think block in the content.
        {stream({"data: {\"choices\":[{\"delta\":\r\ndata: {\"content\":\"<think>plan</think>\\n\\nAye.\"}}]}\r\n\r\n",
                 ": comment\r\n\r\n", "data: [DONE]\r\n\r\n"}),
         "Aye.", 1, 0},
        // No usage: the pieces are counted.
        {stream({delta("a"), delta("b"), delta("c"), kDone}), "abc", 3, 0},
        // One plain JSON completion instead of a stream.
        {ScriptedServer::answer(200, R"({"choices":[{"message":{"content":"Plain."},"finish_reason":"stop"}],)"
                                     R"("usage":{"prompt_tokens":4,"completion_tokens":2}})"),
         "Plain.", 2, 4},
    };
    for (const auto& c : cases) {
        ScriptedServer server;
        server.on(kPath, {c.handler});
        OpenAiLlm llm = client(server);
        OpenAiReply r = openai_ask(llm);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.timing.reply_tokens, c.reply_tokens);
        EXPECT_EQ(r.timing.prompt_tokens, c.prompt_tokens);
        // No answer here reports cached tokens, so the count stays at -1.
        EXPECT_EQ(r.timing.cached_tokens, -1);
    }
}

// A 400 that names temperature is retried without it at once, and later calls leave it out too:
// three bodies, with only the first asking for temperature.
TEST(OpenAiLlm, ARefusedParameterIsDroppedForGood) {
    ScriptedServer server;
    server.on(kPath, {ScriptedServer::answer(400, R"({"error":{"message":"unsupported","param":"temperature"}})"),
                      hello()});
    OpenAiLlm llm = client(server);
    EXPECT_EQ(openai_ask(llm).text, "Hello.");
    openai_ask(llm);
    Strings bodies = server.bodies();
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_NE(bodies[0].find("\"temperature\""), std::string::npos);
    EXPECT_EQ(bodies[1].find("\"temperature\""), std::string::npos);
    EXPECT_EQ(bodies[2].find("\"temperature\""), std::string::npos);
}

TEST(OpenAiLlm, RetryAndSwitchLimits) {
    const std::string names_max_tokens =
        R"({"error":{"message":"Unsupported parameter: 'max_tokens' is not supported with this model. Use 'max_completion_tokens' instead."}})";
    const std::string names_max_completion = R"({"error":{"message":"'max_completion_tokens' is too large"}})";
    const std::string names_nothing = R"({"error":{"message":"messages must alternate"}})";
    const std::string names_all =
        R"({"error":{"message":"x","param":"stream_options.include_usage"}})";
    struct Case {
        std::string name;
        std::vector<ScriptedServer::Handler> script;
        size_t requests;
        std::string failure;  // empty: answered
    };
    // The messages name the host from the address, 127.0.0.1.
    const std::string refused = "127.0.0.1 did not accept the request (HTTP 400). It said: ";
    auto no = [](const std::string& body) { return ScriptedServer::answer(400, body); };
    // A refusal that names max_tokens switches the token key, and a later refusal of
    // max_completion_tokens does not switch back. A refusal that names nothing fails at once. A
    // 422 is read like a 400. The fifth refusal in a row fails the call. A 400 about the key gets
    // the key sentence. stream_options.include_usage drops stream_options as a whole.
    const Case cases[] = {
        {"the token key switches", {no(names_max_tokens), hello()}, 2, ""},
        {"and never back", {no(names_max_tokens), no(names_max_completion)}, 2,
         refused + "'max_completion_tokens' is too large"},
        {"nothing to change", {no(names_nothing)}, 1, refused + "messages must alternate"},
        {"422 as well", {ScriptedServer::answer(422, R"({"error":{"param":"top_p"}})"), hello()}, 2, ""},
        {"five refusals fail on the fifth",
         {no(R"({"error":{"param":"stream_options"}})"), no(R"({"error":{"message":"top_p?"}})"),
          no(R"({"error":{"message":"temperature?"}})"), no(names_max_tokens), no(names_max_completion)},
         5, refused + "'max_completion_tokens' is too large"},
        {"a key refused in a 400", {no(R"({"error":"Invalid API key"})")}, 1,
         "127.0.0.1 did not accept the API key (HTTP 400). Check the key in Settings."},
        {"stream_options by its sub-parameter", {no(names_all), hello()}, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        server.on(kPath, c.script);
        OpenAiLlm llm = client(server);
        if (c.failure.empty()) {
            EXPECT_EQ(openai_ask(llm).text, "Hello.");
        } else {
            ApiError e = openai_failure_of(llm);
            EXPECT_EQ(e.what(), c.failure);
            EXPECT_EQ(e.status, 400);
        }
        EXPECT_EQ(server.seen().size(), c.requests);
    }
    // What the switch and the drops look like in the later bodies.
    ScriptedServer server;
    server.on(kPath, {no(names_max_tokens), no(names_all), hello()});
    OpenAiLlm llm = client(server);
    openai_ask(llm);
    Strings bodies = server.bodies();
    ASSERT_EQ(bodies.size(), 3u);
    // After the switch the default 512 reply tokens go under the new key. The third body has also
    // lost stream_options, so switches and drops add up.
    EXPECT_NE(bodies[1].find("\"max_completion_tokens\":512"), std::string::npos) << bodies[1];
    EXPECT_EQ(bodies[2].find("stream_options"), std::string::npos) << bodies[2];
}

// A token's event as llama-server streams it when asked for log-probabilities:
// the token and its alternatives, each with its bytes.
std::string token_event(const std::string& token, const std::vector<std::pair<std::string, double>>& top) {
    // Each alternative's logprob is ln(p), written by std::to_string to six decimals.
    std::string alternatives;
    for (const auto& [text, p] : top)
        alternatives += std::string(alternatives.empty() ? "" : ",") + "{\"id\":9,\"token\":\"" + text +
                        "\",\"bytes\":[1,2,3],\"logprob\":" + std::to_string(std::log(p)) + "}";
    return "data: {\"choices\":[{\"delta\":{\"content\":\"" + token +
           "\"},\"logprobs\":{\"content\":[{\"id\":9,\"token\":\"" + token +
           "\",\"bytes\":[1],\"logprob\":-0.5,\"top_logprobs\":[" + alternatives +
           "]}]},\"finish_reason\":null}]}\n\n";
}

// Only the judge's request asks for the alternatives; the share comes from the
// first reply token's; a server that refuses them is asked again without, for good.
TEST(OpenAiLlm, TheJudgesShareOfAYes) {
    // The expected 0.55 is the YES alternative at 0.5 plus " Yes" at 0.05, so spacing and case do
    // not split a yes. NO's 0.45 does not count toward it.
    const auto yes = token_event("YES", {{"YES", 0.5}, {" Yes", 0.05}, {"NO", 0.45}});
    const auto dot = token_event(".", {{".", 0.9}, {" No", 0.1}});
    // Here the alternatives are exp(-0.1053605) ≈ 0.9 for YES and exp(-2.3025851) ≈ 0.1 for "no",
    // giving the expected share of 0.9.
    const std::string plain =
        R"({"choices":[{"message":{"content":"YES"},"finish_reason":"stop","logprobs":{"content":[{"token":"YES",)"
        R"("logprob":-0.1,"top_logprobs":[{"token":"YES","logprob":-0.1053605},{"token":"no","logprob":-2.3025851}]}]}}]})";
    auto no = [](const std::string& body) { return ScriptedServer::answer(400, body); };
    struct Case {
        std::string name;
        std::vector<ScriptedServer::Handler> script;
        double share;  // below 0: none
        std::string text;
        size_t requests;
    };
    const Case cases[] = {
        {"with log-probabilities", {stream({yes, dot, kStop, kDone})}, 0.55, "YES.", 1},
        {"with log-probabilities the parser refuses",
         {stream({R"(data: {"choices":[{"delta":{"content":"YES"},"logprobs":{"content":[{"token":"YES",)"
                  R"("logprob":1e400,"top_logprobs":[]}]}}]})" "\n\n",
                  dot, kStop, kDone})},
         -1, "YES.", 1},
        {"without them", {stream({delta("YES"), delta("."), kStop, kDone})}, -1, "YES.", 1},
        {"in a plain answer", {ScriptedServer::answer(200, plain)}, 0.9, "YES", 1},
        {"refused by name",
         {no(R"({"error":{"message":"unsupported","param":"top_logprobs"}})"), hello()}, -1, "Hello.", 2},
        {"refused in words", {no(R"({"error":{"message":"logprobs is not supported here"}})"), hello()}, -1,
         "Hello.", 2},
    };
    Options judge;
    judge.reply_tokens = 4;
    judge.read_yes_share = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        server.on(kPath, c.script);
        OpenAiLlm llm = client(server);
        OpenAiReply r = openai_ask(llm, judge);
        if (c.share < 0) {
            EXPECT_FALSE(r.timing.yes_share.has_value());
        } else {
            ASSERT_TRUE(r.timing.yes_share.has_value());
            EXPECT_NEAR(*r.timing.yes_share, c.share, 1e-6);
        }
        EXPECT_EQ(r.text, c.text);
        // After each case come one more judge call and one plain call. The first body always asks
        // for log-probabilities. Later ones ask only if nothing was refused and the body is not
        // the plain call's; for a refused case with 2 requests, bodies 1 to 3 never ask.
        openai_ask(llm, judge);
        openai_ask(llm);
        Strings bodies = server.bodies();
        ASSERT_EQ(bodies.size(), c.requests + 2);
        const bool refused = c.requests > 1;
        EXPECT_NE(bodies[0].find("\"logprobs\":true,"), std::string::npos) << bodies[0];
        EXPECT_NE(bodies[0].find("\"top_logprobs\":20"), std::string::npos) << bodies[0];
        for (size_t n = 1; n < bodies.size(); ++n) {
            const bool asks = !refused && n + 1 < bodies.size();
            EXPECT_EQ(bodies[n].find("logprobs") != std::string::npos, asks) << n << ": " << bodies[n];
        }
    }
}

TEST(OpenAiLlm, FailuresInTheirWords) {
    struct Case {
        ScriptedServer::Handler handler;
        int kind, status;
        std::string message;
    };
    using S = ScriptedServer;
    // The kind is the error class the client chose: 401 gives 2, 403 gives 3, 404 gives 4, and 402
    // and 429 both give 5. A 5xx, or an error object with code 503 inside a 200, gives 7 with that
    // status. Answers that are not Chat Completions give 8 with status 0.
    const Case cases[] = {
        {S::answer(401, R"({"error":"bad key"})"), 2, 401,
         "127.0.0.1 did not accept the API key (HTTP 401). Check the key in Settings."},
        {S::answer(402, R"({"error":"pay up"})"), 5, 402,
         "The account at 127.0.0.1 is out of credit (HTTP 402). It said: pay up"},
        {S::answer(403, R"({"error":"no"})"), 3, 403, "127.0.0.1 will not let this key use m (HTTP 403). It said: no"},
        {S::answer(404, ""), 4, 404, "127.0.0.1 has no model called m, or the address is not an API's (HTTP 404)."},
        {S::answer(429, R"({"error":{"message":"slow"}})"), 5, 429,
         "127.0.0.1 is turning requests away (HTTP 429): too many at once, or the account is out of credit. It said: "
         "slow"},
        {S::answer(500, "<html>oops</html>", "text/html"), 7, 500,
         "127.0.0.1 has trouble of its own (HTTP 500). Try again in a moment."},
        {S::answer(200, "<html>a web page</html>", "text/html"), 8, 0,
         "127.0.0.1 answered, but not as a Chat Completions API does. Check the address in Settings."},
        {S::answer(200, R"({"choices":[]})"), 8, 0,
         "127.0.0.1 answered, but not as a Chat Completions API does. Check the address in Settings."},
        {S::answer(200, R"({"error":{"message":"busy","code":503}})"), 7, 503,
         "127.0.0.1 has trouble of its own (HTTP 503). Try again in a moment. It said: busy"},
        {stream({delta("a"), "data: [1]\n\n"}), 8, 0, "127.0.0.1 sent something that is not a Chat Completions stream."},
        {stream({"data: " + std::string(kMaxStreamLine + 10, 'x')}), 8, 0,
         "127.0.0.1 sent a stream line longer than 1 MiB, which no Chat Completions API does."},
    };
    for (const auto& c : cases) {
        ScriptedServer server;
        server.on(kPath, {c.handler});
        OpenAiLlm llm = client(server);
        ApiError e = openai_failure_of(llm);
        EXPECT_EQ(e.what(), c.message);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.status, c.status);
    }
    // Nothing listening.
    int port;
    {
        ScriptedServer gone;
        port = gone.port();
    }
    // Nothing listens on the freed port, so the failure is kind 0.
    OpenAiLlm llm({"http://127.0.0.1:" + std::to_string(port) + "/v1", "", "m", ""});
    ApiError e = openai_failure_of(llm);
    EXPECT_EQ(e.kind, 0);
    EXPECT_EQ(e.what(),
              std::string("Could not reach 127.0.0.1. Check the address in Settings, and that this PC is online."));
}

// A stream cut in the middle of an event: what it left unfinished is no
// event, and the failure is the transfer's. A clean end without a last line
// feed still completes its event.
TEST(OpenAiLlm, AStreamCutPartWayIsReportedAsCut) {
    using namespace std::chrono_literals;
    const std::string half = "data: {\"choices\":[{\"delta\":{\"content\":\"mi";
    struct Case {
        const char* name;
        Strings chunks;
        bool reset;
        std::string text;
        std::string failure;  // empty: the reply is whole
    };
    const std::string cut = "127.0.0.1 stopped answering part-way through.";
    const Case cases[] = {
        {"an event, then half of one", {test::chat_event("The "), half}, true, "The ", cut},
        {"half of the first event", {half}, true, "", cut},
        {"a clean end without a last line feed",
         {test::chat_event("The mill."), "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}"},
         false, "The mill.", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::PacedServer server(
            [&c](const std::string&, const std::string&, test::PacedServer::Answer& a) {
                // A 50 ms pause after each chunk makes the chunks arrive apart. The stream then
                // ends with a reset or a clean close.
                for (const auto& chunk : c.chunks) {
                    a.send(chunk);
                    a.pause(50ms);
                }
                if (c.reset) a.reset();
            },
            1 << 20, std::chrono::seconds(30));
        OpenAiLlm llm({server.url() + "/v1", "", "m", ""});
        std::string text;
        try {
            llm.chat({{"user", "Hi"}}, Options{}, [&text](std::string_view p) { text.append(p); });
            EXPECT_EQ(c.failure, "");
        } catch (const ApiError& e) {
            EXPECT_EQ(e.what(), c.failure);
            EXPECT_EQ(e.kind, 0);
        }
        EXPECT_EQ(text, c.text);
    }
}

TEST(OpenAiLlm, AReasoningModelGetsMoreTokensOnce) {
    const std::string only_reasoning =
        "data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"thinking\"},\"finish_reason\":\"length\"}]}\n\n";
    ScriptedServer server;
    // Four answers are scripted, and the server's log shows that three are used.
    server.on(kPath, {stream({only_reasoning}), hello(), stream({only_reasoning}), stream({only_reasoning})});
    OpenAiLlm llm = client(server);
    // The first probe asks for 16 tokens and gets only reasoning, cut at length. It is asked once
    // more with 2064 and answers, and the client then knows the model reasons.
    EXPECT_EQ(llm.probe(), "Hello.");
    EXPECT_TRUE(llm.reasons());
    Strings bodies = server.bodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_NE(bodies[0].find("\"max_tokens\":16,"), std::string::npos);
    EXPECT_NE(bodies[1].find("\"max_tokens\":2064,"), std::string::npos);
    EXPECT_NE(bodies[1].find("Reply with the single word: ready"), std::string::npos);
    // Known to reason: a reply of nothing but reasoning fails at once.
    ApiError e = openai_failure_of(llm);
    EXPECT_EQ(e.kind, 6);
    EXPECT_EQ(std::string(e.what()).rfind("m spent its whole reply reasoning and said nothing.", 0), 0u);
    EXPECT_EQ(server.seen().size(), 3u);
}

TEST(OpenAiLlm, ASlowServerGetsSignsOfLife) {
    ScriptedServer server;
    // The scripted stream is held back for 3000 ms, so the call waits about 3 s in silence before
    // "late" arrives.
    server.on(kPath, {ScriptedServer::chunks({delta("late"), kDone}, "text/event-stream", 200,
                                             std::chrono::milliseconds(3000))});
    OpenAiLlm llm = client(server);
    OpenAiReply r = openai_ask(llm);
    EXPECT_EQ(r.text, "late");
    EXPECT_EQ(r.pieces, 1);
    EXPECT_EQ(r.timing.reply_tokens, 1);
    // One every 50 ms: about 60, whatever the machine's load adds.
    EXPECT_GE(r.empty, 30);
    EXPECT_LE(r.empty, 80);
}

TEST(OpenAiLlm, AThrowingCallbackEndsTheCallAndTheNextOneWorks) {
    ScriptedServer server;
    server.on(kPath, {stream({delta("one"), delta("two"), kDone})});
    OpenAiLlm llm = client(server);
    struct Enough {};
    // The callback throws on the first real piece, and that exception must come out of chat
    // unchanged.
    EXPECT_THROW(llm.chat({{"user", "Hi"}}, {}, [](std::string_view p) {
        if (!p.empty()) throw Enough{};
    }),
                 Enough);
    // The same client then answers a whole new call, so the ended call left nothing behind.
    EXPECT_EQ(openai_ask(llm).text, "onetwo");
}

TEST(OpenAiLlm, CertificatesAreVerified) {
    test::TestCertificates tls;
    ASSERT_TRUE(tls.ok());
    ScriptedServer server(&tls);
    server.on(kPath, {hello()});
    OpenAiLlm::Config config{server.url("/v1"), "", "m", ""};
    // Without the test CA the server's certificate is refused, with kind 1, and the server records
    // no request.
    OpenAiLlm untrusting(config);
    ApiError e = openai_failure_of(untrusting);
    EXPECT_EQ(e.what(), std::string("127.0.0.1 could not prove it is who it says it is, so nothing was sent to it."));
    EXPECT_EQ(e.kind, 1);
    EXPECT_EQ(server.seen().size(), 0u);
    // Trusting the given CA lets the same address answer.
    OpenAiLlm trusting(config, tls.ca());
    EXPECT_EQ(openai_ask(trusting).text, "Hello.");
}

}  // namespace
}  // namespace wexhollow
