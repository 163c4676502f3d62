/*
 * Finds what one soul knows that bears on the player's line. The soul's index is loaded into a
 * small cache, the line is embedded as a query and scored against every stored row, and pick_item
 * chooses by score, hub and trust. When nothing passes, consult looks at the last few replies. It
 * either picks again from a list an offering hub just made, or tells more of the last item. One
 * mutex covers the cache and the lazily built help-offer vectors, and each public method takes it
 * first.
 */
#include "engine/world/knowledge_search.hpp"

#include <algorithm>
#include <regex>

#include "engine/errands/remembered_facts.hpp"
#include "engine/world/help_offer_phrases.hpp"
#include "engine/world/knowledge_note_text.hpp"
#include "engine/world/trust.hpp"

namespace wexhollow {

namespace {

// kPickThreshold is the lowest score pick_item accepts. kMargin is how close a non-hub must come
// to a hub, or an allowed item to a barred one, to be told instead.
constexpr size_t kResults = 12;
constexpr float kPickThreshold = 0.51f;
constexpr float kMargin = 0.03f;
// A lower bar for picks among a hub's children. A line of more than kFollowUpWords words is never
// a follow-up, and only the last kFollowUpReach replies are looked at.
constexpr float kChoiceThreshold = 0.35f;
constexpr int32_t kFollowUpWords = 7;
constexpr size_t kFollowUpReach = 3;
// Closeness to a help-offer phrase that makes a line an offer even when the regular expression
// misses it.
constexpr float kOfferThreshold = 0.62f;

bool is_hub(std::string_view id) { return id.starts_with("hub:"); }

bool is_offering_hub(std::string_view id) { return id == "hub:tales" || id == "hub:life" || id == "hub:times"; }

const std::regex& follow_up_pattern() {
    static const std::regex pattern(R"(\b(other|another|the first|the second|the third|what about|and the|instead|else)\b)",
                                    std::regex::ECMAScript | std::regex::icase);
    return pattern;
}

const std::regex& offer_pattern() {
    static const std::regex pattern(
        R"(\b(what ails|anything (else )?i can (do|help)|need (any |a )?(help|hand)|work for me|looking for work|a (job|task|quest)|what('s| is) (wrong|the matter|troubling)|can i help|help you with)\b)",
        std::regex::ECMAScript | std::regex::icase);
    return pattern;
}

// A plain dot product; on unit-length vectors, as LlamaEmbedder returns them, it is the cosine,
// from -1 to 1.
float dot(const float* a, const float* b, size_t n) {
    float sum = 0.0f;
    for (size_t i = 0; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

}  // namespace

KnowledgeSearch::KnowledgeSearch(Embedder* embedder, KnowledgeBase* store) : embedder_(embedder), store_(store) {}

const SoulIndex& KnowledgeSearch::load_soul(std::string_view soul) {
    auto found = cache_.find(soul);
    if (found != cache_.end()) return found->second;
    // Read first: an index that fails to load keeps nothing.
    SoulIndex index = store_->load_index(soul);
    // Evicted in the order of loading, not of use.
    while (load_order_.size() >= kCacheSize) {
        // Evicts the oldest-loaded soul first; with kCacheSize 6, loading a seventh soul drops the
        // first one loaded.
        cache_.erase(load_order_.front());
        load_order_.erase(load_order_.begin());
    }
    load_order_.emplace_back(soul);
    return cache_.emplace(std::string(soul), std::move(index)).first->second;
}

std::vector<KnowledgeHit> search_items(const SoulIndex& index, const std::vector<float>& query,
                                       const std::vector<std::string>& prefixes, size_t k) {
    const size_t dims = static_cast<size_t>(index.dims);
    if (index.rows.empty() || query.size() < dims) return {};
    const std::vector<float> q = truncate_vector(query, dims);
    // Each item keeps its best row's score. -2 lies below any cosine. best_row left at rows.size()
    // marks an item none of whose rows passed the prefix filter, so it makes no hit.
    std::vector<float> best(index.items.size(), -2.0f);
    std::vector<size_t> best_row(index.items.size(), index.rows.size());
    for (size_t r = 0; r < index.rows.size(); ++r) {
        const size_t item = index.rows[r].item;
        if (!prefixes.empty()) {
            const std::string& id = index.items[item]->item_id;
            if (std::none_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return id.starts_with(p); }))
                continue;
        }
        const float score = dot(q.data(), index.row_vector(r), dims);
        if (score > best[item]) {
            best[item] = score;
            best_row[item] = r;
        }
    }
    std::vector<KnowledgeHit> hits;
    for (size_t i = 0; i < index.items.size(); ++i)
        if (best_row[i] < index.rows.size()) hits.push_back({index.items[i].get(), best[i], index.rows[best_row[i]].text});
    // Stable, so equal scores keep the index's item order.
    std::stable_sort(hits.begin(), hits.end(), [](const KnowledgeHit& a, const KnowledgeHit& b) { return a.score > b.score; });
    if (hits.size() > k) hits.resize(k);
    return hits;
}

std::optional<KnowledgeHit> pick_item(const std::vector<KnowledgeHit>& hits, int32_t trust) {
    std::vector<const KnowledgeHit*> candidates;
    for (const KnowledgeHit& h : hits)
        if (h.item != nullptr && h.score >= kPickThreshold) candidates.push_back(&h);
    if (candidates.empty()) return std::nullopt;
    const KnowledgeHit* chosen = candidates.front();
    if (is_hub(chosen->item->item_id)) {
        for (size_t i = 1; i < candidates.size(); ++i) {
            if (is_hub(candidates[i]->item->item_id)) continue;
            if (chosen->score - candidates[i]->score <= kMargin) chosen = candidates[i];
            break;
        }
    }
    if (trust_allows(trust, chosen->item->trust)) return *chosen;
    for (const KnowledgeHit* c : candidates) {
        if (trust_allows(trust, c->item->trust) && !is_hub(c->item->item_id) && chosen->score - c->score <= kMargin)
            return *c;
    }
    return *chosen;
}

std::vector<std::string> hub_child_prefix(std::string_view item_id) {
    if (item_id == "hub:tales") return {"tale:"};
    if (item_id == "hub:life") return {"life:"};
    if (item_id == "hub:times") return {"view:"};
    return {};
}

KnowledgeNote KnowledgeSearch::consult(std::string_view soul, std::string_view line, int32_t trust,
                                       const std::vector<RecentReply>& history) {
    std::lock_guard lock(mutex_);
    const SoulIndex& index = load_soul(soul);
    if (index.items.empty()) {
        KnowledgeNote none;
        none.log = "no knowledge base for this soul";
        return none;
    }
    const std::vector<KnowledgeHit> hits = search_items(index, embedder_->embed(line, true), {}, kResults);
    if (auto picked = pick_item(hits, trust)) return knowledge_note_text(picked->item, trust, "");

    const KnowledgeNote nothing = knowledge_note_text(nullptr, trust, "");
    // A follow-up needs a last reply that was about an item and a line of at most 7 words;
    // otherwise the empty note stands.
    if (history.empty() || history.back().item.empty() || count_text_words(line) > kFollowUpWords) return nothing;
    const RecentReply& last = history.back();
    const size_t reach = std::min(kFollowUpReach, history.size());

    const RecentReply* hub = nullptr;
    // Newest first, so the nearest offering hub within reach is used.
    for (size_t i = 0; i < reach; ++i) {
        const RecentReply& entry = history[history.size() - 1 - i];
        if (is_offering_hub(entry.item)) {
            hub = &entry;
            break;
        }
    }
    const std::string line_text(line);
    // The hub's list is searched when the NPC has just offered it, or when an older offer is
    // followed by words such as "another" or "what about".
    if (hub != nullptr && (hub == &last || std::regex_search(line_text, follow_up_pattern()))) {
        std::vector<std::string> seen;
        for (size_t i = 0; i < reach; ++i) {
            const std::string& id = history[history.size() - 1 - i].item;
            if (!id.empty() && !is_offering_hub(id)) seen.push_back(id);
        }
        std::vector<KnowledgeHit> choices =
            search_items(index, embedder_->embed(hub->words + " " + line_text, true), hub_child_prefix(hub->item), kResults);
        if (hub != &last) {
            // The player asks for another one than those already told.
            choices.erase(std::remove_if(choices.begin(), choices.end(),
                                         [&](const KnowledgeHit& h) {
                                             return std::find(seen.begin(), seen.end(), h.item->item_id) != seen.end();
                                         }),
                          choices.end());
        }
        // Example: after hub:tales then tale:fox, "tell me another" searches the tale: items
        // without tale:fox. It tells the best one if it scores at least 0.35.
        if (!choices.empty() && choices.front().score >= kChoiceThreshold)
            return knowledge_note_text(choices.front().item, trust, "chose");
        // Right after the offer, a miss gives the empty note rather than more of the hub itself.
        if (hub == &last) return nothing;
    }
    // Otherwise the line is taken as asking more about the last item, if this soul's index still
    // holds it.
    for (const auto& item : index.items)
        if (item->item_id == last.item) return knowledge_note_text(item.get(), trust, "more");
    return nothing;
}

bool KnowledgeSearch::offer_match(std::string_view line, float* best) {
    std::lock_guard lock(mutex_);
    // The phrases are embedded once, as documents, on the first call.
    if (offer_vectors_.empty())
        for (std::string_view phrase : help_offer_phrases) offer_vectors_.push_back(embedder_->embed(phrase, false));
    const std::vector<float> query = embedder_->embed(line, true);
    float closest = -1.0f;
    for (const auto& v : offer_vectors_) {
        // A vector of another width counts as 0, so neither vector is read past its end.
        const float closeness = v.size() == query.size() ? dot(v.data(), query.data(), v.size()) : 0.0f;
        closest = std::max(closest, closeness);
    }
    if (best != nullptr) *best = closest;
    return std::regex_search(std::string(line), offer_pattern()) || closest >= kOfferThreshold;
}

std::vector<KnowledgeHit> KnowledgeSearch::top_items(std::string_view soul, std::string_view line) {
    std::lock_guard lock(mutex_);
    const SoulIndex& index = load_soul(soul);
    if (index.items.empty()) return {};
    return search_items(index, embedder_->embed(line, true), {}, kResults);
}

int32_t KnowledgeSearch::preload(std::string_view soul) {
    std::lock_guard lock(mutex_);
    return static_cast<int32_t>(load_soul(soul).items.size());
}

bool KnowledgeSearch::offer_match(std::string_view line, double& best) {
    float closeness = -1.0f;
    const bool offers = offer_match(line, &closeness);
    best = closeness;
    return offers;
}

}  // namespace wexhollow
