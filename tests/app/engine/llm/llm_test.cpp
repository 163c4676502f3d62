// The model interface's defaults, the timing estimate, collapse_spaces and
// the canned model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/llm/canned_llm.hpp"
#include "engine/llm/collapse_spaces.hpp"
#include "engine/llm/llm.hpp"

namespace wexhollow {
namespace {

// A cached count of -1 means it was not reported, so an estimate is made from the prompt time
// instead.
TEST(Timing, EstimateCached) {
    struct Case {
        int32_t cached, prompt;
        double seconds, rate;
        int32_t expected;
    };
    const Case cases[] = {
        {5, 1000, 2, 400, 5},       // reported counts win whatever the rate
        {0, 1000, 2, 400, 0},       // a reported 0 is a count too
        {-1, 1000, 2, 0, 0},        // no rate
        {-1, 1000, 2, -3, 0},       //
        {-1, 0, 2, 400, 0},         // no prompt
        {-1, 1000, 2, 400, 200},    // 800 computed fresh
        {-1, 1000, 2, 600, 0},      // the whole prompt fits in that time
        {-1, 1000, 2, 500, 0},      // exactly fits
        {-1, 1000, 1, 299.5, 700},  // 299.5 rounds half up to 300
        {-1, 1000, 1, 299.4, 701},
    };
    // An estimate is the prompt size minus the tokens the rate could have computed in the prompt
    // time, with that count rounded half up. It never goes below 0. For example, 2 s at 400
    // tokens/s covers 800 tokens, so 1000 − 800 = 200 cached.
    for (const auto& c : cases) {
        Timing t;
        t.cached_tokens = c.cached;
        t.prompt_tokens = c.prompt;
        t.prompt_seconds = c.seconds;
        EXPECT_EQ(t.estimate_cached(c.rate), c.expected) << c.cached << " " << c.prompt << " " << c.rate;
    }
}

// Runs of spaces, tabs, carriage returns and line feeds become one space. Such characters at
// either end are dropped, and every other byte is kept.
TEST(CollapseSpaces, RunsBecomeOneSpaceAndEndsAreDropped) {
    const std::pair<std::string, std::string> cases[] = {
        {"  a \t b\r\n", "a b"},
        {" \t\r\n ", ""},
        {"", ""},
        {"a\vb", "a\vb"},  // vertical tab and form feed are text
        {"a\f b", "a\f b"},
        {"one\n\ntwo  three", "one two three"},
        {"\xC3\xA9t\xC3\xA9  d\xE2\x80\x94x", "\xC3\xA9t\xC3\xA9 d\xE2\x80\x94x"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(collapse_spaces(in), out) << in;
}

// Bare overrides only chat and describe, so every other member comes from Llm's defaults.
struct Bare : Llm {
    Timing chat(const std::vector<Message>&, const Options&, const PieceCallback&) override { return {}; }
    std::string describe() override { return "bare"; }
};

// A default Timing reports cached_tokens as -1 (not reported), not 0.
bool is_empty(const Timing& t) {
    return t.prompt_tokens == 0 && t.cached_tokens == -1 && t.prompt_seconds == 0 && t.reply_tokens == 0 &&
           t.reply_seconds == 0 && t.held_seconds == 0 && !t.guessed;
}

TEST(Llm, DefaultsCacheNothingAndNeverCallTheHold) {
    Bare llm;
    EXPECT_TRUE(llm.caches_prompt());
    EXPECT_TRUE(is_empty(llm.prefill_shared("anything", [](std::string_view) {})));
    EXPECT_EQ(llm.cached_tokens(), 0u);
    bool called = false;
    // Bare's chat ignores any hold. The check therefore shows that the default set_hold does not
    // call the predicate itself.
    llm.set_hold([&called] { return called = true; });
    llm.chat({}, Options{}, [](std::string_view) {});
    EXPECT_FALSE(called);
}

// pieces_of keeps every piece, empty ones too. It copies the timing out only when a pointer is
// given.
std::vector<std::string> pieces_of(CannedLlm& llm, int32_t reply_tokens, Timing* timing = nullptr) {
    Options o;
    o.reply_tokens = reply_tokens;
    std::vector<std::string> pieces;
    Timing t = llm.chat({{"user", "whatever"}}, o, [&](std::string_view p) { pieces.emplace_back(p); });
    if (timing) *timing = t;
    return pieces;
}

std::string joined(const std::vector<std::string>& pieces) {
    std::string all;
    for (const auto& p : pieces) all += p;
    return all;
}

TEST(CannedLlm, CountsRealTurnsInPiecesOf16Bytes) {
    CannedLlm llm;
    EXPECT_EQ(llm.describe(), "canned replies, no model");
    EXPECT_TRUE(llm.caches_prompt());
    EXPECT_TRUE(pieces_of(llm, 1).empty());  // warm-ups get nothing and use no turn
    EXPECT_TRUE(pieces_of(llm, 0).empty());
    Timing t;
    auto first = pieces_of(llm, 2, &t);
    EXPECT_TRUE(is_empty(t));
    EXPECT_EQ(joined(first),
              "This is canned turn 1, standing in for something a model would have said. If you can read this, "
              "the mod found the file and said the words.");
    // The first turn's text is 138 bytes: eight 16-byte pieces hold 128 of them, and the last
    // piece holds the remaining 10.
    ASSERT_EQ(first.size(), 9u);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(first[i].size(), 16u);
    EXPECT_EQ(first[8].size(), 10u);
    EXPECT_TRUE(pieces_of(llm, -5).empty());
    // Calls with reply_tokens below 2 used no turn, so these eight calls are turns 2 to 9.
    for (int turn = 2; turn < 10; ++turn) pieces_of(llm, 512);
    auto tenth = pieces_of(llm, 512);
    EXPECT_EQ(joined(tenth).substr(0, 23), "This is canned turn 10,");
    ASSERT_EQ(tenth.size(), 9u);
    // The two-digit turn number adds one byte, which makes the last piece 11 bytes.
    EXPECT_EQ(tenth[8].size(), 11u);
}

}  // namespace
}  // namespace wexhollow
