// The share of a yes against a no at the first reply token: which tokens
// count, the share from logits and from a server's top log-probabilities,
// the sets on SmolLM2's own vocabulary, and the in-process model reading it.
#include <gtest/gtest.h>
#include <llama.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/llm/llama_llm.hpp"
#include "engine/llm/llama_log.hpp"
#include "engine/llm/yes_share.hpp"
#include "support/engine_files.hpp"
#include "support/processors.hpp"

namespace wexhollow {
namespace {

using nlohmann::json;
using test::engine_files::kSmolLm;
using test::engine_files::need_smollm2;

// Going by the cases, a piece counts as a side when, after any leading spaces or tabs and in any
// case, it is the word or a start of it ("ye", "Y", "n"); trailing letters, punctuation or a
// trailing space make it neither, as do an empty or blank piece.
TEST(YesShare, WhichTokensCount) {
    const std::pair<const char*, YesNoToken> cases[] = {
        {"yes", YesNoToken::kYes},      {" Yes", YesNoToken::kYes},      {"YES", YesNoToken::kYes},
        {"\tye", YesNoToken::kYes},     {"  Y", YesNoToken::kYes},       {"No", YesNoToken::kNo},
        {" n", YesNoToken::kNo},        {" NO", YesNoToken::kNo},        {"Now", YesNoToken::kNeither},
        {"Yesterday", YesNoToken::kNeither}, {"yes.", YesNoToken::kNeither}, {"non", YesNoToken::kNeither},
        {"", YesNoToken::kNeither},     {"  ", YesNoToken::kNeither},    {"yes ", YesNoToken::kNeither},
    };
    // The piece is quoted in the failure message so that its leading and trailing whitespace can
    // be seen.
    for (const auto& [piece, kind] : cases) EXPECT_EQ(yes_no_token(piece), kind) << '"' << piece << '"';
}

TEST(YesShare, FromLogits) {
    const std::vector<std::string> vocabulary = {"Yes", " no", "Now", " y", "N", "Hello"};
    // Ids 0 to 5 are read through the lambda: "Yes" (0) and " y" (3) go to yes, " no" (1) and "N"
    // (4) to no, while "Now" and "Hello" join neither set.
    YesNoTokens tokens = yes_no_tokens(6, [&](int32_t id) { return vocabulary[static_cast<size_t>(id)]; });
    EXPECT_EQ(tokens.yes, (std::vector<int32_t>{0, 3}));
    EXPECT_EQ(tokens.no, (std::vector<int32_t>{1, 4}));
    // Logits taken as logs of probabilities give those probabilities in proportion after softmax,
    // even when they do not add up to 1.
    auto l = [](double p) { return static_cast<float>(std::log(p)); };
    struct Case {
        std::vector<float> logits;
        double share;  // below 0: none
    };
    // The share is yes over yes plus no. First case: yes 0.30 + 0.25 = 0.55 and no 0.20 + 0.25 =
    // 0.45, so 0.55, whatever "Now" and "Hello" hold. In the last case each of the four answer
    // tokens has e^0 against e^12 for the other two, so answers hold about 4 / (4 + 2·162755), far
    // under 1%.
    const Case cases[] = {
        // Both spellings of each side add up; the rest only dilutes.
        {{l(0.30), l(0.20), l(0.30), l(0.25), l(0.25), l(0.10)}, 0.55},
        {{l(0.9), l(0.1), -40, -40, -40, -40}, 0.9},
        {{-40, l(0.5), -40, -40, l(0.5), -40}, 0.0},
        // "Now" and a greeting are no answer: under 1% for yes and no together.
        {{0, 0, 12, 0, 0, 12}, -1},
    };
    for (const auto& c : cases) {
        auto share = yes_share_of_logits(c.logits.data(), 6, tokens);
        if (c.share < 0) {
            // The streamed *share is only evaluated when the expectation fails, which is when a
            // share is present.
            EXPECT_FALSE(share.has_value()) << *share;
        } else {
            ASSERT_TRUE(share.has_value()) << c.share;
            EXPECT_NEAR(*share, c.share, 1e-4);
        }
    }
}

TEST(YesShare, FromAServersAlternatives) {
    // Each alternative has the shape a server gives: the token text, its log-probability, and
    // empty bytes.
    auto alt = [](const char* token, double p) { return json{{"token", token}, {"logprob", std::log(p)}, {"bytes", {}}}; };
    struct Case {
        json alternatives;
        double share;  // below 0: none
    };
    // First case: yes 0.5 + 0.05 = 0.55 and no 0.3 + 0.15 = 0.45, so 0.55. The later cases show
    // that a list with no answer, an empty list, an entry without a logprob or with a non-string
    // token, and an object in place of an array all give no share.
    const Case cases[] = {
        {json::array({alt("YES", 0.5), alt(" Yes", 0.05), alt("NO", 0.3), alt("Now", 0.1), alt("n", 0.15)}), 0.55},
        {json::array({alt("Good", 0.9), alt("Now", 0.05)}), -1},
        {json::array(), -1},
        {json::array({alt("Yes", 0.5), json{{"token", "No"}}}), -1},
        {json::array({alt("Yes", 0.5), json{{"token", 7}, {"logprob", -1}}}), -1},
        {json{{"token", "Yes"}, {"logprob", 0}}, -1},
    };
    for (const auto& c : cases) {
        auto share = yes_share_of_alternatives(c.alternatives);
        if (c.share < 0) {
            EXPECT_FALSE(share.has_value()) << c.alternatives.dump();
        } else {
            ASSERT_TRUE(share.has_value()) << c.alternatives.dump();
            EXPECT_NEAR(*share, c.share, 1e-9);
        }
    }
}

class SmolLm2Vocabulary : public testing::Test {
protected:
    void SetUp() override { need_smollm2(); }
};

TEST_F(SmolLm2Vocabulary, TheSetsHoldTheAnswersAndNothingLikeThem) {
    init_llama_backend();
    llama_model_params params = llama_model_default_params();
    // vocab_only loads the vocabulary without the weights, which is all these checks need.
    params.vocab_only = true;
    llama_model* model = llama_model_load_from_file(kSmolLm.c_str(), params);
    ASSERT_NE(model, nullptr);
    const llama_vocab* vocab = llama_model_get_vocab(model);
    auto text_of = [vocab](int32_t id) {
        char text[256];
        // A negative length, as for a buffer too small, and a zero length both give the empty
        // string.
        int32_t length = llama_token_to_piece(vocab, id, text, sizeof text, 0, false);
        return length > 0 ? std::string(text, static_cast<size_t>(length)) : std::string();
    };
    // The token a reply that begins with the word begins with; -1 for a
    // word of more than one token, when `whole` asks for one.
    auto first_token = [vocab](const std::string& word, bool whole) {
        llama_token token[8];
        // No special tokens are added or parsed, and more than 8 tokens gives a negative n, which
        // becomes -1.
        int32_t n = llama_tokenize(vocab, word.data(), static_cast<int32_t>(word.size()), token, 8, false, false);
        return n < 1 || (whole && n != 1) ? -1 : token[0];
    };
    YesNoTokens tokens = yes_no_tokens(llama_vocab_n_tokens(vocab), text_of);
    auto in = [](const std::vector<int32_t>& set, int32_t id) {
        return std::find(set.begin(), set.end(), id) != set.end();
    };
    // "YES" is two tokens here, and its first is "Y".
    for (const char* word : {"Yes", "yes", " Yes", " yes", "YES", " YES", "Y"}) {
        int32_t id = first_token(word, false);
        ASSERT_GE(id, 0) << word;
        EXPECT_TRUE(in(tokens.yes, id)) << word;
    }
    for (const char* word : {"No", "no", " No", " no", "NO", " NO", "N"}) {
        int32_t id = first_token(word, false);
        ASSERT_GE(id, 0) << word;
        EXPECT_TRUE(in(tokens.no, id)) << word;
    }
    // At least four of these words must be single tokens, so the check of their absence from both
    // sets is not vacuous.
    int whole_words = 0;
    for (const char* word : {"Now", " Now", " now", "Yesterday", " Yesterday", " nothing", "Not"}) {
        int32_t id = first_token(word, true);
        if (id < 0) continue;
        ++whole_words;
        EXPECT_FALSE(in(tokens.yes, id) || in(tokens.no, id)) << word;
    }
    EXPECT_GE(whole_words, 4);
    // Every member reads as its side and nothing else.
    for (int32_t id : tokens.yes) EXPECT_EQ(yes_no_token(text_of(id)), YesNoToken::kYes) << text_of(id);
    for (int32_t id : tokens.no) EXPECT_EQ(yes_no_token(text_of(id)), YesNoToken::kNo) << text_of(id);
    // The sets stay small: fewer than 40 ids over the whole vocabulary.
    EXPECT_LT(tokens.yes.size() + tokens.no.size(), 40u);
    llama_model_free(model);
}

TEST_F(SmolLm2Vocabulary, TheInProcessModelReadsTheShareOnlyWhenAsked) {
    test::use_two_processors();
    LlamaLlm llm(kSmolLm, Options{});
    Options options;
    // Temperature 0 and two reply tokens keep each reply short and repeatable.
    options.temperature = 0;
    options.reply_tokens = 2;
    const std::vector<Message> question = {{"user", "Is fire hot? Answer with a single word, YES or NO."}};
    auto ask = [&](bool read) {
        options.read_yes_share = read;
        // The streamed text is dropped; only the returned Timing is checked.
        return llm.chat(question, options, [](std::string_view) {});
    };
    EXPECT_FALSE(ask(false).yes_share.has_value());
    Timing asked = ask(true);
    ASSERT_TRUE(asked.yes_share.has_value());
    EXPECT_GT(*asked.yes_share, 0.0);
    EXPECT_LT(*asked.yes_share, 1.0);
    // Read from the prompt's last token again when all else is cached.
    Timing again = ask(true);
    // With a prompt of, say, 30 tokens, 29 come from the cache and only the last is evaluated
    // again, which still yields logits for the share.
    EXPECT_EQ(again.cached_tokens, asked.prompt_tokens - 1);
    ASSERT_TRUE(again.yes_share.has_value());
    // The repeated read needs only to agree within 1e-3, not exactly.
    EXPECT_NEAR(*again.yes_share, *asked.yes_share, 1e-3);
}

}  // namespace
}  // namespace wexhollow
