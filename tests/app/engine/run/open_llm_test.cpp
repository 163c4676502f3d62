// Opening the in-process model as a user starts the engine: a GGUF file, a
// missing or broken one, and the blob of a fake Ollama store.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "app/engine/llm/scripted_server.hpp"
#include "support/build_folders.h"
#include "support/process.hpp"
#include "support/processors.hpp"
#include "support/engine_files.hpp"

namespace wexhollow {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::run_program;
using test::TempDir;
using test::write_file;

using test::engine_files::kApp;
using test::engine_files::kTinyLlama;
// The sample world's setting text from the source tree.
const std::string kSampleWorld = std::string(build_source_dir()) + "/data/sample-world/setting.txt";

// About 1 KB of world, so that two turns with 512 random reply tokens fit.
std::string small_world() {
    // Doubles the text (joined by a space) until it reaches 1000 characters, then cuts it to
    // exactly 1000. A 300-character text grows to 601, then to 1203, and is cut to 1000. This
    // gives the "world 1000 chars" line below.
    std::string world = read_file(kSampleWorld);
    while (world.size() < 1000) world += " " + world;
    return world.substr(0, 1000);
}

// A run with an empty profile folder, so no real Ollama store is looked at.
test::ProcessResult run_in(const TempDir& dir, const std::vector<std::string>& words, const std::string& input = "") {
    // Runs the app in dir with HOME set to dir and USERPROFILE left out of the environment.
    return run_program(kApp, words, input, dir.path(), {{"HOME", dir.path().string()}}, {"USERPROFILE"});
}

// Returns the value of the first "name": "value" pair in the status file s.json, or "?" when no
// such pair is found.
std::string status_field(const TempDir& dir, const std::string& name) {
    std::smatch m;
    std::string s = read_file(dir / "s.json");
    if (!std::regex_search(s, m, std::regex("\"" + name + "\": \"([^\"]*)\""))) return "?";
    return m[1];
}

class OpenLlm : public testing::Test {
protected:
    void SetUp() override { test::use_two_processors(); }
};

TEST_F(OpenLlm, TwoTurnsReuseTheWholeEarlierPrompt) {
    TempDir dir;
    write_file(dir / "w.txt", small_world());
    auto r = run_in(dir, {"--gguf", kTinyLlama, "--no-voice", "--world", "w.txt", "--status", "s.json"}, "hi\nhi\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The output must begin with the load lines and the world size.
    EXPECT_EQ(r.out.rfind("loading tiny-llama.gguf ... done\nllama.cpp in this process, Tiny Llama on the CPU\n"
                          "world 1000 chars\n",
                          0),
              0u)
        << r.out;
    EXPECT_EQ(status_field(dir, "model"), "llama.cpp in this process, Tiny Llama on the CPU");
    // Each turn prints a prefill line; the captures are the prompt token count and how many of
    // them were already cached.
    std::regex timing("prefill (\\d+) tok in [0-9.]+s, (\\d+) of them cached");
    std::vector<std::pair<int, int>> turns;
    for (std::sregex_iterator it(r.out.begin(), r.out.end(), timing), end; it != end; ++it)
        turns.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[2]));
    ASSERT_EQ(turns.size(), 2u) << r.out;
    // Some of the first turn's prompt was cached before it began, from the warm-up at load.
    EXPECT_GT(turns[0].second, 0);
    // The second turn's cached count is at least the first turn's whole prompt, so the earlier
    // prompt was reused and not evaluated again.
    EXPECT_GE(turns[1].second, turns[0].first);
}

TEST_F(OpenLlm, AModelThatCannotBeLoaded) {
    TempDir dir;
    write_file(dir / "w.txt", "A world.");
    std::string model = read_file(kTinyLlama);
    // The first half of a real model file, which passes for a GGUF at first but cannot be loaded.
    write_file(dir / "half.gguf", model.substr(0, model.size() / 2));
    write_file(dir / "junk.gguf", "not a model at all, only words");
    struct Case {
        std::string gguf, out, message;
        bool llama_errors;
    };
    // A missing file is reported by the app alone. The truncated and junk files also draw errors
    // from llama.cpp. stdout names only the file name, even when a full path is given.
    const Case cases[] = {
        {"nowhere.gguf", "loading nowhere.gguf ...\n", "no model file at nowhere.gguf", false},
        {"half.gguf", "loading half.gguf ...\n", "llama.cpp could not load half.gguf", true},
        {(dir / "junk.gguf").string(), "loading junk.gguf ...\n", "llama.cpp could not load " + (dir / "junk.gguf").string(),
         true},
    };
    for (const auto& c : cases) {
        auto r = run_in(dir, {"--gguf", c.gguf, "--no-voice", "--world", "w.txt", "--status", "s.json"}, "hi\n");
        EXPECT_EQ(r.exit_code, 1) << c.gguf;
        EXPECT_EQ(r.out, c.out);
        // The app's own message must be the very last line of stderr.
        std::string last = "wexhollow_app: " + c.message + "\n";
        ASSERT_GE(r.err.size(), last.size()) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last);
        // llama.cpp's own errors come first, as whole "llm: " lines.
        std::string before = r.err.substr(0, r.err.size() - last.size());
        EXPECT_EQ(!before.empty(), c.llama_errors) << r.err;
        EXPECT_TRUE(std::regex_match(before, std::regex("(llm: [^\n]*\n)*"))) << r.err;
        // The status file records the failure with the same message behind a user-facing prefix.
        EXPECT_EQ(status_field(dir, "phase"), "failed");
        EXPECT_EQ(status_field(dir, "error"), "The language model could not be loaded: " + c.message);
    }
}

TEST_F(OpenLlm, TheOllamaStore) {
    TempDir dir;
    write_file(dir / "w.txt", "A world.");
    // The store sits under HOME, which run_in points at dir.
    fs::path models = dir / ".ollama" / "models";
    fs::create_directories(models / "blobs");
    // With only an empty blobs folder, the name tiny:test cannot be resolved.
    auto r = run_in(dir, {"--no-voice", "--world", "w.txt", "--status", "s.json", "--model", "tiny:test"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "wexhollow_app: no weights found for tiny:test.\n"
              "  Either --gguf PATH, or `ollama pull tiny:test` and this will read the blob it stores.\n");
    EXPECT_EQ(status_field(dir, "phase"), "failed");
    EXPECT_EQ(status_field(dir, "error"), "The language model's file was not found. Repair the installation.");

    // The blob's file name uses "sha256-" while the manifest's digest uses "sha256:", so the app
    // must map one form to the other.
    const std::string blob = "sha256-" + std::string(64, 'a');
    fs::copy_file(kTinyLlama, models / "blobs" / blob);
    // The manifest for tiny:test lives at library/tiny/test under the registry folder.
    fs::create_directories(models / "manifests" / "registry.ollama.ai" / "library" / "tiny");
    write_file(models / "manifests" / "registry.ollama.ai" / "library" / "tiny" / "test",
               "{\"layers\":[{\"mediaType\":\"application/vnd.ollama.image.model\",\"digest\":\"sha256:" +
                   std::string(64, 'a') + "\"}]}");
    r = run_in(dir, {"--no-voice", "--world", "w.txt", "--model", "tiny:test"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("loading " + blob + " ... done\nllama.cpp in this process, Tiny Llama on the CPU\n", 0), 0u)
        << r.out;
}

TEST_F(OpenLlm, AnOllamaServer) {
    TempDir dir;
    write_file(dir / "w.txt", "A world.");
    int dead;
    {
        test::ScriptedServer gone;
        dead = gone.port();
    }
    const std::string nobody = "http://127.0.0.1:" + std::to_string(dead);
    auto r = run_in(dir, {"--ollama", "--host", nobody, "--no-voice", "--world", "w.txt", "--status", "s.json"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "wexhollow_app: nothing answering at " + nobody + "\n");
    EXPECT_EQ(status_field(dir, "phase"), "failed");
    EXPECT_EQ(status_field(dir, "error"), "Nothing is answering at " + nobody + ".");

    test::ScriptedServer ollama;
    // The app asks for the model list; an empty list is enough here.
    ollama.on("/api/tags", {test::ScriptedServer::answer(200, "{\"models\":[]}")});
    // Each warm-up gets its one token, as Ollama keeps to "num_predict".
    const auto warmed = test::ScriptedServer::answer(
        200, "{\"message\":{\"content\":\"Good\"}}\n{\"done\":true,\"prompt_eval_count\":40,\"eval_count\":1}\n",
        "application/x-ndjson");
    // Replies are given in order: two warm-ups, then the answer to "hi" in two pieces.
    ollama.on("/api/chat", {warmed, warmed,
                            test::ScriptedServer::answer(
                                200,
                                "{\"message\":{\"content\":\"Good \"}}\n{\"message\":{\"content\":\"day.\"}}\n"
                                "{\"done\":true,\"prompt_eval_count\":40,\"eval_count\":2}\n",
                                "application/x-ndjson")});
    // With --ollama the --gguf file is not looked at.
    r = run_in(dir, {"--ollama", "--host", ollama.url(), "--gguf", "nowhere.gguf", "--no-voice", "--world", "w.txt",
                     "--status", "s.json"},
               "hi\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // With no --model the app names gemma4:12b, and the world "A world." counts 8 characters.
    EXPECT_EQ(r.out.rfind("Ollama at " + ollama.url() + ", model gemma4:12b\nworld 8 chars\n", 0), 0u) << r.out;
    // The two streamed pieces are joined into one reply.
    EXPECT_NE(r.out.find("you> Cross-eyed Adam> Good day.\n    [first sentence "), std::string::npos) << r.out;
    // The 40 prefill tokens come from the server's prompt_eval_count.
    EXPECT_NE(r.out.find("prefill 40 tok in 0.00s, 2 tok out"), std::string::npos) << r.out;
    EXPECT_EQ(status_field(dir, "model"), "Ollama at " + ollama.url());
    // The warm-ups go to the server as chats of one token, the line with the reply tokens.
    std::vector<int> predicted;
    for (const auto& seen : ollama.seen()) {
        std::smatch m;
        if (std::regex_search(seen.body, m, std::regex("\"num_predict\":(\\d+)"))) predicted.push_back(std::stoi(m[1]));
    }
    // Each request's num_predict in order: 1 for each of the two warm-ups, and 512 for the real
    // turn.
    EXPECT_EQ(predicted, (std::vector<int>{1, 1, 512}));
}

}  // namespace
}  // namespace wexhollow
