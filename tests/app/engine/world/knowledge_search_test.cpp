// The knowledge search over small bases with hand-chosen four-value vectors
// and an embedder that maps each test line to a chosen vector.
#include "engine/world/knowledge_search.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/world/help_offer_phrases.hpp"
#include "engine/world/sqlite_statement.hpp"
#include "knowledge_fixture.hpp"
#include "support/damaged_table.hpp"

namespace wexhollow {
namespace {

using test::float_blob;
using test::run_sql;

// Maps an exact line to the vector a test chose for it, and any other text to four zeros. Counting
// calls lets a test see which texts were embedded, and how many times.
class FakeEmbedder : public Embedder {
public:
    std::map<std::string, std::vector<float>> vectors;
    int calls = 0;
    std::vector<float> embed(std::string_view text, bool) override {
        ++calls;
        auto it = vectors.find(std::string(text));
        return it != vectors.end() ? it->second : std::vector<float>(4, 0.0f);
    }
    int32_t dims() override { return 4; }
    std::string describe() override { return "fake, 4 dimensions"; }
};

// One knowledge item: its id, its trust word, and the four-value vector stored for its answer.
struct Item {
    std::string id, trust;
    std::vector<float> vector;
};

// One soul "s" with these items, each with its answer's vector only.
class Search : public testing::Test {
protected:
    // Makes the soul the owner of its own set before adding the items, so load_index finds them
    // under that soul.
    void make(const std::vector<Item>& items, const std::string& soul = "s") {
        std::string npcs = "INSERT INTO npc_kb_owner VALUES ('" + soul + "', '" + soul + "');";
        add(items, soul, npcs);
    }
    // More items in a soul's own set.
    void add(const std::vector<Item>& items, const std::string& soul, std::string npcs = "") {
        // Each item gets a four-digit hex key from a counter that runs for the whole fixture. The
        // key serves as the topic, the answer_sha and the vector's sha, which joins item and
        // vector, and no two items share one.
        std::string vectors;
        for (const auto& it : items) {
            char key[8];
            std::snprintf(key, sizeof key, "%04x", next_key_++);
            npcs += "INSERT INTO npc_kb_item VALUES ('" + soul + "', '" + it.id + "', 's', '" + key +
                    "', 'fact', '', '" + it.trust + "', '', '', 'Answer of " + it.id + ".', '', '" + key + "');";
            vectors += "INSERT INTO npc_kb_vector VALUES (X'" + std::string(key) + "', 4, " + float_blob(it.vector) +
                       ", 1.0);";
        }
        // The tables are created only on the first add. Later calls only insert, so a soul can
        // gain items after the search has already loaded it.
        if (!made_) {
            run_sql(files_.npcs(), test::kKnowledgeTables);
            run_sql(files_.vectors(), test::kVectorTable);
            made_ = true;
        }
        run_sql(files_.npcs(), npcs);
        run_sql(files_.vectors(), vectors);
    }
    KnowledgeSearch& search() {
        // The base and the search are built lazily, on the first call after make has written both
        // files. search_ is declared after base_, and base_ after files_, so destruction runs
        // search, then base, then the files' folder.
        if (!base_) {
            base_ = std::make_unique<KnowledgeBase>(files_.npcs());
            search_ = std::make_unique<KnowledgeSearch>(&embedder_, base_.get());
        }
        return *search_;
    }
    KnowledgeNote ask(const std::string& line, std::vector<float> v, int32_t trust = 0,
                      const std::vector<RecentReply>& history = {}) {
        // The line's vector is stored before consulting soul "s", so the embedder returns exactly
        // the query a case gives.
        embedder_.vectors[line] = std::move(v);
        return search().consult("s", line, trust, history);
    }

    FakeEmbedder embedder_;
    test::KnowledgeFiles files_;

private:
    int next_key_ = 0;
    bool made_ = false;
    std::unique_ptr<KnowledgeBase> base_;
    std::unique_ptr<KnowledgeSearch> search_;
};

TEST_F(Search, PickThresholdHubAndTrust) {
    make({{"fact:a", "open", {1, 0, 0, 0}},
          {"hub:tales", "open", {0, 1, 0, 0}},
          {"tale:x", "open", {0, 0, 1, 0}},
          {"fact:f", "friendly", {0, 0, 0, 1}}});
    struct Case {
        std::vector<float> query;
        int32_t trust;
        std::string log;
    };
    // Traced: 0.51 is used and 0.5099 is not, so tau lies between them. A hub at 0.70 yields to a
    // tale at 0.68 but not at 0.66, so the margin lies between 0.02 and 0.04. An open item at 0.68
    // beats a friendly one at 0.70, but at 0.65 the friendly one is picked, and it is withheld
    // until trust 1.
    const Case cases[] = {
        {{0.51f, 0, 0, 0}, 0, "used fact:a"},
        {{0.5099f, 0, 0, 0}, 0, "nothing above tau"},
        {{0, 0.70f, 0.68f, 0}, 0, "used tale:x"},    // a hub gives way within the margin
        {{0, 0.70f, 0.66f, 0}, 0, "used hub:tales"},  // and not beyond it
        {{0.68f, 0, 0, 0.70f}, 0, "used fact:a"},     // a better-trusted item within the margin
        {{0.65f, 0, 0, 0.70f}, 0, "withheld fact:f (friendly)"},
        {{0.65f, 0, 0, 0.70f}, 1, "used fact:f"},
    };
    // Incremented before use, so every case has its own line and embedder entry, and a failure
    // prints the case's position counted from one.
    int n = 0;
    for (const auto& c : cases) {
        KnowledgeNote note = ask("line " + std::to_string(n++), c.query, c.trust);
        EXPECT_EQ(note.log, c.log) << n;
    }
}

TEST_F(Search, ConfidedNeedsTheHighestLevel) {
    // "friendly" opens at trust 1, but "confided" needs 2.
    make({{"fact:c", "confided", {1, 0, 0, 0}}});
    EXPECT_EQ(ask("secret", {1, 0, 0, 0}, 1).log, "withheld fact:c (confided)");
    EXPECT_EQ(ask("secret", {1, 0, 0, 0}, 2).log, "used fact:c");
}

TEST_F(Search, FollowUps) {
    make({{"hub:tales", "open", {1, 0, 0, 0}},
          {"tale:a", "open", {0, 1, 0, 0}},
          {"tale:b", "open", {0, 0, 1, 0}},
          {"fact:x", "open", {0, 0, 0, 1}}});
    const std::string offered = "I know the tale of a and of b.";
    // A follow-up is embedded as the offered reply with the player's line appended after a space,
    // which is why the vectors are keyed that way. The main query stays at zeros, so only this
    // path can pick anything.
    embedder_.vectors[offered + " the bell one"] = {0, 0.4f, 0.3f, 0};
    embedder_.vectors[offered + " and another one"] = {0, 0.5f, 0.45f, 0};
    embedder_.vectors[offered + " go on then"] = {0, 0.5f, 0.45f, 0};
    const RecentReply hub{"hub:tales", offered};
    const RecentReply told{"tale:a", "The tale of a."};
    struct Case {
        std::string line;
        std::vector<RecentReply> history;
        std::string log;
    };
    // Traced: after the hub, "the bell one" scores tale:a 0.4 against tale:b 0.3 and chooses
    // tale:a. Once tale:a has been told, it is left out and tale:b is chosen. The same vector with
    // "go on then" gives more on the last item told. The eight-word line, a quest reply, an item
    // missing from the base and an empty history give nothing.
    const Case cases[] = {
        {"the bell one", {hub}, "chose tale:a"},
        {"and another one", {hub, told}, "chose tale:b"},  // the tale told is left out
        {"go on then", {hub, told}, "more on tale:a"},     // no follow-up word: more of the same
        {"one two three four five six seven eight", {hub}, "nothing above tau"},
        {"the bell one", {{"quest:q", "Fetch it."}}, "nothing above tau"},
        {"the bell one", {{"fact:gone", "It went."}}, "nothing above tau"},
        {"the bell one", {}, "nothing above tau"},
        {"go on then", {{"fact:x", "X."}}, "more on fact:x"},
    };
    for (const auto& c : cases) EXPECT_EQ(ask(c.line, {0, 0, 0, 0}, 0, c.history).log, c.log) << c.line;
    // A follow-up to a hub whose choices all score below 0.35 is the note for nothing.
    embedder_.vectors[offered + " hmm"] = {0, 0.34f, 0, 0};
    // 0.34 is under the 0.35 floor for choices offered by a hub.
    EXPECT_EQ(ask("hmm", {0, 0, 0, 0}, 0, {hub}).log, "nothing above tau");
}

TEST_F(Search, TopItemsAndSoulsWithout) {
    make({{"fact:a", "open", {1, 0, 0, 0}}, {"fact:b", "friendly", {0.6f, 0.8f, 0, 0}}});
    embedder_.vectors["q"] = {1, 0, 0, 0};
    // top_items does not filter by trust: friendly fact:b is listed second, with score 0.6 (the
    // dot product of {1,0,0,0} and {0.6,0.8,0,0}) and its answer as text. preload returns the item
    // count.
    std::vector<KnowledgeHit> hits = search().top_items("s", "q");
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].item->item_id, "fact:a");
    EXPECT_FLOAT_EQ(hits[1].score, 0.6f);
    EXPECT_EQ(hits[1].text, "Answer of fact:b.");
    EXPECT_EQ(search().preload("s"), 2);
    EXPECT_TRUE(search().top_items("nobody", "q").empty());
    KnowledgeNote none = search().consult("nobody", "q", 0, {});
    EXPECT_EQ(none.log, "no knowledge base for this soul");
    EXPECT_EQ(none.text, "");
    // A query with fewer values than the stored vectors finds nothing.
    EXPECT_EQ(ask("short", {1, 0}).log, "nothing above tau");
}

TEST_F(Search, SixSoulsAreCachedInTheOrderOfLoading) {
    const std::vector<std::string> souls = {"a1", "a2", "a3", "a4", "a5", "a6", "a7"};
    for (const auto& soul : souls) make({{"fact:x", "open", {1, 0, 0, 0}}}, soul);
    // Seven loads into a cache of six evict a1, the first one loaded.
    for (const auto& soul : souls) EXPECT_EQ(search().preload(soul), 1);
    // A soul still cached is not read again; the first one was evicted and is.
    add({{"fact:y", "open", {0, 1, 0, 0}}}, "a1");
    add({{"fact:y", "open", {0, 1, 0, 0}}}, "a7");
    EXPECT_EQ(search().preload("a7"), 1);
    EXPECT_EQ(search().preload("a1"), 2);
}

TEST_F(Search, ADamagedItemTableFailsTheSearchAndKeepsNothing) {
    make({{"fact:x", "open", {1, 0, 0, 0}}});
    test::damage_table(files_.npcs(), "npc_kb_item");
    // The damaged table makes consult throw DatabaseReadError. The preload throwing again shows
    // the failed load was not cached as an empty index.
    EXPECT_THROW(ask("What of x?", {1, 0, 0, 0}), DatabaseReadError);
    EXPECT_THROW(search().preload("s"), DatabaseReadError);  // no empty index was kept
}

TEST_F(Search, OfferMatch) {
    make({{"fact:a", "open", {1, 0, 0, 0}}});
    // Phrase 1 gets {1,0,0,0}, so a line's score against it is its own first value, and the other
    // phrases score zero.
    embedder_.vectors[std::string(help_offer_phrases[1])] = {1, 0, 0, 0};
    float best = 0;
    // The line's vector is zeros and best stays 0, yet it matches, so this match does not come
    // from the score. Seventeen calls: the sixteen phrases are embedded once, then the line.
    EXPECT_TRUE(search().offer_match("So, CAN I HELP?", &best));
    EXPECT_EQ(best, 0.0f);
    EXPECT_EQ(embedder_.calls, 17);  // sixteen phrases once, then the line
    embedder_.vectors["close enough"] = {0.62f, 0, 0, 0};
    // 0.62 passes and 0.61 fails, and best reports the closest score either way. Only two more
    // calls are made, so the phrase vectors are not embedded again. A null best is allowed.
    EXPECT_TRUE(search().offer_match("close enough", &best));
    EXPECT_FLOAT_EQ(best, 0.62f);
    embedder_.vectors["not quite"] = {0.61f, 0, 0, 0};
    EXPECT_FALSE(search().offer_match("not quite", &best));
    EXPECT_FLOAT_EQ(best, 0.61f);
    EXPECT_EQ(embedder_.calls, 19);
    EXPECT_TRUE(search().offer_match("What ails you, old woman?", nullptr));
    // The same through the conversation's seam.
    ConversationKnowledge& seam = search();
    // The double& overload on the ConversationKnowledge interface reports the same closest score
    // as the float* one.
    double closest = 0;
    EXPECT_FALSE(seam.offer_match("not quite", closest));
    EXPECT_FLOAT_EQ(static_cast<float>(closest), 0.61f);
}

}  // namespace
}  // namespace wexhollow
