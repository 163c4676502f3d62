// Utterances cut from whole and streamed text: what ends one and what does not.
#include "wexhollow-tts/src/utterance_splitter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wexhollow_tts {
namespace {

using Lines = std::vector<std::string>;

// Builds the split options from a language, whether a colon ends an utterance, and the least
// length of an utterance.
UtteranceSplitOptions in(const char* language, bool colon = true, int32_t min = 0) { return {language, colon, min}; }

// One input, with the utterances expected as complete and the text expected to be held back.
struct Case {
    const char* text;
    UtteranceSplitOptions options;
    Lines complete;
    const char* rest;
};

TEST(UtteranceSplitter, CompleteUtterancesAndTheRest) {
    // A terminator ends an utterance only when whitespace follows it, so Wait. is held until a
    // space arrives. A terminator followed by a lowercase word does not end one either.
    // Abbreviations depend on the language (Nr. holds in de but splits in en), and curly quotes
    // and parentheses keep the sentences inside them together while straight quotes do not.
    const Case cases[] = {
        {"", in("en"), {}, ""},
        {" \t\n ", in("en"), {}, ""},
        {"Hello world", in("en"), {}, "Hello world"},
        {"Hi. How are you?", in("en"), {"Hi."}, "How are you?"},
        {"It costs 3.50 dollars. Next", in("en"), {"It costs 3.50 dollars."}, "Next"},
        {"Mr. Smith arrived. Then", in("en"), {"Mr. Smith arrived."}, "Then"},
        {"Siehe Nr. 5 hier. Dann", in("de"), {"Siehe Nr. 5 hier."}, "Dann"},
        {"Siehe Nr. 5 hier. Dann", in("en"), {"Siehe Nr.", "5 hier."}, "Dann"},
        {"The U. S. team won. Then", in("en"), {"The U. S. team won."}, "Then"},
        {"He left. then he came back.", in("en"), {}, "He left. then he came back."},
        {"Wow! that", in("en"), {"Wow!"}, "that"},
        {"Well\u2026 then", in("en"), {"Well\u2026"}, "then"},
        {"The list of 2024. Then", in("en"), {"The list of 2024."}, "Then"},
        {"I met Dr.", in("en"), {}, "I met Dr."},
        {"Wait.", in("en"), {}, "Wait."},
        {"Wait. ", in("en"), {"Wait."}, ""},
        {"\u201cStop. Go.\u201d Then", in("en"), {"\u201cStop. Go.\u201d"}, "Then"},
        {"\"Stop. Go.\" Then", in("en"), {"\"Stop.", "Go.\""}, "Then"},
        {"(See above. Really.) Next.", in("en"), {"(See above. Really.)"}, "Next."},
        {"(See above. Really.) Next. ", in("en"), {"(See above. Really.)", "Next."}, ""},
        {"\u597d\u3002\u8c22\u8c22", in("zh"), {"\u597d\u3002"}, "\u8c22\u8c22"},
        {"\u597d\u3002", in("zh"), {"\u597d\u3002"}, ""},
        {"Ja; nein", in("el"), {"Ja;"}, "nein"},
        {"Ja; nein", in("en"), {}, "Ja; nein"},
        {"Note: this", in("en", true), {"Note:"}, "this"},
        {"Note: this", in("en", false), {}, "Note: this"},
        {"At 12:30 sharp", in("en", true), {}, "At 12:30 sharp"},
        {"Hi. Hello there, friend. Bye", in("en", true, 10), {"Hi. Hello there, friend."}, "Bye"},
        {"Hi. Bye", in("en", true, 10), {}, "Hi. Bye"},
        {"Hi. ", in("en", true, 10), {}, "Hi."},
        {"Cut \xe3\x80. Then", in("en"), {"Cut \xe3\x80."}, "Then"},
        {"\xe3\x80\xe3\x80 x", in("zh"), {}, "\xe3\x80\xe3\x80 x"},
    };
    // With a least length of 10, short pieces merge into the next one. A short final piece stays
    // in the rest even when whitespace follows it, and the rest comes back trimmed, as Hi. with a
    // trailing space shows.
    for (const Case& c : cases) {
        const UtteranceSplit split = split_complete_utterances(c.text, c.options);
        EXPECT_EQ(split.utterances, c.complete) << c.text;
        EXPECT_EQ(split.rest, c.rest) << c.text;
    }
}

TEST(UtteranceSplitter, WholeTextKeepsItsTail) {
    // split_utterances returns the held tail as a last utterance. Whitespace alone gives none, and
    // 5000 letters with no terminator stay one utterance rather than being cut by length.
    EXPECT_EQ(split_utterances("Hello world", in("en")), Lines{"Hello world"});
    EXPECT_EQ(split_utterances("Hi. How are you?", in("en")), (Lines{"Hi.", "How are you?"}));
    EXPECT_EQ(split_utterances("I met Dr.", in("en")), Lines{"I met Dr."});
    EXPECT_EQ(split_utterances("  \n", in("en")), Lines{});
    EXPECT_EQ(split_utterances("Hi. Bye", in("en", true, 10)), Lines{"Hi. Bye"});
    const std::string long_text(5000, 'a');
    EXPECT_EQ(split_utterances(long_text, in("en")), Lines{long_text});
}

TEST(UtteranceSplitter, StreamedPiecesSplitLikeTheWholeText) {
    const std::string text = "Mr. Smith came. He said \u201cHi. Bye.\u201d Then (he left. Really.) Done. End";
    std::string pending;
    Lines streamed;
    // Three-byte pieces cut through multi-byte characters, so each call must hold an unfinished
    // character in the rest, which is fed back in front of the next piece.
    for (size_t i = 0; i < text.size(); i += 3) {
        pending += text.substr(i, 3);
        UtteranceSplit split = split_complete_utterances(pending, in("en"));
        streamed.insert(streamed.end(), split.utterances.begin(), split.utterances.end());
        pending = split.rest;
    }
    // The last rest becomes the final utterance, as split_utterances does with its tail.
    streamed.push_back(pending);
    EXPECT_EQ(streamed, split_utterances(text, in("en")));
}

}  // namespace
}  // namespace wexhollow_tts
