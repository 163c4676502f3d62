// The console's commands: what counts as one, the table and its aliases, the
// help, the chunk that answers the game's console (run in a real Lua with
// stub tables), and the two roads a line takes into the engine.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "../session/session_fixture.hpp"
#include "engine/bridge/console_commands.hpp"
#include "support/lua_stub_game.hpp"
#include "support/sample_world.hpp"

namespace wexhollow {
namespace {

using test::lua_str;

// Starts with one empty line, so text without a newline still gives one line and a trailing
// newline gives a trailing empty line; for example "a\nb" gives {"a","b"} and "a\n" gives
// {"a",""}.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out(1);
    for (char c : text) {
        if (c == '\n') out.emplace_back();
        else out.back() += c;
    }
    return out;
}

TEST(ConsoleHelp, ElevenLinesWithTheDescriptionsInColumn25) {
    std::string help = console_help();
    ASSERT_FALSE(help.empty());
    // This has to hold before the lines are counted: a trailing newline would add an empty twelfth
    // line through split_lines.
    EXPECT_NE(help.back(), '\n');
    std::vector<std::string> lines = split_lines(help);
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], "commands:");
    // The empty entry is a row whose first 24 characters are all blank, so only its description
    // column holds text.
    const char* commands[] = {"/quests [word]", "/goto N", "/goto N target", "/enable N|word|all", "",
                              "/disable N|word|all", "/help", "/quit"};
    for (size_t i = 1; i <= 8; ++i) {
        std::string command = commands[i - 1];
        // Two spaces, the command, then padding to 24 characters, so the description starts at
        // index 24, the 25th column; for example "/goto N" has 7 characters and gets 15 spaces. A
        // command longer than 22 characters would make the padding count wrap.
        EXPECT_EQ(lines[i].substr(0, 24), "  " + command + std::string(22 - command.size(), ' ')) << lines[i];
        EXPECT_NE(lines[i][24], ' ') << lines[i];
    }
    EXPECT_EQ(lines[2].substr(24), "put Henry beside the giver of quest N (the game must be in -devmode)");
    EXPECT_EQ(lines[10], "anything else typed here is what Henry says to whoever he is talking to.");
}

// Leading whitespace of any kind, newline included, may come before the slash, and a bare "/"
// counts as a command; any other character before the slash makes the line speech.
TEST(ConsoleCommand, RecognitionAndWords) {
    const std::vector<std::pair<std::string, bool>> lines = {
        {"   /q mill", true}, {" hello", false}, {"/", true}, {"\t\v\f\r\n/x", true},
        {"", false},         {"    ", false},    {"q/", false}, {"\xff/", false},
    };
    for (const auto& [line, command] : lines) EXPECT_EQ(is_console_command(line), command) << line;
    // Words are split on runs of any whitespace, and empty pieces at either end are dropped.
    EXPECT_EQ(split_command_words("  /goto \t 3\n target  "), (std::vector<std::string>{"/goto", "3", "target"}));
    EXPECT_TRUE(split_command_words(" \t ").empty());
}

class ConsoleDispatch : public ::testing::Test {
protected:
    ConsoleReply run(const std::string& line) { return run_console_command(console, line); }
    NpcDatabase db{test::sample_world()};
    // Declared after db so that db is built first, since the console is constructed over it.
    QuestConsole console{db};
};

// Every case below gets reply text only, with no Lua body and no answer. Aliases match without
// regard to case ("/Q", "/LIST"), and a blank line gives the help. An unknown first word is quoted
// back with the help after it, and only that word is quoted ("hello", not "hello there").
// "/Quests2" shows that a longer word is not matched as its prefix.
TEST_F(ConsoleDispatch, TheTableAndItsAliases) {
    const std::string help = console_help();
    auto not_a_command = [&](const std::string& word) { return "\"" + word + "\" is not a command.\n" + help; };
    const std::string list = console.list("");
    struct Case {
        std::string line;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"/quests", list},
        {"/Q", list},
        {"/LIST", list},
        {"/q XyZZy plugh", "no quest mentions \"XyZZy plugh\"."},
        {"/help", help},
        {"/? me", help},
        {"", help},
        {"   ", help},
        {"/", not_a_command("/")},
        {"/quit", not_a_command("/quit")},
        {"/Quests2", not_a_command("/Quests2")},
        {"hello there", not_a_command("hello")},
        {"\xff\xfe", not_a_command("\xff\xfe")},
        {"/q \xc3", "no quest mentions \"\xc3\"."},
        {"/goto", "which one? /goto N, with N off /quests."},
        {"/enable", "which? /enable N (a number off /quests), /enable and a word of the title, or /enable all."},
        {"/off", "which? /disable N (a number off /quests), /disable and a word of the title, or /disable all."},
    };
    for (const auto& c : cases) {
        ConsoleReply r = run(c.line);
        EXPECT_EQ(r.text, c.text) << c.line;
        EXPECT_FALSE(r.lua.has_value()) << c.line;
        EXPECT_EQ(r.answer, "") << c.line;
    }
    // "/g" and "/go" are aliases of /goto and give the same text as "/goto 3", and each of them
    // carries a Lua body.
    for (const char* line : {"/GoTo 3", "/g 3", "/go 3 giver"}) {
        ConsoleReply r = run(line);
        EXPECT_EQ(r.text, console.go_to({"/goto", "3"}).text) << line;
        ASSERT_TRUE(r.lua.has_value()) << line;
    }
    // "TARGET" in capitals picks the target form, as its answer shows.
    EXPECT_EQ(run("/G 3 TARGET").answer, console.go_to({"/goto", "3", "target"}).answer);
    EXPECT_TRUE(run("/On 1").lua.has_value());
    // rfind with position 0 is a starts-with test; "/DISABLE" reaches disable, just as "/On" above
    // reaches enable.
    EXPECT_EQ(run("/DISABLE 1").answer.rfind("quests off, ", 0), 0u);
}

TEST(WrapLuaForGame, LogLinesThenTheBodyOrTheAnswer) {
    // Each non-empty text line becomes one Wexhollow.Log call and blank lines are dropped; with no
    // body the chunk only returns "answered".
    EXPECT_EQ(wrap_lua_for_game(ConsoleReply{"one\n\ntwo\n", std::nullopt, ""}),
              "Wexhollow.Log(\"one\")\nWexhollow.Log(\"two\")\nreturn \"answered\"\n");
    EXPECT_EQ(wrap_lua_for_game(ConsoleReply{}), "return \"answered\"\n");

    // Each chunk runs in a real Lua against stub tables and must produce the stated trace of calls
    // and its return value.
    test::LuaStubGame lua;
    lua.add(wrap_lua_for_game(ConsoleReply{"one\n\ntwo\n", std::nullopt, ""}),
            "Log " + lua_str("one") + "\nLog " + lua_str("two") + "\nreturn " + lua_str("answered") + "\n");
    // Quotes and a backslash in the answer survive as a single Lua string, so the wrapper escapes
    // them.
    lua.add(wrap_lua_for_game(ConsoleReply{"", std::nullopt, "to \"x\"\\"}), "return " + lua_str("to \"x\"\\") + "\n");
    // With a body, the body's result is sent on as info text in string form ("7") and is also
    // returned as the number 7.
    lua.add(wrap_lua_for_game(ConsoleReply{"said it", std::string("return 7"), "seven"}),
            "Log " + lua_str("said it") + "\nSendInfoText " + lua_str("7") + " b:true nil n:5\nreturn n:7\n");
    // A game without its info text still gets the body's result.
    lua.add(wrap_lua_for_game(ConsoleReply{"", std::string("return 7"), ""}), "return n:7\n", /*no_game=*/true);
    lua.run_all();
}

class ConsoleRoads : public test::SessionTest {
protected:
    // The hook files the game found, without the simulator's "hook <n>: " head.
    std::vector<std::string> hook_chunks() {
        // The simulated game has to play before any hook files show up in hooks().
        mod.play();
        std::vector<std::string> out;
        // Skips past the first ": ", which removes the "hook <n>: " head.
        for (const auto& h : hooks()) out.push_back(h.substr(h.find(": ") + 2));
        return out;
    }
    NpcDatabase db{test::sample_world()};
    QuestConsole console{db};
    std::ostringstream out;
    int hushed = 0;
    // Counts calls so a test can tell whether a typed line was taken as speech.
    std::function<void()> hush = [this] { ++hushed; };
};

TEST_F(ConsoleRoads, ATypedCommandSendsItsBodyAloneAndTheGamesConsoleWrapsIt) {
    // The expectation comes from a separate console over the same db, so the fixture's console
    // sees "/enable 3" only through the two roads under test.
    ConsoleReply expected = run_console_command(*std::make_unique<QuestConsole>(db), "/enable 3");
    ASSERT_TRUE(expected.lua.has_value());
    // The typed road prints the text and hooks the bare body, which becomes chunks[0].
    handle_typed_line(console, s(), "/enable 3", hush, out);
    EXPECT_EQ(out.str(), expected.text + "\n");
    // The console road prints a header naming the line, then the text, and hooks the wrapped
    // reply, which becomes chunks[1].
    handle_console_line(console, s(), "/enable 3", out);
    EXPECT_EQ(out.str(), expected.text + "\n-- the game's console asked: /enable 3\n" + expected.text + "\n");
    std::vector<std::string> chunks = hook_chunks();
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0], *expected.lua);
    EXPECT_EQ(chunks[1], wrap_lua_for_game(expected));
    EXPECT_TRUE(chunks[1].starts_with("Wexhollow.Log(\"turning on "));
    EXPECT_TRUE(logged_part("written, " + expected.answer + "; the game runs it"));
    // A command never counts as speech, so hush is never called.
    EXPECT_EQ(hushed, 0);
}

TEST_F(ConsoleRoads, AListIsHookedOnlyAtTheGamesConsoleLabelledByItsText) {
    handle_typed_line(console, s(), "/quests", hush, out);
    EXPECT_EQ(out.str(), console.list("") + "\n");
    // A reply without a Lua body is hooked on the typed road not at all.
    EXPECT_TRUE(hook_chunks().empty());
    out.str("");
    // On the game's console even a blank line gets a hook, so that console always receives an
    // answer; this one is hook 1.
    handle_console_line(console, s(), "", out);
    EXPECT_EQ(out.str(), "-- the game's console asked: \n" + console_help() + "\n");
    handle_console_line(console, s(), "/quests", out);
    std::vector<std::string> chunks = hook_chunks();
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_TRUE(logged("hook 1 written, the answer to ; the game runs it within a second or two"));
    EXPECT_TRUE(logged("hook 2 written, the answer to /quests; the game runs it within a second or two"));
    EXPECT_TRUE(chunks[0].ends_with("return \"answered\"\n"));

    test::LuaStubGame lua;
    std::string logs;
    for (const auto& line : split_lines(console_help())) logs += "Log " + lua_str(line) + "\n";
    lua.add(chunks[0], logs + "return " + lua_str("answered") + "\n");
    logs.clear();
    for (const auto& line : split_lines(console.list("")))
        if (!line.empty()) logs += "Log " + lua_str(line) + "\n";
    lua.add(chunks[1], logs + "return " + lua_str("answered") + "\n");
    lua.run_all();
}

TEST_F(ConsoleRoads, ATypedLineIsThePlayersOnlyInAConversation) {
    // With no conversation open the line is refused with a notice, and hush stays at zero.
    handle_typed_line(console, s(), "hello there", hush, out);
    EXPECT_EQ(out.str(), "-- nobody is listening; walk up to someone and talk to them\n");
    EXPECT_EQ(hushed, 0);
    open_with(test::plain_persona("Ada", "Good day."));
    llm.say("Hello yourself.");
    out.str("");
    handle_typed_line(console, s(), "hello there", hush, out);
    mod.play();
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(hushed, 1);
    ASSERT_EQ(llm.calls.size(), 1u);
    EXPECT_EQ(llm.calls[0].messages.back().content, "hello there");
    bool said = false;
    // The 11 matches the length of "hello there".
    for (const auto& t : turns()) said = said || t.find("@said 11:hello there") != std::string::npos;
    EXPECT_TRUE(said) << mod.transcript();
}

TEST_F(ConsoleRoads, TheGoToBodyAndTheSwitchBodyRunInTheGame) {
    test::LuaStubGame lua;
    ConsoleReply go = run_console_command(console, "/goto 1");
    ASSERT_TRUE(go.lua.has_value());
    std::string logs = "Log " + lua_str(go.text) + "\n";
    // "/goto 1" targets quests[0], so N counts from one.
    lua.add(wrap_lua_for_game(go), logs + "Teleport " + lua_str(console.quests[0].giver_soul) + " " +
                                       lua_str(console.quests[0].giver_name) + " {" + "" + "}\nSendInfoText " +
                                       lua_str("nil") + " b:true nil n:5\nreturn nil\n");
    ConsoleReply on = run_console_command(console, "/enable 1");
    std::string ids;
    // "/enable 1" switches every quest of the first quest's story, and the stub reports three
    // changed.
    for (size_t k : console.story_of(0)) ids += (ids.empty() ? "" : ",") + lua_str(console.quests[k].quest_id);
    lua.add(wrap_lua_for_game(on), "Log " + lua_str(on.text) + "\nQuestSwitch {" + ids + "} b:true\nSendInfoText " +
                                       lua_str("quests on: 3 changed") + " b:true nil n:5\nreturn " +
                                       lua_str("quests on: 3 changed") + "\n");
    lua.run_all();
}

}  // namespace
}  // namespace wexhollow
