// Splitting full names and the forms of address by station.
#include "engine/world/titles_and_forms.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wexhollow {
namespace {

using Words = std::vector<std::string>;

// One row of the name table: a reason shown on failure, the input record, the station passed in,
// and the title, given name, byname and aliases expected afterwards.
struct TitleCase {
    const char* why;
    PersonRecord in;
    const char* station;
    const char* title;
    const char* given;
    const char* byname;
    Words aliases;
};

// Every field the table varies has a default, so most rows pass only the full name.
PersonRecord titles_record(const char* full, bool named = false, const char* occupation = "", const char* gender = "",
                    const char* given = "") {
    PersonRecord p;
    p.full_name = full;
    p.named = named;
    p.occupation = occupation;
    p.gender = gender;
    p.given = given;
    return p;
}

// Alias lists are compared with their order and repeats, so "Skalitz" twice is expected. A filled
// given name stops the split. A leading role word or a possessive becomes the title, but "Baron's
// Guard", "Baron's Man" and a possessive not in first place leave everything empty. Priestly,
// noble and captain forms appear only for named people. A station, when given, is used instead of
// the occupation. Katerina variants come from the soul id or the notable flag.
TEST(TitlesAndForms, TableOfNames) {
    PersonRecord katerina = titles_record("Katerina Hedvika");
    katerina.soul = "ttro_katerina";
    PersonRecord notable_katherine = titles_record("Katherine");
    notable_katherine.notable = true;
    std::vector<TitleCase> cases = {
        {"empty name, named priest", titles_record("", true, "priest"), "", "", "", "", {}},
        {"given filled: no split", titles_record("Jan Kobyla von Bergow", true, "priest", "", "Jan"), "", "", "Jan", "",
         {"Father Jan"}},
        {"one word", titles_record("Tomas", true, "priest"), "", "", "Tomas", "", {"Father Tomas"}},
        {"role word and given", titles_record("Miller Jakub"), "", "Miller", "Jakub", "", {}},
        {"numeral", titles_record("Jindrich Berka III"), "", "", "Jindrich", "Berka III", {}},
        {"short last word", titles_record("Jan Ra"), "", "", "Jan", "Ra", {}},
        {"of a place", titles_record("Hana of Skalitz"), "", "", "Hana", "of Skalitz", {"Skalitz", "Skalitz"}},
        {"middle name before of", titles_record("Hana Marie of Skalitz"), "", "", "Hana", "Marie of Skalitz",
         {"Skalitz", "Hana Marie", "Skalitz"}},
        {"von, first link only", titles_record("Otto von Bergow of Trosky"), "", "", "Otto", "von Bergow of Trosky",
         {"Trosky", "Bergow of Trosky"}},
        {"possessive of three words", titles_record("Miller's boy Pavel Novak"), "", "Miller's boy", "Pavel", "Novak",
         {"Novak", "Miller's boy Novak"}},
        {"curly possessive of two words", titles_record("Baron\xE2\x80\x99s Jakub"), "", "Baron\xE2\x80\x99s", "Jakub", "", {}},
        {"possessive guard", titles_record("Baron's Guard"), "", "", "", "", {}},
        {"possessive man", titles_record("Baron's Man"), "", "", "", "", {}},
        {"possessive not first", titles_record("Jakub the Baron's Kobyla"), "", "", "", "", {}},
        {"named noblewoman", titles_record("Agnes Zvonova", true, "noble", "female"), "", "", "Agnes", "Zvonova",
         {"Zvonova", "Lady Agnes", "Lady Agnes Zvonova"}},
        {"noble woman by station", titles_record("Agnes", true, "noblewoman"), "", "", "Agnes", "",
         {"Lady Agnes", "Lady Agnes"}},
        {"noble man", titles_record("Otto von Bergow", true, "noble", "male"), "", "", "Otto", "von Bergow",
         {"Bergow", "Bergow", "Sir Otto", "Sir Otto von Bergow", "Lord Otto", "Lord Bergow"}},
        {"noble man, one word", titles_record("Otto", true, "noble"), "", "", "Otto", "", {"Sir Otto", "Sir Otto", "Lord Otto"}},
        {"unnamed noble", titles_record("Otto von Bergow", false, "noble"), "", "", "Otto", "von Bergow", {"Bergow", "Bergow"}},
        {"hetman", titles_record("Jan Kobyla", true, "hetman of the guard"), "", "", "Jan", "Kobyla",
         {"Kobyla", "Captain Jan", "Captain Kobyla"}},
        {"noble soldier", titles_record("Jan Ra", true, "Noble Soldier"), "", "", "Jan", "Ra",
         {"Sir Jan", "Sir Jan Ra", "Lord Jan", "Captain Jan"}},
        {"station over occupation", titles_record("Tomas", true, "baker"), "village priest", "", "Tomas", "", {"Father Tomas"}},
        {"unnamed priest", titles_record("Tomas", false, "priest"), "", "", "Tomas", "", {}},
        {"Katerina's variants", katerina, "", "", "Katerina", "Hedvika",
         {"Hedvika", "Katharine", "Catherine", "Catharine", "Katerina"}},
        {"a notable Katherine", notable_katherine, "", "", "Katherine", "",
         {"Katharine", "Catherine", "Catharine", "Katerina"}},
        {"an ordinary Katherine", titles_record("Katherine"), "", "", "Katherine", "", {}},
    };
    for (auto& c : cases) {
        // titles_and_forms changes the record in place, so each case works on a copy.
        PersonRecord p = c.in;
        titles_and_forms(p, c.station);
        EXPECT_EQ(p.title, c.title) << c.why;
        EXPECT_EQ(p.given, c.given) << c.why;
        EXPECT_EQ(p.byname, c.byname) << c.why;
        EXPECT_EQ(p.aliases, c.aliases) << c.why;
    }
}

TEST(TitlesAndForms, KeepsTitleAndBynameFromTheDatabase) {
    PersonRecord p = titles_record("Knight Jan Kobyla");
    p.title = "Sir";
    p.byname = "the Bold";
    titles_and_forms(p, "");
    // With a title already set, "Knight" is not taken as a title and stays the given name; the
    // aliases build only on the last word, "Kobyla".
    EXPECT_EQ(p.title, "Sir");  // a title of its own: the role word stays the given name
    EXPECT_EQ(p.given, "Knight");
    EXPECT_EQ(p.byname, "the Bold");
    EXPECT_EQ(p.aliases, (Words{"Kobyla", "Sir Kobyla"}));
}

}  // namespace
}  // namespace wexhollow
