/*
 * Reads save text made of "BRIDGE" lines into a SoulRecord. There are three kinds of line: a state
 * line of key=value fields, memory lines that each carry one entry, and known lines that list
 * keys. read_soul_record walks the text line by line. Each state line replaces the whole record,
 * and memory and known lines are kept only when their npc matches the current record's, so a
 * soul's state line must come before its other lines. Numbers go through leading_digits, or
 * through number_or_unknown, where -1.0 stands for unknown.
 */
#include "engine/errands/soul_record.hpp"

#include <algorithm>
#include <cstdlib>

#include "engine/line_fields.hpp"

namespace wexhollow {

namespace {

// Each marker ends in "npc=", so a line without it is rejected. The state and memory parsers keep
// the text from "npc=" on so split_fields reads npc as an ordinary field, while the known parser
// skips the whole marker so the name is the first word.
constexpr std::string_view kStateMarker = "BRIDGE state npc=";
constexpr std::string_view kMemoryMarker = "BRIDGE memory npc=";
constexpr std::string_view kKnownMarker = "BRIDGE known npc=";

// The text from `keep_from` bytes into the marker's first occurrence to the
// end of the line, less one carriage return at the end; nothing without it.
std::optional<std::string_view> marked_text(std::string_view line, std::string_view marker, size_t keep_from) {
    // A line shorter than the marker cannot hold it, so find is skipped.
    if (line.size() < marker.size()) return std::nullopt;
    size_t at = line.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view text = line.substr(at + keep_from);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return text;
}

// When a key repeats, the first occurrence wins. The pointer aims into `split` and is valid only
// while `split` lives.
const std::string* first_value(const SplitFields& split, std::string_view key) {
    for (const auto& [k, v] : split.fields)
        if (k == key) return &v;
    return nullptr;
}

// A missing key and a key written without '=' both give an empty view.
std::string_view value_of(const SplitFields& split, std::string_view key) {
    const std::string* v = first_value(split, key);
    return v ? std::string_view(*v) : std::string_view();
}

// Each item has the form id:<state letter><letters>/<how>~<number>. For example, "q7:afg/lied~2.5"
// gives state accepted, number 2.5, how "lied" and letters "fg". Items with an empty id, nothing
// after the colon, or an unknown state letter are skipped.
void read_quests(std::string_view list, SoulRecord& record) {
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string_view item = list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // With no comma left, start is moved past the end to stop the loop. The `<=` test still
        // lets an empty last item through, and it is then skipped.
        start = comma == std::string_view::npos ? list.size() + 1 : comma + 1;
        size_t colon = item.find(':');
        if (colon == std::string_view::npos || colon == 0 || colon + 1 >= item.size()) continue;
        std::string id(item.substr(0, colon));
        const char* state = nullptr;
        switch (item[colon + 1]) {
            case 'd': state = "done"; break;
            case 'h': state = "handed"; break;
            case 'a': state = "accepted"; break;
            default: continue;
        }
        record.quest_states.emplace_back(id, state);
        std::string_view rest = item.substr(colon + 2);
        size_t tilde = rest.find('~');
        if (tilde != std::string_view::npos) {
            std::string number(rest.substr(tilde + 1));
            // atof gives 0 for text it cannot read, so "~x" stores 0 rather than -1.
            if (!number.empty()) record.quest_numbers.emplace_back(id, std::atof(number.c_str()));
            rest = rest.substr(0, tilde);
        }
        if (rest.empty()) continue;
        size_t slash = rest.find('/');
        if (slash != std::string_view::npos) {
            std::string_view how = rest.substr(slash + 1);
            if (!how.empty()) record.quest_how.emplace_back(id, std::string(how));
            rest = rest.substr(0, slash);
        }
        if (!rest.empty()) record.quest_letters.emplace_back(id, std::string(rest));
    }
}

// Empty items are dropped: "a,,b," gives "a" and "b".
void read_list(std::string_view list, std::vector<std::string>& out) {
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string_view item = list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        start = comma == std::string_view::npos ? list.size() + 1 : comma + 1;
        if (!item.empty()) out.emplace_back(item);
    }
}

}  // namespace

// Fields are split on spaces, and runs of spaces are skipped. A field without '=' is kept with an
// empty value. At the start of a field, `stop_key` ends the splitting, and everything after the
// key, spaces included, becomes the tail. For example, "npc=ann 3/9 k=said s=hi there" with "s="
// gives npc, 3/9, k and the tail "hi there".
SplitFields split_fields(std::string_view text, std::string_view stop_key) {
    SplitFields out;
    size_t at = 0;
    while (true) {
        while (at < text.size() && text[at] == ' ') ++at;
        if (at >= text.size()) break;
        std::string_view rest = text.substr(at);
        if (!stop_key.empty() && rest.substr(0, stop_key.size()) == stop_key) {
            out.tail = std::string(rest.substr(stop_key.size()));
            break;
        }
        size_t space = rest.find(' ');
        std::string_view field = rest.substr(0, space);
        at += field.size();
        size_t eq = field.find('=');
        if (eq == std::string_view::npos)
            out.fields.emplace_back(std::string(field), std::string());
        else
            out.fields.emplace_back(std::string(field.substr(0, eq)), std::string(field.substr(eq + 1)));
    }
    return out;
}

int32_t leading_digits(std::string_view value) {
    return read_leading_digits(value).value.value_or(0);
}

// Empty text, "nil", or text with no leading number gives -1.0. Otherwise strtod's value is
// returned, ignoring trailing text, so "12.5x" gives 12.5 and a stored -1 reads the same as
// unknown.
double number_or_unknown(std::string_view value) {
    if (value.empty() || value == "nil") return -1.0;
    std::string copy(value);
    char* end = nullptr;
    double number = std::strtod(copy.c_str(), &end);
    if (end == copy.c_str()) return -1.0;
    return number;
}

// "\\" becomes a backslash, "\n" a newline and "\r" a CR, and "\I" drops its backslash. Any other
// escape, or a lone backslash at the end, is copied unchanged.
std::string unescape_memory_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            char next = text[i + 1];
            if (next == '\\' || next == 'n' || next == 'r' || next == 'I') {
                out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

std::optional<SoulRecord> parse_soul_state(std::string_view line) {
    auto text = marked_text(line, kStateMarker, std::string_view("BRIDGE state ").size());
    if (!text) return std::nullopt;
    SplitFields split = split_fields(*text, {});
    SoulRecord record;
    record.npc = std::string(value_of(split, "npc"));
    if (record.npc.empty()) return std::nullopt;
    record.met = leading_digits(value_of(split, "met"));
    record.first = number_or_unknown(value_of(split, "first"));
    record.last = number_or_unknown(value_of(split, "last"));
    record.rev = leading_digits(value_of(split, "rev"));
    record.entries = leading_digits(value_of(split, "entries"));
    record.quest = std::string(value_of(split, "quest"));
    // The three flags are read only when a current quest is named, and otherwise stay at their
    // defaults.
    if (!record.quest.empty()) {
        record.facts.accepted = value_of(split, "accepted") == "true";
        record.facts.handed = value_of(split, "handed") == "true";
        record.facts.done = value_of(split, "done") == "true";
    }
    if (const std::string* quests = first_value(split, "quests")) read_quests(*quests, record);
    if (const std::string* off = first_value(split, "off")) read_list(*off, record.off);
    for (const auto& [key, value] : split.fields)
        if (key.rfind("stat:", 0) == 0) record.stats.emplace_back(key.substr(5), number_or_unknown(value));
    return record;
}

std::optional<MemoryLine> parse_soul_memory(std::string_view line) {
    auto text = marked_text(line, kMemoryMarker, std::string_view("BRIDGE memory ").size());
    if (!text) return std::nullopt;
    // The stop key "s=" keeps the spoken text, spaces and all, in the tail.
    SplitFields split = split_fields(*text, "s=");
    MemoryLine out;
    out.npc = std::string(value_of(split, "npc"));
    if (out.npc.empty()) return std::nullopt;
    // An "end" field marks the end of the memory and returns before the kind check.
    if (first_value(split, "end")) {
        out.end = true;
        return out;
    }
    // The index/count field is a key containing '/' with no '='; when there are several, the last
    // one wins.
    for (const auto& [key, value] : split.fields) {
        size_t slash = key.find('/');
        if (!value.empty() || slash == std::string::npos) continue;
        out.index = leading_digits(std::string_view(key).substr(0, slash));
        out.count = leading_digits(std::string_view(key).substr(slash + 1));
    }
    out.entry.kind = std::string(value_of(split, "k"));
    // A memory line without a kind is rejected.
    if (out.entry.kind.empty()) return std::nullopt;
    out.entry.time = number_or_unknown(value_of(split, "t"));
    out.entry.text = unescape_memory_text(split.tail);
    return out;
}

std::optional<KnownLine> parse_soul_known(std::string_view line) {
    auto text = marked_text(line, kKnownMarker, kKnownMarker.size());
    if (!text) return std::nullopt;
    KnownLine out;
    size_t start = 0;
    while (start <= text->size()) {
        size_t space = text->find(' ', start);
        std::string_view piece = text->substr(start, space == std::string_view::npos ? std::string_view::npos : space - start);
        start = space == std::string_view::npos ? text->size() + 1 : space + 1;
        if (piece.empty()) continue;
        // The first non-empty word is the npc, and every later word is a known key.
        if (out.npc.empty())
            out.npc = std::string(piece);
        else
            out.items.emplace_back(piece);
    }
    if (out.npc.empty()) return std::nullopt;
    return out;
}

SoulRecord read_soul_record(std::string_view text) {
    SoulRecord record;
    size_t start = 0;
    while (start <= text.size()) {
        size_t lf = text.find('\n', start);
        std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
        start = lf == std::string_view::npos ? text.size() + 1 : lf + 1;
        // A state line is tried first, and each one found replaces everything read before it,
        // memories and known keys included.
        if (auto state = parse_soul_state(line)) {
            record = std::move(*state);
        } else if (auto memory = parse_soul_memory(line)) {
            // A memory line for another soul, or one before any state line, is skipped, because
            // the record's npc is then empty or different.
            if (memory->npc != record.npc) continue;
            if (memory->end)
                record.memory_complete = true;
            else
                record.memories.push_back(std::move(memory->entry));
        } else if (auto known = parse_soul_known(line)) {
            if (known->npc != record.npc) continue;
            for (auto& item : known->items) record.known.push_back(std::move(item));
        }
    }
    return record;
}

// Only an exact match counts, found by a linear scan of `known`.
bool SoulRecord::knows(std::string_view key) const {
    return std::find(known.begin(), known.end(), key) != known.end();
}

}  // namespace wexhollow
