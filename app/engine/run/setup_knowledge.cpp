#include "engine/run/setup_knowledge.hpp"

#include <exception>
#include <filesystem>
#include <string>

#include "engine/console.hpp"
#include "engine/world/llama_embedder.hpp"

namespace wexhollow {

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
        print_line("knowledge:  " + args.personas + " " +
            (base->error().empty() ? std::string("has no knowledge tables (run build_kcd2_knowledge)") : base->error()) +
            ", so every soul answers from the sheet alone");
        return knowing;
    }
    std::filesystem::path model = args.embed_gguf.empty() ? find_embedding_model() : std::filesystem::path(args.embed_gguf);
    if (model.empty()) {
        print_line("knowledge:  no embedding model found; pass --embed-gguf PATH or convert EmbeddingGemma into models/ "
            "(knowledge-design plan section 7.2)");
        return knowing;
    }
    std::unique_ptr<Embedder> embedder;
    try {
        embedder = std::make_unique<LlamaEmbedder>(model);
    } catch (const std::exception& e) {
        print_line(std::string("knowledge:  ") + e.what());
        return knowing;
    }
    knowing.search = std::make_unique<KnowledgeSearch>(embedder.get(), base.get());
    print_line("knowledge:  " + std::to_string(base->count_souls()) + " souls with items, found by " + embedder->describe() +
        (base->vector_schema() == "main" ? " (vectors in the one file, the layout before npcs-vectors.sqlite)" : ""));
    knowing.base = std::move(base);
    knowing.embedder = std::move(embedder);
    return knowing;
}

}  // namespace wexhollow
