/*
 * Sixteen fixed lines in which a player offers an NPC help, held as views over string literals so
 * the array needs no construction or allocation at run time.
 */
#include "engine/world/help_offer_phrases.hpp"

namespace wexhollow {

const std::array<std::string_view, 16> help_offer_phrases = {
    "Is there anything I can help you with?",
    "What ails you?",
    "Do you have any work for me?",
    "Is something troubling you?",
    "Can I do anything for you?",
    "Do you need a hand with anything?",
    "Is there a job you need doing?",
    "Anything I can do for you?",
    "You look worried. What's wrong?",
    "Do you need help?",
    "Have you a task for me?",
    "What's the matter?",
    "Is there something you need?",
    "Anything you need fetched or done?",
    "I'm looking for work.",
    "What troubles you, friend?",
};

}  // namespace wexhollow
