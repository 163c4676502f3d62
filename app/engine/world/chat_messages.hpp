#pragma once
// The messages of every request that makes an NPC speak. Every system message
// begins with the same world prefix, so a prompt cache warmed once serves
// every NPC; nothing may be inserted before or inside that prefix.
#include <string>
#include <string_view>
#include <vector>

#include "engine/llm/llm.hpp"
#include "engine/world/persona.hpp"

namespace wexhollow {

// The fixed preamble between the world text and every sheet.
extern const std::string_view kSpeakingPreamble;

// The user message when the player has said nothing yet.
extern const std::string_view kGreetingCueFirstMeeting;
extern const std::string_view kGreetingCueMetBefore;

// The world text, two line feeds, the fixed preamble, two line feeds.
std::string persona_preamble(std::string_view world);

// The world prefix followed directly by the persona's sheet.
std::string persona_system_text(std::string_view world, const Persona& persona);

// The part of the system text that stays the same from meeting to meeting:
// the world prefix and the sheet's stable head.
std::string persona_stable_text(std::string_view world, const Persona& persona);

// Appends a labelled paragraph to a sheet being written: nothing for an
// empty text, a blank line before it when the sheet already holds text.
void add_sheet_part(std::string& sheet, std::vector<SheetPart>& parts, std::string_view label,
                    std::string_view text);

// The system message, the history unchanged, then the user line (or the
// greeting cue when the line is empty).
std::vector<Message> build_messages(std::string_view world, const Persona& persona,
                                    const std::vector<Message>& history, std::string_view user_line);

}  // namespace wexhollow
