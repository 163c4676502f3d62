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
#include "support/process.hpp"

namespace wexhollow {
namespace {

namespace fs = std::filesystem;

// Prints one line per stub call ("Name arg arg ..."), then the chunk's result.
// Strings come out as hex so that every byte can be compared.
constexpr const char* kHarness = R"LUA(
local function hex(s)
  return (string.gsub(s, '.', function(c) return string.format('%02x', string.byte(c)) end))
end
local function show(v)
  local t = type(v)
  if t == 'string' then return 's:' .. hex(v) end
  if t == 'number' then return 'n:' .. string.format('%.17g', v) end
  if t == 'boolean' then return 'b:' .. tostring(v) end
  if t == 'table' then
    local parts = {}
    for i = 1, #v do parts[#parts + 1] = show(v[i]) end
    return '{' .. table.concat(parts, ',') .. '}'
  end
  return t
end
local function recorder(name, result)
  return function(...)
    local parts = {name}
    for i = 1, select('#', ...) do parts[#parts + 1] = show((select(i, ...))) end
    io.write(table.concat(parts, ' '), '\n')
    return result
  end
end
for i = 1, #arg, 2 do
  io.write('== ', arg[i], '\n')
  Wexhollow = {}
  for _, name in ipairs({'Teleport', 'QuestAll', 'Spoken', 'SayHeard', 'SayDeaf', 'Log'}) do
    Wexhollow[name] = recorder(name, nil)
  end
  Wexhollow.QuestSwitch = recorder('QuestSwitch', 3)
  Game = { SendInfoText = recorder('SendInfoText', nil) }
  if arg[i + 1] == 'nogame' then Game = nil end
  local chunk, err = loadfile(arg[i])
  if not chunk then io.write('load error ', err, '\n') else
    local ok, r = pcall(chunk)
    if ok then io.write('return ', show(r), '\n') else io.write('run error ', tostring(r), '\n') end
  end
end
)LUA";

std::string hex(std::string_view s) {
    std::string out;
    char buf[3];
    for (char c : s) {
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(c));
        out += buf;
    }
    return out;
}

std::string str(std::string_view s) { return "s:" + hex(s); }

std::string without_cr(std::string s) {
    std::erase(s, '\r');
    return s;
}

fs::path find_lua() {
    std::stringstream path(test::run_program("/bin/sh", {"-c", "command -v lua5.1"}).out);
    std::string found;
    std::getline(path, found);
    return found;
}

// Texts an NPC database, a player or a console may hand the engine.
std::vector<std::string> hostile_texts() {
    std::string controls;
    for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
    controls += '\x7f';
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

class LuaChunks : public ::testing::Test {
protected:
    void SetUp() override {
        lua_ = find_lua();
        if (lua_.empty()) GTEST_FAIL() << "lua5.1 is not installed (scripts/bootstrap installs it)";
        folders_.root = dir_ / "game";
        folders_.user = dir_ / "user";
        test::write_file(dir_ / "harness.lua", kHarness);
    }

    // Adds a chunk, written the way the game finds it: as a hook file.
    void add(const std::string& chunk, const std::string& expected, bool no_game = false) {
        ++hooks_;
        ASSERT_TRUE(write_hook_file(folders_, hooks_, chunk));
        args_.push_back(hook_paths(folders_, hooks_)[0].string());
        args_.push_back(no_game ? "nogame" : "-");
        chunks_.push_back(chunk);
        expected_.push_back(expected);
    }

    // One Lua run for all chunks; each chunk's output is compared on its own.
    void run_all() {
        std::vector<std::string> args = {(dir_ / "harness.lua").string()};
        args.insert(args.end(), args_.begin(), args_.end());
        test::ProcessResult r = test::run_program(lua_, args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::vector<std::string> got;
        std::stringstream out(r.out);
        for (std::string line; std::getline(out, line);) {
            if (line.rfind("== ", 0) == 0) got.emplace_back();
            else if (!got.empty()) got.back() += line + "\n";
        }
        ASSERT_EQ(got.size(), expected_.size()) << r.out;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected_[i]) << "chunk: " << chunks_[i];
    }

    test::TempDir dir_;
    GameFolders folders_;
    fs::path lua_;
    int hooks_ = 0;
    std::vector<std::string> args_;
    std::vector<std::string> chunks_;
    std::vector<std::string> expected_;
};

TEST_F(LuaChunks, QuotedTextsComeBackUnchanged) {
    const std::vector<RoutineSpot> spots = {{420, 1260, 100.25, -3.5, 7.0}, {1320, 420, 2.999, 0.0, -0.5}};
    const std::string spot_table = "{{n:420,n:1260,n:100.25,n:-3.5,n:7},{n:1320,n:420,n:3,n:0,n:-0.5}}";
    std::vector<std::string> ids;
    std::string id_table;
    for (const std::string& s : hostile_texts()) {
        add("return " + lua_quote(s), "return " + str(s) + "\n");
        add(teleport_lua(s, "N" + s, spots),
            "Teleport " + str(s) + " " + str("N" + s) + " " + spot_table + "\nreturn nil\n");
        add(say_heard_lua(s, true), "SayHeard " + str(without_cr(s)) + " b:true\nreturn nil\n");
        add(say_heard_lua(s, false), "SayHeard " + str(without_cr(s)) + " b:false\nreturn nil\n");
        ids.push_back(s);
        id_table += (id_table.empty() ? "" : ",") + str(s);
    }
    add(quest_switch_lua(ids, true), "QuestSwitch {" + id_table + "} b:true\nreturn " + str("quests on: 3 changed") + "\n");
    add(quest_switch_lua({}, false), "QuestSwitch {} b:false\nreturn " + str("quests off: 3 changed") + "\n");
    add(teleport_lua("a", "b", {}), "Teleport s:61 s:62 {}\nreturn nil\n");
    run_all();
}

TEST_F(LuaChunks, FixedChunksCallTheMod) {
    const std::string warning =
        "[Wexhollow] The game's mod and the conversation app were built from different quest data. Errands "
        "accepted now will not reach the journal; send the mod again (scripts/build_mod).";
    add(spoken_lua("henry"), "Spoken " + str("henry") + "\nreturn nil\n");
    add(spoken_lua("npc"), "Spoken " + str("npc") + "\nreturn nil\n");
    add(say_deaf_lua(), "SayDeaf\nreturn nil\n");
    add(quest_all_lua(true), "QuestAll b:true\nreturn nil\n");
    add(quest_all_lua(false), "QuestAll b:false\nreturn nil\n");
    add(quest_set_warning_lua(), "SendInfoText " + str(warning) + " b:true nil n:10\nreturn nil\n");
    add(quest_set_warning_lua(), "return nil\n", /*no_game=*/true);
    run_all();
}

TEST(LuaText, ChunksAsTheModExpectsThem) {
    EXPECT_EQ(lua_quote("a\"b\"c\\"), "\"a\\\"b\\\"c\\\\\"");
    EXPECT_EQ(lua_quote("x\ny\rz\t\x01" "9"), "\"x\\ny\\013z\\009\\0019\"");
    EXPECT_EQ(quote_text_literal("x\r\ny\x1b"), "\"x\\ny\\027\"");
    EXPECT_EQ(lua_quote("\xc3\xa9]]"), "\"\xc3\xa9]]\"");
    EXPECT_EQ(teleport_lua("s", "n", {}), "return Wexhollow.Teleport(\"s\", \"n\", {})");
    EXPECT_EQ(teleport_lua("s", "n", {{1, 2, 3.0, 4.125, -5.0}, {6, 7, 1e6, 0.004, 0.005}}),
              "return Wexhollow.Teleport(\"s\", \"n\", { { 1, 2, 3.00, 4.12, -5.00 }, { 6, 7, 1000000.00, 0.00, "
              "0.01 } })");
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
    EXPECT_EQ(warning.substr(0, 51), "if Game ~= nil and Game.SendInfoText ~= nil then\n\tG");
    EXPECT_EQ(warning.substr(warning.size() - 22), "\", true, nil, 10)\nend\n");
}

}  // namespace
}  // namespace wexhollow
