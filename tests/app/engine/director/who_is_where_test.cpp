// Shortening a fact, trimming, and the locked reads of a reader without a
// connection.
#include "engine/director/who_is_where.hpp"

#include <gtest/gtest.h>

#include "engine/director/director_records.hpp"

namespace wexhollow {
namespace {

// Checks two text helpers and two database reads on their own: first_sentences keeps at most a
// counted number of sentences, trim_copy strips white space only at the ends, and the locked reads
// must come back empty from a database that has no connection.
TEST(FirstSentences, CutsAfterTheCountedSentenceEnd) {
    struct Case {
        const char* text;
        size_t count;
        const char* expected;
    };
    // From the table: a count past the last sentence returns the whole text, a dot inside "1.5"
    // with no space after it ends nothing, ? and ! end sentences and a tab separates them, outer
    // white space is dropped, and a count of zero gives an empty result.
    for (const Case& c : std::vector<Case>{{"He bakes. She sells bread.", 1, "He bakes."},
                                           {"He bakes. She sells bread.", 2, "He bakes. She sells bread."},
                                           {"He bakes. She sells bread.", 3, "He bakes. She sells bread."},
                                           {"Version 1.5 is out", 1, "Version 1.5 is out"},
                                           {"  Who? Me!\tNever.  ", 2, "Who? Me!"},
                                           {"Done.", 1, "Done."},
                                           {"", 1, ""},
                                           {" \n ", 1, ""},
                                           {"He bakes.", 0, ""}})
        EXPECT_EQ(first_sentences(c.text, c.count), c.expected) << c.text << " / " << c.count;
}

TEST(TrimCopy, DropsWhiteSpaceOnlyAtTheEnds) {
    EXPECT_EQ(trim_copy("  \"Go!\" she said.\r\n"), "\"Go!\" she said.");
    EXPECT_EQ(trim_copy("\t\v\f"), "");
    EXPECT_EQ(trim_copy("a b"), "a b");
}

TEST(LockedReads, EmptyWithoutAConnectionOrASoul) {
    WorldDb closed("");
    LifeFacts facts = locked_life_facts(closed, "sw_dorota");
    EXPECT_TRUE(facts.home.empty() && facts.day.empty() && facts.self_account.empty());
    EXPECT_TRUE(locked_schedule(closed, "sw_dorota").empty());
}

}  // namespace
}  // namespace wexhollow
