// The conversation road as a user starts it: the canned model in the
// terminal, its log and status file, and the start-up's failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "engine/run/read_world.hpp"
#include "engine/run/run_modes.hpp"
#include "engine/run/status.hpp"
#include "support/process.hpp"
#include "support/scoped_env.hpp"
#include "support/engine_files.hpp"
#include "app/engine/llm/paced_server.hpp"

namespace wexhollow {
namespace {

using test::read_file;
using test::run_program;
using test::TempDir;
using test::write_file;

using test::engine_files::kApp;
using test::engine_files::kWorld;

// Both prefill lines report two-decimal seconds and 0 tokens, since the canned model counts none.
// A blank line closes the block.
const std::string kPrefill =
    "prefilled the world in \\d+\\.\\d\\ds \\(0 tokens\\)\n"
    "prefilled Cross-eyed Adam in \\d+\\.\\d\\ds \\(0 tokens\\)\n\n";

// The canned model needs no server, so this checks the whole terminal road: output, status file
// and log.
TEST(Conversation, TheCannedModelAnswersInTheTerminal) {
    TempDir dir;
    auto r = run_program(kApp,
                         {"--canned", "--no-voice", "--world", kWorld, "--status", "s.json", "--log", "l.txt"},
                         "hello\n/quit\n", dir.path());
    EXPECT_EQ(r.exit_code, 0);
    // With --log, stderr carries only the line naming the log file.
    EXPECT_EQ(r.err, "log:        l.txt\n");
    // The world line's length is taken from read_world on the same file, so the test follows the
    // file's content.
    std::string world_line = "world " + std::to_string(read_world(kWorld).size()) + " chars\n";
    std::regex out(
        "canned replies, no model\n" + world_line + "sheet 499 chars\n" + kPrefill +
        "you> Cross-eyed Adam> This is canned turn 1, standing in for something a model would have said\\.\n"
        "Cross-eyed Adam> If you can read this, the mod found the file and said the words\\.\n"
        "    \\[first sentence 0\\.00s, whole reply 0\\.00s, prefill 0 tok in 0\\.00s, 0 tok out at 0 tok/s\\]\n"
        "you> ");
    EXPECT_TRUE(std::regex_match(r.out, out)) << r.out;

    // Keys come out in alphabetical order. The canned run never leaves the warming phase, and pid
    // and updated change on every run.
    std::regex status(
        "\\{\n"
        "  \"ear\": false,\n"
        "  \"error\": \"\",\n"
        "  \"game_log\": false,\n"
        "  \"model\": \"canned replies, no model\",\n"
        "  \"phase\": \"warming\",\n"
        "  \"pid\": \\d+,\n"
        "  \"remote_model\": false,\n"
        "  \"talking_to\": \"\",\n"
        "  \"updated\": \\d+,\n"
        "  \"voice\": false\n"
        "\\}\n");
    std::string s = read_file(dir / "s.json");
    EXPECT_TRUE(std::regex_match(s, status)) << s;

    // Every line of the log is stamped, both streams alike, in the order written.
    std::string log = read_file(dir / "l.txt");
    // Strips the HH:MM:SS.mmm stamp from the start of each line. The rest must equal stderr
    // followed by stdout, since the log line was written first.
    std::string unstamped = std::regex_replace(log, std::regex("(^|\n)\\d\\d:\\d\\d:\\d\\d\\.\\d{3} "), "$1");
    // Ten newlines: one from stderr and nine from stdout. Stdout has the canned, world and sheet
    // lines, two prefill lines, the blank, two reply lines and the stats line.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 10) << log;  // and the last prompt
    EXPECT_EQ(unstamped, r.err + r.out) << log;
}

TEST(Conversation, EndOfInputEndsItCleanly) {
    struct Case {
        std::string input, after_prefill;
    };
    // Empty input prompts once. Two blank lines prompt three times: once for each line and once
    // more before end of input. "hi" with no newline is still answered.
    const Case cases[] = {
        {"", "you> "},
        {"\n\n", "you> you> you> "},
        {"hi", "you> Cross-eyed Adam> This is canned turn 1[^\n]*\nCross-eyed Adam> [^\n]*\n    \\[[^\n]*\\]\nyou> "},
    };
    for (const auto& c : cases) {
        auto r = run_program(kApp, {"--canned", "--no-voice", "--world", kWorld}, c.input);
        EXPECT_EQ(r.exit_code, 0) << c.input;
        EXPECT_EQ(r.err, "");
        // Matched at the end, after the blank line that closes the prefill block, so nothing may
        // follow the final prompt.
        EXPECT_TRUE(std::regex_search(r.out, std::regex("\n\n" + c.after_prefill + "$"))) << r.out;
    }
}

// Printed to stderr when no lexicon.tsv is found in the voices directory.
const char kNoLexicon[] =
    "voice: no lexicon.tsv beside the voices; the mouth's shapes will be read from the words' letters\n";

TEST(Conversation, ASheetFileAndAVoiceWithoutItsEngine) {
    TempDir dir;
    // "You are Ota." is 12 characters. The trailing CRLF pairs are dropped by the same rules
    // ReadWorld checks below.
    write_file(dir / "sheet.txt", "You are Ota.\r\n\r\n");
    // No --no-voice here, so the voice lines are printed.
    auto r = run_program(kApp, {"--canned", "--world", kWorld, "--sheet", "sheet.txt"}, "", dir.path(),
                         {{"QWEN_OFF", "1"}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, kNoLexicon);
    EXPECT_NE(r.out.find("\nsheet 12 chars\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("voice: bm_p286 (cloned voices; Kokoro is not in this build)\n"), std::string::npos) << r.out;
}

TEST(Conversation, StartUpFailuresExit1WithTheirMessage) {
    TempDir dir;
    write_file(dir / "w.txt", "A world.");
    struct Case {
        std::vector<std::string> words;
        std::string err, error;
    };
    const Case cases[] = {
        {{"--canned", "--world", "missing.txt"}, "", "cannot read missing.txt"},
        {{"--canned", "--world", "."}, "", "cannot read ."},
        {{"--canned", "--world", "w.txt", "--sheet", "nope/sheet.txt"}, "", "cannot read nope/sheet.txt"},
        {{"--world", "w.txt", "--api-url", "http://127.0.0.1:9/v1"}, "", "No model name is set for the API."},
        {{"--world", "w.txt", "--api-url", "http://127.0.0.1:9/v1", "--api-model", "m", "--api-extra", "[1]"},
         "",
         "The extra request JSON in Settings is not a JSON object."},
        {{"--world", "w.txt", "--ollama", "--host", "gopher://127.0.0.1:9"}, "", "'gopher' scheme is not supported."},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words = c.words;
        // Every case also writes a status file. It is removed before each run so the previous
        // case's file cannot satisfy the checks.
        words.insert(words.end(), {"--status", "s.json"});
        std::remove((dir / "s.json").c_str());
        auto r = run_program(kApp, words, "hello\n", dir.path(), {{"QWEN_OFF", "1"}});
        EXPECT_EQ(r.exit_code, 1) << c.error;
        // The warm-up queued before a game run may have run before the end.
        std::string err = r.err;
        // Cuts out the warm-up line, up to and including its newline, wherever it appears. It may
        // or may not come before the run fails.
        if (auto at = err.find("voice: warmed up in "); at != std::string::npos) err.erase(at, err.find('\n', at) + 1 - at);
        EXPECT_EQ(err, c.err + "wexhollow_app: " + c.error + "\n");
        std::string s = read_file(dir / "s.json");
        EXPECT_NE(s.find("\"phase\": \"failed\""), std::string::npos) << s;
        EXPECT_NE(s.find("\"error\": \"" + c.error + "\""), std::string::npos) << s;
    }
}

// The phases a start-up writes, as the launcher would see them one by one.
std::vector<std::string> phases_of_run(const std::vector<std::string>& words, const TempDir& dir) {
    // Runs the engine in-process with a status file whose rename step reads each snapshot's phase
    // before moving it into place. Every write is recorded, even those the next write replaces.
    std::vector<std::string> phases;
    auto file = std::make_unique<StatusFile>(dir / "s.json");
    file->set_rename_step([&phases](const std::filesystem::path& from, const std::filesystem::path& to) {
        std::smatch m;
        std::string text = read_file(from);
        if (std::regex_search(text, m, std::regex("\"phase\": \"([a-z-]+)\""))) phases.push_back(m[1]);
        return std::rename(from.c_str(), to.c_str()) == 0;
    });
    install_status_file(std::move(file));
    std::vector<const char*> argv = {"wexhollow_app"};
    for (const auto& w : words) argv.push_back(w.c_str());
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // Every run given here is expected to fail start-up with exit code 1.
    EXPECT_EQ(run_engine(static_cast<int>(argv.size()), argv.data(), engine_run_modes()), 1);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    // Installs a status file with an empty path, so later tests do not write into this test's
    // directory.
    install_status_file(std::make_unique<StatusFile>(std::filesystem::path{}));
    return phases;
}

TEST(Conversation, PhasesOfAFailedStart) {
    TempDir dir;
    using P = std::vector<std::string>;
    // A missing world fails before any model is loaded.
    EXPECT_EQ(phases_of_run({"--canned", "--world", (dir / "missing.txt").string()}, dir), (P{"starting", "failed"}));
    // A missing gguf fails while the model is loading.
    EXPECT_EQ(phases_of_run({"--world", kWorld, "--gguf", (dir / "none.gguf").string()}, dir),
              (P{"starting", "loading-model", "failed"}));
    // A game run that finds no game under a home without Steam.
    test::ScopedEnv home("HOME", dir.path().c_str());
    EXPECT_EQ(phases_of_run({"--canned", "--no-voice", "--no-mic", "--world", kWorld, "--game"}, dir),
              (P{"starting", "loading-model", "warming", "failed"}));
}

using test::PacedServer;

// One line of Ollama's streamed chat reply, with content pasted in unescaped.
std::string ollama_reply_line(const std::string& content) {
    return "{\"message\":{\"role\":\"assistant\",\"content\":\"" + content + "\"},\"done\":false}\n";
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Conversation, AnEightMegabyteRemoteReplyIsCut) {
    // Whole 13-byte phrases are added until the text reaches 524288 bytes. Sixteen of them come to
    // about 8 MiB.
    const std::string half_mb = [] {
        std::string words;
        while (words.size() < 524'288) words += "la la la la. ";
        return words;
    }();
    for (bool openai : {true, false}) {
        SCOPED_TRACE(openai ? "openai" : "ollama");
        PacedServer server(
            [&](const std::string& head, const std::string& body, PacedServer::Answer& a) {
                // Requests that do not carry the song prompt get a short, complete answer:
                // warm-ups, plus Ollama's GET for its model list.
                if (!has(body, "Sing me a long song.")) {
                    if (openai) a.send(test::chat_event("Aye.") + test::kChatEnd);
                    else a.send(head.starts_with("GET") ? "{\"models\":[]}" : "{\"done\":true}\n");
                    return;
                }
                // Stops once a send fails, which happens when the client has hung up after cutting
                // the reply.
                for (int i = 0; i < 16; ++i)
                    if (!a.send(openai ? test::chat_event(half_mb) : ollama_reply_line(half_mb))) return;
                a.send(openai ? test::kChatEnd : "{\"done\":true}\n");
            },
            9 << 20, std::chrono::seconds(30));
        std::vector<std::string> words = {"--no-voice", "--world", kWorld};
        if (openai)
            words.insert(words.end(), {"--api-url", server.url() + "/v1", "--api-model", "m"});
        else
            words.insert(words.end(), {"--ollama", "--host", server.url()});
        auto r = run_program(kApp, words, "Sing me a long song.\n/quit\n");
        EXPECT_EQ(r.exit_code, 0) << r.err;
        // The cut is made at the default reply_tokens of 512. On failure only the last 2 KiB of
        // output are printed.
        EXPECT_TRUE(has(r.out, " sent more than the 512 tokens asked for; the reply was cut there]\n"))
            << r.out.substr(r.out.size() - std::min<size_t>(r.out.size(), 2048));
        // What was shown before the cut: about a megabyte, never the eight.
        EXPECT_LT(r.out.size(), 3u << 20);
    }
}

// An Ollama that answers each one-token warm-up with three pieces: the start
// goes on to the prompt, and the player is answered.
TEST(Conversation, WarmUpsAnsweredPastTheirTokenDoNotStopTheStart) {
    PacedServer server(
        [](const std::string& head, const std::string& body, PacedServer::Answer& a) {
            // Requests with num_predict of 1 are warm-ups. Each gets three pieces, past the single
            // token it asked for.
            if (head.starts_with("GET")) a.send("{\"models\":[]}");
            else if (has(body, "\"num_predict\":1,"))
                a.send(ollama_reply_line("la ") + ollama_reply_line("la ") + ollama_reply_line("la ") + "{\"done\":true}\n");
            else
                a.send(ollama_reply_line("Aye.") + "{\"done\":true}\n");
        },
        1 << 20, std::chrono::seconds(30));
    auto r = run_program(kApp, {"--no-voice", "--world", kWorld, "--ollama", "--host", server.url()}, "Hello.\n/quit\n");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // The player's line still gets its own answer, so start-up went on past the over-long
    // warm-ups.
    EXPECT_TRUE(has(r.out, "you> Cross-eyed Adam> Aye.")) << r.out << r.err;
}

TEST(Conversation, AKeyEchoedInARemoteReplyIsNeverShown) {
    const std::string key = "sk-test-0123456789abcdef";
    PacedServer server(
        [](const std::string& head, const std::string&, PacedServer::Answer& a) {
            // The key is read from the header; 22 is the length of "Authorization: Bearer ".
            const size_t at = head.find("Authorization: Bearer ");
            const std::string sent = at == std::string::npos ? "" : head.substr(at + 22, head.find('\r', at) - at - 22);
            // The key is echoed in two events: its first 9 characters, then the rest. Masking must
            // therefore work across piece boundaries.
            a.send(test::chat_event("You sent " + sent.substr(0, 9)));
            a.send(test::chat_event(sent.substr(std::min<size_t>(9, sent.size())) + ", friend.") + test::kChatEnd);
        },
        1 << 20, std::chrono::seconds(30));
    TempDir dir;
    auto r = run_program(kApp,
                         {"--no-voice", "--world", kWorld, "--api-url", server.url() + "/v1", "--api-model", "m",
                          "--status", "s.json", "--log", "l.txt"},
                         "Who am I?\n/quit\n", dir.path(), {{"WEXHOLLOW_API_KEY", key}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.out, "Cross-eyed Adam> You sent [the key], friend.")) << r.out;
    // The first 12 characters of the key must appear in none of stdout, stderr, the log or the
    // status file.
    for (const std::string& text : {r.out, r.err, read_file(dir / "l.txt"), read_file(dir / "s.json")})
        EXPECT_FALSE(has(text, key.substr(0, 12))) << text;
}

TEST(ReadWorld, KeepsInnerLineEndsAndDropsTrailingOnes) {
    TempDir dir;
    // Trailing CR and LF are dropped in any mix, while inner line ends, a trailing blank and an
    // embedded NUL are kept. Input with only line ends, or none at all, gives "".
    const std::pair<std::string, std::string> cases[] = {
        {"Rattay.\r\n\r\n", "Rattay."},
        {"Rattay.", "Rattay."},
        {"one\r\ntwo\n\nthree\n", "one\r\ntwo\n\nthree"},
        {"\n\r\r\n", ""},
        {"", ""},
        {"ends in a blank \n", "ends in a blank "},
        {std::string("nul\0inside\n", 11), std::string("nul\0inside", 10)},
    };
    for (const auto& [text, expected] : cases) {
        write_file(dir / "w.txt", text);
        EXPECT_EQ(read_world((dir / "w.txt").string()), expected);
    }
    // A missing file and a directory both throw runtime_error with the message "cannot read "
    // followed by the path.
    for (const std::string& bad : {(dir / "none.txt").string(), dir.path().string()}) {
        try {
            read_world(bad);
            ADD_FAILURE() << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "cannot read " + bad);
        }
    }
}

}  // namespace
}  // namespace wexhollow
