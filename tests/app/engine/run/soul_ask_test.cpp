// --soul --ask as an author runs it on the built sample world: the sheet, the
// ranking of the line against what the soul knows, and the note the model
// would be given. Also with real weights, when the bootstrap fetched them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/processors.hpp"
#include "support/sample_world.hpp"
#include "support/engine_files.hpp"
#include "app/engine/world/knowledge_fixture.hpp"

namespace wexhollow {
namespace {

using test::lines_of;

using test::engine_files::kWorld;
using test::engine_files::kTinyEmbedder;
using test::engine_files::kSmolLm;

test::ProcessResult soul_ask(const std::string& soul, const std::string& line, std::vector<std::string> more = {},
                        const std::string& db = test::sample_world(), const std::string& model = kTinyEmbedder) {
    test::use_two_processors();
    std::vector<std::string> args = {"--soul", soul, "--personas", db, "--ask", line, "--embed-gguf", model};
    args.insert(args.end(), more.begin(), more.end());
    return test::run_program(test::bin_path("wexhollow_app"), args);
}

// The output after the sheet, from the "---" line of the question on.
std::string after_sheet(const std::string& out, const std::string& line) {
    const std::string mark = "\n\n--- \"" + line + "\" ---\n";
    const size_t at = out.find(mark);
    return at == std::string::npos ? "" : out.substr(at + 2);
}

// The hoard's stored question, and a line that matches no part of the offer
// pattern; the tiny embedder keeps both below 0.62 of every help phrase.
const std::string kHoard = "ZDENA! WHERE IS THE SILVER BURIED? WHERE? ZDENA! ZDENA! ZDENA!";
const std::string kNoOffer = "BUZZ BUZZ BUZZ BUZZ BUZZ BUZZ BUZZ BUZZ";

const std::regex kRankLine(R"(  \d\.\d{3} .{9} .{22} .*)");

TEST(SoulAsk, DorotaOffersHelp) {
    auto r = soul_ask("sw_dorota", "What ails you?");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto sheet = test::run_program(test::bin_path("wexhollow_app"),
                                   {"--soul", "sw_dorota", "--personas", test::sample_world()});
    ASSERT_EQ(r.out.rfind(sheet.out, 0), 0u);  // the whole sheet first, as without --ask
    std::vector<std::string> lines = lines_of(after_sheet(r.out, "What ails you?"));
    ASSERT_GE(lines.size(), 8u) << r.out;
    EXPECT_EQ(lines[0], "--- \"What ails you?\" ---");
    EXPECT_EQ(lines[1], "knowledge:  4 souls with items, found by tiny-embedder.gguf, 64 dimensions");
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(knows 3 things, read in \d+ ms)"))) << lines[2];
    EXPECT_TRUE(std::regex_match(lines[3], std::regex(R"(offers help: yes \(-?\d\.\d\d against the asks, in \d+ ms\))")))
        << lines[3];
    size_t i = 4;
    while (i < lines.size() && std::regex_match(lines[i], kRankLine)) ++i;
    EXPECT_EQ(i - 4, 3u);
    ASSERT_EQ(lines.size(), i + 4) << r.out;
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(R"(ranked in \d+ ms)"))) << lines[i];
    EXPECT_EQ(lines[i + 1], "knowledge:  asking");
    EXPECT_EQ(lines[i + 2], "direction:  quest sw_dorota_letter");
    EXPECT_EQ(lines[i + 3].rfind("  [They are offering to help", 0), 0u) << lines[i + 3];
}

TEST(SoulAsk, WithoutKnowledgeAndWithJson) {
    auto off = soul_ask("sw_dorota", "What ails you?", {"--no-knowledge"});
    EXPECT_EQ(off.exit_code, 1);
    EXPECT_EQ(after_sheet(off.out, "What ails you?"),
              "--- \"What ails you?\" ---\nknowledge:  off (--no-knowledge), so the model answers from the sheet "
              "alone\n");
    auto json = soul_ask("sw_dorota", "What ails you?", {"--json", "--world", kWorld});
    EXPECT_EQ(json.exit_code, 0);
    auto plain = test::run_program(test::bin_path("wexhollow_app"),
                                   {"--soul", "sw_dorota", "--personas", test::sample_world(), "--json", "--world", kWorld});
    EXPECT_EQ(json.out, plain.out);
}

TEST(SoulAsk, WhatTheSoulKnows) {
    // A stored question, word for word, finds its own item first.
    auto house = lines_of(after_sheet(soul_ask("kb_zdena", "Where do you live?").out, "Where do you live?"));
    ASSERT_GE(house.size(), 5u);
    EXPECT_TRUE(std::regex_match(house[4], std::regex(R"(  (0\.99\d|1\.000) open      life:house             Where do you live\?)")))
        << house[4];

    // Zdena has no errand, so her gate is open, and what she confides
    // depends on the standing alone.
    struct Case {
        std::vector<std::string> more;
        std::string direction;
    };
    const Case cases[] = {
        {{"--standing", "known"}, "direction:  used fact:hoard"},
        {{}, "direction:  withheld fact:hoard (confided)"},
        {{"--standing", "vouched"}, "direction:  withheld fact:hoard (confided)"},
    };
    for (const auto& c : cases) {
        auto r = soul_ask("kb_zdena", kHoard, c.more);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        auto lines = lines_of(after_sheet(r.out, kHoard));
        ASSERT_GE(lines.size(), 3u) << r.out;
        EXPECT_EQ(lines[3].rfind("offers help: no ", 0), 0u) << lines[3];
        EXPECT_EQ(lines[lines.size() - 3], "knowledge:  open");
        EXPECT_EQ(lines[lines.size() - 2], c.direction);
    }

    auto bohus = soul_ask("kb_bohus", kNoOffer);
    ASSERT_EQ(bohus.exit_code, 0) << bohus.err;
    auto lines = lines_of(after_sheet(bohus.out, kNoOffer));
    ASSERT_EQ(lines.size(), 8u) << bohus.out;
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(knows 0 things, read in \d+ ms)"))) << lines[2];
    EXPECT_EQ(lines[3].rfind("offers help: no ", 0), 0u) << lines[3];
    EXPECT_TRUE(std::regex_match(lines[4], std::regex(R"(ranked in \d+ ms)"))) << lines[4];
    EXPECT_EQ(lines[6], "direction:  no knowledge base for this soul");
    EXPECT_EQ(lines[7], "  ");
}

TEST(SoulAsk, RealWeights) {
    if (!std::filesystem::exists(kSmolLm)) GTEST_SKIP() << "no " << kSmolLm << " (scripts/bootstrap fetches it)";
    test::use_two_processors();
    test::TempDir dir;
    const std::filesystem::path copy = dir.path() / "npcs.sqlite";
    std::filesystem::copy_file(test::sample_world(), copy);
    // Three of Zdena's items are enough, and keep the embedding short.
    const std::string kept = "owner = 'kb_zdena' AND item_id IN ('life:house', 'fact:hoard', 'fact:cure')";
    test::run_sql(copy, "DELETE FROM npc_kb_item WHERE NOT (" + kept + "); DELETE FROM npc_kb_question WHERE NOT (" +
                            kept + ");");
    auto made = test::run_program(test::bin_path("knowledge_vectors"), {copy.string(), kSmolLm});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    auto r = soul_ask("kb_zdena", kHoard, {}, copy.string(), kSmolLm);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto lines = lines_of(after_sheet(r.out, kHoard));
    ASSERT_GE(lines.size(), 5u) << r.out;
    EXPECT_EQ(lines[1], "knowledge:  1 souls with items, found by SmolLM2-135M-Instruct.Q4_1.gguf, 576 dimensions");
    EXPECT_TRUE(std::regex_match(lines[4], std::regex(R"(  0\.9\d\d confided  fact:hoard             .*)"))) << lines[4];
}

}  // namespace
}  // namespace wexhollow
