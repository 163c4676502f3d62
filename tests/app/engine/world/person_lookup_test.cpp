// Who the person lookup refuses, and how it flags the souls it finds, on the
// sample world and its older layouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/world/world_db.hpp"
#include "support/sample_world.hpp"

namespace wexhollow {
namespace {

using test::sample_world;
using Words = std::vector<std::string>;

// One expected lookup result, written in a brace list in field order. Because the three flags
// default to false, a two-field row such as {"wx_dog", false} means "refused", and {"x", true}
// means "found with no flags set".
struct Row {
    // Soul id passed as-is to WorldDb::attributes; the empty string is a legal row and is expected
    // to be refused.
    const char* soul;
    // Whether attributes() returns a value; the flag fields are only compared when this is true.
    bool found;
    bool named = false;
    bool notable = false;
    bool companion = false;
};

// Opens the sample world for one variant and checks every row against the person lookup. The
// failed ASSERT on opening, or on a row's presence, returns from this helper, so later rows go
// unchecked. Each found soul must have degree 1, weight 1.0 and a non-empty full name, whatever
// its flags.
void expect_rows(const std::string& variant, const std::vector<Row>& rows) {
    WorldDb world(sample_world(variant));
    ASSERT_TRUE(world.is_open()) << variant;
    for (const Row& r : rows) {
        auto p = world.attributes(r.soul);
        // Names both the soul and the world in every failure; an empty variant is reported as the
        // default sample world rather than as a blank name.
        SCOPED_TRACE(std::string(r.soul) + " in " + (variant.empty() ? "the sample world" : variant));
        ASSERT_EQ(p.has_value(), r.found);
        // A refused soul has no flags to compare, so the rest of the row is skipped.
        if (!p) continue;
        EXPECT_EQ(p->named, r.named);
        EXPECT_EQ(p->notable, r.notable);
        EXPECT_EQ(p->companion, r.companion);
        EXPECT_EQ(p->degree, 1);
        EXPECT_EQ(p->weight, 1.0);
        EXPECT_FALSE(p->full_name.empty());
    }
}

// Runs on the full sample world. It mixes ids that must be refused, including one absent from the
// world and the empty id, with ids that are found under each flag combination. Every row here with
// notable set also has named set.
TEST(PersonLookup, FiltersAndFlags) {
    expect_rows("", {{"wx_CORPSE_keeper", false},
                     {"sw_bartos--dead", false},
                     {"wx_dog", false},
                     {"wx_nullKind", true},
                     {"wx_enemy", false},
                     {"wx_badGuy", false},
                     {"wx_deathKnight", false},
                     {"wx_capitalEnemy", true},
                     {"wx_noId", false},
                     {"wx_emptyId", false},
                     {"henry", false},
                     {"pogrom_baker", false},
                     {"wx_missing", false},
                     {"", false},
                     {"wx_partyMan", true, true, true, true},
                     {"wx_friend", true, true, true, true},
                     {"wx_ally", true, true, true, true},
                     {"wx_unique", true, true, true, false},
                     {"wx_vip", true, true, true, false},
                     {"wx_plainNamed", true, true, false, false},
                     {"wx_oldBuddy", true, true, false, true},
                     {"wx_generatedNamed", true, false, false, false},
                     {"ttro_katerina", true, false, false, false},
                     {"sw_dorota", true, false, false, false}});
}

// Each older layout drops one column or table, and the same souls are checked again to see what
// that changes.
TEST(PersonLookup, OlderLayouts) {
    // Without the flag columns nothing is tested for kind or faction, and
    // nobody is named.
    expect_rows("no-npc-flags", {{"wx_CORPSE_keeper", false},
                                 {"wx_dog", true},
                                 {"wx_enemy", true},
                                 {"wx_noId", false},
                                 {"henry", false},
                                 {"wx_partyMan", true},
                                 {"wx_unique", true},
                                 {"wx_oldBuddy", true}});
    // With no skald name, wx_ladyAgnes is refused while wx_fatherTomas and wx_vip are still found
    // and named.
    expect_rows("no-skald-name", {{"wx_fatherTomas", true, true}, {"wx_ladyAgnes", false}, {"wx_vip", true, true, true}});
    // Losing the trade column changes neither who is found nor the party man's full set of flags.
    expect_rows("no-trade-column", {{"sw_marketa", true}, {"wx_partyMan", true, true, true, true}});

    // Three worlds are opened side by side so that the same soul can be compared across layouts.
    WorldDb full(sample_world()), keyless(sample_world("no-skald-name")), tradeless(sample_world("no-trade-column"));
    // The same soul gets a different full name depending on the layout: "Father Tomas" in the full
    // world, "Tomas the Priest" without the skald name.
    EXPECT_EQ(full.attributes("wx_fatherTomas")->full_name, "Father Tomas");
    EXPECT_EQ(keyless.attributes("wx_fatherTomas")->full_name, "Tomas the Priest");
    // Occupation likewise depends on the trade column ("herb-woman" against "herbalist"), while
    // the full name on the next lines does not.
    EXPECT_EQ(full.attributes("sw_marketa")->occupation, "herb-woman");
    EXPECT_EQ(tradeless.attributes("sw_marketa")->occupation, "herbalist");
    EXPECT_EQ(full.attributes("sw_marketa")->full_name, "Marketa Kralova");
    // No station forms for anybody once is_named is gone.
    EXPECT_EQ(WorldDb(sample_world("no-npc-flags")).attributes("wx_fatherTomas")->aliases, Words{});
}

// Checks how each soul's name is split into parts and which alias forms it gets, reading from the
// full sample world.
TEST(PersonLookup, NamesThroughTheDatabase) {
    WorldDb world(sample_world());
    // Expected name parts for one soul; an empty string means that part is expected to be empty.
    struct Names {
        const char* soul;
        const char* full_name;
        const char* title;
        const char* given;
        const char* byname;
        const char* display_name;
        Words aliases;
    };
    // Alias vectors are compared in order and with duplicates, so "Bergow" twice for Otto and
    // "Skalitz" twice for Hana are part of the expectation. An empty list means no aliases at all.
    for (const Names& n : std::vector<Names>{
             {"wx_fatherTomas", "Father Tomas", "Father", "Tomas", "", "Tomas", {"Father Tomas"}},
             {"wx_lordOtto", "Otto von Bergow", "", "Otto", "von Bergow", "",
              {"Bergow", "Bergow", "Sir Otto", "Sir Otto von Bergow", "Lord Otto", "Lord Bergow"}},
             {"wx_ladyAgnes", "Agnes Zvonova", "", "Agnes", "Zvonova", "Agnes Zvonova",
              {"Zvonova", "Lady Agnes", "Lady Agnes Zvonova"}},
             {"wx_captainJan", "Jan Kobyla", "", "Jan", "Kobyla", "Jan", {"Kobyla", "Captain Jan", "Captain Kobyla"}},
             {"wx_hana", "Hana Marie of Skalitz", "", "Hana", "Marie of Skalitz", "Hana Marie of Skalitz",
              {"Skalitz", "Hana Marie", "Skalitz"}},
             {"wx_millersBoy", "Miller's boy Pavel", "Miller's boy", "Pavel", "", "Miller's boy Pavel", {}},
             {"wx_berka", "Jindrich Berka III", "", "Jindrich", "Berka III", "Jindrich Berka III", {}},
             {"wx_generatedNamed", "Wenda Tkadlena", "", "Wenda", "the Weaver", "Wrong Name", {}},
             {"ttro_katerina", "Katherine", "", "Katherine", "", "Katherine",
              {"Katharine", "Catherine", "Catharine", "Katerina"}},
         }) {
        // The assertion stops the test on the first soul that is not found, since the later lines
        // dereference the result.
        auto p = world.attributes(n.soul);
        ASSERT_TRUE(p) << n.soul;
        EXPECT_EQ(p->full_name, n.full_name) << n.soul;
        EXPECT_EQ(p->title, n.title) << n.soul;
        EXPECT_EQ(p->given, n.given) << n.soul;
        EXPECT_EQ(p->byname, n.byname) << n.soul;
        EXPECT_EQ(p->display_name, n.display_name) << n.soul;
        EXPECT_EQ(p->aliases, n.aliases) << n.soul;
    }
    auto otto = world.attributes("wx_lordOtto");
    // The key is the soul id in lower case: "wx_lordOtto" becomes "wx_lordotto".
    EXPECT_EQ(otto->key, "wx_lordotto");
    EXPECT_EQ(otto->gender, "male");
    EXPECT_EQ(world.attributes("wx_nullKind")->gender, "female");
    // Quest ids come back in the order listed. A soul with no quests gives an empty vector rather
    // than no value.
    EXPECT_EQ(world.attributes("wx_lonelyGiver")->quests, (Words{"wx_helperless", "wx_manySpots"}));
    EXPECT_EQ(world.attributes("wx_hermit")->quests, Words{});
}

}  // namespace
}  // namespace wexhollow
