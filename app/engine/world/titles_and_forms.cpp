/*
 * Fills in a person's given name, title, byname and aliases from the full name, then adds forms of
 * address chosen by station. titles_and_forms runs three steps in order. The split runs only when
 * no given name was stored. Forms of address come next, because they need the given name the split
 * may supply. Last come fixed spelling variants for one character.
 */
#include "engine/world/titles_and_forms.hpp"

#include <string>
#include <vector>

#include "engine/director/name_matching.hpp"

namespace wexhollow {

namespace {

bool ends_with(const std::string& word, std::string_view end) {
    return word.size() >= end.size() && word.compare(word.size() - end.size(), end.size(), end) == 0;
}

// Accepts an ASCII "'s" or a right-quote "’s", whose quote takes three bytes in UTF-8. The minimum
// lengths make sure at least one character comes before the ending.
bool possessive(const std::string& word) {
    return (word.size() >= 3 && ends_with(word, "'s")) || (word.size() >= 4 && ends_with(word, "\xE2\x80\x99s"));
}

bool lower_initial(const std::string& word) { return !word.empty() && word[0] >= 'a' && word[0] <= 'z'; }
bool upper_initial(const std::string& word) { return !word.empty() && word[0] >= 'A' && word[0] <= 'Z'; }

std::string join(const std::vector<std::string>& words, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to; ++i) out += (i == from ? "" : " ") + words[i];
    return out;
}

// Step A: split the full name where the database gave no given name.
void split_full_name(PersonRecord& p) {
    auto w = split_words_copy(p.full_name);
    size_t n = w.size();
    if (n == 0) return;
    bool any_possessive = false;
    for (const auto& word : w) any_possessive = any_possessive || possessive(word);
    size_t s = 0;
    if (any_possessive) {
        // "Miller's wife Anna Kolar" gives the title "Miller's wife" and the given name "Anna".
        // The two-word "Miller's Anna" takes the branch below instead. A possessive name matching
        // neither shape, such as "Miller's man", is left unsplit.
        if (possessive(w[0]) && n >= 3 && lower_initial(w[1]) && upper_initial(w[2])) {
            if (p.title.empty()) p.title = w[0] + " " + w[1];
            s = 2;
        } else if (possessive(w[0]) && n == 2 && upper_initial(w[1]) && normalise_name(w[1]) != "man" &&
                   normalise_name(w[1]) != "guard") {
            if (p.title.empty()) p.title = w[0];
            s = 1;
        } else {
            return;
        }
    } else if (n >= 2 && p.title.empty() && role_words(normalise_name(w[0]))) {
        p.title = w[0];
        s = 1;
    }
    p.given = w[s];
    // A single word left after the title means no byname and no further aliases.
    if (s + 1 == n) return;
    if (p.byname.empty()) p.byname = join(w, s + 1, n);
    const std::string& last = w[n - 1];
    std::string last_norm = normalise_name(last);
    // The last word becomes an alias only when its normalised form has at least three letters and
    // is not "iii". It is also paired with the title when there is one.
    if (last_norm.size() >= 3 && last_norm != "iii") {
        p.aliases.push_back(last);
        if (!p.title.empty()) p.aliases.push_back(p.title + " " + last);
    }
    // "Hans Otto of Talmberg" adds "Hans Otto" and "Talmberg" as aliases. "Hans of Talmberg" adds
    // only "Talmberg", because j is not yet two words past the given name. Only the first "of" or
    // "von" is used.
    for (size_t j = s + 1; j + 2 <= n; ++j) {
        std::string link = normalise_name(w[j]);
        if (link != "of" && link != "von") continue;
        if (j >= s + 2) p.aliases.push_back(join(w, s, j));
        std::string place = join(w, j + 1, n);
        if (normalise_name(place).size() >= 3) p.aliases.push_back(place);
        break;
    }
}

// The last word of the full name when it is worth a form of address.
std::string last_word(const PersonRecord& p) {
    auto w = split_words_copy(p.full_name);
    if (w.size() < 2 || normalise_name(w.back()).size() < 3) return {};
    return w.back();
}

// Step B: forms of address by station, for named characters only.
void forms_of_address(PersonRecord& p, std::string_view station) {
    // Only named characters with a given name get forms of address.
    if (!p.named || p.given.empty()) return;
    // Words are matched as substrings of the normalised station, with the occupation used when the
    // station is empty. A station such as "noblewoman" therefore matches both "noble" and "woman".
    std::string s = normalise_name(station.empty() ? std::string_view(p.occupation) : station);
    auto has = [&](std::string_view word) { return s.find(word) != std::string::npos; };
    if (has("priest")) p.aliases.push_back("Father " + p.given);
    if (has("noble")) {
        if (p.gender == "female" || has("woman")) {
            p.aliases.push_back("Lady " + p.given);
            p.aliases.push_back("Lady " + p.full_name);
        } else {
            p.aliases.push_back("Sir " + p.given);
            p.aliases.push_back("Sir " + p.full_name);
            p.aliases.push_back("Lord " + p.given);
            if (auto last = last_word(p); !last.empty()) p.aliases.push_back("Lord " + last);
        }
    }
    if (has("hetman") || has("soldier")) {
        p.aliases.push_back("Captain " + p.given);
        if (auto last = last_word(p); !last.empty()) p.aliases.push_back("Captain " + last);
    }
}

}  // namespace

void titles_and_forms(PersonRecord& person, std::string_view station) {
    if (person.full_name.empty()) return;
    if (person.given.empty()) split_full_name(person);
    forms_of_address(person, station);
    if (person.soul == "ttro_katerina" || (person.notable && normalise_name(person.full_name) == "katherine"))
        for (const char* variant : {"Katharine", "Catherine", "Catharine", "Katerina"}) person.aliases.push_back(variant);
}

}  // namespace wexhollow
