// The wedding errand carried through: before and after the wedding, on the
// young man's side and on the woman's.
#include <gtest/gtest.h>

#include "engine/errands/errand_state.hpp"
#include "errand_helpers.hpp"

namespace wexhollow {
namespace {

using test::facts;

// Builds an "ask" errand for the given role, tied to a wedded soul; the name can be passed as
// empty to test the wording when no name is set.
ErrandRecord wedding(int role, const char* wed_name = "Ludmila") {
    ErrandRecord e = test::errand("w", "ask", role);
    e.wed_soul = "sw_ludmila";
    e.wed_name = wed_name;
    return e;
}

// Prose as the ordinary errand paragraphs would leave it: block, question, yes-intent, direction
// and exactly one row. This lets each case show whether homecoming_prose cleared, kept or added to
// it.
ErrandProse laid() {
    ErrandProse p;
    p.block = "The favour paragraph.";
    p.question = "Did he agree?";
    p.on_yes = "accept";
    p.direction = "[He agreed.]";
    add_row(p, "x", "row", "", "reply", "", "cmd");
    return p;
}

// Each case runs homecoming_prose over a fresh laid() prose. It then checks the start of the
// block, the greeting, the homecoming flag, how many rows are left and whether the question
// survived.
TEST(Homecoming, Cases) {
    // homecoming true goes with zero rows and no question, because the whole visit is replaced.
    // false with one row means the prose was left as laid. false with two rows means a wed_more
    // row was added.
    struct Case {
        ErrandRecord e;
        QuestFacts f;
        std::string block_start, greeting;
        bool homecoming;
        size_t rows;
        bool question_kept;
        const char* what;
    };
    // A role-2 record with its own greet_gone_target line; that line becomes the greeting in place
    // of the built-in one.
    ErrandRecord target_lines = wedding(2);
    target_lines.greet_gone_target = "Out of my way!";
    // Role 4 with a since line. After the wedding that line is put at the front of the block,
    // before the happiness sentence.
    ErrandRecord with_since = wedding(4);
    with_since.since_lines = {{"", "You spin by the window."}};
    const Case cases[] = {
        {wedding(2, ""), facts("handed"), "This person came to you on Dorota's behalf and argued you round: your mother was wrong about her,",
         "Not now, Henry! I have to get to her!", true, 0, false, "young man, no name"},
        {target_lines, facts("done"), "This person came to you", "Out of my way!", true, 0, false, "young man's own line"},
        {wedding(4), facts("handed"), "Matej has come to you today",
         "Henry! He came. He came all this way for me, and we're going home. I can hardly stand up straight for it.",
         false, 1, true, "woman before the wedding"},
        {wedding(2), facts("done wed"), "The favour paragraph. You are happy, plainly",
         "Henry! God keep you. You've heard? We're wed, man, wed, and it's your doing.", false, 2, true,
         "young man after the wedding"},
        {with_since, facts("done wed"),
         "Since then, and over anything else you have been told of your situation: You spin by the window. You are happy",
         "Henry! Oh, look at me, I hardly know what to say to you. He told me everything. It was you.", false, 2, true,
         "woman after, with a since line"},
        {wedding(1), facts("done wed"), "The favour paragraph.", "", false, 1, true, "the giver is never changed"},
        {wedding(2), facts("done lied"), "The favour paragraph.", "", false, 1, true, "not carried through"},
        {wedding(2), facts("handed void"), "The favour paragraph.", "", false, 1, true, "void"},
    };
    // Roles 1, "lied" and "void" facts all expect the laid block, an empty greeting and one row.
    // Any of these cases failing means homecoming_prose touched prose it should leave alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ErrandProse p = laid();
        homecoming_prose(c.e, c.f, p);
        // Only a prefix is compared, so text the builder appends after it does not break the case;
        // the whole block is printed on failure.
        EXPECT_EQ(p.block.substr(0, c.block_start.size()), c.block_start) << p.block;
        EXPECT_EQ(p.visit_greeting, c.greeting);
        EXPECT_EQ(p.homecoming, c.homecoming);
        // ASSERT rather than EXPECT, so a wrong count stops here before rows[1] is read.
        ASSERT_EQ(p.rows.size(), c.rows);
        EXPECT_EQ(!p.question.empty(), c.question_kept);
        // Two rows appear only after the wedding: the laid row plus the added wed_more row, which
        // has a fixed line and no command.
        if (c.rows == 2) {
            EXPECT_EQ(p.rows[1].intent, "wed_more");
            EXPECT_EQ(p.rows[1].text, "Tell me how it went, then. All of it.");
            EXPECT_EQ(p.rows[1].command, "");
        }
    }
}

// With nothing laid, the happiness sentence must open the block itself, with no leading separator
// left over from joining it to an empty block.
TEST(Homecoming, HappinessStandsAloneOnAnEmptyBlock) {
    ErrandProse p;
    homecoming_prose(wedding(2), facts("done wed"), p);
    EXPECT_EQ(p.block.substr(0, 12), "You are happ");
}

}  // namespace
}  // namespace wexhollow
