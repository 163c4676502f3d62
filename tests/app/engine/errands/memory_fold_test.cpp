// The fold's request, options and check: when entries are due, what the model
// is told, and which paragraphs may not stand as a memory.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "engine/errands/memory_fold.hpp"

namespace wexhollow {
namespace {

// Joins n copies of word with single spaces and no space at either end, so words(3) is "word word
// word" and counts as exactly 3 words; n of 0 gives an empty string.
std::string words(int n, const std::string& word = "word") {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? " " : "") + word;
    return out;
}

// Builds a MemoryEntry as kind, time, text; a time of -1.0 is the default for entries whose moment
// does not matter to the case.
MemoryEntry entry(std::string kind, std::string text, double time = -1.0) { return {std::move(kind), time, std::move(text)}; }

// Only the memories differ between cases; the npc and rev are fixed so that no case's outcome can
// hang on them.
SoulRecord record(std::vector<MemoryEntry> memories) {
    SoulRecord r;
    r.npc = "sw_dorota";
    r.rev = 7;
    r.memories = std::move(memories);
    return r;
}

// Fold when the p and n words before the last gap pass 600; sum entries and words after that gap
// do not count. folded is the number of leading entries handed over, which is the last gap's
// index: in "601 words", 301 + 300 = 601 words lie before the gap at index 3, so folded is 3.
TEST(CompactionPrompt, FoldsOnlyPastSixHundredWordsBeforeTheLastGap) {
    struct Case {
        const char* name;
        std::vector<MemoryEntry> memories;
        std::optional<size_t> folded;
    };
    const std::vector<Case> cases = {
        {"601 words", {entry("gap", ""), entry("p", words(301)), entry("n", words(300)), entry("gap", "")}, 3},
        {"600 words", {entry("gap", ""), entry("p", words(300)), entry("n", words(300)), entry("gap", "")}, {}},
        {"the words after the last gap do not count",
         {entry("gap", ""), entry("p", words(300)), entry("gap", ""), entry("n", words(400))}, {}},
        {"a paragraph already folded does not count",
         {entry("sum", words(500)), entry("gap", ""), entry("p", words(300)), entry("n", words(300)), entry("gap", "")},
         {}},
        {"two conversations", {entry("gap", ""), entry("p", words(400)), entry("gap", ""), entry("n", words(201)),
                               entry("gap", "")}, 4},
        {"no gap", {entry("p", words(700))}, {}},
        {"the gap is the first entry", {entry("gap", ""), entry("p", words(700))}, {}},
        {"no entries", {}, {}},
    };
    for (const auto& c : cases) {
        auto request = compaction_prompt(record(c.memories), "Dorota", "Henry");
        // Check presence first so that a missing or unexpected request stops the case before
        // folded is read.
        ASSERT_EQ(request.has_value(), c.folded.has_value()) << c.name;
        if (request) {
            EXPECT_EQ(request->folded, *c.folded) << c.name;
        }
    }
}

// The running time starts at the sum (100), so the gap at 200 is 100 seconds on, "Later that day".
// The next gap is 1.5 days after that one, "Two days later". The gap with no time but hour=8 gives
// "In the morning". The words before the last gap come to 350 + 2 + 300 + 1 = 653, which passes
// 600, so folded is 8.
TEST(CompactionPrompt, SystemTextAndUserTextHeads) {
    const double day = 86400.0;
    auto request = compaction_prompt(record({entry("sum", "You sold Henry bread.", 100.0),
                                             entry("gap", "", 200.0),
                                             entry("p", words(350, "hello")),
                                             entry("n", "Go away."),
                                             entry("gap", "", 200.0 + 1.5 * day),
                                             entry("p", words(300, "again")),
                                             entry("gap", "hour=8"),
                                             entry("n", "Morning."),
                                             entry("gap", "", 5 * day)}),
                                     "Dorota", "Henry");
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->folded, 8u);
    ASSERT_EQ(request->messages.size(), 2u);
    EXPECT_EQ(request->messages[0].role, "system");
    EXPECT_EQ(request->messages[0].content,
              "You keep the memories of Dorota, a character in a game set in Bohemia in 1403. Below is what Dorota "
              "remembers of earlier meetings with Henry: perhaps a paragraph already remembered, then conversations "
              "as they were spoken, with Dorota's own lines marked \"You:\".\n\nFold all of it into one paragraph of "
              "at most 120 words that Dorota could be told before the next meeting. Write in the second person to "
              "Dorota and in the past tense (\"Henry came to you while you were working and asked...\"). Keep what "
              "was asked, promised, given, refused or learned, and what Dorota made of Henry. Do not quote lines, do "
              "not invent names or events, and write nothing but the paragraph.");
    EXPECT_EQ(request->messages[1].role, "user");
    // The summary sets the running time, so the first conversation is measured from it.
    EXPECT_EQ(request->messages[1].content,
              "What you already remembered:\nYou sold Henry bread.\n\n"
              "Later that day, Henry came to you:\nHenry: " + words(350, "hello") + "\nYou: Go away.\n\n"
              "Two days later, Henry came to you:\nHenry: " + words(300, "again") + "\n\n"
              "In the morning, Henry came to you:\nYou: Morning.");
}

// The first conversation has nothing earlier to be measured from, so its time of 50 still gives
// "One day". The next gap has neither a time nor an hour, so it gives "Another time".
TEST(CompactionPrompt, TheOpeningConversationIsOneDay) {
    auto request = compaction_prompt(
        record({entry("gap", "", 50.0), entry("p", words(601)), entry("gap", ""), entry("n", "Hm."), entry("gap", "")}),
        "Dorota", "Henry");
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->messages[1].content,
              "One day, Henry came to you:\nHenry: " + words(601) + "\n\nAnother time, Henry came to you:\nYou: Hm.");
}

// The fits callback caps the user text by bytes. A talk that does not fit is dropped whole. The
// oldest talk alone may be cut after its first line, but never down to its last line. If even the
// remembered paragraph plus one line does not fit, the request has folded 0 and no messages.
TEST(CompactionPrompt, APromptThatDoesNotFitLeavesOutItsNewestTalksAndCountsWhatItHolds) {
    const SoulRecord r = record({entry("sum", "You sold Henry bread."), entry("gap", ""), entry("p", words(400, "alpha")),
                                 entry("n", words(100, "beta")), entry("gap", ""), entry("p", words(300, "gamma")),
                                 entry("n", words(50, "delta")), entry("gap", "")});
    const std::string whole = compaction_prompt(r, "Dorota", "Henry")->messages[1].content;
    // The offset where the second talk's heading begins, so exactly this many bytes hold the sum
    // and the whole first talk.
    const size_t with_first_talk = whole.find("\n\nAnother time, Henry came to you:\nHenry: gamma");
    // The offset just past the first "Henry: alpha" line, so this many bytes hold the sum and that
    // one line.
    const size_t with_first_line = whole.find("\nYou: beta");
    ASSERT_NE(with_first_talk, std::string::npos);
    ASSERT_NE(with_first_line, std::string::npos);
    struct Case {
        size_t bytes;  // the most the user text may hold
        size_t folded;
    };
    const Case cases[] = {
        {whole.size(), 7},
        {whole.size() - 1, 4},  // the newer talk goes whole, though its first line would fit
        {with_first_talk, 4},
        {with_first_talk - 1, 3},  // the oldest talk's first line, never its last alone
        {with_first_line, 3},
        {with_first_line - 1, 0},  // not even the paragraph and one line
    };
    for (const auto& c : cases) {
        // Only the user message, at index 1, is measured; .at throws if a request were built with
        // fewer than two messages.
        const FoldFits fits = [&](const std::vector<Message>& m) { return m.at(1).content.size() <= c.bytes; };
        auto request = compaction_prompt(r, "Dorota", "Henry", fits);
        ASSERT_TRUE(request.has_value()) << c.bytes;
        EXPECT_EQ(request->folded, c.folded) << c.bytes;
        if (c.folded == 0) {
            EXPECT_TRUE(request->messages.empty());
            continue;
        }
        ASSERT_EQ(request->messages.size(), 2u);
        // What the prompt holds is the record's first entries as they stand.
        EXPECT_TRUE(whole.starts_with(request->messages[1].content)) << c.bytes;
        EXPECT_TRUE(request->messages[1].content.starts_with("What you already remembered:\nYou sold Henry bread."));
        EXPECT_TRUE(fits(request->messages)) << c.bytes;
    }
}

// A fold is made ahead of need, so it is also marked as work ahead.
TEST(FoldOptions, ChangeOnlyLengthTemperatureAndTopP) {
    // std::tie below compares the eight fields that must pass through unchanged as one tuple, so a
    // change to any of them fails this single check.
    Options given{"m", 2048, 900, 1.4, 0.5, 7, false, false, true, "root ::= x", "5m"};
    Options folded = fold_options(given);
    EXPECT_TRUE(folded.background);
    EXPECT_EQ(folded.reply_tokens, 256);
    EXPECT_EQ(folded.temperature, 0.3);
    EXPECT_EQ(folded.top_p, 0.9);
    EXPECT_EQ(std::tie(folded.model, folded.context_tokens, folded.top_k, folded.disable_thinking, folded.cpu_only,
                       folded.repack, folded.grammar, folded.keep_alive),
              std::tie(given.model, given.context_tokens, given.top_k, given.disable_thinking, given.cpu_only,
                       given.repack, given.grammar, given.keep_alive));
}

// An empty reason means the paragraph is accepted. The limit sits between 199 and 200 words. Text
// that is only whitespace counts as nothing written. "You: " with a space at the start of any line
// reads as a transcript, but "You:" mid-line or with no space does not. The self-reference phrases
// are caught in any letter case.
TEST(CheckCompactedMemory, RefusesWhatCannotStandAsAMemory) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {words(199), ""},
        {words(200), "too long at 200 words"},
        {"  \n\t ", "the model wrote nothing"},
        {"", "the model wrote nothing"},
        {"You: Go away.", "reads as a transcript, not a memory"},
        {"Henry asked.\nYou: no.", "reads as a transcript, not a memory"},
        {"Henry asked. You:no.", ""},
        {"You:no.", ""},
        {"Speaking As An AI, I cannot.", "the model spoke as itself"},
        {"A LANGUAGE Model wrote this.", "the model spoke as itself"},
        {"Henry came to you and asked about the mill.", ""},
    };
    for (const auto& [text, reason] : cases) EXPECT_EQ(check_compacted_memory(text), reason) << text;
}

}  // namespace
}  // namespace wexhollow
