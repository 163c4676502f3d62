// What the API test and the start-up check print for an answering, a
// reasoning and an unreachable API, and what the status file keeps of it.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "app/engine/llm/scripted_server.hpp"
#include "engine/run/api_test.hpp"
#include "engine/run/status.hpp"
#include "support/process.hpp"
#include "support/engine_files.hpp"

namespace wexhollow {
namespace {

using test::ScriptedServer;

using test::engine_files::kPath;

// Builds a handler that streams one chat chunk and then the end marker. The chunk's delta always
// has content, and it gets reasoning_content only when reasoning is non-empty. Both strings are
// pasted into the JSON unescaped, so they must hold no quotes or backslashes.
ScriptedServer::Handler answering(const std::string& reasoning, const std::string& content) {
    std::string delta = "{\"content\":\"" + content + "\"";
    if (!reasoning.empty()) delta += ",\"reasoning_content\":\"" + reasoning + "\"";
    return ScriptedServer::chunks(
        {"data: {\"choices\":[{\"delta\":" + delta + "},\"finish_reason\":\"stop\"}]}\n\n", "data: [DONE]\n\n"});
}

// Runs the callable while gtest captures stdout, and returns everything it printed. Captures
// cannot nest, so run must not start one of its own.
std::string captured(const std::function<void()>& run) {
    testing::internal::CaptureStdout();
    run();
    return testing::internal::GetCapturedStdout();
}

TEST(ApiCheck, TheApiTestInWords) {
    ScriptedServer server;
    // The test expects the two handlers to answer the two api_test calls in order: the first with
    // no reasoning, the second with reasoning "hmm".
    server.on(kPath, {answering("", "ready"), answering("hmm", "ready")});
    Args args;
    args.api_url = server.url("/v1");
    args.api_model = "m";
    // Starts at -1, so the check below fails if the lambda never ran.
    int code = -1;
    std::string out = captured([&] { code = api_test(args); });
    EXPECT_EQ(code, 0);
    // The time varies from run to run, so it is matched as [0-9.]+s. The host is shown without its
    // port or path.
    EXPECT_TRUE(std::regex_match(out, std::regex("m at 127\\.0\\.0\\.1 \\(API\\) answered in [0-9.]+s: ready\n"))) << out;
    // The second call meets the reasoning handler, so one more line follows the answer.
    out = captured([&] { code = api_test(args); });
    EXPECT_TRUE(std::regex_match(out, std::regex("m at 127\\.0\\.0\\.1 \\(API\\) answered in [0-9.]+s: ready\n"
                                                 "It reasons before it answers: slower, and the reasoning is paid for\\.\n")))
        << out;
}

TEST(ApiCheck, TheStartUpCheck) {
    ScriptedServer server;
    // Five ten-letter words and four spaces make 54 bytes, so the check shows only the first 40.
    // Those bytes hold no regex metacharacters, which lets them be pasted straight into the
    // pattern.
    const std::string long_reply = "abcdefghij abcdefghij abcdefghij abcdefghij abcdefghij";
    server.on(kPath, {answering("", long_reply), answering("hmm", "")});
    OpenAiLlm llm({server.url("/v1"), "", "m", ""});
    std::string out = captured([&] { check_api(llm); });
    EXPECT_TRUE(std::regex_match(out, std::regex("api:        answered in [0-9.]+s \\(\"" + long_reply.substr(0, 40) +
                                                 "\"\\)\n")))
        << out;
    // The second reply has reasoning but empty content. The quoted reply is therefore "" and the
    // note about reasoning follows it.
    out = captured([&] { check_api(llm); });
    EXPECT_TRUE(std::regex_match(
        out, std::regex("api:        answered in [0-9.]+s \\(\"\"\\)\n"
                        "api:        this model reasons before it answers\\. None of that is said, but every\n"
                        "            reply waits for it and it is paid for; if the server has a switch for\n"
                        "            it, the extra request JSON in Settings is where it goes\n")))
        << out;
}

// The shown reply is cut at 40 bytes or less, between characters: "é" would
// straddle bytes 40 and 41 here.
TEST(ApiCheck, TheStartUpCheckCutsBetweenCharacters) {
    ScriptedServer server;
    // The 39 'a' bytes are followed by the two bytes of "é", at offsets 39 and 40. A 40-byte cut
    // would split it, so the expected text is the 39 a's alone.
    const std::string reply = std::string(39, 'a') + "\xC3\xA9 and more";
    server.on(kPath, {answering("", reply)});
    OpenAiLlm llm({server.url("/v1"), "", "m", ""});
    const std::string out = captured([&] { check_api(llm); });
    EXPECT_TRUE(std::regex_match(out, std::regex("api:        answered in [0-9.]+s \\(\"" + std::string(39, 'a') + "\"\\)\n")))
        << out;
}

TEST(ApiCheck, AnApiThatDoesNotAnswerLeavesTheConversationRunning) {
    // The server is created and then destroyed at once, so its port is known but nothing listens
    // on it.
    int dead;
    {
        ScriptedServer gone;
        dead = gone.port();
    }
    test::TempDir dir;
    test::write_file(dir / "w.txt", "A world.");
    auto r = test::run_program(test::bin_path("wexhollow_app"),
                               {"--api-url", "http://127.0.0.1:" + std::to_string(dead) + "/v1", "--api-model", "m",
                                "--no-voice", "--world", "w.txt", "--status", "s.json"},
                               "hi\n", dir.path());
    const std::string unreachable =
        "Could not reach 127.0.0.1. Check the address in Settings, and that this PC is online.";
    EXPECT_EQ(r.exit_code, 0);
    // The failed check is printed and start-up goes on: the next line is the world's size, and "A
    // world." is 8 chars.
    EXPECT_NE(r.out.find("api:        NOT ANSWERING -- " + unreachable + "\nworld 8 chars\n"), std::string::npos)
        << r.out;
    // The turn gets an inline no-reply notice with the same message, and the prompt comes back for
    // the next line.
    EXPECT_NE(r.out.find("you>     [no reply: " + unreachable + "]\nyou> "), std::string::npos) << r.out;
    std::string status = test::read_file(dir / "s.json");
    // The status file keeps the error but stays in the warming phase rather than failed.
    EXPECT_NE(status.find("\"error\": \"" + unreachable + "\""), std::string::npos) << status;
    EXPECT_NE(status.find("\"phase\": \"warming\""), std::string::npos) << status;
}

}  // namespace
}  // namespace wexhollow
