/*
 * Writes the homecoming prose for a wed errand that was carried through. Before the wedding there
 * is one fixed scene for each side; after it there is a happy block led by a since line, a visit
 * greeting and one wed_more row. Role 2 is the target side throughout, and every other role gets
 * the other wording. argued_round_prose is also used by errands_in_hand_prose for the same
 * pre-wedding case.
 */
#include "engine/errands/errand_state.hpp"

namespace wexhollow {

namespace {
// Falls back to "her" when no wed name is set.
std::string her_of(const ErrandRecord& e) { return !e.wed_name.empty() ? e.wed_name : "her"; }

constexpr const char* kHomecomingSinceLead =
    "Since then, and over anything else you have been told of your situation: ";
}  // namespace

// Role 2 is hurrying off and has no time for the player; any other role is dazed and glad at being
// begged home.
std::string argued_round_prose(const ErrandRecord& e) {
    std::string her = her_of(e);
    if (e.role == 2)
        return "This person came to you on " + e.giver_name + "'s behalf and argued you round: your mother was wrong about " +
               her + ", and you have owned it to their face. You are on your way to " + her +
               " this minute, to go down on your knees and beg her to come home, and you have no time for anyone or "
               "anything else, this person least of all: whatever they say, you tell them in a breath that you must get "
               "to her, and go. No questions, no gratitude yet, no stopping.";
    return e.target_name +
           " has come to you today, on foot and out of breath, and gone down on his knees in the mud to beg you to come "
           "home with him: it was his mother's lie that sent you away, he says, not his wish, and he knows it now. You "
           "have said yes. You are to go back to town with him, and you can scarcely believe it; you are dazed and glad "
           "and a little afraid it is a dream, and you have no mind for anything else.";
}

void homecoming_prose(const ErrandRecord& e, const QuestFacts& f, ErrandProse& p) {
    // Does nothing unless the errand was carried through, leaving p as the caller built it.
    if (!wed_carried_through(e, f)) return;
    bool target = e.role == 2;
    if (!f.wed) {
        p.block = argued_round_prose(e);
        // The target side is marked as a homecoming and stripped of rows, question, yes command
        // and direction, so nothing can be asked of them on the way.
        if (target) {
            p.visit_greeting = !e.greet_gone_target.empty() ? e.greet_gone_target
                                                            : "Not now, Henry! I have to get to " + her_of(e) + "!";
            p.homecoming = true;
            p.rows.clear();
            p.question.clear();
            p.on_yes.clear();
            p.direction.clear();
        } else {
            p.visit_greeting =
                "Henry! He came. He came all this way for me, and we're going home. I can hardly stand up straight for it.";
        }
        return;
    }
    // When since_line is empty the existing block is kept, and the happy text is appended after a
    // single space.
    std::string s = since_line(e, f.how);
    if (!s.empty()) p.block = kHomecomingSinceLead + s;
    if (!p.block.empty()) p.block += ' ';
    p.block +=
        "You are happy, plainly and without embarrassment, and it shows in how you greet this person and in everything "
        "you say to them; you owe them the whole of it and you know it. Asked how it all went, you tell it gladly and "
        "in full.";
    if (target) {
        // A written greeting wins over the built-in one; the same holds for the non-target side
        // below.
        p.visit_greeting = !e.greet_wed_target.empty()
                               ? e.greet_wed_target
                               : "Henry! God keep you. You've heard? We're wed, man, wed, and it's your doing.";
        add_row(p, "wed_more", e.wed_more_target, "Tell me how it went, then. All of it.", e.wed_more_target_reply,
                "I walked to Bylany without stopping, and when I saw her I could not get a word out, so I went down on "
                "my knees in the mud instead. She came. Father Dominic married us quietly, and I told him to his face "
                "that he was right and my mother wrong. We have a room on the east side now, and honest work, and I "
                "sleep.",
                "");
    } else {
        p.visit_greeting = !e.greet_wed.empty()
                               ? e.greet_wed
                               : "Henry! Oh, look at me, I hardly know what to say to you. He told me everything. It "
                                 "was you.";
        add_row(p, "wed_more", e.wed_more, "Tell me how it went, then. All of it.", e.wed_more_reply,
                "He came on foot, out of breath, and went down on his knees in the mud in front of the whole camp and "
                "begged me home. I went. Father Dominic married us quietly, and I have a room and a bench and wool to "
                "spin, and nobody mocks me. I still touch the veil when I am nervous. I am not used to it yet.",
                "");
    }
}

}  // namespace wexhollow
