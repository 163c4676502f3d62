// The sheet JSON: its value writers, its layout rules, and that the
// document parses whatever bytes the database holds.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/world/sheet_json.hpp"

namespace wexhollow {
namespace {

TEST(SheetJson, Escape) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"a\tb\nc\rd", "\"a\\tb\\nc\\rd\""},
        {"\x01\b\f\x1f", "\"\\u0001\\u0008\\u000c\\u001f\""},
        {"say \"hi\" \\ \x7f", "\"say \\\"hi\\\" \\\\ \x7f\""},
        {"Jiří \xE2\x80\x94 ok", "\"Jiří \xE2\x80\x94 ok\""},
        {"\x80", "\"\xEF\xBF\xBD\""},                              // a lone continuation byte
        {"ab\xE2\x82", "\"ab\xEF\xBF\xBD\""},                      // cut short at the end
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},              // overlong
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
        {"\xE2(\xA1", "\"\xEF\xBF\xBD(\xEF\xBF\xBD\""},            // the breaking byte starts afresh
        {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sheet_json_escape(c.in), c.out);
        // Each escaped string must also be one whole JSON text by nlohmann's parser, so the quotes
        // are part of the output.
        EXPECT_TRUE(nlohmann::json::accept(sheet_json_escape(c.in))) << c.out;
    }
}

// Whole values lose the fraction, 1e21 takes an exponent, and 0.1 + 0.2 prints as "0.3" rather
// than the full binary value.
TEST(SheetJson, Numbers) {
    struct Case {
        double v;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{{0.1, "0.1"}, {1.0, "1"}, {0.95, "0.95"}, {-2.5, "-2.5"},
                                           {0.1 + 0.2, "0.3"}, {1e21, "1e+21"}, {123456789.0, "123456789"}})
        EXPECT_EQ(sheet_json_number(c.v), c.text) << c.text;
    EXPECT_EQ(sheet_json_bool(true), "true");
    std::string d;
    // Each member is indented two spaces and ends with a newline; the comma is left off only when
    // the last flag is true.
    sheet_json_member(d, "k", "1", false);
    sheet_json_member(d, "l", "2", true);
    EXPECT_EQ(d, "  \"k\": 1,\n  \"l\": 2\n");
}

SoulSheet plain_soul() {
    SoulSheet s;
    s.soul_name = "sw_test";
    // Byte 0xFF is not valid UTF-8, so the written name must carry U+FFFD in its place.
    s.full_name = "Test \xFF Person";
    s.occupation = "tester";
    s.trade = "tester";
    s.gender = "male";
    return s;
}

// With no quest and default facts, the document writes quest as null, empty lists as [], and away
// as "unknown". It has 25 top-level keys and ends with a newline. The buffer_chars option takes
// the 45 passed in, and the speaking text length pins its fixed wording.
TEST(SheetJson, EmptyListsAndNoQuest) {
    std::string doc = write_sheet_json(plain_soul(), "World.", Approach{}, AnimClause{}, Options{}, 45, true,
                                       QuestFacts{}, "", RememberedFacts{});
    EXPECT_NE(doc.find("\n  \"quest\": null,\n"), std::string::npos);
    EXPECT_NE(doc.find("\n    \"topics\": [],\n    \"remarks\": []\n  },\n"), std::string::npos);
    EXPECT_NE(doc.find("\n  \"away\": \"unknown\",\n"), std::string::npos);
    auto j = nlohmann::json::parse(doc);
    EXPECT_EQ(j.size(), 25u);
    EXPECT_EQ(j["name"], "Test \xEF\xBF\xBD Person");
    EXPECT_EQ(j["speaking"].get<std::string>().size(), 1293u);
    EXPECT_EQ(j["options"]["buffer_chars"], 45);
    EXPECT_EQ(doc.back(), '\n');
}

TEST(SheetJson, QuestFactsAndAway) {
    SoulSheet s = plain_soul();
    s.routine_positions = {{0, 0}};
    ErrandRecord e;
    e.quest_id = "q";
    e.kind = "get";
    e.role = 1;
    s.errands = {e};
    s.first_errand = e;
    Approach a;
    a.have = 2;
    a.at_x = 400;
    a.at_y = 0;
    QuestFacts f;
    f.accepted = f.done = true;
    f.how = "abandoned";
    std::string doc = write_sheet_json(s, "", a, AnimClause{}, Options{}, 45, true, f, "", RememberedFacts{});
    // The facts object is written on one line with every flag in a fixed order, even those left
    // false.
    EXPECT_NE(doc.find("\n    \"facts\": { \"accepted\": true, \"handed\": false, \"done\": true, \"have\": 2, "
                       "\"broker\": false, \"apologised\": false, \"refused\": false, \"onward\": false, "
                       "\"keepsake\": false, \"how\": \"abandoned\" },\n"),
              std::string::npos)
        << doc;
    EXPECT_NE(doc.find("\n    \"rows\": [],\n"), std::string::npos);
    EXPECT_NE(doc.find("\n    \"directives\": []\n  },\n"), std::string::npos);
    // With the approach point 400 from the only routine position, the soul counts as away; at 300
    // it does not.
    EXPECT_NE(doc.find("\n  \"away\": true,\n"), std::string::npos);
    a.at_x = 300;
    doc = write_sheet_json(s, "", a, AnimClause{}, Options{}, 45, true, f, "", RememberedFacts{});
    EXPECT_NE(doc.find("\n  \"away\": false,\n"), std::string::npos);
    EXPECT_TRUE(nlohmann::json::accept(doc));
}

}  // namespace
}  // namespace wexhollow
