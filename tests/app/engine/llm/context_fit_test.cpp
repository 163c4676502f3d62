// Fitting a prompt into the context: which exchanges of a history, and which
// lines of the memory fold's text, are left out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/llm/context_fit.hpp"
#include "support/byte_counter.hpp"

namespace wexhollow {
namespace {

using test::ByteCounter;

// 'u' a player line, 'a' a reply, each of its length in bytes (and tokens).
struct Said {
    char role;
    int size;
};

std::vector<Message> history_of(const std::vector<Said>& said) {
    std::vector<Message> out;
    for (size_t i = 0; i < said.size(); ++i)
        out.push_back({said[i].role == 'u' ? "user" : "assistant",
                       std::string(static_cast<size_t>(said[i].size), static_cast<char>('a' + i))});
    return out;
}

Options budget(int32_t context, int32_t reply) {
    Options o;
    o.context_tokens = context;
    o.reply_tokens = reply;
    return o;
}

TEST(FitHistory, LeavesOutWholeOldestExchangesUntilHalfTheRoomIsFree) {
    // The system text and the newest line count 10 each; a context of 100
    // with a reply of 20 leaves 60 for history, and a cut keeps at most 30.
    struct Case {
        const char* what;
        std::vector<Said> history;
        int system = 10;
        int context = 100;
        size_t before = 0;    // left out by earlier prompts
        size_t left_out = 0;  // history messages this prompt leaves out
    };
    const Case cases[] = {
        {"a history that fits", {{'a', 10}, {'u', 10}, {'a', 10}}, 10, 100, 0, 0},
        {"one that fits to the token", {{'a', 30}, {'u', 10}, {'a', 10}, {'u', 5}, {'a', 5}}, 10, 100, 0, 0},
        {"a token over: the greeting alone goes",
         {{'a', 31}, {'u', 10}, {'a', 10}, {'u', 5}, {'a', 5}}, 10, 100, 0, 1},
        {"several go, more than the least that fits",
         {{'u', 10}, {'a', 10}, {'u', 10}, {'a', 10}, {'u', 10}, {'a', 10}, {'u', 10}, {'a', 10}}, 10, 100, 0, 6},
        {"a line goes with its reply, never alone",
         {{'u', 40}, {'a', 10}, {'u', 10}, {'a', 5}}, 10, 100, 0, 2},
        {"a reply after a reply is an exchange of its own",
         {{'u', 10}, {'a', 25}, {'a', 10}, {'u', 10}, {'a', 10}}, 10, 100, 0, 2},
        {"every exchange goes", {{'u', 10}, {'a', 70}}, 10, 100, 0, 2},
        {"what earlier prompts left out stays out", {{'u', 10}, {'a', 10}, {'u', 10}, {'a', 10}}, 10, 100, 2, 2},
        {"an earlier cut inside an exchange moves to its end",
         {{'u', 10}, {'a', 10}, {'u', 10}, {'a', 10}}, 10, 100, 1, 2},
        {"a cut that is past the history leaves it all out", {{'u', 10}, {'a', 10}}, 10, 100, 5, 2},
        {"the system text leaves no room: the cut stays and the backend refuses",
         {{'u', 5}, {'a', 5}}, 75, 100, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Message> history = history_of(c.history);
        std::vector<Message> messages{{"system", std::string(static_cast<size_t>(c.system), 'S')}};
        messages.insert(messages.end(), history.begin(), history.end());
        messages.push_back({"user", std::string(10, 'N')});

        ByteCounter llm;
        size_t left_out = c.before;
        std::vector<Message> got = fit_history(llm, budget(c.context, 20), messages, left_out);
        EXPECT_EQ(left_out, c.left_out);
        size_t cut = c.system + 10 + 20 > c.context ? history.size() : c.left_out;
        std::vector<Message> want{messages.front()};
        want.insert(want.end(), history.begin() + static_cast<std::ptrdiff_t>(std::min(cut, history.size())),
                    history.end());
        want.push_back(messages.back());
        EXPECT_EQ(got, want);
    }
}

TEST(FitHistory, AStepLeavesTheNextPromptsBeginningAsItsOwn) {
    // The point of leaving out more than the least: the turns after a cut
    // send the same history first, which the model has cached.
    ByteCounter llm;
    const Options options = budget(100, 20);
    std::vector<Message> history;
    size_t left_out = 0;
    std::vector<size_t> cuts;
    for (int turn = 0; turn < 12; ++turn) {
        std::vector<Message> messages{{"system", std::string(10, 'S')}};
        messages.insert(messages.end(), history.begin(), history.end());
        messages.push_back({"user", std::string("line ") + static_cast<char>('a' + turn) + "."});
        std::vector<Message> got = fit_history(llm, options, messages, left_out);
        EXPECT_LE(llm.prompt_tokens(got, options) + 20, 100) << turn;
        cuts.push_back(left_out);
        history.push_back(messages.back());
        history.push_back({"assistant", "reply."});
    }
    // Exchanges of 13 tokens and 63 for history: 4 fit, and a cut keeps 2.
    EXPECT_EQ(cuts, (std::vector<size_t>{0, 0, 0, 0, 0, 6, 6, 6, 12, 12, 12, 18}));
}

TEST(PromptFits, LeavesRoomForTheReply) {
    ByteCounter llm;
    const std::vector<Message> prompt{{"system", std::string(10, 'S')}, {"user", std::string(30, 'u')}};
    EXPECT_TRUE(prompt_fits(llm, budget(60, 20), prompt));
    EXPECT_FALSE(prompt_fits(llm, budget(59, 20), prompt));
    EXPECT_TRUE(prompt_fits(llm, budget(40, -5), prompt));  // a reply of no length takes no room
}

}  // namespace
}  // namespace wexhollow
