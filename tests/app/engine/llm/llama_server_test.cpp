// The OpenAI-compatible client and the engine against llama.cpp's own server
// on 127.0.0.1, serving a tiny random-weight model: a whole streamed chat
// with its usage, a reply cancelled part-way, the API test and a terminal
// conversation.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>

#include "engine/llm/openai_llm.hpp"
#include "engine/session/reply_stream.hpp"
#include "support/background_process.hpp"
#include "support/build_folders.h"
#include "support/processors.hpp"
#include "support/engine_files.hpp"

namespace wexhollow {
namespace {

using test::BackgroundProcess;

using test::engine_files::kApp;
using test::engine_files::kWorld;

// One llama-server runs for the whole suite and every LlamaServer test talks to it. Its port and
// process live in static members because SetUpTestSuite and TearDownTestSuite are static, and the
// health-check lambda reads port_ without capturing anything. With -np 1 the server has a single
// slot, so calls made one after another reuse the same prompt cache.
class LlamaServer : public testing::Test {
protected:
    static void SetUpTestSuite() {
        test::use_two_processors();  // the server inherits it
        ASSERT_TRUE(std::filesystem::exists(WEXHOLLOW_LLAMA_SERVER)) << "scripts/bootstrap builds llama-server";
        // The port is picked once, before the server starts. url() and the health check both read
        // it, so the two always agree.
        port_ = test::free_port();
        // Random weights make random bytes, which the server's reply parser
        // refuses; its grammar keeps the replies to letters and spaces.
        server_ = new BackgroundProcess(
            WEXHOLLOW_LLAMA_SERVER,
            {"-m", std::string(build_fixtures_dir()) + "/tiny-llama.gguf", "--host", "127.0.0.1", "--port",
             std::to_string(port_), "-t", "1", "-c", "4096", "-np", "1", "--no-webui", "--grammar", "root ::= [a-z ]+"});
        // The port opens before the model has loaded, so the test waits on /health instead. It
        // polls for up to 60 seconds until /health answers 200. On a timeout, the server's
        // standard error is printed with the failure.
        ASSERT_TRUE(server_->wait_for(
            [] {
                // A fresh client is made for each poll. While nothing listens yet, Get returns an
                // empty result, the check is false, and polling goes on.
                auto r = httplib::Client("127.0.0.1", port_).Get("/health");
                return r && r->status == 200;
            },
            std::chrono::seconds(60)))
            << server_->err();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    // This is the OpenAI-compatible base address that the client and the app's --api-url are
    // given.
    static std::string url() { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }

    static int port_;
    static BackgroundProcess* server_;
};

int LlamaServer::port_ = 0;
BackgroundProcess* LlamaServer::server_ = nullptr;

TEST_F(LlamaServer, AStreamedChatWithItsUsage) {
    // The last of the four settings is where the next test puts its extra request JSON; here it is
    // left empty.
    OpenAiLlm llm({url(), "", "m", ""});
    const std::vector<Message> messages = {{"system", "You are a miller."}, {"user", "How is the river today?"}};
    Options options;
    options.reply_tokens = 24;
    // Both calls send the same messages, so the second one lands on the cache that the first left
    // in the server's single slot.
    for (int call = 0; call < 2; ++call) {
        std::string text;
        int pieces = 0;
        Timing t = llm.chat(messages, options, [&](std::string_view p) {
            // The client may also pass empty pieces, and these are not counted; only pieces that
            // carry text add to the count.
            pieces += !p.empty();
            text.append(p);
        });
        EXPECT_GT(pieces, 0);
        // The server's --grammar limits every reply to lower-case letters and spaces, so anything
        // else here would mean the text was garbled in transit.
        EXPECT_TRUE(std::regex_match(text, std::regex("[a-z ]+"))) << text;
        EXPECT_GT(t.prompt_tokens, 10);
        EXPECT_GT(t.reply_tokens, 0);
        // The reply may stop early, but it never runs past the 24 tokens asked for.
        EXPECT_LE(t.reply_tokens, 24);
        // The server says what it took from its cache: nothing the first
        // time, the whole prompt but its last token the second.
        EXPECT_EQ(t.cached_tokens, call == 0 ? 0 : t.prompt_tokens - 1) << call;
        EXPECT_GE(t.prompt_seconds, 0);
    }
}

TEST_F(LlamaServer, AReplyCancelledPartWay) {
    // The server's own switch keeps it generating to the token limit.
    OpenAiLlm llm({url(), "", "m", R"({"ignore_eos":true})"});
    Options options;
    options.reply_tokens = 3000;
    struct Enough {};
    int pieces = 0;
    EXPECT_THROW(llm.chat({{"user", "Talk."}}, options, [&](std::string_view p) {
        if (!p.empty() && ++pieces == 3) throw Enough{};
    }),
                 Enough);
    // Exactly three pieces show that no callback ran after the throw.
    EXPECT_EQ(pieces, 3);
    // The connection is closed and the server free again: the next reply is whole.
    options.reply_tokens = 8;
    std::string text;
    Timing t = llm.chat({{"user", "Again."}}, options, [&](std::string_view p) { text.append(p); });
    EXPECT_EQ(t.reply_tokens, 8);
    EXPECT_FALSE(text.empty());
}

// A Cut thrown inside the piece callback must come out of OpenAiLlm::chat with its own type, not
// wrapped in another exception.
TEST_F(LlamaServer, TheSessionsCutComesBackUnchanged) {
    OpenAiLlm llm({url(), "", "m", ""});
    Options options;
    options.reply_tokens = 8;
    int pieces = 0;
    EXPECT_THROW(llm.chat({{"user", "Talk."}}, options, [&](std::string_view p) {
        if (!p.empty() && ++pieces == 1) throw Cut{};
    }),
                 Cut);
}

// The JSON report lists its keys in sorted order. It exits 0 and writes nothing to standard error.
TEST_F(LlamaServer, TheApiTest) {
    auto r = test::run_program(kApp, {"--api-test", "--json", "--api-url", url(), "--api-model", "m"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.err, "");
    std::regex success(
        "\\{\n"
        "  \"model\": \"m at 127\\.0\\.0\\.1 \\(API\\)\",\n"
        "  \"ok\": true,\n"
        "  \"reasons\": false,\n"
        "  \"reply\": \"[a-z ]*\",\n"
        "  \"seconds\": [0-9.e-]+\n"
        "\\}\n");
    EXPECT_TRUE(std::regex_match(r.out, success)) << r.out;

    // Without --json, the same check prints one line with the time taken and the reply.
    r = test::run_program(kApp, {"--api-test", "--api-url", url(), "--api-model", "m"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(std::regex_match(r.out, std::regex("m at 127\\.0\\.0\\.1 \\(API\\) answered in [0-9.]+s: [a-z ]*\n")))
        << r.out;
}

TEST_F(LlamaServer, ATerminalConversation) {
    test::TempDir dir;
    // Standard input holds one line, so exactly one turn is taken. The output then ends at the
    // next "you> " prompt, when input runs out. The status file is written inside the temporary
    // directory.
    auto r = test::run_program(kApp,
                               {"--api-url", url(), "--api-model", "m", "--no-voice", "--world", kWorld, "--status",
                                "s.json"},
                               "hi\n", dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::regex out(
        "m at 127\\.0\\.0\\.1 \\(API\\)\n"
        "the model is an API: what is said in a conversation is sent to it; the local model is not loaded\n"
        "api:        answered in [0-9.]+s \\(\"[a-z ]{0,40}\"\\)\n"
        "world \\d+ chars\n"
        "sheet 499 chars\n"
        "nothing prefilled: the model is an API\n\n"
        "you> (Cross-eyed Adam> [a-z ]+\n)+"
        "    \\[first sentence [0-9.]+s, whole reply [0-9.]+s, prefill \\d+ tok in [0-9.]+s, \\d+ of them cached, "
        "\\d+ tok out at \\d+ tok/s\\]\n"
        "you> ");
    EXPECT_TRUE(std::regex_match(r.out, out)) << r.out;
    // The status file records that the model is remote, gives its description, and holds an empty
    // error.
    std::string status = test::read_file(dir / "s.json");
    EXPECT_NE(status.find("\"remote_model\": true"), std::string::npos) << status;
    EXPECT_NE(status.find("\"model\": \"m at 127.0.0.1 (API)\""), std::string::npos) << status;
    EXPECT_NE(status.find("\"error\": \"\""), std::string::npos) << status;
}

// Each case here fails on its settings alone, so no server is started.
TEST(ApiTest, WithoutAServer) {
    struct Case {
        std::vector<std::string> words;
        std::string out;
    };
    const Case cases[] = {
        {{"--api-test", "--json"},
         "{\n  \"error\": \"No API address is set.\",\n  \"kind\": 9,\n  \"ok\": false,\n  \"status\": 0\n}\n"},
        {{"--api-test", "--json", "--api-url", "http://127.0.0.1:9/v1"},
         "{\n  \"error\": \"No model name is set for the API.\",\n  \"kind\": 9,\n  \"ok\": false,\n  \"status\": 0\n}\n"},
        {{"--api-test", "--api-url", "http://127.0.0.1:9/v1", "--api-model", "m", "--api-extra", "[]"},
         "The extra request JSON in Settings is not a JSON object.\n"},
    };
    for (const auto& c : cases) {
        auto r = test::run_program(kApp, c.words);
        // Failures exit with 1 and put the message on standard output, leaving standard error
        // empty.
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
    // The key and the extra JSON come from the environment; a key never goes
    // over plain http to another machine.
    auto r = test::run_program(kApp, {"--api-test", "--json", "--api-url", "http://api.example.com/v1", "--api-model", "m"},
                               "", {}, {{"WEXHOLLOW_API_KEY", "sk-live-0123456789"}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("\"error\": \"The API key would travel unencrypted to api.example.com. Use an https:// "
                         "address for it, or no key.\",\n  \"kind\": 9,"),
              std::string::npos)
        << r.out;
    // Extra JSON taken from the environment is checked the same way as --api-extra, and fails with
    // the same message.
    r = test::run_program(kApp, {"--api-test", "--api-url", "http://127.0.0.1:9/v1", "--api-model", "m"}, "", {},
                          {{"WEXHOLLOW_API_EXTRA", "not json"}});
    EXPECT_EQ(r.out, "The extra request JSON in Settings is not a JSON object.\n");
}

}  // namespace
}  // namespace wexhollow
