// Where the splitter cuts a streamed reply, and what the flush gives back.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/session/sentence_splitter.hpp"

namespace wexhollow {
namespace {

TEST(SentenceSplitter, Cuts) {
    // min is the number of bytes a sentence must reach before a cut, per_piece lists what each
    // append returns, and rest is what the first flush returns.
    struct Case {
        const char* name;
        uint64_t min;
        std::vector<std::string> pieces;
        std::vector<std::vector<std::string>> per_piece;  // sentences each append returns
        std::optional<std::string> rest;
    };
    // "Ten bytes." is exactly 10 bytes, so it cuts at min 10 but not at min 11. In the multi-byte
    // case, a piece that ends on the lead byte \xC3 cuts nothing until the character is whole.
    const Case cases[] = {
        {"short sentences wait for the minimum",
         45,
         {"Good day to you. Bread is dear today.", " Come back tomorrow. "},
         {{}, {"Good day to you. Bread is dear today. Come back tomorrow."}},
         std::nullopt},
        {"the white space after the mark may stand at the minimum", 10, {"Ten bytes. Next"}, {{"Ten bytes."}},
         "Next"},
        {"but not before it", 11, {"Ten bytes. Next"}, {{}}, "Ten bytes. Next"},
        {"every end mark cuts with no minimum", 0, {"A. B? C! D"}, {{"A.", "B?", "C!"}}, "D"},
        {"an abbreviation past the minimum is cut like any full stop",
         10,
         {"Yesterday I met Mr. Smith."},
         {{"Yesterday I met Mr."}},
         "Smith."},
        {"an abbreviation before the minimum is not", 25, {"Yesterday I met Mr. Smith. He "},
         {{"Yesterday I met Mr. Smith."}}, "He"},
        {"a quote right after the mark prevents a cut there",
         5,
         {"He said \"Go.\" Then he left. ", "More"},
         {{"He said \"Go.\" Then he left."}, {}},
         "More"},
        {"pause marks never cut", 0, {"Well, then; fine: ok"}, {{}}, "Well, then; fine: ok"},
        {"any white space after the mark", 0, {"One.\nTwo.\tThree."}, {{"One.", "Two."}}, "Three."},
        {"a mark at the end of a piece waits for the next", 0, {"It is done.", " Go"}, {{}, {"It is done."}}, "Go"},
        {"runs of marks", 0, {"Wait... what? "}, {{"Wait...", "what?"}}, std::nullopt},
        {"multi-byte characters split across pieces",
         0,
         {"Caf\xC3", "\xA9 ouvert. D\xC3\xA9j", "\xC3\xA0 vu. Fin"},
         {{}, {"Caf\xC3\xA9 ouvert."}, {"D\xC3\xA9j\xC3\xA0 vu."}},
         "Fin"},
        {"blank text flushes to nothing", 45, {"  \n "}, {{}}, std::nullopt},
        {"nothing at all", 45, {}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Every case gets a new splitter, so no text carries over.
        SentenceSplitter s(c.min);
        std::string all;
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            all += c.pieces[i];
            EXPECT_EQ(s.append(c.pieces[i]), c.per_piece[i]) << c.name << ", piece " << i;
        }
        EXPECT_EQ(s.flush(), c.rest) << c.name;
        // A second flush gives nothing, so the first flush empties what was held.
        EXPECT_EQ(s.flush(), std::nullopt) << c.name;
        // full_text keeps every piece byte for byte, including the white space that the returned
        // sentences lose.
        EXPECT_EQ(s.full_text(), all) << c.name;
    }
}

}  // namespace
}  // namespace wexhollow
