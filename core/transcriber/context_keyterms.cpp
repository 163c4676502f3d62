/*
 * Splits context text into candidate words, then ranks them as key terms. Curly quotes, dashes,
 * the ellipsis and the no-break space are first mapped to ASCII. A word keeps its non-ASCII bytes
 * and its inner apostrophes and hyphens, loses a trailing possessive, and must have three or more
 * code points and no digit. extract_keyterms counts each exact spelling and merges spellings under
 * a lowercased key, keeping the most frequent one. It asks the caller's counter for each word's
 * token count, drops words with fewer than two tokens, and returns the top of the ranking.
 */
#include "transcriber/context_keyterms.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {

namespace {

bool is_ascii_word_byte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

void finish_word(std::string& word, std::vector<std::string>& words) {
    if (word.empty()) return;
    std::string w = trim_chars(word, "'-");
    // Trimming comes both before and after the possessive cut, so "Jones's-" becomes "Jones's",
    // then "Jones", with nothing left to trim.
    if (ends_with(w, "'s") || ends_with(w, "'S")) w.resize(w.size() - 2);
    w = trim_chars(w, "'-");
    size_t code_points = 0;
    bool digit = false;
    for (unsigned char c : w) {
        // Only bytes that are not 10xxxxxx continuation bytes are counted, so "café" counts 4 code
        // points although it takes 5 bytes.
        if ((c & 0xC0) != 0x80) ++code_points;
        if (c >= '0' && c <= '9') digit = true;
    }
    if (code_points >= 3 && !digit) words.push_back(std::move(w));
    word.clear();
}

}  // namespace

std::vector<std::string> split_keyterm_words(const std::string& text) {
    std::string t = text;
    static const std::pair<const char*, const char*> replacements[] = {
        {"\xE2\x80\x99", "'"}, {"\xE2\x80\x98", "'"}, {"\xE2\x80\x9C", " "}, {"\xE2\x80\x9D", " "},
        {"\xE2\x80\x93", " "}, {"\xE2\x80\x94", " "}, {"\xE2\x80\xA6", " "}, {"\xC2\xA0", " "}};
    // The replacements run before splitting, so a curly apostrophe becomes a word-internal ASCII
    // apostrophe and is not kept as a non-ASCII byte.
    for (const auto& [from, to] : replacements) t = replace_all(t, from, to);
    std::vector<std::string> words;
    std::string word;
    for (unsigned char c : t) {
        // Any byte of 0x80 or above joins the word, which keeps multibyte letters whole. An
        // apostrophe or hyphen is kept only once the word has started, so leading ones are dropped
        // here.
        if (c >= 0x80 || is_ascii_word_byte(c)) word += static_cast<char>(c);
        else if (c == '\'' || c == '-') {
            if (!word.empty()) word += static_cast<char>(c);
        } else {
            finish_word(word, words);
        }
    }
    // This flushes the last word when the text does not end on a separator.
    finish_word(word, words);
    return words;
}

std::vector<std::string> extract_keyterms(const std::string& text, int32_t max_terms,
                                          const std::function<size_t(const std::string&)>& count_tokens) {
    const size_t limit = max_terms > 0 ? static_cast<size_t>(max_terms) : 200;
    if (!count_tokens) return {};
    const std::vector<std::string> words = split_keyterm_words(text);
    struct Exact {
        size_t occurrences = 0;
        size_t first = 0;
    };
    std::unordered_map<std::string, Exact> exact;
    for (size_t i = 0; i < words.size(); ++i) {
        // try_emplace records a spelling's first position only when it is inserted, so later
        // repeats only add to the count.
        auto [at, made] = exact.try_emplace(words[i]);
        if (made) at->second.first = i;
        ++at->second.occurrences;
    }
    struct Candidate {
        std::string form;
        size_t form_count = 0;
        size_t first_index = 0;
        size_t total_count = 0;
        size_t token_count = 0;
    };
    std::unordered_map<std::string, Candidate> folded;
    for (const auto& [form, info] : exact) {
        auto [at, made] = folded.try_emplace(to_lower(form));
        Candidate& c = at->second;
        c.total_count += info.occurrences;
        // For example, "Foo" twice from index 5 and "foo" twice from index 1 tie on count, so the
        // earlier "foo" is kept. The total for the key is 4.
        if (made || info.occurrences > c.form_count || (info.occurrences == c.form_count && info.first < c.first_index)) {
            c.form = form;
            c.form_count = info.occurrences;
            c.first_index = info.first;
        }
    }
    std::vector<Candidate> kept;
    for (auto& [key, c] : folded) {
        try {
            // The form is counted as a word that follows a space. Any exception from the counter
            // gives 0, which the two-token test below then drops.
            c.token_count = count_tokens(" " + c.form);
        } catch (...) {
            c.token_count = 0;
        }
        if (c.token_count >= 2) kept.push_back(std::move(c));
    }
    // Each word position belongs to exactly one key, so no two candidates share a first_index. The
    // last tie-break therefore fixes the order whatever the hash map's iteration order.
    std::sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) {
        if (a.total_count != b.total_count) return a.total_count > b.total_count;
        if (a.token_count != b.token_count) return a.token_count > b.token_count;
        return a.first_index < b.first_index;
    });
    std::vector<std::string> terms;
    for (size_t i = 0; i < kept.size() && i < limit; ++i) terms.push_back(kept[i].form);
    return terms;
}

}  // namespace wexhollow
