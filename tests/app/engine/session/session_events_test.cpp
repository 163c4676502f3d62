// The events of the game's log and the course of a conversation.
#include "engine/bridge/mod_files.hpp"
#include "session_fixture.hpp"

namespace wexhollow {
namespace {

using test::plain_persona;

class SessionEvents : public test::SessionTest {};

// Ada asks the player to find her goat; the mod may open on the offer.
Persona goat_offer() {
    // Ada's persona carries errand q1 with role 1, a greeting for the offer, and the scripted
    // offer, accept and refuse rows.
    Persona p = plain_persona("Ada", "Good day.");
    p.errand.quest_id = "q1";
    p.errand.role = 1;
    p.errand.name = "the lost goat";
    p.errand.greet_offer = "You there!";
    p.scripted.offer = "Find my goat.";
    p.scripted.accept_row = "I'll find it.";
    p.scripted.no_row = "No.";
    p.scripted.about = "I keep goats.";
    p.errand_brief.question = "Will they find the goat?";
    return p;
}

TEST_F(SessionEvents, ASaidLineWhileIdleReachesNobody) {
    // With no conversation open, a typed line is only logged and never reaches the model.
    mod.send("BRIDGE said hello there");
    EXPECT_TRUE(logged("the player typed \"hello there\" but nobody is listening"));
    EXPECT_TRUE(llm.calls.empty());
}

TEST_F(SessionEvents, PickedLeaveChangesNothingAndSayClearsTheKey) {
    open_with(plain_persona("Ada", "Good day."));
    // Picking a row records its key. Picking "leave" keeps the key, and picking "say" clears it.
    mod.send("BRIDGE picked 1 about");
    EXPECT_EQ(s().pending_row_key, "about");
    EXPECT_TRUE(logged("the player picked row 1 (about): "));
    mod.send("BRIDGE picked 4 leave");
    EXPECT_EQ(s().pending_row_key, "about");
    mod.send("BRIDGE picked 4 say");
    EXPECT_EQ(s().pending_row_key, "");
}

TEST_F(SessionEvents, AMemoryEndShortOfThePromiseStillCompletesTheRecord) {
    // The state line promises three memories of npc_a. The npc_b lines are ignored, and the end
    // marks the record complete with the one memory that came.
    mod.send("BRIDGE state npc=npc_a met=2 entries=3");
    mod.send("BRIDGE memory npc=npc_a 1/3 k=p t=1 s=Hello");
    mod.send("BRIDGE memory npc=npc_b 1/3 k=p t=1 s=Other");
    mod.send("BRIDGE memory npc=npc_a end");
    EXPECT_TRUE(logged("the save promised 3 memories of npc_a and sent 1"));
    EXPECT_TRUE(s().soul_record.memory_complete);
    ASSERT_EQ(s().soul_record.memories.size(), 1u);
    // The known list drops the repeated "smith", and npc_b's list is ignored.
    mod.send("BRIDGE known npc=npc_a smith baker smith");
    mod.send("BRIDGE known npc=npc_b miller");
    EXPECT_EQ(s().soul_record.known, (std::vector<std::string>{"smith", "baker"}));
}

TEST_F(SessionEvents, WorkMadeAheadIsKeptTakenOrDropped) {
    Persona ada = plain_persona("Ada", "Good day.");
    personas["npc_a"] = ada;
    personas["npc_b"] = plain_persona("Bert", "Hello.");
    struct Case {
        std::string begin_soul;
        std::string ahead_sheet;  // empty: Ada's own
        bool done;
        std::string expected_log;
        size_t kept;
        size_t calls;
    };
    // A begin for another soul keeps the guess, and so does a guess made for an older sheet. A
    // finished guess for the same soul and sheet is said at once. An unfinished one is dropped in
    // favour of the written greeting, and the log reports its taken_up and stopped counts.
    const Case cases[] = {
        {"npc_b", "", true, "the opening line guessed for Ada is not wanted, and is kept for a later look", 1, 0},
        {"npc_a", "an older sheet", true, "the opening line guessed for Ada no longer fits, and is kept for a later look", 1, 0},
        {"npc_a", "", true, "their opening line was guessed while the player looked at them, and is said at once", 0, 0},
        {"npc_a", "", false,
         "their opening line was still being guessed when the player pressed, so the written line is said and the "
         "guess dropped (taken up 2 times, stopped 1)",
         0, 0},
    };
    for (const auto& c : cases) {
        // Each case starts with no kept guesses and no open conversation.
        s().kept_guesses.clear();
        s().end_conversation();
        LookAhead ahead;
        ahead.soul = "npc_a";
        ahead.persona = ada;
        if (!c.ahead_sheet.empty()) ahead.persona.sheet = c.ahead_sheet;
        ahead.greeting = "Well met, guessed.";
        ahead.done = c.done;
        ahead.taken_up = 2;
        ahead.stopped = 1;
        s().opening_ahead = ahead;
        size_t calls = llm.calls.size();
        mod.send("BRIDGE begin npc=" + c.begin_soul);
        EXPECT_TRUE(logged(c.expected_log)) << c.expected_log;
        EXPECT_EQ(s().kept_guesses.size(), c.kept) << c.expected_log;
        EXPECT_EQ(llm.calls.size() - calls, c.calls) << c.expected_log;
        // Whatever the case, a begin leaves no opening_ahead behind.
        EXPECT_FALSE(s().opening_ahead.has_value());
    }
    // At least one case said the guessed greeting in place of Ada's written one.
    EXPECT_NE(mod.transcript().find("Well met, guessed."), std::string::npos);
}

TEST_F(SessionEvents, AGuardAskedToFindSomeoneOpensWithTheNameSlot) {
    personas["guard"] = plain_persona("Guard", "Move along.");
    mod.send("BRIDGE begin npc=guard mode=guard_find loc=location_rattay");
    auto t = turns();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0], "turn 1: Who are you looking for?");
    // 13 is the byte length of "(Type a name)", and the same byte prefix appears on each row label
    // below.
    EXPECT_EQ(t[1], "turn 2: @saylabel 13:(Type a name) @rows 0");
    EXPECT_TRUE(s().asking_guard);
    EXPECT_TRUE(logged("offered the guard's name-lookup slot (voice or type)"));
    // Without a director the name line only turns the question off.
    llm.say("Ah, him. Down by the mill.");
    mod.send("BRIDGE said Jan the smith");
    EXPECT_FALSE(s().asking_guard);
}

TEST_F(SessionEvents, ALeadOpensOnTheWrittenOfferWithItsAcceptingRowsFirst) {
    personas["npc_a"] = goat_offer();
    mod.send("BRIDGE begin npc=npc_a lead=q1");
    auto t = turns();
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t[0], "turn 1: @beat You there!");
    EXPECT_EQ(t[1], "turn 2: Find my goat.");
    EXPECT_TRUE(t[2].starts_with("turn 3: @opt 1 accept 13:I'll find it. @opt 2 offer_no 3:No. @rows 2 closed")) << t[2];
    EXPECT_TRUE(logged("the mod opened this conversation for the lost goat to be offered, so the opening line is the "
                       "offer, with its accepting rows first"));
    // The offer is recorded among the recent replies under the item "quest:q1".
    EXPECT_EQ(s().recent_replies.back().item, "quest:q1");
}

// The rows written ahead at a look stand after the greeting looked at. A begin
// that says another greeting, longer, shorter or closing, leaves no rows file
// where the game would read it among that greeting's files or after it; the
// game here reads each file the moment it is written.
TEST_F(SessionEvents, TheRowsWrittenAheadComeOnlyAfterTheGreetingTheyWereWrittenFor) {
    personas["ada"] = plain_persona("Ada", "Good day.");
    personas["ada2"] = plain_persona("Ada", "Good day.\n\nFine weather.");
    personas["bert"] = plain_persona("Bert", "Hello.");
    personas["guard"] = plain_persona("Guard", "Move along.\n\nKeep your nose clean.");
    personas["havel"] = plain_persona("Havel");
    personas["goat"] = goat_offer();
    Persona found = plain_persona("Jana", "You found it!");
    found.errand.quest_id = "q1";
    found.errand.role = 1;
    found.errand.thanks_onward = "Thank you, Henry.";
    found.errand_brief.visit_greeting = found.greeting;
    found.errand_brief.opening_commands = {"complete"};
    personas["found"] = found;
    Persona next = plain_persona("Jana");
    next.errand.quest_id = "q2";
    next.errand.role = 1;
    next.scripted.offer = "Now my cat is gone.";
    next.scripted.accept_row = "I'll look.";
    next.errand_brief.question = "Will they find the cat?";
    Persona wed = plain_persona("Dora", "Henry! He came.");
    wed.errand_brief.visit_greeting = wed.greeting;
    wed.errand_brief.homecoming = true;
    personas["wed"] = wed;
    // Once her errand is done, Jana has the next one to ask.
    s().find_persona = [&](std::string_view soul, const Approach&, std::string_view, const SoulRecord& record) {
        if (soul == "found" && !record.quest_states.empty()) return std::optional<Persona>(next);
        auto it = personas.find(std::string(soul));
        return it == personas.end() ? std::nullopt : std::optional<Persona>(it->second);
    };
    // More than one file read at a write: a file stood ahead of it.
    bool read_ahead = false;
    // Every write triggers a read of all turn files. If more than one new file appears at a single
    // write, a file had been written ahead of it.
    s().hooks.turn_written = [&] {
        size_t before = turns().size();
        mod.read_turns();
        if (turns().size() > before + 1) read_ahead = true;
    };
    llm.before_piece = [this] { mod.now += std::chrono::milliseconds(150); };

    // Each case looks at one or more souls, begins a conversation, and checks where the rows file
    // landed.
    struct Case {
        const char* what;
        std::vector<const char*> looks;
        const char* begin;
        const char* last_words;  // of the opening line's last turn file
        bool rows;               // a menu follows it
        bool ready;              // the menu stood ready when the greeting came
    };
    const Case cases[] = {
        {"the greeting looked at", {"ada"}, "npc=ada", "Good day.", true, true},
        {"someone else's greeting", {"ada2"}, "npc=bert", "Hello.", true, false},
        {"a shorter greeting looked at last", {"ada2", "ada"}, "npc=ada", "Good day.", true, true},
        {"the guard's question", {"guard"}, "npc=guard mode=guard_find", "Who are you looking for?", true, false},
        {"the quest's offer", {"goat"}, "npc=goat lead=q1", "Find my goat.", true, false},
        {"the thanks and the next offer", {"found"}, "npc=found", "Now my cat is gone.", true, false},
        {"a visit that closes on its greeting", {"wed"}, "npc=wed", "Henry! He came.", false, false},
        {"a greeting the model writes", {"ada"}, "npc=havel", "Good day, young traveler.", true, false},
    };
    for (const auto& c : cases) {
        mod.lines.clear();
        for (const char* soul : c.looks) mod.send(std::string("BRIDGE look npc=") + soul);
        read_ahead = false;
        // This reply, in 5-byte pieces, is used only where no greeting is written, as for Havel.
        // Leftover replies are cleared after each case.
        llm.say("Good day, young traveler.", 5);
        mod.send(std::string("BRIDGE begin ") + c.begin);
        std::vector<std::string> t = turns();
        ASSERT_FALSE(t.empty()) << c.what;
        size_t menus =
            std::count_if(t.begin(), t.end(), [](const std::string& l) { return l.find("@rows") != std::string::npos; });
        EXPECT_EQ(menus, c.rows ? 1u : 0u) << c.what << "\n" << mod.transcript();
        if (c.rows) {
            EXPECT_NE(t.back().find("@rows"), std::string::npos) << c.what << "\n" << mod.transcript();
        }
        // The last spoken line is the file before the rows, or the last file when no menu follows.
        const std::string& said = t[t.size() - (c.rows ? 2 : 1)];
        EXPECT_NE(said.find(c.last_words), std::string::npos) << c.what << "\n" << mod.transcript();
        EXPECT_EQ(read_ahead, c.ready) << c.what << "\n" << mod.transcript();
        // Once the mod has read them, no turn file remains up to four numbers past the next one,
        // so no rows file written ahead is left behind.
        for (int32_t n = 1; n <= s().next_turn_number() + 4; ++n)
            EXPECT_FALSE(std::filesystem::exists(mod.turn_path(n))) << c.what << ": turn " << n << " is left";
        mod.send("BRIDGE left");
        llm.replies.clear();
    }
}

TEST_F(SessionEvents, TwoLooksWithAnUnchangedSheetDoNotRestartTheWork) {
    personas["npc_a"] = plain_persona("Ada");
    // The second look, with an unchanged sheet, keeps the same LookAhead. The taken_up of 3 set
    // between the two looks therefore survives.
    mod.send("BRIDGE look npc=npc_a");
    ASSERT_TRUE(s().opening_ahead.has_value());
    s().opening_ahead->taken_up = 3;
    mod.send("BRIDGE look npc=npc_a");
    ASSERT_TRUE(s().opening_ahead.has_value());
    EXPECT_EQ(s().opening_ahead->taken_up, 3);
    EXPECT_TRUE(logged("looked at Ada (npc_a), a first meeting; nothing is written for them, so their opening line is "
                       "guessed ahead"));
}

TEST_F(SessionEvents, AResetMidConversationClosesItQuietlyAndCountsFromOne) {
    open_with(plain_persona("Ada", "Good day."));
    ASSERT_TRUE(s().open);
    ASSERT_GT(s().last_turn, 0);
    BridgeEvent reset;
    reset.kind = BridgeEvent::Kind::reset;
    // A reset closes the conversation without the usual "conversation over" line and zeroes all
    // four counters, so the next turn is 1 again.
    s().handle_event(reset);
    EXPECT_FALSE(s().open);
    EXPECT_FALSE(logged("conversation over"));
    EXPECT_EQ(s().last_turn + s().turns_played + s().hooks_seen + s().last_hook, 0);
    EXPECT_TRUE(logged("the game restarted, counting turns from one again"));
    EXPECT_EQ(s().next_turn_number(), 1);
}

TEST_F(SessionEvents, PlayedTurnsAndHookReportsRaiseTheCountersAndRemoveTheFiles) {
    // The files exist before the events, so their removal by the handler can be seen.
    ASSERT_TRUE(write_turn_file(mod.folders(), 5, "x"));
    ASSERT_TRUE(write_hook_file(mod.folders(), 3, "y"));
    BridgeEvent played;
    played.kind = BridgeEvent::Kind::played_turn;
    played.number = 5;
    s().handle_event(played);
    BridgeEvent ran;
    ran.kind = BridgeEvent::Kind::hook_ran;
    ran.number = 3;
    ran.text = "ran";
    s().handle_event(ran);
    EXPECT_EQ(s().turns_played, 5);
    EXPECT_EQ(s().last_turn, 5);
    EXPECT_EQ(s().hooks_seen, 3);
    EXPECT_EQ(s().last_hook, 3);
    EXPECT_FALSE(std::filesystem::exists(mod.turn_path(5)));
    EXPECT_FALSE(std::filesystem::exists(mod.hook_path(3)));
    EXPECT_TRUE(logged("said turn 5"));
    EXPECT_TRUE(logged("the game's hook 3 ran"));
    // A played turn numbered below the counter does not lower it.
    played.number = 2;
    s().handle_event(played);
    EXPECT_EQ(s().turns_played, 5);
}

TEST_F(SessionEvents, AStateMarkerEmptiesWhatTheSaveGave) {
    // These lines fill the soul record and the guard and nearby lists. "state loaded" then empties
    // them all, along with the turn journal.
    mod.send("BRIDGE state npc=npc_a met=2");
    mod.send("BRIDGE guard_present reset loc=town");
    mod.send("BRIDGE nearby reset npc=npc_a");
    s().turn_journal.push_back("@heard x");
    mod.send("BRIDGE state loaded");
    EXPECT_EQ(s().soul_record.npc, "");
    EXPECT_TRUE(s().turn_journal.empty());
    EXPECT_FALSE(s().guard_list.received);
    EXPECT_EQ(s().nearby_soul, "");
    EXPECT_TRUE(logged("the game's store loaded"));
}

TEST_F(SessionEvents, GuardAndNearbyListsReachThePresenceOfTheirBegin) {
    personas["npc_a"] = plain_persona("Ada", "Good day.");
    mod.send("BRIDGE guard_present reset loc=town");
    // g1 keeps all three coordinates. "g2@5" and "broken" are dropped, and g3's two coordinates
    // leave z at 0, so two guards remain.
    mod.send("BRIDGE guard_present add g1@10,20,3;g2@5;broken;g3@1.5,2.5");
    // The names of the "out" list lose their spaces, and the empty entries are dropped.
    mod.send("BRIDGE guard_present out  g4 ; ;g5");
    mod.send("BRIDGE nearby reset npc=npc_a");
    mod.send("BRIDGE nearby add npc=npc_a baker@7,8,9");
    // The begin at "town" moves both lists into the presence and takes x and y from "at=". The
    // lists themselves are then emptied.
    mod.send("BRIDGE begin npc=npc_a loc=town at=100.5,200.25");
    const Presence& p = s().presence;
    EXPECT_TRUE(p.received);
    ASSERT_EQ(p.guards.size(), 2u);
    EXPECT_DOUBLE_EQ(p.guards.at("g1").z, 3);
    EXPECT_DOUBLE_EQ(p.guards.at("g3").z, 0);
    EXPECT_EQ(p.guards_out, (std::set<std::string>{"g4", "g5"}));
    ASSERT_EQ(p.nearby.count("baker"), 1u);
    EXPECT_DOUBLE_EQ(p.x, 100.5);
    EXPECT_FALSE(s().guard_list.received);
    EXPECT_TRUE(s().nearby_list.empty());
    // A list of another place stays out.
    mod.send("BRIDGE left");
    // A guard list for another location is not taken into the presence when the begin is at
    // "town".
    mod.send("BRIDGE guard_present reset loc=elsewhere");
    mod.send("BRIDGE begin npc=npc_a loc=town");
    EXPECT_FALSE(s().presence.received);
}

// Each pass counts its calls and returns the fixed reply. ordinary_pass can throw, or can replace
// the query with rewrite before returning.
class FakeDirector : public ConversationDirector {
public:
    DirectorReply guard_name_pass(Session&, std::string_view, std::string&) override {
        ++guard_passes;
        return reply;
    }
    DirectorReply ordinary_pass(Session&, std::string_view, std::string& query) override {
        ++ordinary_passes;
        if (throws) throw std::runtime_error("no sidecar");
        if (!rewrite.empty()) query = rewrite;
        return reply;
    }
    std::optional<DirectorReply> where_pass(Session&, std::string_view, const DirectorReply&, bool, bool) override {
        ++where_passes;
        return where;
    }
    std::string key_terms(Session&) override { return terms; }
    DirectorReply reply;
    std::optional<DirectorReply> where;
    std::string rewrite;
    std::string terms = "Jan, Marta";
    bool throws = false;
    int guard_passes = 0, ordinary_passes = 0, where_passes = 0;
};

TEST_F(SessionEvents, TheTalkButtonWithoutAnEarFallsBackToTyping) {
    open_with(plain_persona("Ada", "Good day."));
    // With no ear_listen hook, listening fails but the button stays down. A SayDeaf hook is
    // written so the say slot takes typing, and "typed" then lets the button go.
    mod.send("BRIDGE say start");
    EXPECT_FALSE(s().listening);
    EXPECT_TRUE(s().talk_button_down);
    EXPECT_TRUE(logged("cannot listen: no ear; the say slot takes the keyboard"));
    auto h = hooks();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0], "hook 1: Wexhollow.SayDeaf()");
    mod.send("BRIDGE say start typed");
    EXPECT_FALSE(s().talk_button_down);
    EXPECT_TRUE(logged("the say row is live for typing"));
}

TEST_F(SessionEvents, TheTalkButtonWithAnEarGivesItTheContextAndTheDirectorsTerms) {
    FakeDirector director;
    std::vector<std::string> contexts, terms;
    // The hook returns the state it was asked for, so turning listening on succeeds. Every context
    // is recorded with an on or off prefix.
    s().hooks.ear_listen = [&](bool on, std::string_view context) {
        contexts.push_back((on ? "on: " : "off: ") + std::string(context));
        return on;
    };
    s().hooks.ear_key_terms = [&](std::string_view t) { terms.emplace_back(t); };
    s().director = &director;
    open_with(plain_persona("Ada", "Good day."));
    mod.send("BRIDGE say start");
    EXPECT_TRUE(s().listening);
    ASSERT_FALSE(contexts.empty());
    // The context starts from the persona's name and greeting, followed by further lines separated
    // by newlines. Stopping sends an empty context.
    EXPECT_EQ(contexts.back(), "on: Ada. Ada.\nGood day.\nI have a question.\nTell me about yourself.");
    EXPECT_EQ(terms, (std::vector<std::string>{"Jan, Marta"}));
    EXPECT_TRUE(logged("listening: the talk button is down"));
    mod.send("BRIDGE say stop -- let go");
    EXPECT_FALSE(s().listening);
    EXPECT_EQ(contexts.back(), "off: ");
    EXPECT_TRUE(logged("stopped listening: let go"));
}

TEST_F(SessionEvents, ALookMakesTheGreetingAheadOnlyWithAVoiceAndAWrittenLine) {
    personas["npc_a"] = plain_persona("Ada", "Good day.\n\nFine weather.");
    personas["npc_b"] = plain_persona("Bert");
    // A look makes no greeting ahead when there is no make_ahead hook, nor for Bert, who has no
    // written greeting. With both present, Ada's greeting is split at the blank line, and the
    // voice is named "v_Ada".
    mod.send("BRIDGE look npc=npc_a");
    EXPECT_FALSE(s().greeting_lines.has_value());
    s().hooks.make_ahead = [](std::string_view, std::string_view) {};
    mod.send("BRIDGE look npc=npc_b");
    EXPECT_FALSE(s().greeting_lines.has_value());
    mod.send("BRIDGE look npc=npc_a");
    ASSERT_TRUE(s().greeting_lines.has_value());
    EXPECT_EQ(s().greeting_lines->paragraphs, (std::vector<std::string>{"Good day.", "Fine weather."}));
    EXPECT_EQ(s().greeting_lines->voice, "v_Ada");
}

TEST_F(SessionEvents, KeptOpeningLinesHoldAHundredAndNeverTwoOfOneSoulAndSheet) {
    // Keeping 101 guesses leaves 100, since the oldest, soul_0, is dropped. Keeping soul_50 again
    // with the same sheet replaces the old entry and moves it to the back.
    for (int i = 0; i < 101; ++i) {
        LookAhead a;
        a.soul = "soul_" + std::to_string(i);
        a.persona.sheet = "sheet";
        s().keep_guess(a);
    }
    ASSERT_EQ(s().kept_guesses.size(), 100u);
    EXPECT_EQ(s().kept_guesses.front().soul, "soul_1");
    LookAhead again;
    again.soul = "soul_50";
    again.persona.sheet = "sheet";
    again.greeting = "new";
    s().keep_guess(again);
    EXPECT_EQ(s().kept_guesses.size(), 100u);
    EXPECT_EQ(s().kept_guesses.back().greeting, "new");
    EXPECT_EQ(std::count_if(s().kept_guesses.begin(), s().kept_guesses.end(),
                            [](const LookAhead& k) { return k.soul == "soul_50"; }),
              1);
}

TEST_F(SessionEvents, AnEndedConversationSaysSoAndForgetsTheSavesRecord) {
    open_with(plain_persona("Ada", "Good day."));
    mod.send("BRIDGE state npc=npc_a met=3");
    // Leaving ends the conversation, forgets the save's record and leaves no fold job.
    mod.send("BRIDGE left");
    EXPECT_TRUE(logged("conversation over"));
    EXPECT_FALSE(s().open);
    EXPECT_EQ(s().soul_record.npc, "");
    EXPECT_FALSE(s().fold_job.has_value());
    // The game's own quit line is recognised and logged.
    mod.send("CSystem::Quit invoked");
    EXPECT_TRUE(logged("the game quit"));
}

}  // namespace
}  // namespace wexhollow
