#pragma once
// The commands that begin with "/", typed on the engine's standard input or
// at the game's own console: recognition, the command table, the help text,
// the chunk that answers the game's console, and the two roads a line takes.
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bridge/quest_console.hpp"

namespace wexhollow {

class Session;

// The first byte that is not white space is "/".
bool is_console_command(std::string_view line);
std::vector<std::string> split_command_words(std::string_view line);
std::string console_help();
// Never throws: every wrong input is answered in the reply's text.
ConsoleReply run_console_command(QuestConsole& console, std::string_view line);
// The reply's lines as Wexhollow.Log calls, then its Lua body or its answer.
std::string wrap_lua_for_game(const ConsoleReply& reply);

// A line typed on standard input, neither "/quit" nor empty: a command is run
// and its body sent as a hook; otherwise it is the player's line to the NPC,
// with the voice hushed first.
void handle_typed_line(QuestConsole& console, Session& session, std::string_view line,
                       const std::function<void()>& hush, std::ostream& out = std::cout);
// A line typed at the game's console: always answered with one hook.
void handle_console_line(QuestConsole& console, Session& session, std::string_view text,
                         std::ostream& out = std::cout);

}  // namespace wexhollow
