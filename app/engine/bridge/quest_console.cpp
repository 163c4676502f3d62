/*
 * Answers the console's quest commands from the quest list, which is read once from the database
 * when the console is built. list prints the quests grouped under settlements with an optional
 * filter, go_to builds a teleport chunk to a quest's giver or other party, and switch_quests
 * builds a quest switch chunk. Quests are numbered from 1 in list order, and /goto, /enable and
 * /disable all take these numbers. switched_off holds no set until take_switches gives it one;
 * only then does the list show on and off, and switch_quests skip quests already in the wished
 * state and record each change. story_of follows after_quest_id in both directions, so a switch
 * covers a whole story.
 */
#include "engine/bridge/quest_console.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "engine/bridge/lua_chunks.hpp"
#include "engine/console.hpp"
#include "engine/line_fields.hpp"
#include "engine/world/sqlite_statement.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {

namespace {

std::string tag_of(size_t i) {
    char tag[32];
    // "%2zu" right-aligns numbers below 100: index 0 gives "[ 1] " and index 11 gives "[12] ".
    std::snprintf(tag, sizeof tag, "[%2zu] ", i + 1);
    return tag;
}

std::string title_or_kind(const QuestListRow& q) { return q.name.empty() ? "(untitled " + q.kind + ")" : q.name; }

std::string not_a_number(std::string_view word, size_t count) {
    return "\"" + std::string(word) + "\" is not a quest number; /quests lists them, 1 to " + std::to_string(count) +
           ".";
}

// The quest number of a word of digits; 0 when it is none (too large included).
size_t quest_number(std::string_view digits, size_t count) {
    size_t n = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // 0 stands for failure because quests count from 1. "0", text with trailing characters, a
    // value too large for size_t and any number above count all give 0, while "007" gives 7.
    if (error != std::errc{} || end != digits.data() + digits.size() || n > count) return 0;
    return n;
}

}  // namespace

std::string name_with_occupation(std::string_view name, std::string_view occupation) {
    std::string out(name);
    // An empty occupation leaves the name alone; otherwise it is added in brackets after a space.
    if (!occupation.empty()) out += " (" + std::string(occupation) + ")";
    return out;
}

QuestConsole::QuestConsole(const NpcDatabase& database) : db(&database) {
    // A damaged database leaves the console without quests, not the run without a console.
    try {
        // Only DatabaseReadError is caught; other exceptions still leave the constructor.
        quests = database.quest_list();
    } catch (const DatabaseReadError& error) {
        print_line(std::string("quests:     ") + error.what());
    }
}

bool QuestConsole::is_off(std::string_view quest_id) const {
    // False for every quest while no set is held, so unknown states count as on.
    return switched_off && switched_off->find(quest_id) != switched_off->end();
}

void QuestConsole::take_switches(std::set<std::string> quest_ids) {
    // emplace replaces any set held before, and the strings are moved out of the parameter.
    switched_off.emplace(std::make_move_iterator(quest_ids.begin()), std::make_move_iterator(quest_ids.end()));
}

std::string QuestConsole::list(std::string_view filter) const {
    if (quests.empty()) return "the database has no quests dealt.";
    std::string f = to_lower(filter);
    std::string settlement, heading, out;
    size_t shown = 0, on = 0;
    for (size_t i = 0; i < quests.size(); ++i) {
        const QuestListRow& q = quests[i];
        std::string tag = tag_of(i);
        bool off = is_off(q.quest_id);
        if (!off) ++on;
        // Two spaces of indent per level of depth, with a negative depth treated as 0.
        std::string row = tag + std::string(2 * static_cast<size_t>(std::max(q.depth, 0)), ' ') + title_or_kind(q) +
                          " -- " + q.kind;
        // A delivery with no item is a word to carry, so it is marked "(word)".
        if (q.kind == "deliver" && q.item_name.empty())
            row += " (word)";
        else if (!q.item_name.empty())
            row += " (" + q.item_name + ")";
        row += "; ";
        if (q.depth > 0) {
            // Finds the quest this one follows and shows its list number; when none has that id,
            // nothing is added.
            auto before = std::find_if(quests.begin(), quests.end(),
                                       [&](const QuestListRow& r) { return r.quest_id == q.after_quest_id; });
            if (before != quests.end()) row += "after " + std::to_string(before - quests.begin() + 1) + "; ";
        }
        row += name_with_occupation(q.giver_name, q.giver_trade);
        if (!q.target_soul.empty() && !q.target_name.empty())
            row += " -> " + name_with_occupation(q.target_name, q.target_trade);
        row += "  " + q.quest_id;
        // A story's later rows stay under its first quest's settlement, shown or not.
        if (q.depth == 0) settlement = q.giver_settlement.empty() ? "(no settlement)" : q.giver_settlement;
        bool show = f.empty() || to_lower(row).find(f) != std::string::npos ||
                    to_lower(settlement).find(f) != std::string::npos;
        if (!show) continue;
        // A heading is written only when the settlement changes between shown rows, with a blank
        // line before each heading but the first.
        if (settlement != heading) {
            if (!out.empty()) out += "\n";
            out += settlement + "\n";
            heading = settlement;
        }
        // The tag is put back in front of the on/off column, so row.substr drops the copy it
        // already had. For example: "  [ 3] off <title> -- fetch; ...".
        out += "  " + tag + (switched_off ? (off ? "off " : "on  ") : "") + row.substr(tag.size()) + "\n";
        ++shown;
    }
    if (shown == 0) return "no quest mentions \"" + std::string(filter) + "\".";
    out += std::to_string(shown) + " of " + std::to_string(quests.size()) + " quests";
    // on counts all quests that are not off, whether the filter showed them or not.
    if (switched_off) out += ", " + std::to_string(on) + " on";
    out += ". /goto N puts Henry beside N's giver; /goto N target, beside the other party.";
    if (switched_off) out += "\n/enable N or /disable N turns a quest, and the story it belongs to, on or off.";
    return out;
}

ConsoleReply QuestConsole::go_to(const std::vector<std::string>& words) const {
    ConsoleReply reply;
    if (words.size() < 2) {
        reply.text = "which one? /goto N, with N off /quests.";
        return reply;
    }
    const std::string& word = words[1];
    char* end = nullptr;
    long n = std::strtol(word.c_str(), &end, 10);
    // The end check rejects "3x", and n < 1 rejects "0" and an empty word. An out-of-range number
    // comes back as LONG_MAX and fails the size check.
    if (end != word.c_str() + word.size() || n < 1 || static_cast<unsigned long>(n) > quests.size()) {
        reply.text = not_a_number(word, quests.size());
        return reply;
    }
    bool other = false;
    if (words.size() >= 3) {
        std::string party = to_lower(words[2]);
        // "target", "holder" and "t" pick the other party; "giver" and "g" keep the giver; any
        // other third word gets only a hint.
        if (party == "target" || party == "holder" || party == "t") {
            other = true;
        } else if (party != "giver" && party != "g") {
            reply.text = "\"" + words[2] + "\"? /goto N goes to the giver, /goto N target to the other party.";
            return reply;
        }
    }
    const QuestListRow& q = quests[static_cast<size_t>(n - 1)];
    if (other && q.target_soul.empty()) {
        reply.text = q.name + " has no other party: a " + q.kind + " is between Henry and " + q.giver_name + " alone.";
        return reply;
    }
    const std::string& soul = other ? q.target_soul : q.giver_soul;
    const std::string& name = other ? q.target_name : q.giver_name;
    const std::string& occupation = other ? q.target_trade : q.giver_trade;
    std::vector<RoutineSpot> spots;
    // A failed read gives a message and no Lua, so nothing is sent to the game.
    try {
        spots = db->routine_spots(soul);
    } catch (const DatabaseReadError& error) {
        reply.text = "cannot find " + name + ": " + error.what();
        return reply;
    }
    reply.lua = teleport_lua(soul, name, spots);
    reply.answer = "to " + name_with_occupation(name, occupation) + ", " +
                   (other ? "the other party of " : "giver of ") + std::to_string(n) + " " + q.name + " (" + soul + ")";
    // An empty spot list still yields a teleport chunk, and the text warns that it depends on what
    // the game has loaded.
    reply.text = "going " + reply.answer +
                 (spots.empty() ? std::string("; no routine spots on file, so only if the game has them loaded")
                                : "; " + std::to_string(spots.size()) + " routine spots to fall back on");
    return reply;
}

std::vector<size_t> QuestConsole::story_of(size_t i) const {
    // An index past the list gives an empty story.
    if (i >= quests.size()) return {};
    std::vector<bool> reached(quests.size(), false);
    std::vector<size_t> story = {i};
    reached[i] = true;
    // Works through the story list breadth-first while it grows, adding both the quest that q
    // follows and every quest that follows q. reached keeps each quest in the list once. With B
    // after A and C after B, story_of(C) gathers C, B and A, and returns 0, 1 and 2 once sorted.
    for (size_t at = 0; at < story.size(); ++at) {
        const QuestListRow& q = quests[story[at]];
        for (size_t k = 0; k < quests.size(); ++k) {
            if (reached[k]) continue;
            bool linked = (!q.after_quest_id.empty() && q.after_quest_id == quests[k].quest_id) ||
                          (!quests[k].after_quest_id.empty() && quests[k].after_quest_id == q.quest_id);
            if (!linked) continue;
            reached[k] = true;
            story.push_back(k);
        }
    }
    std::sort(story.begin(), story.end());
    return story;
}

ConsoleReply switch_quests(QuestConsole& console, const std::vector<std::string>& words, bool on) {
    const std::string verb = on ? "on" : "off";
    const std::string cmd = on ? "/enable" : "/disable";
    const auto& quests = console.quests;
    ConsoleReply reply;
    if (words.size() < 2) {
        reply.text = "which? " + cmd + " N (a number off /quests), " + cmd + " and a word of the title, or " + cmd +
                     " all.";
        return reply;
    }
    std::vector<size_t> selection;
    // "all" counts only as the single word after the command.
    if (words.size() == 2 && to_lower(words[1]) == "all") {
        for (size_t i = 0; i < quests.size(); ++i) selection.push_back(i);
    } else if (std::all_of(words.begin() + 1, words.end(),
                           [](const std::string& w) { return !w.empty() && all_ascii_digits(w); })) {
        // Every word is a number here, and one bad number rejects the whole command without
        // switching anything.
        for (size_t w = 1; w < words.size(); ++w) {
            size_t n = quest_number(words[w], quests.size());
            if (n == 0) {
                reply.text = not_a_number(words[w], quests.size());
                return reply;
            }
            selection.push_back(n - 1);
        }
    } else {
        // Any other words, a mix such as "3 mill" included, are joined with single spaces and
        // searched for in the titles without regard to case.
        std::string phrase = words[1];
        for (size_t w = 2; w < words.size(); ++w) phrase += " " + words[w];
        std::string lowered = to_lower(phrase);
        for (size_t i = 0; i < quests.size(); ++i)
            if (to_lower(quests[i].name).find(lowered) != std::string::npos) selection.push_back(i);
        if (selection.empty()) {
            reply.text = "no quest has \"" + phrase + "\" in its title; /quests lists them.";
            return reply;
        }
    }
    // The set removes duplicates across overlapping stories and keeps list order.
    std::set<size_t> stories;
    for (size_t i : selection)
        for (size_t k : console.story_of(i)) stories.insert(k);
    std::vector<std::string> ids;
    std::string listed;
    for (size_t k : stories) {
        // Once states are known, a quest already in the wished state is left out: for /enable it
        // skips quests that are on, for /disable quests that are off.
        if (console.switched_off && console.is_off(quests[k].quest_id) != on) continue;
        if (!ids.empty()) listed += ", ";
        listed += "[" + std::to_string(k + 1) + "] " + title_or_kind(quests[k]);
        ids.push_back(quests[k].quest_id);
    }
    if (ids.empty()) {
        // Reached only when every quest in the stories was skipped, so the count is of the whole
        // stories.
        reply.text = std::to_string(stories.size()) + (stories.size() == 1 ? " quest is" : " quests are") +
                     " already " + verb + ".";
        return reply;
    }
    reply.lua = quest_switch_lua(ids, on);
    reply.answer = "quests " + verb + ", " + std::to_string(ids.size());
    reply.text = "turning " + verb + " " + std::to_string(ids.size()) + (ids.size() == 1 ? " quest: " : " quests: ") +
                 listed;
    // Added when the stories brought in more quests than were named and at least two are being
    // switched.
    if (stories.size() > selection.size() && ids.size() >= 2) reply.text += " (a story goes as a whole)";
    // The new states are recorded as soon as the chunk is built, before the game has run it.
    if (console.switched_off) {
        for (const auto& id : ids) {
            if (on)
                console.switched_off->erase(id);
            else
                console.switched_off->insert(id);
        }
    }
    return reply;
}

}  // namespace wexhollow
