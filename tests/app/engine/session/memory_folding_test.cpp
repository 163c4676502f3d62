// Folding an NPC's remembered entries: planned when a conversation ends,
// written between looks at the log, carried by the next turn file.
#include "engine/errands/memory_fold.hpp"
#include "engine/llm/canned_llm.hpp"
#include "session_fixture.hpp"

namespace wexhollow {
namespace {

using test::plain_persona;

std::string folding_words(int n, const std::string& word) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? " " : "") + word;
    return out;
}

// The save's dump of a soul whose earlier conversations hold 650 words,
// then a "gap" that opens the coming one: three entries to fold.
std::vector<std::string> dump(const std::string& soul, int32_t rev) {
    return {"BRIDGE state npc=" + soul + " met=3 rev=" + std::to_string(rev) + " entries=4",
            "BRIDGE memory npc=" + soul + " 1/4 k=gap t=100",
            "BRIDGE memory npc=" + soul + " 2/4 k=p t=110 s=" + folding_words(350, "bread"),
            "BRIDGE memory npc=" + soul + " 3/4 k=n t=120 s=" + folding_words(300, "flour"),
            "BRIDGE memory npc=" + soul + " 4/4 k=gap t=90000",
            "BRIDGE memory npc=" + soul + " end"};
}

const std::string kParagraph = "Henry came to you while you were baking and asked for bread; you gave him flour.";

class Folding : public test::SessionTest {
protected:
    StopPredicate stop = [this] { return mod.follower().collect(); };

    // A whole conversation with the soul, its memories dumped before the begin.
    void converse(const std::string& soul, const std::string& name, int32_t rev = 7) {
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
    EXPECT_EQ(llm.calls.back().options.reply_tokens, 256);
    EXPECT_EQ(llm.calls.back().options.temperature, 0.3);
    EXPECT_EQ(llm.calls.back().messages[0].content.rfind("You keep the memories of Ada, ", 0), 0u);
    EXPECT_EQ(s().turn_journal,
              (std::vector<std::string>{"@memory npc_a compact 7 3 " + std::to_string(kParagraph.size()) + ":" +
                                        kParagraph}));
    EXPECT_TRUE(logged("folded 3 remembered entries of Ada into 16 words, for the next turn to carry"));
    EXPECT_FALSE(s().fold_job.has_value());
}

TEST_F(Folding, AFoldTooLongForTheContextLeavesOutItsOldestLines) {
    converse("npc_a", "Ada");
    ASSERT_TRUE(s().fold_job.has_value());
    const std::vector<Message> planned = s().fold_job->messages;
    ASSERT_EQ(planned.size(), 2u);
    const std::string& text = planned[1].content;
    // The 350 words of bread cannot stay; the 300 of flour after them can.
    Options asked = fold_options(s().options);
    s().options.context_tokens = asked.reply_tokens + llm.prompt_tokens(planned, asked) - 400;
    llm.say(kParagraph);
    EXPECT_FALSE(s().fold(stop));
    const std::vector<Message>& sent = llm.calls.back().messages;
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], planned[0]);
    const std::string& kept = sent[1].content;
    ASSERT_LT(kept.size(), text.size());
    EXPECT_TRUE(text.ends_with(kept));
    EXPECT_EQ(text[text.size() - kept.size() - 1], '\n');  // whole lines
    EXPECT_EQ(kept.find("bread"), std::string::npos) << kept;
    EXPECT_NE(kept.find("flour"), std::string::npos) << kept;
    EXPECT_EQ(s().turn_journal.size(), 1u);
}

TEST_F(Folding, ANewFoldForAnotherSoulSetsTheOldOneAside) {
    converse("npc_a", "Ada");
    converse("npc_b", "Bert", 9);
    EXPECT_TRUE(logged("the fold of Ada's 3 entries is set aside, not done in time; their next conversation asks again"));
    llm.say(kParagraph);
    EXPECT_FALSE(s().fold(stop));
    ASSERT_EQ(s().turn_journal.size(), 1u);
    EXPECT_TRUE(s().turn_journal[0].starts_with("@memory npc_b compact 9 3 ")) << s().turn_journal[0];
    converse("npc_b", "Bert", 10);
    converse("npc_b", "Bert", 11);
    EXPECT_FALSE(logged_part("Bert's 3 entries is set aside"));
    EXPECT_EQ(s().fold_job->rev, 11);
}

TEST_F(Folding, AFoldStoppedByTheLogStartsOverAndSaysHowOften) {
    converse("npc_a", "Ada");
    for (int i = 0; i < 3; ++i) {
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
    llm.say("You: Good day.\nHenry: Bread?");
    EXPECT_FALSE(s().fold(stop));
    EXPECT_TRUE(logged("the paragraph was refused (reads as a transcript, not a memory), so nothing was folded"));
    EXPECT_TRUE(s().turn_journal.empty());
    EXPECT_FALSE(s().fold_job.has_value());

    converse("npc_a", "Ada");
    llm.fail("connection refused", {"Henry came"});
    EXPECT_FALSE(s().fold(stop));
    EXPECT_TRUE(logged("the model could not be reached to fold them: connection refused"));
    EXPECT_TRUE(s().turn_journal.empty());
    EXPECT_FALSE(s().fold_job.has_value());

    size_t calls = llm.calls.size();
    EXPECT_FALSE(s().fold(stop));
    EXPECT_EQ(llm.calls.size(), calls);
}

// The whole road with the canned model: the dump, a conversation, the fold
// between polls, and the next conversation's first turn file.
TEST(FoldingEndToEnd, TheNextConversationCarriesTheFoldedParagraph) {
    for (bool loaded : {false, true}) {
        CannedLlm llm;
        test::ModSimulator mod(llm, [](std::string_view, const Approach&, std::string_view, const SoulRecord&) {
            return std::optional<Persona>(plain_persona("Ada", "Good day."));
        });
        for (const auto& line : dump("npc_a", 7)) mod.send(line);
        mod.send("BRIDGE begin npc=npc_a");
        mod.send("BRIDGE left");
        StopPredicate stop = [&] { return mod.follower().collect(); };
        while (mod.session.has_background_work() && mod.session.speculate(stop)) {}
        EXPECT_FALSE(mod.session.fold_job.has_value()) << mod.transcript();
        if (loaded) mod.send("BRIDGE state loaded");
        mod.send("BRIDGE begin npc=npc_a");
        std::string first;
        for (size_t i = 0; i < mod.lines.size(); ++i)
            if (mod.lines[i] == "<< BRIDGE begin npc=npc_a") first.clear();
            else if (first.empty() && mod.lines[i].starts_with("turn ")) first = mod.lines[i];
        const std::string paragraph =
            "This is canned turn 1, standing in for something a model would have said. If you can read this, the "
            "mod found the file and said the words.";
        std::string memory = "@memory npc_a compact 7 3 " + std::to_string(paragraph.size()) + ":" + paragraph + " ";
        size_t at = first.find(": ");
        ASSERT_NE(at, std::string::npos) << mod.transcript();
        if (loaded)
            EXPECT_EQ(first.find("@memory"), std::string::npos) << first;
        else
            EXPECT_EQ(first.substr(at + 2, memory.size()), memory) << mod.transcript();
    }
}

}  // namespace
}  // namespace wexhollow
