/*
 * Turns a soul record's stored quest words, letter marks and memory entries into the facts and
 * text that errand prose and prompts read. RememberedFacts copies the record's per-quest maps, and
 * quest_facts_from_memory decodes one quest's entries into a QuestFacts. group_talks splits the
 * entries before the last gap into talks. earlier_talk and meetings_summary render those talks
 * with phrases built by time_ago, time_later, time_span and count_phrase. one_line and
 * count_text_words normalise and measure text for all of these.
 */
#include "engine/errands/remembered_facts.hpp"

#include <cctype>
#include <cmath>

#include "engine/session/scene_sentence.hpp"

namespace wexhollow {

// Copies the record's per-quest maps. The current quest's live facts then overwrite its stored
// word, with done before handed before accepted; if none is set the stored word stays. Trust comes
// from the stat named "trust", and the last one wins if it repeats.
RememberedFacts::RememberedFacts(const SoulRecord& r) {
    meetings = r.met;
    for (const auto& [id, word] : r.quest_states) quest_states[id] = word;
    for (const auto& [id, letters] : r.quest_letters) quest_letters[id] = letters;
    for (const auto& [id, how] : r.quest_how) quest_how[id] = how;
    for (const auto& [id, number] : r.quest_numbers) quest_numbers[id] = number;
    if (!r.quest.empty()) {
        if (r.facts.done) quest_states[r.quest] = "done";
        else if (r.facts.handed) quest_states[r.quest] = "handed";
        else if (r.facts.accepted) quest_states[r.quest] = "accepted";
    }
    off.insert(r.off.begin(), r.off.end());
    for (const auto& [name, value] : r.stats)
        if (name == "trust") trust = value;
}

// Known but not started: listed in off and with no stored state word.
bool known_unstarted(const RememberedFacts& m, const std::string& id) {
    return m.off.count(id) != 0 && m.quest_states.count(id) == 0;
}

// Unknown: a non-empty id with no state word that is not in off either.
bool quest_unknown(const RememberedFacts& m, const std::string& id) {
    return !id.empty() && m.quest_states.count(id) == 0 && !known_unstarted(m, id);
}

// A stored word sets done or handed, and either one also implies accepted. default_have applies
// when quest_have has no entry.
QuestFacts quest_facts_from_memory(const RememberedFacts& m, const std::string& id, int32_t default_have) {
    QuestFacts f;
    f.void_ = known_unstarted(m, id);
    if (auto it = m.quest_states.find(id); it != m.quest_states.end()) {
        f.done = it->second == "done";
        f.handed = it->second == "handed";
        f.accepted = it->second == "accepted" || f.done || f.handed;
    }
    if (auto it = m.quest_letters.find(id); it != m.quest_letters.end()) {
        static const std::pair<char, bool QuestFacts::*> kMarks[] = {
            {'b', &QuestFacts::broker},   {'p', &QuestFacts::apologised}, {'r', &QuestFacts::refused},
            {'s', &QuestFacts::seen},     {'v', &QuestFacts::gone},       {'M', &QuestFacts::wed},
            {'k', &QuestFacts::beaten},   {'x', &QuestFacts::dead},       {'y', &QuestFacts::prayed},
            {'l', &QuestFacts::left},     {'h', &QuestFacts::heard},      {'o', &QuestFacts::looted},
            {'u', &QuestFacts::cursed},   {'g', &QuestFacts::directed},   {'m', &QuestFacts::ambushed},
            {'Y', &QuestFacts::cowed},    {'w', &QuestFacts::onward},     {'A', &QuestFacts::arranged},
            {'F', &QuestFacts::fallen},   {'P', &QuestFacts::pleaded},    {'e', &QuestFacts::keepsake},
            {'j', &QuestFacts::paper},    {'n', &QuestFacts::rebuffed},   {'T', &QuestFacts::told_rebuffed},
            {'a', &QuestFacts::named},    {'i', &QuestFacts::letin},      {'q', &QuestFacts::keyed},
            {'S', &QuestFacts::mark_S},   {'C', &QuestFacts::mark_C},     {'R', &QuestFacts::warned},
            {'D', &QuestFacts::door},     {'d', &QuestFacts::denounced},  {'Z', &QuestFacts::plain_thanks},
            {'E', &QuestFacts::escaped},  {'K', &QuestFacts::broken},
        };
        const std::string& letters = it->second;
        // Each mark letter sets its flag once, however often it appears; only 'c' is counted, so
        // "ccs" gives checked 2 and seen.
        for (const auto& [letter, mark] : kMarks)
            if (letters.find(letter) != std::string::npos) f.*mark = true;
        for (char c : letters)
            if (c == 'c') ++f.checked;
        // W is followed by the digits of wrote: "aW12s" gives "12", a W with no digits gives an
        // empty string, and only the first W is read.
        size_t w = letters.find('W');
        if (w != std::string::npos) {
            size_t end = w + 1;
            while (end < letters.size() && letters[end] >= '0' && letters[end] <= '9') ++end;
            f.wrote = letters.substr(w + 1, end - w - 1);
        }
    }
    if (auto it = m.quest_how.find(id); it != m.quest_how.end()) f.how = it->second;
    if (auto it = m.quest_numbers.find(id); it != m.quest_numbers.end()) f.stat = it->second;
    auto held = m.quest_have.find(id);
    f.have = held != m.quest_have.end() ? held->second : default_have;
    return f;
}

// Index of the last gap entry, or entries.size() when there is none.
size_t last_gap_index(const std::vector<MemoryEntry>& entries) {
    for (size_t i = entries.size(); i > 0; --i)
        if (entries[i - 1].kind == "gap") return i - 1;
    return entries.size();
}

// Splits the entries before `end` into talks. Each sum entry is a talk of its own, and a gap opens
// a talk carrying its time and text. Any other entry opens a talk only when there is none yet or
// the last one is a summary. Only p and n lines are kept, as references into entries, so entries
// must outlive the talks.
std::vector<Talk> group_talks(const std::vector<MemoryEntry>& entries, size_t end) {
    std::vector<Talk> talks;
    for (size_t i = 0; i < end && i < entries.size(); ++i) {
        const MemoryEntry& e = entries[i];
        if (e.kind == "sum") {
            Talk t;
            t.summary = true;
            t.first = i;
            t.time = e.time;
            t.summary_text = e.text;
            t.words = count_text_words(e.text);
            talks.push_back(std::move(t));
            continue;
        }
        bool gap = e.kind == "gap";
        if (gap || talks.empty() || talks.back().summary) {
            Talk t;
            t.first = i;
            if (gap) {
                t.time = e.time;
                t.gap_text = e.text;
            }
            talks.push_back(std::move(t));
            if (gap) continue;
        }
        if (e.kind == "p" || e.kind == "n") {
            talks.back().lines.push_back(std::cref(e));
            talks.back().words += count_text_words(e.text);
        }
    }
    return talks;
}

// p lines are labelled with the player's name and every other line with "You"; each is flattened
// to one line.
std::string talk_lines(const Talk& talk, std::string_view player) {
    std::string out;
    for (const MemoryEntry& line : talk.lines) {
        out += "\n";
        out += line.kind == "p" ? std::string(player) : std::string("You");
        out += ": " + one_line(line.text);
    }
    return out;
}

// The head gains the gap's daypart phrase: "Yesterday" with the daypart word morning becomes
// "Yesterday, in the morning". An empty head with no daypart becomes "Another time".
std::string earlier_talk(const Talk& talk, std::string head, std::string_view player) {
    std::string phrase = daypart_phrase(daypart(gap_hour(talk.gap_text)));
    if (!phrase.empty()) head = head.empty() ? capitalized(phrase) : head + ", " + phrase;
    if (head.empty()) head = "Another time";
    return head + ", " + std::string(player) + " came to you:" + talk_lines(talk, player);
}

std::string meetings_summary(const SoulRecord& record, std::string_view player) {
    const auto& memories = record.memories;
    size_t g = last_gap_index(memories);
    // now is the time of the last gap, or -1 when there is none, and every relative time is
    // measured from it.
    double now = g < memories.size() ? memories[g].time : -1.0;
    std::vector<Talk> talks = group_talks(memories, g);
    if (talks.empty()) return {};

    // The recent span: summaries join freely, conversations while the words allow.
    size_t span_start = talks.size();
    bool first_conversation = true;
    int64_t words = 0;
    while (span_start > 0) {
        const Talk& t = talks[span_start - 1];
        if (!t.summary) {
            if (first_conversation) {
                first_conversation = false;
                words = t.words;
            } else if (words + t.words <= 600) {
                words += t.words;
            } else {
                break;
            }
        }
        --span_start;
    }

    std::string out = "You have spoken with " + std::string(player);
    // 2 reads "once before", 5 reads "four times before", and 0 or 1 read only "before".
    if (record.met == 2) out += " once before.";
    else if (record.met == 3) out += " twice before.";
    else if (record.met >= 4) out += " " + count_phrase(record.met - 1, "time", "times") + " before.";
    else out += " before.";

    for (size_t i = 0; i < span_start; ++i)
        if (talks[i].summary) out += "\n\n" + talks[i].summary_text;
    for (size_t i = span_start; i < talks.size(); ++i) {
        const Talk& t = talks[i];
        out += "\n\n";
        if (t.summary) {
            out += t.summary_text;
        } else {
            std::string head = now >= 0 && t.time >= 0 ? capitalized(time_ago(now - t.time)) : std::string();
            out += earlier_talk(t, head, player);
        }
    }
    // If the newest talk is a summary, the time since the gap before the last one is added,
    // provided that gap has a time.
    if (talks.back().summary && now >= 0) {
        for (size_t i = g; i > 0; --i) {
            const MemoryEntry& e = memories[i - 1];
            if (e.kind != "gap") continue;
            if (e.time >= 0) out += "\n\nYou last spoke " + time_ago(now - e.time) + ".";
            break;
        }
    }
    return out;
}

// Seconds to words: 100000 is under 129600, so "yesterday"; beyond that time_span takes over.
std::string time_ago(double s) {
    if (s < 0) return {};
    if (s < 3600) return "less than an hour ago";
    if (s < 21600) return "a few hours ago";
    if (s < 72000) return "earlier today";
    if (s < 129600) return "yesterday";
    return time_span(s) + " ago";
}

std::string time_later(double s) {
    if (s < 0) return {};
    if (s < 72000) return "later that day";
    if (s < 129600) return "the next day";
    return time_span(s) + " later";
}

// 10 days gives "a week"; 20 days gives lround(2.86) = 3, "three weeks".
std::string time_span(double s) {
    double days = s / 86400.0;
    if (days < 6.5) return count_phrase(std::lround(days), "day", "days");
    if (days < 11) return "a week";
    if (days < 25) return count_phrase(std::lround(days / 7), "week", "weeks");
    if (days < 45) return "a month";
    if (days < 330) return count_phrase(std::lround(days / 30), "month", "months");
    if (days < 550) return "a year";
    return count_phrase(std::lround(days / 365), "year", "years");
}

// Covers 0 to 12 only; anything else is empty, so count_phrase falls back to digits, as in "13
// days".
std::string number_word(long long n) {
    static constexpr const char* kWords[] = {"no",  "one",   "two",  "three", "four",   "five", "six",
                                             "seven", "eight", "nine", "ten",   "eleven", "twelve"};
    if (n >= 0 && n <= 12) return kWords[n];
    return {};
}

std::string count_phrase(long long n, std::string_view singular, std::string_view plural) {
    if (n == 1) return "a " + std::string(singular);
    std::string word = number_word(n);
    if (word.empty()) word = std::to_string(n);
    return word + " " + std::string(plural);
}

std::string daypart_phrase(std::string_view word) {
    if (word.empty()) return {};
    if (word == "night") return "at night";
    return "in the " + std::string(word);
}

// Reads the hour field from the gap text; -1 when it is absent.
double gap_hour(std::string_view gap_text) {
    SplitFields split = split_fields(gap_text, "");
    for (const auto& [key, value] : split.fields)
        if (key == "hour") return number_or_unknown(value);
    return -1.0;
}

std::string capitalized(std::string text) {
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

// Trims the ends and collapses runs of spaces, tabs, CR and LF into single spaces.
std::string one_line(std::string_view text) {
    std::string out;
    size_t i = 0;
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (i < text.size()) {
        while (i < text.size() && space(text[i])) ++i;
        size_t start = i;
        while (i < text.size() && !space(text[i])) ++i;
        if (i > start) {
            if (!out.empty()) out += ' ';
            out.append(text.substr(start, i - start));
        }
    }
    return out;
}

// Counts the start of each non-space run, using isspace, so any whitespace separates words.
int32_t count_text_words(std::string_view text) {
    int32_t n = 0;
    bool in_word = false;
    for (char c : text) {
        bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
        if (!space && !in_word) ++n;
        in_word = !space;
    }
    return n;
}

}  // namespace wexhollow
