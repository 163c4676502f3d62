#pragma once
// The request that folds a soul's earlier conversations into one remembered
// paragraph, its generation options, and the check the paragraph must pass
// before the mod is told to store it.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/errands/soul_record.hpp"
#include "engine/llm/llm.hpp"
#include "engine/options.hpp"

namespace wexhollow {

struct FoldRequest {
    size_t folded = 0;  // entries the paragraph replaces, the first ones of the record
    std::vector<Message> messages;
};

// Whether a fold's prompt leaves room for its reply in the model's context.
using FoldFits = std::function<bool(const std::vector<Message>&)>;

// Empty unless the conversations before the last "gap" hold more than 600
// words. The mod puts the paragraph in place of the record's first `folded`
// entries, so a prompt that does not fit leaves out the newest talks, never
// the oldest: the earlier paragraph, then whole talks oldest first while
// `fits` allows, else the first lines of the oldest talk that fit. `folded`
// counts the entries the prompt holds; it is 0, with no messages, when not
// even the earlier paragraph and one line fit. Without `fits`, everything
// before the last "gap" is folded.
std::optional<FoldRequest> compaction_prompt(const SoulRecord& record, std::string_view npc_name,
                                             std::string_view player_name, const FoldFits& fits = {});
// Short, cool and focused: a fold is a summary, not a performance, made
// ahead of need.
Options fold_options(Options options);
// Why the paragraph cannot stand as a memory; empty when it can.
std::string check_compacted_memory(std::string_view text);

}  // namespace wexhollow
