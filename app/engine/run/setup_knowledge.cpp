/*
 * Opens, in order, the NPC database as a knowledge base, an embedding model and a search over
 * both. The first step that fails prints one reason and returns an empty Knowing. The search is
 * created with raw pointers to the base and the embedder, and only after that are the two owners
 * moved into the result, so every member is set only on full success.
 */
#include "engine/run/setup_knowledge.hpp"

#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "engine/console.hpp"
#include "engine/world/llama_embedder.hpp"
#include "engine/world/sqlite_statement.hpp"

namespace wexhollow {

namespace {

constexpr const char* kVectorsBuilder =
    "this project's knowledge_vectors, built from tools/knowledge_vectors/, writes it: "
    "knowledge_vectors NPCS.sqlite MODEL.gguf";

// What the knowledge base lacks, and where that comes from.
std::string knowledge_gap(KnowledgeBase& base) {
    // The checks go from the database outward: tables first, then the vectors file beside it, then
    // what SQLite made of that file.
    if (!base.has_knowledge_tables()) return "has no knowledge tables (they come with the NPC database)";
    const std::filesystem::path vectors = vectors_path_beside(base.path());
    std::error_code ec;
    // The error_code form keeps exists from throwing; a path that cannot be checked counts as
    // absent.
    const bool beside = std::filesystem::exists(vectors, ec);
    if (beside && !base.error().empty()) return base.error();  // there, but SQLite could not attach it
    if (!beside) return "has no " + vectors.filename().string() + " beside it (" + kVectorsBuilder + ")";
    return "has no vector table in " + vectors.filename().string() + " (" + kVectorsBuilder + ")";
}

}  // namespace

Knowing setup_knowledge(const Args& args) {
    Knowing knowing;
    if (!args.knowledge) {
        print_line("knowledge:  off (--no-knowledge), so the model answers from the sheet alone");
        return knowing;
    }
    auto base = std::make_unique<KnowledgeBase>(args.personas);
    if (base->handle() == nullptr) {
        print_line("knowledge:  cannot read " + args.personas + " (" + base->error() + ")");
        return knowing;
    }
    if (!base->ready()) {
        print_line("knowledge:  " + args.personas + " " + knowledge_gap(*base) +
                   ", so every soul answers from the sheet alone");
        return knowing;
    }
    // --embed-gguf wins over the search for a model; an empty path from the search means none was
    // found.
    std::filesystem::path model = args.embed_gguf.empty() ? find_embedding_model() : std::filesystem::path(args.embed_gguf);
    if (model.empty()) {
        print_line("knowledge:  no embedding model found; pass --embed-gguf PATH with an EmbeddingGemma GGUF, or "
                   "put one in models/ as embeddinggemma-300m-q8_0.gguf");
        return knowing;
    }
    std::unique_ptr<Embedder> embedder;
    try {
        embedder = std::make_unique<LlamaEmbedder>(model);
    } catch (const std::exception& e) {
        print_line(std::string("knowledge:  ") + e.what());
        return knowing;
    }
    // Only DatabaseReadError is caught here; any other exception from count_souls goes up to the
    // caller.
    int32_t souls = 0;
    try {
        souls = base->count_souls();
    } catch (const DatabaseReadError& e) {
        print_line(std::string("knowledge:  ") + e.what());
        return knowing;
    }
    // Moving a unique_ptr leaves the object at the same address, so the pointers the search
    // borrows stay good after the moves below.
    knowing.search = std::make_unique<KnowledgeSearch>(embedder.get(), base.get());
    print_line("knowledge:  " + std::to_string(souls) + " souls with items, found by " + embedder->describe() +
        (base->vector_schema() == "main" ? " (vectors in the one file, the layout before npcs-vectors.sqlite)" : ""));
    knowing.base = std::move(base);
    knowing.embedder = std::move(embedder);
    return knowing;
}

}  // namespace wexhollow
