/*
 * Assembles the chat request that makes an NPC speak. The system message is the world text, the
 * fixed speaking rules and the persona's sheet; the earlier exchange and a user line follow. When
 * the player has not spoken, a greeting cue stands in for the user line, chosen by whether the NPC
 * has met him. Sheets are built paragraph by paragraph with add_sheet_part, which records each
 * labelled part beside the joined text.
 */
#include "engine/world/chat_messages.hpp"

#include <algorithm>

namespace wexhollow {

// This text is part of the shared prefix, so any edit to it stops matching caches warmed with the
// old text.
const std::string_view kSpeakingPreamble =
    "What follows is who you are, one person living in this world. Some of it is written as a note about you by "
    "name rather than addressed to you; that is still you.\n\n"
    "You are speaking aloud to someone standing in front of you. Reply only with the words you say, in two or "
    "three sentences at most. Never describe what you do, never write your own name before your words, never say "
    "again a line you have already said, and never break character. Never say a number aloud, not a count of "
    "things and not a sum of money: it is a few, a good bunch, a fair price, what was promised. The only coin is "
    "the groschen; never speak of hellers, pennies or any other. Call the one you are speaking to by a name or a "
    "title only if you have been told it; never invent one for him. Write no dashes; a full stop or a comma does "
    "their work.\n\n"
    "Sometimes a note in square brackets follows what they say. They did not say it and cannot see it: never "
    "repeat it, quote it or refer to it. It tells you what has just become true, or what you know of the thing "
    "they asked, or that you know nothing of it, or will not say yet. Use what it gives only if it answers them, "
    "in your own words and with every particular kept; if it does not answer them, say you cannot help with "
    "that, and invent no fact, name or place to fill the gap.";

const std::string_view kGreetingCueFirstMeeting =
    "[A young man you do not know has walked up and is standing in front of you, waiting for you to speak. Say "
    "the one or two lines you would greet him with.]";
const std::string_view kGreetingCueMetBefore =
    "[Henry, the young man you have spoken to before, has walked up and is standing in front of you, waiting for "
    "you to speak. Say the one or two lines you would greet him with, as somebody who knows him and remembers "
    "what has passed between you.]";

std::string persona_preamble(std::string_view world) {
    std::string out;
    // The 4 covers the two pairs of line feeds.
    out.reserve(world.size() + kSpeakingPreamble.size() + 4);
    out.append(world).append("\n\n").append(kSpeakingPreamble).append("\n\n");
    return out;
}

std::string persona_system_text(std::string_view world, const Persona& persona) {
    return persona_preamble(world) + persona.sheet;
}

std::string persona_stable_text(std::string_view world, const Persona& persona) {
    // A stable_head beyond the sheet's length takes the whole sheet; for example, a head of 40 on
    // a 30-character sheet gives all 30 characters.
    return persona_preamble(world) + persona.sheet.substr(0, std::min(persona.stable_head, persona.sheet.size()));
}

void add_sheet_part(std::string& sheet, std::vector<SheetPart>& parts, std::string_view label,
                    std::string_view text) {
    if (text.empty()) return;
    // The blank line goes in only when text precedes it, so a sheet never starts with one. parts
    // stores the text without the separator.
    if (!sheet.empty()) sheet += "\n\n";
    sheet.append(text);
    parts.push_back({std::string(label), std::string(text)});
}

std::vector<Message> build_messages(std::string_view world, const Persona& persona,
                                    const std::vector<Message>& history, std::string_view user_line) {
    std::vector<Message> messages;
    // The 2 makes room for the system message and the user line.
    messages.reserve(history.size() + 2);
    messages.push_back({"system", persona_system_text(world, persona)});
    messages.insert(messages.end(), history.begin(), history.end());
    // A non-empty user line always wins; persona.met is consulted only when the line is empty.
    std::string_view user = !user_line.empty() ? user_line
                            : persona.met      ? kGreetingCueMetBefore
                                               : kGreetingCueFirstMeeting;
    messages.push_back({"user", std::string(user)});
    return messages;
}

}  // namespace wexhollow
