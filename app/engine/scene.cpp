/*
 * Turns a game's state line into an Approach, turns a --quest-state list into QuestFacts, and
 * overlays given facts on current ones. approach_from_state_line reads each key through the field
 * helpers. Keys such as " spc=" carry a leading space that keeps them distinct from the tail of "
 * nspc=". parse_quest_state splits on commas and applies each item, throwing with the full usage
 * text on the first empty or unknown one. merge_given_facts only adds marks, except for the
 * accepted, handed and done group, which it replaces as a whole.
 */
#include "engine/scene.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "engine/line_fields.hpp"

namespace wexhollow {

namespace {

constexpr double kInt32Max = std::numeric_limits<int32_t>::max();

// A count of the state line: -1 below 0 (absent included) or beyond 32 bits,
// otherwise truncated toward zero.
int32_t count_field(std::string_view line, std::string_view key) {
    double value = field_number(line, key);
    // The negated test also rejects NaN. For example, 3.9 gives 3 and 3e10 gives -1.
    if (!(value >= 0.0) || value > kInt32Max) return -1;
    return static_cast<int32_t>(value);
}

void read_at(const std::string& value, Approach& a) {
    // The value is "x,y", such as "12.5,-3", which gives x 12.5 and y -3. Without a comma the
    // position is left unset.
    size_t comma = value.find(',');
    if (comma == std::string::npos) return;
    const char* text = value.c_str();
    char* end = nullptr;
    double x = std::strtod(text, &end);
    // The first number must be non-empty and end exactly at the comma.
    if (end != text + comma || comma == 0) return;
    const char* second = text + comma + 1;
    double y = std::strtod(second, &end);
    // The second number must run to the end, so "1,2z" is rejected. Nothing is stored until both
    // parse, so a half-valid pair sets neither coordinate.
    if (end == second || end != text + value.size()) return;
    a.at_x = x;
    a.at_y = y;
}

void read_holding(const std::string& value, Approach& a) {
    size_t start = 0;
    // Looping while start <= size visits a trailing empty piece. For "sword:1,,bread:3" the pieces
    // are "sword:1", "" and "bread:3", which yield sword 1 and bread 3.
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        std::string piece = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        start = comma == std::string::npos ? value.size() + 1 : comma + 1;
        if (piece.empty()) continue;
        size_t colon = piece.find(':');
        // A piece with no colon or an empty name is skipped.
        if (colon == std::string::npos || colon == 0) continue;
        const char* count_text = piece.c_str() + colon + 1;
        char* end = nullptr;
        errno = 0;
        // strtoll stops at the first character that is not a digit, so "a:5x" still counts 5; only
        // a piece with no number at all is skipped.
        long long count = std::strtoll(count_text, &end, 10);
        if (end == count_text) continue;
        // A count outside 32 bits is skipped, not clamped.
        if (errno == ERANGE || count > std::numeric_limits<int32_t>::max() ||
            count < std::numeric_limits<int32_t>::min())
            continue;
        a.holding.push_back({piece.substr(0, colon), static_cast<int32_t>(count)});
    }
}

}  // namespace

Approach approach_from_state_line(std::string_view line) {
    Approach a;
    a.charisma = field_number(line, "rch=");
    a.blood = field_number(line, "bld=");
    a.dirt = field_number(line, "drt=");
    a.drink = field_number(line, "dru=");
    a.health = field_number(line, "hp=");
    a.hour = field_number(line, "hour=");
    a.rain = field_number(line, "rain=");
    a.armed = field_flag(line, "drawn=");
    a.asleep = field_flag(line, "asleep=");
    a.chatting = field_flag(line, "chatting=");
    a.spc = count_field(line, " spc=");
    a.nspc = count_field(line, " nspc=");
    a.have = count_field(line, "have=");
    double pray = field_number(line, " pray=");
    // Only the sign of pray is kept: any negative gives -1, any positive gives 1, and zero or NaN
    // gives 0.
    a.pray = pray < 0.0 ? -1 : (pray > 0.0 ? 1 : 0);
    a.alms = field_value(line, " alms=");
    a.quest_set = field_value(line, " qset=");
    a.lead = field_value(line, " lead=");
    a.mode = field_value(line, " mode=");
    a.location = field_value(line, " loc=");
    read_at(field_value(line, " at="), a);
    std::string in = field_value(line, " in=");
    // Any value other than "true" or "false" leaves indoors at its default.
    if (in == "true") a.indoors = 1;
    else if (in == "false") a.indoors = 0;
    read_holding(field_value(line, " holding="), a);
    return a;
}

namespace {

const char* const kQuestStateMessage =
    "--quest-state takes none, accepted, handed, done, broker, apologised, refused, seen, "
    "beaten, prayed, left, heard, looted, cursed, directed, ambushed, cowed, arranged, "
    "fallen, dead, checked, onward, keepsake, rebuffed, told_rebuffed, named, letin, keyed, "
    "denounced, abandoned, unlearned, how:<how> or wrote:<digits>, joined by commas";

// Applies one item; false when it is no item of the list.
bool apply_item(QuestFacts& f, std::string_view item) {
    // "how:" may carry an empty value. "wrote:" also marks the quest accepted.
    if (item.substr(0, 4) == "how:") {
        f.how = std::string(item.substr(4));
        return true;
    }
    if (item.substr(0, 6) == "wrote:") {
        f.wrote = std::string(item.substr(6));
        f.accepted = true;
        return true;
    }
    // Most items imply the quest was accepted; the branches below that clear this flag do not.
    bool sets_accepted = true;
    if (item == "none") {
        sets_accepted = false;
    } else if (item == "accepted") {
    } else if (item == "handed") {
        f.handed = true;
        sets_accepted = false;
    } else if (item == "done") {
        f.done = true;
    } else if (item == "broker") {
        f.broker = true;
        sets_accepted = false;
    } else if (item == "apologised") {
        f.broker = f.apologised = true;
        sets_accepted = false;
    } else if (item == "refused") {
        f.broker = f.refused = true;
        sets_accepted = false;
    } else if (item == "seen") {
        f.seen = true;
    } else if (item == "gone") {
        f.done = f.seen = f.gone = true;
    } else if (item == "wed") {
        f.wed = true;
    } else if (item == "beaten") {
        f.beaten = true;
    } else if (item == "prayed") {
        f.prayed = true;
    } else if (item == "left") {
        f.left = true;
    } else if (item == "heard") {
        f.left = f.heard = true;
    } else if (item == "looted") {
        f.looted = true;
    } else if (item == "cursed") {
        f.cursed = true;
    } else if (item == "directed") {
        f.directed = true;
    } else if (item == "ambushed") {
        f.directed = f.ambushed = true;
    } else if (item == "cowed") {
        f.ambushed = f.cowed = true;
    } else if (item == "arranged") {
        f.handed = f.arranged = true;
    } else if (item == "fallen") {
        // "fallen" implies handed, arranged and dead as well.
        f.handed = f.arranged = f.fallen = f.dead = true;
    } else if (item == "dead") {
        f.dead = true;
    } else if (item == "checked") {
        // Each "checked" adds one, so "checked,checked" gives 2.
        ++f.checked;
    } else if (item == "onward") {
        f.handed = f.onward = true;
    } else if (item == "pleaded") {
        f.handed = f.pleaded = true;
    } else if (item == "keepsake") {
        f.keepsake = true;
    } else if (item == "rebuffed") {
        f.rebuffed = true;
    } else if (item == "told_rebuffed") {
        f.rebuffed = f.told_rebuffed = true;
    } else if (item == "named") {
        f.rebuffed = f.named = true;
    } else if (item == "letin") {
        f.rebuffed = f.named = f.letin = true;
    } else if (item == "keyed") {
        f.rebuffed = f.named = f.keyed = true;
    } else if (item == "denounced") {
        f.seen = f.denounced = true;
        // Items apply left to right, so "how:x,denounced" ends with how "denounced", while
        // "denounced,how:x" ends with "x".
        f.how = "denounced";
    } else if (item == "abandoned") {
        f.done = true;
        f.how = "abandoned";
    } else if (item == "unlearned") {
        f.unlearned = true;
        sets_accepted = false;
    } else {
        return false;
    }
    if (sets_accepted) f.accepted = true;
    return true;
}

}  // namespace

QuestFacts parse_quest_state(std::string_view list) {
    QuestFacts facts;
    std::string_view rest = list;
    // An empty list gives default facts. A trailing comma ends the loop without an empty item, but
    // a leading or doubled comma throws.
    while (!rest.empty()) {
        size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        if (item.empty() || !apply_item(facts, item)) throw std::invalid_argument(kQuestStateMessage);
    }
    return facts;
}

void merge_given_facts(QuestFacts& c, const QuestFacts& g) {
    // The three are copied together when any is given: given only handed leaves accepted and done
    // false. This also clears void_.
    if (g.accepted || g.handed || g.done) {
        c.accepted = g.accepted;
        c.handed = g.handed;
        c.done = g.done;
        c.void_ = false;
    }
    // A given have below 0 leaves the current count.
    if (g.have >= 0) c.have = g.have;
    bool QuestFacts::*const marks[] = {
        &QuestFacts::broker, &QuestFacts::apologised, &QuestFacts::refused, &QuestFacts::seen,
        &QuestFacts::gone, &QuestFacts::wed, &QuestFacts::beaten, &QuestFacts::dead,
        &QuestFacts::prayed, &QuestFacts::left, &QuestFacts::heard, &QuestFacts::looted,
        &QuestFacts::cursed, &QuestFacts::directed, &QuestFacts::ambushed, &QuestFacts::cowed,
        &QuestFacts::onward, &QuestFacts::arranged, &QuestFacts::fallen, &QuestFacts::pleaded,
        &QuestFacts::keepsake, &QuestFacts::rebuffed, &QuestFacts::told_rebuffed,
        &QuestFacts::named, &QuestFacts::letin, &QuestFacts::keyed, &QuestFacts::warned,
        &QuestFacts::door, &QuestFacts::denounced, &QuestFacts::unlearned,
    };
    // Marks only turn on; a false given mark never clears a current one.
    for (auto mark : marks)
        if (g.*mark) c.*mark = true;
    // checked keeps the larger of the two counts.
    if (g.checked > c.checked) c.checked = g.checked;
    if (!g.how.empty()) c.how = g.how;
    if (!g.wrote.empty()) c.wrote = g.wrote;
}

}  // namespace wexhollow
