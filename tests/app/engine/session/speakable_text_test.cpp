// Stage directions, emphasis and dashes, finished and while streaming.
#include <gtest/gtest.h>

#include <string>

#include "engine/session/speakable_text.hpp"

namespace wexhollow {
namespace {

// One input and the text expected back, shared by the three tables below.
struct SpeakableCase {
    std::string in, out;
};

// Wide dashes held as raw UTF-8 bytes and spliced into the cases by string concatenation.
const std::string kEm = "\xE2\x80\x94", kEn = "\xE2\x80\x93";

// Finished text: a one-word span between words keeps its word, while a span at the start, of
// several words or after a dash is dropped. A spaced dash gives a comma before a lower-case word
// and a full stop before a capital or at the end. For example, a span of 200 letters is dropped,
// but one of 201 keeps its letters and only loses the asterisks.
TEST(SpeakableText, Final) {
    const SpeakableCase cases[] = {
        {"He was *very* tired.", "He was very tired."},
        {"*sighs* Fine.", "Fine."},
        {"*Sighs heavily* Fine.", "Fine."},
        {"Fine *nods*.", "Fine nods."},
        {"Fine *nods slowly*.", "Fine."},
        {"Yes. *nods*, fine", "Yes. fine"},
        {"**Note**", "Note"},
        {"Wait " + kEm + " you know him", "Wait, you know him"},
        {"Wait " + kEm + " He knows", "Wait. He knows"},
        {"Go now " + kEm, "Go now."},
        {"So, -- well", "So, well"},
        {"(" + kEm + " aside)", "(aside)"},
        {"a well-known man", "a well-known man"},
        {"Go *away*!", "Go away!"},
        {"I *really* do", "I really do"},
        {"He was *tired* Then", "He was Then"},  // a word after a word stays only before a lower-case one
        {"*Nods* yes", "Nods yes"},
        {"Hello.*waves*Bye", "Hello. Bye"},
        {"Fine " + kEm + " *nods*.", "Fine."},  // a dash before the span is no word
        {"a * b", "a  b"},
        {"*open and never closed", "open and never closed"},
        {"*one line\nand the next*", "one line\nand the next"},
        {"*" + std::string(200, 'a') + "* ok", "ok"},
        {"*" + std::string(201, 'a') + "* ok", std::string(201, 'a') + " ok"},
        {"end *", "end "},
    };
    for (const auto& c : cases) EXPECT_EQ(speakable_text(c.in, true), c.out) << c.in;
}

// While streaming, the tail that a later piece could still change is held back: an open or closing
// span, trailing dashes and spaces, and a cut UTF-8 sequence such as "caf\xC3", which comes back
// as "caf".
TEST(SpeakableText, WhileStreamingHoldsBackWhatMayStillChange) {
    const SpeakableCase cases[] = {
        {"He said *", "He said"},
        {"He was *very", "He was"},
        {"Fine *nods*", "Fine"},  // a single word at the very end
        {"Fine *nods*  ", "Fine"},
        {"Go now " + kEm, "Go now"},
        {"Go now " + kEn + " ", "Go now"},
        {"Go now -", "Go now"},
        {"Go now --", "Go now"},
        {"caf\xC3", "caf"},
        {"it costs \xE2\x82", "it costs"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"He was *very* tired", "He was very tired"},
        {"Wait " + kEm + " you", "Wait, you"},
        {"well-", "well"},
    };
    for (const auto& c : cases) EXPECT_EQ(speakable_text(c.in, false), c.out) << c.in;
    // Once final, the same one-word span at the end is dropped and the space before it stays.
    EXPECT_EQ(speakable_text("Fine *nods*", true), "Fine ");  // once final, decided: dropped
    // An unclosed span in final text keeps its words.
    EXPECT_EQ(speakable_text("He was *very", true), "He was very");
}

// Only spans go here; the wide dash stays, and a span left open while streaming is cut along with
// its text.
TEST(DropAsteriskSpans, LeavesDashesAlone) {
    EXPECT_EQ(drop_asterisk_spans("a " + kEm + " *b c* d", true), "a " + kEm + " d");
    EXPECT_EQ(drop_asterisk_spans("x *y", false), "x ");
    EXPECT_EQ(drop_asterisk_spans("", true), "");
}

// A spaced or doubled dash becomes a comma before a lower-case word and a full stop before a
// digit, quote, capital or line end, keeping "\r\n". A dash that touches a word, as in "x -y",
// "-1" or "well-known", is left alone.
TEST(ReplaceDashes, Table) {
    const SpeakableCase cases[] = {
        {"Wait" + kEn + "you", "Wait, you"},
        {"Ten -- 20 men", "Ten. 20 men"},
        {"He said --\"no\"", "He said. \"no\""},
        {"He said -- 'no'", "He said. 'no'"},
        {"yes -- ", "yes."},
        {"Stop!--now", "Stop! now"},
        {"a - b", "a, b"},
        {"-- at the start", "at the start"},
        {"line --\nnext", "line.\nnext"},
        {"line --\r\nnext", "line.\r\nnext"},
        {"so --\n", "so.\n"},
        {"wait ---)", "wait)"},
        {"one --, two", "one, two"},
        {"done. --", "done."},
        {"x -y", "x -y"},
        {"-1 degrees", "-1 degrees"},
        {"well-known", "well-known"},
    };
    for (const auto& c : cases) EXPECT_EQ(replace_dashes(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace wexhollow
