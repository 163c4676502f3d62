#pragma once
// The note for the item the knowledge search picked: told, withheld until the
// player is trusted, shut down as dangerous talk, a tale told whole, or more
// of the same; and the note for nothing when no item was picked.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/world/knowledge_base.hpp"
#include "engine/world/knowledge_note.hpp"

namespace wexhollow {

// `item` may be null (nothing picked). The tag is empty, "chose" (picked from
// a list the NPC offered) or "more" (more of the same).
KnowledgeNote knowledge_note_text(const KnowledgeItem* item, int32_t trust, std::string_view tag);
// The text without its bracketed asides, runs of spaces collapsed and trimmed.
std::string strip_brackets(std::string_view text);

}  // namespace wexhollow
