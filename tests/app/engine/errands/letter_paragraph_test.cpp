// The letter, the dictated letter, the thing taken back and the spoken
// message, with the plea rows.
#include <gtest/gtest.h>

#include <functional>

#include "engine/errands/errand_paragraphs.hpp"
#include "errand_helpers.hpp"
#include "prose_checks.hpp"

namespace wexhollow {
namespace {

using test::Expected;
using test::plain_row;

// Base fixture that every other fixture here starts from: an errand from the test helper turned
// into Dorota's letter with a 10-groschen reward. The expected texts below name Matej as the one
// it goes to and Dorota as the one it comes from, and render 10 groschen as that phrase.
ErrandRecord letter() {
    ErrandRecord e = test::errand("q", "deliver", 1);
    e.item_class = "letter_dorota";
    e.item_name = "letter";
    e.reward_groschen = 10;  // a handful of groschen
    return e;
}

// Turns the letter into a returned object by setting item_kind to "thing" and giving it an
// onward_soul. Only ring-based cases reach the onward and plea paragraphs; the pleaded plain
// letter case below falls through to the ordinary taken text.
ErrandRecord ring() {
    ErrandRecord e = letter();
    e.item_class = "ring_grandmother";
    e.item_name = "ring";
    e.item_kind = "thing";
    e.onward_soul = "sw_ondrej";
    return e;
}

// Adds dictation lines to a letter. The loop only fills parts the record already holds, so the
// number of parts comes from test::errand. The "dictate" row expected later shows dictate_begin
// and the first part's dictate joined by a blank line.
ErrandRecord dictated() {
    ErrandRecord e = letter();
    e.dictation.dictate_begin = "Good. Write this.";
    e.dictation.dictate_done = "That is all.";
    for (auto& part : e.dictation.parts) {
        part.dictate = "Matej, it is your mother.";
        part.write = "Written.";
        part.write_reply = "Yes.";
    }
    return e;
}

// Clearing both item fields is what makes the record a spoken message rather than a carried item.
// The MessageParagraph test relies on this when it passes the same record through settled_letter
// unchanged.
ErrandRecord message() {
    ErrandRecord e = letter();
    e.item_class.clear();
    e.item_name.clear();
    return e;
}

// One table row. `what` labels failures, `make` builds a fresh record, and `set` adjusts the
// record and facts before the paragraph is built. `x` holds the expected prose fragments and rows,
// plus, in the offered cases, a question, the verdict "accept" and a bracketed reaction.
struct LetterCase {
    const char* what;
    std::function<ErrandRecord()> make;
    std::function<void(ErrandRecord&, QuestFacts&)> set;
    Expected x;
};

// Full paragraph for a letter that has been taken but not yet handed over. Several cases expect
// exactly this text, whatever their stat number.
const std::string kAgreedLetter =
    "This person agreed to carry your letter to Matej for a handful of groschen. You have no way of knowing whether it "
    "has reached him; you take their word for it when they tell you, and give nothing until they do. Ask how it goes if "
    "you like.";
// Same text as the letter version, with "take the ring back" in place of "carry your letter",
// which is the only item-dependent part.
const std::string kAgreedRing =
    "This person agreed to take the ring back to Matej for a handful of groschen. You have no way of knowing whether it "
    "has reached him; you take their word for it when they tell you, and give nothing until they do. Ask how it goes if "
    "you like.";
// Reply used in the lie row's caught field whenever no lie_caught line is set on the record.
const std::string kNeverNear = "You have never been near Matej. It is written all over you. Go, and come back when you have.";

// Builds the expected pipe-separated lie row. The factor goes through an ostringstream with
// default formatting, so 1.25 prints as "1.25" and 1.5 as "1.5", matching what settled_letter
// writes. The reply repeats the reward phrase for the 10-groschen fixture.
std::string lie_report(const std::string& text, double factor = 1.25) {
    std::ostringstream f;
    f << factor;
    return "report|(Lie) " + text + "|Is it. Good. Here is what I said: a handful of groschen.|lie|speech|" + f.str() +
           "|" + kNeverNear + "|0|0||";
}
const std::string kKeepLost =
    plain_row("keep", "I have lost your letter.", "Then give it back, or get out of my sight. I will find someone else.", "keep");

// Expected plea_yes row, whose outcome is "onward". The final field is `after`: it is empty when
// the plea rows are offered at once, and "report" when they follow the report row.
std::string plea(const std::string& after) {
    return "plea_yes|All right. I'll go back to him and ask it, for you.|God bless you for it. Go on, then; I'll be "
           "here.|onward||1.25||0|1||" +
           after;
}
// The refusing counterpart of plea(). Its outcome is "complete", and its trailing field works the
// same way.
std::string plea_no(const std::string& after) {
    return "plea_no|No. He knows the truth now, and the thief should answer for it. I'll not beg for him.|... No. No, I "
           "suppose you won't. Well. God keep you, then.|complete||1.25||0|1||" +
           after;
}

// Giver-side cases, with role left at the fixture's value. Each case gets a fresh record and fresh
// facts, so no setter can leak state into the next.
TEST(LetterParagraph, GiverSide) {
    // Changes nothing, so the record stays unaccepted and the paragraph is the offer text.
    auto none = [](ErrandRecord&, QuestFacts&) {};
    // Returns a setter that marks the errand accepted and sets stat. Traced below: -1 gives a lie
    // row at 1.25, 2.5 with "hard" gives 1.5, and 0 and 1.9 give no lie row.
    auto stat = [](double value) {
        return [value](ErrandRecord&, QuestFacts& f) { f.accepted = true, f.stat = value; };
    };
    const LetterCase cases[] = {
        {"done, truth settles over the onward sentences", ring,
         [](ErrandRecord& e, QuestFacts& f) {
             e.truth_settles = true;
             // The chained assignment sets all three flags, then the comma operator sets how. With
             // truth_settles on, the settled sentence replaces the onward and plea wording seen in
             // the next case.
             f.done = f.onward = f.pleaded = true, f.how = "truth";
         },
         {{"This person took the ring back to Matej for you, or told you they had, and that is settled between you; you "
           "paid them a handful of groschen for it. They did not come back to tell you how it went: Matej has the truth "
           "of it from them, and whatever he does about it is his to do and theirs to carry. You know the thing is back "
           "where it belongs."}}},
        {"done, onward, truth not settling", ring,
         [](ErrandRecord&, QuestFacts& f) { f.done = f.onward = true, f.how = "truth"; },
         {{"This person took the ring back", " When they told you they had told Matej the whole truth of it, you sent them "
                                             "back to beg him to let the matter rest; they have been, and whatever Matej "
                                             "said to that is said. You do not ask them to go again."}}},
        {"done, threatened", ring,
         [](ErrandRecord&, QuestFacts& f) { f.done = true, f.how = "threatened"; },
         {{"This person took the ring back", "instead they said they would go to the thief himself and frighten him off.",
           "for them and for you."}}},
        {"done, pleaded, no money", ring,
         [](ErrandRecord& e, QuestFacts& f) { f.done = f.pleaded = true, e.reward_groschen = 0; },
         {{"This person took the ring back to Matej for you, or told you they had, and that is settled between you; you "
           "gave them your thanks for it.",
           "and they would not. You do not ask it again, and you are afraid of what comes of it."}}},
        {"done letter", letter, [](ErrandRecord&, QuestFacts& f) { f.done = true; },
         {{"This person carried your letter to Matej for you, or told you they had, and that is settled between you; you "
           "paid them a handful of groschen for it."}}},
        {"pleaded without onward: the plea rows at once", ring,
         [](ErrandRecord&, QuestFacts& f) { f.accepted = f.handed = f.pleaded = true; },
         {{"This person took the ring back to Matej for you and told him the whole truth of how it was come by",
           "They have not said whether they will. You wait on their answer and do not give twice."},
          {plea(""), plea_no("")}}},
        {"onward: asks whether they have been, no rows", ring,
         [](ErrandRecord& e, QuestFacts& f) {
             f.accepted = f.handed = f.pleaded = f.onward = true;
             // The threat lines are set, yet the case expects no rows at all: once onward is set,
             // neither the plea rows nor the threat row are offered.
             e.plea_threat = "Or I scare him.", e.plea_threat_reply = "No!";
         },
         {{"This person took the ring back to Matej",
           "You have no way of knowing whether they have been; ask whether they have, and what Matej said, and say again "
           "where Matej is to be found if they seem unsure. Nothing more is owed, and you do not give twice."}}},
        {"a letter that was pleaded falls through", letter,
         [](ErrandRecord&, QuestFacts& f) { f.accepted = f.pleaded = true, f.stat = 0; },
         {{kAgreedLetter}, {kKeepLost}}},
        {"dictated, not written", dictated,
         [](ErrandRecord&, QuestFacts& f) { f.accepted = true; },
         {{"This person agreed to write your letter to Matej down at your dictation and carry it to him for a handful of "
           "groschen, and it is not written yet",
           "Nothing is owed until it is in Matej's hand."},
          {plain_row("dictate", "Let's get your letter written. Tell me what to put.",
                     "Good. Write this.\n\nMatej, it is your mother.", "")}}},
        {"dictated and written: sealed with your thumb", dictated,
         [](ErrandRecord& e, QuestFacts& f) {
             // A non-empty `wrote` marks the dictated letter as written. Here the dictate row is
             // gone, the thumb-seal sentence appears, and stat 1 adds no lie row, leaving only
             // kKeepLost.
             f.accepted = true, f.wrote = "12", f.stat = 1;
             e.dictation.dictate = "Tell me.";
         },
         {{"This person agreed to write your letter down and carry it to Matej for a handful of groschen.",
           " They wrote it at your dictation, and sealed it with your thumb in the wax; you know what it says, as near as "
           "you remember saying it."},
          {kKeepLost}}},
        {"taken, no number: the lie row", letter, stat(-1.0), {{kAgreedLetter}, {lie_report("Your letter is with Matej."), kKeepLost}}},
        {"taken, number 2.5, hard", letter,
         [](ErrandRecord& e, QuestFacts& f) { f.accepted = true, f.stat = 2.5, e.difficulty = "hard"; },
         {{kAgreedLetter}, {lie_report("Your letter is with Matej.", 1.5), kKeepLost}}},
        {"taken, number 0", letter, stat(0.0), {{kAgreedLetter}, {kKeepLost}}},
        {"taken, number 1.9", letter, stat(1.9), {{kAgreedLetter}, {kKeepLost}}},
        {"taken, holding it, written lines", letter,
         [](ErrandRecord& e, QuestFacts& f) {
             f.accepted = true, f.have = 1;
             // The record's own report, thanks and lie_caught lines replace the defaults in the
             // lie row. The factor stays 1.25 with stat left unset.
             e.report = "He has it.", e.thanks = "Good.", e.lie_caught = "Liar.";
         },
         {{kAgreedLetter},
          {"report|(Lie) He has it.|Good.|lie|speech|1.25|Liar.|0|0||",
           plain_row("keep", "I have not taken it to him, and I am not going to.",
                     "Then give it back, or get out of my sight. I will find someone else.", "keep")}}},
        {"taken thing, lost", ring, [](ErrandRecord&, QuestFacts& f) { f.accepted = true, f.have = 0, f.stat = 0; },
         {{kAgreedRing},
          {plain_row("keep", "I have lost the ring.", "Then give it back, or get out of my sight. I will find someone else.",
                     "keep")}}},
        {"handed: told rows, a later match wins, an empty told keeps told", letter,
         [](ErrandRecord& e, QuestFacts& f) {
             f.accepted = f.handed = true, f.how = "truth";
             e.told = "He read it.", e.told_reply = "Good.";
             // Only entries whose first field equals f.how ("truth") count, so the "lied" entry is
             // skipped. Of the two "truth" entries, the later one's non-empty reply "Thank God."
             // wins, while its empty line leaves "He wept." in place.
             e.told_outcomes = {{"truth", "He wept.", ""}, {"lied", "Never.", "No."}, {"truth", "", "Thank God."}};
             e.lie_soft = "He smiled.", e.lie_soft_reply = "Did he?";
             // lie_big is given no reply here, and no lie_big row appears. In the next case, where
             // a reply is set, the row does appear.
             e.lie_big = "He is coming home.";
         },
         {{kAgreedLetter},
          {plain_row("report", "He wept.", "Thank God.", "complete"),
           plain_row("lie_soft", "(Lie) He smiled.", "Did he?", "complete")}}},
        {"handed, no lines: where it is", letter,
         [](ErrandRecord& e, QuestFacts& f) { f.accepted = f.handed = true, e.lie_big = "Big.", e.lie_big_reply = "Oh."; },
         {{kAgreedLetter},
          {plain_row("report", "Your letter is with Matej.", "Is it. Good. Here is what I said: a handful of groschen.",
                     "complete"),
           plain_row("lie_big", "(Lie) Big.", "Oh.", "complete")}}},
        {"handed thing, truth: plead, then the plea rows after the report", ring,
         [](ErrandRecord& e, QuestFacts& f) {
             f.accepted = f.handed = true, f.how = "truth";
             // A handed ring told the truth produces, in order: the report row with outcome
             // "plead", then both plea rows pointing back to "report", then the threat row,
             // because both threat lines are non-empty.
             e.plea_threat = "Or I scare him off.", e.plea_threat_reply = "God help us.";
         },
         {{kAgreedRing + " They told Matej the whole truth of it, which you asked them not to; when they tell you so you "
                         "give what you promised, and in the same breath beg them to go back to Matej and plead with him "
                         "to let the matter rest. That is in your written answer."},
          {plain_row("report", "The ring is with Matej.",
                     "You told him. God help us. Here, a handful of groschen, as I said. Now go back to him, I beg you, "
                     "and ask him to let it rest.",
                     "plead"),
           plea("report"), plea_no("report"),
           "plea_threat|Or I scare him off.|God help us.|threaten||1.25||0|1||report"}}},
        {"closed thing", ring, [](ErrandRecord&, QuestFacts& f) { f.waiting = true; },
         {{"You also have the ring to send back to Matej, but one thing at a time; you do not bring it up."}}},
        {"closed letter", letter, [](ErrandRecord&, QuestFacts& f) { f.waiting = true; },
         {{"You also have a letter you want carried to Matej, but one thing at a time; you do not bring it up."}}},
        {"offered letter: hand it over", letter,
         [](ErrandRecord& e, QuestFacts&) { e.offer = "Carry it?", e.refuse_lie_reply = "I am afraid."; },
         {{"You have written a letter to Matej and want it carried and put in his hand; nobody has agreed to yet. You "
           "would give a handful of groschen to whoever does. If this person offers to, take them up on it, hand it over "
           "and say there is money in it, without naming a sum. You say what it is about only as much as you would to a "
           "stranger. When it comes up, this is how you put it: \"Carry it?\" If they say they will carry it but will "
           "not lie about where it came from, you do not argue the point; you tell them how afraid you are, in these "
           "words or near them: \"I am afraid.\""},
          {},
          "Did this person just agree, offer or promise to carry your letter to Matej for you?",
          "accept",
          "[They have agreed to carry it. You hand them the folded letter, sealed, and make sure they know it is a "
          "handful of groschen when they come back.]"}},
        {"offered dictated letter, no money", dictated,
         [](ErrandRecord& e, QuestFacts&) { e.reward_groschen = 0; },
         {{"You cannot write, and you have a letter for Matej that you want written down at your dictation and then "
           "carried and put in his hand; nobody has agreed to yet. You have no money to give for it, only your thanks. "
           "If this person offers to, take them up on it, name what you can give. You say what it is about only as much "
           "as you would to a stranger."},
          {},
          "Did this person just agree, offer or promise to write your letter down and carry it to Matej for you?",
          "accept",
          "[They have agreed to write it down and carry it. You sit them at the desk with the ink and the quill, and make "
          "sure they know it is your thanks when they come back; you do not begin dictating yet, and you give no "
          "directions to Matej: there is nothing to carry until it is written.]"}},
        {"offered thing", ring, none,
         {{"You have the ring, which belongs to Matej, and want it taken back and put in his hand by somebody else; "
           "nobody has agreed to yet. You would give a handful of groschen to whoever does. If this person offers to, "
           "take them up on it, hand it over and say there is money in it, without naming a sum. You say how you came by "
           "it only as much as you would to a stranger."},
          {},
          "Did this person just agree, offer or promise to take the ring back to Matej for you?",
          "accept",
          "[They have agreed to take it. You hand them the ring, wrapped, and make sure they know it is a handful of "
          "groschen when they come back.]"}},
    };
    // Runs every case through settled_letter. `c.what` is passed along so a mismatch names the
    // failing case.
    for (const auto& c : cases) {
        ErrandRecord e = c.make();
        QuestFacts f;
        c.set(e, f);
        test::expect_prose(settled_letter(e, f), c.x, c.what);
    }
}

// Cases for the receiving side, where the paragraph speaks to the owner or recipient rather than
// the giver.
TEST(LetterParagraph, OtherSide) {
    // Shared paragraph once the ring is back. The onward and done flags alone do not change it;
    // only handed together with onward adds the "answer for it" sentence.
    const std::string has_it =
        "This person brought your ring back to you, and you have it. How they came by it is settled between you, however "
        "it was settled, and you do not go over it again.";
    const LetterCase cases[] = {
        {"thing handed", ring, [](ErrandRecord&, QuestFacts& f) { f.handed = true; }, {{has_it}}},
        {"thing handed, told the truth", ring, [](ErrandRecord&, QuestFacts& f) { f.handed = f.onward = true; },
         {{has_it + " They told you the truth of how it was come by, and you mean to see the one who took it answer for "
                    "it; if this person has anything to say to that, let them say it plainly, and do not be moved from "
                    "it."}}},
        {"thing done, onward", ring, [](ErrandRecord&, QuestFacts& f) { f.done = f.onward = true; }, {{has_it}}},
        {"thing not come", ring, [](ErrandRecord&, QuestFacts&) {},
         {{"Your ring is gone, and you know nothing of this person having it. If they say they have it, tell them to hand "
           "it over, and no more; you are not one for talk with a stranger."}}},
        {"letter done", letter, [](ErrandRecord&, QuestFacts& f) { f.done = true; },
         {{"This person brought you a letter from Dorota, which you have. What it says is between you and Dorota, and you "
           "do not read it out to them."}}},
        {"letter not come", letter, [](ErrandRecord&, QuestFacts&) {},
         {{"You know of no letter from Dorota and expect none. If this person says they have one for you, tell them to "
           "hand it over, and no more; you are not one for talk with a stranger."}}},
    };
    // Roles 2 and 3 must produce identical text, so each case runs once per role against the same
    // expectation.
    for (int role : {2, 3})
        for (const auto& c : cases) {
            ErrandRecord e = c.make();
            // The role is set before set() runs. No setter in this table touches role, so the loop
            // value holds.
            e.role = role;
            QuestFacts f;
            c.set(e, f);
            test::expect_prose(settled_letter(e, f), c.x, c.what);
        }
}

TEST(MessageParagraph, BothSides) {
    // Sets a 3-groschen reward with a named reward text. In the done case this yields "a few
    // groschen was what you had for it". The plain 10-groschen done case mentions no payment at
    // all.
    auto reward_text = [](ErrandRecord& e) { e.reward_groschen = 3, e.reward_text = "a jug of mead"; };
    const LetterCase cases[] = {
        {"done, reward named", message, [&](ErrandRecord& e, QuestFacts& f) { reward_text(e), f.done = true; },
         {{"This person carried your word to Matej for you, or told you they had, and that is settled between you; a few "
           "groschen was what you had for it."}}},
        {"done, money only", message, [](ErrandRecord&, QuestFacts& f) { f.done = true; },
         {{"This person carried your word to Matej for you, or told you they had, and that is settled between you."}}},
        {"taken", message,
         [](ErrandRecord& e, QuestFacts& f) { f.accepted = true, e.reward_groschen = 0, e.reward_text = "a jug of mead"; },
         {{"This person agreed to go to Matej and tell him what you dare not, for a jug of mead. You have no way of "
           "knowing whether it has been said; you take their word for it when they tell you. Ask how it went if you "
           "like."},
          {plain_row("report", "Matej has heard it from me.", "Has he. Then it is out of my hands, and good riddance.", "lie"),
           plain_row("keep", "I have not told him, and I am not going to.",
                     "Then it stays where it is. I asked; that is all I can do.", "keep")}}},
        {"handed: no rows", message, [](ErrandRecord&, QuestFacts& f) { f.accepted = f.handed = true; },
         {{"This person agreed to go to Matej and tell him what you dare not. You have no way of knowing whether it has "
           "been said; you take their word for it when they tell you. Ask how it went if you like."}}},
        {"closed", message, [](ErrandRecord&, QuestFacts& f) { f.waiting = true; },
         {{"You also have something you want carried to Matej, but one thing at a time; you do not bring it up."}}},
        {"offered, thanks only", message,
         [](ErrandRecord& e, QuestFacts&) { e.reward_groschen = 0, e.offer = "Tell him."; },
         {{"There is something you want Matej told and dare not tell him yourself; nobody has agreed to carry it yet. You "
           "have nothing to give for it but your thanks. If this person offers to, take them up on it and tell them "
           "exactly what Matej is to hear and from whom. When it comes up, this is how you put it: \"Tell him.\""},
          {},
          "Did this person just agree, offer or promise to go to Matej and tell him for you?",
          "accept",
          "[They have agreed to carry it. You tell them again what Matej is to hear, and from whom.]"}},
        {"offered, reward named", message,
         [](ErrandRecord& e, QuestFacts&) { e.reward_groschen = 0, e.reward_text = "a jug of mead"; },
         {{"There is something you want Matej told",
           "You have no money to give for it, but whoever does would have a jug of mead.", "and from whom."},
          {},
          "Did this person just agree, offer or promise to go to Matej and tell him for you?",
          "accept",
          "[They have agreed to carry it. You tell them again what Matej is to hear, and from whom, and that a jug of "
          "mead is theirs for it.]"}},
        {"other side, nothing yet", message,
         [](ErrandRecord& e, QuestFacts&) { e.role = 2; },
         {{"You expect nothing from Dorota and know of no word from him. If this person says they have something to tell "
           "you from him, tell them to say it plainly, and no more; you are not one for talk with a stranger."}}},
        {"other side, handed", message,
         [](ErrandRecord& e, QuestFacts& f) { e.role = 2, f.handed = true; },
         {{"This person came to you with word from Dorota, which you have heard and will deal with as you see fit; you do "
           "not chew it over with them."}}},
    };
    // Each case is checked against settled_message and then again against settled_letter, so both
    // builders must agree on message errands.
    for (const auto& c : cases) {
        ErrandRecord e = c.make();
        QuestFacts f;
        c.set(e, f);
        test::expect_prose(settled_message(e, f), c.x, c.what);
        // The letter builder hands a message errand on unchanged.
        test::expect_prose(settled_letter(e, f), c.x, c.what);
    }
}

// Checks the rule that the threat row is added only when both the threat line and its reply are
// non-empty.
TEST(PleaRows, ThreatOnlyWithBothLines) {
    // This local struct shadows the file-level LetterCase inside this test only.
    struct LetterCase {
        const char* threat;
        const char* reply;
        size_t rows;
    };
    // Of the four combinations, only the last, with both strings non-empty, expects a third row.
    // An empty threat or an empty reply leaves just the two plea rows.
    for (const LetterCase c : {LetterCase{"", "", 2}, LetterCase{"Or I scare him.", "", 2}, LetterCase{"", "No!", 2}, LetterCase{"Or.", "No!", 3}}) {
        ErrandRecord e = ring();
        e.plea_threat = c.threat;
        e.plea_threat_reply = c.reply;
        // A fresh ErrandProse for each iteration, so the row count reflects a single plea_rows
        // call.
        ErrandProse p;
        // Passing an empty `after` makes the rows end in an empty field, which is what plea("")
        // and plea_no("") expect.
        plea_rows(e, p, "");
        // ASSERT rather than EXPECT, so a short row list stops this test before rows[0] and
        // rows[1] are indexed.
        ASSERT_EQ(p.rows.size(), c.rows) << c.threat << c.reply;
        EXPECT_EQ(test::row_line(p.rows[0]), plea(""));
        EXPECT_EQ(test::row_line(p.rows[1]), plea_no(""));
    }
}

}  // namespace
}  // namespace wexhollow
