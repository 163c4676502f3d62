#pragma once
// The request that folds a soul's earlier conversations into one remembered
// paragraph, its generation options, and the check the paragraph must pass
// before the mod is told to store it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/errands/soul_record.hpp"
#include "engine/llm/llm.hpp"
#include "engine/options.hpp"

namespace wexhollow {

struct FoldRequest {
    size_t folded = 0;  // entries the paragraph replaces: the index of the last "gap"
    std::vector<Message> messages;
};

// Empty unless the conversations before the last "gap" hold more than 600 words.
std::optional<FoldRequest> compaction_prompt(const SoulRecord& record, std::string_view npc_name,
                                             std::string_view player_name);
// Short, cool and focused: a fold is a summary, not a performance.
Options fold_options(Options options);
// Why the paragraph cannot stand as a memory; empty when it can.
std::string check_compacted_memory(std::string_view text);

}  // namespace wexhollow
