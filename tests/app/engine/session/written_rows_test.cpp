// Written replies, picked rows, the rows offered, the stance pass and the
// taking of an errand.
#include "session_fixture.hpp"

namespace wexhollow {
namespace {

using test::plain_persona;

// Opens the session in SetUp, so every written reply and row below is worked out inside a running
// conversation; p() is the session's own persona.
class WrittenRows : public test::SessionTest {
protected:
    void SetUp() override { s().open = true; }
    Persona& p() { return s().persona; }
    // Errand q1 with role 1 and a brief question, which the help test shows is enough to make the
    // offer pending, plus every scripted errand row and reply.
    void offer_pending() {
        p().errand.quest_id = "q1";
        p().errand.role = 1;
        p().errand_brief.question = "Will they?";
        p().errand_brief.on_yes = "accept";
        ScriptedRows& r = p().scripted;
        r.offer = "Find my goat.";
        r.help = "I need nothing.";
        r.accept_row = "I'll do it.";
        r.accept_reply = "Thank you.";
        r.more_row = "Where?";
        r.more_reply = "By the river.";
        r.more_2_row = "When?";
        r.more_2_reply = "Today.";
        r.refuse_lie_row = "I won't lie.";
        r.refuse_lie_reply = "Nobody asked you to.";
    }
    std::vector<std::string> keys(const std::vector<MenuOption>& rows) const {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r.key);
        return out;
    }
    // Each part's replies carry its number, so the turns show which part was written.
    DictationPart part(const std::string& n) {
        DictationPart d;
        d.dictate = "Part " + n + ".";
        d.write = "Write it.";
        d.write_reply = "Written " + n + ".";
        d.reconsider = "Put it better.";
        d.reconsider_reply = "Better " + n + ".";
        return d;
    }
    // A letter to deliver with three dictated parts, on top of the pending offer.
    void dictated_letter() {
        offer_pending();
        ErrandRecord& e = p().errand;
        e.kind = "deliver";
        e.item_class = "letter";
        e.dictation.dictate_begin = "Good. Write this.";
        e.dictation.dictate_done = "Seal it.";
        e.dictation.parts = {part("1"), part("2"), part("3")};
    }
};

// The scripted help row is what can fall back: with the question set it gives the offer and its
// four rows, without it the help reply, and with neither, nothing.
TEST_F(WrittenRows, HelpGivesTheOfferWhilePendingElseTheHelpReply) {
    offer_pending();
    auto offer = s().written_reply("help");
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->reply, "Find my goat.");
    // Each errand row offered after the offer, in this order.
    EXPECT_EQ(keys(offer->rows), (std::vector<std::string>{"accept", "more", "more_2", "refuse_lie"}));
    p().errand_brief.question.clear();
    auto help = s().written_reply("help");
    ASSERT_TRUE(help);
    EXPECT_EQ(help->reply, "I need nothing.");
    p().scripted.help.clear();
    EXPECT_FALSE(s().written_reply("help"));
}

// A question row offers the other errand rows but not itself. Once its key is in used_row_keys it
// also drops from later lists and its reply is no longer given.
TEST_F(WrittenRows, QuestionsAboutTheErrandLayTheOthers) {
    offer_pending();
    auto more = s().written_reply("more");
    ASSERT_TRUE(more);
    EXPECT_EQ(keys(more->rows), (std::vector<std::string>{"accept", "more_2", "refuse_lie"}));
    s().used_row_keys.push_back("more");
    auto lie = s().written_reply("refuse_lie");
    ASSERT_TRUE(lie);
    // The what text is the description that goes into the log for this reply.
    EXPECT_EQ(lie->what, "the giver's answer to Henry refusing to lie for him");
    EXPECT_EQ(keys(lie->rows), (std::vector<std::string>{"accept", "more_2"}));
    EXPECT_FALSE(s().written_reply("more"));
}

// An approach speech of -1 counts as unread and the check fails, giving the no reply and the fail
// tag; speech 20 against 10 passes and gives the yes reply.
TEST_F(WrittenRows, AnUnreadSpeechCheckFails) {
    p().scripted.pry_row = "What's in the letter?";
    p().scripted.pry_yes_reply = "Love.";
    p().scripted.pry_no_reply = "None of yours.";
    s().approach.spc = -1;
    auto pry = s().written_reply("pry");
    ASSERT_TRUE(pry);
    EXPECT_EQ(pry->reply, "None of yours.");
    EXPECT_EQ(pry->what, "a refusal, the speech check lost (speech -1 against -1, unread)");
    EXPECT_EQ(pry->tags, (std::vector<std::string>{"@check speech fail"}));
    s().approach.spc = 20;
    s().approach.nspc = 10;
    EXPECT_EQ(s().written_reply("pry")->reply, "Love.");
}

// Each letter of alms offers one gift row ("mfc" gives money, food and clothes). Only clothes
// closes the talk, and with alms "m" the clothes reply is not given.
TEST_F(WrittenRows, GiftsAreThankedAndClothesClose) {
    s().alms = "mfc";
    auto alms = s().written_reply("alms");
    ASSERT_TRUE(alms);
    EXPECT_EQ(keys(alms->rows), (std::vector<std::string>{"alms:money", "alms:food", "alms:clothes"}));
    EXPECT_FALSE(s().written_reply("alms:money")->closing);
    EXPECT_FALSE(s().written_reply("alms:food")->closing);
    auto clothes = s().written_reply("alms:clothes");
    EXPECT_TRUE(clothes->closing);
    EXPECT_EQ(clothes->tags, (std::vector<std::string>{"@alms clothes"}));
    s().alms = "m";
    EXPECT_FALSE(s().written_reply("alms:clothes"));
}

// Topics are offered three at a time from topics_offered onwards, wrapping around.
TEST_F(WrittenRows, AskShowsTheNextRunOfTopics) {
    for (int i = 1; i <= 5; ++i) p().scripted.topics.push_back({"t" + std::to_string(i), "the mill " + std::to_string(i), "x", "", ""});
    auto first = s().written_reply("ask");
    ASSERT_TRUE(first);
    EXPECT_EQ(keys(first->rows), (std::vector<std::string>{"ask:t1", "ask:t2", "ask:t3"}));
    s().topics_offered = 1;
    // Offset 1 starts at t4, and after t5 it wraps back to t1.
    EXPECT_EQ(keys(s().written_reply("ask")->rows), (std::vector<std::string>{"ask:t4", "ask:t5", "ask:t1"}));
    EXPECT_EQ(s().written_reply("ask")->what, "5 topics to choose from");
}

// The last field of b names report, so b is the one row not used up when report is said; a, c and
// the remind key are.
TEST_F(WrittenRows, AScriptedRowWithoutAGroupUsesUpAllButThoseThatFollowIt) {
    ErrandRow a{"report", "I did it.", "Good.", "", "", 1.25, "", false, false, "", ""};
    ErrandRow b{"boast", "It was hard.", "Was it?", "", "", 1.25, "", false, false, "", "report"};
    ErrandRow c{"lie", "I lost it.", "Liar.", "", "", 1.25, "", false, false, "", ""};
    p().errand_brief.rows = {a, b, c};
    auto w = s().written_reply("report");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->used_keys, (std::vector<std::string>{"report", "lie", "remind"}));
}

// The third part, put better, adds a 1 to the letter choices, turning "01" into "011". It then
// writes the quest tag and seals the letter with dictate_done as a closing turn, with the part
// counter back at 0.
TEST_F(WrittenRows, TheThirdDictatedPartSealsTheLetterAndCloses) {
    dictated_letter();
    s().dictation_part = 3;
    s().letter_choices = "01";
    s().pending_row_key = "reconsider:3";
    s().taken_errand = p().errand;
    ASSERT_TRUE(s().pick_row("Better.", false));
    mod.play();
    EXPECT_EQ(s().errand_keys.empty(), true);  // written and emptied
    EXPECT_TRUE(s().closing);
    EXPECT_EQ(s().dictation_part, 0);
    EXPECT_EQ(s().letter_choices, "011");
    auto t = turns();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0], "turn 1: @beat @quest q1 wrote_011 Better 3.");
    EXPECT_EQ(t[1], "turn 2: @end Seal it.");
    EXPECT_TRUE(logged("quest q1: wrote_011"));
    EXPECT_TRUE(logged("the errand is taken, so the conversation closes and no rows are offered"));
}

// Five extra rows: the first menu takes four, and the next has none left, so it logs that and the
// played turn lists no rows.
TEST_F(WrittenRows, TheMenuAfterARowHoldsItsRows) {
    s().menu_on = true;
    s().history = {{"assistant", "Hi."}, {"user", "x"}, {"assistant", "y"}};
    s().extra_rows = {{0, "a", "A"}, {0, "b", "B"}, {0, "c", "C"}, {0, "d", "D"}, {0, "e", "E"}};
    s().offer_rows();
    EXPECT_EQ(keys(s().offered_rows), (std::vector<std::string>{"a", "b", "c", "d"}));
    s().offer_rows();
    EXPECT_TRUE(s().offered_rows.empty());
    EXPECT_TRUE(logged("no rows to offer, so the list is the way out alone"));
    mod.play();
    ASSERT_EQ(turns().size(), 2u);
    EXPECT_EQ(turns().back(), "turn 2: @rows 0");
}

// With one line of history this is the first menu: four scripted rows and ask. With a give_up row
// and no apology row, ask and about fill the list and give_up is moved to the end.
TEST_F(WrittenRows, TheFirstMenuLeavesOneOpeningRowBesideFourScriptedOnesAndGivesUpLast) {
    s().menu_on = true;
    s().history = {{"assistant", "Hi."}};
    auto row = [](const std::string& key) { return ErrandRow{key, key + "?", "", "", "", 1.25, "", false, false, "", ""}; };
    p().errand_brief.rows = {row("r1"), row("r2"), row("r3"), row("r4")};
    p().errand_brief.apologise_row = "Sorry.";
    s().offer_rows();
    EXPECT_EQ(keys(s().offered_rows), (std::vector<std::string>{"r1", "r2", "r3", "r4", "ask"}));
    p().errand_brief.rows = {row("give_up"), row("r1")};
    p().errand_brief.apologise_row.clear();
    s().offer_rows();
    EXPECT_EQ(keys(s().offered_rows), (std::vector<std::string>{"r1", "ask", "about", "give_up"}));
}

// Each call for two rows takes the next topic and the next remark, so three calls go through all
// three pairs. An alms row already on offer keeps the plain alms row out.
TEST_F(WrittenRows, TopicsAndRemarksRotateAndAGiftRowKeepsAlmsOff) {
    s().menu_on = true;
    s().history = {{"assistant", "Hi."}, {"user", "x"}, {"assistant", "y"}};
    for (int i = 1; i <= 3; ++i) {
        p().scripted.topics.push_back({"t" + std::to_string(i), "the mill", "x", "", ""});
        p().scripted.remarks.push_back({"r" + std::to_string(i), "Nice " + std::to_string(i), "Thanks.", false, ""});
    }
    std::vector<std::string> got;
    for (int i = 0; i < 3; ++i) {
        std::vector<MenuOption> out;
        s().row_set(out, false, 2);
        for (const auto& r : out) got.push_back(r.key);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"ask:t1", "say:r1", "ask:t2", "say:r2", "ask:t3", "say:r3"}));
    s().alms = "m";
    s().offered_rows = {{1, "alms:money", "Here."}};
    std::vector<MenuOption> out;
    s().row_set(out, false, 4);
    EXPECT_FALSE(std::any_of(out.begin(), out.end(), [](const MenuOption& r) { return r.key == "alms"; }));
}

// Role 2 leaves the stance unsettled and the soul record untouched. With role 1, every word
// settles q1 as done and fills the record for npc_a, and only "confess" adds a stance.
TEST_F(WrittenRows, TheStancePass) {
    offer_pending();
    s().soul = "npc_a";
    personas["npc_a"] = plain_persona("Ada");
    p().errand.role = 2;
    EXPECT_FALSE(s().quest_stance("complete").settled);
    EXPECT_EQ(s().soul_record.npc, "");
    p().errand.role = 1;
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    const std::pair<const char*, const char*> cases[] = {{"complete", nullptr}, {"confess", "dead"}, {"sing", nullptr}};
    for (const auto& [word, stance_word] : cases) {
        s().soul_record = SoulRecord{};
        QuestStance stance = s().quest_stance(word);
        EXPECT_TRUE(stance.settled) << word;
        EXPECT_FALSE(stance.replace) << word;
        EXPECT_EQ(s().soul_record.npc, "npc_a");
        EXPECT_TRUE(s().soul_record.memory_complete);
        EXPECT_EQ(s().soul_record.quest_states, (Pairs{{"q1", "done"}})) << word;
        Pairs expected;
        if (stance_word) expected.emplace_back("q1", stance_word);
        EXPECT_EQ(s().soul_record.quest_stances, expected) << word;
    }
    s().quest_stance("confess");
    s().quest_stance("confess");
    // Settling twice adds no second entry to either list.
    EXPECT_EQ(s().soul_record.quest_states, (Pairs{{"q1", "done"}}));
    EXPECT_EQ(s().soul_record.quest_stances, (Pairs{{"q1", "dead"}}));
    // The rebuilt persona holds the same errand with nothing left to offer.
    Persona same = plain_persona("Ada");
    same.errand.quest_id = "q1";
    same.errand.role = 1;
    personas["npc_a"] = same;
    // The rebuilt persona keeps the same quest with no brief, so the errand is replaced and no
    // next one follows.
    QuestStance stance = s().quest_stance("complete");
    EXPECT_TRUE(stance.replace);
    EXPECT_FALSE(stance.next_errand);
}

// Without an errand, accept records nothing. Mid-dictation, at part 2, it takes the errand without
// asking for dictation; at part 0 it marks dictation as due.
TEST_F(WrittenRows, TakingAnErrand) {
    s().accept_errand("accept");
    EXPECT_TRUE(s().errand_keys.empty());
    EXPECT_FALSE(logged_part("quest "));
    dictated_letter();
    s().dictation_part = 2;
    s().accept_errand("accept");
    EXPECT_EQ(s().errand_keys, (std::vector<std::string>{"accept"}));
    EXPECT_FALSE(s().dictation_due);
    EXPECT_FALSE(s().closing);
    EXPECT_TRUE(logged("quest q1: accept"));
    s().dictation_part = 0;
    s().accept_errand("accept");
    EXPECT_TRUE(s().dictation_due);
}

// The ask row hides only while topics are withheld and none is open. A topic with a key opens once
// that key has been heard, and the match is case-sensitive, so "Jan_Smith" does not open
// "jan_smith".
TEST_F(WrittenRows, TheAskRowIsHiddenWhileNoTopicIsOpen) {
    EXPECT_FALSE(s().hides_ask_row());
    p().scripted.withheld = true;
    EXPECT_TRUE(s().hides_ask_row());
    p().scripted.topics = {{"t1", "Jan", "x", "", ""}};
    EXPECT_FALSE(s().hides_ask_row());
    p().scripted.topics = {{"t1", "Jan", "x", "jan_smith", ""}};
    EXPECT_TRUE(s().hides_ask_row());
    s().heard_keys = {"Jan_Smith"};
    EXPECT_TRUE(s().hides_ask_row());
    s().heard_keys = {"jan_smith"};
    EXPECT_FALSE(s().hides_ask_row());
}

}  // namespace
}  // namespace wexhollow
