/*
 * Builds the Lua source the engine hands the game's mod: short calls into the Wexhollow table, a
 * teleport call carrying routine spots, a quest switch that returns a count message, and a warning
 * shown in the game. Every outside string passes through quote, so a soul, name, quest id or heard
 * words cannot end its literal early. lua_quote keeps a carriage return as \013, while
 * quote_text_literal drops it. Coordinates are written in fixed notation with two decimals, and
 * minutes and flags as plain integers and Lua booleans.
 */
#include "engine/bridge/lua_chunks.hpp"

#include <charconv>
#include <cstdio>

namespace wexhollow {

namespace {

// A raw CR or NUL ends a Lua string literal with an error, and other control
// bytes do not survive every editor and loader; three digits always, so a
// digit that follows is not read into the escape.
std::string quote(std::string_view text, bool drop_cr) {
    std::string out;
    // Two bytes for the quotes; each escape makes the string grow past this.
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r' && drop_cr) {
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[5];
            // "%03u" pads to three digits for every byte up to 127, so byte 1 followed by the text
            // "7" gives \0017, which Lua reads as \001 and then 7. Five bytes hold the backslash,
            // three digits and the terminator.
            std::snprintf(escape, sizeof escape, "\\%03u", static_cast<unsigned>(byte));
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

// As printf's "%.2f"; a double in fixed notation needs at most 309 digits
// before the point.
void append_fixed2(std::string& out, double v) {
    char buf[400];
    // Two decimals in fixed notation, so 3.0 gives "3.00" and -0.5 gives "-0.50". The result is
    // appended up to r.ptr, with no terminator needed.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    out.append(buf, r.ptr);
}

}  // namespace

std::string lua_quote(std::string_view text) { return quote(text, false); }

std::string quote_text_literal(std::string_view text) { return quote(text, true); }

std::string teleport_lua(std::string_view soul, std::string_view name, const std::vector<RoutineSpot>& spots) {
    std::string out = "return Wexhollow.Teleport(" + lua_quote(soul) + ", " + lua_quote(name) + ", {";
    for (size_t i = 0; i < spots.size(); ++i) {
        const RoutineSpot& s = spots[i];
        // With one spot of 480, 540, 1.5, 2, 3 the result ends in "{ { 480, 540, 1.50, 2.00, 3.00
        // } })". An empty list ends in "{})".
        out += i == 0 ? " { " : ", { ";
        out += std::to_string(s.start_min) + ", " + std::to_string(s.end_min);
        for (double v : {s.x, s.y, s.z}) {
            out += ", ";
            append_fixed2(out, v);
        }
        out += " }";
    }
    out += spots.empty() ? "})" : " })";
    return out;
}

std::string quest_switch_lua(const std::vector<std::string>& quest_ids, bool on) {
    std::string out = "local n = Wexhollow.QuestSwitch({";
    for (size_t i = 0; i < quest_ids.size(); ++i) {
        out += i == 0 ? " " : ", ";
        out += lua_quote(quest_ids[i]);
    }
    // The chunk is two Lua lines: the switch stores its count in n, and the second line returns it
    // as text, for example "quests off: 3 changed".
    out += std::string(" }, ") + (on ? "true" : "false") + ")\n";
    out += std::string("return \"quests ") + (on ? "on" : "off") + ": \" .. tostring(n) .. \" changed\"";
    return out;
}

std::string quest_all_lua(bool on) { return std::string("Wexhollow.QuestAll(") + (on ? "true" : "false") + ")"; }

std::string spoken_lua(std::string_view who) { return "Wexhollow.Spoken(" + lua_quote(who) + ")"; }

std::string say_heard_lua(std::string_view words, bool done) {
    // Words go through quote_text_literal, so a CR typed into them is dropped instead of escaped.
    return "Wexhollow.SayHeard(" + quote_text_literal(words) + (done ? ", true)" : ", false)");
}

std::string say_deaf_lua() { return "Wexhollow.SayDeaf()"; }

std::string quest_set_warning_lua() {
    return "if Game ~= nil and Game.SendInfoText ~= nil then\n"
           "\tGame.SendInfoText(\"[Wexhollow] The game's mod and the conversation app were built from different "
           "quest data. Errands accepted now will not reach the journal until the mod is made again by its own "
           "generator (not part of this app) and sent again.\", "
           "true, nil, 10)\n"
           "end\n";
}

}  // namespace wexhollow
