/*
 * Carries out one extracted command against the world database and builds its DirectorReply.
 * Travel resolves a place by sound-aware similarity, follow resolves the speaker or a person, and
 * locate picks a person and sends a list of positions. A person is chosen from the conversation by
 * gender_words when the mention is a reference. Otherwise score_person picks one, mixing name,
 * alias, role and kin similarity with person_match_score and small bonuses. Each outcome fills a
 * status, a bracketed note for the NPC's reply and a log text, and an acted-on one a turn command:
 * @travel, @follow or @locate.
 */
#include "engine/director/command_execution.hpp"

#include <algorithm>
#include <cstdio>

#include "engine/director/name_matching.hpp"
#include "engine/director/people_lists.hpp"
#include "engine/director/places.hpp"
#include "engine/director/who_is_where.hpp"
#include "engine/session/session.hpp"
#include "engine/world/map_tables.hpp"

namespace wexhollow {

namespace {

// The cap on schedule entries sent with @locate, counting the live position when there is one.
constexpr size_t most_schedule_entries = 8;

// One scored person: total ranks candidates, name_score goes into the reply, and exact prevents
// the ambiguity question.
struct LocateCandidate {
    double total = 0;
    double name_score = 0;
    bool exact = false;
    const PersonRecord* person = nullptr;
};

// Compares a, whose sound key the caller computed once, with b and b's own sound key.
double similarity(std::string_view a, std::string_view key_a, std::string_view b) {
    return phrase_similarity(a, key_a, b, phrase_sound_key(b));
}

size_t word_count(std::string_view text) { return split_words(text).size(); }

// The names a person may be called by, in the order they are tried; `exact`
// is set when a notable one-word person is called by one of its aliases.
std::vector<std::string> names_of(const PersonRecord& person, std::string_view bare, bool& exact) {
    // Full, given and display names come first; titled, byname and alias forms follow, and an
    // empty given name leaves out the combined forms.
    std::vector<std::string> names = {person.full_name, person.given, person.display_name};
    if (!person.title.empty() && !person.given.empty()) names.push_back(person.title + " " + person.given);
    if (!person.byname.empty()) {
        names.push_back(person.byname);
        if (!person.given.empty()) names.push_back(person.given + " " + person.byname);
    }
    // An alias sets exact only when the person is notable and their full name is one word after
    // determiners.
    const bool one_word_name = word_count(determiners(person.full_name)) == 1;
    for (const std::string& alias : person.aliases) {
        if (person.notable && one_word_name && determiners(alias) == bare) exact = true;
        names.push_back(alias);
    }
    return names;
}

// Scores one person against the words; nothing when it falls below the floor.
std::optional<LocateCandidate> score_person(const PersonRecord& person, std::string_view bare,
                                            const std::string& key, const std::vector<std::string>& words,
                                            std::string_view conversation, const SoulRecord& soul) {
    // An exact full-name match is known before any scoring; names_of may also set it through an
    // alias.
    bool exact = determiners(person.full_name) == bare;
    bool strong = false;
    bool role_match = false;
    double best = 0;
    const std::vector<std::string> names = names_of(person, bare, exact);
    for (const std::string& name : names) {
        const std::string n = determiners(name);
        if (n.empty()) continue;
        const double s = similarity(bare, key, n);
        // strong needs a mention of two or more words matching a name of two or more words at 0.86
        // or better.
        if (words.size() >= 2 && s >= 0.86 && word_count(n) >= 2) strong = true;
        best = std::max(best, s);
    }
    // When the first word is a role word, the rest of the mention is matched alone and counts at
    // 99%: a 0.92 match gives 0.9108.
    if (words.size() >= 2 && role_words(words[0])) {
        const std::string rest = join_words_from(words, 1);
        const std::string rest_key = phrase_sound_key(rest);
        for (const std::string& name : names) {
            const std::string n = determiners(name);
            if (n.empty()) continue;
            const double s = similarity(rest, rest_key, n);
            if (s >= 0.88) {
                strong = true;
                best = std::max(best, 0.99 * s);
            }
        }
    }
    // Kin terms are the occupation, each relation and that relation's words from kin_words, so a
    // wife relation also matches 'missus'.
    std::vector<std::string> kin;
    if (!person.occupation.empty()) kin.push_back(person.occupation);
    for (const std::string& role : person.relations) {
        kin.push_back(role);
        const auto& table = kin_words();
        if (auto found = table.find(normalise_name(role)); found != table.end())
            kin.insert(kin.end(), found->second.begin(), found->second.end());
    }
    for (const std::string& entry : kin) {
        const std::string n = determiners(entry);
        if (n.empty()) continue;
        const double s = similarity(bare, key, n);
        // A role or kin match of 0.84 or more lifts best and sets role_match, which later
        // withholds the name bonuses.
        if (s >= 0.84) {
            role_match = true;
            best = std::max(best, s);
        }
    }
    // A multi-word mention that matched neither strongly nor by role is cut down unless it was the
    // title and the given name together.
    if (words.size() >= 2 && !role_match && !strong) {
        const std::string titled =
            !person.title.empty() && !person.given.empty() ? determiners(person.title + " " + person.given) : "";
        if (!titled.empty() && name_similarity(bare, titled) >= 0.84) {
            // the title and the given name were said together
        } else if (word_count(determiners(person.full_name)) == 1) {
            // 0.72 is below the 0.79 floor, so such a person is always dropped.
            best = std::min(best, 0.72);
        } else if (const std::string g = determiners(person.given); !g.empty()) {
            // If the first spoken word does not sound like the given name, best is scaled by 0.65:
            // 0.95 becomes 0.6175, under the floor.
            if (phrase_similarity(words[0], name_sound_key(words[0]), g, name_sound_key(g)) < 0.76) best *= 0.65;
        }
    }
    if (best < 0.79) return std::nullopt;
    double bonus = 0;
    // Bonuses need a name match of at least 0.86 and no role match. A notable person matched
    // exactly at 0.9 totals person_match_score + 0.125 + 0.9.
    if (!role_match && best >= 0.86) {
        if (exact) bonus = 0.035;
        if (person.notable)
            bonus += 0.09;
        else if (person.named || !person.quests.empty())
            bonus += 0.05;
    }
    return LocateCandidate{person_match_score(person, conversation, soul) + bonus + best, best, exact, &person};
}

void fill_person(DirectorReply& reply, const PersonRecord& person, double name_score) {
    reply.target_name = person.full_name;
    reply.target_settlement = person.settlement;
    reply.score = name_score;
}

// Tries every place's display name and aliases and keeps the highest score; with strict >, the
// first name seen wins a tie.
DirectorReply travel_to(DirectorReply reply, std::string_view bare, int32_t kb_gate) {
    const std::string key = phrase_sound_key(bare);
    const Place* best = nullptr;
    double best_score = 0;
    for (const Place& place : place_table()) {
        std::vector<std::string> names = {determiners(place.display_name)};
        for (const std::string& alias : place.aliases) names.push_back(determiners(alias));
        for (const std::string& n : names) {
            const double s = similarity(bare, key, n);
            if (!best || s > best_score) {
                best = &place;
                best_score = s;
            }
        }
    }
    // Below 0.8 the place counts as unknown: status 5, with a note telling the NPC not to invent a
    // way there.
    if (!best || best_score < 0.8) {
        reply.status = 5;
        reply.note = "[Henry names a place ('" + reply.mention +
                     "') you cannot travel to right now; say so plainly and briefly in character, without inventing "
                     "directions, roads or landmarks.]";
        reply.log = "travel_to unresolved ('" + reply.mention + "')";
        return reply;
    }
    reply.place_key = best->key;
    reply.target_name = trim_copy(best->display_name);
    reply.score = best_score;
    // Travel goes ahead only at kb_gate 0; any other value gives status 4, with the place still
    // filled in.
    if (kb_gate == 0) {
        reply.status = 2;
        reply.turn_command = "@travel " + best->key;
        reply.note = "[Henry asks to travel to " + reply.target_name +
                     ". Answer briefly in character as you prepare for the road.]";
        reply.log = "travel_to -> " + best->key;
    } else {
        reply.status = 4;
        reply.log = "travel gated by trust (" + best->key + ")";
    }
    return reply;
}

}  // namespace

// Spaces at both ends let callers search for " name " and still match the first and last word.
std::string conversation_text(const std::vector<Message>& history) {
    std::string text = " ";
    for (const Message& m : history) text += normalise_name(m.content) + " ";
    return text;
}

// Keys are roles as normalise_name gives them; each maps to the words a player may use for that
// relation, the role itself included.
const std::map<std::string, std::vector<std::string>, std::less<>>& kin_words() {
    static const std::map<std::string, std::vector<std::string>, std::less<>> table = {
        {"husband", {"husband", "man", "spouse"}},
        {"wife", {"wife", "woman", "spouse", "missus"}},
        {"brother", {"brother", "kin", "kinsman"}},
        {"sister", {"sister", "kin", "kinswoman"}},
        {"father", {"father", "dad", "pa", "sire"}},
        {"mother", {"mother", "mum", "ma"}},
        {"son", {"son", "boy", "lad"}},
        {"daughter", {"daughter", "girl", "lass"}},
        {"employer", {"employer", "master", "boss", "lord"}},
        {"employee", {"servant", "hand", "hired hand", "worker", "helper"}},
        {"apprentice", {"apprentice", "student", "boy"}},
        {"master", {"master", "teacher", "employer"}},
        {"friend", {"friend", "companion", "mate"}},
        {"comrade", {"comrade", "fellow guard", "brother-in-arms", "partner"}},
        {"rival", {"rival", "enemy"}},
        {"neighbor", {"neighbor", "neighbour"}},
    };
    return table;
}

const PersonRecord* gender_words(std::string_view mention, const std::vector<PersonRecord>& candidates,
                                 const std::vector<Message>& history) {
    // With no history, nobody can be referred back to.
    if (history.empty()) return nullptr;
    const std::string bare = determiners(mention);
    const std::string norm = normalise_name(mention);
    std::string gender;
    // A male or female reference filters out candidates of the other gender; candidates with no
    // gender always stay.
    if (is_male_reference(bare) || is_male_reference(norm))
        gender = "male";
    else if (is_female_reference(bare) || is_female_reference(norm))
        gender = "female";
    // Later messages weigh more: message i of n multiplies by (i+1)/n*0.5 + 1, so with 4 messages
    // the first counts 1.125 and the last 1.5.
    const double n = history.size() <= 1 ? 1.0 : static_cast<double>(history.size());

    struct Kept {
        double score;
        const PersonRecord* person;
    };
    std::vector<std::pair<std::string, Kept>> kept;  // in the order the keys were first found
    for (size_t i = 0; i < history.size(); ++i) {
        // The padding puts a name at the start of a message at position 0.
        const std::string text = " " + normalise_name(history[i].content) + " ";
        const double speaker_weight = history[i].role == "user" ? 2.2 : 1.0;
        for (const PersonRecord& person : candidates) {
            if (!gender.empty() && !person.gender.empty() && person.gender != gender) continue;
            size_t p = std::string::npos;
            double name_weight = 0;
            // The full name is looked for first, at weight 1.25; the given name only when it is
            // longer than two characters, at 1.0.
            if (const std::string full = normalise_name(person.full_name); !full.empty()) {
                p = text.find(" " + full + " ");
                name_weight = 1.25;
            }
            if (p == std::string::npos) {
                if (const std::string given = normalise_name(person.given); given.size() > 2) {
                    p = text.find(" " + given + " ");
                    name_weight = 1.0;
                }
            }
            if (p == std::string::npos) continue;
            // A name early in the message counts more: within the first 4 characters adds 0.65,
            // within 24 adds 0.25.
            const double position_bonus = p <= 4 ? 0.65 : p <= 24 ? 0.25 : 0.0;
            // A user's last of four messages naming someone in full at position 0 scores 1.25 *
            // 2.2 * 1.5 + 0.65 = 4.775, plus 0.05 per point of weight.
            const double score = name_weight * speaker_weight * ((static_cast<double>(i) + 1) / n * 0.5 + 1) +
                                 position_bonus + 0.05 * person.weight;
            // People without a soul id are keyed by full name, and each key keeps only its best
            // score across messages.
            const std::string key = person.soul.empty() ? "abs:" + person.full_name : person.soul;
            auto at = std::find_if(kept.begin(), kept.end(), [&](const auto& k) { return k.first == key; });
            if (at == kept.end())
                kept.push_back({key, {score, &person}});
            else if (score > at->second.score)
                at->second = {score, &person};
        }
    }
    const PersonRecord* best = nullptr;
    double best_score = 0;
    for (const auto& [key, k] : kept) {
        // Strict > keeps the earliest-found key on a tie.
        if (!best || k.score > best_score) {
            best = k.person;
            best_score = k.score;
        }
    }
    return best;
}

// The live position, looked up among nearby people before guards, leads as an all-day entry from
// minute 0 to 1440, then stored schedule spots fill up to the cap.
std::vector<RoutineSpot> schedule_of(WorldDb& world, std::string_view soul, const Presence* present) {
    std::vector<RoutineSpot> out;
    if (present) {
        const std::string key(soul);
        const Position* at = nullptr;
        if (auto found = present->nearby.find(key); found != present->nearby.end())
            at = &found->second;
        else if (auto guard = present->guards.find(key); guard != present->guards.end())
            at = &guard->second;
        if (at) out.push_back({0, 1440, at->x, at->y, at->z});
    }
    for (const RoutineSpot& spot : locked_schedule(world, soul)) {
        if (out.size() >= most_schedule_entries) break;
        out.push_back(spot);
    }
    return out;
}

std::vector<RoutineSpot> schedule_in_place(WorldDb& world, std::string_view soul, std::string_view location,
                                           const Presence* present) {
    std::vector<RoutineSpot> out;
    if (present) {
        // Here only a guard's live position is put first.
        if (auto found = present->guards.find(std::string(soul)); found != present->guards.end())
            out.push_back({0, 1440, found->second.x, found->second.y, found->second.z});
    }
    // The stored schedule is read without the presence, so the filter sees stored spots only; only
    // spots inside one of the location's polygons are kept.
    const std::vector<RoutineSpot> all = schedule_of(world, soul, nullptr);
    std::vector<const LocationArea*> areas;
    for (const LocationArea& area : builtin_map_tables().location_areas)
        if (area.key == location) areas.push_back(&area);
    for (const RoutineSpot& spot : all) {
        if (out.size() >= most_schedule_entries) break;
        const bool inside = std::any_of(areas.begin(), areas.end(), [&](const LocationArea* area) {
            return point_in_polygon(spot.x, spot.y, area->corners);
        });
        if (inside) out.push_back(spot);
    }
    // If there is neither a guard position nor a spot inside the location, the unfiltered schedule
    // is sent instead.
    if (out.empty()) return all;
    return out;
}

// The reply reads "@locate soul LEN:payload", with payload made of "start,end,x,y,z" entries
// joined by ";" and LEN its byte count: one spot {0,1440,1,2,3} gives "@locate s
// 18:0,1440,1.0,2.0,3.0".
std::string locate_line(std::string_view soul, const std::vector<RoutineSpot>& schedule) {
    std::string payload;
    char entry[160];
    for (const RoutineSpot& spot : schedule) {
        std::snprintf(entry, sizeof entry, "%d,%d,%.1f,%.1f,%.1f", spot.start_min, spot.end_min, spot.x, spot.y,
                      spot.z);
        if (!payload.empty()) payload += ';';
        payload += entry;
    }
    return "@locate " + std::string(soul) + " " + std::to_string(payload.size()) + ":" + payload;
}

DirectorReply execute_command(WorldDb& world, std::string_view soul_id, std::string_view speaker_name,
                              const ExtractedCommand& command, const std::vector<Message>& history,
                              const SoulRecord& soul, int32_t kb_gate, std::string_view location,
                              const Presence* present) {
    DirectorReply reply;
    reply.kind = command.kind;
    // Kind 0 needs no work; the reply keeps kind 0 and its default fields.
    if (command.kind == 0) return reply;
    reply.mention = trim_copy(command.target);
    const std::string bare = determiners(reply.mention);
    const std::string norm = normalise_name(reply.mention);
    // Kind 3 is travel and depends only on the place name, not on people.
    if (command.kind == 3) return travel_to(std::move(reply), bare, kb_gate);

    // The player asks the NPC to follow him.
    if (command.kind == 2 && (norm == "me" || norm == "myself" || norm == "with me" || norm == "along with me")) {
        // Follow-me phrases target soul_id and speaker_name at score 1.0; any non-zero kb_gate
        // blocks them.
        reply.target_id = std::string(soul_id);
        reply.target_name = std::string(speaker_name);
        reply.score = 1.0;
        if (kb_gate == 0) {
            reply.status = 1;
            reply.turn_command = "@follow " + std::string(soul_id);
            reply.note = "[Henry asks you to follow him. Agree briefly in your own voice.]";
            reply.log = "follow_npc -> speaker (" + std::string(soul_id) + ")";
        } else {
            reply.status = 4;
            reply.log = "follow_npc gated by trust";
        }
        return reply;
    }
    // For kind 1, a mention of "you", "yourself" or speaker_name is turned into kind 0 with status
    // 0, so no locate is done.
    const bool itself = norm == "you" || norm == "yourself" || (!speaker_name.empty() && bare == determiners(speaker_name));
    if (itself && command.kind == 1) {
        reply.kind = 0;
        reply.status = 0;
        return reply;
    }

    std::vector<PersonRecord> candidates;
    // For kind 1 at a location, candidates are the people there other than soul_id; if there are
    // none, or for other kinds, the people the NPC knows are used.
    if (!location.empty() && command.kind == 1) {
        for (PersonRecord& person : people_at_location(world, location, present))
            if (person.soul != soul_id) candidates.push_back(std::move(person));
    }
    if (candidates.empty()) candidates = people_npc_knows(world, soul_id, soul, present);
    const std::string guard_place = location.empty() ? std::string() : std::string(location_display_name(location));
    const std::string conversation = conversation_text(history);

    const PersonRecord* person = nullptr;
    double name_score = 0;
    // References flagged by the model or by is_person_reference are resolved from the conversation
    // at a fixed name score of 0.95.
    if (command.target_is_reference || is_person_reference(reply.mention)) {
        person = gender_words(reply.mention, candidates, history);
        if (!person) {
            reply.status = 5;
            reply.note = "[Henry asks after '" + reply.mention +
                         "', and you are not sure whom he means; ask him plainly whom he is looking for, without "
                         "guessing or inventing any name or place.]";
            reply.log = "pronoun coreference unresolved";
            return reply;
        }
        name_score = 0.95;
    } else {
        const std::string key = phrase_sound_key(bare);
        const std::vector<std::string> words = split_words(bare);
        std::vector<LocateCandidate> found;
        for (const PersonRecord& candidate : candidates)
            if (auto scored = score_person(candidate, bare, key, words, conversation, soul)) found.push_back(*scored);
        if (found.empty()) {
            reply.status = 5;
            if (!guard_place.empty())
                reply.note = "[Henry asks where to find '" + reply.mention + "'. Nobody of that name or trade is here in " +
                             guard_place +
                             ": say so plainly and briefly as a local guard, without guessing or inventing anyone.]";
            else
                reply.note = "[Henry asks where to find '" + reply.mention +
                             "'. You do not know anyone of that name or where they might be: say so plainly and "
                             "briefly in your own voice, and do not guess, suggest a market, tavern or street, or "
                             "invent any rumour, trade or place.]";
            reply.log = "unknown_to_npc ('" + reply.mention + "')";
            return reply;
        }
        std::stable_sort(found.begin(), found.end(),
                         [](const LocateCandidate& a, const LocateCandidate& b) { return a.total > b.total; });
        const LocateCandidate& first = found.front();
        // The ambiguity question is asked only at a location, when the top two are different souls
        // within 0.035 of each other and the top match was not exact.
        if (!location.empty() && found.size() >= 2 && first.person->soul != found[1].person->soul &&
            first.total - found[1].total < 0.035 && !first.exact) {
            std::vector<std::string> listed;
            std::string list;
            for (const LocateCandidate& c : found) {
                // Lists up to four distinct names within 0.06 of the top: totals 1.50, 1.48, 1.45
                // and 1.43 list the first three and stop at 1.43.
                if (first.total - c.total >= 0.06 || listed.size() >= 4) break;
                if (std::find(listed.begin(), listed.end(), c.person->full_name) != listed.end()) continue;
                listed.push_back(c.person->full_name);
                if (!list.empty()) list += "; ";
                list += c.person->full_name;
                if (!c.person->occupation.empty()) list += " (" + c.person->occupation + ")";
            }
            // With fewer than two distinct names, the top candidate is used after all.
            if (listed.size() >= 2) {
                const std::string in_place = guard_place.empty() ? "" : " in " + guard_place;
                reply.status = 6;
                reply.score = first.name_score;
                reply.note = "[Henry asks where to find '" + reply.mention + "'" + in_place +
                             ", and more than one person here fits: " + list +
                             ". Briefly name these people and ask which one he is looking for.]";
                reply.log = "ambiguous_guard_lookup ('" + reply.mention + "' -> " + list + ")";
                return reply;
            }
        }
        person = first.person;
        name_score = first.name_score;
    }

    fill_person(reply, *person, name_score);
    // Absent people are answered before the trust gate and get no target_id.
    if (person->absentee) {
        const std::string reason =
            person->why_unmeetable.empty() ? person->full_name + " is gone and cannot be met here" : person->why_unmeetable;
        reply.status = 3;
        reply.note = "[Henry asks where " + person->full_name +
                     " is. Do not give directions as if they were standing nearby: " + reason + ".]";
        reply.log = "absentee abstention (" + person->full_name + ")";
        return reply;
    }
    reply.target_id = person->soul;
    // Locate (kind 1) is gated only by kb_gate 1 or 2; follow is gated by any non-zero value.
    const bool gated = command.kind == 1 ? (kb_gate == 1 || kb_gate == 2) : kb_gate != 0;
    if (gated) {
        reply.status = 4;
        reply.log = "command gated by trust (" + person->soul + ")";
        return reply;
    }
    reply.status = 1;
    // heard_key records the person's key when the soul does not know it yet.
    if (!person->key.empty() && !soul.knows(person->key)) reply.heard_key = person->key;
    // Follow needs no schedule, so it returns before the world lookups below.
    if (command.kind == 2) {
        reply.turn_command = "@follow " + person->soul;
        reply.note = "[Henry asks to follow " + person->full_name + ". Reply briefly and naturally in character.]";
        reply.log = "follow_npc -> " + person->soul;
        return reply;
    }
    // At a location the schedule is narrowed to that place; otherwise it is the live position and
    // the stored spots.
    const std::vector<RoutineSpot> schedule = location.empty() ? schedule_of(world, person->soul, present)
                                                               : schedule_in_place(world, person->soul, location, present);
    reply.turn_command = locate_line(person->soul, schedule);
    const LifeFacts facts = locked_life_facts(world, person->soul);
    const std::string known = guard_knowledge(*person, guard_place);
    const std::string where = nearness_sentence(*person, facts, guard_place, present, schedule);
    reply.note = "[Henry asks where to find " + person->full_name + ". " + known +
                 " What you know of who they are and where to find them: " + where +
                 " Answer in your own voice in a sentence or two using only these particulars; do not invent any "
                 "other trade, shop, market, forge, street or rumour.]";
    reply.log = "locate_npc -> " + person->soul + " (" + person->full_name + ")";
    return reply;
}

}  // namespace wexhollow
