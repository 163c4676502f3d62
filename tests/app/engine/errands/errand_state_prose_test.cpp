// The current errand's prose around its paragraph: the dispatch by kind, the
// since paragraph, the giver's rows, the greeting, and where the paragraphs
// meet those steps.
#include <gtest/gtest.h>

#include <functional>

#include "engine/errands/errand_paragraphs.hpp"
#include "engine/errands/errand_state.hpp"
#include "errand_helpers.hpp"
#include "prose_checks.hpp"

namespace wexhollow {
namespace {

using test::facts;

// A giver's get errand with every travel and give-up line written, so any missing row or greeting
// comes from the state logic and not from an empty line.
ErrandRecord traveller() {
    ErrandRecord e = test::errand("q", "get", 1);
    e.fast_travel = "Let's go now.";
    e.fast_travel_reply = "Now, then.";
    e.fast_travel_later = "Later.";
    e.fast_travel_later_reply = "Later, then.";
    e.give_up_reply = "Give it back, then.";
    e.greet_owed = "Well?";
    return e;
}

// Row intents are joined by commas, so one string compare checks both order and count; no rows
// gives the empty string.
std::string intents(const ErrandProse& p) {
    std::string out;
    for (const auto& r : p.rows) out += (out.empty() ? "" : ",") + r.intent;
    return out;
}

// An accepted errand not yet brought always gets the give-up row and the owed greeting. Fast
// travel joins only inside the window, 10 inclusive and 19 exclusive, and an hour of -1 counts as
// outside.
TEST(ErrandStateProse, GiverRowsAndGreeting) {
    ErrandRecord waiter = traveller();
    // With a wait line written, an hour outside the window offers fast_travel_wait instead of
    // nothing.
    waiter.fast_travel_wait = "I'll wait.";
    waiter.fast_travel_wait_reply = "Wait, then.";
    struct Case {
        ErrandRecord e;
        QuestFacts f;
        double hour;
        const char* rows;
        const char* greeting;
    };
    const Case cases[] = {
        {traveller(), facts("accepted", 0), 12.0, "give_up,fast_travel", "Well?"},
        {traveller(), facts("accepted", 0), 10.0, "give_up,fast_travel", "Well?"},
        {traveller(), facts("accepted", 0), 19.0, "give_up", "Well?"},
        {traveller(), facts("accepted", 0), -1.0, "give_up", "Well?"},
        {waiter, facts("accepted", 0), 22.0, "give_up,fast_travel_wait", "Well?"},
        // Brought in: the paragraph settles it as it opens, so no give-up row.
        {traveller(), facts("accepted", 2), 12.0, "", ""},
        // On offer: its question makes it open.
        {traveller(), facts("", 0), 12.0, "fast_travel,fast_travel_later", ""},
        {traveller(), facts("accepted waiting", 0), 12.0, "", ""},
    };
    for (const auto& c : cases) {
        Approach a;
        a.hour = c.hour;
        // The meeting count stays 1 in every case.
        ErrandProse p = errand_state_prose(c.e, c.f, a, 1);
        EXPECT_EQ(intents(p), c.rows) << c.hour;
        EXPECT_EQ(p.visit_greeting, c.greeting) << c.hour;
    }
    // A default Approach still puts the give-up row first, with wording set by the state code and
    // the abandon command.
    ErrandProse p = errand_state_prose(traveller(), facts("accepted", 0), Approach{}, 1);
    ASSERT_FALSE(p.rows.empty());
    EXPECT_EQ(p.rows[0].text, "I give up. I can't do what you asked of me.");
    EXPECT_EQ(p.rows[0].command, "abandon");
}

// An abandoned errand opens with the took-on sentence and leaves no rows or greeting behind.
TEST(ErrandStateProse, GivenUpAndSince) {
    ErrandRecord e = traveller();
    e.since_lines = {{"truth", "You are glad of it."}, {"", "It is behind you."}};
    ErrandProse given_up = errand_state_prose(e, facts("done abandoned"), Approach{}, 3);
    EXPECT_EQ(given_up.block.substr(0, 48), "This person took on what you asked of them, and ");
    EXPECT_TRUE(given_up.rows.empty());
    EXPECT_EQ(given_up.visit_greeting, "");

    // how "lied" matches no since key, so the plain since row is used, after the since-then
    // lead-in.
    ErrandProse done = errand_state_prose(e, facts("done lied"), Approach{}, 3);
    EXPECT_EQ(done.block,
              "This person went to Matej for your ring and came back saying he never had it. You believed them, and "
              "gave nothing; the thing is lost to you, and you do not hold it against them. Since then, and over "
              "anything else you have been told of your situation: It is behind you.");
    // With no since lines the settled paragraph ends without a since sentence.
    ErrandRecord bare = traveller();
    EXPECT_EQ(errand_state_prose(bare, facts("done"), Approach{}, 3).block,
              "This person got your ring back from Matej for you and you gave them your thanks for it. That is settled "
              "between you, and you think the better of them for it.");

    // The target's side of the same errand gets neither giver rows nor greeting.
    ErrandRecord target = e;
    target.role = 2;
    ErrandProse other = errand_state_prose(target, facts("accepted"), Approach{}, 3);
    EXPECT_TRUE(other.rows.empty());
    EXPECT_EQ(other.visit_greeting, "");
    // A default record, with no id, yields an empty block.
    EXPECT_EQ(errand_state_prose(ErrandRecord{}, facts("done"), Approach{}, 1).block, "");
}

// favour_paragraph picks a builder by exact kind. deliver splits on a letter item class, leave and
// return share one builder, and duel takes the approach. get, an empty kind or any case mismatch
// fall through to get_back_paragraph.
TEST(FavourParagraph, DispatchByKind) {
    using Builder = std::function<ErrandProse(const ErrandRecord&, const QuestFacts&)>;
    // The dispatcher and the expected builders share one approach, so their prose can match
    // exactly.
    Approach night;
    night.hour = 22;
    night.charisma = 0.1;
    // It is bound with meetings 2, the same count favour_paragraph receives below.
    auto get_back = [&](const ErrandRecord& e, const QuestFacts& f) { return get_back_paragraph(e, f, night, 2); };
    struct Case {
        const char* kind;
        const char* item_class;
        Builder builder;
    };
    const Case cases[] = {
        {"deliver", "letter", settled_letter},
        {"deliver", "", settled_message},
        {"find", "", settled_bring},
        {"travel", "", settled_visit},
        {"beat", "", settled_amends},
        {"pray", "", settled_prayer},
        {"leave", "", settled_return},
        {"return", "", settled_return},
        {"seek", "", settled_find},
        {"mind", "", settled_mind},
        {"ask", "", settled_ask},
        {"ambush", "", settled_ambush},
        {"buy", "", settled_buy},
        {"duel", "", [&](const ErrandRecord& e, const QuestFacts& f) { return settled_beating(e, f, night); }},
        {"get", "", get_back},
        {"", "", get_back},
        {"Deliver", "letter", get_back},
        {"Duel", "", get_back},
    };
    // Every kind is checked both on offer and accepted, and neither state may give an empty block.
    for (const char* words : {"", "accepted"}) {
        for (const auto& c : cases) {
            ErrandRecord e = test::errand("q", c.kind, 1);
            e.item_class = c.item_class;
            QuestFacts f = facts(words);
            ErrandProse p = favour_paragraph(e, f, night, 2);
            EXPECT_EQ(test::prose_dump(p), test::prose_dump(c.builder(e, f))) << c.kind << " " << words;
            EXPECT_FALSE(p.block.empty()) << c.kind << " " << words;
        }
    }
}

// Each guard empties the whole prose for every kind: no id, role 0, the wed role 4, a void errand,
// and a waiting errand seen by the target or onward role.
TEST(FavourParagraph, GuardsGiveTheEmptyProse) {
    struct Case {
        const char* what;
        std::string id;
        int role;
        const char* words;
    };
    const Case cases[] = {
        {"no id", "", 1, "accepted"},   {"no role", "q", 0, "accepted"},     {"wed", "q", 4, "accepted"},
        {"void", "q", 1, "void"},       {"closed, target", "q", 2, "waiting"}, {"closed, onward", "q", 3, "waiting"},
    };
    for (const auto& c : cases)
        for (const char* kind : {"deliver", "ask", "get", "duel"}) {
            ErrandRecord e = test::errand(c.id, kind, c.role);
            e.item_class = "letter";
            EXPECT_EQ(test::prose_dump(favour_paragraph(e, facts(c.words), Approach{}, 1)), test::prose_dump(ErrandProse{}))
                << c.what << " " << kind;
        }
    // A waiting giver is not guarded out. The paragraph opens with the one-at-a-time deferral,
    // checked as a prefix by rfind at 0.
    ErrandRecord giver = test::errand("q", "get", 1);
    EXPECT_EQ(favour_paragraph(giver, facts("waiting"), Approach{}, 1).block.rfind("You also want your ring", 0), 0u);
}

// When the paragraph's rows close the errand, as tell, lie and quiet do on a handed errand, the
// giver's give-up and travel rows are left off. A lone lie row keeps them, and they are appended
// after it.
TEST(ErrandStateProse, WhereTheParagraphsMeetTheGiversSteps) {
    // Travel lines are set but no wait lines.
    auto with_travel = [](ErrandRecord e) {
        e.fast_travel = "Now?", e.fast_travel_reply = "Now.", e.fast_travel_later = "Later.";
        e.fast_travel_later_reply = "Later, then.";
        return e;
    };
    // Noon lies inside the default 10 to 19 window, so travel rows can appear.
    Approach noon;
    noon.hour = 12;
    struct Case {
        const char* what;
        ErrandRecord e;
        QuestFacts f;
        const char* rows;
    };
    QuestFacts handed = facts("handed");
    ErrandRecord ask = with_travel(test::errand("q", "ask", 1));
    ask.onward_soul = "sw_ondrej", ask.onward_name = "Ondrej";
    const Case cases[] = {
        {"a complete row: no give-up or travel", with_travel(test::errand("q", "ambush", 1)), handed, "tell,lie,quiet"},
        {"an onward row: no give-up or travel", ask, handed, "tell,lie,quiet"},
        {"a lie row only: give-up and travel", with_travel(test::errand("q", "ambush", 1)), facts("accepted"),
         "lie,give_up,fast_travel"},
        {"offered: open, both travel rows", with_travel(test::errand("q", "travel", 1)), facts(""),
         "fast_travel,fast_travel_later"},
    };
    for (const auto& c : cases) EXPECT_EQ(intents(errand_state_prose(c.e, c.f, noon, 1)), c.rows) << c.what;
    // The two offered travel rows agree in every field except their intent, texts and command
    // slot, which is empty for the later row.
    ErrandProse offered = errand_state_prose(with_travel(test::errand("q", "travel", 1)), facts(""), noon, 1);
    ASSERT_EQ(offered.rows.size(), 2u);
    EXPECT_EQ(test::row_line(offered.rows[0]), "fast_travel|Now?|Now.|fast_travel||1.25||1|1|fast_travel|");
    EXPECT_EQ(test::row_line(offered.rows[1]), "fast_travel_later|Later.|Later, then.|||1.25||1|1|fast_travel|");

    // The where sentence closes an offered mind errand on the giver's side. A prayer does not get
    // it, and neither does the target's mind errand.
    const std::string where =
        " Of where they are to go, say no more than a word of direction, the street, or which way out of town; their "
        "map will mark the way once they have agreed. You do not know it in paces or doors, so do not invent them.";
    ErrandProse mind = errand_state_prose(test::errand("q", "mind", 1), facts(""), noon, 1);
    EXPECT_NE(mind.block.find(" is to be found"), std::string::npos);
    EXPECT_EQ(mind.block.substr(mind.block.size() - where.size()), where);
    ErrandProse prayer = errand_state_prose(test::errand("q", "pray", 1), facts(""), noon, 1);
    EXPECT_EQ(prayer.block.find(where), std::string::npos);
    ErrandRecord mind_target = test::errand("q", "mind", 2);
    EXPECT_EQ(errand_state_prose(mind_target, facts(""), noon, 1).block.find(where), std::string::npos);

    // Three found of three with the errand accepted: the paragraph completes it as it opens, the
    // thanks line replaces the owed greeting, and no rows remain.
    ErrandRecord flowers = test::errand("q", "find", 1);
    flowers.count = 3;
    flowers.thanks = "Lovely.";
    flowers.greet_owed = "Well?";
    ErrandProse brought = errand_state_prose(flowers, facts("accepted", 3), noon, 1);
    EXPECT_EQ(brought.opening_commands, std::vector<std::string>{"complete"});
    EXPECT_EQ(brought.visit_greeting, "Lovely.");
    EXPECT_EQ(intents(brought), "");

    // The young man argued round before the wedding: his ask paragraph gives way.
    ErrandRecord wedding = test::errand("q", "ask", 2);
    // The target's ask errand has a wed soul and the letter is handed. The argued-round paragraph
    // takes the place of settled_ask and marks a homecoming.
    wedding.wed_soul = "sw_ludmila";
    wedding.wed_name = "Ludmila";
    ErrandProse argued = errand_state_prose(wedding, facts("handed"), noon, 1);
    EXPECT_EQ(argued.block, argued_round_prose(wedding));
    EXPECT_NE(settled_ask(wedding, facts("handed")).block, argued.block);
    EXPECT_TRUE(argued.homecoming);
}

}  // namespace
}  // namespace wexhollow
