/*
 * Holds key terms as token-id paths in a trie whose nodes live in one vector and name their
 * children by index. insert builds the paths. During a decode, reset is called before the first
 * token, boost_logits before each choice and advance after it; active holds the root plus every
 * node a partial match has reached.
 */
#include "keyterm-trie/keyterm_trie.hpp"

#include <cmath>

namespace wexhollow {

KeytermTrie::KeytermTrie() { clear(); }

void KeytermTrie::clear() {
    // Old node indices lose their meaning here, so active is cut back to the root as well.
    nodes.assign(1, KeytermNode{});
    term_count = 0;
    max_depth = 0;
    depth_boosts.clear();
    active.assign(1, 0);
}

void KeytermTrie::insert(const std::vector<int32_t>& ids) {
    if (ids.empty()) return;
    int32_t current = 0;
    for (int32_t id : ids) {
        auto found = nodes[static_cast<size_t>(current)].children.find(id);
        if (found != nodes[static_cast<size_t>(current)].children.end()) {
            current = found->second;
            continue;
        }
        const int32_t child = static_cast<int32_t>(nodes.size());
        const int32_t depth = nodes[static_cast<size_t>(current)].depth + 1;
        // Entered before the append, which may move the parent.
        nodes[static_cast<size_t>(current)].children.emplace(id, child);
        nodes.push_back(KeytermNode{{}, depth});
        if (depth > max_depth) max_depth = depth;
        current = child;
    }
    // Counted per call: inserting the same term twice adds no nodes but counts two.
    ++term_count;
}

void KeytermTrie::reset() { active.assign(1, 0); }

void KeytermTrie::advance(int32_t token) {
    if (term_count == 0) return;
    // The root is re-entered first each time, so a new match can start at any token.
    next_active.assign(1, 0);
    for (int32_t index : active) {
        const auto& children = nodes[static_cast<size_t>(index)].children;
        auto found = children.find(token);
        if (found != children.end()) next_active.push_back(found->second);
    }
    active.swap(next_active);
}

void KeytermTrie::boost_logits(float* logits, int32_t vocab_size) {
    if (!logits || term_count == 0) return;
    const size_t wanted = static_cast<size_t>(max_depth) + 2;
    // A NaN boost never compares equal, so it rebuilds every time, as it must.
    if (depth_boosts.size() != wanted || !(depth_boosts_boost == boost)) {
        depth_boosts.assign(wanted, 0.0f);
        for (size_t length = 1; length < wanted; ++length)
            depth_boosts[length] = (std::log(static_cast<float>(length)) + 1.0f) * boost;
        depth_boosts_boost = boost;
    }
    pending_boosts.clear();
    for (int32_t index : active) {
        const KeytermNode& node = nodes[static_cast<size_t>(index)];
        // A child of a node at depth d completes a match of length d + 1; from the root this is
        // depth_boosts[1], the plain boost.
        const float value = depth_boosts[static_cast<size_t>(node.depth) + 1];
        for (const auto& [token, child] : node.children) {
            (void)child;
            if (token < 0 || token >= vocab_size) continue;
            // A token reachable from several active nodes gets only the largest raise, not their
            // sum.
            bool seen = false;
            for (auto& pending : pending_boosts) {
                if (pending.first != token) continue;
                if (value > pending.second) pending.second = value;
                seen = true;
                break;
            }
            if (!seen) pending_boosts.emplace_back(token, value);
        }
    }
    for (const auto& [token, value] : pending_boosts) logits[token] += value;
}

}  // namespace wexhollow
