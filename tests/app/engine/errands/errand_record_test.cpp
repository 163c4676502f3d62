// Quest lines into the errand record: the field rules, the numbers, the
// role families, and which fields a soul of each role reads.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/errands/errand_record.hpp"
#include "engine/line_fields.hpp"

namespace wexhollow {
namespace {

// A fresh record has a count of 1 and a fast-travel window of 10 to 19. Kind checks match the
// whole string exactly, so a change of case or a trailing space breaks them. "return" is both
// leave-or-return and return, while "leave" is only the former.
TEST(ErrandRecord, DefaultsAndKinds) {
    ErrandRecord e;
    EXPECT_EQ(e.count, 1);
    EXPECT_EQ(e.fast_travel_from, 10.0);
    EXPECT_EQ(e.fast_travel_to, 19.0);
    EXPECT_FALSE(e.is_deliver() || e.is_leave_or_return() || e.is_find() || e.is_pray());
    struct Case {
        const char* kind;
        bool deliver, leave_or_return, is_return;
    };
    for (const Case& c : std::vector<Case>{{"deliver", true, false, false},
                                           {"Deliver", false, false, false},
                                           {"deliver ", false, false, false},
                                           {"leave", false, true, false},
                                           {"return", false, true, true}}) {
        e.kind = c.kind;
        EXPECT_EQ(e.is_deliver(), c.deliver) << c.kind;
        EXPECT_EQ(e.is_leave_or_return(), c.leave_or_return) << c.kind;
        EXPECT_EQ(e.is_return(), c.is_return) << c.kind;
    }
}

// In each row the role is set before any line is applied, the lines go in the listed order, and
// check inspects the finished record.
struct RecordLineCase {
    int role;
    std::vector<std::pair<const char*, const char*>> lines;
    std::function<void(const ErrandRecord&)> check;
    const char* what;
};

// Malformed, zero or negative counts keep the default 1 instead of failing.
TEST(ErrandRecord, QuestLines) {
    const RecordLineCase cases[] = {
        {1, {{"count", "0"}}, [](const ErrandRecord& e) { EXPECT_EQ(e.count, 1); }, "count 0"},
        {1, {{"count", "-4"}}, [](const ErrandRecord& e) { EXPECT_EQ(e.count, 1); }, "count negative"},
        {1, {{"count", "4"}}, [](const ErrandRecord& e) { EXPECT_EQ(e.count, 4); }, "count 4"},
        {1, {{"count", "many"}}, [](const ErrandRecord& e) { EXPECT_EQ(e.count, 1); }, "count malformed"},
        {1, {{"fast_travel_hours", "8.5-20"}},
         [](const ErrandRecord& e) {
             EXPECT_EQ(e.fast_travel_from, 8.5);
             EXPECT_EQ(e.fast_travel_to, 20.0);
         },
         "hours"},
        {1, {{"fast_travel_hours", "6-2"}},
         [](const ErrandRecord& e) {
             // A backwards range is dropped whole, so neither end moves; a single number likewise
             // leaves the upper end at 19.
             EXPECT_EQ(e.fast_travel_from, 10.0);
             EXPECT_EQ(e.fast_travel_to, 19.0);
         },
         "hours backwards"},
        {1, {{"fast_travel_hours", "12"}}, [](const ErrandRecord& e) { EXPECT_EQ(e.fast_travel_to, 19.0); },
         "one number"},
        {1, {{"truth_settles", "0.5"}, {"unyielding", "2"}},
         [](const ErrandRecord& e) {
             // Any nonzero number sets a flag, fractions included.
             EXPECT_TRUE(e.truth_settles);
             EXPECT_TRUE(e.unyielding);
         },
         "decimal flags"},
        {1, {{"truth_settles", "no"}, {"unyielding", "0"}},
         [](const ErrandRecord& e) {
             // A word that is not a number reads as false, the same as 0.
             EXPECT_FALSE(e.truth_settles);
             EXPECT_FALSE(e.unyielding);
         },
         "zero flags"},
        {1, {{"open_on", "q_before warned"}},
         [](const ErrandRecord& e) {
             EXPECT_EQ(e.open_on_quest, "q_before");
             EXPECT_EQ(e.open_on_state, "warned");
         },
         "open_on"},
        {1, {{"open_on", "q_before"}}, [](const ErrandRecord& e) { EXPECT_EQ(e.open_on_quest, ""); }, "open_on one word"},
        {1, {{"opinion_2", "a"}, {"opinion_3_reply", "b"}, {"opinion_4", "c"}},
         [](const ErrandRecord& e) {
             // opinion_N and opinion_N_reply land at index N minus one.
             EXPECT_EQ(e.opinions[1], "a");
             EXPECT_EQ(e.opinion_replies[2], "b");
         },
         "opinions"},
        {1, {{"write_2_reply", "r"}, {"write_4", "x"}, {"write_x", "y"}, {"write_0", "z"}, {"soften_3", "s"}},
         [](const ErrandRecord& e) {
             // write_2_reply and soften_3 fill parts 1 and 2. write_4, write_x and write_0 name no
             // valid part, so every write text stays empty.
             EXPECT_EQ(e.dictation.parts[1].write_reply, "r");
             EXPECT_EQ(e.dictation.parts[2].soften, "s");
             for (const auto& p : e.dictation.parts) EXPECT_TRUE(p.write.empty());
         },
         "rewrite rows"},
        {1, {{"dictate_1", "d"}, {"dictate_4", "x"}, {"dictate", "w"}, {"dictate_begin", "b"}},
         [](const ErrandRecord& e) {
             // A numbered dictate fills a part, while bare dictate and dictate_begin go to the
             // dictation itself.
             EXPECT_EQ(e.dictation.parts[0].dictate, "d");
             EXPECT_EQ(e.dictation.dictate, "w");
             EXPECT_EQ(e.dictation.dictate_begin, "b");
         },
         "dictation"},
        {1, {{"told_reply_truth", "r"}, {"told_truth", "t"}},
         [](const ErrandRecord& e) {
             // A reply that arrives before its told line still joins the same "truth" outcome
             // instead of opening a second one.
             ASSERT_EQ(e.told_outcomes.size(), 1u);
             EXPECT_EQ(e.told_outcomes[0].told, "t");
             EXPECT_EQ(e.told_outcomes[0].told_reply, "r");
         },
         "told reply first"},
        {1, {{"agreed", "first"}, {"agreed", "second"}}, [](const ErrandRecord& e) { EXPECT_EQ(e.agreed, "second"); },
         "later row wins"},
        {1, {{"since", "a"}, {"since_truth", "b"}, {"since_target_x", "c"}, {"since_wed", "d"}},
         [](const ErrandRecord& e) {
             // The giver keeps the bare since line with an empty key and since_truth with the key
             // truth, in file order. Target and wed since lines are dropped.
             ASSERT_EQ(e.since_lines.size(), 2u);
             EXPECT_EQ(e.since_lines[0].key, "");
             EXPECT_EQ(e.since_lines[1].key, "truth");
         },
         "giver since"},
        {2, {{"since", "a"}, {"since_target_x", "c"}, {"since_wed", "d"}},
         [](const ErrandRecord& e) {
             // The target keeps only since_target_ lines, each keyed by the suffix after that
             // prefix.
             ASSERT_EQ(e.since_lines.size(), 1u);
             EXPECT_EQ(e.since_lines[0].key, "x");
         },
         "target since"},
        {4, {{"since", "a"}, {"since_target", "c"}, {"since_wed", "d"}, {"since_wed_glad", "e"}},
         [](const ErrandRecord& e) {
             // The wed role keeps the bare since line and since_wed_ lines that have a suffix.
             // Bare since_wed and since_target are dropped.
             ASSERT_EQ(e.since_lines.size(), 2u);
             EXPECT_EQ(e.since_lines[0].key, "");
             EXPECT_EQ(e.since_lines[1].key, "glad");
         },
         "wed since"},
        {1, {{"nonsense", "x"}, {"greet_wed", "g"}}, [](const ErrandRecord& e) { EXPECT_EQ(e.greet_wed, "g"); },
         "unknown ignored"},
    };
    // Each case builds a fresh record, so fields left by an earlier case cannot satisfy a later
    // check.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ErrandRecord e;
        e.role = c.role;
        for (const auto& [field, text] : c.lines) apply_quest_line(e, field, text);
        c.check(e);
    }
}

// quest_line_wanted filters fields by role. The giver reads told_truth and told_reply_denounced
// but not told_lied. The target reads neither agreed nor lie_have. The wed role reads void_if_done
// but not dictate_1. Roles 1 to 3 all read item_kind.
TEST(ErrandRecord, LinesEachRoleReads) {
    struct Case {
        int role;
        const char* field;
        bool wanted;
    };
    const Case cases[] = {
        {1, "agreed", true},        {1, "told_truth", true},  {1, "told_reply_denounced", true},
        {1, "told_lied", false},    {1, "since_x", true},     {1, "write_9", true},
        {1, "fast_travel_hours", true}, {1, "nonsense", false}, {2, "agreed", false},
        {2, "wed_soul", true},      {3, "since_target_y", true}, {4, "void_if_done", true},
        {4, "dictate_1", false},    {1, "item_kind", true},   {2, "item_kind", true},
        {3, "item_kind", true},     {2, "lie_have", false},
    };
    for (const auto& c : cases) EXPECT_EQ(quest_line_wanted(c.role, c.field), c.wanted) << c.role << " " << c.field;
    // onward_soul and count are raw lines; offer_2 is not.
    EXPECT_TRUE(quest_line_is_raw("onward_soul"));
    EXPECT_TRUE(quest_line_is_raw("count"));
    EXPECT_FALSE(quest_line_is_raw("offer_2"));
}

// The empty string passes, so an empty part number is not rejected here. Signs, spaces, a decimal
// point and a non-ASCII byte sequence all fail.
TEST(ErrandRecord, PartNumbersAreAsciiDigits) {
    EXPECT_TRUE(all_ascii_digits(""));
    EXPECT_TRUE(all_ascii_digits("0123456789"));
    for (const char* text : {"+1", "-1", " 1", "1 ", "1.5", "\xEF\xBC\x91"}) EXPECT_FALSE(all_ascii_digits(text)) << text;
}

}  // namespace
}  // namespace wexhollow
