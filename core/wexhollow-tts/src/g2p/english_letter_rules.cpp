/*
 * Spells an English word in IPA by rule. Common short words come straight from a fixed table.
 * Other words are scanned left to right: at each position the first matching group of
 * kGraphemeRules wins, otherwise a single vowel or consonant rule applies. The sounds are then
 * joined in order. Two groups depend on context and are settled by gh_after_vowel and
 * th_is_voiced. english_rule_fallback_ipa finally adds a primary stress through
 * add_default_stress.
 */
#include "wexhollow-tts/src/g2p/english_letter_rules.hpp"

#include <array>
#include <unordered_map>
#include <vector>

#include "wexhollow-tts/src/g2p/english_dictionary.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"

namespace wexhollow_tts {
namespace {

// The table is built once, on first call. A word found here skips the letter scan entirely, so
// "the" always yields "ðə" whatever its letters would give.
const std::unordered_map<std::string_view, const char*>& function_words() {
    static const std::unordered_map<std::string_view, const char*> table{
        {"the", "ðə"},   {"a", "ə"},      {"an", "æn"},    {"to", "tə"},     {"of", "əv"},     {"and", "ænd"},
        {"or", "ɔɹ"},    {"was", "wəz"},  {"were", "wɝ"},  {"from", "fɹʌm"}, {"have", "hæv"},  {"has", "hæz"},
        {"been", "bɪn"}, {"are", "ɑɹ"},   {"do", "du"},    {"does", "dʌz"},  {"your", "jɔɹ"},  {"you", "ju"},
        {"they", "ðeɪ"}, {"their", "ðɛɹ"}, {"there", "ðɛɹ"}};
    return table;
}

// Letter groups in the order they are tried; nullptr marks gh and th, whose
// sound depends on context.
constexpr std::array<std::pair<std::string_view, const char*>, 60> kGraphemeRules{{
    {"tch", "tʃ"}, {"dge", "dʒ"}, {"tion", "ʃən"}, {"sion", "ʒən"}, {"sure", "ʒɚ"}, {"ture", "tʃɚ"},
    {"ough", "oʊ"}, {"augh", "ɔː"}, {"eigh", "eɪ"}, {"igh", "aɪ"}, {"oar", "ɔɹ"}, {"our", "aʊɹ"},
    {"oor", "ɔɹ"}, {"ear", "ɪɹ"}, {"eer", "ɪɹ"}, {"ier", "ɪɹ"}, {"air", "ɛɹ"}, {"are", "ɛɹ"},
    {"ire", "aɪɹ"}, {"ure", "jʊɹ"}, {"ai", "eɪ"}, {"ay", "eɪ"}, {"au", "ɔː"}, {"aw", "ɔː"},
    {"ea", "iː"}, {"ee", "iː"}, {"ei", "eɪ"}, {"ey", "eɪ"}, {"eu", "juː"}, {"ew", "juː"},
    {"ie", "iː"}, {"oa", "oʊ"}, {"oe", "oʊ"}, {"oi", "ɔɪ"}, {"oy", "ɔɪ"}, {"oo", "uː"},
    {"ou", "aʊ"}, {"ow", "oʊ"}, {"ph", "f"}, {"gh", nullptr}, {"ng", "ŋ"}, {"ch", "tʃ"},
    {"sh", "ʃ"}, {"th", nullptr}, {"wh", "w"}, {"qu", "kw"}, {"ck", "k"}, {"sch", "sk"},
    {"ss", "s"}, {"ll", "l"}, {"mm", "m"}, {"nn", "n"}, {"ff", "f"}, {"pp", "p"},
    {"tt", "t"}, {"zz", "z"}, {"rr", "ɹ"}, {"dd", "d"}, {"bb", "b"}, {"gg", "ɡ"},
}};

// These are searched in list order, not by position in the string: the first entry that occurs
// anywhere gets the mark. For "ɹæbɪt", "ɪ" is listed before "æ", so the result is "ɹæbˈɪt".
// Two-symbol vowels come first, so a diphthong is marked before its first symbol.
constexpr std::array<std::string_view, 36> kStressVowels{
    "aɪ", "aʊ", "eɪ", "oʊ", "ɔɪ", "juː", "iː", "uː", "ɑː", "ɔː", "ɜː", "ɛɹ", "ɑɹ", "ɔɹ", "ɪɹ", "ʊɹ", "aɪɹ", "ɪə",
    "eə", "ʊə", "iə", "ə",  "ɪ",  "ɛ",  "æ",  "ʌ",   "ʊ",  "ɑ",  "ɔ",  "i",  "u",  "e",  "o",  "ɚ",  "ɝ",  "ɒ"};

bool vowel_letter(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'y'; }

}  // namespace

// Decided for the whole word, not the position: every th in a listed word is ð, and in any other
// word it is θ.
bool th_is_voiced(std::string_view letters) {
    static constexpr std::array<std::string_view, 9> voiced{"the",   "this",  "that",  "they", "then",
                                                            "than",  "there", "these", "those"};
    for (std::string_view w : voiced)
        if (letters == w) return true;
    return false;
}

// True when the previous sound ends in an ASCII vowel letter or one of the listed vowel code
// points. An empty sound, or no code point from codepoint_before, counts as no vowel, so the
// caller writes ɡ.
bool gh_after_vowel(std::string_view sound) {
    if (sound.empty()) return false;
    // The last character of the sound, as a code point.
    const auto last = codepoint_before(sound, sound.size());
    if (!last) return false;
    switch (*last) {
        case 'a': case 'e': case 'i': case 'o': case 'u': case 'y':
        case 0x00E6: case 0x025B: case 0x026A: case 0x0254: case 0x028A: case 0x0251:
        case 0x0252: case 0x0259: case 0x025A: case 0x025D: case 0x0268: case 0x0289:
            return true;
        default:
            return false;
    }
}

// Precondition: letters[i] is a vowel letter. A following r gives an r-coloured vowel and consumes
// both letters. Otherwise one letter is consumed, and the tests run in order: silent e, then
// closed (the next letter is a consonant), then open. In "make" the a sits third from the end,
// before k and a final e, so it reads eɪ; in "cat" it is closed and reads æ.
std::pair<std::string, size_t> english_vowel_ipa(std::string_view w, size_t i) {
    const char v = w[i];
    const size_t n = w.size();
    if (i + 1 < n && w[i + 1] == 'r') {
        switch (v) {
            case 'a': return {"ɑɹ", 2};
            case 'e': return {"ɛɹ", 2};
            case 'i': return {"ɪɹ", 2};
            case 'o': return {"ɔɹ", 2};
            case 'u': return {"ʊɹ", 2};
            case 'y': return {"aɪɹ", 2};
            default: break;
        }
    }
    const bool silent_e = n >= 3 && i == n - 3 && w[n - 1] == 'e' && !vowel_letter(w[n - 2]);
    const bool closed = i + 1 < n && !vowel_letter(w[i + 1]);
    switch (v) {
        case 'a': return {silent_e ? "eɪ" : closed ? "æ" : "ɑː", 1};
        // english_letter_rules skips a final e once any sound exists, so from there the
        // end-of-word ɛ is reached only for the word "e" itself.
        case 'e': return {silent_e ? "iː" : closed ? "ɛ" : (i + 1 == n ? "ɛ" : "iː"), 1};
        case 'i': return {silent_e ? "aɪ" : closed ? "ɪ" : "aɪ", 1};
        case 'o': return {silent_e ? "oʊ" : closed ? "ɒ" : "oʊ", 1};
        case 'u': return {silent_e ? "juː" : closed ? "ʌ" : "uː", 1};
        // y ignores the silent-e test: in "gym" it is closed and gives ɪ, while the final y of
        // "my" gives aɪ.
        default: return {closed ? "ɪ" : "aɪ", 1};  // y
    }
}

// c and g soften before e, i or y, so "gym" starts with dʒ and "cat" with k. Unlisted letters map
// to themselves.
std::string english_consonant_ipa(char letter, std::string_view w, size_t i) {
    const char next = i + 1 < w.size() ? w[i + 1] : '\0';
    const bool soft = next == 'e' || next == 'i' || next == 'y';
    switch (letter) {
        case 'c': return soft ? "s" : "k";
        case 'g': return soft ? "dʒ" : "ɡ";
        case 'j': return "dʒ";
        case 'q': return "k";
        case 'r': return "ɹ";
        case 'x': return "ks";
        default: return std::string(1, letter);  // b d f h k l m n p s t v w z
    }
}

// Only the ASCII a-z of the normalised word survive. Digits, apostrophes and non-ASCII letters are
// dropped before the table lookup and the scan.
std::string english_letter_rules(std::string_view word) {
    std::string w;
    for (char c : normalize_english_word(word))
        if (c >= 'a' && c <= 'z') w.push_back(c);
    if (w.empty()) return {};
    if (const auto found = function_words().find(w); found != function_words().end()) return found->second;
    std::vector<std::string> sounds;
    const std::string_view letters(w);
    size_t i = 0;
    while (i < letters.size()) {
        // A final e after at least one sound is silent. A lone "e" is still read as a vowel.
        if (letters[i] == 'e' && i + 1 == letters.size() && !sounds.empty()) {
            ++i;
            continue;
        }
        bool matched = false;
        for (const auto& [group, ipa] : kGraphemeRules) {
            // A group that would run past the end compares unequal, so a trailing "t" does not
            // match "th". ear is tried before ea, and ough before ou, so the longer group wins
            // there.
            if (letters.compare(i, group.size(), group) != 0) continue;
            if (group == "gh") {
                // gh is silent after a vowel sound, and ɡ otherwise, including at the start of a
                // word.
                if (sounds.empty() || !gh_after_vowel(sounds.back())) sounds.emplace_back("ɡ");
            } else if (group == "th") {
                sounds.emplace_back(th_is_voiced(letters) ? "ð" : "θ");
            } else {
                sounds.emplace_back(ipa);
            }
            // For "night" the scan gives n, then igh as aɪ with three letters consumed, then t, so
            // the result is "naɪt".
            i += group.size();
            matched = true;
            break;
        }
        if (matched) continue;
        if (vowel_letter(letters[i])) {
            auto [ipa, consumed] = english_vowel_ipa(letters, i);
            sounds.push_back(std::move(ipa));
            i += consumed;
        } else {
            sounds.push_back(english_consonant_ipa(letters[i], letters, i));
            ++i;
        }
    }
    std::string out;
    for (const std::string& s : sounds) out += s;
    return out;
}

// A string that already starts with a primary or secondary mark comes back unchanged. One with no
// listed vowel gets the mark at the front.
std::string add_default_stress(const std::string& ipa) {
    if (ipa.empty() || ipa.rfind("ˈ", 0) == 0 || ipa.rfind("ˌ", 0) == 0) return ipa;
    for (std::string_view vowel : kStressVowels) {
        const size_t at = ipa.find(vowel);
        if (at != std::string::npos) return ipa.substr(0, at) + "ˈ" + ipa.substr(at);
    }
    return "ˈ" + ipa;
}

std::string english_rule_fallback_ipa(std::string_view word) { return add_default_stress(english_letter_rules(word)); }

}  // namespace wexhollow_tts
