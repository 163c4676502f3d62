/*
 * Turns the best-matching knowledge item, or none, plus the player's trust into the bracketed note
 * for the prompt, and strips bracketed asides from text. The checks run in a fixed order: no item
 * gives a "know nothing" note; insufficient trust gives a withheld note carrying the price and
 * deflecting line that put_off_note later matches; a taboo item gives a shocked refusal; a "more"
 * tag repeats the same answer; anything else tells a tale whole or passes the answer on. gateable
 * is set before any branch, so gated_note may later replace every outcome except a taboo.
 */
#include "engine/world/knowledge_note_text.hpp"

#include "engine/errands/remembered_facts.hpp"
#include "engine/world/trust.hpp"

namespace wexhollow {

KnowledgeNote knowledge_note_text(const KnowledgeItem* item, int32_t trust, std::string_view tag) {
    KnowledgeNote note;
    if (item == nullptr) {
        note.text =
            "[If they asked about something in particular, you know nothing of it: say so in your own way, briefly, "
            "without inventing a fact, a name or a place. A greeting, thanks or small talk needs no knowledge; answer "
            "it naturally.]";
        note.log = "nothing above tau";
        return note;
    }
    const KnowledgeItem& it = *item;
    note.item = it.item_id;
    note.gateable = it.kind != "taboo";
    // Withholding comes first: a taboo, chosen or repeated item is not told
    // to a player who is not trusted enough either.
    if (!trust_allows(trust, it.trust)) {
        note.text = "[You know something about this but will not tell them yet; they are not trusted enough.";
        if (!it.price_what.empty()) note.text += " What would loosen your tongue: " + it.price_what + ".";
        if (!it.withheld.empty()) note.text += " Deflect along these lines: " + it.withheld;
        note.text += "]";
        note.log = "withheld " + it.item_id + " (" + it.trust + ")";
        // Kept apart from the text so put_off_note can match them against the lines already said.
        note.price = it.price_what;
        note.deflect = it.withheld;
        return note;
    }
    if (it.kind == "taboo") {
        // Bracketed asides in the answer are dropped, leaving only spoken words.
        note.text = "[Nobody of 1403 asks this; it is dangerous talk. You are shocked and shut it down, more or less so: " +
                    strip_brackets(it.answer) +
                    " You do not answer the question itself or debate it, and speak only, no gestures.]";
        note.log = "taboo " + it.item_id;
        return note;
    }
    // "more" is checked before the lead-in is built, so it never gets one.
    if (tag == "more") {
        note.text = "[They want more on the same matter. All you know of it is still this: " + it.answer +
                    " Say what of it bears on their question, or that that is all you know; nothing new.]";
        note.log = "more on " + it.item_id;
        return note;
    }
    // Any other non-empty tag counts as a choice from what was offered: it adds the lead-in and
    // logs "chose".
    const std::string lead_in =
        tag.empty() ? std::string() : "They have chosen this from what you offered; go straight on with it. ";
    // Items whose id starts with "tale:" are told whole, with their word count given as the length
    // to aim for.
    if (it.item_id.starts_with("tale:")) {
        note.text = "[" + lead_in + "Tell this tale whole, start to end and about as long as it is given here (" +
                    std::to_string(count_text_words(it.answer)) +
                    " words), not a summary of it; the two-or-three-sentence rule does not apply to a tale. Keep "
                    "every turn and name it has and add none: " +
                    it.answer + "]";
        note.tale = true;
    } else {
        note.text = "[" + lead_in + "What you know about this: " + it.answer +
                    " Say it in your own words if it answers what they asked, keeping every particular and adding "
                    "none; if it does not answer them, say you cannot help with that.]";
    }
    note.log = (tag.empty() ? "used " : "chose ") + it.item_id;
    return note;
}

// Everything from '[' to the next ']' is dropped, and a stray ']' is dropped too. "Hush [glares]
// now" keeps "Hush   now", then collapses to "Hush now". An unclosed '[' drops the rest of the
// text, and in "[a [b] c]" the first ']' ends the aside, so " c" is kept.
std::string strip_brackets(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    bool aside = false;
    for (char c : text) {
        if (aside) {
            if (c == ']') aside = false;
        } else if (c == '[') {
            aside = true;
        } else if (c != ']') {
            kept.push_back(c);
        }
    }
    // Only spaces are collapsed; tabs and line ends stay.
    std::string out;
    out.reserve(kept.size());
    for (char c : kept) {
        // Spaces at the start are dropped too, since out is empty there; each run of spaces
        // becomes one.
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out.push_back(c);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace wexhollow
