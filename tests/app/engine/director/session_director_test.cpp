// The director inside a conversation: a Session on the simulated game with a
// scripted reply model, a scripted command model and the sample world.
#include "engine/director/session_director.hpp"

#include <algorithm>
#include <filesystem>

#include "app/engine/session/session_fixture.hpp"
#include "engine/director/command_extraction.hpp"
#include "engine/llm/llama_llm.hpp"
#include "engine/run/open_commands.hpp"
#include "support/damaged_table.hpp"
#include "support/engine_files.hpp"
#include "support/sample_world.hpp"

namespace wexhollow {
namespace {

using test::plain_persona;
using test::ScriptedLlm;

class DirectedConversation : public test::SessionTest {
protected:
    // Each test starts with the menu off and this fixture's director seam attached.
    void SetUp() override {
        s().menu_on = false;
        s().director = &seam;
    }
    // True if any turn line contains the text anywhere.
    bool turn_holds(const std::string& text) const {
        const auto t = turns();
        return std::any_of(t.begin(), t.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    bool offers_row(const std::string& key) const {
        const auto& rows = mod.session.extra_rows;
        return std::any_of(rows.begin(), rows.end(), [&](const MenuOption& r) { return r.key == key; });
    }
    // Returns the last user message, where the director appends its bracketed note, or an empty
    // string if there is none.
    std::string player_message() const {
        for (auto m = s_history().rbegin(); m != s_history().rend(); ++m)
            if (m->role == "user") return m->content;
        return "";
    }
    const std::vector<Message>& s_history() const { return mod.session.history; }

    // Declaration order matters: the director keeps &world and the seam is built from the
    // director, so both must be declared after what they take.
    WorldDb world{test::sample_world()};
    ScriptedLlm commands;
    CommandDirector director{nullptr, &commands, &world, {}, {}};
    SessionDirector seam{director};
};

TEST_F(DirectedConversation, ATypedLocateGivesTheGameTheSchedule) {
    open_with(plain_persona("Anna", "Good day."), "wx_anna");
    // The scripted command reply names Zdena Mala, which resolves to wx_zdena. The turn then sends
    // both @locate and @heard for that soul.
    commands.say("LOCATE: Zdena Mala");
    llm.say("At her spinning wheel, surely.");
    mod.send("BRIDGE said Where is Zdena?");
    ASSERT_EQ(commands.calls.size(), 1u);
    EXPECT_TRUE(turn_holds("@locate wx_zdena ")) << mod.transcript();
    EXPECT_TRUE(turn_holds("@heard wx_zdena")) << mod.transcript();
    EXPECT_TRUE(logged("command: locate_npc -> wx_zdena (Zdena Mala)"));
    const std::string said = player_message();
    // The player's line is kept, and the note follows it in brackets.
    EXPECT_TRUE(said.starts_with("Where is Zdena? [Henry asks where to find Zdena Mala.")) << said;
    EXPECT_TRUE(said.ends_with("do not invent any other trade, shop, market, forge, street or rumour.]")) << said;
}

TEST_F(DirectedConversation, AnErrandsOwnPersonIsToldDespiteTheGate) {
    Persona p = plain_persona("Dorota", "Good day.");
    p.scripted.kb_gate = 2;
    p.errand.quest_id = "sw_letter";
    p.errand.role = 1;
    p.errand.target_soul = "sw_matej";
    open_with(p, "sw_dorota");
    // Two scripted LOCATE replies are queued, because this turn asks the command model twice.
    commands.say("LOCATE: Matej Kral");
    commands.say("LOCATE: Matej Kral");
    llm.say("At the gate, as ever.");
    mod.send("BRIDGE said Where is your son Matej?");
    EXPECT_EQ(commands.calls.size(), 2u);
    EXPECT_TRUE(turn_holds("@locate sw_matej ")) << mod.transcript();
    EXPECT_TRUE(logged("command: locate_npc -> sw_matej (Matej Kral)"));
}

TEST_F(DirectedConversation, AGuardAsksAgainUntilOnePersonFits) {
    personas["wx_rabsteinGuard"] = plain_persona("Guard", "Halt.");
    // Begin with mode=guard_find puts the session into asking the guard without a typed command.
    mod.send("BRIDGE begin npc=wx_rabsteinGuard mode=guard_find loc=location_rabstejnka");
    ASSERT_TRUE(s().asking_guard);
    llm.say("Which Jakub, the cooper or the fletcher?");
    mod.send("BRIDGE said Jakub");
    EXPECT_TRUE(s().asking_guard);
    EXPECT_FALSE(offers_row("guard_find_again"));
    // Two Jakubs fit, so the guard keeps asking and offers no find-again row.
    EXPECT_TRUE(logged("command: ambiguous_guard_lookup ('Jakub' -> Jakub Sud (cooper); Jakub Sip (fletcher))"));
    llm.say("The fletcher is by the yard.");
    mod.send("BRIDGE said I'm looking for Jakub Sip.");
    EXPECT_FALSE(s().asking_guard);
    EXPECT_TRUE(offers_row("guard_find_again"));
    // A full name settles on one person, ends the asking and offers the find-again row.
    EXPECT_TRUE(logged("command: locate_npc -> wx_jakubFletcher (Jakub Sip)"));
    EXPECT_TRUE(commands.calls.empty());  // the guard's road asks no model
}

TEST_F(DirectedConversation, WithoutADirectorTheGuardOnlyStopsAsking) {
    s().director = nullptr;
    personas["wx_rabsteinGuard"] = plain_persona("Guard", "Halt.");
    mod.send("BRIDGE begin npc=wx_rabsteinGuard mode=guard_find loc=location_rabstejnka");
    llm.say("Hm.");
    mod.send("BRIDGE said Jakub");
    // Without a director, asking stops after the first line, with no row and no command logged.
    EXPECT_FALSE(s().asking_guard);
    EXPECT_FALSE(offers_row("guard_find_again"));
    EXPECT_FALSE(logged_part("command: "));
}

TEST_F(DirectedConversation, WhoIsWhereAnswersFromChosenParticulars) {
    open_with(plain_persona("Vaclav", "Peace be with you."), "wx_sexton");
    // The command model answers NONE, yet the question is still resolved to Father Martin by the
    // who-is-where path.
    commands.say("NONE");
    llm.say("A good man.");
    mod.send("BRIDGE said Do you know Father Martin?");
    EXPECT_TRUE(logged("command: acquaintance -> wx_fatherMartin (Father Martin)"));
    EXPECT_NE(player_message().find("What you know of them: Father Martin is a priest here in Kuttenberg."),
              std::string::npos);
    // The @heard soul is sent in lowercase, while the log keeps wx_fatherMartin.
    EXPECT_TRUE(turn_holds("@heard wx_fathermartin"));
}

TEST_F(DirectedConversation, TheEarHearsThePersonaAndItsPeople) {
    std::vector<std::string> told;
    // Listening is always allowed, and every key-term list the session sends is captured.
    s().hooks.ear_listen = [](bool, std::string_view) { return true; };
    s().hooks.ear_key_terms = [&](std::string_view terms) { told.emplace_back(terms); };
    open_with(plain_persona("Guard", "Halt."), "wx_rabsteinGuard");
    s().place = "location_rabstejnka";
    s().listen(true, "test");
    s().listen(false, "test");
    s().place.clear();
    open_with(plain_persona("Anna", "Good day."), "wx_anna");
    s().listen(true, "test");
    ASSERT_EQ(told.size(), 2u);
    // At a location, the persona's name comes first, then the location's people as in the key-term
    // tests.
    EXPECT_EQ(told[0], "Guard, Jakub Sud, Jakub, Jakub Sip");
    EXPECT_EQ(told[1], "Anna, " + director.npc_key_terms("wx_anna", s().history, s().soul_record, 45, &s().presence));

    s().director = nullptr;
    s().listen(false, "test");
    s().listen(true, "test");
    // With the director removed, listening again sends nothing new. listen(false) never sends
    // anything.
    EXPECT_EQ(told.size(), 2u);
}

TEST_F(DirectedConversation, ACommandModelThatThrowsLeavesTheTurnWithoutANote) {
    open_with(plain_persona("Anna", "Good day."), "wx_anna");
    // The command model throws. The failure is logged, the reply still comes, and the player's
    // line stays bare.
    commands.fail("the sidecar broke");
    llm.say("What?");
    mod.send("BRIDGE said Where is Zdena?");
    EXPECT_TRUE(logged("the command director could not be asked: the sidecar broke"));
    EXPECT_EQ(turns().back(), "turn 2: What?");
    EXPECT_EQ(player_message(), "Where is Zdena?");
}

TEST_F(DirectedConversation, ADamagedDatabaseIsReportedAndTheTurnGoesOn) {
    test::TempDir dir;
    const std::filesystem::path copy = dir.path() / "npcs.sqlite";
    std::filesystem::copy_file(test::sample_world(), copy);
    // The copy is damaged in the npc_circle_member table only, so the database still opens.
    test::damage_table(copy, "npc_circle_member");
    WorldDb damaged(copy);
    ASSERT_TRUE(damaged.is_open()) << damaged.error();
    CommandDirector on_damage{nullptr, &commands, &damaged, {}, {}};
    SessionDirector seam_on_damage{on_damage};
    s().director = &seam_on_damage;
    std::vector<std::string> errors;
    s().hooks.report_error = [&](std::string_view text) { errors.emplace_back(text); };
    open_with(plain_persona("Anna", "Good day."), "wx_anna");
    commands.say("LOCATE: Zdena Mala");
    llm.say("I could not say.");
    mod.send("BRIDGE said Where is Zdena?");
    const std::string damage = "database: cannot read " + copy.string() + " (database disk image is malformed)";
    EXPECT_TRUE(logged("the command director could not be asked: " + damage)) << mod.transcript();
    ASSERT_FALSE(errors.empty());
    // Every reported error carries the same text as the log line.
    for (const auto& error : errors) EXPECT_EQ(error, damage);
    EXPECT_EQ(turns().back(), "turn 2: I could not say.");
    EXPECT_EQ(player_message(), "Where is Zdena?");
}

// A real command model whose prompts are kept.
class RecordedCommands : public Llm {
public:
    // Wraps a model and records each message list before forwarding it. The wrapped model must
    // outlive this object.
    explicit RecordedCommands(Llm& model) : model_(model) {}
    Timing chat(const std::vector<Message>& messages, const Options& options, const PieceCallback& on_piece) override {
        prompts.push_back(messages);
        return model_.chat(messages, options, on_piece);
    }
    std::string describe() override { return model_.describe(); }
    int32_t prompt_tokens(const std::vector<Message>& messages, const Options& options) override {
        return model_.prompt_tokens(messages, options);
    }
    std::vector<std::vector<Message>> prompts;

private:
    Llm& model_;
};

// n words of the text, over and over.
std::string talk_words(int n, const std::string& text) {
    std::vector<std::string> words;
    for (size_t at = 0; at < text.size();) {
        size_t end = std::min(text.find(' ', at), text.size());
        words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? " " : "") + words[static_cast<size_t>(i) % words.size()];
    return out;
}

TEST_F(DirectedConversation, LongEntriesLeaveTheCommandModelItsRoom) {
    // Skipped when the model file is absent.
    if (!std::filesystem::exists(test::engine_files::kSmolLm)) GTEST_SKIP() << "no SmolLM2 (scripts/bootstrap fetches it)";
    const Options options = command_options(Options{});
    LlamaLlm smol(test::engine_files::kSmolLm, options);
    RecordedCommands model(smol);
    CommandDirector smol_director{nullptr, &model, &world, {}, options};
    SessionDirector smol_seam{smol_director};
    s().director = &smol_seam;
    const std::string reply_text =
        "The mill at Troskowitz has stood by the Vrchlice since my grandfather's day; old Jakub Sud, the cooper, "
        "swears the wheel turned even in '87, when the water was low.";
    const std::string note_text =
        "[Lantern note: Matej Kral, the miller of Troskowitz, owes twelve groschen to Zdena Mala; say so in your own "
        "words, briefly, and invent nothing.]";
    struct Case {
        int reply_words;
        int note_words;  // of the bracketed note after each player line
    };
    // Two cases: moderate replies with a bracketed note after each player line, and very long
    // replies with no notes.
    for (const Case c : {Case{200, 120}, Case{840, 0}}) {
        SCOPED_TRACE(c.reply_words);
        open_with(plain_persona("Anna", "Good day."), "wx_anna");
        for (int i = 0; i < 2; ++i) {
            std::string said = "Tell me about the mill.";
            // substr strips the note's outer brackets before it is cut to length and wrapped in
            // new ones.
            if (c.note_words > 0) said += " [" + talk_words(c.note_words, note_text.substr(1, note_text.size() - 2)) + "]";
            s().history.push_back({"user", said});
            s().history.push_back({"assistant", talk_words(c.reply_words, reply_text)});
        }
        const size_t asked = model.prompts.size();
        llm.say("Lead on, then.");
        mod.send("BRIDGE said Follow me to the mill.");
        // Exactly one command prompt per turn.
        ASSERT_EQ(model.prompts.size(), asked + 1) << mod.transcript();
        const std::vector<Message>& prompt = model.prompts.back();
        // The prompt must fit in 992 tokens. No "Lantern" note may reach the second message, and
        // it must end with the current player line.
        EXPECT_LE(smol.prompt_tokens(prompt, options), 992);
        EXPECT_EQ(prompt.at(1).content.find("Lantern"), std::string::npos) << prompt.at(1).content;
        EXPECT_TRUE(prompt.at(1).content.ends_with("\nPlayer: Follow me to the mill.")) << prompt.at(1).content;
        EXPECT_FALSE(std::any_of(mod.lines.begin(), mod.lines.end(), [](const std::string& l) {
            return l.starts_with("!! ");
        })) << mod.transcript();
        // Leaving ends the conversation, so the next case opens a fresh one.
        mod.send("BRIDGE left");
    }
}

}  // namespace
}  // namespace wexhollow
