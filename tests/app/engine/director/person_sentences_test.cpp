// The sentence builders of the who-is-where answers: the name asked about,
// how the NPC knows the person, the particulars and the direction words.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/director/who_is_where.hpp"
#include "engine/session/session.hpp"

namespace wexhollow {
namespace {

TEST(StripRequest, FindsTheNameInAQuestionFrame) {
    struct Case {
        std::string line;
        std::string name;
        bool framed;
    };
    for (const Case& c : std::vector<Case>{
             {"Tell me about the miller.", "the miller", true},
             {"Have you seen the smith around here lately?", "the smith", true},
             {"Who is this Zizka?", "Zizka", true},
             {"tell me who is Zizka", "Zizka", true},
             {"Hey pardon me do you know Jan Ptacek?", "Jan Ptacek", true},
             {"Hey, do you know Jan Ptacek?", "", false},  // a greeting needs its space
             {"What of it?", "it", true},
             {"I'm looking for the bailiff", "", false},
             {"Who is", "", false},
             {"Hello friend, what do you know about Father Martin?", "", false},
             {"Zizka?", "", false},
             {"?!", "", false},
         }) {
        // framed starts opposite to the expected value, so the test shows that strip_request
        // writes it in every case.
        bool framed = !c.framed;
        EXPECT_EQ(strip_request(c.line, framed), c.name) << c.line;
        EXPECT_EQ(framed, c.framed) << c.line;
    }
}

TEST(CompassWords, TellsDistanceAndDirection) {
    struct Case {
        double fx, fy, tx, ty;
        std::string words;
    };
    // Positive y is north. (110,110) lies about 14 away and reads "right nearby", (150,100) at 50
    // is "just to the east", and (100,300) at 200 is plain "to the north". A negative starting
    // coordinate gives an empty string.
    for (const Case& c : std::vector<Case>{{100, 100, 110, 110, "right nearby"},
                                           {100, 100, 150, 100, "just to the east of here"},
                                           {100, 100, 100, 300, "to the north of here"},
                                           {100, 100, 20, 100, "to the west of here"},
                                           {100, 100, 40, 40, "to the southwest of here"},
                                           {100, 100, 100, 0, "to the south of here"},
                                           {100, 100, 200, 0, "to the southeast of here"},
                                           {100, 100, 0, 200, "to the northwest of here"},
                                           {-1, 100, 0, 0, ""},
                                           {100, -0.5, 0, 0, ""}})
        EXPECT_EQ(compass_words(c.fx, c.fy, c.tx, c.ty), c.words) << c.tx << "," << c.ty;
    // The bounds: exactly 22.5 degrees is northeast, exactly -22.5 east.
    const double rise = 41.4213562373095;
    ASSERT_EQ(std::atan2(rise, 100) * 57.29577951308232, 22.5);
    ASSERT_EQ(std::atan2(-rise, 100) * 57.29577951308232, -22.5);
    EXPECT_EQ(compass_words(0, 0, 100, rise), "to the northeast of here");
    EXPECT_EQ(compass_words(0, rise, 100, 0), "to the east of here");
}

// Builds a person with a fixed soul and the name "Father Martin", leaving every other field at its
// default.
PersonRecord martin(const std::string& trade, const std::string& settlement) {
    PersonRecord p;
    p.soul = "wx_father_martin";
    p.full_name = "Father Martin";
    p.occupation = trade;
    p.settlement = settlement;
    return p;
}

TEST(NearnessSentence, GivesFactsOrNameTradeAndPlace) {
    const LifeFacts none;
    const std::vector<RoutineSpot> no_schedule;
    EXPECT_EQ(nearness_sentence(martin("miller", "Troskowitz"), none, "", nullptr, no_schedule),
              "Father Martin is a miller here in Troskowitz.");
    EXPECT_EQ(nearness_sentence(martin("", "Troskowitz"), none, "", nullptr, no_schedule),
              "Father Martin is here in Troskowitz.");
    EXPECT_EQ(nearness_sentence(martin("", ""), none, "", nullptr, no_schedule), "Father Martin keeps nearby.");
    EXPECT_EQ(nearness_sentence(martin("miller", ""), none, "", nullptr, no_schedule), "Father Martin is a miller.");
    // A group such as "new Buddies" counts as no settlement, giving the same words as an empty
    // one.
    EXPECT_EQ(nearness_sentence(martin("", "new Buddies"), none, "", nullptr, no_schedule),
              "Father Martin keeps nearby.");

    PersonRecord here = martin("", "");
    here.here = true;
    EXPECT_EQ(nearness_sentence(here, none, "", nullptr, no_schedule),
              "They are right nearby here right now. Father Martin keeps nearby.");
    const LifeFacts told{"He lives by the church.", "He says mass at dawn.", "I serve God."};
    // Only the third fact is given, so only the quoted self-description follows the here prefix.
    EXPECT_EQ(nearness_sentence(here, {"", "", "I serve God."}, "", nullptr, no_schedule),
              "They are right nearby here right now. Father Martin says of themselves: \"I serve God.\"");
    // Facts replace the trade and place. They appear third, second, first: the quote, then "He
    // says mass at dawn.", then "He lives by the church.".
    EXPECT_EQ(nearness_sentence(martin("priest", "Kuttenberg"), told, "", nullptr, no_schedule),
              "Father Martin says of themselves: \"I serve God.\" He says mass at dawn. He lives by the church.");

    Presence present;
    present.x = 100;
    present.y = 100;
    const std::vector<RoutineSpot> east = {{0, 1440, 150, 100, 0}};
    // The place argument overrides the settlement. The routine spot at 150,100, seen from the
    // player at 100,100, adds "just to the east of here".
    EXPECT_EQ(nearness_sentence(martin("priest", "Kuttenberg"), none, "Sedletz", &present, east),
              "Father Martin is a priest here in Sedletz, just to the east of here.");
    EXPECT_EQ(nearness_sentence(martin("priest", "Kuttenberg"), none, "", &present, east),
              "Father Martin is a priest here in Kuttenberg.");  // only a guard tells the way
    Presence unknown;
    // A default Presence yields no direction, even with a place and a schedule.
    EXPECT_EQ(nearness_sentence(martin("", ""), none, "Sedletz", &unknown, east), "Father Martin is here in Sedletz.");
}

TEST(NearnessSentence, NamesNoGroupAsAPlace) {
    // Group names and empty or punctuation-only text give an empty string, matched regardless of
    // case as "Old Buddies" shows. Any other text comes back as given, leading space included.
    for (const char* group : {"new buddies", "Old Buddies", "Hermits", "fast travel nomads camp", "", " - "})
        EXPECT_EQ(nickname_table(group), "") << group;
    EXPECT_EQ(nickname_table("Kuttenberg"), "Kuttenberg");
    EXPECT_EQ(nickname_table(" Troskowitz"), " Troskowitz");
}

TEST(GuardKnowledge, SaysHowTheNpcKnowsThePerson) {
    PersonRecord p = martin("priest", "Kuttenberg");
    EXPECT_EQ(guard_knowledge(p, ""), "You know Father Martin \u2014 do not say you do not know them.");
    // A place turns the sentence into a guard's knowledge of everyone there.
    EXPECT_EQ(guard_knowledge(p, "Sedletz"),
              "As a guard here in Sedletz, you know everyone currently in Sedletz, including Father Martin \u2014 do "
              "not say you do not know them.");
    p.degree = 2;
    p.reason = "the tavern";
    // Reason "the tavern" reads "from the tavern". Reason "your brother's friend" reads "know of
    // ... through".
    EXPECT_EQ(guard_knowledge(p, ""), "You know Father Martin from the tavern \u2014 do not say you do not know them.");
    p.reason = "your brother's friend";
    EXPECT_EQ(guard_knowledge(p, ""),
              "You know of Father Martin through your brother's friend \u2014 do not say you do not know them.");
    p.here = true;
    // Being here outweighs the reason and the degree.
    EXPECT_EQ(guard_knowledge(p, ""),
              "You know Father Martin \u2014 they are right nearby here right now, so do not say you do not know "
              "them.");
}

}  // namespace
}  // namespace wexhollow
