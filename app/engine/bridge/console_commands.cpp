/*
 * Handles slash commands typed on standard input or at the game's console. A line is split on
 * white space and its first word is lower-cased and looked up among the aliases. QuestConsole or
 * switch_quests then produces a ConsoleReply. A typed line prints the reply's text and sends its
 * Lua as a hook. A console line first wraps the reply in a Lua chunk that logs each line and
 * returns an answer. A typed line that is no command goes to the open session as the player's
 * speech.
 */
#include "engine/bridge/console_commands.hpp"

#include <cctype>

#include "engine/bridge/lua_chunks.hpp"
#include "engine/session/session.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {

namespace {

// The cast keeps bytes above 127 from reaching isspace as negative values.
bool space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

bool is_console_command(std::string_view line) {
    size_t i = 0;
    while (i < line.size() && space(line[i])) ++i;
    return i < line.size() && line[i] == '/';
}

std::vector<std::string> split_command_words(std::string_view line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && space(line[i])) ++i;
        size_t start = i;
        while (i < line.size() && !space(line[i])) ++i;
        // Runs of white space make no empty words: "  /goto   3 " gives "/goto" and "3".
        if (i > start) words.emplace_back(line.substr(start, i - start));
    }
    return words;
}

std::string console_help() {
    return "commands:\n"
           "  /quests [word]        the quests dealt, numbered; with a word, only the rows that mention it\n"
           "  /goto N               put Henry beside the giver of quest N (the game must be in -devmode)\n"
           "  /goto N target        ... beside the other party instead: the holder, the one to be seen\n"
           "  /enable N|word|all    turn quest N on: N is /quests' number, a word is part of a title;\n"
           "                        the rest of its story (the quests linked to it) goes with it\n"
           "  /disable N|word|all   turn it off: its giver does not offer it and has no marker for it\n"
           "  /help                 this\n"
           "  /quit                 stop the app (here only)\n"
           "the first five work at the game's own console (~) too, once a save is loaded;\n"
           "anything else typed here is what Henry says to whoever he is talking to.";
}

ConsoleReply run_console_command(QuestConsole& console, std::string_view line) {
    ConsoleReply reply;
    std::vector<std::string> words = split_command_words(line);
    // A line with no words, such as a blank console line, is answered with the help.
    if (words.empty()) {
        reply.text = console_help();
        return reply;
    }
    std::string command = to_lower(words[0]);
    if (command == "/quests" || command == "/q" || command == "/list") {
        std::string filter;
        // The filter words are joined by single spaces: "/q old  mill" filters on "old mill".
        for (size_t i = 1; i < words.size(); ++i) filter += (i > 1 ? " " : "") + words[i];
        reply.text = console.list(filter);
    } else if (command == "/goto" || command == "/g" || command == "/go") {
        reply = console.go_to(words);
    } else if (command == "/enable" || command == "/on") {
        reply = switch_quests(console, words, true);
    } else if (command == "/disable" || command == "/off") {
        reply = switch_quests(console, words, false);
    } else if (command == "/help" || command == "/?") {
        reply.text = console_help();
    } else {
        reply.text = "\"" + words[0] + "\" is not a command.\n" + console_help();
    }
    return reply;
}

std::string wrap_lua_for_game(const ConsoleReply& reply) {
    std::string chunk;
    std::string_view text = reply.text;
    size_t start = 0;
    // Allowing start to equal the size takes a last line that has no final line feed. For "a\nb",
    // "a" ends at 1 and "b" ends at 3, then start becomes 4 and the loop stops. An empty piece
    // writes no call.
    while (start <= text.size()) {
        size_t end = std::min(text.find('\n', start), text.size());
        if (end > start) chunk += "Wexhollow.Log(" + lua_quote(text.substr(start, end - start)) + ")\n";
        start = end + 1;
    }
    if (reply.lua) {
        // The reply's Lua runs inside a function so its return value lands in said. SendInfoText
        // sits in pcall so that a failure to show the text does not keep the chunk from returning
        // said.
        chunk += "local said = (function()\n" + *reply.lua + "\nend)()\n";
        chunk += "pcall(function() Game.SendInfoText(tostring(said), true, nil, 5) end)\n";
        chunk += "return said\n";
    } else {
        // Without Lua, the chunk returns the answer, or "answered" when the answer is empty.
        chunk += "return " + lua_quote(reply.answer.empty() ? "answered" : reply.answer) + "\n";
    }
    return chunk;
}

void handle_typed_line(QuestConsole& console, Session& session, std::string_view line,
                       const std::function<void()>& hush, std::ostream& out) {
    if (is_console_command(line)) {
        ConsoleReply reply = run_console_command(console, line);
        out << reply.text << '\n' << std::flush;
        // Only the reply's own Lua is sent, unwrapped; its text has already been printed to out.
        if (reply.lua) session.send_hook(*reply.lua, reply.answer);
        return;
    }
    if (session.open) {
        // When a hush callback is given, it runs before the line is taken.
        if (hush) hush();
        session.take_player_line(line, false);
        return;
    }
    out << "-- nobody is listening; walk up to someone and talk to them\n" << std::flush;
}

void handle_console_line(QuestConsole& console, Session& session, std::string_view text, std::ostream& out) {
    out << "-- the game's console asked: " << text << '\n';
    ConsoleReply reply = run_console_command(console, text);
    out << reply.text << '\n' << std::flush;
    // A hook is sent even when the reply has no Lua, so the game's console always gets a return
    // value.
    session.send_hook(wrap_lua_for_game(reply),
                      reply.answer.empty() ? "the answer to " + std::string(text) : reply.answer);
}

}  // namespace wexhollow
