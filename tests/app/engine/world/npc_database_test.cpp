// The NPC database reader over the sample world and its older layouts.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/world/npc_database.hpp"
#include "engine/world/sqlite_statement.hpp"
#include "support/damaged_table.hpp"
#include "support/process.hpp"
#include "support/sample_world.hpp"

namespace wexhollow {
namespace {

using test::sample_world;

// Opens a fresh NpcDatabase on the given sample world variant for each call. A missing sheet
// records a non-fatal failure and returns an empty SoulSheet so the calling test can go on.
SoulSheet npc_soul(const std::string& name, const std::string& variant = "") {
    NpcDatabase db(sample_world(variant));
    auto sheet = db.load_soul(name);
    EXPECT_TRUE(sheet.has_value()) << name << " in " << variant;
    return sheet.value_or(SoulSheet{});
}

// Keeps the errands' order, so comparisons with ids check order as well as membership.
std::vector<std::string> ids(const std::vector<ErrandRecord>& errands) {
    std::vector<std::string> out;
    for (const auto& e : errands) out.push_back(e.quest_id);
    return out;
}

// Returns a function-local static empty record when the id is absent, so callers can read fields
// without a check and the returned reference stays valid.
const ErrandRecord& errand_of(const SoulSheet& s, const std::string& id) {
    auto it = std::find_if(s.errands.begin(), s.errands.end(), [&](const ErrandRecord& e) { return e.quest_id == id; });
    static const ErrandRecord none;
    return it == s.errands.end() ? none : *it;
}

// An unopenable file leaves is_open false, keeps SQLite's message in error(), and makes every
// query return zero or empty. persona still builds a fallback "Stranger" sheet.
TEST(NpcDatabase, MissingFileLeavesEveryQueryEmpty) {
    NpcDatabase db("/nonexistent/npcs.sqlite");
    EXPECT_FALSE(db.is_open());
    EXPECT_EQ(db.error(), "unable to open database file");
    EXPECT_EQ(db.count_generated_names(), 0);
    EXPECT_EQ(db.quest_set_fingerprint(), "");
    EXPECT_FALSE(db.load_soul("sw_dorota"));
    EXPECT_TRUE(db.quest_list().empty());
    Persona p = db.persona("sw_dorota", Approach{}, "", true, QuestFacts{}, "You met once.", RememberedFacts{});
    EXPECT_EQ(p.name, "Stranger");
    // rfind at position 0 tests that the sheet starts with the commoner line. The given memory
    // text goes into a second part labelled "memory".
    EXPECT_EQ(p.sheet.rfind("You are a commoner going about your day.", 0), 0u);
    ASSERT_EQ(p.parts.size(), 2u);
    EXPECT_EQ(p.parts[1].label, "memory");
    // The last 30 characters are "\n\n" (2) plus the 28-character approach line produced from the
    // default Approach{}.
    EXPECT_EQ(p.sheet.substr(p.sheet.size() - 30), "\n\nA young man walks up to you.");
}

// Damaging one table still lets the database open. The failure surfaces only when load_soul reads
// npc_circle_member, and as a DatabaseReadError rather than an empty result. The untouched sample
// world still loads, showing the damage is confined to the copy.
TEST(NpcDatabase, ADamagedTableFailsTheSoulThatReadsIt) {
    test::TempDir dir;
    const std::filesystem::path copy = dir.path() / "npcs.sqlite";
    std::filesystem::copy_file(sample_world(), copy);
    test::damage_table(copy, "npc_circle_member");
    NpcDatabase damaged(copy);
    ASSERT_TRUE(damaged.is_open()) << damaged.error();
    EXPECT_THROW(damaged.load_soul("sw_dorota"), DatabaseReadError);
    EXPECT_TRUE(NpcDatabase(sample_world()).load_soul("sw_dorota").has_value());
}

// The sample world has 31 generated names and two settlements.
TEST(NpcDatabase, SmallQueries) {
    NpcDatabase db(sample_world());
    ASSERT_TRUE(db.is_open());
    EXPECT_EQ(db.count_generated_names(), 31);
    EXPECT_EQ(db.settlements(), (std::set<std::string>{"Kuttenberg", "Rattay"}));
    EXPECT_EQ(db.anim_clause("laundry_scrub").clause, "scrubbing linen at the tub");
    EXPECT_EQ(db.anim_clause("laundry_scrub").activity, "washing");
    // The "none" fragment, an empty fragment and unknown fragments all give an empty clause and an
    // empty activity.
    for (const char* fragment : {"none", "", "broken_pose", "no_such"}) {
        EXPECT_EQ(db.anim_clause(fragment).clause, "") << fragment;
        EXPECT_EQ(db.anim_clause(fragment).activity, "") << fragment;
    }
    struct Trade {
        const char* soul;
        const char* occupation;
        const char* trade;
    };
    // For the soul "nobody" the trade comes from the occupation alone. Some occupations map to a
    // trade ("VARLET" to "hired hand", "Security" to "guard"). "Drunkard" comes back unchanged,
    // and a known soul's own trade is used.
    for (const Trade& t : std::vector<Trade>{{"sw_dorota", "laundress", "laundress"},
                                             {"nobody", "VARLET", "hired hand"},
                                             {"sw_ladyKaterina", "noblewoman", "noblewoman"},
                                             {"nobody", "Security", "guard"},
                                             {"nobody", "Drunkard", "Drunkard"}})
        EXPECT_EQ(db.trade_of(t.soul, t.occupation), t.trade) << t.soul;

    // The ids are hashed as stored: "--" in an id is not cleaned away.
    std::vector<std::string> quests = {
        "sw_bartos_spade",  "sw_dominic_prayer",  "sw_dorota_letter",   "sw_dorota_ring",  "sw_dorota_wedding",
        "sw_eliska_truth",  "sw_havel_debt",      "sw_hedvika_deed",    "sw_johana_visits", "sw_katerina--hoods",
        "sw_kolar_duel",    "sw_kunhuta_curse",   "sw_lida_gravegoods", "sw_matous_look",  "sw_radek_word",
        "sw_stepan_charm",  "sw_tobias_offering", "wx_anna_errand",     "wx_anna_ghost",   "wx_dayQuest",
        "wx_helperless",    "wx_manySpots"};
    // 64-bit FNV-1a over the quest ids, which are listed here in sorted order and joined by "\n"
    // with no trailing newline. It is printed as 16 zero-padded lowercase hex digits; text has 17
    // chars to hold the terminating NUL.
    uint64_t hash = 0xcbf29ce484222325ULL;
    std::string joined;
    for (const auto& q : quests) joined += (joined.empty() ? "" : "\n") + q;
    for (unsigned char c : joined) hash = (hash ^ c) * 0x100000001b3ULL;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    EXPECT_EQ(db.quest_set_fingerprint(), text);
    // A layout without the side tables gives an empty fingerprint, not the hash of an empty set.
    EXPECT_EQ(NpcDatabase(sample_world("no-side-tables")).quest_set_fingerprint(), "");
}

// With the quest table present but empty, no bytes are hashed and the fingerprint is the FNV
// offset basis itself. This is what separates an empty quest table from a missing one, which gives
// "".
TEST(NpcDatabase, FingerprintOfAnEmptyQuestTable) {
    test::TempDir dir;
    std::string path = (dir.path() / "empty.sqlite").string();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // The two tables without which it is no NPC database, and no quests.
    sqlite3_exec(db,
                 "CREATE TABLE npc (soul_name TEXT); CREATE TABLE generated_name (soul_id INTEGER); "
                 "CREATE TABLE npc_quest (quest_id TEXT)",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(NpcDatabase(path).quest_set_fingerprint(), "cbf29ce484222325");
}

// Only start_min and x of each spot are compared.
TEST(NpcDatabase, RoutineSpots) {
    auto starts = [](const std::vector<RoutineSpot>& spots) {
        std::vector<std::pair<int, double>> out;
        for (const auto& s : spots) out.emplace_back(s.start_min, s.x);
        return out;
    };
    using V = std::vector<std::pair<int, double>>;
    NpcDatabase db(sample_world());
    // Dorota's spots start at minutes 480, 1140 and 0. The last row has start 0 and a different x.
    EXPECT_EQ(starts(db.routine_spots("sw_dorota")), (V{{480, 300.0}, {1140, 300.0}, {0, 310.0}}));
    EXPECT_EQ(starts(db.routine_spots("sw_jira")), (V{{600, 125.0}}));  // no default row: all with a position
    // In both older layouts every start reads 0 and the second spot has x 500, so these layouts
    // return a different set of rows, not just the same rows without times.
    for (const char* variant : {"no-routine-default", "no-routine-start"})
        EXPECT_EQ(starts(NpcDatabase(sample_world(variant)).routine_spots("sw_dorota")),
                  (V{{0, 300.0}, {0, 500.0}, {0, 310.0}}))
            << variant;
    // An unopened database gives no spots.
    EXPECT_TRUE(NpcDatabase("/nonexistent").routine_spots("sw_dorota").empty());
}

// Lists each database variant's quests as (id, depth) pairs.
TEST(NpcDatabase, QuestList) {
    auto listed = [](const std::string& variant) {
        std::vector<std::pair<std::string, int>> out;
        for (const auto& r : NpcDatabase(sample_world(variant)).quest_list()) out.emplace_back(r.quest_id, r.depth);
        return out;
    };
    using V = std::vector<std::pair<std::string, int>>;
    // By settlement, giver and title of each story's first quest: Kuttenberg's sort before Rattay's.
    EXPECT_EQ(listed(""), (V{{"wx_anna_errand", 0},
                             {"wx_anna_ghost", 0},
                             {"wx_dayQuest", 0},
                             {"wx_helperless", 0},
                             {"wx_manySpots", 0},
                             {"sw_bartos_spade", 0},
                             {"sw_dorota_letter", 0},
                             {"sw_dorota_ring", 1},
                             {"sw_dorota_wedding", 1},
                             {"sw_eliska_truth", 0},
                             {"sw_dominic_prayer", 0},
                             {"sw_havel_debt", 0},
                             {"sw_hedvika_deed", 0},
                             {"sw_johana_visits", 0},
                             {"sw_kolar_duel", 0},
                             {"sw_kunhuta_curse", 0},
                             {"sw_katerina--hoods", 0},
                             {"sw_lida_gravegoods", 0},
                             {"sw_matous_look", 0},
                             {"sw_radek_word", 0},
                             {"sw_stepan_charm", 0},
                             {"sw_tobias_offering", 0}}));
    // Without the explicit earlier quest, the wedding follows the ring.
    EXPECT_EQ(listed("no-after-quest")[8], (std::pair<std::string, int>{"sw_dorota_wedding", 2}));
    // Row 6 is sw_dorota_letter. Its giver is the laundress Dorota in Rattay, and its target trade
    // is "guard".
    auto rows = NpcDatabase(sample_world()).quest_list();
    EXPECT_EQ(rows[6].giver_trade, "laundress");
    EXPECT_EQ(rows[6].target_trade, "guard");
    EXPECT_EQ(rows[6].giver_settlement, "Rattay");
    EXPECT_EQ(rows[6].name, "A Letter Home");
    EXPECT_EQ(rows[0].giver_settlement, "Kuttenberg");
}

// Loads Dorota's full sheet from the sample world.
TEST(NpcDatabase, SoulSheets) {
    SoulSheet dorota = npc_soul("sw_dorota");
    EXPECT_EQ(dorota.full_name, "Dorota Kralova");
    EXPECT_EQ(dorota.voice_number, 219);
    EXPECT_EQ(dorota.age_label, "middle-aged");
    EXPECT_FALSE(dorota.bio.empty());  // "tone (soft)" and an empty item are allowed
    EXPECT_FALSE(dorota.card.empty());
    EXPECT_EQ(dorota.greeting_first, "Mind the tubs, the water's scalding.");
    EXPECT_EQ(dorota.greeting_again, "Back again? Then make yourself useful.");
    EXPECT_EQ(dorota.relations.size(), 3u);  // Ludmila has no generated name
    EXPECT_EQ(dorota.about, "I wash, I scrub, I lie awake. What else is there to know?");
    EXPECT_EQ(dorota.help_answers.size(), 2u);
    EXPECT_EQ(dorota.knowledge.size(), 8u);
    EXPECT_EQ(dorota.knowledge[1].clue_quest, "sw_dorota_letter");
    ASSERT_EQ(dorota.remarks.size(), 4u);
    EXPECT_TRUE(dorota.remarks[0].here);
    EXPECT_EQ(dorota.remarks[0].place, "");
    EXPECT_EQ(dorota.remarks[1].place, "washing");
    EXPECT_EQ(dorota.routine_positions.size(), 3u);
    using Circle = std::vector<std::pair<std::string, std::string>>;
    // Souls with an id come first, then entries keyed "name:" for people known only by name.
    EXPECT_EQ(dorota.circle, (Circle{{"sw_havel", "Havel"},
                                     {"sw_marketa", "Marketa"},
                                     {"sw_matej", "Matej"},
                                     {"name:anselm", "Anselm"},
                                     {"name:vavra", "Vavra"}}));

    struct Case {
        const char* soul;
        const char* name;
        const char* settlement;
        bool bio;
        const char* hook;
    };
    // The cases cover name fallbacks ("Guard" for a gate guard, nothing for sw_nameless), a soul
    // with no settlement, hooks present only on some souls, and an id containing "--" that still
    // loads.
    for (const Case& c : std::vector<Case>{
             {"extraGuards_rattayGate", "Guard", "Rattay", false, ""},
             {"sw_nameless", "", "", false, ""},
             {"sw_ondrej", "Ondrej the Charcoal Burner", "", false, ""},
             {"sw_ludmila", "Ludmila", "Rattay", false, ""},
             {"sw_ladyKaterina", "Lady Katerina Zvonova", "Rattay", false,
              "Her best falcon will not fly hooded. Her hoods were stolen."},
             {"sw_matej", "Matej Kral", "Rattay", false, "He wants to be anywhere but the gate."},
             {"sw_jira", "Jira Kocour", "Rattay", false, "He owes his brother for a winter of ale."},
             {"sw_fatherDominic", "Father Dominic", "Rattay", true, ""},
             {"sw_bartos--dead", "Bartos Hrobnik", "Rattay", false, ""},
         }) {
        SoulSheet s = npc_soul(c.soul);
        EXPECT_EQ(s.full_name, c.name) << c.soul;
        EXPECT_EQ(s.settlement, c.settlement) << c.soul;
        EXPECT_EQ(!s.bio.empty(), c.bio) << c.soul;
        EXPECT_EQ(s.hook, c.hook) << c.soul;
    }
    SoulSheet havel = npc_soul("sw_havel");
    EXPECT_EQ(havel.greeting_first, "");
    EXPECT_EQ(havel.greeting_again, "Sit anywhere that isn't wet.");
    EXPECT_EQ(havel.circle.back(), (std::pair<std::string, std::string>{"name:sir", "Sir"}));
    // An unknown name and an empty name both give no sheet rather than an empty one.
    EXPECT_FALSE(NpcDatabase(sample_world()).load_soul("nobody"));
    EXPECT_FALSE(NpcDatabase(sample_world()).load_soul(""));
}

// Role 1 here belongs to the giver, Dorota. Matej gets role 2, Ondrej 3 and Ludmila 4 on the same
// chain.
TEST(NpcDatabase, Errands) {
    SoulSheet dorota = npc_soul("sw_dorota");
    using V = std::vector<std::string>;
    EXPECT_EQ(ids(dorota.errands), (V{"sw_dorota_letter", "sw_dorota_ring", "sw_dorota_wedding"}));
    EXPECT_EQ(dorota.first_errand.quest_id, "sw_dorota_letter");
    const ErrandRecord& letter = dorota.errands[0];
    EXPECT_EQ(letter.role, 1);
    EXPECT_EQ(letter.offer.substr(0, 28), "I cannot write, and Matej wi");  // spoken text cleaned
    EXPECT_EQ(letter.agreed, "Sit, then, and take this down. Every word.");
    EXPECT_EQ(letter.reward_text, "");  // money is no reward text
    // fast_travel_from keeps fractional hours such as 8.5.
    EXPECT_EQ(letter.fast_travel_from, 8.5);
    EXPECT_EQ(letter.fast_travel_to, 20.0);
    EXPECT_TRUE(letter.truth_settles);
    EXPECT_EQ(letter.count, 1);
    ASSERT_EQ(letter.told_outcomes.size(), 1u);  // told_lied is no outcome the reader asks for
    EXPECT_EQ(letter.told_outcomes[0].told, "He read it, and he wept.");
    EXPECT_EQ(letter.since_lines.size(), 2u);
    EXPECT_EQ(letter.dictation.parts[1].reconsider_reply, "Write it. I have been sure for three years.");
    EXPECT_TRUE(letter.dictation.parts[0].soften.empty());
    const ErrandRecord& ring = dorota.errands[1];
    EXPECT_EQ(ring.after_quest_id, "sw_dorota_letter");
    EXPECT_EQ(ring.previous_item_name, "letter");
    EXPECT_EQ(ring.requires_quest_id, "sw_dorota_letter");
    EXPECT_EQ(ring.reward_text, "my thanks and a loaf every Sunday");
    EXPECT_EQ(ring.onward_soul, "sw_ondrej");
    EXPECT_EQ(ring.void_if_done, "sw_dorota_wedding");
    EXPECT_TRUE(ring.unyielding);  // 0.5 is a number other than 0
    const ErrandRecord& wedding = dorota.errands[2];
    EXPECT_EQ(wedding.after_quest_id, "sw_dorota_letter");
    EXPECT_EQ(wedding.after_how, "truth|plain");
    EXPECT_EQ(wedding.previous_item_name, "grandmother's ring");
    EXPECT_EQ(wedding.open_on_quest, "sw_dorota_letter");
    EXPECT_EQ(wedding.open_on_state, "door");
    EXPECT_EQ(wedding.chain_order, 3);

    SoulSheet matej = npc_soul("sw_matej");
    EXPECT_EQ(ids(matej.errands), (V{"sw_dorota_letter", "sw_dorota_ring", "sw_dorota_wedding"}));
    EXPECT_EQ(matej.errands[0].role, 2);
    EXPECT_TRUE(matej.errands[0].agreed.empty());  // a target reads only its own lines
    EXPECT_EQ(matej.errands[0].since_lines.size(), 1u);
    ASSERT_EQ(matej.errands[1].since_lines.size(), 2u);
    EXPECT_EQ(matej.errands[1].since_lines[0].key, "gave");
    EXPECT_EQ(npc_soul("sw_ondrej").errands.at(0).role, 3);
    EXPECT_EQ(npc_soul("sw_ludmila").errands.at(0).role, 4);

    SoulSheet jira = npc_soul("sw_jira");
    // In the full layout Jira's errands come in story order, hoods first. In the no-story-id
    // layout they come out in quest id order instead, with havel_debt first.
    EXPECT_EQ(ids(jira.errands), (V{"sw_katerina--hoods", "sw_havel_debt"}));
    const ErrandRecord hoods = npc_soul("sw_ladyKaterina").errands.at(0);
    EXPECT_EQ(hoods.count, 3);
    EXPECT_EQ(hoods.fast_travel_from, 10.0);
    EXPECT_EQ(hoods.fast_travel_to, 19.0);
    EXPECT_EQ(hoods.reward_text, "");
    const ErrandRecord debt = npc_soul("sw_havel").errands.at(0);
    EXPECT_TRUE(debt.dispute);
    EXPECT_EQ(debt.reward_text, "free ale for a week");
}

// What each older layout takes away, and what is left.
TEST(NpcDatabase, OlderLayouts) {
    using V = std::vector<std::string>;
    EXPECT_EQ(ids(npc_soul("sw_jira", "no-story-id").errands), (V{"sw_havel_debt", "sw_katerina--hoods"}));

    // Without after_quest the wedding falls back to following the ring, and after_how is empty.
    SoulSheet after = npc_soul("sw_dorota", "no-after-quest");
    EXPECT_EQ(errand_of(after, "sw_dorota_wedding").after_quest_id, "sw_dorota_ring");
    EXPECT_EQ(errand_of(after, "sw_dorota_wedding").after_how, "");

    // Without the line field the agreed line is empty and fast_travel_to reads 19.0 instead of
    // 20.0, while Ondrej and Ludmila lose their errands entirely.
    SoulSheet no_lines = npc_soul("sw_dorota", "no-line-field");
    EXPECT_EQ(no_lines.errands.size(), 3u);
    EXPECT_EQ(no_lines.errands[0].agreed, "");
    EXPECT_EQ(no_lines.errands[0].fast_travel_to, 19.0);
    EXPECT_TRUE(npc_soul("sw_ondrej", "no-line-field").errands.empty());
    EXPECT_TRUE(npc_soul("sw_ludmila", "no-line-field").errands.empty());

    // Without the slate the errands keep their order and lines, but the chain and ordering links
    // are empty.
    SoulSheet no_slate = npc_soul("sw_dorota", "no-slate");
    EXPECT_EQ(ids(no_slate.errands), (V{"sw_dorota_letter", "sw_dorota_ring", "sw_dorota_wedding"}));
    for (const auto& e : no_slate.errands) {
        EXPECT_EQ(e.chain_id, "");
        EXPECT_EQ(e.after_quest_id, "");
        EXPECT_EQ(e.requires_quest_id, "");
    }
    EXPECT_EQ(no_slate.errands[0].agreed, "Sit, then, and take this down. Every word.");

    // Without display names Ondrej and Ludmila have no full name, while the guard and Dorota keep
    // theirs.
    EXPECT_EQ(npc_soul("sw_ondrej", "no-display-names").full_name, "");
    EXPECT_EQ(npc_soul("sw_ludmila", "no-display-names").full_name, "");
    EXPECT_EQ(npc_soul("extraGuards_rattayGate", "no-display-names").full_name, "Guard");
    EXPECT_EQ(npc_soul("sw_dorota", "no-display-names").full_name, "Dorota Kralova");

    // Dropping clue_quest or knowledge after-links empties only those fields. Both layouts keep
    // all 8 knowledge rows.
    SoulSheet clue = npc_soul("sw_dorota", "no-clue-quest");
    EXPECT_EQ(clue.knowledge.size(), 8u);
    EXPECT_EQ(clue.knowledge[1].clue_quest, "");
    EXPECT_EQ(clue.knowledge[4].after_quest, "sw_dorota_letter");
    SoulSheet bare_knowledge = npc_soul("sw_dorota", "no-knowledge-after");
    EXPECT_EQ(bare_knowledge.knowledge.size(), 8u);
    EXPECT_EQ(bare_knowledge.knowledge[4].after_quest, "");
    EXPECT_EQ(bare_knowledge.knowledge[4].after_how, "");

    SoulSheet places = npc_soul("sw_dorota", "no-remark-place");
    ASSERT_EQ(places.remarks.size(), 4u);
    for (const auto& r : places.remarks) EXPECT_TRUE(!r.here && r.place.empty());

    // A layout without the npc table has no souls at all.
    EXPECT_FALSE(NpcDatabase(sample_world("no-npc")).load_soul("sw_dorota"));

    // With only the base tables the name and the occupation-derived trade remain. Settlement,
    // voice number and every side list are empty.
    SoulSheet bare = npc_soul("sw_dorota", "no-side-tables");
    EXPECT_EQ(bare.full_name, "Dorota Kralova");
    EXPECT_EQ(bare.trade, "laundress");  // the occupation, with no trade table
    EXPECT_EQ(bare.settlement, "");      // no known settlement without the places
    EXPECT_TRUE(bare.errands.empty() && bare.knowledge.empty() && bare.relations.empty() && bare.card.empty() &&
                bare.remarks.empty() && bare.circle.empty() && bare.greeting_first.empty());
    EXPECT_EQ(bare.voice_number, 0);
}

}  // namespace
}  // namespace wexhollow
