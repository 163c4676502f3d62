#pragma once
// Finds what an NPC knows that bears on the player's line: the line embedded
// as a query against the soul's stored vectors, one item picked by score, hub
// and trust rules, follow-ups on a list the NPC offered, and the note for it.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/session/conversation_seams.hpp"
#include "engine/world/embedder.hpp"
#include "engine/world/knowledge_base.hpp"
#include "engine/world/knowledge_note.hpp"

namespace wexhollow {

struct KnowledgeHit {
    const KnowledgeItem* item = nullptr;  // inside a cached index
    float score = 0.0f;
    std::string text;  // the best row's text
};

// The conversation's knowledge step, over the store and the embedder.
class KnowledgeSearch : public ConversationKnowledge {
public:
    // Borrows both; does no work.
    KnowledgeSearch(Embedder* embedder, KnowledgeBase* store);
    KnowledgeSearch(const KnowledgeSearch&) = delete;
    KnowledgeSearch& operator=(const KnowledgeSearch&) = delete;

    // `history` is the NPC's last turns, oldest first: the item each note was
    // about and what the NPC said.
    KnowledgeNote consult(std::string_view soul, std::string_view line, int32_t trust,
                          const std::vector<RecentReply>& history) override;
    // `best` (when given) gets the best closeness to a help-offer phrase, -1 without phrases.
    bool offer_match(std::string_view line, float* best);
    bool offer_match(std::string_view line, double& best) override;
    // At most 12 hits, best first, no threshold. They point into the cache:
    // use them before another soul is loaded.
    std::vector<KnowledgeHit> top_items(std::string_view soul, std::string_view line);
    // How many items the soul knows, loading them if they are not cached.
    int32_t preload(std::string_view soul) override;

    static constexpr size_t kCacheSize = 6;

private:
    const SoulIndex& load_soul(std::string_view soul);

    Embedder* embedder_;
    KnowledgeBase* store_;
    std::mutex mutex_;
    std::map<std::string, SoulIndex, std::less<>> cache_;
    std::vector<std::string> load_order_;
    std::vector<std::vector<float>> offer_vectors_;
};

// The search over one index with an optional list of id prefixes.
std::vector<KnowledgeHit> search_items(const SoulIndex& index, const std::vector<float>& query,
                                       const std::vector<std::string>& prefixes, size_t k);
// The hit to tell at this trust level, or none below the threshold.
std::optional<KnowledgeHit> pick_item(const std::vector<KnowledgeHit>& hits, int32_t trust);
// "tale:" for "hub:tales", "life:" for "hub:life", "view:" for "hub:times"; else nothing.
std::vector<std::string> hub_child_prefix(std::string_view item_id);

}  // namespace wexhollow
