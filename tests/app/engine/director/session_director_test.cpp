// The director inside a conversation: a Session on the simulated game with a
// scripted reply model, a scripted command model and the sample world.
#include "engine/director/session_director.hpp"

#include <algorithm>

#include "app/engine/session/session_fixture.hpp"
#include "support/sample_world.hpp"

namespace wexhollow {
namespace {

using test::plain_persona;
using test::ScriptedLlm;

class DirectedConversation : public test::SessionTest {
protected:
    void SetUp() override {
        s().menu_on = false;
        s().director = &seam;
    }
    bool turn_holds(const std::string& text) const {
        const auto t = turns();
        return std::any_of(t.begin(), t.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    bool offers_row(const std::string& key) const {
        const auto& rows = mod.session.extra_rows;
        return std::any_of(rows.begin(), rows.end(), [&](const MenuOption& r) { return r.key == key; });
    }
    std::string player_message() const {
        for (auto m = s_history().rbegin(); m != s_history().rend(); ++m)
            if (m->role == "user") return m->content;
        return "";
    }
    const std::vector<Message>& s_history() const { return mod.session.history; }

    WorldDb world{test::sample_world()};
    ScriptedLlm commands;
    CommandDirector director{nullptr, &commands, &world, {}, {}};
    SessionDirector seam{director};
};

TEST_F(DirectedConversation, ATypedLocateGivesTheGameTheSchedule) {
    open_with(plain_persona("Anna", "Good day."), "wx_anna");
    commands.say("LOCATE: Zdena Mala");
    llm.say("At her spinning wheel, surely.");
    mod.send("BRIDGE said Where is Zdena?");
    ASSERT_EQ(commands.calls.size(), 1u);
    EXPECT_TRUE(turn_holds("@locate wx_zdena ")) << mod.transcript();
    EXPECT_TRUE(turn_holds("@heard wx_zdena")) << mod.transcript();
    EXPECT_TRUE(logged("command: locate_npc -> wx_zdena (Zdena Mala)"));
    const std::string said = player_message();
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
    mod.send("BRIDGE begin npc=wx_rabsteinGuard mode=guard_find loc=location_rabstejnka");
    ASSERT_TRUE(s().asking_guard);
    llm.say("Which Jakub, the cooper or the fletcher?");
    mod.send("BRIDGE said Jakub");
    EXPECT_TRUE(s().asking_guard);
    EXPECT_FALSE(offers_row("guard_find_again"));
    EXPECT_TRUE(logged("command: ambiguous_guard_lookup ('Jakub' -> Jakub Sud (cooper); Jakub Sip (fletcher))"));
    llm.say("The fletcher is by the yard.");
    mod.send("BRIDGE said I'm looking for Jakub Sip.");
    EXPECT_FALSE(s().asking_guard);
    EXPECT_TRUE(offers_row("guard_find_again"));
    EXPECT_TRUE(logged("command: locate_npc -> wx_jakubFletcher (Jakub Sip)"));
    EXPECT_TRUE(commands.calls.empty());  // the guard's road asks no model
}

TEST_F(DirectedConversation, WithoutADirectorTheGuardOnlyStopsAsking) {
    s().director = nullptr;
    personas["wx_rabsteinGuard"] = plain_persona("Guard", "Halt.");
    mod.send("BRIDGE begin npc=wx_rabsteinGuard mode=guard_find loc=location_rabstejnka");
    llm.say("Hm.");
    mod.send("BRIDGE said Jakub");
    EXPECT_FALSE(s().asking_guard);
    EXPECT_FALSE(offers_row("guard_find_again"));
    EXPECT_FALSE(logged_part("command: "));
}

TEST_F(DirectedConversation, WhoIsWhereAnswersFromChosenParticulars) {
    open_with(plain_persona("Vaclav", "Peace be with you."), "wx_sexton");
    commands.say("NONE");
    llm.say("A good man.");
    mod.send("BRIDGE said Do you know Father Martin?");
    EXPECT_TRUE(logged("command: acquaintance -> wx_fatherMartin (Father Martin)"));
    EXPECT_NE(player_message().find("What you know of them: Father Martin is a priest here in Kuttenberg."),
              std::string::npos);
    EXPECT_TRUE(turn_holds("@heard wx_fathermartin"));
}

TEST_F(DirectedConversation, TheEarHearsThePersonaAndItsPeople) {
    std::vector<std::string> told;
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
    EXPECT_EQ(told[0], "Guard, Jakub Sud, Jakub, Jakub Sip");
    EXPECT_EQ(told[1], "Anna, " + director.npc_key_terms("wx_anna", s().history, s().soul_record, 45, &s().presence));

    s().director = nullptr;
    s().listen(false, "test");
    s().listen(true, "test");
    EXPECT_EQ(told.size(), 2u);
}

TEST_F(DirectedConversation, ACommandModelThatThrowsLeavesTheTurnWithoutANote) {
    open_with(plain_persona("Anna", "Good day."), "wx_anna");
    commands.fail("the sidecar broke");
    llm.say("What?");
    mod.send("BRIDGE said Where is Zdena?");
    EXPECT_TRUE(logged("the command director could not be asked: the sidecar broke"));
    EXPECT_EQ(turns().back(), "turn 2: What?");
    EXPECT_EQ(player_message(), "Where is Zdena?");
}

}  // namespace
}  // namespace wexhollow
