/*
 * Tests the prompt planner with count_x as the token counter, so a prompt's size is its count of x
 * letters. kavrel_prompt_text tidies a text and counts its words, kavrel_split_prompts groups
 * sentences under the limits 50 and 200, and kavrel_best_prompt_split picks a cut point from
 * running token totals.
 */
#include "wexhollow-tts/src/kavrel-tts/kavrel_prompt_planner.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace wexhollow_tts {
namespace {

// One token per letter x (either case), so that counts are easy to read.
int32_t count_x(std::string_view text) {
    // Counts bytes, so a multi-byte character such as é adds nothing.
    return static_cast<int32_t>(std::count_if(text.begin(), text.end(), [](char c) { return c == 'x' || c == 'X'; }));
}

// n words of one token each, the last with a full stop.
std::string sentence(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += i ? " box" : "Box";
    return s + ".";
}

std::vector<int32_t> counts(const std::vector<std::string>& prompts) {
    std::vector<int32_t> out;
    for (const auto& p : prompts) out.push_back(count_x(p));
    return out;
}

// Whitespace runs collapse and the ends are trimmed. The first letter is capitalised, even when it
// is é, while a leading digit or ÷ stays as it is. A full stop is added unless "?" or "!" already
// ends the text.
TEST(KavrelPromptText, CapitalisesAndEndsTheText) {
    const struct {
        const char* in;
        const char* text;
        int32_t words;
    } cases[] = {
        {"", "", 0},           {" \t\n", "", 0},
        {"ok?", "Ok?", 1},     {"99 bottles", "99 bottles.", 2},
        {"the cart is ready", "The cart is ready.", 4},
        {"\u00e9lan!", "\u00c9lan!", 1},
        {"  spaced\tout  ", "Spaced out.", 2},
        {"\u00f7 sign", "\u00f7 sign.", 2},
        {"end \u4e2d", "End \u4e2d.", 2},
    };
    for (const auto& c : cases) {
        KavrelPromptText t = kavrel_prompt_text(c.in);
        EXPECT_EQ(t.text, c.text) << c.in;
        EXPECT_EQ(t.word_count, c.words) << c.in;
    }
}

// Sentences join while the total stays within 50: 20 + 25 = 45, and 10 more would make 55, so the
// 10 opens a new prompt. A longer sentence stands alone up to 200 tokens, and one of 201 is cut
// into 100 and 101.
TEST(KavrelSplitPrompts, PacksSentencesUpToTheLimit) {
    const struct {
        std::vector<int> sentences;
        std::vector<int32_t> prompts;
    } cases[] = {
        {{20, 25, 10}, {45, 10}},
        {{20, 20}, {40}},
        {{20, 20, 20}, {40, 20}},
        {{60, 5}, {60, 5}},
        {{5, 60}, {5, 60}},
        {{200}, {200}},
        {{201}, {100, 101}},
    };
    for (const auto& c : cases) {
        std::string text;
        for (int n : c.sentences) text += sentence(n) + " ";
        EXPECT_EQ(counts(kavrel_split_prompts(text, count_x, 50, 200)), c.prompts) << text;
    }
}

TEST(KavrelSplitPrompts, BlankTextGivesNoPrompts) {
    EXPECT_TRUE(kavrel_split_prompts("", count_x, 50, 200).empty());
    EXPECT_TRUE(kavrel_split_prompts(" \n\t ", count_x, 50, 200).empty());
}

// 401 tokens exceed 200, so the cut at code point 201 gives é plus 200 x, and the 201 x left are
// cut again into 100 and 101. The pieces rejoin to the word, so é's two bytes stay together.
TEST(KavrelSplitPrompts, ASingleWordIsCutAtItsMiddleCodePoint) {
    const std::string word = "\u00e9" + std::string(401, 'x');  // 402 code points
    const auto prompts = kavrel_split_prompts(word, count_x, 50, 200);
    EXPECT_EQ(counts(prompts), (std::vector<int32_t>{200, 100, 101}));
    std::string joined;
    for (const auto& p : prompts) joined += p;
    EXPECT_EQ(joined, word);
    EXPECT_EQ(prompts[0], "\u00e9" + std::string(200, 'x'));
}

// A single code point cannot be cut, so even a count of 1000 gives one prompt.
TEST(KavrelSplitPrompts, AOneCodePointPromptStandsWhateverItsCount) {
    const auto prompts = kavrel_split_prompts("q", [](std::string_view) { return 1000; }, 50, 200);
    EXPECT_EQ(prompts, std::vector<std::string>{"q"});
}

TEST(KavrelSplitPrompts, TheCounterFailurePassesThrough) {
    auto failing = [](std::string_view) -> int32_t { throw std::runtime_error("tokenizer broke"); };
    EXPECT_THROW(kavrel_split_prompts("Hello.", failing, 50, 200), std::runtime_error);
}

// Words "x" with the given marks after chosen words, and their running totals.
struct Words {
    std::vector<std::string> words;
    std::vector<int64_t> totals;
    // totals[i] is i + 1, one token per word; several marks for one index are appended in the
    // order given.
    Words(int count, std::vector<std::pair<int, std::string>> marks) {
        for (int i = 0; i < count; ++i) {
            std::string w = "x";
            for (const auto& [at, mark] : marks)
                if (at == i) w += mark;
            words.push_back(w);
            totals.push_back(i + 1);
        }
    }
};

// With 201 tokens and a share of 50, a cut after word i needs 50 tokens on each side. After word
// 49 there are 50, after word 48 only 49, and after word 151 only 49 remain. Closing quotes and
// brackets may follow the mark, and the allowed cut nearest the middle wins, so 120 beats 59.
TEST(KavrelBestPromptSplit, PrefersTheEndNearestTheMiddleThatLeavesTheShare) {
    const struct {
        const char* name;
        Words words;
        std::string ends;
        std::optional<size_t> split;
    } cases[] = {
        {"full stop", Words(201, {{59, "."}, {99, ","}}), ".!?", 59},
        {"comma when asked", Words(201, {{59, "."}, {99, ","}}), ",;:", 99},
        {"closing quote", Words(201, {{69, ".\""}}), ".!?", 69},
        {"closing bracket", Words(201, {{69, "!)"}, {70, "?]'"}}), ".!?", 70},
        {"too near the start", Words(201, {{48, "."}}), ".!?", std::nullopt},
        {"exactly the share", Words(201, {{49, "."}}), ".!?", 49},
        {"too near the end", Words(201, {{151, "."}}), ".!?", std::nullopt},
        {"nearest the middle", Words(201, {{59, "."}, {120, "."}}), ".!?", 120},
        {"a lone mark", Words(201, {{100, ""}}), ".!?", std::nullopt},
        {"one word", Words(1, {{0, "."}}), ".!?", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kavrel_best_prompt_split(c.words.words, c.words.totals, 50, c.ends), c.split) << c.name;
}

// With no end marks, the 220 tokens are cut at the middle: the first 110 single words make one
// prompt, and the other 40, the ten-token word and the 60 after it make the other 110.
TEST(KavrelSplitPrompts, AnOverlongPromptWithoutEndsSplitsNearestTheMiddle) {
    // Abbreviations do not end sentences, so the prompt stays whole until cut.
    std::string text;
    for (int i = 0; i < 150; ++i) text += "x ";
    text += "xxxxxxxxxx ";  // ten tokens at once
    for (int i = 0; i < 60; ++i) text += "x ";
    EXPECT_EQ(counts(kavrel_split_prompts(text, count_x, 50, 200)), (std::vector<int32_t>{110, 110}));
}

}  // namespace
}  // namespace wexhollow_tts
