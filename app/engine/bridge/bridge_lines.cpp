/*
 * Classifies one log line as a BridgeEvent by searching it for fixed "BRIDGE ..." markers in a set
 * order, and the first marker that matches decides the kind. Turn lines are tried last, and a line
 * that matches nothing gives kind none. Small helpers cut the text after a marker, build an event
 * of one kind, and split voice, state, switches and turn lines into fields. Soul lines go to the
 * soul record parsers. No state survives a call.
 */
#include "engine/bridge/bridge_lines.hpp"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>

#include "engine/line_fields.hpp"

namespace wexhollow {

namespace {

using Kind = BridgeEvent::Kind;
constexpr size_t npos = std::string_view::npos;

// The trimmed text after the marker's first occurrence; nothing without it.
std::optional<std::string_view> rest_after(std::string_view line, std::string_view marker) {
    size_t at = line.find(marker);
    if (at == npos) return std::nullopt;
    // Only the first occurrence counts, so "x BRIDGE said BRIDGE said hi" leaves "BRIDGE said hi"
    // as the rest.
    return trim_view(line.substr(at + marker.size()));
}

bool begins_with(std::string_view text, std::string_view prefix) {
    // substr clamps at the text's size, so a text shorter than the prefix just compares unequal.
    return text.substr(0, prefix.size()) == prefix;
}

BridgeEvent of_kind(Kind kind) {
    BridgeEvent e;
    e.kind = kind;
    return e;
}

BridgeEvent voice_event(std::string_view rest) {
    size_t space = rest.find(' ');
    // A voice line needs a word and then text: "calm hello" gives word "calm" and text "hello". A
    // lone word gives kind none.
    if (space == npos) return {};
    BridgeEvent e = of_kind(Kind::voice);
    e.word = std::string(rest.substr(0, space));
    std::string_view remainder = trim_view(rest.substr(space + 1));
    if (begins_with(remainder, "soul=")) {
        // Searching from 5 skips "soul=": "soul=Hans hi" gives npc "Hans". A soul value with
        // nothing after it makes the whole line no event.
        size_t end = remainder.find(' ', 5);
        if (end == npos) return {};
        e.npc = std::string(remainder.substr(5, end - 5));
        remainder = trim_view(remainder.substr(end + 1));
    }
    if (remainder.empty()) return {};
    e.text = std::string(remainder);
    return e;
}

BridgeEvent state_line_event(Kind kind, std::string_view line) {
    BridgeEvent e = of_kind(kind);
    e.npc = field_value(line, "npc=");
    e.doing = field_value(line, "doing=");
    e.approach = approach_from_state_line(line);
    return e;
}

BridgeEvent switches_event(std::string_view line, size_t marker_at) {
    BridgeEvent e = of_kind(Kind::switches);
    std::string_view from = line.substr(marker_at);
    size_t off = from.find("off=");
    if (off != npos) {
        std::string_view value = from.substr(off + 4);
        // The value runs to the next space; with none, find gives npos and substr takes the rest.
        e.text = std::string(trim_view(value.substr(0, value.find(' '))));
    }
    std::string all = field_value(from, "all=");
    // Any value but "1" or "0" leaves all unset.
    if (all == "1") e.all = true;
    else if (all == "0") e.all = false;
    return e;
}

BridgeEvent turn_event(std::string_view line) {
    Kind kind = Kind::none;
    auto rest = rest_after(line, "BRIDGE played turn=");
    if (rest) {
        kind = Kind::played_turn;
    } else if ((rest = rest_after(line, "BRIDGE skipped turn="))) {
        kind = Kind::skipped_turn;
    } else {
        return {};
    }
    LeadingDigits digits = read_leading_digits(*rest);
    if (digits.count == 0 || !digits.value) return {};
    // A played turn must be 1 or more, while a skipped turn may be 0.
    if (*digits.value == 0 && kind == Kind::played_turn) return {};
    BridgeEvent e = of_kind(kind);
    e.number = *digits.value;
    return e;
}

}  // namespace

std::string_view trim_spaces(std::string_view text) { return trim_view(text); }

PickedRow parse_pick(std::string_view line) {
    constexpr std::string_view marker = "BRIDGE picked ";
    PickedRow row;
    if (line.size() < marker.size()) return row;
    size_t at = line.find(marker);
    // The pick must be the line's first "BRIDGE ", so a pick quoted inside another bridge line is
    // refused.
    if (at == npos || line.find("BRIDGE ") != at) return row;
    std::string_view rest = trim_spaces(line.substr(at + marker.size()));
    size_t space = rest.find(' ');
    std::string word(rest.substr(0, space));
    char* end = nullptr;
    // strtoll sets errno only on error, so it is cleared first for the ERANGE test to mean this
    // call.
    errno = 0;
    long long number = std::strtoll(word.c_str(), &end, 10);
    // No digits, "0" or "-3" (below 1), and "3000000000" (above int32) are all refused before the
    // cast below.
    if (end == word.c_str() || errno == ERANGE || number < 1 || number > std::numeric_limits<int32_t>::max())
        return row;
    std::string_view left = space == npos ? std::string_view() : trim_spaces(rest.substr(space));
    // "2 sword -- a blade" gives key "sword" and text "a blade". Without " -- ", the key is only
    // the next word and the text stays empty.
    size_t dashes = left.size() >= 4 ? left.find(" -- ") : npos;
    if (dashes != npos) {
        row.key = std::string(trim_spaces(left.substr(0, dashes)));
        row.text = std::string(trim_spaces(left.substr(dashes + 4)));
    } else {
        row.key = std::string(left.substr(0, left.find(' ')));
    }
    row.number = static_cast<int32_t>(number);
    row.valid = true;
    return row;
}

BridgeEvent parse_bridge_line(std::string_view line) {
    // A pick is tried first, so its text may quote any other marker without changing the kind.
    if (PickedRow pick = parse_pick(line); pick.valid) {
        BridgeEvent e = of_kind(Kind::picked);
        e.number = pick.number;
        e.word = std::move(pick.key);
        e.text = std::move(pick.text);
        return e;
    }

    size_t voice_at = line.find("BRIDGE voice ");
    size_t said_at = line.find("BRIDGE said ");
    // Whichever of voice and said comes first on the line wins. The dereferences hold because the
    // same marker was just found.
    if (voice_at != npos && (said_at == npos || said_at > voice_at)) return voice_event(*rest_after(line, "BRIDGE voice "));
    if (said_at != npos) {
        std::string_view rest = *rest_after(line, "BRIDGE said ");
        if (rest.empty()) return {};
        BridgeEvent e = of_kind(Kind::said);
        e.text = std::string(rest);
        return e;
    }

    if (line.find("BRIDGE look npc=") != npos) return state_line_event(Kind::look, line);
    if (line.find("BRIDGE begin") != npos) return state_line_event(Kind::begin, line);
    if (line.find("BRIDGE left") != npos) return of_kind(Kind::left);
    if (line.find("BRIDGE skipped line") != npos) return of_kind(Kind::skipped_line);
    if (line.find("BRIDGE talk over") != npos) return of_kind(Kind::talk_over);
    if (auto rest = rest_after(line, "BRIDGE say start")) {
        BridgeEvent e = of_kind(Kind::say_start);
        // Any rest other than exactly "typed", including nothing, counts as voice.
        e.text = *rest == "typed" ? "typed" : "voice";
        return e;
    }
    if (auto rest = rest_after(line, "BRIDGE say stop")) {
        BridgeEvent e = of_kind(Kind::say_stop);
        std::string_view text = *rest;
        // An optional "--" before the reason is dropped: "BRIDGE say stop -- done" gives "done".
        if (begins_with(text, "--")) text = trim_view(text.substr(2));
        e.text = std::string(text);
        return e;
    }
    if (auto rest = rest_after(line, "BRIDGE hook ")) {
        LeadingDigits digits = read_leading_digits(*rest);
        // A hook number must be 1 or more; otherwise the line falls through to the later checks
        // instead of returning.
        if (digits.count > 0 && digits.value && *digits.value > 0) {
            BridgeEvent e = of_kind(Kind::hook_ran);
            e.number = *digits.value;
            e.text = std::string(trim_view(rest->substr(digits.count)));
            return e;
        }
    }
    if (auto rest = rest_after(line, "BRIDGE sfx "); rest && !rest->empty()) {
        BridgeEvent e = of_kind(Kind::sfx);
        size_t space = rest->find(' ');
        e.word = std::string(rest->substr(0, space));
        if (space != npos) e.text = std::string(trim_view(rest->substr(space + 1)));
        return e;
    }
    if (size_t at = line.find("BRIDGE switches"); at != npos) return switches_event(line, at);
    // "console line " is tested before "console ", which it also contains.
    if (auto rest = rest_after(line, "BRIDGE console line ")) {
        BridgeEvent e = of_kind(Kind::console_line);
        e.text = std::string(*rest);
        return e;
    }
    if (auto rest = rest_after(line, "BRIDGE console ")) {
        BridgeEvent e = of_kind(Kind::console);
        e.text = std::string(*rest);
        return e;
    }
    if (line.find("CSystem::Quit invoked") != npos) return of_kind(Kind::game_quit);

    // The soul parsers run only after every marker above has missed.
    if (auto soul = parse_soul_state(line)) {
        BridgeEvent e = of_kind(Kind::soul_state);
        e.npc = soul->npc;
        e.soul = std::move(*soul);
        return e;
    }
    if (auto memory = parse_soul_memory(line)) {
        BridgeEvent e = of_kind(Kind::soul_memory);
        e.npc = memory->npc;
        e.memory = std::move(*memory);
        return e;
    }
    if (auto known = parse_soul_known(line)) {
        BridgeEvent e = of_kind(Kind::soul_known);
        e.npc = known->npc;
        e.known = std::move(*known);
        return e;
    }

    for (std::string_view marker : {"BRIDGE state loaded", "BRIDGE state reset"}) {
        size_t at = line.find(marker);
        if (at == npos) continue;
        BridgeEvent e = of_kind(Kind::state_marker);
        // The text keeps the word after "BRIDGE state ", so it begins with "loaded" or "reset".
        e.text = std::string(trim_view(line.substr(at + std::string_view("BRIDGE state ").size())));
        return e;
    }

    if (auto rest = rest_after(line, "BRIDGE guard_present ")) {
        if (begins_with(*rest, "reset")) {
            BridgeEvent e = of_kind(Kind::guard_present);
            e.word = "reset";
            e.npc = field_value(*rest, "loc=");
            return e;
        }
        if (begins_with(*rest, "add ") || begins_with(*rest, "out ")) {
            BridgeEvent e = of_kind(Kind::guard_present);
            // The first three bytes are "add" or "out", and everything after the space is the
            // text.
            e.word = std::string(rest->substr(0, 3));
            e.text = std::string(trim_view(rest->substr(4)));
            return e;
        }
    }
    if (auto rest = rest_after(line, "BRIDGE nearby ")) {
        if (begins_with(*rest, "reset")) {
            BridgeEvent e = of_kind(Kind::nearby);
            e.word = "reset";
            e.npc = field_value(*rest, "npc=");
            return e;
        }
        if (begins_with(*rest, "add ")) {
            BridgeEvent e = of_kind(Kind::nearby);
            e.word = "add";
            e.npc = field_value(*rest, "npc=");
            size_t key = rest->find("npc=");
            // The text is what follows the npc= value, found at the first space after "npc="; with
            // no such space there is no text.
            size_t space = key == npos ? npos : rest->find(' ', key);
            if (space != npos) e.text = std::string(trim_view(rest->substr(space + 1)));
            return e;
        }
    }

    // A line that matches none of the markers ends here, where it becomes a turn event or kind
    // none.
    return turn_event(line);
}

}  // namespace wexhollow
