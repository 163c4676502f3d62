#pragma once
// Opens the knowledge base beside the NPC database, the text embedder and the
// search over both; without them every NPC answers from its sheet alone.
#include <memory>

#include "engine/run/args.hpp"
#include "engine/world/embedder.hpp"
#include "engine/world/knowledge_base.hpp"
#include "engine/world/knowledge_search.hpp"

namespace wexhollow {

// All three set, or all three empty. The search borrows the other two, so
// it is declared last and goes first.
struct Knowing {
    std::unique_ptr<KnowledgeBase> base;
    std::unique_ptr<Embedder> embedder;
    std::unique_ptr<KnowledgeSearch> search;
};

// Prints one "knowledge:  " line saying what was opened or why not.
Knowing setup_knowledge(const Args& args);

}  // namespace wexhollow
