// Every chunk the engine sends is loaded from its hook file by a real Lua 5.1
// with stub Wexhollow and Game tables that record what they are called with:
// whatever text went in must come back out byte for byte.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "engine/bridge/lua_chunks.hpp"
#include "engine/bridge/mod_files.hpp"
#include "support/lua_stub_game.hpp"
#include "support/process.hpp"

namespace wexhollow {
namespace {

namespace fs = std::filesystem;

using test::lua_str;

// str renders a string the way the stub records it. For example, "a" becomes "s:61" and "b"
// becomes "s:62", as the expected Teleport line below shows.
std::string str(std::string_view s) { return lua_str(s); }

// say_heard_lua's expected output drops every carriage return, both in CRLF and alone, so the
// expectation is built from the text without them.
std::string without_cr(std::string s) {
    std::erase(s, '\r');
    return s;
}

// Texts an NPC database, a player or a console may hand the engine.
std::vector<std::string> hostile_texts() {
    // This builds every byte below 0x20 plus DEL.
    std::string controls;
    for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
    controls += '\x7f';
    // In the NUL text, sizeof minus one keeps the embedded NUL and the bytes after it. The literal
    // is split so "\0" and "\x01" do not swallow the digits that follow as part of their escapes.
    return {
        "plain words",
        "",
        "say \"hi\" and \"bye\"\\",
        "line\nfeed and\r\nCRLF and lone\r",
        controls,
        std::string("nul\0" "12 then \x01" "23", sizeof("nul\0" "12 then \x01" "23") - 1),
        "]] [[x]] ]=] --[[ not a comment",
        "\xff\xfe\xc3 \xe2\x80 half",
        "\\n is not a line feed; \\\" nor a quote",
        "\" .. os.exit(1) .. \"",
    };
}

// add only queues a chunk with its expected record, and nothing is checked until run_all, so each
// test ends with run_all. no_game runs the chunk without a Game table.
class LuaChunks : public ::testing::Test {
protected:
    void add(const std::string& chunk, const std::string& expected, bool no_game = false) {
        lua_.add(chunk, expected, no_game);
    }
    void run_all() { lua_.run_all(); }

    test::LuaStubGame lua_;
};

TEST_F(LuaChunks, QuotedTextsComeBackUnchanged) {
    // After Lua reads the chunk's two-decimal numbers, 2.999 shows as 3 and 7.0 as 7, while -0.5
    // stays, as spot_table shows.
    const std::vector<RoutineSpot> spots = {{420, 1260, 100.25, -3.5, 7.0}, {1320, 420, 2.999, 0.0, -0.5}};
    const std::string spot_table = "{{n:420,n:1260,n:100.25,n:-3.5,n:7},{n:1320,n:420,n:3,n:0,n:-0.5}}";
    std::vector<std::string> ids;
    std::string id_table;
    // Each hostile text goes through plain quoting, Teleport with a name prefixed by "N", and
    // SayHeard with both flags. All the texts are then passed together in a single QuestSwitch
    // list.
    for (const std::string& s : hostile_texts()) {
        add("return " + lua_quote(s), "return " + str(s) + "\n");
        add(teleport_lua(s, "N" + s, spots),
            "Teleport " + str(s) + " " + str("N" + s) + " " + spot_table + "\nreturn nil\n");
        add(say_heard_lua(s, true), "SayHeard " + str(without_cr(s)) + " b:true\nreturn nil\n");
        add(say_heard_lua(s, false), "SayHeard " + str(without_cr(s)) + " b:false\nreturn nil\n");
        ids.push_back(s);
        id_table += (id_table.empty() ? "" : ",") + str(s);
    }
    // The returned string carries the stub's count of 3 through the chunk's tostring.
    add(quest_switch_lua(ids, true), "QuestSwitch {" + id_table + "} b:true\nreturn " + str("quests on: 3 changed") + "\n");
    add(quest_switch_lua({}, false), "QuestSwitch {} b:false\nreturn " + str("quests off: 3 changed") + "\n");
    add(teleport_lua("a", "b", {}), "Teleport s:61 s:62 {}\nreturn nil\n");
    run_all();
}

TEST_F(LuaChunks, FixedChunksCallTheMod) {
    const std::string warning =
        "[Wexhollow] The game's mod and the conversation app were built from different quest data. Errands "
        "accepted now will not reach the journal until the mod is made again by its own generator (not part of "
        "this app) and sent again.";
    add(spoken_lua("henry"), "Spoken " + str("henry") + "\nreturn nil\n");
    add(spoken_lua("npc"), "Spoken " + str("npc") + "\nreturn nil\n");
    add(say_deaf_lua(), "SayDeaf\nreturn nil\n");
    add(quest_all_lua(true), "QuestAll b:true\nreturn nil\n");
    add(quest_all_lua(false), "QuestAll b:false\nreturn nil\n");
    add(quest_set_warning_lua(), "SendInfoText " + str(warning) + " b:true nil n:10\nreturn nil\n");
    // Without a Game table, the warning chunk's guard skips the call and the chunk only returns
    // nil.
    add(quest_set_warning_lua(), "return nil\n", /*no_game=*/true);
    run_all();
}

TEST(LuaText, ChunksAsTheModExpectsThem) {
    EXPECT_EQ(lua_quote("a\"b\"c\\"), "\"a\\\"b\\\"c\\\\\"");
    // A line feed becomes \n. Other control bytes become three-digit decimal escapes, so \001
    // followed by "9" cannot be read as one longer escape.
    EXPECT_EQ(lua_quote("x\ny\rz\t\x01" "9"), "\"x\\ny\\013z\\009\\0019\"");
    // quote_text_literal drops the CR of a CRLF and writes ESC as \027.
    EXPECT_EQ(quote_text_literal("x\r\ny\x1b"), "\"x\\ny\\027\"");
    // Bytes from 0x80 up and "]]" pass through unquoted.
    EXPECT_EQ(lua_quote("\xc3\xa9]]"), "\"\xc3\xa9]]\"");
    EXPECT_EQ(teleport_lua("s", "n", {}), "return Wexhollow.Teleport(\"s\", \"n\", {})");
    // Numbers are written with two decimals: 4.125 gives 4.12, 0.005 gives 0.01, and 1e6 is
    // written in full.
    EXPECT_EQ(teleport_lua("s", "n", {{1, 2, 3.0, 4.125, -5.0}, {6, 7, 1e6, 0.004, 0.005}}),
              "return Wexhollow.Teleport(\"s\", \"n\", { { 1, 2, 3.00, 4.12, -5.00 }, { 6, 7, 1000000.00, 0.00, "
              "0.01 } })");
    // 1e300 is also written in full with two decimals, which makes the whole chunk 367 bytes, with
    // no exponent or cut.
    std::string huge = teleport_lua("s", "n", {{0, 0, 1e300, 0, 0}});
    EXPECT_EQ(huge.size(), 367u);
    EXPECT_EQ(huge.substr(huge.size() - 20), ".00, 0.00, 0.00 } })");
    EXPECT_EQ(quest_switch_lua({"q1", "q\"2"}, false),
              "local n = Wexhollow.QuestSwitch({ \"q1\", \"q\\\"2\" }, false)\n"
              "return \"quests off: \" .. tostring(n) .. \" changed\"");
    EXPECT_EQ(quest_all_lua(true), "Wexhollow.QuestAll(true)");
    EXPECT_EQ(spoken_lua("henry"), "Wexhollow.Spoken(\"henry\")");
    EXPECT_EQ(say_heard_lua("so far", false), "Wexhollow.SayHeard(\"so far\", false)");
    EXPECT_EQ(say_deaf_lua(), "Wexhollow.SayDeaf()");
    std::string warning = quest_set_warning_lua();
    // The warning is wrapped in checks for Game and Game.SendInfoText, which is why it returns nil
    // under no_game.
    EXPECT_EQ(warning.substr(0, 51), "if Game ~= nil and Game.SendInfoText ~= nil then\n\tG");
    EXPECT_EQ(warning.substr(warning.size() - 22), "\", true, nil, 10)\nend\n");
}

}  // namespace
}  // namespace wexhollow
