/*
 * Builds the text of who-is-where answers and trims the player's request down to the person asked
 * about. strip_request cuts greetings, then one question frame, then trailing place or time words.
 * guard_knowledge and nearness_sentence turn a PersonRecord into instructions and description for
 * the NPC. compass_words supplies the direction part of that description. The locked readers hold
 * the world's lock across both the open check and the query.
 */
#include "engine/director/who_is_where.hpp"

#include <array>
#include <cmath>
#include <unordered_set>

#include "engine/director/director_records.hpp"
#include "engine/director/name_matching.hpp"
#include "engine/line_fields.hpp"
#include "engine/session/session.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {

namespace {

// Each entry keeps its trailing space, so only a whole word followed by more text matches.
constexpr std::array<std::string_view, 13> request_greetings = {
    "hey ", "hello ", "good day ", "excuse me ", "pardon me ", "listen ", "say ",
    "tell me ", "pray tell ", "by chance ", "friend ", "master ", "mistress "};

// Longer frames come before the shorter ones they begin with, such as "do you know of " before "do
// you know ".
constexpr std::array<std::string_view, 32> request_frames = {
    "what do you know about ", "what do you know of ", "what can you tell me about ", "can you tell me about ",
    "could you tell me about ", "do you know anything about ", "do you know anyone named ",
    "do you know anyone called ", "do you know a man named ", "do you know a woman named ",
    "do you know a fellow named ", "do you know of ", "do you know ", "know anything about ", "know of ",
    "tell me about ", "have you ever met ", "have you met ", "ever met ", "have you heard anything about ",
    "have you heard of ", "heard of ", "have you seen ", "seen ", "who is this ", "who's this ", "who is ",
    "who's ", "what about ", "how about ", "and what of ", "what of "};

// Each ending keeps its leading space, and " around here" comes before " here" and " around".
constexpr std::array<std::string_view, 14> request_endings = {
    " around here", " in this tavern", " in the tavern", " at the tavern", " in here", " in this town", " in town",
    " here", " lately", " today", " tonight", " before", " by chance", " around"};

constexpr std::string_view dont_deny = " \u2014 do not say you do not know them.";

}  // namespace

// For example, "hello friend do you know of hans around here" loses "hello " and "friend ", then
// the frame "do you know of ", then " around here". The result is "hans", with framed set true.
std::string strip_request(std::string_view line, bool& framed) {
    framed = false;
    std::string s = trim_marks(line);
    // "tell me about " is a frame, not the greeting "tell me ".
    while (!s.empty() && !to_lower(s).starts_with("tell me about ") && cut_opening(s, request_greetings)) {
    }
    // A line with no frame returns empty with framed still false, even if greetings were cut.
    if (s.empty() || !cut_opening(s, request_frames)) return {};
    framed = true;
    while (!s.empty() && cut_ending(s, request_endings)) {
    }
    return s;
}

std::string guard_knowledge(const PersonRecord& person, std::string_view guard_place) {
    const std::string& n = person.full_name;
    // A guard's place comes before every other case, so a guard claims to know everyone there.
    if (!guard_place.empty()) {
        std::string place(guard_place);
        return "As a guard here in " + place + ", you know everyone currently in " + place + ", including " + n +
               std::string(dont_deny);
    }
    if (person.here)
        return "You know " + n + " \u2014 they are right nearby here right now, so do not say you do not know them.";
    // A reason is only used for degree above 1. The three local reasons read "know ... from"; any
    // other reason reads "know of ... through".
    if (person.degree > 1 && !person.reason.empty()) {
        const std::string& via = person.reason;
        if (via == "the tavern" || via == "around here" || via == "around town")
            return "You know " + n + " from " + via + std::string(dont_deny);
        return "You know of " + n + " through " + via + std::string(dont_deny);
    }
    return "You know " + n + std::string(dont_deny);
}

std::string nearness_sentence(const PersonRecord& person, const LifeFacts& facts, std::string_view guard_place,
                              const Presence* present, const std::vector<RoutineSpot>& schedule) {
    const std::string& n = person.full_name;
    std::string text;
    auto add = [&text](const std::string& part) {
        if (!text.empty()) text += ' ';
        text += part;
    };
    // The "here" sentence only comes first; it is not returned alone.
    if (person.here) add("They are right nearby here right now.");
    bool fact_added = false;
    if (!facts.self_account.empty()) {
        add(n + " says of themselves: \"" + facts.self_account + "\"");
        fact_added = true;
    }
    if (!facts.day.empty()) {
        add(facts.day);
        fact_added = true;
    }
    if (!facts.home.empty()) {
        add(facts.home);
        fact_added = true;
    }
    // An early return happens only when at least one life fact was added. If text holds only the
    // "here" sentence, the trade sentence is still appended after it.
    if (!text.empty() && (fact_added || !person.here)) return text;
    std::string sentence = n;
    const bool has_trade = !person.occupation.empty();
    if (has_trade) sentence += " is a " + person.occupation;
    // A guard's place wins over the person's settlement. nickname_table may turn the settlement
    // into nothing.
    const std::string place = !guard_place.empty() ? std::string(guard_place) : nickname_table(person.settlement);
    // This gives one of four shapes: "N is a smith here in X", "N is here in X", "N is a smith" or
    // "N keeps nearby".
    if (!place.empty())
        sentence += (has_trade ? " here in " : " is here in ") + place;
    else if (!has_trade)
        sentence += " keeps nearby";
    // A direction is added only for a guard's answer with a known position, taken toward the first
    // spot in the schedule.
    if (!guard_place.empty() && present && !schedule.empty()) {
        const std::string c = compass_words(present->x, present->y, schedule.front().x, schedule.front().y);
        if (!c.empty()) sentence += ", " + c;
    }
    add(sentence + ".");
    return text;
}

std::string compass_words(double from_x, double from_y, double to_x, double to_y) {
    // A negative starting coordinate gives no words; the destination is not checked.
    if (from_x < 0 || from_y < 0) return {};
    const double dx = to_x - from_x;
    const double dy = to_y - from_y;
    const double d = std::hypot(dx, dy);
    // Distances under 18 skip the direction entirely.
    if (d < 18) return "right nearby";
    // The angle is in degrees, with 0 pointing east and 90 north. Each 45-degree sector is centred
    // on its compass point.
    const double a = std::atan2(dy, dx) * 57.29577951308232;
    std::string direction;
    if (a >= -22.5 && a < 22.5)
        direction = "to the east";
    else if (a >= 22.5 && a < 67.5)
        direction = "to the northeast";
    else if (a >= 67.5 && a < 112.5)
        direction = "to the north";
    else if (a >= 112.5 && a < 157.5)
        direction = "to the northwest";
    else if (a >= 157.5 || a < -157.5)
        direction = "to the west";
    else if (a < -112.5)
        direction = "to the southwest";
    else if (a < -67.5)
        direction = "to the south";
    else
        direction = "to the southeast";
    // For example, from (10,10) to (10,60) gives dx 0, dy 50, d 50 and an angle of 90, so the
    // result is "just to the north of here". At a distance of 75 or more, "just " is dropped.
    return d < 75 ? "just " + direction + " of here" : direction + " of here";
}

std::string nickname_table(std::string_view settlement) {
    static const std::unordered_set<std::string_view> nicknames = {
        "new buddies", "old buddies", "katerina", "ptacek",       "bohuta", "zizka",
        "racek",       "hanus",       "henry",    "father martin", "certovka", "bohounovice",
        "hermits",     "executioners", "farms",   "fast travel nomads camp"};
    const std::string n = normalise_name(settlement);
    // The listed names, and any settlement whose normalised form is empty, yield empty. Every
    // other settlement comes back as written, not normalised.
    if (n.empty() || nicknames.count(n) != 0) return {};
    return std::string(settlement);
}

std::string first_sentences(std::string_view text, size_t count) {
    std::string t = trim_copy(text);
    if (t.empty() || count == 0) return {};
    size_t found = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        if (c != '.' && c != '!' && c != '?') continue;
        // A mark counts only before white space or at the end. For example, with count 1, "It
        // costs 3.5 groschen. Ask." gives "It costs 3.5 groschen."
        const bool white = i + 1 == t.size() || is_c_space(t[i + 1]);
        if (white && ++found == count) return trim_copy(std::string_view(t).substr(0, i + 1));
    }
    return t;
}

LifeFacts locked_life_facts(WorldDb& world, std::string_view soul) {
    // The lock is held across the open check and the query, so the connection cannot close between
    // them.
    std::lock_guard hold(world.lock_);
    if (!world.is_open() || soul.empty()) return {};
    return world.life_facts(soul);
}

std::vector<RoutineSpot> locked_schedule(WorldDb& world, std::string_view soul) {
    std::lock_guard hold(world.lock_);
    if (!world.is_open() || soul.empty()) return {};
    return world.schedule(soul);
}

}  // namespace wexhollow
