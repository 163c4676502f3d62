// The quest console on the sample world: the numbered list and its filters,
// going to a quest's people, and quests switched a story at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/bridge/console_commands.hpp"
#include "engine/bridge/lua_chunks.hpp"
#include "engine/bridge/quest_console.hpp"
#include "support/lua_stub_game.hpp"
#include "support/sample_world.hpp"

namespace wexhollow {
namespace {

// The text that follows the "N of 22 quests" count at the end of every listing.
const std::string kSummary = ". /goto N puts Henry beside N's giver; /goto N target, beside the other party.";
// Appended after kSummary only once the console knows which quests are switched.
const std::string kSwitchLine = "\n/enable N or /disable N turns a quest, and the story it belongs to, on or off.";
// The three quests of one story, rows 7 to 9. Rows 8 and 9 show "after 7" and an indented title.
const std::vector<std::string> kDorotaStory = {"sw_dorota_letter", "sw_dorota_ring", "sw_dorota_wedding"};

// The rows of the sample world as /quests shows them, without the on/off column.
const std::vector<std::string> kRows = {
    "[ 1] (untitled fetch) -- fetch; Anna (baker) -> Quido (carter)  wx_anna_errand",
    "[ 2] (untitled deliver) -- deliver (word); Anna (baker) -> Nobody  wx_anna_ghost",
    "[ 3] (untitled meet) -- meet; Dana (stallholder) -> Tobias (water carrier)  wx_dayQuest",
    "[ 4] (untitled meet) -- meet; Libuse (stallholder) -> Spytihnev (night watchman)  wx_helperless",
    "[ 5] (untitled seek) -- seek; Libuse (stallholder) -> Kristina (pilgrim)  wx_manySpots",
    "[ 6] (untitled seek) -- seek (grave spade); Bartos (gravedigger)  sw_bartos_spade",
    "[ 7] A Letter Home -- deliver (letter); Dorota (laundress) -> Matej (guard)  sw_dorota_letter",
    "[ 8]   The Grandmother's Ring -- deliver (grandmother's ring); after 7; Dorota (laundress) -> Matej (guard)  "
    "sw_dorota_ring",
    "[ 9]   Fetching Ludmila Home -- ask; after 7; Dorota (laundress) -> Matej (guard)  sw_dorota_wedding",
    "[10] The Missing Flour -- ask; Eliska (baker) -> Pavel (apprentice)  sw_eliska_truth",
    "[11] A Prayer at the Cross -- pray; Father Dominic (priest)  sw_dominic_prayer",
    "[12] My Brother's Slate -- beat; Havel (innkeeper) -> Jira (drunkard)  sw_havel_debt",
    "[13] The Meadow Deed -- get (deed to the mill meadow); Hedvika (widow) -> Father Simon (priest)  sw_hedvika_deed",
    "[14] Old Mikulas -- mind; Johana (alewife) -> Mikulas (beggar)  sw_johana_visits",
    "[15] The Church's Cup -- duel; Kolar (wheelwright)  sw_kolar_duel",
    "[16] The Curse on the Loom -- ambush; Kunhuta (weaver) -> Bozek (drunkard)  sw_kunhuta_curse",
    "[17] Hoods for the Mews -- find (falcon hoods); Lady Katerina (noblewoman) -> Jira (drunkard)  sw_katerina--hoods",
    "[18] Back to the Crypt -- return (grave goods); Lida (sexton's wife)  sw_lida_gravegoods",
    "[19] How Klara Fares -- travel; Matous (smith) -> Klara (maid)  sw_matous_look",
    "[20] A Word to Zbynek -- deliver (word); Radek (cooper) -> Zbynek (carter)  sw_radek_word",
    "[21] A Charm from Vera -- buy (rowan charm); Stepan (tanner) -> Vera (charm-maker)  sw_stepan_charm",
    "[22] An Offering at the Crossroads -- leave (offering); Tobias (shepherd)  sw_tobias_offering",
};

// The list text of the given rows (1-based), each with its column, under their headings.
std::string listing(const std::vector<int>& shown, const std::string& tail, const std::vector<std::string>& off = {},
                    bool switches = false) {
    // Builds the expected /quests text from row numbers, so each case lists only which rows it
    // shows.
    std::string out, heading;
    for (int n : shown) {
        // In the sample world, rows 1 to 5 are in Kuttenberg and the rest in Rattay. A heading is
        // printed again only when the place changes, with an empty line before every heading but
        // the first.
        std::string place = n <= 5 ? "Kuttenberg" : "Rattay";
        if (place != heading) {
            if (!out.empty()) out += "\n";
            out += place + "\n";
            heading = place;
        }
        // n is 1-based, as in the list, so row n is kRows[n - 1].
        const std::string& row = kRows[static_cast<size_t>(n - 1)];
        std::string column;
        if (switches) {
            bool is_off = false;
            // Each row ends with two spaces and its quest id, so the id suffix decides whether
            // that row is off.
            for (const auto& id : off) is_off = is_off || row.ends_with("  " + id);
            // "off " and "on  " are the same width, so titles stay aligned.
            column = is_off ? "off " : "on  ";
        }
        // The column goes after the first five characters, the bracketed number and its space.
        // Every row is indented by two spaces.
        out += "  " + row.substr(0, 5) + column + row.substr(5) + "\n";
    }
    return out + tail;
}

// Both ends are included, so range(1, 22) gives 22 numbers. A from greater than to gives an empty
// list.
std::vector<int> range(int from, int to) {
    std::vector<int> out;
    for (int n = from; n <= to; ++n) out.push_back(n);
    return out;
}

// db is declared before console, so it is built first. console is constructed from db and must not
// see it unbuilt.
class QuestConsoleTest : public ::testing::Test {
protected:
    // Sends a whole typed line, with its slash command, through the same dispatcher the game uses.
    ConsoleReply run(const std::string& line) { return run_console_command(console, line); }
    NpcDatabase db{test::sample_world()};
    QuestConsole console{db};
};

TEST_F(QuestConsoleTest, TheListAndItsFilters) {
    ASSERT_EQ(console.quests.size(), kRows.size());
    struct Case {
        std::string filter;
        std::vector<int> shown;
    };
    // Filters ignore case and match the place heading, an id, a role, a placeholder title or any
    // row text ("after 7;"). A filter that hides a story's first quest still prints the heading
    // above what is left.
    const std::vector<Case> cases = {
        {"", range(1, 22)},
        {"RATTAY", range(6, 22)},
        {"kuttenberg", range(1, 5)},
        {"sw_dorota_RING", {8}},  // the story's first quest is hidden, the heading stays
        {"Laundress", {7, 8, 9}},
        {"katerina--hoods", {17}},
        {"(untitled seek)", {5, 6}},
        {"drunkard", {12, 16, 17}},
        {"after 7;", {8, 9}},
    };
    for (const auto& c : cases) {
        // The count is the rows shown out of all 22, with no "on" count before take_switches is
        // called.
        std::string tail = std::to_string(c.shown.size()) + " of 22 quests" + kSummary;
        EXPECT_EQ(console.list(c.filter), listing(c.shown, tail)) << c.filter;
    }
    EXPECT_EQ(console.list("Nowhere At All"), "no quest mentions \"Nowhere At All\".");
    // A world variant with no quests gives its own message in place of an empty list.
    EXPECT_EQ(QuestConsole(NpcDatabase(test::sample_world("no-such-variant"))).list(""),
              "the database has no quests dealt.");
}

TEST_F(QuestConsoleTest, KnownSwitchesAddTheColumnTheCountAndTheSecondLine) {
    // Each call replaces the whole set. sw_kolar_duel from the first call is on again after the
    // second, and an unknown id such as not_a_quest changes no row.
    console.take_switches({"sw_dorota_ring", "sw_kolar_duel", "not_a_quest"});
    console.take_switches({"sw_dorota_letter", "sw_dorota_ring", "sw_dorota_wedding"});  // replaces the set whole
    EXPECT_FALSE(console.is_off("sw_kolar_duel"));
    EXPECT_EQ(console.list(""),
              listing(range(1, 22), "22 of 22 quests, 19 on" + kSummary + kSwitchLine, kDorotaStory, true));
    // "home" matches A Letter Home and Fetching Ludmila Home only. The "19 on" still counts all 22
    // quests, not just the rows shown.
    EXPECT_EQ(console.list("home"), listing({7, 9}, "2 of 22 quests, 19 on" + kSummary + kSwitchLine, kDorotaStory, true));
}

TEST_F(QuestConsoleTest, GoingToAQuestsPeople) {
    const std::string not_a_number = "\" is not a quest number; /quests lists them, 1 to 22.";
    struct Case {
        std::string line;
        std::string text;
        std::string lua;  // empty: none
        std::string answer;
    };
    // Numbers outside 1 to 22, trailing letters and a value too long for any integer all give the
    // same not-a-number reply with the text quoted. A leading "+" is accepted by /goto.
    const std::vector<Case> cases = {
        {"/goto", "which one? /goto N, with N off /quests.", "", ""},
        {"/goto 0", "\"0" + not_a_number, "", ""},
        {"/goto 3x", "\"3x" + not_a_number, "", ""},
        {"/goto 23", "\"23" + not_a_number, "", ""},
        {"/goto 99999999999999999999", "\"99999999999999999999" + not_a_number, "", ""},
        {"/goto 3 x", "\"x\"? /goto N goes to the giver, /goto N target to the other party.", "", ""},
        {"/goto 11 target",
         "A Prayer at the Cross has no other party: a pray is between Henry and Father Dominic alone.", "", ""},
        {"/goto 6 t", " has no other party: a seek is between Henry and Bartos alone.", "", ""},
        {"/goto +3",
         "going to Dana (stallholder), giver of 3  (wx_dayGiver); 1 routine spots to fall back on",
         "return Wexhollow.Teleport(\"wx_dayGiver\", \"Dana\", { { 480, 1050, 5000.00, 5001.00, 1.00 } })",
         "to Dana (stallholder), giver of 3  (wx_dayGiver)"},
        {"/goto 1 giver and more",
         "going to Anna (baker), giver of 1  (wx_anna); no routine spots on file, so only if the game has them loaded",
         "return Wexhollow.Teleport(\"wx_anna\", \"Anna\", {})", "to Anna (baker), giver of 1  (wx_anna)"},
        {"/goto 7 G",
         "going to Dorota (laundress), giver of 7 A Letter Home (sw_dorota); 3 routine spots to fall back on",
         "return Wexhollow.Teleport(\"sw_dorota\", \"Dorota\", { { 480, 1080, 300.00, 400.00, 10.00 }, { 1140, 480, "
         "300.00, 400.00, 10.00 }, { 0, 0, 310.00, 405.00, 0.00 } })",
         "to Dorota (laundress), giver of 7 A Letter Home (sw_dorota)"},
        {"/goto 7 Holder",
         "going to Matej (guard), the other party of 7 A Letter Home (sw_matej); 1 routine spots to fall back on",
         "return Wexhollow.Teleport(\"sw_matej\", \"Matej\", { { 360, 1200, 20.00, 30.00, 2.00 } })",
         "to Matej (guard), the other party of 7 A Letter Home (sw_matej)"},
    };
    // The answer repeats the reply text without "going " and without the spots sentence. The
    // routine spot count in the text matches the entries in the Teleport call.
    for (const auto& c : cases) {
        ConsoleReply r = run(c.line);
        EXPECT_EQ(r.text, c.text) << c.line;
        // A reply with no Lua compares equal to an empty expected string.
        EXPECT_EQ(r.lua.value_or(""), c.lua) << c.line;
        EXPECT_EQ(r.answer, c.answer) << c.line;
    }
}

TEST_F(QuestConsoleTest, StoriesAreLinkedBothWays) {
    // story_of takes and returns 0-based indexes. Index 8 (row 9) and index 6 (row 7) both give
    // the whole story, 6 to 8.
    EXPECT_EQ(console.story_of(8), (std::vector<size_t>{6, 7, 8}));
    EXPECT_EQ(console.story_of(6), (std::vector<size_t>{6, 7, 8}));
    // Index 11 is row 12, which is alone in its story.
    EXPECT_EQ(console.story_of(11), (std::vector<size_t>{11}));  // a quest it requires is no link
    // Index 22 is past the last quest (there are 22), so it gives an empty story.
    EXPECT_TRUE(console.story_of(22).empty());
}

TEST_F(QuestConsoleTest, SwitchingQuestsAStoryAtATime) {
    const std::string dorota_on =
        "turning on 3 quests: [7] A Letter Home, [8] The Grandmother's Ring, [9] Fetching Ludmila Home";
    const std::string not_a_number = "\" is not a quest number; /quests lists them, 1 to 22.";
    struct Case {
        std::string line;
        std::string text;
        std::vector<std::string> ids;  // the QuestSwitch call's, empty: no body
    };
    // Dorota's story and the smith's quest are off, as the game last said.
    const std::vector<Case> cases = {
        {"/enable 8", dorota_on + " (a story goes as a whole)", kDorotaStory},
        {"/enable 8", "3 quests are already on.", {}},
        {"/disable 12", "turning off 1 quest: [12] My Brother's Slate", {"sw_havel_debt"}},
        {"/disable 12", "1 quest is already off.", {}},
        {"/on 19 12", "turning on 2 quests: [12] My Brother's Slate, [19] How Klara Fares",
         {"sw_havel_debt", "sw_matous_look"}},
        {"/disable letter", "turning off 3 quests: [7] A Letter Home, [8] The Grandmother's Ring, [9] Fetching "
                            "Ludmila Home (a story goes as a whole)", kDorotaStory},
        {"/enable ring", "turning on 3 quests: [7] A Letter Home, [8] The Grandmother's Ring, [9] Fetching Ludmila "
                         "Home (a story goes as a whole)", kDorotaStory},
        {"/enable ALL", "22 quests are already on.", {}},
        {"/enable all of it", "no quest has \"all of it\" in its title; /quests lists them.", {}},
        {"/disable 2 x", "no quest has \"2 x\" in its title; /quests lists them.", {}},
        {"/enable +3", "no quest has \"+3\" in its title; /quests lists them.", {}},
        {"/enable 12345678901234567890", "\"12345678901234567890" + not_a_number, {}},
        {"/enable 3 0", "\"0" + not_a_number, {}},
        {"/enable Golden Fleece", "no quest has \"Golden Fleece\" in its title; /quests lists them.", {}},
        {"/disable", "which? /disable N (a number off /quests), /disable and a word of the title, or /disable all.", {}},
    };
    // The starting state, as the game last reported it: Dorota's story and sw_matous_look (row 19)
    // are off.
    std::set<std::string> off(kDorotaStory.begin(), kDorotaStory.end());
    off.insert("sw_matous_look");
    console.take_switches(off);
    // The cases run in order on one console, each seeing the switches the cases before it left.
    // The second "/enable 8" finds all three already on, so no Lua is sent.
    for (const auto& c : cases) {
        ConsoleReply r = run(c.line);
        EXPECT_EQ(r.text, c.text) << c.line;
        // A reply that switches nothing carries no Lua body and an empty answer.
        if (c.ids.empty()) {
            EXPECT_FALSE(r.lua.has_value()) << c.line;
            EXPECT_EQ(r.answer, "") << c.line;
        } else {
            // The direction is read from the reply text, and the body is checked against
            // quest_switch_lua for the same ids. A story's members (7, 8, 9) and listed numbers
            // both come out in ascending row order.
            bool on = r.text.starts_with("turning on");
            EXPECT_EQ(r.lua.value_or(""), quest_switch_lua(c.ids, on)) << c.line;
            // The answer gives the direction and how many quests the call switches.
            EXPECT_EQ(r.answer, std::string(on ? "quests on, " : "quests off, ") + std::to_string(c.ids.size()));
        }
    }
    EXPECT_FALSE(console.is_off("sw_dorota_ring"));
    // ", 22 on" is seven characters, so this substring is exactly the list's count ending plus
    // both fixed lines.
    EXPECT_EQ(console.list("").substr(console.list("").size() - kSwitchLine.size() - kSummary.size() - 7),
              ", 22 on" + kSummary + kSwitchLine);
}

TEST_F(QuestConsoleTest, BeforeTheGameSaysEveryQuestOfTheSetChanges) {
    // With no switch state taken yet, /enable all switches all 22 quests instead of saying they
    // are already on.
    ConsoleReply all = run("/enable all");
    EXPECT_EQ(all.answer, "quests on, 22");
    ConsoleReply off = run("/off 9");
    EXPECT_EQ(off.text, "turning off 3 quests: [7] A Letter Home, [8] The Grandmother's Ring, [9] Fetching Ludmila "
                        "Home (a story goes as a whole)");
    // Repeating /off 9 gives the same reply, because nothing records the first one: switched_off
    // stays empty until the game reports.
    EXPECT_EQ(run("/off 9").text, off.text);
    EXPECT_FALSE(console.switched_off.has_value());
    // "RING" matches the ring quest's title and "Offering" in row 22's. Row 8 pulls in its story,
    // so 3 + 1 = 4 quests are switched.
    EXPECT_EQ(run("/disable RING").answer, "quests off, 4");  // "offeRING" too
}

TEST(QuestConsoleOddIds, QuotesAndBackslashesStayInsideTheSwitchBody) {
    NpcDatabase db(test::sample_world("odd-quest-id"));
    QuestConsole console(db);
    // The id holds a double quote and a backslash, which the Lua body must escape.
    const std::string id = "sw_havel_\"brawl\\2";
    const std::string title = "\xc5\x98" "ezn\xc3\xadk's \xc5\xbd" "al";  // Řezník's Žal
    // The "odd-quest-id" variant adds one quest to the sample world's 22.
    ASSERT_EQ(console.quests.size(), 23u);
    // Only the ASCII letters differ in case between the filter and the title, and the multi-byte
    // letters are given byte for byte, yet the row is found.
    EXPECT_NE(console.list("\xc5\xbd" "AL").find(title + " -- beat; Havel (innkeeper) -> Jira (drunkard)  " + id),
              std::string::npos);
    ConsoleReply r = run_console_command(console, "/disable \xc5\x98" "EZN\xc3\xadK");
    // The title follows the first "] " and ends the reply, with no story note after it.
    EXPECT_EQ(r.text.substr(r.text.find("] ") + 2), title);
    ASSERT_TRUE(r.lua.has_value());
    EXPECT_NE(r.lua->find("\"sw_havel_\\\"brawl\\\\2\""), std::string::npos) << *r.lua;

    test::LuaStubGame lua;
    // The expected QuestSwitch call and its return are built with lua_str from the raw id. The
    // stub compares them with the escaped body when run_all runs it.
    lua.add(*r.lua, "QuestSwitch {" + test::lua_str(id) + "} b:false\nreturn " + test::lua_str("quests off: 3 changed") +
                        "\n");
    lua.run_all();
}

}  // namespace
}  // namespace wexhollow
