// Splitting full names and the forms of address by station.
#include "engine/world/titles_and_forms.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wexhollow {
namespace {

using Words = std::vector<std::string>;

struct Case {
    const char* why;
    PersonRecord in;
    const char* station;
    const char* title;
    const char* given;
    const char* byname;
    Words aliases;
};

PersonRecord record(const char* full, bool named = false, const char* occupation = "", const char* gender = "",
                    const char* given = "") {
    PersonRecord p;
    p.full_name = full;
    p.named = named;
    p.occupation = occupation;
    p.gender = gender;
    p.given = given;
    return p;
}

TEST(TitlesAndForms, TableOfNames) {
    PersonRecord katerina = record("Katerina Hedvika");
    katerina.soul = "ttro_katerina";
    PersonRecord notable_katherine = record("Katherine");
    notable_katherine.notable = true;
    std::vector<Case> cases = {
        {"empty name, named priest", record("", true, "priest"), "", "", "", "", {}},
        {"given filled: no split", record("Jan Kobyla von Bergow", true, "priest", "", "Jan"), "", "", "Jan", "",
         {"Father Jan"}},
        {"one word", record("Tomas", true, "priest"), "", "", "Tomas", "", {"Father Tomas"}},
        {"role word and given", record("Miller Jakub"), "", "Miller", "Jakub", "", {}},
        {"numeral", record("Jindrich Berka III"), "", "", "Jindrich", "Berka III", {}},
        {"short last word", record("Jan Ra"), "", "", "Jan", "Ra", {}},
        {"of a place", record("Hana of Skalitz"), "", "", "Hana", "of Skalitz", {"Skalitz", "Skalitz"}},
        {"middle name before of", record("Hana Marie of Skalitz"), "", "", "Hana", "Marie of Skalitz",
         {"Skalitz", "Hana Marie", "Skalitz"}},
        {"von, first link only", record("Otto von Bergow of Trosky"), "", "", "Otto", "von Bergow of Trosky",
         {"Trosky", "Bergow of Trosky"}},
        {"possessive of three words", record("Miller's boy Pavel Novak"), "", "Miller's boy", "Pavel", "Novak",
         {"Novak", "Miller's boy Novak"}},
        {"curly possessive of two words", record("Baron\xE2\x80\x99s Jakub"), "", "Baron\xE2\x80\x99s", "Jakub", "", {}},
        {"possessive guard", record("Baron's Guard"), "", "", "", "", {}},
        {"possessive man", record("Baron's Man"), "", "", "", "", {}},
        {"possessive not first", record("Jakub the Baron's Kobyla"), "", "", "", "", {}},
        {"named noblewoman", record("Agnes Zvonova", true, "noble", "female"), "", "", "Agnes", "Zvonova",
         {"Zvonova", "Lady Agnes", "Lady Agnes Zvonova"}},
        {"noble woman by station", record("Agnes", true, "noblewoman"), "", "", "Agnes", "",
         {"Lady Agnes", "Lady Agnes"}},
        {"noble man", record("Otto von Bergow", true, "noble", "male"), "", "", "Otto", "von Bergow",
         {"Bergow", "Bergow", "Sir Otto", "Sir Otto von Bergow", "Lord Otto", "Lord Bergow"}},
        {"noble man, one word", record("Otto", true, "noble"), "", "", "Otto", "", {"Sir Otto", "Sir Otto", "Lord Otto"}},
        {"unnamed noble", record("Otto von Bergow", false, "noble"), "", "", "Otto", "von Bergow", {"Bergow", "Bergow"}},
        {"hetman", record("Jan Kobyla", true, "hetman of the guard"), "", "", "Jan", "Kobyla",
         {"Kobyla", "Captain Jan", "Captain Kobyla"}},
        {"noble soldier", record("Jan Ra", true, "Noble Soldier"), "", "", "Jan", "Ra",
         {"Sir Jan", "Sir Jan Ra", "Lord Jan", "Captain Jan"}},
        {"station over occupation", record("Tomas", true, "baker"), "village priest", "", "Tomas", "", {"Father Tomas"}},
        {"unnamed priest", record("Tomas", false, "priest"), "", "", "Tomas", "", {}},
        {"Katerina's variants", katerina, "", "", "Katerina", "Hedvika",
         {"Hedvika", "Katharine", "Catherine", "Catharine", "Katerina"}},
        {"a notable Katherine", notable_katherine, "", "", "Katherine", "",
         {"Katharine", "Catherine", "Catharine", "Katerina"}},
        {"an ordinary Katherine", record("Katherine"), "", "", "Katherine", "", {}},
    };
    for (auto& c : cases) {
        PersonRecord p = c.in;
        titles_and_forms(p, c.station);
        EXPECT_EQ(p.title, c.title) << c.why;
        EXPECT_EQ(p.given, c.given) << c.why;
        EXPECT_EQ(p.byname, c.byname) << c.why;
        EXPECT_EQ(p.aliases, c.aliases) << c.why;
    }
}

TEST(TitlesAndForms, KeepsTitleAndBynameFromTheDatabase) {
    PersonRecord p = record("Knight Jan Kobyla");
    p.title = "Sir";
    p.byname = "the Bold";
    titles_and_forms(p, "");
    EXPECT_EQ(p.title, "Sir");  // a title of its own: the role word stays the given name
    EXPECT_EQ(p.given, "Knight");
    EXPECT_EQ(p.byname, "the Bold");
    EXPECT_EQ(p.aliases, (Words{"Kobyla", "Sir Kobyla"}));
}

}  // namespace
}  // namespace wexhollow
