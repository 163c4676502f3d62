// Servers that reset a connection (RST) under a request: the OpenAI-compatible
// client asks again on a new connection, the Ollama client fails that turn in
// words and answers the next, and no request waits on "Expect: 100-continue".
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "app/engine/llm/dropping_server.hpp"
#include "engine/llm/ollama_llm.hpp"
#include "engine/llm/openai_llm.hpp"
#include "support/process.hpp"

namespace wexhollow {
namespace {

using test::DroppingServer;
using test::Drop;

const std::string kOpenAiAnswer =
    "{\"choices\":[{\"message\":{\"role\":\"assistant\",\"content\":\"Aye.\"},\"finish_reason\":\"stop\"}]}";
const std::string kOllamaAnswer = "{\"message\":{\"role\":\"assistant\",\"content\":\"Aye.\"},\"done\":true}\n";

std::string answer_for(const std::string& head) {
    if (head.starts_with("GET /api/tags")) return "{\"models\":[]}";
    return head.find("/api/chat") != std::string::npos ? kOllamaAnswer : kOpenAiAnswer;
}

// Resets the connection under the request numbered `n` (from 0).
DroppingServer::Script reset_at(int n) {
    return [n](int at, const std::string&) { return at == n ? Drop::rst : Drop::none; };
}

// Well past cpp-httplib's 1 KiB threshold for "Expect: 100-continue".
const std::string kLongLine = "Tell me of the road to Rattay, " + std::string(1500, 'x');

bool asks_to_continue(const std::string& head) {
    return head.find("Expect:") != std::string::npos || head.find("expect:") != std::string::npos;
}

TEST(ConnectionReset, OpenAiClientAsksAgainOnANewConnection) {
    DroppingServer server(reset_at(1), "application/json", answer_for);
    {
        OpenAiLlm llm({server.url() + "/v1", "", "m", ""});
        for (int turn = 0; turn < 2; ++turn) {
            std::string text;
            EXPECT_NO_THROW(llm.chat({{"user", kLongLine}}, Options{}, [&text](std::string_view p) { text.append(p); }))
                << turn;
            EXPECT_EQ(text, "Aye.") << turn;
        }
    }
    const auto heads = server.heads();
    EXPECT_EQ(heads.size(), 3u);
    EXPECT_EQ(server.connections(), 2);
    for (const auto& head : heads) EXPECT_FALSE(asks_to_continue(head)) << head;
}

TEST(ConnectionReset, OllamaClientFailsThatTurnAndAnswersTheNext) {
    DroppingServer server(reset_at(0), "application/x-ndjson", answer_for);
    {
        OllamaLlm llm(server.url());
        std::string text;
        try {
            llm.chat({{"user", kLongLine}}, Options{}, [&text](std::string_view p) { text.append(p); });
            ADD_FAILURE() << "the reset turn was answered";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("cannot reach " + server.url()), std::string::npos) << e.what();
        }
        EXPECT_NO_THROW(llm.chat({{"user", kLongLine}}, Options{}, [&text](std::string_view p) { text.append(p); }));
        EXPECT_EQ(text, "Aye.");
    }
    for (const auto& head : server.heads()) EXPECT_FALSE(asks_to_continue(head)) << head;
}

// The engine as a user runs it: both turns of a terminal conversation go
// through the reset, and the run ends by itself with 0.
TEST(ConnectionReset, TheEngineSurvivesAResetUnderATurn) {
    struct Case {
        const char* client;
        int reset;  // the request under the first turn: after the API check, or the model list and two warm-ups
        size_t requests;
        const char* first_turn;
    };
    const Case cases[] = {{"openai", 1, 4, "Aye."}, {"ollama", 3, 5, "[no reply: cannot reach "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.client);
        DroppingServer server(reset_at(c.reset), "application/json", answer_for);
        test::TempDir dir;
        test::write_file(dir / "w.txt", "A world of long roads. " + std::string(1200, 'w'));
        std::vector<std::string> args = {"--no-voice", "--world", "w.txt", "--status", "s.json"};
        if (std::string(c.client) == "openai") {
            args.insert(args.end(), {"--api-url", server.url() + "/v1", "--api-model", "m"});
        } else {
            args.insert(args.end(), {"--ollama", "--host", server.url()});
        }
        const auto r = test::run_program(test::bin_path("wexhollow_app"), args,
                                         kLongLine + "\nAnd again, " + kLongLine + "\n/quit\n", dir.path());
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        // The first turn as the case says, the second answered.
        const size_t first = r.out.find("you> ");
        ASSERT_NE(first, std::string::npos) << r.out;
        const size_t second = r.out.find("you> ", first + 1);
        ASSERT_NE(second, std::string::npos) << r.out;
        EXPECT_NE(r.out.substr(first, second - first).find(c.first_turn), std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(second, r.out.find('\n', second) - second), "you> Cross-eyed Adam> Aye.") << r.out;
        EXPECT_EQ(server.heads().size(), c.requests);
        for (const auto& head : server.heads()) EXPECT_FALSE(asks_to_continue(head)) << head;
    }
}

// The engine writing into a standard output whose reader has gone ends by its
// own path, not by SIGPIPE (the child gets the signal's default first).
TEST(ConnectionReset, AGoneReaderOfTheOutputDoesNotKillTheEngine) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    ::close(out[0]);
    const std::string program = test::bin_path("wexhollow_app").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(out[1], 1);
        ::execl(program.c_str(), program.c_str(), "--help", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_TRUE(WIFEXITED(status));
}

}  // namespace
}  // namespace wexhollow
