/*
 * Builds the prose for the errand in which someone is sent to get the truth out of a person.
 * settled_ask splits on role. Role 3 receives word passed on. Role 1, the giver, is handled by
 * giver_side. Any other role is the one keeping the secret. giver_side checks the stages in a
 * fixed order, from done down to not yet offered, and returns at the first that applies. Only the
 * accepted stage adds reply rows. When something was handed over, tell_lines picks the wording of
 * the tell row from the record's variants.
 */
#include "engine/errands/errand_paragraphs.hpp"

namespace wexhollow {

namespace {

// The tell row's lines by how the target came out of it. The save's plain
// thanks letter is the calmed outcome: neither angry nor escaped.
struct TellLines {
    // text is the player's line and reply is the giver's answer. angry marks the variant whose row
    // carries the "quiet" command.
    std::string text, reply;
    bool angry = false;
};

TellLines tell_lines(const ErrandRecord& e, const QuestFacts& f) {
    // Plain thanks rule out both the escaped and the angry variants.
    const bool calmed = f.plain_thanks;
    const bool escaped = !e.thanks_escaped.empty() && f.escaped && !calmed;
    // The angry variant needs the record's angry thanks, and escaped must be false. So with
    // escaped set but no escaped thanks, the plain variant is used.
    const bool angry = !e.thanks_angry.empty() && !calmed && !f.escaped;
    // The unbroken variants are used only when not broken and the record has at least one unbroken
    // tell line.
    const bool unbroken = !f.broken && (!e.tell_unbroken.empty() || !e.tell_escaped_unbroken.empty() ||
                                        !e.tell_angry_unbroken.empty());
    auto pick = [&](const std::string& unbroken_text, const std::string& text, const std::string& unbroken_reply,
                    const std::string& reply) {
        TellLines t;
        // Text falls back from the unbroken line to the variant's line, then to the record's plain
        // tell. The reply falls back only from unbroken to the variant's reply, which may be
        // empty. For example, when not broken, an escaped outcome with tell_escaped_unbroken set
        // uses that line and thanks_escaped_unbroken if set.
        t.text = unbroken && !unbroken_text.empty() ? unbroken_text : !text.empty() ? text : e.tell;
        t.reply = unbroken && !unbroken_reply.empty() ? unbroken_reply : reply;
        return t;
    };
    if (escaped) return pick(e.tell_escaped_unbroken, e.tell_escaped, e.thanks_escaped_unbroken, e.thanks_escaped);
    if (angry) {
        TellLines t = pick(e.tell_angry_unbroken, e.tell_angry, e.thanks_angry_unbroken, e.thanks_angry);
        t.angry = true;
        return t;
    }
    return pick(e.tell_unbroken, e.tell, e.thanks_unbroken, e.thanks);
}

void giver_side(const ErrandRecord& e, const QuestFacts& f, ErrandProse& p) {
    const std::string& T = e.target_name;
    const std::string& onward = e.onward_name;
    const std::string reward = reward_phrase(e);
    const bool passes = passes_onward(e);
    const bool arranged_ask = is_arranged_ask(e);
    if (f.done) {
        // While done, the "how" strings are tried in order. "fallen" counts only for an arranged
        // ask, then come "threatened" and "secret". Otherwise the text splits on whether the truth
        // was to be passed onward.
        if (arranged_ask && f.how == "fallen")
            p.block = "This person got " + T + " to agree to stand before the bailiff, and the morning you were to go " +
                      T +
                      " was found dead under scaffolding he had no business on. You told them so, paid nothing, and have "
                      "dismissed your sacristan; the watch will hear no more of it and neither, God forgive you, will "
                      "you. It is settled between you, and you do not go over it again.";
        else if (f.how == "threatened")
            p.block = "You asked this person to bring " + T +
                      " round to standing before the bailiff with you, and they would not go that way, or went and got "
                      "nothing: they said they would go to the thief himself and frighten him off. You did not ask for "
                      "that, you paid nothing, and you are afraid of what comes of it, for them and for you; it is settled "
                      "between you and you do not ask again.";
        else if (f.how == "secret")
            p.block = "This person got the truth out of " + T +
                      " for you and also told you their private secret. At the time you swore you would throw " + T +
                      " out onto the street, but since then you relented and let them stay; if this person checks back "
                      "in, admit you softened and kept them on, and do not ask for anything more.";
        else if (passes)
            p.block = "This person went to " + T +
                      " for you, came back and told you what they got out of them, and carried it on to " + onward +
                      " as you asked, or told you something else, or would not say; either way it is settled between "
                      "you, and you do not ask again.";
        else
            p.block = "This person went to " + T +
                      " for you and came back and told you what they got out of them, or would not; either way it is "
                      "settled between you, and you do not ask again.";
        return;
    }
    // Once the truth has been carried onward, the reward is already paid, so no rows are offered
    // and the block forbids paying twice.
    if (passes && f.onward) {
        p.block = "This person got the truth out of " + T + " and told it you. You have given them what you promised for it, " +
                  reward + ", and asked one thing more: to carry what they learned to " + onward +
                  ", since you will not go yourself. You have no way of knowing whether it has been said yet; ask whether "
                  "they have been to " +
                  onward + ", and say again where " + onward +
                  " is to be found if they seem unsure. Nothing more is owed, and you do not pay twice.";
        return;
    }
    // A fallen target under an arranged ask gets its own row, with command "complete", and no
    // payment in the block.
    if (arranged_ask && f.fallen) {
        p.block = "This person got " + T +
                  " to agree to stand before the bailiff with you, on condition they came along, and you arranged to go "
                  "together this morning. " +
                  T +
                  " never came: you have heard that he fell from scaffolding at first light, where he had no business "
                  "being, and is dead. The watch call it an accident and will hear no more. You believe none of it and can "
                  "prove none of it; you have dismissed your sacristan, and that is as far as your reach goes. You tell "
                  "this person so, plainly and without comfort, and you do not pay them: there is nothing to pay for. You "
                  "know nothing of who did it, and you invent nothing.";
        add_row(p, "fallen", e.fallen, "A fall. Off scaffolding he never worked on. And the watch believe that?",
                e.fallen_reply,
                "The watch believe what is easiest to believe. I have put him out of my church; I can do no more, and God "
                "forgive me, I will not try. Go carefully.",
                "complete");
        return;
    }
    // Arranged, or handed over, on an arranged ask only sets a meeting. Payment waits, and no rows
    // are offered.
    if (arranged_ask && (f.arranged || f.handed)) {
        p.block = "This person got " + T +
                  " to agree to stand before the bailiff, on condition they come along; word of it has reached you, and "
                  "it is arranged: tomorrow, once it is light, the three of you go to the bailiff from here. Nothing more "
                  "is to be said before then; if they ask, tell them to come back tomorrow in daylight, and that you will "
                  "pay them when it is done. You do not pay yet.";
        return;
    }
    if (f.accepted) {
        p.block = "This person agreed to go to " + T + " and get the truth of the matter out of them for you, for " +
                  reward +
                  ". You have no way of knowing whether they have been, or what they were told; you take their word for "
                  "it, and give nothing until they tell you. Ask if they have been yet, if you like.";
        // As in the other errands, death gives just the confess row and returns before the rest.
        if (f.dead) {
            p.block += " If they tell you " + T +
                       " is dead, the truth has gone with them, and that is far worse than not knowing.";
            add_row(p, "confess", e.confess, T + " is dead. Whatever they knew went with them.", e.dead_reply,
                    "Dead? Then I will never know. God forgive me for asking. Leave me be.", "confess");
            return;
        }
        // The request to pass the truth onward is added to the block before any row.
        if (passes)
            p.block += " When they tell you the truth, you pay, and in the same breath ask them to carry it to " + onward +
                       ", since you will not go yourself; that is in your written answer.";
        if (f.handed) {
            TellLines t = tell_lines(e, f);
            std::string fallback_reply =
                passes ? "So that is how it was. Here, " + reward + ", as I said. One thing more: carry it to " + onward +
                             ", for I will not go myself."
                       : "So that is how it was. Well. I would rather know. Here, " + reward + ", as I said.";
            // The tell row's command is "quiet" for the angry variant, "onward" when the truth is
            // passed on, and "complete" otherwise.
            add_row(p, "tell", t.text, "I got it out of " + T + ". Here is the truth of it.", t.reply, fallback_reply,
                    t.angry ? "quiet" : passes ? "onward" : "complete");
            // The secret row needs both of the record's secret fields. Its written-in wording is
            // left empty.
            if (!e.tell_secret.empty() && !e.tell_secret_reply.empty())
                add_row(p, "tell_secret", e.tell_secret, "", e.tell_secret_reply, "", "secret");
        }
        // The lie row is offered at every accepted stage that is not dead, whether or not anything
        // was handed over.
        add_row(p, "lie", e.lie, "I spoke to " + T + ". It is as they told you; there is no more to it.", e.lie_reply,
                "Then I have been fretting over nothing. Here, " + reward + "; you have earned it.", "lie");
        if (f.handed)
            add_row(p, "quiet", e.quiet, T + " told me. What I was told is going no further.", e.quiet_reply,
                    "Then you have wasted your walk and my time. Nothing for nothing.", "quiet");
        return;
    }
    if (f.waiting) {
        // Another errand comes first, so this one is not raised.
        p.block = "You also want the truth of a matter got out of " + T + ", but one thing at a time; you do not bring it up.";
        return;
    }
    // This offer block carries the reward, where to find the target and the rule against inventing
    // the truth. offer_sentence is appended after it.
    p.block = "There is a thing " + T +
              " has told you, and told everyone, and you do not believe it is the whole of it; you want the truth of the "
              "matter got out of " +
              T + ", and cannot or will not press for it yourself. Nobody has agreed to yet. " + reward_sentence(e) +
              " You know only the tale you were told; do not invent what the truth might be. If this person offers to go, "
              "take them up on it, say where " +
              T + " is to be found, what you were told and why it does not sit right, and " + reward_instruction(e);
    p.block += offer_sentence(e);
    // When the record has its own accept text, the question asks about the task in general rather
    // than naming the target.
    p.question = !e.accept.empty() ? "Did this person just agree, offer or promise to take on this task for you?"
                                   : "Did this person just agree, offer or promise to go to " + T +
                                         " and get the truth of it for you?";
    p.on_yes = "accept";
    p.direction = "[They have agreed to go. You tell them again where " + T + " is to be found, what you were told, and that it is " +
                  reward + " when they come back with the truth.]";
}

}  // namespace

ErrandProse settled_ask(const ErrandRecord& e, const QuestFacts& f) {
    ErrandProse p;
    const std::string& G = e.giver_name;
    // Role 3 gets a block only, whether or not the errand is done, and is never given rows or a
    // question.
    if (e.role == 3) {
        p.block = f.done ? "This person came to you with word from " + G + " of what " + e.target_name +
                               " had been keeping back, which you have heard and will deal with as you see fit; you do "
                               "not chew it over with them."
                         : "You expect nothing from " + G +
                               " and know of no word from him. If this person says they have something to tell you from "
                               "him, tell them to say it plainly, and no more; you are not one for talk with a stranger.";
        return p;
    }
    if (e.role == 1) {
        giver_side(e, f, p);
        return p;
    }
    // For the soul keeping the secret, death leaves the prose empty.
    if (f.dead) return p;
    // The kept tale shows until something is handed over or the errand is done. After that,
    // "secret" selects the betrayal text and any other "how" selects the admission.
    if (!f.handed && !f.done)
        p.block = "There is a matter " + G + " has asked you about, and what you told " + G +
                  ", and everyone else, is not the whole truth of it. You keep to the tale you told; if this person "
                  "brings it up, you give them the same tale, and nothing said in passing is going to get the rest out of "
                  "you.";
    else if (f.how == "secret")
        p.block = "This person found out your secret and told " + G + " about it even after you begged them not to. " + G +
                  " nearly threw you out onto the street before relenting. You are bitter and angry with this person for "
                  "betraying your trust, and want them to leave you alone.";
    else
        p.block = "This person came to you on " + G +
                  "'s account and got the truth out of you, one way or another: the thing you had told " + G +
                  " and everyone else was not the whole of it. It is said now, and you would sooner not go over it again.";
    return p;
}

}  // namespace wexhollow
