// The playground server as a user starts it (--canned --serve PORT): the
// Ollama-shaped routes, the judge, the errors, and the loopback guard that
// turns away pages and names from elsewhere.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "engine/llm/playground_server.hpp"
#include "app/engine/llm/scripted_server.hpp"
#include "support/background_process.hpp"
#include "support/engine_files.hpp"
#include "support/free_port.hpp"
#include "support/raw_reply.hpp"

namespace wexhollow {
namespace {

using nlohmann::json;
using test::BackgroundProcess;

using test::engine_files::kApp;
using test::engine_files::kWorld;

// Leaves the JSON object open so each caller closes it with "}" or with more keys such as
// "stream":false; the requested model "other" is ignored, since replies in these tests always name
// gemma4:12b.
const std::string kTwoMessages = R"({"model":"other","messages":[{"role":"system","content":"S"},{"role":"user","content":"hi"}])";

// One app process serves every test in this fixture: it starts once in SetUpTestSuite and is
// deleted in TearDownTestSuite. The port and process are static so that the static helpers and the
// wait_for lambda can reach them without a fixture instance.
class Playground : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The port is only chosen here; the app binds it itself.
        port_ = test::free_port();
        // The process is held by a raw pointer because it lives in a static member;
        // TearDownTestSuite deletes it. With --game the run serves rather than playing the game,
        // as VersionAndTags checks.
        server_ = new BackgroundProcess(kApp, {"--canned", "--serve", std::to_string(port_), "--world", kWorld, "--game"});
        // Ready means two things together: the "serving:" line has been printed and GET
        // /api/version gets an answer. The printed line alone does not show that the listener
        // accepts yet. The server gets up to 20 s, and its stderr is shown if it fails.
        ASSERT_TRUE(server_->wait_for([] { return server_->out().find("serving:") != std::string::npos &&
                                                  httplib::Client("127.0.0.1", port_).Get("/api/version"); },
                                      std::chrono::seconds(20)))
            << server_->err();
    }
    // Clears the pointer after deleting so no later suite sees a dangling process.
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // A new client for each call, so calls never share a connection; the body is always sent as
    // application/json.
    static httplib::Result post(const std::string& path, const std::string& body, httplib::Headers headers = {}) {
        return httplib::Client("127.0.0.1", port_).Post(path, headers, body, "application/json");
    }
    // Sends each socket a byte of the text a second, until the server has
    // closed it or answered on it, or the seconds have passed; the seconds
    // until each was closed or answered, -1 for neither.
    static std::vector<double> trickle(const std::vector<int>& fds, const std::string& text, int seconds) {
        using Clock = std::chrono::steady_clock;
        // -1 for each socket means it is neither closed nor answered yet; a socket that fails to
        // open keeps -1.
        std::vector<double> ended(fds.size(), -1);
        const auto start = Clock::now();
        // `at` counts passes and indexes the text cyclically (at % size), so a text shorter than
        // the run repeats from its start. `open` starts at the socket count so the first pass
        // runs, and each pass recounts it; the loop ends when no socket is still open or the time
        // runs out.
        for (size_t at = 0, open = fds.size(); open > 0 && Clock::now() - start < std::chrono::seconds(seconds); ++at) {
            open = 0;
            for (size_t i = 0; i < fds.size(); ++i) {
                // Skips sockets that never connected and those already recorded.
                if (fds[i] < 0 || ended[i] >= 0) continue;
                char c;
                // A non-blocking peek returns 0 at end of stream (the server closed) or a positive
                // count once answer bytes have come. Either way the socket has ended, and the
                // bytes stay queued for a later read_reply. It returns -1 while nothing has come.
                // A send that cannot write its one byte also ends the socket.
                if (::recv(fds[i], &c, 1, MSG_DONTWAIT | MSG_PEEK) >= 0 ||
                    ::send(fds[i], &text[at % text.size()], 1, MSG_NOSIGNAL) != 1)
                    ended[i] = std::chrono::duration<double>(Clock::now() - start).count();
                else
                    ++open;
            }
            // This sleep sets the pace: at most one byte per socket per second.
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        // Times are seconds since the trickle began, and sockets still open at the deadline keep
        // -1.
        return ended;
    }
    // A single chat sent once the clients started just before have taken
    // every worker: its answer, and the seconds it took.
    static std::pair<httplib::Result, double> chat_meanwhile(int read_timeout) {
        // Waits 1.5 s so that the clients started just before are connected and holding workers
        // before the chat goes out.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        // The clock starts after the wait, so the time returned covers the chat alone.
        const auto asked = std::chrono::steady_clock::now();
        httplib::Client client("127.0.0.1", port_);
        // The read timeout is in whole seconds; a chat that waits longer comes back as a failed
        // Result.
        client.set_read_timeout(read_timeout, 0);
        auto r = client.Post("/api/chat", kTwoMessages + R"(,"stream":false})", "application/json");
        return {std::move(r), std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count()};
    }
    // Parses a newline-delimited JSON body, one value per line. A final newline adds no empty
    // line, but any line that is not JSON makes json::parse throw and fails the test.
    static json lines_of(const std::string& body) {
        json out = json::array();
        std::istringstream in(body);
        for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
        return out;
    }

    static int port_;
    static BackgroundProcess* server_;
};

// Out-of-class definitions for the static members the fixture shares.
int Playground::port_ = 0;
BackgroundProcess* Playground::server_ = nullptr;

TEST_F(Playground, VersionAndTags) {
    httplib::Client client("127.0.0.1", port_);
    auto version = client.Get("/api/version");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->status, 200);
    EXPECT_EQ(version->body, R"({"backend":"canned replies, no model","version":"wexhollow"})");
    // With no Origin sent, no CORS header comes back.
    EXPECT_FALSE(version->has_header("Access-Control-Allow-Origin"));
    auto tags = client.Get("/api/tags");
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->body,
              R"({"models":[{"description":"canned replies, no model","details":{"parameter_size":null},"name":"gemma4:12b"}]})");
    EXPECT_EQ(tags->get_header_value("Content-Type"), "application/json");
    // The start-up lines, and a game run that serves instead of following the game.
    std::string out = server_->out();
    // rfind with position 0 is a starts-with test: the output must begin with the backend line and
    // then the world line.
    EXPECT_EQ(out.rfind("canned replies, no model\nworld ", 0), 0u) << out;
    EXPECT_NE(out.find(" chars\nserving:    http://127.0.0.1:" + std::to_string(port_) +
                       " -- point the playground's back end here\n"
                       "            one turn at a time, sharing the cache the game would use\n"),
              std::string::npos)
        << out;
}

// A chat with no "stream" key is streamed as NDJSON.
TEST_F(Playground, ChatsStreamedAndWhole) {
    auto streamed = post("/api/chat", kTwoMessages + "}");
    ASSERT_TRUE(streamed);
    EXPECT_EQ(streamed->status, 200);
    EXPECT_EQ(streamed->get_header_value("Content-Type"), "application/x-ndjson");
    json lines = lines_of(streamed->body);
    ASSERT_GE(lines.size(), 2u);
    std::string text;
    // Every line except the last is a partial reply with done false; joining their contents gives
    // the whole text.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_EQ(lines[i]["done"], false);
        EXPECT_EQ(lines[i]["model"], "gemma4:12b");
        EXPECT_EQ(lines[i]["message"]["role"], "assistant");
        text += lines[i]["message"]["content"].get<std::string>();
    }
    EXPECT_EQ(text.rfind("This is canned turn ", 0), 0u) << text;
    // The closing line carries no text and reports the finish reason and integer timing counters.
    const json& last = lines.back();
    EXPECT_EQ(last["done"], true);
    EXPECT_EQ(last["done_reason"], "stop");
    EXPECT_EQ(last["message"], (json{{"content", ""}, {"role", "assistant"}}));
    EXPECT_EQ(last["model"], "gemma4:12b");
    EXPECT_FALSE(last.contains("cached_eval_count"));  // the canned model says nothing of a cache
    for (const char* key : {"eval_count", "eval_duration", "load_duration", "prompt_eval_count", "prompt_eval_duration",
                            "total_duration"})
        EXPECT_TRUE(last[key].is_number_integer()) << key;

    // With "stream":false the whole reply comes as one JSON object.
    auto whole = post("/api/chat", kTwoMessages + R"(,"stream":false,"options":{"num_predict":50}})");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->get_header_value("Content-Type"), "application/json");
    json reply = json::parse(whole->body);
    EXPECT_EQ(reply["done"], true);
    EXPECT_NE(reply["message"]["content"].get<std::string>().find(", standing in for something a model would have said. "),
              std::string::npos);

    // Asked for one token, the canned model says nothing at all.
    auto one = post("/api/chat", kTwoMessages + R"(,"stream":false,"options":{"num_predict":1}})");
    // num_predict 1 is the smallest limit, and with it the canned reply is empty.
    ASSERT_TRUE(one);
    EXPECT_EQ(json::parse(one->body)["message"]["content"], "");
}

// The canned backend cannot judge, so the verdict is "unclear" and the raw text is the canned
// turn.
TEST_F(Playground, TheJudge) {
    auto r = post("/api/judge", R"({"messages":[{"role":"user","content":"Fine, I will."}],"question":"Did he agree?"})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    json verdict = json::parse(r->body);
    EXPECT_EQ(verdict["verdict"], "unclear");
    // -1 and 0 are what the canned backend reports here in place of real cache and prompt counts.
    EXPECT_EQ(verdict["cached_eval_count"], -1);
    EXPECT_EQ(verdict["prompt_eval_count"], 0);
    EXPECT_EQ(verdict["raw"].get<std::string>().rfind("This is canned turn ", 0), 0u);
    EXPECT_TRUE(verdict["seconds"].is_number_float());
    EXPECT_TRUE(verdict.contains("yes_share"));
    // yes_share must be present with a null value, not left out; contains and is_null together
    // tell the two cases apart.
    EXPECT_TRUE(verdict["yes_share"].is_null());
    // Exactly six keys, so no extra field can slip into the verdict unnoticed.
    EXPECT_EQ(verdict.size(), 6u);
    // The server also logs each verdict on its standard output.
    EXPECT_NE(server_->out().find("-- judged: unclear (\"This is canned turn "), std::string::npos);
}

// Each bad body must get a 400 whose JSON has exactly one key, "error", holding the given text.
// The one 200 case shows that integer values pass where a number is required.
TEST_F(Playground, BadRequests) {
    struct Case {
        std::string path, body;
        int status;
        std::string error;
    };
    // The error messages repeat the value as JSON writes it: 1e30 comes back as 1e+30. 4294967297
    // is 2^32+1, which a 32-bit truncation would read as 1, and it must be refused. An empty
    // question counts as a missing one.
    const Case cases[] = {
        {"/api/chat", "not json", 400, "the request body was not a JSON object"},
        {"/api/chat", "[1]", 400, "the request body was not a JSON object"},
        {"/api/chat", R"({"messages":{}})", 400, "the request needs a messages array"},
        {"/api/chat", R"({"messages":[]})", 400, "the messages array was empty"},
        {"/api/chat", R"({"messages":[{"role":"user"}]})", 400, "every message needs a role and content"},
        {"/api/chat", R"({"messages":[{"role":"user","content":5}]})", 400,
         "each message's \"role\" and \"content\" must be strings"},
        {"/api/chat", R"({"messages":[{"role":null,"content":"x"}]})", 400,
         "each message's \"role\" and \"content\" must be strings"},
        {"/api/judge", R"({"messages":[{"role":["user"],"content":"x"}],"question":"q"})", 400,
         "each message's \"role\" and \"content\" must be strings"},
        {"/api/chat", R"({"messages":[{"role":"user","content":"x"}],"options":{"num_predict":"many"}})", 400,
         "\"num_predict\" is not a whole number from -2147483648 to 2147483647: \"many\""},
        {"/api/chat", R"({"messages":[{"role":"user","content":"x"}],"options":{"top_k":true}})", 400,
         "\"top_k\" is not a whole number from -2147483648 to 2147483647: true"},
        {"/api/chat", R"({"messages":[{"role":"user","content":"x"}],"options":{"temperature":"hot"}})", 400,
         "\"temperature\" must be a number"},
        {"/api/chat", R"({"messages":[{"role":"user","content":"x"}],"options":{"top_p":null}})", 400,
         "\"top_p\" must be a number"},
        {"/api/chat",
         R"({"messages":[{"role":"user","content":"x"}],"stream":false,"options":{"temperature":1,"top_p":1}})", 200,
         ""},
        {"/api/chat", R"({"messages":[{"role":"user","content":"x"}],"stream":false,"options":{"num_predict":1e30}})",
         400, "\"num_predict\" is not a whole number from -2147483648 to 2147483647: 1e+30"},
        {"/api/chat", R"({"messages":[{"role":"user","content":"x"}],"stream":false,"options":{"top_k":4294967297}})",
         400, "\"top_k\" is not a whole number from -2147483648 to 2147483647: 4294967297"},
        {"/api/chat", R"({"messages":[{"role":"user","content":"x"}],"stream":"yes"})", 400,
         "\"stream\" must be true or false"},
        {"/api/chat", R"({"messages":[{"role":"user","content":"x"}],"stream":0})", 400,
         "\"stream\" must be true or false"},
        {"/api/judge", R"({"messages":[{"role":"user","content":"x"}],"question":5})", 400,
         "\"question\" must be a string"},
        {"/api/judge", R"({"messages":[{"role":"user","content":"x"}]})", 400, "the request needs a question"},
        {"/api/judge", R"({"messages":[{"role":"user","content":"x"}],"question":""})", 400,
         "the request needs a question"},
        {"/api/judge", R"({"question":"q"})", 400, "the request needs a messages array"},
    };
    // Every case, good or bad, must answer as application/json.
    for (const auto& c : cases) {
        auto r = post(c.path, c.body);
        ASSERT_TRUE(r) << c.body;
        EXPECT_EQ(r->status, c.status) << c.body;
        EXPECT_EQ(r->get_header_value("Content-Type"), "application/json") << c.body;
        // Error replies are checked for their exact shape; the one 200 case only needs a finished
        // chat.
        if (c.status == 400) {
            json error = json::parse(r->body);
            ASSERT_TRUE(error.is_object() && error.size() == 1 && error["error"].is_string()) << r->body;
            EXPECT_EQ(error["error"], c.error);
        } else {
            EXPECT_EQ(json::parse(r->body)["done"], true) << c.body;
        }
    }
}

// The body cap is 1 MiB (1 << 20 = 1048576 bytes). The filler length is size minus the head and
// tail, so the whole body is exactly `size` bytes: the cap itself passes, and one byte more gets
// 413.
TEST_F(Playground, ABodyPastTheCapIsRefused) {
    const std::string head = R"({"stream":false,"messages":[{"role":"user","content":")";
    const std::string tail = R"("}]})";
    const size_t cap = 1 << 20;
    for (size_t size : {cap, cap + 1}) {
        auto r = post("/api/chat", head + std::string(size - head.size() - tail.size(), 'x') + tail);
        ASSERT_TRUE(r) << size;
        if (size == cap) {
            EXPECT_EQ(r->status, 200);
            continue;
        }
        EXPECT_EQ(r->status, 413);
        EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
        EXPECT_EQ(r->body, R"({"error":"the request body is larger than 1048576 bytes"})");
    }
}

// Checks which Host and Origin pairs the loopback guard lets through. A preflight OPTIONS from a
// loopback origin gets 204 and its origin echoed back.
TEST_F(Playground, OnlyThisMachinesPagesAndProgramsAreAnswered) {
    const std::string port = std::to_string(port_);
    struct Case {
        std::string method, host, origin;  // origin "-": none sent
        int status;
        std::string allow_origin;  // "-": no header
    };
    const Case cases[] = {
        {"OPTIONS", "127.0.0.1:" + port, "http://localhost:3000", 204, "http://localhost:3000"},
        {"OPTIONS", "localhost", "http://127.0.0.1:5173", 204, "http://127.0.0.1:5173"},
        {"GET", "[::1]:" + port, "http://[::1]:8000", 200, "http://[::1]:8000"},
        {"GET", "LOCALHOST:" + port, "-", 200, "-"},
        {"GET", "evil.example", "-", 403, "-"},
        {"GET", "evil.example:" + port, "http://127.0.0.1:5173", 403, "-"},
        {"GET", "127.0.0.1:1", "-", 403, "-"},
        {"GET", "127.0.0.1:" + port, "https://evil.example", 403, "-"},
        {"GET", "127.0.0.1:" + port, "null", 403, "-"},
        {"GET", "127.0.0.1:" + port, "http://127.0.0.1.evil.example", 403, "-"},
        {"OPTIONS", "127.0.0.1:" + port, "https://evil.example", 403, "-"},
        {"POST", "evil.example", "-", 403, "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " Host: " + c.host + " Origin: " + c.origin);
        // One client per case; the Host header set on the request replaces the one the client
        // would send.
        httplib::Client client("127.0.0.1", port_);
        httplib::Request req;
        req.method = c.method;
        // POST cases go to the chat route, since /api/version takes only GET.
        req.path = c.method == "POST" ? "/api/chat" : "/api/version";
        req.set_header("Host", c.host);
        if (c.origin != "-") req.set_header("Origin", c.origin);
        if (c.method == "POST") {
            req.body = kTwoMessages + R"(,"stream":false})";
            req.set_header("Content-Type", "application/json");
        }
        auto r = client.send(req);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->has_header("Access-Control-Allow-Origin") ? r->get_header_value("Access-Control-Allow-Origin") : "-",
                  c.allow_origin);
        // Whenever an origin is echoed, Vary: Origin must come with it, so a cache keeps replies
        // for different origins apart.
        if (c.allow_origin != "-") {
            EXPECT_EQ(r->get_header_value("Vary"), "Origin");
        }
        // A preflight answer lists the allowed methods and headers and has an empty body.
        if (c.status == 204) {
            EXPECT_EQ(r->get_header_value("Access-Control-Allow-Methods"), "GET, POST, OPTIONS");
            EXPECT_EQ(r->get_header_value("Access-Control-Allow-Headers"), "Content-Type");
            EXPECT_EQ(r->body, "");
        }
        // Refusals are JSON errors that never contain "canned", so a foreign caller does not learn
        // the backend that /api/version reports.
        if (c.status == 403) {
            EXPECT_TRUE(json::parse(r->body)["error"].is_string());
            EXPECT_EQ(r->body.find("canned"), std::string::npos);
        }
    }
    // A path without a route: the library's 404, and the origin sent back.
    auto missing = httplib::Client("127.0.0.1", port_).Get("/nothing", httplib::Headers{{"Origin", "http://localhost:1"}});
    // An unrouted path still gets the CORS echo when its origin is on this machine.
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->get_header_value("Access-Control-Allow-Origin"), "http://localhost:1");
}

// The whole answer to one request sent as written, the connection closed after it.
std::string raw_exchange(int port, const std::string& request) {
    // An empty string comes back when the connection fails, and the caller's starts_with check
    // then fails.
    const int fd = test::loopback_socket(port, 20);
    if (fd < 0) return "";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string got;
    char buf[4096];
    // Reads until the server closes (these requests ask for Connection: close), until a read
    // fails, or until 1 MiB has been gathered, which bounds a reply that never ends.
    for (ssize_t n; got.size() < (1 << 20) && (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return got;
}

// Raw request text lets a case send two Host lines. Every answer, whether refused or unrouted,
// must be JSON with an application/json content type.
TEST_F(Playground, EveryRequestIsAnsweredInWords) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    const std::string chat = kTwoMessages + R"(,"stream":false})";
    // Builds a complete POST of the non-streamed chat, with the extra header lines put before
    // Content-Type and a Content-Length matching the body.
    auto post_with = [&](const std::string& path, const std::string& headers) {
        return "POST " + path + " HTTP/1.1\r\n" + headers + "Content-Type: application/json\r\nContent-Length: " +
               std::to_string(chat.size()) + "\r\nConnection: close\r\n\r\n" + chat;
    };
    // The 404 text names all four routes.
    const std::string routes =
        "no such route; there are GET /api/version, GET /api/tags, POST /api/chat and POST /api/judge";
    struct Case {
        const char* name;
        std::string request;
        int status;
        std::string error;  // empty: none
    };
    // A second Host line gives 400 even when both are loopback, and also when one is foreign, so
    // the duplicate check wins over the 403 of the guard.
    const Case cases[] = {
        {"one Host", post_with("/api/chat", host), 200, ""},
        {"two Host lines", post_with("/api/chat", host + host), 400, "the request has more than one Host header"},
        {"a loopback and a foreign Host", post_with("/api/chat", host + "Host: evil.example\r\n"), 400,
         "the request has more than one Host header"},
        {"one foreign Host", post_with("/api/chat", "Host: evil.example\r\n"), 403,
         "only pages and programs on this machine may use the playground server"},
        {"the generate route of Ollama", post_with("/api/generate", host), 404, routes},
        {"a chat asked with GET", "GET /api/chat HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", 404, routes},
        {"a version asked with POST", post_with("/api/version", host), 404, routes},
        {"a path without a route", "GET /nothing HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", 404, routes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string got = raw_exchange(port_, c.request);
        // On failure only the first 200 bytes are shown, which is enough for the status line.
        ASSERT_TRUE(got.starts_with("HTTP/1.1 " + std::to_string(c.status) + " ")) << got.substr(0, 200);
        EXPECT_NE(got.find("Content-Type: application/json\r\n"), std::string::npos) << got.substr(0, 400);
        // The body starts after the first blank line, four bytes past the end of the head.
        const size_t body = got.find("\r\n\r\n");
        ASSERT_NE(body, std::string::npos);
        // Parsing without exceptions turns a body that is not JSON into a failed comparison rather
        // than a thrown error.
        const json answer = json::parse(got.substr(body + 4), nullptr, false);
        if (!c.error.empty()) {
            EXPECT_EQ(answer, (json{{"error", c.error}})) << got;
        } else {
            EXPECT_EQ(answer["done"], true) << got;
        }
    }
}

// Clients that send their heads a byte a second each hold a worker until the
// head deadline closes them; a chat sent among them is answered all the same.
TEST_F(Playground, SlowClientsDoNotHoldTheWorkers) {
    // The text contains no blank line, so however often trickle repeats it, the head never ends;
    // only the server's head deadline can close these sockets.
    const std::string head = "GET /api/version HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(64, 's');
    constexpr int kSlow = 40;
    std::vector<int> fds;
    // A socket that fails to connect is stored as -1; trickle skips it, and it then counts as not
    // closed.
    for (int i = 0; i < kSlow; ++i) fds.push_back(test::loopback_socket(port_, 20));
    std::vector<double> closed_after;  // seconds until the server closed each
    // The trickle runs on its own thread while this thread sends the chat among the slow clients.
    std::thread dribble([&] { closed_after = trickle(fds, head, 20); });
    auto [r, answered_in] = chat_meanwhile(30);
    dribble.join();
    for (int fd : fds)
        if (fd >= 0) ::close(fd);
    int closed = 0;
    double last_closed = 0;
    // Only closes within 15 s count; with 40 clients, every one must be closed in that time.
    for (double t : closed_after)
        if (t >= 0 && t < 15) {
            ++closed;
            last_closed = std::max(last_closed, t);
        }
    std::printf("a chat among %d slow clients answered in %.2f s; %d of them closed by the server, the last after %.1f s\n",
                kSlow, answered_in, closed, last_closed);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // The chat must finish in under 10 s even though all 40 slow clients are connected.
    EXPECT_LT(answered_in, 10.0);
    EXPECT_EQ(closed, kSlow);
}

// More clients than workers send a chat's head and then its body a byte a
// second; each is answered 408 five seconds after its head, and a chat sent
// among them is answered all the same.
TEST_F(Playground, SlowBodiesDoNotHoldTheWorkers) {
    // The head promises 200 body bytes, but the trickle sends about one byte a second for 14 s, so
    // no body is ever complete.
    const std::string head = "POST /api/chat HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                             "\r\nContent-Type: application/json\r\nContent-Length: 200\r\n\r\n";
    // Eight more clients than the httplib thread pool's largest worker count, so the slow bodies
    // outnumber the workers.
    const size_t slow = CPPHTTPLIB_THREAD_POOL_MAX_COUNT + 8;
    std::vector<int> fds;
    std::vector<double> answered_after;  // seconds from the head to the first byte of an answer
    for (size_t i = 0; i < slow; ++i) {
        fds.push_back(test::loopback_socket(port_, 20));
        ASSERT_GE(fds.back(), 0);
        // Each head must go out whole in one send, so every client is waiting only on its body.
        ASSERT_EQ(::send(fds.back(), head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    }
    // For longer than the chat may take.
    std::thread body([&] { answered_after = trickle(fds, " ", 14); });
    auto [r, answered_in] = chat_meanwhile(20);
    body.join();
    // `first` keeps socket 0's reply, and `after` the read that follows it: 0 there means the
    // server closed.
    test::RawReply first;
    ssize_t after = -1;
    int timed_out = 0;
    for (size_t i = 0; i < slow; ++i) {
        std::string buffer;
        // Only sockets that were answered are read; their peeked bytes are still queued for
        // read_reply.
        if (answered_after[i] >= 0) {
            const test::RawReply reply = test::read_reply(fds[i], buffer);
            if (i == 0) {
                first = reply;
                char c;
                after = ::read(fds[i], &c, 1);
            } else if (reply.status == 408) {
                ++timed_out;
            }
        }
        ::close(fds[i]);
    }
    std::printf("a chat among %zu slow bodies answered in %.2f s; the first answered after %.2f s, %d others 408\n", slow,
                answered_in, answered_after.front(), timed_out);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_LT(answered_in, 10.0);
    // Times are taken from the start of the trickle, which comes after every head was sent, so the
    // 4 to 8 s window brackets the server's 5 s body deadline.
    EXPECT_EQ(first.status, 408);
    EXPECT_EQ(first.body, R"({"error":"the request body did not come within 5 s"})");
    EXPECT_GT(answered_after.front(), 4.0);
    EXPECT_LT(answered_after.front(), 8.0);
    EXPECT_EQ(after, 0);  // then the close
}

// More clients than workers poll on kept-alive connections, a request every
// 4 s, under the keep-alive limit; a chat sent among them is answered all the
// same, and every poll is answered, sent again once where its connection was
// closed to give way.
TEST_F(Playground, PollingClientsDoNotHoldTheWorkers) {
    // More kept-alive pollers than the library has workers, to check that idle keep-alive
    // connections give way.
    const size_t pollers = CPPHTTPLIB_THREAD_POOL_MAX_COUNT + 8;
    std::atomic<int> polls{0}, resent{0}, unanswered{0};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < pollers; ++i)
        threads.emplace_back([&] {
            // Each new client keeps its connection alive and waits up to 15 s for a reply.
            auto connect = [] {
                auto client = std::make_unique<httplib::Client>("127.0.0.1", port_);
                client->set_keep_alive(true);
                client->set_read_timeout(15, 0);
                return client;
            };
            auto client = connect();
            // Five polls 4 s apart, staying under the keep-alive limit named in the comment above
            // the test.
            for (int poll = 0; poll < 5; ++poll) {  // 0, 4, 8, 12 and 16 s
                if (poll > 0) std::this_thread::sleep_for(std::chrono::seconds(4));
                auto r = client->Get("/api/version");
                // A failed request is sent once more on a fresh connection, because the server may
                // have closed the kept-alive one to free a worker. A second failure or a status
                // other than 200 counts as unanswered.
                if (!r) {
                    ++resent;
                    client = connect();
                    r = client->Get("/api/version");
                }
                ++polls;
                if (!r || r->status != 200) ++unanswered;
            }
        });
    auto [r, answered_in] = chat_meanwhile(20);
    for (auto& t : threads) t.join();
    std::printf("a chat among %zu pollers answered in %.2f s; %d polls, %d sent again, %d unanswered\n", pollers,
                answered_in, polls.load(), resent.load(), unanswered.load());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_LT(answered_in, 10.0);
    // Every poll, including those sent again, must get a 200.
    EXPECT_EQ(unanswered.load(), 0);
}

// Another server holds the port, so the app prints its start-up lines, then fails to listen, exits
// with code 1 and gives the error on stderr.
TEST(PlaygroundServer, APortInUse) {
    httplib::Server holder;
    // bind_to_any_port returns the port it took, and the holder keeps that port bound for the rest
    // of the test.
    int port = holder.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    auto r = test::run_program(kApp, {"--canned", "--serve", std::to_string(port), "--world", kWorld});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("serving:    http://127.0.0.1:" + std::to_string(port)), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "wexhollow_app: could not listen on port " + std::to_string(port) + "\n");
}

TEST(PlaygroundServer, LoopbackRequests) {
    std::string s;
    // Stores the text in s and returns its address. Each call overwrites s, so each pointer is
    // valid only until the next call, which is enough because each one is used at once.
    auto origin = [&s](const char* text) { return (s = text, &s); };
    // A null origin stands for a request with no Origin header.
    EXPECT_TRUE(loopback_request("127.0.0.1:8080", nullptr, 8080));
    EXPECT_TRUE(loopback_request("localhost", origin("http://localhost"), 8080));
    // The scheme and host of an origin are matched without regard to case, and the origin's port
    // need not be the server's.
    EXPECT_TRUE(loopback_request("[::1]", origin("HTTP://LocalHost:99"), 8080));
    // A Host port must equal the server's port, and an empty port after the colon is refused.
    EXPECT_FALSE(loopback_request("127.0.0.1:8081", nullptr, 8080));
    EXPECT_FALSE(loopback_request("127.0.0.1:", nullptr, 8080));
    // The shared loopback rule: all of 127.0.0.0/8, IPv6 only in brackets.
    EXPECT_TRUE(loopback_request("127.0.0.2", nullptr, 8080));
    EXPECT_TRUE(loopback_request("[::1]:8080", nullptr, 8080));
    // Bare IPv6 without brackets, a trailing dot, and a hex form are all refused.
    EXPECT_FALSE(loopback_request("::1:8080", nullptr, 8080));
    EXPECT_FALSE(loopback_request("localhost.", nullptr, 8080));
    EXPECT_FALSE(loopback_request("0x7f.1", nullptr, 8080));
    EXPECT_FALSE(loopback_request("localhost.evil.example", nullptr, 8080));
    EXPECT_FALSE(loopback_request("127.0.0.1", origin(""), 8080));
    EXPECT_FALSE(loopback_request("127.0.0.1", origin("http://"), 8080));
    EXPECT_FALSE(loopback_request("127.0.0.1", origin("http://localhost:80/page"), 8080));
    EXPECT_FALSE(loopback_request("127.0.0.1", origin("file://"), 8080));
}

// The playground in front of an API whose replies come slowly: a client that
// leaves mid-stream stops its reply, so the next request is answered at once;
// two chats sent together are answered one after the other, both whole; and a
// streamed reply comes whole however long it takes.
class SlowModelPlayground : public testing::Test {
protected:
    // Unlike the shared fixture, each test here gets a fresh fake API and a fresh app pointed at
    // it, so the in-flight counters start at zero.
    void SetUp() override {
        // "N pieces" in the request: N pieces, one each 100 ms; else ten
        // pieces, one each 20 ms.
        model_.on("/v1/chat/completions", {[this](const httplib::Request& req, httplib::Response& res) {
                      std::smatch asked;
                      // A body asking for "N pieces" takes the slow path with N pieces; anything
                      // else gets ten quick ones.
                      const bool slow = std::regex_search(req.body, asked, std::regex("([0-9]+) pieces"));
                      const int pieces = slow ? std::stoi(asked[1]) : 10;
                      res.set_chunked_content_provider("text/event-stream", [this, slow, pieces](size_t, httplib::DataSink& sink) {
                          // in_flight_ counts streams open on the fake API at this moment.
                          const int now = ++in_flight_;
                          int seen = most_in_flight_;
                          // Raises most_in_flight_ to the highest count seen. On failure
                          // compare_exchange_weak reloads `seen`, and the loop ends once `now` is
                          // not above `seen` or the swap succeeds. Two streams that overlap give
                          // now 2 and seen 1, so 2 is stored.
                          while (now > seen && !most_in_flight_.compare_exchange_weak(seen, now)) {
                          }
                          bool ok = true;
                          // Stops at the first failed write, which is how the fake API sees that
                          // the app stopped reading its stream.
                          for (int i = 0; ok && i < pieces; ++i) {
                              // The pause comes before each piece, so 300 slow pieces take about
                              // 30 s.
                              std::this_thread::sleep_for(std::chrono::milliseconds(slow ? 100 : 20));
                              const std::string event =
                                  "data: {\"choices\":[{\"delta\":{\"content\":\"w" + std::to_string(i) + " \"}}]}\n\n";
                              ok = sink.write(event.data(), event.size());
                          }
                          // The stop event and [DONE] go out only after every piece was written.
                          if (ok) {
                              const std::string done = "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n\ndata: [DONE]\n\n";
                              ok = sink.write(done.data(), done.size());
                          }
                          // The count drops on every path, whether the stream finished or was cut.
                          --in_flight_;
                          // done() is called only after a full stream, so a cut stream never looks
                          // finished to the reader.
                          if (ok) sink.done();
                          return ok;
                      });
                  }});
        port_ = test::free_port();
        server_ = std::make_unique<BackgroundProcess>(
            kApp, std::vector<std::string>{"--api-url", model_.url("/v1"), "--api-model", "m", "--serve",
                                           std::to_string(port_), "--world", kWorld});
        // Waits up to 60 s for the "serving:" line alone; there is no version probe here.
        ASSERT_TRUE(server_->wait_for([this] { return server_->out().find("serving:") != std::string::npos; },
                                      std::chrono::seconds(60)))
            << server_->out() << server_->err();
    }

    // Sends a streamed chat and joins the content of every NDJSON line. A line that does not parse
    // has no "message" and is skipped; a failed request gives "(no answer)" so that the comparison
    // shows it.
    std::string chat(const std::string& words) {
        auto r = httplib::Client("127.0.0.1", port_)
                     .Post("/api/chat", R"({"model":"m","messages":[{"role":"user","content":")" + words + "\"}]}",
                           "application/json");
        if (!r) return "(no answer)";
        std::string text;
        std::istringstream in(r->body);
        for (std::string line; std::getline(in, line);) {
            const json j = json::parse(line, nullptr, false);
            if (j.contains("message")) text += j["message"].value("content", "");
        }
        return text;
    }

    test::ScriptedServer model_;
    std::atomic<int> in_flight_{0}, most_in_flight_{0};
    int port_ = 0;
    std::unique_ptr<BackgroundProcess> server_;
};

// Ten quick pieces, "w0 " through "w9 ", the same as pieces_text(10).
const std::string kWholeReply = "w0 w1 w2 w3 w4 w5 w6 w7 w8 w9 ";

TEST_F(SlowModelPlayground, AClientThatLeavesStopsItsReply) {
    {
        // Reads the first streamed line, then goes.
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port_));
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        // 300 slow pieces, about 30 s of stream from the model.
        const std::string body = R"({"model":"m","messages":[{"role":"user","content":"300 pieces"}]})";
        const std::string request = "POST /api/chat HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                                    "\r\nContent-Type: application/json\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body;
        ASSERT_EQ(::write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
        std::string got;
        char buf[4096];
        // Reads only until the first partial line arrives; closing the socket then leaves the
        // reply mid-stream.
        while (got.find("\"done\":false") == std::string::npos) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        EXPECT_NE(got.find("\"done\":false"), std::string::npos) << got;
        ::close(fd);
    }
    // The slow reply would hold the model for 30 s more.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(chat("quick"), kWholeReply);
    // Well under the 30 s that the abandoned reply would still take.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // The app reports the stopped reply in its output within 10 s.
    EXPECT_TRUE(server_->wait_for(
        [this] { return server_->out().find("-- playground: the client left; its reply was stopped\n") != std::string::npos; },
        std::chrono::seconds(10)))
        << server_->out();
}

TEST_F(SlowModelPlayground, TwoChatsAtOnceTakeTurns) {
    std::string first, second;
    std::thread a([&] { first = chat("one"); });
    std::thread b([&] { second = chat("two"); });
    a.join();
    b.join();
    EXPECT_EQ(first, kWholeReply);
    EXPECT_EQ(second, kWholeReply);
    // A peak of 1 on the fake API shows that the app passed the two chats to the model one after
    // the other, never together.
    EXPECT_EQ(most_in_flight_.load(), 1);
}

// The words of a reply of that many pieces.
std::string pieces_text(int pieces) {
    // The text a stream of that many pieces carries, each piece "wi " in order.
    std::string text;
    for (int i = 0; i < pieces; ++i) text += "w" + std::to_string(i) + " ";
    return text;
}

// Streamed replies longer than the head limit, and a kept-alive connection's
// next chat after one, read on raw sockets: a client library would open
// another connection where the server had closed its own.
TEST_F(SlowModelPlayground, StreamedRepliesComeWhole) {
    using Clock = std::chrono::steady_clock;
    struct Case {
        const char* name;
        int pieces;      // a tenth of a second each
        int at_once;     // clients, each on a connection of its own
        int idle_ms;     // then idle, and a second chat on the same connection; -1: none
    };
    // With pieces 100 ms apart, 70 pieces take 7 s and 30 take 3 s.
    const Case cases[] = {
        {"a chat of 7 s", 70, 1, -1},
        {"two chats of 7 s sent at once", 70, 2, -1},
        {"a chat of 3 s, 3 s idle, and a second one on the same connection", 30, 1, 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case so that the peak reflects this case alone.
        most_in_flight_ = 0;
        const std::string body = R"({"model":"m","messages":[{"role":"user","content":")" + std::to_string(c.pieces) +
                                 R"( pieces"}]})";
        const std::string request = "POST /api/chat HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                                    "\r\nContent-Type: application/json\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body;
        const auto start = Clock::now();
        // One entry per turn for each client: the joined text, or a note of what went wrong.
        std::vector<std::vector<std::string>> texts(c.at_once);  // each chat's words, or what went wrong
        std::vector<double> done_after(c.at_once);
        std::vector<std::thread> clients;
        for (int i = 0; i < c.at_once; ++i)
            clients.emplace_back([&, i] {
                const int fd = test::loopback_socket(port_, 30);
                std::string buffer;
                // One turn, or two when an idle time is set.
                for (int turn = 0; turn < (c.idle_ms < 0 ? 1 : 2); ++turn) {
                    if (turn > 0) std::this_thread::sleep_for(std::chrono::milliseconds(c.idle_ms));
                    // The second turn reuses the same socket, so a connection the server closed
                    // shows up as "(not sent)" or a cut reply instead of being reopened quietly.
                    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
                        texts[i].push_back("(not sent)");
                        break;
                    }
                    // The buffer carries over between turns, so bytes past the first reply are
                    // kept for the second.
                    const test::RawReply reply = test::read_reply(fd, buffer);
                    std::string text;
                    json last;
                    std::istringstream in(reply.body);
                    for (std::string line; std::getline(in, line);) {
                        // `last` ends as the final line parsed; a line that does not parse becomes
                        // a value that is not an object.
                        last = json::parse(line, nullptr, false);
                        if (last.contains("message")) text += last["message"].value("content", "");
                    }
                    // A reply is whole only if read_reply saw all of it and its last line is an
                    // object with done true; anything else is tagged with the seconds elapsed.
                    if (!reply.whole || !last.is_object() || last.value("done", false) != true)
                        text += "(cut after " + std::to_string(std::chrono::duration<double>(Clock::now() - start).count()) + " s)";
                    texts[i].push_back(text);
                }
                done_after[i] = std::chrono::duration<double>(Clock::now() - start).count();
                ::close(fd);
            });
        for (auto& t : clients) t.join();
        for (int i = 0; i < c.at_once; ++i) {
            // Each client must get the full piece text once per turn, and nothing else.
            EXPECT_EQ(texts[i], std::vector<std::string>(c.idle_ms < 0 ? 1 : 2, pieces_text(c.pieces))) << "client " << i;
            std::printf("%s: client %d done after %.2f s\n", c.name, i, done_after[i]);
        }
        // Even with two clients at once, only one stream at a time reached the model.
        EXPECT_EQ(most_in_flight_.load(), 1);
    }
}

}  // namespace
}  // namespace wexhollow
