// Folding an NPC's remembered entries: planned when a conversation ends,
// written between looks at the log, carried by the next turn file.
#include <filesystem>
#include <iterator>
#include <sstream>

#include "engine/errands/memory_fold.hpp"
#include "engine/llm/canned_llm.hpp"
#include "engine/llm/context_fit.hpp"
#include "engine/llm/llama_llm.hpp"
#include "session_fixture.hpp"
#include "support/engine_files.hpp"

namespace wexhollow {
namespace {

using test::plain_persona;

// n copies of word joined by single spaces. n = 0 gives an empty string.
std::string folding_words(int n, const std::string& word) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? " " : "") + word;
    return out;
}

// The save's dump of a soul whose earlier conversations hold 650 words,
// then a "gap" that opens the coming one: three entries to fold.
std::vector<std::string> dump(const std::string& soul, int32_t rev) {
    // entries=4 matches the four memory lines. The last gap opens the coming conversation, so only
    // the first three entries (gap, 350 bread, 300 flour) are due to fold.
    return {"BRIDGE state npc=" + soul + " met=3 rev=" + std::to_string(rev) + " entries=4",
            "BRIDGE memory npc=" + soul + " 1/4 k=gap t=100",
            "BRIDGE memory npc=" + soul + " 2/4 k=p t=110 s=" + folding_words(350, "bread"),
            "BRIDGE memory npc=" + soul + " 3/4 k=n t=120 s=" + folding_words(300, "flour"),
            "BRIDGE memory npc=" + soul + " 4/4 k=gap t=90000",
            "BRIDGE memory npc=" + soul + " end"};
}

// 16 words, the count the fold logs quote.
const std::string kParagraph = "Henry came to you while you were baking and asked for bread; you gave him flour.";

class Folding : public test::SessionTest {
protected:
    StopPredicate stop = [this] { return mod.follower().collect(); };

    // A whole conversation with the soul, its memories dumped before the begin.
    void converse(const std::string& soul, const std::string& name, int32_t rev = 7) {
        // The dump is sent before the begin, so the conversation knows the record, and the left is
        // what plans the fold.
        personas[soul] = plain_persona(name, "Good day.");
        for (const auto& line : dump(soul, rev)) mod.send(line);
        mod.send("BRIDGE begin npc=" + soul);
        mod.send("BRIDGE left");
    }
};

TEST_F(Folding, AnEndedConversationPlansTheFoldAndTheModelWritesIt) {
    converse("npc_a", "Ada");
    ASSERT_TRUE(s().fold_job.has_value());
    EXPECT_TRUE(logged("3 remembered entries of Ada are due to be folded into a paragraph, between looks at the log"));
    EXPECT_EQ(s().fold_job->rev, 7);
    EXPECT_EQ(s().fold_job->folded, 3);
    llm.say(kParagraph, 7);
    size_t calls = llm.calls.size();
    EXPECT_FALSE(s().fold(stop));
    ASSERT_EQ(llm.calls.size(), calls + 1);
    // The fold is asked for at most 256 tokens at temperature 0.3.
    EXPECT_EQ(llm.calls.back().options.reply_tokens, 256);
    EXPECT_EQ(llm.calls.back().options.temperature, 0.3);
    EXPECT_EQ(llm.calls.back().messages[0].content.rfind("You keep the memories of Ada, ", 0), 0u);
    // The journal line holds the soul, the record's rev, the number folded, then the paragraph's
    // byte length before a colon and the paragraph itself.
    EXPECT_EQ(s().turn_journal,
              (std::vector<std::string>{"@memory npc_a compact 7 3 " + std::to_string(kParagraph.size()) + ":" +
                                        kParagraph}));
    EXPECT_TRUE(logged("folded 3 remembered entries of Ada into 16 words, for the next turn to carry"));
    EXPECT_FALSE(s().fold_job.has_value());
}

TEST_F(Folding, AFoldTooLongForTheContextFoldsOnlyTheEntriesItsPromptHolds) {
    converse("npc_a", "Ada");
    ASSERT_TRUE(s().fold_job.has_value());
    const std::vector<Message> whole = s().fold_job->messages;
    ASSERT_EQ(whole.size(), 2u);
    // The 300 words of flour cannot stay; the opening 350 of bread can.
    const Options asked = fold_options(s().options);
    // Sets the context 400 tokens short of the whole prompt plus its reply. The 300 flour words no
    // longer fit, so the fold keeps only the gap and the bread.
    s().options.context_tokens = asked.reply_tokens + llm.prompt_tokens(whole, asked) - 400;
    converse("npc_a", "Ada", 8);
    ASSERT_TRUE(s().fold_job.has_value());
    EXPECT_TRUE(logged("2 remembered entries of Ada are due to be folded into a paragraph, between looks at the log"));
    llm.say(kParagraph);
    EXPECT_FALSE(s().fold(stop));
    const std::vector<Message>& sent = llm.calls.back().messages;
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], whole[0]);
    const std::string& kept = sent[1].content;
    // The trimmed prompt is a prefix of the whole one: entries are cut from the end, never from
    // the middle.
    EXPECT_TRUE(whole[1].content.starts_with(kept)) << kept;  // the first line stays
    EXPECT_NE(kept.find("bread"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("flour"), std::string::npos) << kept;
    EXPECT_LE(llm.prompt_tokens(sent, asked) + asked.reply_tokens, s().options.context_tokens);
    EXPECT_EQ(s().turn_journal,
              (std::vector<std::string>{"@memory npc_a compact 8 2 " + std::to_string(kParagraph.size()) + ":" +
                                        kParagraph}));
    EXPECT_TRUE(logged("folded 2 remembered entries of Ada into 16 words, for the next turn to carry"));

    // Not even the system text and the first line: nothing is folded.
    s().turn_journal.clear();
    // Only 300 tokens beside the reply: not even the system text and the first entry fit, so no
    // fold is planned and fold() has nothing to do.
    s().options.context_tokens = asked.reply_tokens + 300;
    converse("npc_a", "Ada", 9);
    EXPECT_FALSE(s().fold_job.has_value());
    EXPECT_TRUE(logged("the remembered entries of Ada are due to be folded, but not even their first line fits the "
                       "model's context beside the fold's instructions, so nothing is folded"));
    EXPECT_FALSE(s().fold(stop));
    EXPECT_TRUE(s().turn_journal.empty());
}

TEST_F(Folding, ANewFoldForAnotherSoulSetsTheOldOneAside) {
    converse("npc_a", "Ada");
    converse("npc_b", "Bert", 9);
    // Bert's plan replaces Ada's. The log says hers is set aside for her next conversation.
    EXPECT_TRUE(logged("the fold of Ada's 3 entries is set aside, not done in time; their next conversation asks again"));
    llm.say(kParagraph);
    EXPECT_FALSE(s().fold(stop));
    ASSERT_EQ(s().turn_journal.size(), 1u);
    EXPECT_TRUE(s().turn_journal[0].starts_with("@memory npc_b compact 9 3 ")) << s().turn_journal[0];
    // Replanning the same soul replaces the plan quietly and keeps the newest rev.
    converse("npc_b", "Bert", 10);
    converse("npc_b", "Bert", 11);
    EXPECT_FALSE(logged_part("Bert's 3 entries is set aside"));
    EXPECT_EQ(s().fold_job->rev, 11);
}

TEST_F(Folding, AFoldStoppedByTheLogStartsOverAndSaysHowOften) {
    converse("npc_a", "Ada");
    for (int i = 0; i < 3; ++i) {
        // Each round's hook stops the fold at its second piece. fold() then returns true and the
        // job's stopped count rises.
        llm.before_piece = [this, i, n = 0]() mutable {
            if (++n == 2) mod.append("BRIDGE console busy " + std::to_string(i));
        };
        llm.say("Half of a paragraph that never ends", 5);
        EXPECT_TRUE(s().fold(stop));
        mod.play();
    }
    EXPECT_EQ(s().fold_job->stopped, 3);
    llm.before_piece = nullptr;
    llm.say(kParagraph, 5);
    EXPECT_FALSE(s().fold(stop));
    EXPECT_TRUE(logged("folded 3 remembered entries of Ada into 16 words, for the next turn to carry (stopped 3 times "
                       "by the log)"));
    EXPECT_EQ(s().turn_journal[0], "@memory npc_a compact 7 3 " + std::to_string(kParagraph.size()) + ":" + kParagraph);
}

TEST_F(Folding, ARefusedParagraphOrAnUnreachableModelLeavesNothing) {
    converse("npc_a", "Ada");
    // A reply that reads as a transcript is refused. The job is dropped and nothing is journaled.
    llm.say("You: Good day.\nHenry: Bread?");
    EXPECT_FALSE(s().fold(stop));
    EXPECT_TRUE(logged("the paragraph was refused (reads as a transcript, not a memory), so nothing was folded"));
    EXPECT_TRUE(s().turn_journal.empty());
    EXPECT_FALSE(s().fold_job.has_value());

    converse("npc_a", "Ada");
    // A failed call drops the job even after a partial "Henry came" piece.
    llm.fail("connection refused", {"Henry came"});
    EXPECT_FALSE(s().fold(stop));
    EXPECT_TRUE(logged("the model could not be reached to fold them: connection refused"));
    EXPECT_TRUE(s().turn_journal.empty());
    EXPECT_FALSE(s().fold_job.has_value());

    size_t calls = llm.calls.size();
    // With no job left, fold() returns false and calls no model.
    EXPECT_FALSE(s().fold(stop));
    EXPECT_EQ(llm.calls.size(), calls);
}

// Prompts counted by SmolLM2's tokenizer, paragraphs scripted.
class SmolCounted : public test::ScriptedLlm {
public:
    explicit SmolCounted(LlamaLlm& counter) : counter_(counter) {}
    int32_t prompt_tokens(const std::vector<Message>& messages, const Options& options) override {
        return counter_.prompt_tokens(messages, options);
    }

private:
    LlamaLlm& counter_;
};

std::vector<std::string> split_words_of(const std::string& text) {
    std::istringstream in(text);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// n words of plain talk, told apart by where in the text they begin.
std::string talk(int n, int from, const std::string& about) {
    // Takes n words from about, starting at word from and wrapping round. talk(3, 1, "a b c")
    // gives "b c a". Different offsets make each line distinct text.
    const std::vector<std::string> text = split_words_of(about);
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? " " : "") + text[static_cast<size_t>(from + i) % text.size()];
    return out;
}

const std::string kMill =
    "The miller came down to the river at first light, and he asked after the price of flour; the baker said it was "
    "dear this year, because the rain had spoiled half the barley and the carters would not come over the hill while "
    "the road was mud. Nobody knew whether the lord would lower the toll before the harvest feast.";
const std::string kWell =
    "Our well went foul in midsummer and every bucket smelled of iron. My sister carried water from the spring "
    "beyond the orchard twice a day until the reeve sent two men with ropes to clean it out.";

TEST(FoldingOnSmolLm2, ALongRecordFoldsItsOldestTalkAndTheNextFoldTheRest) {
    if (!std::filesystem::exists(test::engine_files::kSmolLm)) GTEST_SKIP() << "no SmolLM2 (scripts/bootstrap fetches it)";
    const Options options;
    LlamaLlm smol(test::engine_files::kSmolLm, options);
    SmolCounted llm(smol);
    test::ModSimulator mod(llm, {}, options);
    Session& s = mod.session;
    StopPredicate never = [] { return false; };
    const Options asked = fold_options(options);
    const std::string earlier = "Henry came to you in the spring and asked for work; you sent him to the mill.";
    const std::string long_line = talk(1400, 0, kMill), long_reply = talk(1400, 7, kMill);
    const std::string line = talk(300, 3, kWell), reply = talk(300, 11, kWell);
    s.persona.name = "Dorota";
    s.soul_record.npc = "sw_dorota";
    s.soul_record.rev = 5;
    // Eight entries: an earlier summary, then two conversations (one of 1400-word lines, one of
    // 300-word lines), each followed by a gap. The last gap opens the coming conversation.
    s.soul_record.memories = {{"sum", -1.0, earlier}, {"gap", -1.0, ""}, {"p", -1.0, long_line},
                              {"n", -1.0, long_reply}, {"gap", -1.0, ""}, {"p", -1.0, line},
                              {"n", -1.0, reply},       {"gap", -1.0, ""}};
    const auto whole = compaction_prompt(s.soul_record, "Dorota", "Henry");
    ASSERT_TRUE(whole.has_value());
    // The whole record does not fit SmolLM2's context beside the fold's reply.
    ASSERT_FALSE(prompt_fits(smol, asked, whole->messages)) << smol.prompt_tokens(whole->messages, asked);

    s.schedule_fold();
    ASSERT_TRUE(s.fold_job.has_value()) << mod.transcript();
    // The plan folds the first four entries (the summary, a gap and the long pair) and leaves the
    // shorter pair for later, and the trimmed prompt fits.
    EXPECT_EQ(s.fold_job->folded, 4);
    const std::string& held = s.fold_job->messages.at(1).content;
    EXPECT_NE(held.find(earlier), std::string::npos);
    EXPECT_NE(held.find(long_line), std::string::npos);
    EXPECT_NE(held.find(long_reply), std::string::npos);
    EXPECT_EQ(held.find(line), std::string::npos);
    EXPECT_EQ(held.find(reply), std::string::npos);
    EXPECT_TRUE(prompt_fits(smol, asked, s.fold_job->messages)) << smol.prompt_tokens(s.fold_job->messages, asked);
    llm.say(kParagraph);
    EXPECT_FALSE(s.fold(never));
    ASSERT_EQ(s.turn_journal.size(), 1u);
    EXPECT_TRUE(s.turn_journal[0].starts_with("@memory sw_dorota compact 5 4 ")) << s.turn_journal[0];

    // The record as the mod leaves it, and one more conversation.
    std::vector<MemoryEntry>& memories = s.soul_record.memories;
    // As the mod leaves it: the four folded entries are replaced by the new summary, and one more
    // short conversation and its gap are appended.
    memories.erase(memories.begin(), memories.begin() + 4);
    memories.insert(memories.begin(), {"sum", -1.0, kParagraph});
    memories.push_back({"p", -1.0, "Good day again."});
    memories.push_back({"n", -1.0, "Back so soon?"});
    memories.push_back({"gap", -1.0, ""});
    s.soul_record.rev = 6;
    s.schedule_fold();
    ASSERT_TRUE(s.fold_job.has_value()) << mod.transcript();
    const std::string& next = s.fold_job->messages.at(1).content;
    EXPECT_NE(next.find(line), std::string::npos);
    EXPECT_NE(next.find(reply), std::string::npos);
    // The record now has eight entries. All but the final gap, seven, are due, and the shorter
    // pair left out before is folded this time.
    EXPECT_EQ(s.fold_job->folded, 7);
}

// The whole road with the canned model: the dump, a conversation, the fold
// between polls, and the next conversation's first turn file.
TEST(FoldingEndToEnd, TheNextConversationCarriesTheFoldedParagraph) {
    // The run is done twice, once with a state load between the fold and the next begin, to see
    // whether the loaded state still carries the paragraph.
    for (bool loaded : {false, true}) {
        CannedLlm llm;
        test::ModSimulator mod(llm, [](std::string_view, const Approach&, std::string_view, const SoulRecord&) {
            return std::optional<Persona>(plain_persona("Ada", "Good day."));
        });
        for (const auto& line : dump("npc_a", 7)) mod.send(line);
        mod.send("BRIDGE begin npc=npc_a");
        mod.send("BRIDGE left");
        StopPredicate stop = [&] { return mod.follower().collect(); };
        // Runs background work until none is left or a pass reports nothing more. With the canned
        // model this includes the fold.
        while (mod.session.has_background_work() && mod.session.speculate(stop)) {}
        EXPECT_FALSE(mod.session.fold_job.has_value()) << mod.transcript();
        if (loaded) mod.send("BRIDGE state loaded");
        mod.send("BRIDGE begin npc=npc_a");
        std::string first;
        // Each begin clears first, so first ends as the first turn line after the last begin.
        for (size_t i = 0; i < mod.lines.size(); ++i)
            if (mod.lines[i] == "<< BRIDGE begin npc=npc_a") first.clear();
            else if (first.empty() && mod.lines[i].starts_with("turn ")) first = mod.lines[i];
        // The canned model's first reply, which became the fold's paragraph.
        const std::string paragraph =
            "This is canned turn 1, standing in for something a model would have said. If you can read this, the "
            "mod found the file and said the words.";
        // The journal line leads the first turn file's text, followed by a space before the rest
        // of the turn.
        std::string memory = "@memory npc_a compact 7 3 " + std::to_string(paragraph.size()) + ":" + paragraph + " ";
        size_t at = first.find(": ");
        ASSERT_NE(at, std::string::npos) << mod.transcript();
        // After a state load the first turn carries no @memory line. Without one, the folded
        // paragraph leads the turn.
        if (loaded)
            EXPECT_EQ(first.find("@memory"), std::string::npos) << first;
        else
            EXPECT_EQ(first.substr(at + 2, memory.size()), memory) << mod.transcript();
    }
}

}  // namespace
}  // namespace wexhollow
