// The work between two looks at the game's log: sheets read in, opening
// lines and row replies guessed ahead, each call giving way at the next piece
// once a line reaches the game's log (asked of the real log follower).
#include "engine/world/chat_messages.hpp"
#include "session_fixture.hpp"

namespace wexhollow {
namespace {

using test::plain_persona;
using test::ScriptedReply;

// The stop predicate asks the real log follower for new lines. A line the test appends during a
// model call makes that call give way at its next piece.
class Speculating : public test::SessionTest {
protected:
    // The game loop's test: new events in the log.
    StopPredicate stop = [this] { return mod.follower().collect(); };

    // Returns true when the pass gave way or left work still to do. A pass that finished
    // everything returns false.
    bool speculate() { return s().speculate(stop); }
    // The game writes a line just before the model hands on its piece-th piece.
    void log_line_before_piece(int piece, const std::string& line) {
        // n is captured by value in a mutable lambda, so it counts calls across pieces. The line
        // is appended just before the piece-th piece, and stop sees it there.
        llm.before_piece = [this, piece, line, n = 0]() mutable {
            if (++n == piece) mod.append(line);
        };
    }
    // The token count goes into the reply's timing. The logs quote it, as in "4 tokens".
    void reply(std::vector<std::string> pieces, int32_t tokens) {
        ScriptedReply r{std::move(pieces), "", Timing{}};
        r.timing.reply_tokens = tokens;
        llm.replies.push_back(std::move(r));
    }
    // A conversation with a warm sheet and no guesses of its own offer.
    void open_warm(const Persona& p) {
        // Marking the sheet warm and clearing the offer's own guesses leaves a conversation with
        // no background work until a test lays some.
        open_with(p);
        s().prefiller->mark_warm(s().persona);
        s().guesses.clear();
    }
    // A guess under the "about" key whose line and said text are the same, with no reply yet and
    // not ready.
    void lay_guess(const std::string& line) { s().guesses.push_back({"about", line, line, "", Timing{}, false}); }
    // 1500 ms makes a look count as lasting. AYoungLookLeavesTheModelToTheFold shows that 1499 ms
    // does not.
    void look_lasts() { mod.now += std::chrono::milliseconds(1500); }
    bool in_a_turn(const std::string& text) const {
        auto t = turns();
        return std::any_of(t.begin(), t.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    // Longer than 40 characters, so the log quotes only "Tell me about yourself, and about the
    // mi", its first 40.
    const std::string ask = "Tell me about yourself, and about the mill by the river.";
};

TEST_F(Speculating, AColdSheetIsReadInFirst) {
    Persona ada = plain_persona("Ada", "Good day.");
    open_with(ada);
    ASSERT_TRUE(s().has_background_work());
    // The line lands before the very first piece, so the read-in gives way at once and the sheet
    // stays cold.
    log_line_before_piece(1, "BRIDGE console the game needs the loop");
    llm.say("x");
    EXPECT_TRUE(speculate());
    EXPECT_FALSE(s().prefiller->is_warm(s().persona));
    mod.play();
    // Without clearing the hook, the retry would be stopped by the same line again.
    llm.before_piece = nullptr;
    llm.say("x");
    bool more = speculate();
    EXPECT_EQ(more, s().has_background_work());
    EXPECT_TRUE(logged("Ada's sheet is read in, with the greeting out"));
    EXPECT_TRUE(s().prefiller->is_warm(s().persona));
    // One call was stopped and one was finished. The finished one's system message is the persona
    // text, so a read-in sends the real sheet.
    ASSERT_EQ(llm.calls.size(), 2u);
    EXPECT_EQ(llm.calls[1].messages[0].content, persona_system_text(s().world, s().persona));
}

// A call the player waits on that reads the sheet (the judge, a reply, a
// greeting the model writes) is its read-in: nothing ahead reads it again.
TEST_F(Speculating, ThePlayersOwnCallsReadTheSheetIn) {
    // Each case opens a conversation and sends one typed line. It then checks whether a call the
    // player waits on came back, since that alone counts as the sheet's read-in.
    struct Case {
        const char* greeting;  // empty: the model writes it
        bool errand;           // the judge is asked
        bool judged, answered;  // whether each call comes back
        bool warm;
    };
    const Case cases[] = {
        {"Good day.", true, true, false, true},   // the judge alone
        {"Good day.", false, false, true, true},  // the reply alone
        {"", false, false, false, true},          // the greeting, then a failed reply
        {"Good day.", true, false, false, false},
    };
    for (const auto& c : cases) {
        Persona ada = plain_persona("Ada", c.greeting);
        if (c.errand) {
            ada.errand.quest_id = "q1";
            ada.errand.role = 1;
            ada.errand_brief.question = "Will they find the goat?";
        }
        // Forgetting starts every case with a cold sheet, whatever the earlier cases read in.
        s().prefiller->forget();
        if (!*c.greeting) llm.say("Well met.");
        open_with(ada);
        EXPECT_EQ(s().sheet_to_warm(), *c.greeting != 0) << c.greeting;
        // The judge is asked before the reply, so the scripted answers are queued in that order.
        if (c.errand) c.judged ? llm.say("NO") : llm.fail("down");
        c.answered ? llm.say("The mill is mine.") : llm.fail("down");
        mod.send("BRIDGE said Is the mill yours?");
        // The sheet counts as warm exactly when the judge or the reply came back. In the last case
        // both fail, so it is still to be warmed.
        EXPECT_EQ(s().sheet_to_warm(), !c.warm) << c.greeting << c.errand << c.judged << c.answered;
        // Every scripted reply was used, so no case consumed more or fewer calls than it set up.
        EXPECT_TRUE(llm.replies.empty());
        mod.send("BRIDGE left");
    }
}

TEST_F(Speculating, AGuessIsMadeFromTheHistoryAndSaidAtOnceWhenItsRowIsPicked) {
    open_warm(plain_persona("Ada", "Good day."));
    lay_guess(ask);
    reply({"I keep ", "the mill."}, 4);
    EXPECT_FALSE(speculate());
    ASSERT_EQ(llm.calls.size(), 1u);
    // The guess is asked with the messages the real turn would build from the same history and
    // line, which is what lets its reply stand in for the turn's.
    EXPECT_EQ(llm.calls[0].messages, build_messages(s().world, s().persona, s().history, ask));
    EXPECT_TRUE(s().guesses[0].ready);
    EXPECT_EQ(s().guesses[0].reply, "I keep the mill.");
    EXPECT_TRUE(logged("guessed the reply to \"Tell me about yourself, and about the mi\" ahead, 4 tokens"));
    // Saying the guessed line makes no second call. The ready reply goes straight into a turn.
    mod.send("BRIDGE said " + ask);
    EXPECT_EQ(llm.calls.size(), 1u);
    EXPECT_TRUE(in_a_turn("I keep the mill.")) << mod.transcript();
}

TEST_F(Speculating, AnInterruptedGuessStartsOverAndOneCutByThePickIsNotUsed) {
    open_warm(plain_persona("Ada", "Good day."));
    lay_guess(ask);
    log_line_before_piece(2, "BRIDGE console elsewhere");
    reply({"Half ", "a guess"}, 2);
    // The line at piece 2 stops the guess. It is left not ready and is remade whole on the next
    // pass.
    EXPECT_TRUE(speculate());
    EXPECT_FALSE(s().guesses[0].ready);
    mod.play();
    llm.before_piece = nullptr;
    reply({"A whole ", "guess."}, 3);
    EXPECT_FALSE(speculate());
    EXPECT_EQ(s().guesses[0].reply, "A whole guess.");

    // The pick arrives while the guess is being made: the turn asks the model itself.
    s().guesses[0] = {"about", ask, ask, "", Timing{}, false};
    // The said line for the guessed row reaches the log mid-guess, so the guess is cut by the pick
    // itself.
    log_line_before_piece(1, "BRIDGE said " + ask);
    reply({"Never ", "said"}, 2);
    EXPECT_TRUE(speculate());
    llm.before_piece = nullptr;
    llm.say("Generated in the turn.");
    mod.play();
    // Four calls: the stopped guess, the whole guess, the guess cut by the pick, and the turn's
    // own call. The cut text "Never" is never used.
    EXPECT_EQ(llm.calls.size(), 4u);
    EXPECT_TRUE(in_a_turn("Generated in the turn.")) << mod.transcript();
    EXPECT_EQ(mod.transcript().find("Never"), std::string::npos);
    EXPECT_FALSE(logged_part("was guessed ahead"));
}

TEST_F(Speculating, AModelErrorDropsEveryGuessOfTheOffer) {
    open_warm(plain_persona("Ada", "Good day."));
    lay_guess(ask);
    lay_guess("And your wife?");
    // The failed call had already sent a partial piece. Still, the whole offer's guesses go, and
    // the error is shown to the player with "!!".
    llm.fail("connection refused", {"Part"});
    EXPECT_FALSE(speculate());
    EXPECT_TRUE(logged("the model could not be reached for a guess: connection refused"));
    EXPECT_NE(mod.transcript().find("!! connection refused"), std::string::npos);
    EXPECT_TRUE(s().guesses.empty());
}

TEST_F(Speculating, NothingRunsWhileTheEarListens) {
    open_with(plain_persona("Ada", "Good day."));
    lay_guess(ask);
    // While listening, background work is off even with a guess laid.
    s().listening = true;
    EXPECT_FALSE(s().has_background_work());
}

TEST_F(Speculating, WithGuessingOffALookOnlyWritesRowsAndKeepsTheGreetingLines) {
    std::vector<std::string> made;
    s().hooks.make_ahead = [&](std::string_view text, std::string_view) { made.emplace_back(text); };
    // With guessing off, a look writes the opening rows ahead but starts no opening line.
    s().guessing = false;
    personas["npc_a"] = plain_persona("Ada", "Good day.\n\nFine weather.");
    personas["npc_b"] = plain_persona("Bert");
    mod.send("BRIDGE look npc=npc_a");
    EXPECT_FALSE(s().opening_ahead.has_value());
    EXPECT_NE(mod.transcript().find("written ahead"), std::string::npos) << mod.transcript();
    look_lasts();
    EXPECT_FALSE(speculate());
    // The written greeting is split at its blank line. Each paragraph goes through make_ahead
    // without a model call.
    EXPECT_EQ(made, (std::vector<std::string>{"Good day.", "Fine weather."}));
    // Bert has no written greeting, so his look leaves nothing to make and calls no model.
    mod.send("BRIDGE look npc=npc_b");
    EXPECT_FALSE(s().opening_ahead.has_value());
    EXPECT_FALSE(s().has_background_work());
    EXPECT_TRUE(llm.calls.empty());
}

TEST_F(Speculating, AYoungLookLeavesTheModelToTheFold) {
    personas["npc_a"] = plain_persona("Ada");
    mod.send("BRIDGE look npc=npc_a");
    ASSERT_TRUE(s().opening_ahead.has_value());
    // A queued fold, for a soul other than the one looked at.
    s().fold_job = FoldJob{"npc_z", "Zed", 3, 4, {{"system", "fold"}, {"user", "these"}}, 0};
    // One millisecond short of lasting, the look has no claim yet, so the fold gets the model with
    // its 256-token reply.
    mod.now += std::chrono::milliseconds(1499);
    llm.say("Henry came to you and asked about the mill.");
    EXPECT_FALSE(speculate());
    ASSERT_EQ(llm.calls.size(), 1u);
    EXPECT_EQ(llm.calls[0].messages[0].content, "fold");
    EXPECT_EQ(llm.calls[0].options.reply_tokens, 256);
    EXPECT_EQ(s().opening_ahead->taken_up, 0);
}

TEST_F(Speculating, ALastingLookMakesTheWrittenGreetingAheadThenReadsTheSheet) {
    std::vector<std::pair<std::string, std::string>> made;
    s().hooks.make_ahead = [&](std::string_view text, std::string_view voice) { made.emplace_back(text, voice); };
    personas["npc_a"] = plain_persona("Ada", "Good day.\n\nFine weather.");
    mod.send("BRIDGE look npc=npc_a");
    ASSERT_TRUE(s().opening_ahead.has_value());
    // A written greeting leaves only the sheet for the model, so the opening is marked sheet_only.
    ASSERT_TRUE(s().opening_ahead->sheet_only);
    look_lasts();
    // The first pass makes the greeting's paragraphs, in Ada's voice, without the model and
    // reports more to do. The second pass reads the sheet in.
    EXPECT_TRUE(speculate());
    EXPECT_EQ(made, (std::vector<std::pair<std::string, std::string>>{{"Good day.", "v_Ada"}, {"Fine weather.", "v_Ada"}}));
    EXPECT_TRUE(logged("the look at npc_a has lasted, so their greeting is being made ahead"));
    EXPECT_TRUE(llm.calls.empty());
    llm.say("x");
    EXPECT_FALSE(speculate());
    EXPECT_TRUE(logged("Ada's sheet is read in"));
    EXPECT_TRUE(s().opening_ahead->done);
    EXPECT_EQ(s().opening_ahead->taken_up, 1);
    EXPECT_FALSE(s().has_background_work());
}

TEST_F(Speculating, AnOpeningLineMadeAheadIsSaidWithoutAModelCall) {
    personas["npc_a"] = plain_persona("Ada");
    mod.send("BRIDGE look npc=npc_a");
    look_lasts();
    log_line_before_piece(2, "BRIDGE console elsewhere");
    reply({"Well ", "met, ", "half"}, 3);
    EXPECT_TRUE(speculate());
    // The line at piece 2 stops the opening once, and stopped counts it.
    EXPECT_EQ(s().opening_ahead->stopped, 1);
    EXPECT_FALSE(s().opening_ahead->done);
    mod.play();
    llm.before_piece = nullptr;
    reply({"Well ", "met, stranger."}, 4);
    EXPECT_FALSE(speculate());
    ASSERT_EQ(llm.calls.size(), 2u);
    // The opening is asked with an empty history and no player line, as the begin itself would
    // ask.
    EXPECT_EQ(llm.calls[1].messages, build_messages(s().world, s().opening_ahead->persona, {}, ""));
    EXPECT_EQ(s().opening_ahead->greeting, "Well met, stranger.");
    EXPECT_EQ(s().opening_ahead->taken_up, 2);
    EXPECT_TRUE(logged("guessed Ada's opening line ahead, 4 tokens"));
    EXPECT_TRUE(s().prefiller->is_warm(personas["npc_a"]));
    // The begin finds the opening made ahead and says it. The call count stays at two.
    mod.send("BRIDGE begin npc=npc_a");
    EXPECT_EQ(llm.calls.size(), 2u);
    ASSERT_FALSE(turns().empty());
    EXPECT_NE(turns()[0].find("Well met, stranger."), std::string::npos) << mod.transcript();
}

// An opening line the model writes, at the begin or ahead in place of the
// written one, takes as many turn files as it has updates: a look writes no
// rows ahead of it, and the rows follow its last turn file once.
TEST_F(Speculating, TheRowsFollowAGreetingTheModelWrites) {
    struct Case {
        const char* greeting;
        bool exact;
        bool guessed_at_the_look;
    };
    // Three cases: a model-written greeting made at the begin, one guessed at a lasting look, and
    // a written greeting the model rewrites at the look because it is not exact.
    for (const auto& c : {Case{"", false, false}, Case{"", false, true}, Case{"Good day.", false, true}}) {
        // Clearing the lines lets turns() see only this case's turn files.
        mod.lines.clear();
        Persona havel = plain_persona("Havel", c.greeting);
        havel.greeting_exact = c.exact;
        personas["npc_h"] = havel;
        // Dropping kept guesses makes each case's look start without a line saved for Havel by the
        // previous case.
        s().kept_guesses.clear();
        mod.send("BRIDGE look npc=npc_h");
        EXPECT_FALSE(logged_part("opening rows written ahead")) << mod.transcript();
        if (c.guessed_at_the_look) {
            look_lasts();
            llm.say("Good day, young traveler.");
            EXPECT_FALSE(speculate());
        } else {
            // The game shows each turn file as it comes.
            llm.before_piece = [this] {
                // Each piece advances the clock 150 ms and reads the turn files, as the game does
                // while a reply streams.
                mod.now += std::chrono::milliseconds(150);
                mod.read_turns();
            };
            llm.say("Good day, young traveler.", 5);
        }
        mod.send("BRIDGE begin npc=npc_h");
        llm.before_piece = nullptr;
        std::vector<std::string> t = turns();
        ASSERT_GE(t.size(), 2u) << mod.transcript();
        // The i + 2 bound keeps the last two files out of the loop. Every earlier file must be a
        // partial "@more" update of the greeting.
        for (size_t i = 0; i + 2 < t.size(); ++i) EXPECT_NE(t[i].find(": @more Good"), std::string::npos) << t[i];
        EXPECT_NE(t[t.size() - 2].find("Good day, young traveler."), std::string::npos) << mod.transcript();
        EXPECT_EQ(t[t.size() - 2].find("@more"), std::string::npos) << mod.transcript();
        EXPECT_NE(t.back().find("@rows"), std::string::npos) << mod.transcript();
        // Only a greeting written at the begin streams into more than two files. A guessed one
        // arrives whole, then its rows.
        EXPECT_EQ(t.size() > 2, !c.guessed_at_the_look) << mod.transcript();
        mod.send("BRIDGE left");
    }
}

TEST_F(Speculating, ALineMadeForAIsKeptWhileThePlayerLooksAtB) {
    personas["npc_a"] = plain_persona("Ada");
    personas["npc_b"] = plain_persona("Bert");
    mod.send("BRIDGE look npc=npc_a");
    look_lasts();
    llm.say("Ada's line.");
    EXPECT_FALSE(speculate());
    // Looking at B moves A's finished line into kept_guesses, and the look's opening work now
    // belongs to B.
    mod.send("BRIDGE look npc=npc_b");
    ASSERT_EQ(s().kept_guesses.size(), 1u);
    EXPECT_EQ(s().opening_ahead->soul, "npc_b");
    // Returning to A takes the kept line back as done, without a model call.
    mod.send("BRIDGE look npc=npc_a");
    EXPECT_TRUE(logged("looked at Ada (npc_a), a first meeting; their opening line was guessed on an earlier look, "
                       "and is kept"));
    ASSERT_TRUE(s().opening_ahead.has_value());
    EXPECT_TRUE(s().opening_ahead->done);
    EXPECT_EQ(s().opening_ahead->greeting, "Ada's line.");
    EXPECT_TRUE(s().kept_guesses.empty());
}

// Work ahead tells the model so, to be computed in pieces that a give-way
// keeps; the calls the player waits on do not.
TEST_F(Speculating, WorkAheadIsAskedForAsSuchAndWhatThePlayerWaitsOnIsNot) {
    personas["npc_a"] = plain_persona("Ada");
    personas["npc_b"] = plain_persona("Bert");
    s().guessing = true;
    mod.send("BRIDGE look npc=npc_a");
    look_lasts();
    llm.say("Ada's line.");
    EXPECT_FALSE(speculate());
    llm.say("Bert's greeting.");
    mod.send("BRIDGE begin npc=npc_b");
    // Forgetting forces the sheet read-in to run again, so the calls include a background read-in
    // after the player's greeting.
    s().prefiller->forget();  // the greeting read the sheet in; as if pushed out since
    llm.say("x");
    speculate();
    EXPECT_TRUE(logged("Bert's sheet is read in, with the greeting out"));
    s().guesses.clear();
    lay_guess(ask);
    llm.say("A guess.");
    speculate();
    llm.say("An answer.");
    mod.send("BRIDGE said Where is the ford?");
    struct Call {
        const char* what;
        bool background;
    };
    // The order of the model calls made above. Only the greeting at the begin and the reply to the
    // typed line are calls the player waits on.
    const Call expected[] = {{"the opening line guessed on a look", true},
                             {"the greeting made at the begin", false},
                             {"the sheet read in", true},
                             {"the reply guessed", true},
                             {"the reply to the typed line", false}};
    ASSERT_EQ(llm.calls.size(), std::size(expected)) << mod.transcript();
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(llm.calls[i].options.background, expected[i].background) << expected[i].what;
}

TEST_F(Speculating, ASheetTheModelCannotReadEndsThatPieceOfWork) {
    // In a conversation: not tried again until the next one opens.
    s().guessing = false;
    open_with(plain_persona("Ada", "Good day."));
    // The sheet read-in fails. The conversation drops that work, and a second pass makes no call.
    llm.fail("the server is down");
    EXPECT_FALSE(speculate());
    EXPECT_TRUE(logged("the model could not be reached for a guess: the server is down"));
    EXPECT_FALSE(s().has_background_work());
    EXPECT_FALSE(speculate());
    EXPECT_EQ(llm.calls.size(), 1u);
    mod.send("BRIDGE left");
    mod.send("BRIDGE begin npc=npc_a");
    // A new begin puts the sheet back among the work to do.
    EXPECT_TRUE(s().has_background_work());

    // In a look: the look's work is dropped.
    mod.send("BRIDGE left");
    s().guessing = true;
    personas["npc_b"] = plain_persona("Bert", "Hello.");
    mod.send("BRIDGE look npc=npc_b");
    ASSERT_TRUE(s().opening_ahead.has_value());
    look_lasts();
    llm.fail("still down");
    EXPECT_FALSE(speculate());
    EXPECT_TRUE(logged("the model could not be reached for a guess: still down"));
    // A failure during a look drops the look's opening entirely, not just the sheet.
    EXPECT_FALSE(s().opening_ahead.has_value());
}

}  // namespace
}  // namespace wexhollow
