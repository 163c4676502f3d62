#pragma once
// The compiled key terms of a transcriber: a trie of token-id sequences that
// raises, before each greedy choice, the logits of every token that would
// begin a key term or extend one matched so far. The raise grows with the
// length of the match the token would reach.
//
// No lock of its own: the decoder that uses it holds the transcriber's
// key-term mutex, and rebuilding happens under that same mutex.
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace wexhollow {

struct KeytermNode {
    std::unordered_map<int32_t, int32_t> children;  // token id -> index in KeytermTrie::nodes
    int32_t depth = 0;                               // tokens from the root
};

class KeytermTrie {
public:
    KeytermTrie();

    // A lone root again; `boost` keeps its value.
    void clear();
    // An empty sequence changes nothing and is not counted.
    void insert(const std::vector<int32_t>& ids);
    // Only the root active: the start of a decode.
    void reset();
    // Follows every partial match along the chosen token; the root stays active.
    void advance(int32_t token);
    // Adds to logits[t] the largest raise of the matches t would reach; ids
    // outside 0 to vocab_size - 1 are never written. Null logits do nothing.
    void boost_logits(float* logits, int32_t vocab_size);

    std::vector<KeytermNode> nodes;  // node 0 is the root
    std::vector<int32_t> active;     // always begins with the root
    std::vector<int32_t> next_active;
    std::vector<std::pair<int32_t, float>> pending_boosts;
    std::vector<float> depth_boosts;  // by match length, entry 0 unused
    float depth_boosts_boost = 0.0f;
    int32_t max_depth = 0;
    uint64_t term_count = 0;  // 0: the trie is inert and decoders pass none
    float boost = 2.0f;
};

}  // namespace wexhollow
