// The names the ear is told to expect, over the sample world.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/director/command_director.hpp"
#include "engine/director/places.hpp"
#include "engine/session/session.hpp"
#include "support/sample_world.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {
namespace {

using test::sample_world;

// Splits a ", "-separated list back into names. An empty list gives an empty vector, and a list
// with no ", " gives a single element. For "A, B": the first find returns 1, so "A" is pushed and
// at becomes 3; the next find returns npos, so "B" is pushed and the loop stops.
std::vector<std::string> names(const std::string& list) {
    std::vector<std::string> out;
    size_t at = 0;
    while (!list.empty()) {
        const size_t comma = list.find(", ", at);
        out.push_back(list.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) break;
        at = comma + 2;
    }
    return out;
}

// Compares exactly against each row's display_name, so a name differing only in case is not a
// place.
bool is_place(const std::string& name) {
    for (const Place& place : place_table())
        if (place.display_name == name) return true;
    return false;
}

// Each test gets a fresh sample world and a director whose first two pointers are null. The soul
// stays a default SoulRecord throughout.
class KeyTerms : public ::testing::Test {
protected:
    WorldDb world{sample_world()};
    CommandDirector director{nullptr, nullptr, &world, {}, {}};
    SoulRecord soul;
};

TEST_F(KeyTerms, ALocationsPeopleTheBestForTheMentionFirst) {
    const std::string plain = director.location_key_terms("location_rabstejnka", 60, "", nullptr);
    EXPECT_EQ(plain, "Jakub Sud, Jakub, Jakub Sip");
    // Naming "Jakub Sip" moves that name to the front, and the other two keep their order. The
    // limit of 1 keeps only the first name, a limit of 0 gives an empty string, and an unknown
    // location also gives an empty string.
    EXPECT_EQ(director.location_key_terms("location_rabstejnka", 60, "Jakub Sip", nullptr), "Jakub Sip, Jakub, Jakub Sud");
    EXPECT_EQ(director.location_key_terms("location_rabstejnka", 1, "", nullptr), "Jakub Sud");
    EXPECT_EQ(director.location_key_terms("location_rabstejnka", 0, "", nullptr), "");
    EXPECT_EQ(director.location_key_terms("location_nowhere", 60, "", nullptr), "");
}

TEST_F(KeyTerms, TheNpcsPeopleDirectTiesFirst) {
    // With at most 45 names, the check below looks up each listed name's degree in
    // people_npc_knows.
    const auto listed = names(director.npc_key_terms("wx_anna", {}, soul, 45, nullptr));
    ASSERT_FALSE(listed.empty());
    EXPECT_LE(listed.size(), 45u);
    const auto people = director.people_npc_knows("wx_anna", soul, nullptr);
    // Every name of the first tier stands before every name of the second.
    bool second_seen = false;
    for (const std::string& name : listed) {
        for (const PersonRecord& p : people) {
            if (trim_copy(p.full_name) != name) continue;
            // Degree above 1 is the second tier. Listed names not found among the people are
            // skipped by the inner loop and affect nothing.
            if (p.degree > 1) {
                second_seen = true;
            } else {
                EXPECT_FALSE(second_seen) << name;
            }
            break;
        }
    }
    // A name said in the conversation moves its person up within its tier.
    const std::vector<Message> history = {{"user", "Is Karel Cech about?"}};
    // With a limit of 1 only the best-ranked name survives, so the mentioned person must have
    // risen to the top.
    EXPECT_EQ(names(director.npc_key_terms("wx_anna", history, soul, 1, nullptr)).front(), "Karel Cech");
    // Each normalised name once.
    for (size_t i = 0; i < listed.size(); ++i)
        for (size_t j = i + 1; j < listed.size(); ++j) EXPECT_NE(to_lower(listed[i]), to_lower(listed[j]));
}

TEST_F(KeyTerms, PeopleLeaveEighteenPlacesForTravelDestinations) {
    const auto ten = names(director.npc_and_place_key_terms("wx_anna", {}, soul, 10, nullptr));
    EXPECT_EQ(ten.size(), 10u);
    for (const std::string& name : ten) EXPECT_FALSE(is_place(name)) << name;

    const auto all = names(director.npc_and_place_key_terms("wx_anna", {}, soul, 95, nullptr));
    EXPECT_LE(all.size(), 95u);
    size_t people = 0;
    while (people < all.size() && !is_place(all[people])) ++people;
    // 95 − 77 = 18, so the people fill at most 77 of the 95 slots and leave eighteen for places.
    EXPECT_LE(people, 77u);
    EXPECT_GT(people, 10u);
    // After the people come the places in table order, each once.
    EXPECT_EQ(all[people], place_table().front().display_name);
    for (size_t i = people; i < all.size(); ++i) EXPECT_TRUE(is_place(all[i])) << all[i];

    // With room for only a few people, the places still follow them.
    const auto twenty = names(director.npc_and_place_key_terms("wx_anna", {}, soul, 20, nullptr));
    ASSERT_EQ(twenty.size(), 20u);
    // With a budget of 20, only 20 − 18 = 2 people fit. The third name is therefore already the
    // first place.
    EXPECT_FALSE(is_place(twenty[1]));
    EXPECT_TRUE(is_place(twenty[2]));
}

}  // namespace
}  // namespace wexhollow
