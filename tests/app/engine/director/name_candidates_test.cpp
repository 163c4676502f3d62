// Which of the people an NPC knows a heard name means.
#include "engine/director/name_candidates.hpp"

#include "engine/director/name_matching.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wexhollow {
namespace {

// Sets soul and key both to the soul argument and weight to 0. Title and byname stay empty unless
// given.
PersonRecord person(const char* soul, const char* full, const char* given, const char* title = "",
                    const char* byname = "") {
    PersonRecord p;
    p.soul = soul;
    p.key = soul;
    p.full_name = full;
    p.given = given;
    p.title = title;
    p.byname = byname;
    p.weight = 0.0;
    return p;
}

class NameCandidates : public ::testing::Test {
protected:
    // Collects into a fresh vector for one phrase. The defaults are a one-word threshold of 0.93,
    // a multi-word threshold of 0.88, own name "dorota" and NPC soul "npc".
    std::vector<NameCandidate> ask(const std::vector<PersonRecord>& people, const std::string& phrase,
                                   double one_word = 0.93, double multi_word = 0.88,
                                   const std::string& own_name = "dorota", const std::string& npc_soul = "npc") {
        std::vector<NameCandidate> out;
        // The context takes the output vector, and the candidates are read back from it after the
        // call.
        NameCandidateContext context{own_name, people, npc_soul, "", soul_, out};
        collect_name_candidates(context, phrase, one_word, multi_word);
        return out;
    }
    SoulRecord soul_;
};

TEST_F(NameCandidates, PhrasesThatNameNobody) {
    std::vector<PersonRecord> people = {person("a", "Jo Tavern", "Tavern"), person("b", "Al", "Al")};
    // None of these phrases yields a candidate, even with both thresholds at 0.
    for (const char* phrase : {"the jo", "al", "one two three four five", "tavern", "the tavern", "Dorota", ""})
        EXPECT_TRUE(ask(people, phrase, 0.0, 0.0).empty()) << phrase;
    // The NPC's own record is skipped even when asked by its full name.
    EXPECT_TRUE(ask({person("npc", "Dorota Kralova", "Dorota")}, "dorota kralova", 0.0, 0.0).empty());
    // Clearing both the own name and the NPC soul lets the same record through.
    EXPECT_EQ(ask({person("npc", "Dorota Kralova", "Dorota")}, "dorota kralova", 0.0, 0.0, "", "").size(), 1u);
}

TEST_F(NameCandidates, GivenNameAndThresholds) {
    std::vector<PersonRecord> people = {person("tomas", "Tomas Novak", "Tomas")};
    auto found = ask(people, "Tomas");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name_score, 1.0);
    EXPECT_EQ(found[0].phrase, "Tomas");
    // The candidate points into the caller's vector, so people must outlive the results.
    EXPECT_EQ(found[0].person, &people[0]);
    EXPECT_DOUBLE_EQ(found[0].score, 1.0);  // no bonus, no context, weight 0
    // A one-word threshold above 1.0 rejects even an exact single-word match.
    EXPECT_TRUE(ask(people, "Tomas", 1.01, 0.88).empty());
}

TEST_F(NameCandidates, TitleAndGivenName) {
    std::vector<PersonRecord> people = {person("otto", "Otto Bergow", "Otto", "Sir")};
    auto found = ask(people, "sir otto");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name_score, 1.0);
}

TEST_F(NameCandidates, RoleWordAndGivenName) {
    std::vector<PersonRecord> people = {person("jan", "Jan Kobyla", "Jan", "", "Kobyla")};
    // The one-word threshold of 1.01 would reject any single-word match, so this two-word phrase
    // is judged by the multi-word threshold of 0.92. It passes with a score of 0.99.
    auto found = ask(people, "Captain Jan", 1.01, 0.92);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_DOUBLE_EQ(found[0].name_score, 0.99);
}

TEST_F(NameCandidates, FirstWordUnlikeTheGivenName) {
    std::vector<PersonRecord> people = {person("p", "Petr Kobyla", "Petr", "", "Kobyla")};
    auto close = ask(people, "petr kobyla", 0, 0);
    auto far = ask(people, "mirek kobyla", 0, 0);
    ASSERT_EQ(close.size(), 1u);
    ASSERT_EQ(far.size(), 1u);
    double unweighted = phrase_similarity("mirek kobyla", phrase_sound_key("mirek kobyla"), "petr kobyla",
                                          phrase_sound_key("petr kobyla"));
    // When the first word is unlike the given name, the plain phrase similarity is scaled by 0.65.
    EXPECT_DOUBLE_EQ(far[0].name_score, unweighted * 0.65);
    EXPECT_EQ(close[0].name_score, 1.0);
}

TEST_F(NameCandidates, OneWordNamesOfNotablePeopleForLongerPhrases) {
    PersonRecord notable = person("zizka", "Zizka", "Zizka");
    notable.notable = true;
    PersonRecord plain = person("vok", "Vok", "Vok");
    notable.aliases = {"Zizka"};
    plain.aliases = {"Vok"};
    std::vector<PersonRecord> people = {notable, plain};
    // The notable person's one-word alias is found inside a four-word phrase. The plain person's
    // alias, in the same kind of phrase, gives nothing.
    auto found = ask(people, "old zizka of trocnov", 0.5, 0.5);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].person, &people[0]);
    EXPECT_TRUE(ask({plain}, "old vok of rosenberg", 0.5, 0.5).empty());
}

TEST_F(NameCandidates, BonusesAndAppending) {
    PersonRecord named = person("m", "Martin", "Martin");
    named.named = true;
    PersonRecord quest_giver = person("q", "Martin Novak", "Martin");
    quest_giver.quests = {"errand"};
    std::vector<PersonRecord> people = {named, quest_giver};
    std::vector<NameCandidate> out;
    NameCandidateContext context{"", people, "", "", soul_, out};
    collect_name_candidates(context, "the Martin", 0.93, 0.88);
    collect_name_candidates(context, "Martin", 0.93, 0.88);
    // The two calls append rather than replace: each phrase yields both Martins, so four
    // candidates in call order.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_DOUBLE_EQ(out[0].score, 1.0 + 0.04 + 0.05);  // exact full name, named
    EXPECT_EQ(out[0].phrase, "the Martin");
    EXPECT_DOUBLE_EQ(out[1].score, 1.0 + 0.05);  // quests
    EXPECT_EQ(out[2].person, &people[0]);
    EXPECT_EQ(out[3].phrase, "Martin");
}

}  // namespace
}  // namespace wexhollow
