// The yes/no judge: where the question goes, the judge's options, and how a
// one-word answer is read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/errands/yes_no_judge.hpp"

namespace wexhollow {
namespace {

// The exact wrapping yes_no_question puts around the question it is given.
const std::string kAsk = "(Answer this one question with a single word, YES or NO, and nothing else: Did he agree?)";

TEST(YesNoJudge, TheQuestionFollowsThePlayersLine) {
    struct Case {
        std::vector<Message> messages, expected;
    };
    // The question merges into the last message only when that message is the player's user line.
    // The line is then quoted after a blank line. An empty list, a system or assistant message at
    // the end, or a role spelled User gets a new user message instead, so the role match is
    // case-sensitive.
    const Case cases[] = {
        {{}, {{"user", kAsk}}},
        {{{"system", "S"}}, {{"system", "S"}, {"user", kAsk}}},
        {{{"user", "Fine."}, {"assistant", "Good."}}, {{"user", "Fine."}, {"assistant", "Good."}, {"user", kAsk}}},
        {{{"system", "S"}, {"user", "Fine, I'll do it."}},
         {{"system", "S"}, {"user", kAsk + "\n\n\"Fine, I'll do it.\""}}},
        {{{"User", "Fine."}}, {{"User", "Fine."}, {"user", kAsk}}},
    };
    for (const auto& c : cases) EXPECT_EQ(yes_no_question(c.messages, "Did he agree?"), c.expected);
}

TEST(YesNoJudge, Options) {
    Options given;
    given.model = "m";
    given.context_tokens = 1234;
    given.top_p = 0.5;
    given.disable_thinking = false;
    given.keep_alive = "1m";
    // One token where the share read at it decides, four for a text to decide.
    EXPECT_EQ(judge_options(given, true).reply_tokens, 1);
    // The judged copy samples greedily, with temperature 0 and top_k 1, and asks for the yes
    // share. The given options are left as they were.
    Options judged = judge_options(given, false);
    EXPECT_EQ(judged.reply_tokens, 4);
    EXPECT_EQ(judged.temperature, 0.0);
    EXPECT_EQ(judged.top_k, 1);
    EXPECT_TRUE(judged.read_yes_share);
    EXPECT_FALSE(given.read_yes_share);
    // Putting back the three changed fields shows that every other option was copied unchanged.
    judged.reply_tokens = given.reply_tokens;
    judged.temperature = given.temperature;
    judged.top_k = given.top_k;
    EXPECT_EQ(judged.model, "m");
    EXPECT_EQ(judged.context_tokens, 1234);
    EXPECT_EQ(judged.top_p, 0.5);
    EXPECT_FALSE(judged.disable_thinking);
    EXPECT_EQ(judged.keep_alive, "1m");
}

TEST(YesNoJudge, Verdicts) {
    struct Case {
        const char* reply;
        const char* verdict;
    };
    // Words match whole, in any case, through quotes and punctuation, so Yesterday and ay count as
    // neither. Where a reply holds both yes and no words, these cases show a leading no deciding,
    // while a mix after another word stays unclear.
    const Case cases[] = {
        {"YES.", "yes"},          {"Yeah, sure", "yes"},         {"Aye", "yes"},
        {"Nope", "no"},           {"Nay", "no"},                 {"I think so, yes", "yes"},
        {"No... well, yes", "no"}, {"Well yes and no", "unclear"}, {"Maybe", "unclear"},
        {"Yesterday", "unclear"}, {"Well, ay", "unclear"},        {"", "unclear"},
        {"  \"no\"", "no"},       {"Well, nay.", "no"},          {"42 aye", "yes"},
    };
    for (const auto& c : cases) EXPECT_STREQ(verdict_word(parse_verdict(c.reply)), c.verdict) << c.reply;
}

// The share decides where there is one, whatever the text says; only a
// share clearly on one side changes the game.
TEST(YesNoJudge, VerdictsFromTheShare) {
    struct Case {
        double share;  // below 0: none
        const char* reply;
        const char* verdict;
        const char* note;
    };
    // A share of 0.70 or 0.9 gives yes, and 0.45 or 0.02 gives no. Shares of 0.55 and 0.60 stay
    // unclear whatever the text says. Only without a share is the text parsed.
    const Case cases[] = {
        {0.55, "YES", "unclear", ", yes share 0.55"}, {0.70, "No", "yes", ", yes share 0.70"},
        {0.9, "Maybe", "yes", ", yes share 0.90"},   {0.45, "YES.", "no", ", yes share 0.45"},
        {0.02, "Yes", "no", ", yes share 0.02"},     {0.6, "No", "unclear", ", yes share 0.60"},
        {-1, "YES.", "yes", ""},                     {-1, "Now then", "unclear", ""},
    };
    for (const auto& c : cases) {
        std::optional<double> share;
        if (c.share >= 0) share = c.share;
        EXPECT_STREQ(verdict_word(judge_verdict(share, c.reply)), c.verdict) << c.share << " " << c.reply;
        // The note prints the share to two decimals after ", yes share", and is empty without one.
        EXPECT_EQ(yes_share_note(share), c.note);
    }
}

}  // namespace
}  // namespace wexhollow
