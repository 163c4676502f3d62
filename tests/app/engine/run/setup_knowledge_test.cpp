// The knowledge opener: one console line for every way it ends, and either
// all three of store, embedder and search or none.
#include "engine/run/setup_knowledge.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include "support/process.hpp"
#include "support/processors.hpp"
#include "support/sample_world.hpp"
#include "support/engine_files.hpp"

namespace wexhollow {
namespace {

using test::engine_files::kTinyEmbedder;

// The opened knowledge, together with everything setup_knowledge printed while opening it.
struct KnowingOpened {
    Knowing knowing;
    std::string out;
};

// Captures the console output by swapping std::cout's buffer, and puts the old buffer back before
// the text is read.
KnowingOpened open_knowing(const Args& args) {
    std::ostringstream out;
    auto* was = std::cout.rdbuf(out.rdbuf());
    KnowingOpened opened;
    opened.knowing = setup_knowledge(args);
    std::cout.rdbuf(was);
    opened.out = out.str();
    return opened;
}

TEST(SetupKnowledge, EveryLineOfItsTable) {
    test::use_two_processors();
    // The model search looks in the working folder; an empty one finds none.
    test::TempDir empty_folder;
    // The embedding-model search looks in the current folder, so an empty one finds none. The
    // original folder is restored at the end.
    const std::filesystem::path was = std::filesystem::current_path();
    std::filesystem::current_path(empty_folder.path());
    const std::string world = test::sample_world();
    // The NPC database with an empty file where its vectors belong.
    test::TempDir beside;
    // A real NPC database beside an empty vectors file, so the opener reaches the "no vector
    // table" end.
    std::filesystem::copy_file(world, beside / "npcs.sqlite");
    test::write_file(beside / "npcs-vectors.sqlite", "");
    const std::string without_vectors = (beside / "npcs.sqlite").string();
    // 4096 identical bytes, which SQLite rejects as not a database.
    test::write_file(beside / "noise.sqlite", std::string(4096, '\x5a'));
    const std::string noise = (beside / "noise.sqlite").string();
    // The hint appended to both reports of missing vectors.
    const std::string builder =
        " (this project's knowledge_vectors, built from tools/knowledge_vectors/, writes it: knowledge_vectors "
        "NPCS.sqlite MODEL.gguf)";
    struct Case {
        std::string personas;
        bool knowledge;
        std::string embed;
        std::string out;
    };
    const Case cases[] = {
        {world, false, kTinyEmbedder, "knowledge:  off (--no-knowledge), so the model answers from the sheet alone\n"},
        {"/nonexistent/npcs.sqlite", true, kTinyEmbedder,
         "knowledge:  cannot read /nonexistent/npcs.sqlite (unable to open database file)\n"},
        {noise, true, kTinyEmbedder, "knowledge:  cannot read " + noise + " (file is not a database)\n"},
        {test::sample_world("kb-no-tables"), true, kTinyEmbedder,
         "knowledge:  " + test::sample_world("kb-no-tables") +
             " has no knowledge tables (they come with the NPC database), so every soul answers from the sheet "
             "alone\n"},
        {test::sample_world("no-npc"), true, kTinyEmbedder,
         "knowledge:  " + test::sample_world("no-npc") + " has no npcs-no-npc-vectors.sqlite beside it" + builder +
             ", so every soul answers from the sheet alone\n"},
        {without_vectors, true, kTinyEmbedder,
         "knowledge:  " + without_vectors + " has no vector table in npcs-vectors.sqlite" + builder +
             ", so every soul answers from the sheet alone\n"},
        {world, true, "",
         "knowledge:  no embedding model found; pass --embed-gguf PATH with an EmbeddingGemma GGUF, or put one in "
         "models/ as embeddinggemma-300m-q8_0.gguf\n"},
        {world, true, "/nonexistent/e.gguf", "knowledge:  no embedding model at /nonexistent/e.gguf\n"},
        {world, true, kTinyEmbedder, "knowledge:  4 souls with items, found by tiny-embedder.gguf, 64 dimensions\n"},
        {test::sample_world("kb-one-file"), true, kTinyEmbedder,
         "knowledge:  4 souls with items, found by tiny-embedder.gguf, 64 dimensions (vectors in the one file, the "
         "layout before npcs-vectors.sqlite)\n"},
    };
    // Only the success lines ("souls with items") return all three of base, embedder and search.
    // Every other way the opener ends leaves all three empty.
    for (const auto& c : cases) {
        Args args;
        args.personas = c.personas;
        args.knowledge = c.knowledge;
        args.embed_gguf = c.embed;
        KnowingOpened opened = open_knowing(args);
        EXPECT_EQ(opened.out, c.out);
        const bool all = opened.knowing.base && opened.knowing.embedder && opened.knowing.search;
        const bool none = !opened.knowing.base && !opened.knowing.embedder && !opened.knowing.search;
        EXPECT_TRUE(c.out.find("souls with items") != std::string::npos ? all : none) << c.out;
    }
    std::filesystem::current_path(was);
}

}  // namespace
}  // namespace wexhollow
