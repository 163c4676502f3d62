/*
 * Builds the scripted, non-model part of a persona's dialogue, along with the name helpers it
 * relies on. build_scripted_rows pairs the current errand with its facts, then pairs each other
 * errand with the facts at the same index. Giver role 1 on the current errand decides whether
 * offer, pry, opinion and reminder rows are filled; help answers rotate by meeting count. A trust
 * level and a knowledge gate are derived from memory and the pairs. Knowledge topics and remarks
 * are then filtered against settled errands, quest progress and trust. The word helpers turn
 * labels into person keys of the form "name:" plus a lower-case given name.
 */
#include "engine/world/scripted_rows.hpp"

#include <algorithm>

#include "engine/errands/errand_prose.hpp"
#include "engine/errands/row_keys.hpp"
#include "engine/world/dialogue_rows.hpp"
#include "engine/world/trust.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {

namespace {

bool is_capital(char c) { return c >= 'A' && c <= 'Z'; }
// Bytes of multi-byte UTF-8 count as letters, so names keep their accents.
bool is_letter_byte(char c) {
    return (c >= 'a' && c <= 'z') || is_capital(c) || static_cast<unsigned char>(c) >= 0x80;
}
bool is_letter_or_digit(char c) { return is_letter_byte(c) || (c >= '0' && c <= '9'); }

bool both(const std::string& a, const std::string& b) { return !a.empty() && !b.empty(); }

// Copies a row and its reply only as a pair; if either is empty, the outputs keep what they held,
// which is empty in a fresh ScriptedRows.
void copy_pair(const std::string& row, const std::string& reply, std::string& row_out, std::string& reply_out) {
    if (!both(row, reply)) return;
    row_out = row;
    reply_out = reply;
}

// Matching is exact and case-sensitive, so "father" is not treated as a title.
bool is_title_word(std::string_view w) {
    static constexpr std::string_view kTitles[] = {"Father", "Brother", "Sister", "Sir",  "Master", "Mistress",
                                                   "Old",    "Young",   "Dame",   "Lord", "Lady"};
    for (auto t : kTitles)
        if (t == w) return true;
    return false;
}

}  // namespace

// An explicit accept text wins. Otherwise the first matching kind test picks the wording, and an
// errand matching none falls through to the get-it-back line.
std::string accept_row_text(const ErrandRecord& e) {
    const std::string& target = e.target_name;
    const std::string& item = e.item_name;
    const std::string& spot = e.spot_text;
    if (!e.accept.empty()) return e.accept;
    if (e.is_deliver()) {
        if (e.item_class.empty()) return "I'll go to " + target + " and tell him for you.";
        if (is_dictated_letter(e)) return "I'll write your " + item + " down for you and take it to " + target + ".";
        return "I'll take your " + item + " to " + target + ".";
    }
    if (e.is_find()) return "I'll get you the " + item + " you want.";
    if (e.is_travel()) return "I'll go and look in on " + target + " for you.";
    if (e.is_beat()) return "I'll go and have a word with " + target + " for you, and see he makes it right.";
    if (e.is_pray()) return "I'll go and say a prayer for you" + (spot.empty() ? std::string() : " at " + spot) + ".";
    if (e.is_leave_or_return())
        return "I'll take your " + item + (e.is_return() ? " back to " : " to ") + (spot.empty() ? "the place" : spot) +
               " for you.";
    if (e.is_seek())
        return "I'll go and look for your " + item + (spot.empty() ? ", and ask the neighbours" : " at " + spot) + ".";
    if (e.is_mind()) return "I'll look in on " + target + " for you, and keep looking in.";
    if (e.is_ask()) return "I'll go to " + target + " and get the truth of it for you.";
    if (e.is_duel()) return "Name your yard, then. I'll be there.";
    return "I'll get your " + item + " back from " + target + ".";
}

// Only errands already handed or done count. The other party is the target when this soul gives
// the errand (role 1) and the giver otherwise. A text matches when the lower-cased name or item
// occurs anywhere in it as a plain substring, so a name inside a longer word also counts.
bool mentions_settled_errand(const ErrandPairs& pairs, const std::vector<std::string_view>& texts) {
    std::vector<std::string> lowered;
    for (auto t : texts) lowered.push_back(to_lower(t));
    for (const auto& [errand, facts] : pairs) {
        if (!facts->handed && !facts->done) continue;
        std::string other = to_lower(errand->role == 1 ? errand->target_name : errand->giver_name);
        std::string item = to_lower(errand->item_name);
        for (const auto& text : lowered)
            if ((!other.empty() && text.find(other) != std::string::npos) ||
                (!item.empty() && text.find(item) != std::string::npos))
                return true;
    }
    return false;
}

// Words are runs of letter bytes and hyphens; digits, spaces and punctuation split them. A lone
// "s" is dropped, so "Anna's cart" gives "Anna" and "cart".
std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && !is_letter_byte(text[i]) && text[i] != '-') ++i;
        size_t start = i;
        while (i < text.size() && (is_letter_byte(text[i]) || text[i] == '-')) ++i;
        if (i > start) {
            std::string_view w = text.substr(start, i - start);
            if (w != "s") words.emplace_back(w);
        }
    }
    return words;
}

// A capitalised label with "'s" after its first character names a person, as in "Marta's well".
// Otherwise the first space-separated word must be capitalised, must not be a determiner, and must
// not end in "ing" with five or more letters. So "Morning bell" fails, while "King Otto" passes
// because "king" has only four letters.
bool names_a_person(std::string_view label) {
    if (label.empty()) return false;
    if (is_capital(label[0]) && label.find("'s", 1) != std::string_view::npos) return true;
    std::string_view first = label.substr(0, label.find(' '));
    if (first.empty() || !is_capital(first[0])) return false;
    std::string lower = to_lower(first);
    if (is_determiner_word(lower)) return false;
    return !(lower.size() >= 5 && lower.compare(lower.size() - 3, 3, "ing") == 0);
}

// Returns the first word that is not a title, or the first word when all are titles; "Father
// Anselm's cell" gives "Anselm".
std::string given_name(std::string_view label) {
    std::vector<std::string> words = words_of(label);
    if (words.empty()) return {};
    for (const auto& w : words)
        if (!is_title_word(w)) return w;
    return words.front();
}

std::string name_key(std::string_view label) { return "name:" + to_lower(given_name(label)); }

// Capitalised label words are tried in order against circle names by exact match, so the earliest
// named member decides. Only when none matches does a label that names_a_person get a "name:" key;
// any other label gets an empty key.
std::string topic_person_key(std::string_view label, const NamedPeople& circle) {
    for (const auto& word : words_of(label)) {
        if (!is_capital(word[0])) continue;
        for (const auto& [key, name] : circle)
            if (name == word) return key;
    }
    return names_a_person(label) ? name_key(label) : std::string();
}

// Keys come out in people order, each at most once. A hit counts only with no letter or digit byte
// on either side, and a rejected hit does not end the search: for "Ann" in "Anna met Ann", the
// first hit fails and the second is accepted.
std::vector<std::string> people_named_in(std::string_view text, const NamedPeople& people) {
    std::vector<std::string> keys;
    for (const auto& [key, name] : people) {
        if (name.empty() || std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
        for (size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
            size_t end = at + name.size();
            bool before = at == 0 || !is_letter_or_digit(text[at - 1]);
            bool after = end == text.size() || !is_letter_or_digit(text[end]);
            if (before && after) {
                keys.push_back(key);
                break;
            }
        }
    }
    return keys;
}

ScriptedRows build_scripted_rows(const ErrandRecord& current, const QuestFacts& cf, const RememberedFacts& remembered,
                                 const std::vector<ErrandRecord>& errands, const std::vector<QuestFacts>& facts,
                                 const std::string& self_account, const std::string& about,
                                 const std::vector<KnowledgeTopic>& knowledge,
                                 const std::vector<std::pair<std::string, std::string>>& help_answers,
                                 const std::vector<SoulRemark>& remarks, const NamedPeople& circle) {
    ScriptedRows s;
    ErrandPairs pairs;
    // The current errand goes first, and only when it has a quest id. Others pair by index with
    // facts, stop at the shorter list, and skip the current quest id so it is not paired twice.
    if (!current.quest_id.empty()) pairs.emplace_back(&current, &cf);
    for (size_t i = 0; i < errands.size() && i < facts.size(); ++i) {
        if (errands[i].quest_id.empty() || errands[i].quest_id == current.quest_id) continue;
        pairs.emplace_back(&errands[i], &facts[i]);
    }

    bool giver = !current.quest_id.empty() && current.role == 1;
    bool on_offer = giver && can_offer(current, cf);
    if (on_offer) {
        s.offer = current.offer;
        s.help_row = current.opener;
        s.accept_row = accept_row_text(current);
        s.accept_reply = !current.agreed.empty() ? current.agreed : current.offer_2;
        copy_pair(current.more, current.more_reply, s.more_row, s.more_reply);
        copy_pair(current.more_2, current.more_2_reply, s.more_2_row, s.more_2_reply);
        copy_pair(current.refuse_lie, current.refuse_lie_reply, s.refuse_lie_row, s.refuse_lie_reply);
        copy_pair(current.accept_warn, current.accept_warn_reply, s.accept_warn_row, s.accept_warn_reply);
        copy_pair(current.offer_threat, current.offer_threat_reply, s.threat_row, s.threat_reply);
        copy_pair(current.offer_no, current.offer_no_reply, s.no_row, s.no_reply);
    }

    if (giver) {
        // Pry rows need an item delivery that is not handed, done, waiting or void, is still on
        // offer or accepted, and has all three texts; otherwise pry_factor keeps its 1.25 default.
        if (current.is_deliver() && !current.item_class.empty() && !cf.handed && !cf.done && !cf.waiting &&
            !cf.void_ && (on_offer || cf.accepted) && !current.pry.empty() && !current.pry_yes.empty() &&
            !current.pry_no.empty()) {
            s.pry_row = current.pry;
            s.pry_yes_reply = current.pry_yes;
            s.pry_no_reply = current.pry_no;
            s.pry_factor = difficulty_factor(current.difficulty);
            copy_pair(current.pry_press, current.pry_press_no, s.pry_press_row, s.pry_press_no_reply);
        }
        bool opinions = !current.opinion.empty();
        // Opinions appear only when the lead row and all three row-reply pairs are filled.
        for (size_t i = 0; i < 3; ++i) opinions = opinions && both(current.opinions[i], current.opinion_replies[i]);
        if (!cf.void_ && opinions) {
            s.opinion_row = current.opinion;
            s.opinion_rows = current.opinions;
            s.opinion_replies = current.opinion_replies;
        }
        // Paper and reminder rows serve an errand that is accepted but not yet done or waiting;
        // the reminder repeats the offer, or offer_2 when the offer is empty.
        if (cf.accepted && !cf.done && !cf.waiting) {
            if (cf.paper) copy_pair(current.paper_ask, current.paper_ask_reply, s.paper_row, s.paper_reply);
            s.remind_row = !current.offer.empty() ? current.offer : current.offer_2;
        }
    }

    // A giver shows help answers only once its errand is done or waiting.
    if (!giver || cf.done || cf.waiting) {
        size_t n = help_answers.size();
        if (n > 0) {
            // Rotation starts at the meeting count minus one, floored at 0, modulo the number of
            // answers: with 3 answers, meeting 2 starts at index 1 and meeting 4 at index 0.
            // Answers with empty text, or tied to a quest memory already knows, are skipped.
            size_t start = static_cast<size_t>(std::max(remembered.meetings - 1, 0)) % n;
            for (size_t k = 0; k < n; ++k) {
                const auto& [text, quest] = help_answers[(start + k) % n];
                if (text.empty() || !(quest.empty() || quest_unknown(remembered, quest))) continue;
                s.help = text;
                s.help_leads_to_errand = !quest.empty();
                break;
            }
        }
    }
    if (on_offer) s.help_leads_to_errand = true;

    // From the second meeting on, the about text replaces the self account, and about_told records
    // whether a self account existed.
    if (remembered.meetings >= 2) {
        s.about = about;
        s.about_told = !self_account.empty();
    } else {
        s.about = self_account;
    }

    QuestFacts trust_facts = cf;
    bool giver_done = false;
    // A giver-role errand done anywhere in the pairs counts as done for trust.
    for (const auto& [errand, f] : pairs)
        if (errand->role == 1 && f->done) giver_done = true;
    trust_facts.done = trust_facts.done || giver_done;
    s.trust = trust_level(remembered, trust_facts);
    // The gate comes from the first giver-role pair that is not void, unlearned or a duel: 2 when
    // accepted, 1 when still offerable, 3 otherwise. With no such pair, or with any giver errand
    // done, it stays 0.
    if (!giver_done) {
        for (const auto& [errand, f] : pairs) {
            if (errand->role != 1 || f->void_ || f->unlearned || errand->is_duel()) continue;
            s.kb_gate = f->accepted ? 2 : can_offer(*errand, *f) ? 1 : 3;
            break;
        }
    }

    s.people = circle;
    // A later pair wins for a repeated quest id; ids not found in the pairs are rebuilt from
    // memory.
    auto facts_of = [&](const std::string& quest) {
        for (auto it = pairs.rbegin(); it != pairs.rend(); ++it)
            if (it->first->quest_id == quest) return *it->second;
        return quest_facts_from_memory(remembered, quest, -1);
    };
    size_t clues = 0;
    for (const auto& k : knowledge) {
        if (k.text.empty() || mentions_settled_errand(pairs, {k.topic_key, k.label})) continue;
        ScriptedTopic topic{k.topic_key, k.label, k.text, {}, {}};
        bool clue = false;
        // A topic tied to an accepted, unfinished quest is a clue and bypasses the after-quest and
        // trust checks.
        if (!k.clue_quest.empty()) {
            QuestFacts f = facts_of(k.clue_quest);
            clue = f.accepted && !f.done;
        }
        if (clue) {
            topic.clue_quest = k.clue_quest;
        } else {
            bool after_holds = k.after_quest.empty();
            if (!after_holds) {
                QuestFacts f = facts_of(k.after_quest);
                after_holds = f.done && conditions_hold(f.how, k.after_how);
            }
            if (!after_holds) continue;
            // Only topics that pass their quest condition but lack trust set withheld.
            if (!trust_allows(s.trust, k.trust)) {
                s.withheld = true;
                continue;
            }
        }
        topic.person = topic_person_key(k.label, circle);
        // A "name:" key not yet in the people list is added with the label's first word, cut at
        // any apostrophe, so "Marta's well" adds "Marta".
        if (topic.person.rfind("name:", 0) == 0 &&
            std::none_of(s.people.begin(), s.people.end(), [&](const auto& p) { return p.first == topic.person; })) {
            std::string shown = k.label.substr(0, k.label.find(' '));
            shown = shown.substr(0, shown.find('\''));
            s.people.emplace_back(topic.person, shown);
        }
        // Clue topics go to the front in arrival order: the first at index 0, the next at 1, ahead
        // of every other topic.
        if (clue) s.topics.insert(s.topics.begin() + static_cast<std::ptrdiff_t>(clues++), std::move(topic));
        else s.topics.push_back(std::move(topic));
    }

    // Remarks need both row and text, and must not mention a settled errand.
    for (const auto& r : remarks)
        if (both(r.row, r.text) && !mentions_settled_errand(pairs, {r.row, r.text})) s.remarks.push_back(r);
    return s;
}

}  // namespace wexhollow
