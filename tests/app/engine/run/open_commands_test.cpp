// The command machinery's opener, in a temporary working folder: the one
// console line of each way it ends, the gate candidates, and a real-weights
// director whose raw replies all fit the command grammar.
#include "engine/run/open_commands.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>

#include "engine/director/command_extraction.hpp"
#include "engine/session/session.hpp"
#include "support/process.hpp"
#include "support/processors.hpp"
#include "support/sample_world.hpp"
#include "support/engine_files.hpp"

namespace wexhollow {
namespace {

using test::engine_files::kFixtures;
using test::engine_files::kSmolLm;
using test::engine_files::need_smollm2;

// What open_commands returned, together with everything it printed to std::cout while it ran.
struct Opened {
    Commanding commanding;
    std::string out;
};

// Swaps std::cout's buffer for a string stream, so the console lines can be compared. The old
// buffer is put back before the captured text is read.
Opened open_with(const Args& args, Embedder* embedder = nullptr) {
    std::ostringstream out;
    auto* was = std::cout.rdbuf(out.rdbuf());
    Opened opened;
    opened.commanding = open_commands(args, embedder);
    std::cout.rdbuf(was);
    opened.out = out.str();
    return opened;
}

// A Commanding with no world, no model and no director means nothing was opened.
bool empty(const Commanding& c) { return !c.world && !c.model && !c.director; }

// Creates any missing parent folders first. Binary mode writes the text with no newline
// translation.
void write(const std::filesystem::path& path, const std::string& text) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Runs the test body in an empty working folder.
class OpenCommands : public ::testing::Test {
protected:
    // Moves into the temp folder so relative lookups such as models/... resolve there. With an
    // empty command_gate no gate file is named, and the gate test sets one itself.
    void SetUp() override {
        test::use_two_processors();
        was_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_.path());
        args.personas = test::sample_world();
        args.command_gate = "";
    }
    // Returns to the earlier working folder so later tests do not run inside this test's folder.
    void TearDown() override { std::filesystem::current_path(was_); }

    test::TempDir folder_;
    std::filesystem::path was_;
    Args args;
};

// No command_gguf and no models folder: nothing opens and nothing is printed.
TEST_F(OpenCommands, NoModelFileOpensNothingQuietly) {
    Opened opened = open_with(args);
    EXPECT_TRUE(empty(opened.commanding));
    EXPECT_EQ(opened.out, "");
}

// A model is present at the default place under models/, yet the named but missing file is
// reported and nothing opens. A named file does not fall back to the default.
TEST_F(OpenCommands, AMissingNamedModelIsReportedEvenBesideADefaultOne) {
    std::filesystem::create_directories("models");
    std::filesystem::copy_file(kFixtures + "/tiny-llama.gguf", "models/qwen3-0.6b-sft-Q4_K_M.gguf");
    args.command_gguf = "missing.gguf";
    Opened opened = open_with(args);
    EXPECT_TRUE(empty(opened.commanding));
    EXPECT_EQ(opened.out, "commands:   no model file at missing.gguf\n");
}

// The message carries the database library's own reason after the path.
TEST_F(OpenCommands, AnUnreadableDatabaseIsReported) {
    args.command_gguf = kFixtures + "/tiny-llama.gguf";
    args.personas = "/nonexistent/npcs.sqlite";
    Opened opened = open_with(args);
    EXPECT_TRUE(empty(opened.commanding));
    EXPECT_EQ(opened.out, "commands:   cannot read /nonexistent/npcs.sqlite (unable to open database file)\n");
}

TEST_F(OpenCommands, ATinyModelIsLoadedWarmedAndHandedToTheDirector) {
    args.command_gguf = kFixtures + "/tiny-llama.gguf";
    Opened opened = open_with(args);
    ASSERT_TRUE(opened.commanding.director);
    EXPECT_EQ(opened.out,
              "commands:   sidecar " + opened.commanding.model->describe() + " + salience social-graph linker ready\n");
    // Cached tokens above zero show that the model was warmed with a prompt during opening.
    EXPECT_GT(opened.commanding.model->cached_tokens(), 0u);
    const CommandDirector& d = *opened.commanding.director;
    // The director holds the model and world owned by Commanding, so Commanding must outlive it.
    EXPECT_EQ(d.extractor, opened.commanding.model.get());
    EXPECT_EQ(d.world, opened.commanding.world.get());
    EXPECT_EQ(d.embedder, nullptr);
    EXPECT_EQ(d.options.grammar, command_grammar);
    EXPECT_EQ(d.options.reply_tokens, 32);
    EXPECT_EQ(d.options.context_tokens, 1024);
    EXPECT_EQ(d.options.temperature, 0);
    // No gate file anywhere: the default gate lets every line through.
    EXPECT_EQ(d.gate.dim, 0);
    EXPECT_FLOAT_EQ(d.gate.recommended_cmd_threshold, 0.35f);
}

TEST_F(OpenCommands, TheFirstGateThatLoadsIsTaken) {
    args.command_gguf = kFixtures + "/tiny-llama.gguf";
    args.command_gate = "broken.json";
    // This JSON is truncated (no closing brace), so this gate fails to load. The default file
    // under models/ is tried next, and its dim 2 and threshold 0.5 are what the director holds.
    write("broken.json", "{\"dim\": 2, \"weights\": [[1, 1]]");
    write("models/stage1_gate_weights.json",
          R"({"dim":2,"recommended_cmd_threshold":0.5,"weights":[[4,4],[4,0],[0,4],[0,0]],"bias":[0,0,0,0]})");
    Opened opened = open_with(args);
    ASSERT_TRUE(opened.commanding.director);
    EXPECT_EQ(opened.commanding.director->gate.dim, 2);
    EXPECT_FLOAT_EQ(opened.commanding.director->gate.recommended_cmd_threshold, 0.5f);
}

// The grammar's pattern, as a regular expression over the whole raw reply.
const std::regex kGrammar(R"((NONE|(LOCATE: |FOLLOW: |TRAVEL: )[A-Za-z0-9'" .,-]{1,48})\n?)");

// Records every raw reply of the model it wraps.
class Recording : public Llm {
public:
    // Holds a reference, so the wrapped model must outlive this object.
    explicit Recording(Llm& inner) : inner_(inner) {}
    // Collects each streamed piece while still passing it on to the caller, then stores the whole
    // reply once the inner chat returns.
    Timing chat(const std::vector<Message>& messages, const Options& options, const PieceCallback& on_piece) override {
        std::string reply;
        Timing t = inner_.chat(messages, options, [&](std::string_view piece) {
            reply += piece;
            on_piece(piece);
        });
        replies.push_back(reply);
        return t;
    }
    std::string describe() override { return inner_.describe(); }
    std::vector<std::string> replies;

private:
    Llm& inner_;
};

// A mix of command-like lines (where, follow, take me) and plain chatter, so both command replies
// and NONE are exercised.
const char* const kLines[] = {
    "Where is the blacksmith?", "Follow me.", "Take me to Kuttenberg.", "Have you seen Zdena Mala?",
    "Nice weather today.", "Where did you grow up?", "Can I trust Petr?", "Lead the way to Rattay.",
    "Is the miller about?", "Come with me, quickly.",
};

// Opens the command machinery as the app would, then asks rounds of questions through a director
// of its own. It checks that every raw reply matches kGrammar.
void every_reply_fits(const std::string& model_file, size_t rounds) {
    Args args;
    args.personas = test::sample_world();
    args.command_gguf = model_file;
    args.command_gate = "";
    Opened opened = open_with(args);
    ASSERT_TRUE(opened.commanding.director) << opened.out;
    Recording recording(*opened.commanding.model);
    // A fresh director built on the Recording, so every chat passes through it. The opened
    // director's options are reused, including its grammar and token limits.
    CommandDirector d(nullptr, &recording, opened.commanding.world.get(), {}, opened.commanding.director->options);
    SoulRecord soul;
    // The index wraps with %, so 30 rounds go through the ten lines three times.
    for (size_t i = 0; i < rounds; ++i)
        d.direct("wx_anna", "Anna", "", kLines[i % std::size(kLines)], {}, soul, 0, {}, "", nullptr);
    // One recorded reply per round means each line reached the model.
    ASSERT_EQ(recording.replies.size(), rounds);
    for (const std::string& reply : recording.replies) EXPECT_TRUE(std::regex_match(reply, kGrammar)) << reply;
}

// Reuses the working-folder setup of OpenCommands, with one fixture model file name per instance.
class TinyCommandModel : public OpenCommands, public ::testing::WithParamInterface<const char*> {};

TEST_P(TinyCommandModel, AnswersOnlyInTheGrammar) { every_reply_fits(kFixtures + "/" + GetParam(), 30); }

INSTANTIATE_TEST_SUITE_P(Fixtures, TinyCommandModel,
                         ::testing::Values("tiny-llama.gguf", "tiny-llama-peaky.gguf", "tiny-gemma-swa.gguf"));

// need_smollm2 can skip or fail from inside a helper, which only returns from that helper. The
// check below stops the test body itself.
TEST_F(OpenCommands, SmolLm2AnswersOnlyInTheGrammar) {
    need_smollm2();
    if (IsSkipped() || HasFatalFailure()) return;
    every_reply_fits(kSmolLm, 3);
}

}  // namespace
}  // namespace wexhollow
