// The small shared helpers of the errand rows and turns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/errands/row_keys.hpp"

namespace wexhollow {
namespace {

// plea_rewrite_mode copies its first argument as the step, and its second picks the verb: 3 gives
// embellish, while 0 and an unknown 7 both fall back to write.
TEST(RowKeys, RewriteKeys) {
    EXPECT_EQ(plea_rewrite_mode(2, 3), "embellish:2");
    EXPECT_EQ(plea_rewrite_mode(1, 0), "write:1");
    EXPECT_EQ(plea_rewrite_mode(1, 7), "write:1");
    struct Case {
        const char* key;
        int step, mode;
    };
    // row_mode reads these keys back: write is mode 0, reconsider 1 and soften 2. A step outside 1
    // to 3, trailing characters, a missing number or colon, or an unknown verb all give step 0 and
    // mode -1.
    for (const Case& c : std::vector<Case>{{"reconsider:3", 3, 1},
                                           {"write:1", 1, 0},
                                           {"soften:2", 2, 2},
                                           {"write:0", 0, -1},
                                           {"write:4", 0, -1},
                                           {"write:12", 0, -1},
                                           {"write:2a", 0, -1},
                                           {"write:", 0, -1},
                                           {"write", 0, -1},
                                           {"scribble:1", 0, -1}}) {
        RowMode m = row_mode(c.key);
        // Streaming the key names the failing case, since every case otherwise reports at the same
        // line.
        EXPECT_EQ(m.step, c.step) << c.key;
        EXPECT_EQ(m.mode, c.mode) << c.key;
    }
}

// An empty list lets any way through, and an empty way passes any list. Otherwise the way must
// match a bar-separated entry. An entry such as truth or plain covers more than its own word:
// truth takes persuaded and plain takes paid, but lied, threatened and quiet are kept out.
TEST(RowKeys, ConditionsHold) {
    struct Case {
        const char* how;
        const char* list;
        bool holds;
    };
    for (const Case& c : std::vector<Case>{{"lied", "", true},
                                           {"persuaded", "truth", true},
                                           {"lied", "truth", false},
                                           {"threatened", "plain", false},
                                           {"quiet", "plain", false},
                                           {"paid", "plain", true},
                                           {"lied", "lied|truth", true},
                                           {"", "lied|truth", true},
                                           {"abandoned", "lied|truth", false},
                                           {"x", "a|b|x", true}})
        EXPECT_EQ(conditions_hold(c.how, c.list), c.holds) << c.how << " / " << c.list;
    // The tag line is the id and the state after "@quest", each separated by one space.
    EXPECT_EQ(quest_tag_line("q1", "complete"), "@quest q1 complete");
}

TEST(RowKeys, SplitParagraphs) {
    using V = std::vector<std::string>;
    // A line holding only spaces or tabs counts as blank, and so separates paragraphs. The
    // trailing newline leaves no empty paragraph.
    EXPECT_EQ(split_paragraphs("One.\n \t\nTwo.\n"), (V{"One.", "Two."}));
    // A single newline stays inside a paragraph, and a run of blank lines gives one break.
    EXPECT_EQ(split_paragraphs("One\nstill one.\n\n\nTwo."), (V{"One\nstill one.", "Two."}));
    // Input with no text comes back whole as one element, so the result here is never an empty
    // vector.
    EXPECT_EQ(split_paragraphs(" \n\t "), (V{" \n\t "}));
    EXPECT_EQ(split_paragraphs(""), (V{""}));
}

TEST(RowKeys, SkipRepeatedOpening) {
    const std::string earlier = "Go away, I said.";
    // The views point into earlier, so earlier must outlive lines.
    std::vector<std::string_view> lines = {earlier};
    OpeningCheck check;
    // While the reply is blank, or is still a prefix of an earlier line, nothing is decided and
    // more text is awaited.
    skip_repeated_opening(check, lines, "  ");
    EXPECT_FALSE(check.decided);
    skip_repeated_opening(check, lines, "  Go away");
    EXPECT_FALSE(check.decided);
    skip_repeated_opening(check, lines, "  Go away, I said. And stay away.");
    EXPECT_TRUE(check.decided);
    // The skip is the two leading spaces plus the whole repeated line. Skipping that many
    // characters leaves " And stay away.".
    EXPECT_EQ(check.skip, 2 + earlier.size());
    skip_repeated_opening(check, lines, "anything");  // decided stays decided
    EXPECT_EQ(check.skip, 2 + earlier.size());

    OpeningCheck other;
    // A reply that already differs from every earlier line decides at once, with nothing to skip.
    skip_repeated_opening(other, lines, "Go home");
    EXPECT_TRUE(other.decided);
    EXPECT_EQ(other.skip, 0u);
    OpeningCheck none;
    // With no earlier lines there is nothing to match, so even a blank reply decides at once.
    skip_repeated_opening(none, {}, "   ");
    EXPECT_TRUE(none.decided);
    EXPECT_EQ(none.skip, 0u);
}

}  // namespace
}  // namespace wexhollow
