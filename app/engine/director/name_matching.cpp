/*
 * Turns names and heard phrases into comparable forms and scores how alike they are. Text is
 * folded and normalised (fold_accents, normalise_name, determiners) and then compared three ways
 * by phrase_similarity: Jaro-Winkler on the strings, one word found among another phrase's words,
 * and the edit distance of phonetic keys from name_sound_key. person_match_score adds context from
 * the conversation and the player's quest and acquaintance records. The word sets decide which
 * heard words can never be names, which are titles, and which souls are never looked up.
 */
#include "engine/director/name_matching.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <utility>

#include "engine/world/dialogue_rows.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {

namespace {

// The same six bytes that the header's trim rule treats as white space.
bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_vowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'y'; }

using WordSet = std::unordered_set<std::string_view>;

// Each accented key is a multi-byte UTF-8 sequence, matched as a prefix at the current position.
constexpr std::array<std::pair<std::string_view, std::string_view>, 37> accent_pairs = {{
    {"á", "a"}, {"Á", "a"}, {"ä", "a"}, {"Ä", "a"}, {"č", "c"}, {"Č", "c"}, {"ď", "d"}, {"Ď", "d"},
    {"é", "e"}, {"É", "e"}, {"ě", "e"}, {"Ě", "e"}, {"í", "i"}, {"Í", "i"}, {"ň", "n"}, {"Ň", "n"},
    {"ó", "o"}, {"Ó", "o"}, {"ö", "o"}, {"Ö", "o"}, {"ř", "r"}, {"Ř", "r"}, {"š", "s"}, {"Š", "s"},
    {"ť", "t"}, {"Ť", "t"}, {"ú", "u"}, {"Ú", "u"}, {"ů", "u"}, {"Ů", "u"}, {"ü", "u"}, {"Ü", "u"},
    {"ý", "y"}, {"Ý", "y"}, {"ž", "z"}, {"Ž", "z"}, {"ß", "ss"},
}};

// Applied in this order, each over the whole string before the next. For example, "schmidt"
// becomes "smidt" through "sch", then "smit" through "dt".
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> digraph_folds = {{
    {"sch", "s"}, {"cz", "s"}, {"cs", "s"}, {"sz", "s"}, {"zs", "s"}, {"rz", "r"}, {"ch", "x"}, {"ph", "f"},
    {"th", "t"}, {"ck", "k"}, {"qu", "kv"}, {"dt", "t"}, {"tz", "s"}, {"gh", "g"}, {"kn", "n"}, {"wr", "r"},
}};

// Besides articles and possessives, this set also holds "local", "old" and "young", so those words
// are stripped as leading words.
const WordSet& determiner_words() {
    static const WordSet words = {"the", "a",     "an",  "your",  "my",  "our",  "his",
                                  "her", "their", "this", "that", "local", "old", "young"};
    return words;
}

bool in(std::string_view text, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

}  // namespace

std::string fold_accents(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        // ASCII bytes pass through untouched; only bytes of 0x80 and above are checked against the
        // table.
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            out += text[i++];
            continue;
        }
        bool folded = false;
        for (const auto& [letter, plain] : accent_pairs) {
            if (text.substr(i, letter.size()) == letter) {
                out += plain;
                i += letter.size();
                folded = true;
                break;
            }
        }
        // A byte that starts no known sequence is copied alone, and its continuation bytes follow
        // one at a time.
        if (!folded) out += text[i++];
    }
    return out;
}

std::string normalise_name(std::string_view text) {
    std::string mapped;
    // Any non-ASCII byte left after folding is not a letter here, so it becomes a word break.
    // Apostrophes vanish instead, so "o'neil" stays one word.
    for (char c : to_lower(fold_accents(text))) {
        if (c == '\'') continue;
        mapped += is_alnum(c) ? c : ' ';
    }
    std::string out;
    // Rejoining the split words collapses runs of separators and trims both ends.
    for (const auto& word : split_words(mapped)) out += (out.empty() ? "" : " ") + word;
    return out;
}

// Unlike normalise_name, this does no accent folding, so non-ASCII bytes are simply dropped.
std::string normalise_key(std::string_view text) {
    std::string out;
    for (char c : to_lower(text)) {
        if (is_alnum(c) || c == '_')
            out += c;
        else if (c == ' ' || c == '-')
            out += '_';
    }
    return out;
}

std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (!is_white(c)) {
            word += c;
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

std::vector<std::string> split_words_copy(std::string_view text) { return split_words(text); }

std::string join_words_from(const std::vector<std::string>& words, size_t first) {
    std::string out;
    for (size_t i = first; i < words.size(); ++i) out += (i == first ? "" : " ") + words[i];
    return out;
}

std::string name_sound_key(std::string_view name) {
    std::string s;
    // Spaces are removed, so a multi-word name yields one key.
    for (char c : normalise_name(name))
        if (c != ' ') s += c;
    if (s.empty()) return {};
    for (const auto& [group, replacement] : digraph_folds) {
        // The search resumes past the inserted replacement, so a replacement such as "kv" from
        // "qu" is not scanned again.
        for (size_t at = s.find(group); at != std::string::npos; at = s.find(group, at + replacement.size()))
            s.replace(at, group.size(), replacement);
    }
    // A leading "j" or "y" both become "i", so the two spellings share a key.
    if (s[0] == 'j' || s[0] == 'y') s[0] = 'i';
    std::string mapped;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        char next = i + 1 < s.size() ? s[i + 1] : '\0';
        switch (c) {
            case 'b': mapped += 'p'; break;
            // A "c" is soft (s) before e, i or y, and hard (k) otherwise.
            case 'c': mapped += (next == 'e' || next == 'i' || next == 'y') ? 's' : 'k'; break;
            case 'd': mapped += 't'; break;
            case 'g': case 'k': case 'q': mapped += 'k'; break;
            // An "h" survives only as the first letter.
            case 'h': if (i == 0) mapped += 'h'; break;
            case 'w': mapped += 'v'; break;
            case 'z': mapped += 's'; break;
            default: mapped += c;
        }
    }
    if (mapped.empty()) return {};
    // The first letter is kept even if it is a vowel. After it, vowels (counting y) and repeats of
    // the last kept letter are skipped, up to 8 letters. So "smit" gives "smt", and "anna" gives
    // "an".
    std::string key(1, mapped[0]);
    for (size_t i = 1; i < mapped.size() && key.size() < 8; ++i) {
        char c = mapped[i];
        if (is_vowel(c) || c == key.back()) continue;
        key += c;
    }
    return key;
}

std::string phrase_sound_key(std::string_view phrase) {
    std::string out;
    for (const auto& word : split_words(phrase)) {
        std::string key = name_sound_key(word);
        if (!key.empty()) out += (out.empty() ? "" : " ") + key;
    }
    return out;
}

// Standard Jaro matching, with a window of half the longer length minus one. Example "martha"
// against "marhta": m = 6 and two crossed positions give t/2 = 1, so jaro = (1 + 1 + 5/6) / 3 ≈
// 0.944. A shared prefix of 3 then lifts it to 0.944 + 0.3 × 0.056 ≈ 0.961.
double name_similarity(std::string_view a, std::string_view b) {
    if (a == b) return 1.0;
    if (a.empty() || b.empty()) return 0.0;
    size_t half = std::max(a.size(), b.size()) / 2;
    size_t range = half > 0 ? half - 1 : 0;
    std::vector<bool> matched_a(a.size()), matched_b(b.size());
    size_t m = 0;
    for (size_t j = 0; j < a.size(); ++j) {
        size_t from = j > range ? j - range : 0;
        // b is known not to be empty here, so b.size() - 1 cannot wrap.
        size_t to = std::min(j + range, b.size() - 1);
        for (size_t k = from; k <= to; ++k) {
            if (!matched_b[k] && b[k] == a[j]) {
                matched_a[j] = matched_b[k] = true;
                ++m;
                break;
            }
        }
    }
    if (m == 0) return 0.0;
    size_t t = 0;
    // t counts matched bytes that appear in a different order in the two strings; the formula
    // halves it into transpositions.
    for (size_t i = 0, k = 0; i < a.size(); ++i) {
        if (!matched_a[i]) continue;
        while (!matched_b[k]) ++k;
        if (a[i] != b[k]) ++t;
        ++k;
    }
    double md = static_cast<double>(m);
    double jaro = (md / static_cast<double>(b.size()) + md / static_cast<double>(a.size()) + (md - t / 2.0) / md) / 3.0;
    // The Winkler boost counts at most four shared leading bytes, at 0.1 each.
    size_t prefix = 0;
    while (prefix < 4 && prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
    return jaro + static_cast<double>(prefix) * 0.1 * (1.0 - jaro);
}

// Uses one rolling row: `diagonal` keeps the previous row's value at k-1 before it is overwritten.
int edit_distance(std::string_view a, std::string_view b) {
    std::vector<int> row(b.size() + 1);
    for (size_t k = 0; k <= b.size(); ++k) row[k] = static_cast<int>(k);
    for (size_t i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (size_t k = 1; k <= b.size(); ++k) {
            int above = row[k];
            row[k] = std::min({row[k] + 1, row[k - 1] + 1, diagonal + (a[i - 1] == b[k - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// This is not symmetric: the word-in-phrase step only looks for a's single word among b's words.
double phrase_similarity(std::string_view a, std::string_view key_a, std::string_view b, std::string_view key_b) {
    if (a.empty() || b.empty()) return 0.0;
    if (a == b) return 1.0;
    double best = name_similarity(a, b);
    auto words_a = split_words(a);
    auto words_b = split_words(b);
    // An exact word hit scores 0.96. Otherwise the best word is scaled by 0.93, so a heard given
    // name can match a full name without equalling it.
    if (words_a.size() == 1 && words_b.size() >= 2) {
        double s2 = 0.0;
        for (const auto& word : words_b) {
            if (word == words_a[0]) {
                s2 = 0.96;
                break;
            }
            s2 = std::max(s2, 0.93 * name_similarity(words_a[0], word));
        }
        best = std::max(best, s2);
    }
    // Equal sound keys give 0.95 even when the spelling differs. Otherwise, keys "smt" and "snt"
    // differ by one edit over length 3, giving 0.92 × (1 − 1/3) ≈ 0.613. Spaces inside phrase keys
    // count as characters.
    if (!key_a.empty() && !key_b.empty()) {
        double s3 = 0.95;
        if (key_a != key_b) {
            size_t longer = std::max(key_a.size(), key_b.size());
            // A single-letter key divides by 1; both keys are non-empty, so the longer one is at
            // least 1.
            double length = longer < 2 ? 1.0 : static_cast<double>(longer);
            s3 = 0.92 * std::max(0.0, 1.0 - edit_distance(key_a, key_b) / length);
        }
        best = std::max(best, s3);
    }
    return best;
}

double person_match_score(const PersonRecord& person, std::string_view conversation, const SoulRecord& soul) {
    std::string full = normalise_name(person.full_name);
    std::string given = normalise_name(person.given);
    double score = 0.0;
    if (!conversation.empty()) {
        // The full name may match anywhere in the text, even inside a longer word.
        bool mentioned = !full.empty() && conversation.size() >= full.size() && conversation.find(full) != std::string_view::npos;
        // A given name counts only between spaces and only at three bytes or more, so the
        // conversation text needs a leading and trailing space.
        if (!mentioned && given.size() >= 3) mentioned = conversation.find(" " + given + " ") != std::string_view::npos;
        if (mentioned) score += 0.11;
    }
    if (!person.quests.empty()) {
        // The first of the person's quests met in soul.quest_states with "accepted", "handed" or
        // "done" decides the bonus. A done quest met first gives 0.04 even if another is accepted;
        // other states keep the search going.
        for (const auto& [quest, status] : soul.quest_states) {
            if (std::find(person.quests.begin(), person.quests.end(), quest) == person.quests.end()) continue;
            if (status == "accepted" || status == "handed") {
                score += 0.08;
                break;
            }
            if (status == "done") {
                score += 0.04;
                break;
            }
        }
    }
    auto known = [&](const std::string& name) {
        return std::find(soul.known.begin(), soul.known.end(), name) != soul.known.end();
    };
    // Being known under either the key or the soul adds 0.05 once, not twice.
    if (known(person.key) || known(person.soul)) score += 0.05;
    // The tie weight is clamped, so it adds 0 to 0.05.
    score += 0.05 * std::clamp(person.weight, 0.0, 1.0);
    if (person.here) score += 0.02;
    return score;
}

// Leading determiners are stripped while at least two words remain, so "the old" gives "old" and
// never an empty string.
std::string determiners(std::string_view text) {
    auto words = split_words(normalise_name(text));
    size_t first = 0;
    while (words.size() - first >= 2 && determiner_words().count(words[first])) ++first;
    return join_words_from(words, first);
}

bool is_female_reference(std::string_view text) {
    return in(text, {"she", "her", "hers", "that woman", "the woman", "that girl", "the girl", "that lady"});
}

bool is_male_reference(std::string_view text) {
    return in(text, {"he", "him", "his", "that man", "the man", "that fellow", "the fellow", "that lad"});
}

// Both forms are checked because determiners turns "that woman" into "woman", which no list holds;
// the plain normalised text keeps "that woman".
bool is_person_reference(std::string_view mention) {
    std::string d = determiners(mention);
    std::string n = normalise_name(mention);
    return is_female_reference(d) || is_male_reference(d) || is_female_reference(n) || is_male_reference(n) ||
           d == "they" || d == "them";
}

// Exact, case-sensitive look-up, so callers pass words already normalised to lower case.
bool stop_words(std::string_view word) {
    static const WordSet words = {
        "anyone", "anybody", "anything", "someone", "somebody", "something", "nobody",    "nothing",
        "everyone", "everybody", "everything", "him", "her", "them", "you", "yourself", "me", "myself",
        "it", "this", "that", "these", "those", "here", "there", "town", "village", "tavern", "inn",
        "church", "castle", "forge", "smithy", "market", "bathhouse", "bohemia", "kuttenberg", "troskovice",
        "suchdol", "sigismund", "wenceslas", "god", "work", "news", "rumours", "rumors", "trouble", "coin",
        "groschen", "beer", "wine", "ale", "food", "dice"};
    return words.count(word) != 0;
}

bool role_words(std::string_view word) {
    static const WordSet words = {
        "master", "bailiff", "innkeeper", "blacksmith", "miller", "captain", "father", "sir", "lord",
        "lady", "knight", "chamberlain", "abbot", "rabbi", "confessor", "monk", "novice", "brother",
        "sister", "executioner", "miner", "butcher", "alchemist", "wagoner", "mercenary", "armiger",
        "adjutant", "guardsman", "cuman", "margrave", "baron", "hetman", "ritterbruder", "doctor"};
    return words.count(word) != 0;
}

// The empty soul and every listed name or prefix give false, and any other soul gives true.
// Prefixes without a trailing underscore match any soul that begins with them.
bool quest_exceptions(std::string_view soul) {
    static constexpr std::string_view refused[] = {"henry", "kkut_henry", "kkut_zikmund", "kkut_markvartAulitz",
                                                   "tvez_henrysMother", "zachrana_fatherOfHenry"};
    static constexpr std::string_view quest_cast_prefixes[] = {
        "artefakt_", "baladaZHadru_", "bohutovaVlozka_", "bratriZCimburka_", "budovaniLazni_", "damaVNesnazich_",
        "dice_", "dobyti", "donations_", "duels_", "dvojityAgent_", "erik_", "finale_", "havirskyTurnaj_",
        "hladAZmar_", "kejkliri_", "kocovnickaCest_", "kralovskeStribro_", "kutnohorskyTurnaj_", "malir_",
        "malirBezBudoucnosti_", "malovanoJest_", "mucirna_", "oblehani", "papezskyLegat_", "pogrom_",
        "posledniBereVse_", "predaniVChramu_", "prepadeni", "prijezdNaSuchdol_", "proMistraZavet_", "rasuvUcen_",
        "rutinaAVypad_", "sMlynariNejsouZerty_", "sabotazLazni_", "sedmStatecnych", "sesivaniTonici_",
        "setkaniVRatbori", "taborOdboje_", "traskavePoselstvi_", "utokNa", "vezniNaTroskach_", "vyvolavani_",
        "zachrana", "zbranePanaSemina_", "zikmunduvTabor_", "zoufalaObrana"};
    if (soul.empty()) return false;
    for (auto name : refused)
        if (soul == name) return false;
    for (auto prefix : quest_cast_prefixes)
        if (soul.substr(0, prefix.size()) == prefix) return false;
    return true;
}

}  // namespace wexhollow
