// The knowledge base store: where the vectors are found, what a soul's index
// holds and in which order, and how stored vectors are decoded.
#include "engine/world/knowledge_base.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "knowledge_fixture.hpp"
#include "support/sample_world.hpp"

namespace wexhollow {
namespace {

using test::float_blob;
using test::run_sql;

std::vector<std::string> ids_of(const SoulIndex& index) {
    std::vector<std::string> ids;
    for (const auto& item : index.items) ids.push_back(item->item_id);
    return ids;
}

std::vector<std::string> row_texts(const SoulIndex& index) {
    std::vector<std::string> texts;
    for (const auto& row : index.rows) texts.push_back(index.items[row.item]->item_id + "=" + row.text);
    return texts;
}

TEST(KnowledgeBase, WhereTheVectorsAre) {
    {
        test::KnowledgeFiles f;
        run_sql(f.npcs(), test::kKnowledgeTables);
        run_sql(f.vectors(), test::kVectorTable);
        KnowledgeBase kb(f.npcs());
        EXPECT_EQ(kb.vector_schema(), "vec");
        EXPECT_EQ(kb.error(), "");
        EXPECT_TRUE(kb.ready());
    }
    {
        KnowledgeBase kb(test::sample_world("kb-one-file"));
        EXPECT_EQ(kb.vector_schema(), "main");
        EXPECT_EQ(kb.error(), "");
        EXPECT_TRUE(kb.ready());
    }
    {
        test::KnowledgeFiles f;
        run_sql(f.npcs(), test::kKnowledgeTables);
        KnowledgeBase kb(f.npcs());
        EXPECT_EQ(kb.vector_schema(), "");
        EXPECT_EQ(kb.error(), "no npcs-vectors.sqlite beside it");
        EXPECT_FALSE(kb.ready());
        EXPECT_EQ(kb.count_souls(), 0);
    }
    {
        // A folder where the vectors file should be is not attached, and the
        // table in the main file is not taken instead.
        test::KnowledgeFiles f;
        run_sql(f.npcs(), std::string(test::kKnowledgeTables) + test::kVectorTable);
        std::filesystem::create_directory(f.vectors());
        KnowledgeBase kb(f.npcs());
        EXPECT_EQ(kb.error().rfind("cannot attach npcs-vectors.sqlite: ", 0), 0u) << kb.error();
        EXPECT_EQ(kb.vector_schema(), "");
        EXPECT_FALSE(kb.ready());
    }
    {
        KnowledgeBase kb(test::sample_world("kb-no-tables"));
        EXPECT_EQ(kb.vector_schema(), "main");
        EXPECT_EQ(kb.error(), "");
        EXPECT_FALSE(kb.ready());
    }
    {
        KnowledgeBase kb("/nonexistent/npcs.sqlite");
        EXPECT_EQ(kb.handle(), nullptr);
        EXPECT_EQ(kb.error(), "unable to open database file");
        EXPECT_FALSE(kb.ready());
        EXPECT_TRUE(kb.load_index("anyone").items.empty());
    }
}

TEST(KnowledgeBase, TheSampleWorld) {
    KnowledgeBase kb(test::sample_world());
    ASSERT_TRUE(kb.ready()) << kb.error();
    EXPECT_EQ(kb.count_souls(), 4);  // Dorota, Havel, Zdena, and Vlasta, whose items have no answers

    const SoulIndex zdena = kb.load_index("kb_zdena");
    // Her own set first, then the shared sets in byte order; each by scope,
    // topic and id. The empty answer is left out, and the set named with
    // "--" is found under its own name.
    EXPECT_EQ(ids_of(zdena),
              (std::vector<std::string>{"fact:cure", "fact:herbs", "hub:life", "life:house", "fact:goat",
                                        "fact:roof", "fact:hoard", "hub:tales", "tale:bell", "tale:wager",
                                        "taboo:heresy", "hub:times", "view:salt", "fact:ford", "fact:market"}));
    EXPECT_EQ(zdena.items[13]->owner, "kb--river");
    // The em dash of an answer is replaced; ids and trust words are kept.
    EXPECT_EQ(zdena.items[13]->answer, "The ford is shallow in summer, mind the stones by the far bank.");
    EXPECT_EQ(zdena.items[1]->price_what, "a coin for the chapel");
    EXPECT_EQ(zdena.dims, 64);
    std::vector<std::string> rows = row_texts(zdena);
    // The goat's question has no vector and the roof has none at all.
    EXPECT_EQ(std::count(rows.begin(), rows.end(),
                         "fact:goat=Your goat is called Bozena and she eats the washing."), 1);
    for (const auto& r : rows) {
        EXPECT_NE(r, "fact:goat=What is your goat called?");
        EXPECT_NE(r.rfind("fact:roof=", 0), 0u) << r;
    }
    EXPECT_EQ(rows.size(), 2u * 15 - 3);
    EXPECT_EQ(rows[0], "fact:cure=Willow bark boiled in ale eases a fever.");
    EXPECT_EQ(rows[1], "fact:cure=How do you cure a fever?");
    for (size_t r = 0; r < zdena.rows.size(); ++r) {
        double sum = 0;
        for (int32_t d = 0; d < zdena.dims; ++d) sum += zdena.row_vector(r)[d] * zdena.row_vector(r)[d];
        EXPECT_NEAR(sum, 1.0, 1e-4);
    }

    EXPECT_TRUE(kb.load_index("kb_vlasta").items.empty());  // only empty answers
    EXPECT_TRUE(kb.load_index("kb_bohus").items.empty());   // no sets at all
    EXPECT_EQ(ids_of(kb.load_index("sw_dorota")),
              (std::vector<std::string>{"life:widow", "tale:the_lie", "view:the_king"}));
}

TEST(KnowledgeBase, StoredVectorsAndTheirKeys) {
    test::KnowledgeFiles f;
    run_sql(f.npcs(), std::string(test::kKnowledgeTables) +
                          "INSERT INTO npc_kb_owner VALUES ('s', 's');"
                          "INSERT INTO npc_kb_item VALUES"
                          " ('s', 'a', 'x', 'x', 'fact', '', 'open', '', '', 'first', '', 'aa'),"
                          " ('s', 'b', 'x', 'y', 'fact', '', 'open', '', '', 'wider', '', 'bb'),"
                          " ('s', 'c', 'x', 'z', 'fact', '', 'open', '', '', 'short key', '', '"
                          "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'),"
                          " ('s', 'd', 'y', 'a', 'fact', '', 'open', '', '', 'not hex', '', 'ag'),"
                          " ('s', 'e', 'y', 'b', 'fact', '', 'open', '', '', 'floats', '', 'ee'),"
                          " ('s', 'f', 'y', 'c', 'fact', '', 'open', '', '', 'shared', '', 'aa');"
                          "INSERT INTO npc_kb_question VALUES ('s', 'a', 2, 'second', 'cc'), ('s', 'a', 1, 'one', 'aa');");
    const std::vector<float> floats(256, 0.5f);
    run_sql(f.vectors(), std::string(test::kVectorTable) +
                             "INSERT INTO npc_kb_vector VALUES"
                             " (X'AA', 256, zeroblob(256), 1.0),"
                             " (X'BB', 768, zeroblob(768), 1.0),"
                             " (X'CC', 256, X'01', 1.0),"
                             " (X'EE', 256, " +
                             float_blob(floats) + ", 1.0);");
    KnowledgeBase kb(f.npcs());
    ASSERT_TRUE(kb.ready());
    const SoulIndex index = kb.load_index("s");
    EXPECT_EQ(index.dims, 256);
    // The 768-value vector is dropped, a bad length gives none, a 63-digit
    // key and a "g" find nothing; a key shared by texts is found for each.
    EXPECT_EQ(row_texts(index), (std::vector<std::string>{"a=first", "a=one", "e=floats", "f=shared"}));
    EXPECT_FLOAT_EQ(index.row_vector(2)[0], 0.5f);  // floats are copied, not normalised
    EXPECT_FLOAT_EQ(index.row_vector(0)[0], 0.0f);  // zeros stay zeros
}

TEST(KnowledgeBase, DecodingAndTruncating) {
    const signed char bytes[] = {3, 0, 4};
    std::vector<float> v = decode_vector(3, 0.5, bytes, 3);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_NEAR(v[0], 0.6f, 1e-6);
    EXPECT_EQ(v[1], 0.0f);
    EXPECT_NEAR(v[2], 0.8f, 1e-6);
    const float raw[] = {2.0f, -1.0f, 7.0f};
    EXPECT_EQ(decode_vector(2, 1.0, raw, 8), (std::vector<float>{2.0f, -1.0f}));
    EXPECT_EQ(decode_vector(2, 1.0, raw, 12), (std::vector<float>{2.0f, -1.0f}));  // extra bytes ignored
    EXPECT_TRUE(decode_vector(3, 1.0, bytes, 2).empty());
    EXPECT_TRUE(decode_vector(2, 1.0, raw, 5).empty());
    EXPECT_TRUE(decode_vector(0, 1.0, bytes, 3).empty());
    EXPECT_TRUE(decode_vector(1 << 30, 1.0, raw, 8).empty());  // 4 × dim does not fit 32 bits
    EXPECT_TRUE(decode_vector(3, 1.0, nullptr, 0).empty());

    EXPECT_EQ(truncate_vector({3.0f, 4.0f}, 2), (std::vector<float>{3.0f, 4.0f}));  // not renormalised
    std::vector<float> cut = truncate_vector({3.0f, 4.0f, 12.0f}, 2);
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_NEAR(cut[0], 0.6f, 1e-6);
    EXPECT_NEAR(cut[1], 0.8f, 1e-6);

    EXPECT_EQ(hex_key_bytes("0aFf"), std::string("\x0a\xff", 2));
    for (const char* bad : {"", "abc", "0g", "zz"}) EXPECT_EQ(hex_key_bytes(bad), "") << bad;
    EXPECT_EQ(hex_key_bytes(std::string(64, 'a')).size(), 32u);
    EXPECT_EQ(hex_key_bytes(std::string(66, 'a')), "");
    EXPECT_EQ(vectors_path_beside("/a/b/npcs.sqlite"), std::filesystem::path("/a/b/npcs-vectors.sqlite"));
}

}  // namespace
}  // namespace wexhollow
