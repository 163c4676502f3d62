// Spelled utterances read from text and combined with the model's answer.
#include <gtest/gtest.h>

#include "transcriber/spelling_mode.hpp"

namespace wexhollow {
namespace {

// The same string is used as both the label and the text of the prediction.
SpellingPrediction answer(const std::string& text, float probability) { return {text, probability, text}; }

TEST(SpellingMode, Readings) {
    const SpellingVocabulary v = spelling_vocabulary();
    // Among the readings: case words give capitals, "okay" reads as k and "for" as 4. "X for/like
    // word" phrases reduce to the letter, and number words become digits. A digit keeps its form
    // under "capital".
    const std::pair<const char*, const char*> symbols[] = {
        {"B.", "b"},          {" b ", "b"},          {"B", "b"},         {"Capital B", "B"},
        {"upper case x", "X"}, {"okay", "k"},         {"for", "4"},       {"b for boy", "b"},
        {"bee is for bravo", "b"}, {"b like ball", "b"}, {"twenty-one", "21"}, {"one hundred and five", "105"},
        {"a thousand", "1000"}, {"five", "5"},         {"space", " "},     {"#", "#"},
        {"nine hundred ninety nine", "999"}, {"42", "42"}, {"Period.", "."}, {"capital seven", "7"},
    };
    for (const auto& [text, symbol] : symbols) {
        const SpelledWord w = parse_spelled_words(v, text);
        EXPECT_EQ(w.kind, SpelledWordKind::symbol) << text;
        EXPECT_EQ(w.text, symbol) << text;
    }
    // Each of these gives no reading: "capital" alone, an example word not starting with the
    // letter, a two-word example, a non-ASCII letter, empty text, numbers over a thousand, and two
    // numbers in a row.
    for (const char* nothing : {"capital", "b as in apple", "b as in big boy", "\xC3\xA9", "", "two thousand",
                                "twenty twenty", "one two"})
        EXPECT_EQ(parse_spelled_words(v, nothing).kind, SpelledWordKind::none) << nothing;
    EXPECT_EQ(parse_spelled_words(v, "Undo").kind, SpelledWordKind::undo);
    EXPECT_EQ(parse_spelled_words(v, "Scratch that!").kind, SpelledWordKind::undo);
    // The text uses the UTF-8 right single quotation mark as its apostrophe and still reads as
    // finish.
    EXPECT_EQ(parse_spelled_words(v, "That\xE2\x80\x99s it").kind, SpelledWordKind::finish);
    EXPECT_EQ(parse_spelled_words(v, "clear all").kind, SpelledWordKind::clear);
    EXPECT_EQ(number_phrase_value("hundred"), 100);
    // number_phrase_value gives no value for "zero" or for phrases beyond the thousands it
    // accepts.
    EXPECT_FALSE(number_phrase_value("zero"));
    EXPECT_FALSE(number_phrase_value("one hundred thousand"));
}

TEST(SpellingMode, CombinedWithTheModel) {
    const SpellingVocabulary v = spelling_vocabulary();
    struct Case {
        const char* text;
        std::optional<SpellingPrediction> prediction;
        SpelledWordKind kind;
        const char* result;
    };
    // The pairs bracket where the model's answer replaces the reading. For "period" that point
    // lies between 0.49 and 0.5, and for "okay" between 0.29 and 0.3. A letter taken from the
    // model keeps the spoken capital (d at 0.6 gives "D"). With no reading, any model answer wins.
    // Undo ignores the model.
    const Case cases[] = {
        {"Capital B", answer("d", 0.6f), SpelledWordKind::symbol, "D"},
        {"Capital B", answer("d", 0.4f), SpelledWordKind::symbol, "B"},
        {"Capital B", answer("b", 0.9f), SpelledWordKind::symbol, "B"},
        {"t", answer("7", 0.1f), SpelledWordKind::symbol, "7"},
        {"seven", answer("t", 0.99f), SpelledWordKind::symbol, "7"},
        {"one hundred twenty three", answer("1", 0.5f), SpelledWordKind::symbol, "1"},
        {"period", answer("a", 0.5f), SpelledWordKind::symbol, "a"},
        {"period", answer("a", 0.49f), SpelledWordKind::symbol, "."},
        {"okay", answer("m", 0.3f), SpelledWordKind::symbol, "m"},
        {"okay", answer("m", 0.29f), SpelledWordKind::symbol, "k"},
        {"okay", std::nullopt, SpelledWordKind::symbol, "k"},
        {"capital", answer("q", 0.01f), SpelledWordKind::symbol, "q"},
        {"...", answer("e", 0.01f), SpelledWordKind::symbol, "e"},
        {"capital", std::nullopt, SpelledWordKind::none, ""},
        {"undo", answer("u", 0.99f), SpelledWordKind::undo, ""},
    };
    for (const Case& c : cases) {
        // resolve_spelling receives the raw text, its parsed reading, the optional model answer
        // and the vocabulary.
        const SpelledWord result = resolve_spelling(c.text, parse_spelled_words(v, c.text), c.prediction, v);
        EXPECT_EQ(result.kind, c.kind) << c.text;
        EXPECT_EQ(result.text, c.result) << c.text;
    }
}

}  // namespace
}  // namespace wexhollow
