/*
 * Reads one normalized line of speech as a single spelled symbol or a command, then settles it
 * against the spelling model's prediction. strip_spelling_punctuation normalizes both the
 * vocabulary words and the incoming text, so lookups compare like with like. parse_spelled_words
 * checks the command sets, then an optional case prefix, then spelled_word_symbol's readings in a
 * fixed order. resolve_spelling combines that parse with the prediction. The word tables are
 * function statics built once and shared through the pointer record that spelling_vocabulary
 * returns.
 */
#include "transcriber/spelling_mode.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace wexhollow {

namespace {

using WordMap = std::unordered_map<std::string, std::string>;
using WordSet = std::unordered_set<std::string>;

// Maps each spoken form, normalized like incoming text, to the symbol it spells; the map is built
// on the first call and shared after that. A hyphen survives normalization, so "x-ray" keys as
// "x-ray". Since insertion is map[key] = symbol, a form listed under two symbols would spell the
// later row's symbol.
const WordMap& letter_names() {
    static const WordMap table = [] {
        const std::vector<std::pair<const char*, std::vector<const char*>>> rows = {
            {"a", {"a", "ay", "hey", "aye", "alpha", "alfa"}},
            {"b", {"b", "bee", "bravo"}},
            {"c", {"c", "see", "sea", "charlie"}},
            {"d", {"d", "dee", "delta"}},
            {"e", {"e", "echo"}},
            {"f", {"f", "ef", "eff", "foxtrot", "fox trot"}},
            {"g", {"g", "gee", "golf"}},
            {"h", {"h", "aitch", "hotel"}},
            {"i", {"i", "eye", "india"}},
            {"j", {"j", "jay", "juliet", "juliett"}},
            {"k", {"k", "kay", "okay", "ok", "kilo"}},
            {"l", {"l", "el", "ell", "lima"}},
            {"m", {"m", "em", "mike"}},
            {"n", {"n", "en", "and", "november"}},
            {"o", {"o", "oh", "oscar"}},
            {"p", {"p", "pee", "papa"}},
            {"q", {"q", "queue", "cue", "quebec"}},
            {"r", {"r", "are", "ar", "ah", "uh-huh", "aww", "awe", "romeo"}},
            {"s", {"s", "es", "ess", "sierra"}},
            {"t", {"t", "tee", "tango"}},
            {"u", {"u", "you", "uniform"}},
            {"v", {"v", "vee", "victor"}},
            {"w", {"w", "double u", "double you", "whiskey", "whisky"}},
            {"x", {"x", "ex", "x-ray", "xray", "x ray"}},
            {"y", {"y", "why", "wye", "yankee"}},
            {"z", {"z", "zee", "zed", "zet", "zulu"}},
            {"0", {"zero", "0"}},
            {"1", {"one", "won", "1"}},
            {"2", {"two", "to", "too", "2"}},
            {"3", {"three", "3"}},
            {"4", {"four", "for", "4"}},
            {"5", {"five", "5"}},
            {"6", {"six", "6"}},
            {"7", {"seven", "7"}},
            {"8", {"eight", "ate", "8"}},
            {"9", {"nine", "niner", "9"}},
            {".", {"period", "dot", "full stop", "point"}},
            {",", {"comma"}},
            {":", {"colon"}},
            {";", {"semicolon", "semi colon"}},
            {"!", {"exclamation mark", "exclamation point", "exclamation", "bang"}},
            {"?", {"question mark"}},
            {"(", {"open parenthesis", "left parenthesis", "open paren", "left paren"}},
            {")", {"close parenthesis", "right parenthesis", "close paren", "right paren"}},
            {"[", {"open bracket", "left bracket"}},
            {"]", {"close bracket", "right bracket"}},
            {"{", {"open brace", "left brace", "open curly", "left curly"}},
            {"}", {"close brace", "right brace", "close curly", "right curly"}},
            {"@", {"at sign", "at", "at symbol"}},
            {"#", {"hash", "hashtag", "pound sign", "number sign", "pound"}},
            {"$", {"dollar sign", "dollar"}},
            {"%", {"percent", "percent sign", "per cent"}},
            {"^", {"caret", "carrot", "hat"}},
            {"&", {"ampersand", "and sign"}},
            {"*", {"asterisk", "star"}},
            {"-", {"hyphen", "dash", "minus"}},
            {"_", {"underscore", "under score"}},
            {"+", {"plus", "plus sign"}},
            {"=", {"equals", "equal sign", "equals sign"}},
            {"|", {"pipe", "vertical bar"}},
            {"\\", {"backslash", "back slash"}},
            {"/", {"forward slash", "slash"}},
            {"~", {"tilde"}},
            {"`", {"grave", "backtick", "back tick"}},
            {"'", {"apostrophe", "single quote"}},
            {"\"", {"quote", "double quote", "quotation mark"}},
            {" ", {"space"}},
        };
        WordMap map;
        for (const auto& [symbol, forms] : rows)
            for (const char* form : forms) {
                const std::string key = strip_spelling_punctuation(form);
                if (!key.empty()) map[key] = symbol;
            }
        return map;
    }();
    return table;
}

// Normalizes each word and adds it to the caller's storage, returning that set;
// spelling_vocabulary runs it once per set from a static initializer.
const WordSet& word_set(std::initializer_list<const char*> words, WordSet& storage) {
    for (const char* word : words) {
        const std::string key = strip_spelling_punctuation(word);
        if (!key.empty()) storage.insert(key);
    }
    return storage;
}

bool is_ascii_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool all_digits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

bool all_letters(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return is_ascii_letter(c); });
}

// Lower-cases only text made wholly of ASCII letters, so "B" equals "b" while "B2" comes back
// unchanged.
std::string lower_if_letters(const std::string& text) {
    if (!all_letters(text)) return text;
    std::string lowered = text;
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered;
}

std::string trim_spaces(const std::string& text) {
    const size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

// Splits on space and on tab through carriage return, dropping empty pieces.
std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (unsigned char c : text) {
        if (c == ' ' || (c >= 9 && c <= 13)) {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word += static_cast<char>(c);
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

}  // namespace

// Drops the listed quote sequences and the six ASCII marks, turns any whitespace run into one
// space written only before a later kept byte, and lower-cases A to Z. So "  Scratch   That! "
// becomes "scratch that" and "that's it" becomes "thats it", which is why the vocabulary goes
// through this same function.
std::string strip_spelling_punctuation(const std::string& text) {
    std::string out;
    bool pending_break = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A sequence that fails this test is copied byte by byte like any other.
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
            const auto third = static_cast<unsigned char>(text[i + 2]);
            if (third >= 0x98 && third <= 0x9D && third != 0x9A && third != 0x9B) {
                i += 2;
                continue;
            }
        }
        if (c == '.' || c == ',' || c == '!' || c == '?' || c == '"' || c == '\'') continue;
        if (c == ' ' || (c >= 9 && c <= 13)) {
            if (!out.empty()) pending_break = true;
            continue;
        }
        if (pending_break) out += ' ';
        pending_break = false;
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    }
    return out;
}

SpellingVocabulary spelling_vocabulary() {
    static const std::vector<std::string> case_prefixes = [] {
        std::vector<std::string> words;
        for (const char* w : {"upper case", "uppercase", "upper", "capital", "cap", "big", "shift"})
            words.push_back(strip_spelling_punctuation(w));
        // Longest first, so "upper case a" matches "upper case" before "upper" could leave "case
        // a" to spell.
        std::stable_sort(words.begin(), words.end(),
                         [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
        return words;
    }();
    // Each reference below is initialized by filling its storage once, and both live for the whole
    // process.
    static WordSet undo_storage, clear_storage, finish_storage, okay_storage;
    static const WordSet& undo = word_set(
        {"undo", "delete", "backspace", "back space", "erase", "scratch that", "remove"}, undo_storage);
    static const WordSet& clear = word_set({"clear", "clear all", "reset", "start over"}, clear_storage);
    static const WordSet& finish =
        word_set({"stop", "end", "finish", "finished", "done", "complete", "that's it", "submit", "confirm",
                  "i'm done", "all done", "go", "enter"},
                 finish_storage);
    // These words also spell k and u in the letter table; resolve_spelling lets a likely
    // prediction override them.
    static const WordSet& okay = word_set({"okay", "ok", "you"}, okay_storage);
    return {&letter_names(), &case_prefixes, &undo, &clear, &finish, &okay};
}

// Reads an English number from 10 to 1000. Hyphens become spaces, each "and" is dropped and a
// leading "a" reads as "one", so "a hundred and twenty-three" becomes one hundred twenty three,
// giving 100 + 20 + 3 = 123. Words must be exact lower case, so digits fail.
std::optional<int32_t> number_phrase_value(const std::string& utterance) {
    static const std::map<std::string, int32_t> units = {{"one", 1}, {"two", 2},   {"three", 3}, {"four", 4}, {"five", 5},
                                                         {"six", 6}, {"seven", 7}, {"eight", 8}, {"nine", 9}};
    static const std::map<std::string, int32_t> teens = {
        {"ten", 10},      {"eleven", 11},  {"twelve", 12},    {"thirteen", 13}, {"fourteen", 14},
        {"fifteen", 15},  {"sixteen", 16}, {"seventeen", 17}, {"eighteen", 18}, {"nineteen", 19}};
    static const std::map<std::string, int32_t> tens = {{"twenty", 20}, {"thirty", 30},  {"forty", 40},
                                                        {"fifty", 50},  {"sixty", 60},   {"seventy", 70},
                                                        {"eighty", 80}, {"ninety", 90}};
    std::string spaced = utterance;
    std::replace(spaced.begin(), spaced.end(), '-', ' ');
    std::vector<std::string> words;
    for (std::string& w : split_words(spaced))
        if (w != "and") words.push_back(std::move(w));
    if (words.empty()) return std::nullopt;
    if (words[0] == "a") words[0] = "one";
    // Any "thousand" ends parsing: only "thousand" or "one thousand" gives 1000.
    if (std::find(words.begin(), words.end(), "thousand") != words.end()) {
        if ((words.size() == 2 && words[0] == "one" && words[1] == "thousand") ||
            (words.size() == 1 && words[0] == "thousand"))
            return 1000;
        return std::nullopt;
    }
    int32_t value = 0;
    size_t at = 0;
    if (words.size() >= 2 && units.count(words[0]) && words[1] == "hundred") {
        value = units.at(words[0]) * 100;
        at = 2;
    } else if (words[0] == "hundred") {
        value = 100;
        at = 1;
    }
    // At most one tail follows: a teen, a tens word with an optional unit, or a unit. "ninety
    // nine" adds 99, while "twelve three" leaves a word unread.
    if (at < words.size()) {
        if (teens.count(words[at])) {
            value += teens.at(words[at++]);
        } else if (tens.count(words[at])) {
            value += tens.at(words[at++]);
            if (at < words.size() && units.count(words[at])) value += units.at(words[at++]);
        } else if (units.count(words[at])) {
            value += units.at(words[at++]);
        }
    }
    // Every word must be used. "seven" parses to 7 and is refused, which leaves single digits to
    // the letter table.
    if (at != words.size() || value < 10 || value > 1000) return std::nullopt;
    return value;
}

// Accepts "<letter name> <separator> <one word>" where the word starts with that letter: "bee as
// in bravo" gives "b" and "see for charlie" gives "c". Only the first occurrence of each separator
// is checked; on any mismatch the next separator is tried.
std::optional<std::string> letter_by_example(const SpellingVocabulary& vocabulary, const std::string& utterance) {
    for (const char* separator : {" as in ", " is for ", " like ", " for "}) {
        const size_t at = utterance.find(separator);
        if (at == std::string::npos || at == 0) continue;
        const std::string left = trim_spaces(utterance.substr(0, at));
        const std::string right = trim_spaces(utterance.substr(at + std::char_traits<char>::length(separator)));
        if (left.empty() || right.empty()) continue;
        auto found = vocabulary.letter_name_words->find(left);
        if (found == vocabulary.letter_name_words->end()) continue;
        const std::string& symbol = found->second;
        // Digit and sign names fail here, so "four for fox" gives nothing.
        if (symbol.size() != 1 || !is_ascii_letter(static_cast<unsigned char>(symbol[0]))) continue;
        const std::vector<std::string> words = split_words(right);
        if (words.size() != 1) continue;
        if (std::tolower(static_cast<unsigned char>(symbol[0])) == std::tolower(static_cast<unsigned char>(words[0][0])))
            return symbol;
    }
    return std::nullopt;
}

// First match wins: the exact table, then a by-example phrase, then a number phrase as decimal
// digits ("twelve" gives "12"), then a digit string as is, then any one printable ASCII character.
// The table comes first, so "to" reads as "2".
std::optional<std::string> spelled_word_symbol(const SpellingVocabulary& vocabulary, const std::string& utterance) {
    auto found = vocabulary.letter_name_words->find(utterance);
    if (found != vocabulary.letter_name_words->end()) return found->second;
    if (auto letter = letter_by_example(vocabulary, utterance)) return letter;
    if (auto number = number_phrase_value(utterance)) return std::to_string(*number);
    if (all_digits(utterance)) return utterance;
    if (utterance.size() == 1 && static_cast<unsigned char>(utterance[0]) >= 0x20 &&
        static_cast<unsigned char>(utterance[0]) <= 0x7E)
        return utterance;
    return std::nullopt;
}

// Returns a command when the whole normalized line is a finish, clear or undo word, checked in
// that order. Otherwise at most one case prefix is removed and the rest is spelled. An empty line,
// a bare prefix or an unspellable rest gives kind none.
SpelledWord parse_spelled_words(const SpellingVocabulary& vocabulary, const std::string& text) {
    std::string n = strip_spelling_punctuation(text);
    if (n.empty()) return {};
    if (vocabulary.finish_words->count(n)) return {SpelledWordKind::finish, ""};
    if (vocabulary.clear_words->count(n)) return {SpelledWordKind::clear, ""};
    if (vocabulary.undo_words->count(n)) return {SpelledWordKind::undo, ""};
    bool upper = false;
    for (const std::string& w : *vocabulary.case_prefixes) {
        // The prefix must be followed by a space and more text, so "capitalist" matches no prefix.
        if (n.size() > w.size() + 1 && n.compare(0, w.size(), w) == 0 && n[w.size()] == ' ') {
            n = n.substr(n.find_first_not_of(' ', w.size()));
            upper = true;
            break;
        }
        if (n == w) return {};
    }
    std::optional<std::string> s = spelled_word_symbol(vocabulary, n);
    if (!s || s->empty()) return {};
    // Only a single ASCII letter is raised; "capital two" still gives "2".
    if (upper && s->size() == 1 && is_ascii_letter(static_cast<unsigned char>((*s)[0])))
        (*s)[0] = static_cast<char>(std::toupper(static_cast<unsigned char>((*s)[0])));
    return {SpelledWordKind::symbol, *s};
}

// Commands pass through with empty text. An empty parse takes the prediction's text when there is
// one.
SpelledWord resolve_spelling(const std::string& text, const SpelledWord& parsed,
                             const std::optional<SpellingPrediction>& prediction,
                             const SpellingVocabulary& vocabulary) {
    if (parsed.kind == SpelledWordKind::finish || parsed.kind == SpelledWordKind::clear ||
        parsed.kind == SpelledWordKind::undo)
        return {parsed.kind, ""};
    if (parsed.kind == SpelledWordKind::none) {
        if (prediction) return {SpelledWordKind::symbol, prediction->text};
        return {};
    }
    if (!prediction) return parsed;
    const std::string& t = parsed.text;
    const std::string& p_text = prediction->text;
    const float p = prediction->probability;
    // This checks the raw text, not the parse: "okay", "ok" or "you" with a prediction at
    // probability 0.3 or more yields the prediction instead of k or u.
    if (p >= 0.3f && vocabulary.okay_words->count(strip_spelling_punctuation(text)))
        return {SpelledWordKind::symbol, p_text};
    // Agreement up to letter case keeps the parse and any capital it carries.
    if (lower_if_letters(t) == lower_if_letters(p_text)) return parsed;
    // Digits win whichever side supplies them, at any probability: a parsed "12" beats a predicted
    // "l", and a predicted "7" beats a parsed "s".
    if (all_digits(t) && !all_digits(p_text)) return parsed;
    if (all_digits(p_text) && !all_digits(t)) return {SpelledWordKind::symbol, p_text};
    // Negated so that a NaN probability keeps the parse. Parsed "b" against predicted "d" stays
    // "b" at 0.4 and becomes "d" at 0.7.
    if (!(p >= 0.5f)) return parsed;
    std::string chosen = p_text;
    // A parsed capital carries over: parsed "B" against "d" at 0.7 gives "D".
    if (t.size() == 1 && chosen.size() == 1 && is_ascii_letter(static_cast<unsigned char>(t[0])) &&
        is_ascii_letter(static_cast<unsigned char>(chosen[0])) && std::isupper(static_cast<unsigned char>(t[0])))
        chosen[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(chosen[0])));
    return {SpelledWordKind::symbol, chosen};
}

}  // namespace wexhollow
