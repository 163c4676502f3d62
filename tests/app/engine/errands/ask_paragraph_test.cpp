// Getting the truth out of someone: the giver's cases, the tell row's three
// variants, the bailiff lines, and the target's and onward soul's sides.
#include <gtest/gtest.h>

#include <functional>

#include "engine/errands/errand_paragraphs.hpp"
#include "errand_helpers.hpp"
#include "prose_checks.hpp"

namespace wexhollow {
namespace {

using test::Expected;
using test::plain_row;

// Drives settled_ask, which turns an ask errand and its quest facts into the prose and reply rows
// a soul is given, through two table tests. Each case starts from the record built here, lets its
// set function change the record and facts, then hands the pair to expect_prose with the blocks,
// rows and questions it should produce. The giver table shows which state wins when several flags
// are set and which tell and thanks lines the tell row picks. The second table moves the same
// record to roles 2 and 3 and checks the one block those souls get.
ErrandRecord ask() {
    ErrandRecord e = test::errand("q", "ask", 1);
    e.giver_name = "Eliska";
    e.target_name = "Pavel";
    e.reward_groschen = 12;  // a handful of groschen
    return e;
}

// Naming an onward soul adds the carry-it-on sentence to the agreed paragraph and makes the plain
// tell row end in onward instead of complete.
void passing(ErrandRecord& e) {
    e.onward_soul = "sw_ruzena";
    e.onward_name = "Ruzena";
}

// These lines move a fallen, arranged or handed ask onto the bailiff wording; the fallen row then
// repeats fallen and fallen_reply word for word.
void bailiff(ErrandRecord& e) {
    e.greet_arranged = "Tomorrow, then.";
    e.greet_fallen = "He is dead.";
    e.fallen = "A fall?";
    e.fallen_reply = "A fall.";
}

// Short markers, so the expected rows show at a glance which of the escaped, angry or plain
// variants the tell row chose.
void lines(ErrandRecord& e) {
    e.tell = "T";
    e.thanks = "R";
    e.tell_escaped = "TE";
    e.thanks_escaped = "RE";
    e.tell_angry = "TA";
    e.thanks_angry = "RA";
}

// The unbroken markers; the cases show they replace the escaped, angry and plain lines unless
// broken is set, and that the tell side and the thanks side fall back each on their own.
void unbroken_lines(ErrandRecord& e) {
    e.tell_unbroken = "TU";
    e.thanks_unbroken = "RU";
    e.tell_escaped_unbroken = "TEU";
    e.thanks_escaped_unbroken = "REU";
    e.tell_angry_unbroken = "TAU";
    e.thanks_angry_unbroken = "RAU";
}

// One giver case: set edits a fresh record and empty facts, and x is what expect_prose must find
// in the result.
struct Case {
    const char* what;
    std::function<void(ErrandRecord&, QuestFacts&)> set;
    Expected x;
};

// Shared expected prose: the agreed paragraph, the carry sentence appended to it when passing is
// used, and the lie and quiet rows that follow the main row once the errand is taken.
const std::string kAgreed =
    "This person agreed to go to Pavel and get the truth of the matter out of them for you, for a handful of groschen. "
    "You have no way of knowing whether they have been, or what they were told; you take their word for it, and give "
    "nothing until they tell you. Ask if they have been yet, if you like.";
const std::string kCarry =
    " When they tell you the truth, you pay, and in the same breath ask them to carry it to Ruzena, since you will not "
    "go yourself; that is in your written answer.";
const std::string kLie = plain_row("lie", "I spoke to Pavel. It is as they told you; there is no more to it.",
                                   "Then I have been fretting over nothing. Here, a handful of groschen; you have earned it.",
                                   "lie");
const std::string kQuiet = plain_row("quiet", "Pavel told me. What I was told is going no further.",
                                     "Then you have wasted your walk and my time. Nothing for nothing.", "quiet");

// Accepted and handed together, the state in which the errand has been taken and its outcome
// brought back.
QuestFacts handed() {
    QuestFacts f;
    f.accepted = f.handed = true;
    return f;
}

TEST(AskParagraph, GiverSide) {
    // Wraps a case's edits so they run after f is reset to handed(), so every wrapped case starts
    // from accepted and handed facts instead of empty ones.
    auto handed_with = [](std::function<void(ErrandRecord&, QuestFacts&)> more) {
        return [more](ErrandRecord& e, QuestFacts& f) {
            f = handed();
            more(e, f);
        };
    };
    // The case names record precedence: any done case wins over other flags, arranged beats plain
    // acceptance, and an onward flag with no onward soul falls back to the plain agreed text.
    // Inside the lambdas the comma operator runs left to right, so f = handed() has to come before
    // the flags set after it or it would wipe them. A secret row appears only when both
    // tell_secret and tell_secret_reply are set, and a dead target replaces the tell, lie and
    // quiet rows with a single confess row.
    const Case cases[] = {
        {"done, fallen, bailiff lines",
         [](ErrandRecord& e, QuestFacts& f) { bailiff(e), f.done = true, f.how = "fallen"; },
         {{"This person got Pavel to agree to stand before the bailiff, and the morning you were to go Pavel was found "
           "dead under scaffolding",
           "and you do not go over it again."}}},
        {"done, fallen without the bailiff lines, passing on",
         [](ErrandRecord& e, QuestFacts& f) { passing(e), f.done = true, f.how = "fallen"; },
         {{"This person went to Pavel for you, came back and told you what they got out of them, and carried it on to "
           "Ruzena as you asked, or told you something else, or would not say; either way it is settled between you, and "
           "you do not ask again."}}},
        {"done, threatened", [](ErrandRecord&, QuestFacts& f) { f.done = true, f.how = "threatened"; },
         {{"You asked this person to bring Pavel round to standing before the bailiff with you", "you do not ask again."}}},
        {"done, secret", [](ErrandRecord&, QuestFacts& f) { f.done = true, f.how = "secret"; },
         {{"This person got the truth out of Pavel for you and also told you their private secret.",
           "and do not ask for anything more."}}},
        {"done", [](ErrandRecord&, QuestFacts& f) { f.done = true; },
         {{"This person went to Pavel for you and came back and told you what they got out of them, or would not; either "
           "way it is settled between you, and you do not ask again."}}},
        {"passes and onward", [](ErrandRecord& e, QuestFacts& f) { passing(e), f = handed(), f.onward = true; },
         {{"This person got the truth out of Pavel and told it you. You have given them what you promised for it, a "
           "handful of groschen, and asked one thing more: to carry what they learned to Ruzena",
           "Nothing more is owed, and you do not pay twice."}}},
        {"onward set, not passing: later cases decide", [](ErrandRecord&, QuestFacts& f) { f.accepted = f.onward = true; },
         {{kAgreed}, {kLie}}},
        {"bailiff, fallen", [](ErrandRecord& e, QuestFacts& f) { bailiff(e), f.accepted = f.fallen = true; },
         {{"This person got Pavel to agree to stand before the bailiff with you", "and you invent nothing."},
          {plain_row("fallen", "A fall?", "A fall.", "complete")}}},
        {"bailiff, arranged wins over taken", [](ErrandRecord& e, QuestFacts& f) { bailiff(e), f.accepted = f.arranged = true; },
         {{"This person got Pavel to agree to stand before the bailiff, on condition they come along;",
           "You do not pay yet."}}},
        {"bailiff, handed", [](ErrandRecord& e, QuestFacts& f) { bailiff(e), f = handed(); },
         {{"This person got Pavel to agree to stand before the bailiff, on condition they come along;",
           "You do not pay yet."}}},
        {"taken, not handed, passing on", [](ErrandRecord& e, QuestFacts& f) { passing(e), f.accepted = true; },
         {{kAgreed + kCarry}, {kLie}}},
        {"taken and dead: confess only, no carry-it-on",
         [](ErrandRecord& e, QuestFacts& f) { passing(e), f = handed(), f.dead = true; },
         {{kAgreed + " If they tell you Pavel is dead, the truth has gone with them, and that is far worse than not "
                     "knowing."},
          {plain_row("confess", "Pavel is dead. Whatever they knew went with them.",
                     "Dead? Then I will never know. God forgive me for asking. Leave me be.", "confess")},
          "", "", "", {}, {"carry it to"}}},
        {"handed, fallbacks, passing on", [](ErrandRecord& e, QuestFacts& f) { passing(e), f = handed(); },
         {{kAgreed + kCarry},
          {plain_row("tell", "I got it out of Pavel. Here is the truth of it.",
                     "So that is how it was. Here, a handful of groschen, as I said. One thing more: carry it to Ruzena, "
                     "for I will not go myself.",
                     "onward"),
           kLie, kQuiet}}},
        {"handed, with the secret",
         [](ErrandRecord& e, QuestFacts& f) { f = handed(), e.tell_secret = "S", e.tell_secret_reply = "SR"; },
         {{kAgreed},
          {plain_row("tell", "I got it out of Pavel. Here is the truth of it.",
                     "So that is how it was. Well. I would rather know. Here, a handful of groschen, as I said.", "complete"),
           plain_row("tell_secret", "S", "SR", "secret"), kLie, kQuiet}}},
        {"handed, half a secret", [](ErrandRecord& e, QuestFacts& f) { f = handed(), e.tell_secret = "S"; },
         {{kAgreed},
          {plain_row("tell", "I got it out of Pavel. Here is the truth of it.",
                     "So that is how it was. Well. I would rather know. Here, a handful of groschen, as I said.", "complete"),
           kLie, kQuiet}}},
        {"escaped", handed_with([](ErrandRecord& e, QuestFacts& f) { lines(e), f.escaped = true; }),
         {{kAgreed}, {plain_row("tell", "TE", "RE", "complete"), kLie, kQuiet}}},
        {"escaped, only its thanks, passing on",
         handed_with([](ErrandRecord& e, QuestFacts& f) { passing(e), e.thanks_escaped = "RE", f.escaped = true; }),
         {{kAgreed + kCarry},
          {plain_row("tell", "I got it out of Pavel. Here is the truth of it.", "RE", "onward"), kLie, kQuiet}}},
        {"escaped, unbroken", handed_with([](ErrandRecord& e, QuestFacts& f) { lines(e), unbroken_lines(e), f.escaped = true; }),
         {{kAgreed}, {plain_row("tell", "TEU", "REU", "complete"), kLie, kQuiet}}},
        {"escaped, broken", handed_with([](ErrandRecord& e, QuestFacts& f) {
             // Broken undoes unbroken: with both marker sets and escaped, the row goes back to TE
             // and RE.
             lines(e), unbroken_lines(e), f.escaped = f.broken = true;
         }),
         {{kAgreed}, {plain_row("tell", "TE", "RE", "complete"), kLie, kQuiet}}},
        {"angry, passing on: quiet", handed_with([](ErrandRecord& e, QuestFacts&) { passing(e), lines(e); }),
         {{kAgreed + kCarry}, {plain_row("tell", "TA", "RA", "quiet"), kLie, kQuiet}}},
        {"angry, unbroken", handed_with([](ErrandRecord& e, QuestFacts&) { lines(e), unbroken_lines(e); }),
         {{kAgreed}, {plain_row("tell", "TAU", "RAU", "quiet"), kLie, kQuiet}}},
        {"angry, only the unbroken tell", handed_with([](ErrandRecord& e, QuestFacts&) {
             // Only the angry tell has an unbroken line here, so the row pairs TAU with the
             // ordinary RA.
             lines(e), e.tell_angry_unbroken = "TAU";
         }),
         {{kAgreed}, {plain_row("tell", "TAU", "RA", "quiet"), kLie, kQuiet}}},
        {"calmed: neither", handed_with([](ErrandRecord& e, QuestFacts& f) { lines(e), f.plain_thanks = true; }),
         {{kAgreed}, {plain_row("tell", "T", "R", "complete"), kLie, kQuiet}}},
        {"calmed, unbroken", handed_with([](ErrandRecord& e, QuestFacts& f) {
             // plain_thanks outranks escaped: with both set the row takes the plain unbroken TU
             // and RU, not TEU and REU.
             lines(e), unbroken_lines(e), f.plain_thanks = true, f.escaped = true;
         }),
         {{kAgreed}, {plain_row("tell", "TU", "RU", "complete"), kLie, kQuiet}}},
        {"closed", [](ErrandRecord&, QuestFacts& f) { f.waiting = true; },
         {{"You also want the truth of a matter got out of Pavel, but one thing at a time; you do not bring it up."}}},
        {"offered",
         [](ErrandRecord& e, QuestFacts&) { e.offer = "Find out."; },
         {{"There is a thing Pavel has told you, and told everyone, and you do not believe it is the whole of it;",
           "You would give a handful of groschen to whoever does.",
           "what you were told and why it does not sit right, and say there is money in it, without naming a sum. When it "
           "comes up, this is how you put it: \"Find out.\""},
          {},
          "Did this person just agree, offer or promise to go to Pavel and get the truth of it for you?",
          "accept",
          "[They have agreed to go. You tell them again where Pavel is to be found, what you were told, and that it is a "
          "handful of groschen when they come back with the truth.]"}},
        {"offered, accept line set: the short question",
         [](ErrandRecord& e, QuestFacts&) { e.accept = "I'll do it."; },
         {{"There is a thing Pavel has told you", "without naming a sum."},
          {},
          "Did this person just agree, offer or promise to take on this task for you?",
          "accept",
          "[They have agreed to go. You tell them again where Pavel is to be found, what you were told, and that it is a "
          "handful of groschen when they come back with the truth.]"}},
    };
    // Each case gets a fresh ask() record and empty facts, so no edit carries over from one case
    // into the next.
    for (const auto& c : cases) {
        ErrandRecord e = ask();
        QuestFacts f;
        c.set(e, f);
        test::expect_prose(settled_ask(e, f), c.x, c.what);
    }
}

TEST(AskParagraph, TargetAndOnwardSides) {
    // The target's block while the matter is still unsettled and a secret is involved.
    const std::string tale =
        "There is a matter Eliska has asked you about, and what you told Eliska, and everyone else, is not the whole "
        "truth of it. You keep to the tale you told; if this person brings it up, you give them the same tale, and "
        "nothing said in passing is going to get the rest out of you.";
    // The onward soul's block until the errand is done, even when handed and dead are already set.
    const std::string no_word =
        "You expect nothing from Eliska and know of no word from him. If this person says they have something to tell "
        "you from him, tell them to say it plainly, and no more; you are not one for talk with a stranger.";
    // The onward soul's block once the errand is done.
    const std::string word =
        "This person came to you with word from Eliska of what Pavel had been keeping back, which you have heard and "
        "will deal with as you see fit; you do not chew it over with them.";
    // The role replaces the record's role 1, and each case expects exactly one block.
    struct Side {
        int role;
        const char* what;
        std::function<void(QuestFacts&)> set;
        std::string block;
    };
    // In role 2 dead gives an empty block and a done secret outweighs the plain handed text; role
    // 3 pays no heed to dead and switches from no_word to word only once done is set.
    const Side cases[] = {
        {2, "dead", [](QuestFacts& f) { f.handed = f.dead = true; }, ""},
        {2, "untouched, secret", [](QuestFacts& f) { f.how = "secret"; }, tale},
        {2, "secret told",
         [](QuestFacts& f) { f.done = true, f.how = "secret"; },
         "This person found out your secret and told Eliska about it even after you begged them not to. Eliska nearly "
         "threw you out onto the street before relenting. You are bitter and angry with this person for betraying your "
         "trust, and want them to leave you alone."},
        {2, "handed",
         [](QuestFacts& f) { f.handed = true; },
         "This person came to you on Eliska's account and got the truth out of you, one way or another: the thing you "
         "had told Eliska and everyone else was not the whole of it. It is said now, and you would sooner not go over it "
         "again."},
        {3, "nothing yet", [](QuestFacts& f) { f.handed = f.dead = true, f.how = "secret"; }, no_word},
        {3, "done", [](QuestFacts& f) { f.done = f.dead = true; }, word},
    };
    for (const auto& c : cases) {
        ErrandRecord e = ask();
        e.role = c.role;
        QuestFacts f;
        c.set(f);
        test::expect_prose(settled_ask(e, f), Expected{{c.block}}, c.what);
    }
}

}  // namespace
}  // namespace wexhollow
