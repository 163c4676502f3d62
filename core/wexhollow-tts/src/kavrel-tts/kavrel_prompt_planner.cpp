/*
 * Plans the prompts that the Kavrel engine speaks. Sentences from the utterance splitter are
 * packed greedily up to a token limit. Any prompt over the maximum is then cut again and again: at
 * sentence punctuation, else at clause punctuation, else at the word nearest the token middle,
 * else in half by code points. Splitting stops once a piece fits or is a single code point.
 * kavrel_prompt_text gives the normalized form that token counting and generation both use.
 */
#include "wexhollow-tts/src/kavrel-tts/kavrel_prompt_planner.hpp"

#include <cstdlib>
#include <limits>

#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/kavrel-tts/kavrel_text_normalizer.hpp"
#include "wexhollow-tts/src/utterance_splitter.hpp"

namespace wexhollow_tts {
namespace {

// Only ASCII white space separates words; other Unicode spaces stay inside a word.
std::vector<std::string> ascii_words(std::string_view text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_ascii_space(static_cast<unsigned char>(text[i]))) ++i;
        size_t start = i;
        while (i < text.size() && !is_ascii_space(static_cast<unsigned char>(text[i]))) ++i;
        if (i > start) words.emplace_back(text.substr(start, i - start));
    }
    return words;
}

std::string join_words(const std::vector<std::string>& words, size_t begin, size_t end) {
    std::string out;
    for (size_t i = begin; i < end; ++i) {
        if (i > begin) out += ' ';
        out += words[i];
    }
    return out;
}

std::string encode(std::u32string_view code_points) {
    std::string out;
    for (char32_t c : code_points) utf8_append(out, static_cast<uint32_t>(c));
    return out;
}

int32_t count_prompt(const KavrelTokenCounter& count_tokens, std::string_view prompt) {
    return count_tokens(kavrel_prompt_text(prompt).text);
}

// This is twice the distance of the cut from the token midpoint; for example, a total of 10 with 4
// tokens before the cut gives 2.
int64_t distance_from_middle(int64_t total, int64_t before) { return std::llabs(total - 2 * before); }

// The word after which an overlong prompt is cut.
size_t split_point(const std::vector<std::string>& words, const KavrelTokenCounter& count_tokens, int32_t maximum) {
    // Each word is counted on its own, without prompt normalization, to build running totals.
    std::vector<int64_t> totals;
    totals.reserve(words.size());
    int64_t sum = 0;
    for (const std::string& w : words) {
        sum += count_tokens(w);
        totals.push_back(sum);
    }
    // The share is the ceiling of a quarter of the maximum; for example, a maximum of 50 gives 13
    // tokens that each side must have.
    const int64_t share = (static_cast<int64_t>(maximum) + 3) / 4;
    if (auto i = kavrel_best_prompt_split(words, totals, share, ".!?")) return *i;
    if (auto i = kavrel_best_prompt_split(words, totals, share, ",;:")) return *i;
    // The fallback considers cuts only up to the second-to-last word, so each side keeps at least
    // one word. Ties keep the earlier cut.
    size_t best = 0;
    for (size_t i = 1; i + 1 < words.size(); ++i)
        if (distance_from_middle(sum, totals[i]) < distance_from_middle(sum, totals[best])) best = i;
    return best;
}

}  // namespace

// Words are joined by single spaces. The first code point is capitalized when it is ASCII a–z or
// in the Latin-1 range U+00E0–U+00FE except U+00F7, by subtracting 32; for example, é (U+00E9)
// becomes É (U+00C9). A period is added after a final alphanumeric, so "hello world" becomes
// "Hello world.".
KavrelPromptText kavrel_prompt_text(std::string_view prompt) {
    const std::vector<std::string> words = ascii_words(prompt);
    KavrelPromptText result;
    result.word_count = static_cast<int32_t>(words.size());
    // Text that is empty or only white space gives an empty text and a word count of 0.
    if (words.empty()) return result;
    std::u32string text = utf8_to_u32(join_words(words, 0, words.size()));
    char32_t& first = text.front();
    if ((first >= U'a' && first <= U'z') || (first >= 0xE0 && first <= 0xFE && first != 0xF7)) first -= 32;
    if (kavrel_is_alphanumeric(text.back())) text += U'.';
    result.text = encode(text);
    return result;
}

std::optional<size_t> kavrel_best_prompt_split(const std::vector<std::string>& words,
                                               const std::vector<int64_t>& running_totals, int64_t minimum_share,
                                               std::string_view end_characters) {
    // With fewer than two words there is no cut that leaves a word on each side.
    if (words.size() < 2 || running_totals.size() < words.size()) return std::nullopt;
    const int64_t total = running_totals[words.size() - 1];
    std::optional<size_t> best;
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        std::string_view w = words[i];
        while (!w.empty() && std::string_view("\"')]").find(w.back()) != std::string_view::npos) w.remove_suffix(1);
        if (w.empty() || end_characters.find(w.back()) == std::string_view::npos) continue;
        // Both sides need at least minimum_share tokens. The strict comparison below keeps the
        // earliest cut among equally central ones.
        if (running_totals[i] < minimum_share || total - running_totals[i] < minimum_share) continue;
        if (!best || distance_from_middle(total, running_totals[i]) < distance_from_middle(total, running_totals[*best]))
            best = i;
    }
    return best;
}

std::vector<std::string> kavrel_split_prompts(std::string_view text, const KavrelTokenCounter& count_tokens,
                                              int32_t packing_limit, int32_t maximum) {
    UtteranceSplitOptions options;
    options.language = "en";
    options.split_on_colon = false;
    options.min_codepoints = 0;

    std::vector<std::string> packed;
    std::string current;
    int64_t current_count = 0;
    for (const std::string& sentence : split_utterances(text, options)) {
        std::string s = trim_ascii_whitespace(sentence);
        if (s.empty()) continue;
        const int64_t c = count_prompt(count_tokens, s);
        // A sentence joins the current prompt while the summed per-sentence counts stay within
        // packing_limit. A sentence that is over the limit on its own still becomes a prompt of
        // its own.
        if (!current.empty() && current_count + c <= packing_limit) {
            current += ' ';
            current += s;
            current_count += c;
        } else {
            if (!current.empty()) packed.push_back(std::move(current));
            current = std::move(s);
            current_count = c;
        }
    }
    if (!current.empty()) packed.push_back(std::move(current));

    // The stack is reversed so that pieces come off in text order. The halves are pushed second
    // half first, so the first half is handled next.
    std::vector<std::string> stack(packed.rbegin(), packed.rend());
    std::vector<std::string> prompts;
    while (!stack.empty()) {
        std::string p = std::move(stack.back());
        stack.pop_back();
        if (count_prompt(count_tokens, p) <= maximum) {
            prompts.push_back(std::move(p));
            continue;
        }
        const std::vector<std::string> words = ascii_words(p);
        if (words.size() >= 2) {
            // The cut index is the last word of the first half.
            const size_t k = split_point(words, count_tokens, maximum) + 1;
            stack.push_back(join_words(words, k, words.size()));
            stack.push_back(join_words(words, 0, k));
            continue;
        }
        // A single overlong word is halved by code points. One code point is kept as it is, even
        // when it is over the maximum.
        const std::u32string code_points = utf8_to_u32(p);
        if (code_points.size() >= 2) {
            const size_t half = code_points.size() / 2;
            const std::u32string_view view(code_points);
            stack.push_back(encode(view.substr(half)));
            stack.push_back(encode(view.substr(0, half)));
        } else {
            prompts.push_back(std::move(p));
        }
    }
    return prompts;
}

}  // namespace wexhollow_tts
