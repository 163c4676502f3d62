/*
 * Scores every person in the context's list against one heard phrase and appends those that clear
 * a threshold to context.candidates. The phrase goes through determiners first. It is dropped when
 * it is under three bytes, is the NPC's own name, has more than four words, or is a single stop
 * word. For each person, the best similarity is taken over name forms chosen by phrase length,
 * then lowered when the first word does not sound like the given name. The appended score adds
 * person_match_score and a rank bonus to that similarity.
 */
#include "engine/director/name_candidates.hpp"

#include <algorithm>

#include "engine/director/name_matching.hpp"

namespace wexhollow {

namespace {

// Inputs come from determiners, which joins words by single spaces, so one space test is enough.
bool one_word(const std::string& text) { return text.find(' ') == std::string::npos; }

double similarity(const std::string& p, const std::string& pk, const std::string& d) {
    return phrase_similarity(p, pk, d, phrase_sound_key(d));
}

}  // namespace

void collect_name_candidates(NameCandidateContext& context, std::string_view phrase, double one_word_threshold,
                             double multi_word_threshold) {
    const std::string p = determiners(phrase);
    if (p.size() < 3) return;
    if (!context.own_name.empty() && context.own_name == p) return;
    const auto words = split_words(p);
    if (words.empty() || words.size() > 4) return;
    if (words.size() == 1 && stop_words(words[0])) return;
    const bool multi = words.size() >= 2;
    const std::string pk = phrase_sound_key(p);

    for (const PersonRecord& person : context.people) {
        // The NPC's own record is never a candidate, even when the phrase matches its name.
        if (person.soul == context.npc_soul) continue;
        const std::string full = determiners(person.full_name);
        const bool exact = full == p;
        std::vector<std::string> names = {person.full_name, person.display_name};
        // A one-word phrase also tries the given name and byname alone; a longer phrase tries
        // "title given" and "given byname" instead.
        if (!multi) {
            names.push_back(person.given);
            if (!person.byname.empty()) names.push_back(person.byname);
        } else {
            if (!person.title.empty() && !person.given.empty()) names.push_back(person.title + " " + person.given);
            if (!person.given.empty() && !person.byname.empty()) names.push_back(person.given + " " + person.byname);
        }
        names.insert(names.end(), person.aliases.begin(), person.aliases.end());

        double best = 0.0;
        bool strong = false;
        for (const auto& name : names) {
            const std::string d = determiners(name);
            if (d.empty()) continue;
            // For a multi-word phrase, one-word names are ignored unless the person is notable and
            // their full name is itself one word.
            if (multi && one_word(d) && !(person.notable && one_word(full))) continue;
            const double s = similarity(p, pk, d);
            best = std::max(best, s);
            // Strong means a multi-word name matched at 0.88 or better; strong matches escape the
            // 0.7 penalty below.
            if (multi && !one_word(d) && s >= 0.88) strong = true;
        }
        // When the phrase opens with a role word, the rest is matched alone: a rest scoring 0.95
        // marks the match strong and offers 0.95 × 0.99 = 0.9405.
        if (multi && role_words(words[0])) {
            const std::string rest = join_words_from(words, 1);
            const std::string rk = phrase_sound_key(rest);
            for (const std::string* name : {&person.full_name, &person.given, &person.byname, &person.display_name}) {
                const std::string d = determiners(*name);
                if (d.empty()) continue;
                const double s = phrase_similarity(rest, rk, d, phrase_sound_key(d));
                if (s >= 0.9) {
                    strong = true;
                    best = std::max(best, s * 0.99);
                }
            }
        }
        if (multi) {
            const std::string tg =
                !person.title.empty() && !person.given.empty() ? determiners(person.title + " " + person.given) : "";
            const std::string given = determiners(person.given);
            // A close "title given" match keeps the score. Otherwise, a first word that sounds
            // unlike the given name (under 0.8) cuts it to 65%, so 0.9 becomes 0.585. A role-word
            // opening or a missing given name cuts it to 70% unless the match was strong or exact.
            if (!tg.empty() && name_similarity(p, tg) >= 0.86) {
                // title and given name heard together: nothing to weigh down
            } else if (!given.empty() && !role_words(words[0])) {
                if (phrase_similarity(words[0], name_sound_key(words[0]), given, name_sound_key(given)) < 0.8)
                    best *= 0.65;
            } else if (!strong && !exact) {
                best *= 0.7;
            }
        }
        // The threshold is applied after the penalties, so a weighed-down match can fail even if
        // its raw similarity passed.
        if (best < (multi ? multi_word_threshold : one_word_threshold)) continue;
        // The bonus is at most 0.13: 0.04 for an exact full name, plus 0.09 if notable or 0.05 if
        // named or tied to quests.
        double bonus = exact ? 0.04 : 0.0;
        if (person.notable)
            bonus += 0.09;
        else if (person.named || !person.quests.empty())
            bonus += 0.05;
        // The stored phrase is the caller's original text, not the normalised form.
        context.candidates.push_back(
            {person_match_score(person, context.conversation, context.quest_state) + bonus + best, best,
             std::string(phrase), &person});
    }
}

}  // namespace wexhollow
