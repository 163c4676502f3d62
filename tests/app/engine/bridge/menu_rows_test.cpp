// Menu rows as the turn file's "@opt" and "@rows" tags: the byte length must
// match the text the mod reads after the whole turn is flattened.
#include <gtest/gtest.h>

#include "engine/bridge/menu_rows.hpp"

namespace wexhollow {
namespace {

// The number before ":" counts bytes of the cleaned text. A spaced em dash becomes ", ", a
// trailing " --" becomes ".", and " - " becomes ". ", while a hyphen inside a word stays. "Grüß
// dich" counts 11 because ü and ß take two bytes each. Runs of whitespace collapse and the ends
// are trimmed.
TEST(MenuRows, EncodeRow) {
    const std::pair<MenuOption, const char*> cases[] = {
        {{2, "ask", "I have a question."}, "@opt 2 ask 18:I have a question."},
        {{1, "say:x", "Wait \xE2\x80\x94 you know him"}, "@opt 1 say:x 18:Wait, you know him"},
        {{1, "k", "Go now --"}, "@opt 1 k 7:Go now."},
        {{1, "k", "Stay - He knows"}, "@opt 1 k 14:Stay. He knows"},
        {{1, "k", "a well-known man"}, "@opt 1 k 16:a well-known man"},
        {{3, "k", "Gr\xC3\xBC\xC3\x9F dich"}, "@opt 3 k 11:Gr\xC3\xBC\xC3\x9F dich"},
        {{4, "k", "  two\nlines\tand   gaps \r\n"}, "@opt 4 k 18:two lines and gaps"},
        {{5, "k", ""}, "@opt 5 k 0:"},
    };
    for (const auto& [row, encoded] : cases) EXPECT_EQ(encode_row(row), encoded) << row.text;
}

TEST(MenuRows, MenusAndFooters) {
    std::vector<MenuOption> rows = default_rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].key, "help");
    EXPECT_EQ(rows[2].text, "Tell me about yourself.");
    // Rows are joined with single spaces, and an empty list joins to "".
    EXPECT_EQ(join_rows(rows),
              "@opt 1 help 38:Is there anything I can help you with? @opt 2 ask 18:I have a question. "
              "@opt 3 about 23:Tell me about yourself.");
    EXPECT_EQ(join_rows({}), "");
    EXPECT_EQ(rows_footer(3, false), "@rows 3");
    EXPECT_EQ(rows_footer(2, true), "@rows 2 closed");
    EXPECT_EQ(encode_menu({rows[1]}, true), "@opt 2 ask 18:I have a question. @rows 1 closed");
    EXPECT_EQ(encode_menu({rows[1]}, false), "@opt 2 ask 18:I have a question. @rows 1");
    // With no rows, "closed" is left off even when asked for.
    EXPECT_EQ(encode_menu({}, true), "@rows 0");
}

}  // namespace
}  // namespace wexhollow
