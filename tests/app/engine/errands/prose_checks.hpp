/*
 * Test helpers that turn an ErrandProse into plain strings and compare it with what a test
 * expects. row_line flattens one row into pipe-separated fields, and plain_row writes the same
 * layout for a row with default values, so the two must keep the same field order. prose_dump puts
 * every field on its own line so that two proses can be compared as a whole. Expected gathers the
 * wanted values, each empty by default, and expect_prose checks a prose against it: the block by
 * pieces, the other fields exactly, and each row through row_line.
 */
#pragma once
// Checks of a whole ErrandProse for the paragraph tables: the block by its
// sentences, every other field exactly, and each row with all its fields.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/errands/errand_prose.hpp"

namespace wexhollow::test {

// intent|text|reply|command|check|check_factor|fail_reply|hide_while_asking|takes_errand|group|after
inline std::string row_line(const ErrandRow& r) {
    // The stream is not set to boolalpha, so the two bool flags print as 0 or 1, as plain_row's
    // "0|0" expects.
    std::ostringstream out;
    out << r.intent << '|' << r.text << '|' << r.reply << '|' << r.command << '|' << r.check << '|' << r.check_factor
        << '|' << r.fail_reply << '|' << r.hide_while_asking << '|' << r.takes_errand << '|' << r.group << '|'
        << r.after;
    return out.str();
}

// Everything a prose holds, one field a line, for comparing two of them.
inline std::string prose_dump(const ErrandProse& p) {
    // homecoming prints as yes or no, and each opening command is preceded by a space, so an empty
    // list leaves "opens:" bare.
    std::string out = "block: " + p.block + "\nquestion: " + p.question + "\non_yes: " + p.on_yes +
                      "\ndirection: " + p.direction + "\napologise: " + p.apologise_row + "|" + p.apologise_reply + "|" +
                      p.apologise_command + "\ngreeting: " + p.visit_greeting + "\nhomecoming: " +
                      (p.homecoming ? "yes" : "no") + "\nopens:";
    for (const auto& c : p.opening_commands) out += " " + c;
    for (const auto& r : p.rows) out += "\nrow: " + row_line(r);
    return out;
}

// A row laid with add_row: no check, the default factor, no flags.
inline std::string plain_row(const std::string& intent, const std::string& text, const std::string& reply,
                             const std::string& command) {
    // The empty check, 1.25 factor, empty fail_reply, two false flags and empty group and after
    // must match, character for character, what row_line prints for such a row.
    return intent + "|" + text + "|" + reply + "|" + command + "||1.25||0|0||";
}

// Every parameter defaults to empty, so a test passes values only as far as the last field it
// cares about, in this positional order.
struct Expected {
    Expected(std::vector<std::string> block = {}, std::vector<std::string> rows = {}, std::string question = {},
             std::string on_yes = {}, std::string direction = {}, std::vector<std::string> opening_commands = {},
             std::vector<std::string> absent = {}, std::string apologise_row = {}, std::string apologise_reply = {},
             std::string apologise_command = {})
        : block(std::move(block)), rows(std::move(rows)), question(std::move(question)), on_yes(std::move(on_yes)),
          direction(std::move(direction)), opening_commands(std::move(opening_commands)), absent(std::move(absent)),
          apologise_row(std::move(apologise_row)), apologise_reply(std::move(apologise_reply)),
          apologise_command(std::move(apologise_command)) {}
    // One piece: the whole block. Several: the first opens it, the last
    // closes it, and those between stand in that order.
    std::vector<std::string> block;
    // Rows are compared in order as row_line strings, so a mismatch shows the whole flattened row.
    std::vector<std::string> rows;
    std::string question, on_yes, direction;
    std::vector<std::string> opening_commands;
    std::vector<std::string> absent;  // pieces the block must not hold
    std::string apologise_row, apologise_reply, apologise_command;
};

// what is appended to every failure message to name the case.
inline void expect_prose(const ErrandProse& p, const Expected& x, const std::string& what) {
    if (x.block.empty()) {
        EXPECT_EQ(p.block, "") << what;
    } else if (x.block.size() == 1) {
        EXPECT_EQ(p.block, x.block[0]) << what;
    } else {
        // rfind from position 0 returns 0 only when the block begins with the piece.
        EXPECT_EQ(p.block.rfind(x.block.front(), 0), 0u) << what << "\nopens: " << x.block.front() << "\n" << p.block;
        const std::string& last = x.block.back();
        // The size check comes first so that the subtraction cannot wrap around when the block is
        // shorter than the closing piece.
        EXPECT_TRUE(p.block.size() >= last.size() && p.block.compare(p.block.size() - last.size(), last.size(), last) == 0)
            << what << "\ncloses: " << last << "\n" << p.block;
        size_t at = 0;
        for (const auto& piece : x.block) {
            size_t found = p.block.find(piece, at);
            EXPECT_NE(found, std::string::npos) << what << "\nin order: " << piece << "\n" << p.block;
            // Searching on from the end of each match enforces the order and stops pieces from
            // overlapping; a missing piece leaves the search point where it was, so the later
            // pieces are still looked for.
            if (found != std::string::npos) at = found + piece.size();
        }
    }
    // The absent pieces are checked in all three block cases, including an empty block, where they
    // trivially pass.
    for (const auto& piece : x.absent) EXPECT_EQ(p.block.find(piece), std::string::npos) << what << ": " << piece;
    std::vector<std::string> rows;
    for (const auto& r : p.rows) rows.push_back(row_line(r));
    EXPECT_EQ(rows, x.rows) << what;
    EXPECT_EQ(p.question, x.question) << what;
    EXPECT_EQ(p.on_yes, x.on_yes) << what;
    EXPECT_EQ(p.direction, x.direction) << what;
    EXPECT_EQ(p.opening_commands, x.opening_commands) << what;
    EXPECT_EQ(p.apologise_row, x.apologise_row) << what;
    EXPECT_EQ(p.apologise_reply, x.apologise_reply) << what;
    EXPECT_EQ(p.apologise_command, x.apologise_command) << what;
    // Expected has no fields for the greeting or homecoming, so every prose checked here must
    // leave them unset.
    EXPECT_EQ(p.visit_greeting, "") << what;
    EXPECT_FALSE(p.homecoming) << what;
}

}  // namespace wexhollow::test
