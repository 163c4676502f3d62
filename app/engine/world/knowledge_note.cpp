/*
 * Writes the bracketed notes the prompt carries when the player offers help, when knowledge is
 * held back behind a gate, and when a refusal has already named its price. offer_help_note picks
 * its text from the offer state and names the quest as the item; gated_note replaces a gateable
 * note with one chosen by the gate state, keeping the original's log after "would have";
 * put_off_note turns a withheld note into a short refusal once its price or deflecting line is
 * among the lines already said. Each returns a new note or a changed copy and never alters its
 * input.
 */
#include "engine/world/knowledge_note.hpp"

#include <algorithm>

#include "engine/world/trust.hpp"

namespace wexhollow {

KnowledgeNote offer_help_note(std::string_view quest_id, std::string_view quest_text, int32_t reward,
                              int32_t offer_state) {
    KnowledgeNote note;
    // With no quest id or offer state 0 the note has no item, whatever the other arguments hold.
    if (quest_id.empty() || offer_state == 0) {
        note.text =
            "[They are offering to help. You have no task to give them and ask nothing of them; say so in your own "
            "way, as the person you are, what weighs on you may colour it, but do not invent an errand.]";
        note.log = "no quest to ask";
        return note;
    }
    // Every remaining state names the quest as the item.
    note.item = "quest:" + std::string(quest_id);
    if (offer_state == 3) {
        note.text =
            "[They are offering to help. The favour between you stands as you know it does, taken up or done, and you "
            "have no new errand for them: say so, or speak of where that one stands, and invent nothing to add to it.]";
        note.log = "quest " + std::string(quest_id) + " (settled)";
    } else if (offer_state == 2) {
        note.text =
            "[They are offering to help again. You have already asked them this and have nothing else to ask; remind "
            "them of it briefly, in your own words, and invent no second errand: " +
            std::string(quest_text) + "]";
        note.log = "quest " + std::string(quest_id) + " (again)";
    } else {
        // Offer state 1 and any value other than 0, 2 or 3 land here, putting the quest text to
        // the player.
        note.text =
            "[They are offering to help, and you have something to ask. Put it to them plainly in your own words, "
            "fitted to the talk so far, so that they know exactly what is wanted: who, what, where, and why it matters "
            "to you. Every particular comes from this and nothing is added, no sums, names or places it does not give: " +
            std::string(quest_text);
        // The reward is only mentioned when positive, and never as a number.
        if (reward > 0) note.text += " There is money in it for them, which you say without naming a sum.";
        note.text += " You ask; do not assume they have agreed.]";
        note.log = "quest " + std::string(quest_id);
    }
    return note;
}

KnowledgeNote gated_note(const KnowledgeNote& note, int32_t gate, std::string_view quest_id, std::string_view ask_text,
                         bool asked_before, std::string_view in_hand_text) {
    // A note built without gateable set, such as a taboo note or one from offer_help_note, passes
    // every gate unchanged.
    if (gate == 0 || !note.gateable) return note;
    KnowledgeNote gated;
    gated.log = "gated (" + std::string(kb_gate_word(gate)) + "), would have " + note.log;
    // Only gate 1 names the quest as the item; the other gates leave it empty. gated starts fresh,
    // so tale, price and deflect are cleared too.
    if (gate == 1) gated.item = "quest:" + std::string(quest_id);
    if (gate == 1) {
        // When the errand was asked before or there is no ask text, the NPC only reminds instead
        // of asking again.
        if (asked_before || ask_text.empty())
            gated.text =
                "[They ask you something you may well know, but you will not be drawn on it: you have asked them for "
                "help already and had no answer, and what you know is for those who help you. Say so briefly, in your "
                "own words, and remind them in a word of what you asked; invent no fact, name or place, and no second "
                "errand.]";
        else
            gated.text =
                "[They ask you something you may well know, but you will not be drawn on it yet: your own trouble "
                "comes first. Say in a line that you will gladly tell them what you know once they have helped you, "
                "then put what you want to them plainly in your own words, so that they know exactly what is wanted: "
                "who, what, where, and why it matters to you. Every particular comes from this and nothing is added, "
                "no sums, names or places it does not give: " +
                std::string(ask_text) + " You ask; do not assume they have agreed.]";
    } else if (gate == 2) {
        gated.text =
            "[They ask you something you may well know, but they have your errand in hand and nothing to show for it "
            "yet; what you know is the help you promised them, and they shall have it when it is done. Say so briefly, "
            "in your own words, and remind them of what they agreed to";
        // The in-hand text is quoted when given; otherwise the NPC recalls the errand in a word.
        if (!in_hand_text.empty())
            gated.text += ", every particular from this and nothing added: " + std::string(in_hand_text) + "]";
        else
            gated.text += " in a word, inventing nothing.]";
    } else {
        // Gate 3 and any other nonzero value put the player off without an errand.
        gated.text =
            "[They ask you something you may well know, but you will not be drawn on it: you have trouble of your own "
            "and no mind for a stranger's questions. Put them off in a line, in your own way, without inventing a "
            "fact, a name or a place.]";
    }
    return gated;
}

KnowledgeNote put_off_note(const KnowledgeNote& note, const std::vector<std::string>& lines_said) {
    // Empty price or deflect lines never count as said, so an empty line in lines_said matches
    // nothing.
    auto said = [&](const std::string& line) {
        return !line.empty() && std::find(lines_said.begin(), lines_said.end(), line) != lines_said.end();
    };
    // Matches whole lines exactly; a note whose lines were not said is returned unchanged.
    if (!said(note.price) && !said(note.deflect)) return note;
    // The copy keeps item, price and deflect, so a later call still recognises the same lines.
    KnowledgeNote put_off = note;
    put_off.text =
        "[You know something about this but will not tell them yet; they are not trusted enough. You have put them "
        "off once already in this conversation, and said then what it would take: do not name a price or ask them "
        "for anything again, and do not say that line again. Refuse in a few plain words of your own, different from "
        "before.]";
    put_off.log += ", put off before, so no price or line this time";
    return put_off;
}

}  // namespace wexhollow
