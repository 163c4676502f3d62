// The Session's turn files and Lua hooks, the journal lines and the counters
// a game run resumes with.
#include "engine/errands/journal_lines.hpp"
#include "session_fixture.hpp"

namespace wexhollow {
namespace {

using test::plain_persona;

// Adds two helpers to the session fixture: folder paths the session cannot write to, and a reader
// for the turn file with a given number.
class SessionFiles : public test::SessionTest {
protected:
    // Folders under a plain file: nothing can be written there.
    GameFolders broken_folders() {
        // The empty file "blocker" stands where a folder should be, so any path beneath it fails
        // with "Not a directory", the text the failure logs below expect.
        test::write_file(mod.root() / "blocker", "");
        GameFolders f;
        f.root = mod.root() / "blocker" / "root";
        f.user = mod.root() / "blocker" / "user";
        return f;
    }
    std::string turn_text(int n) { return test::read_file(mod.turn_path(n)); }
};

// Paragraphs are split at blank lines, including lines of only spaces or tabs, and each is
// trimmed. Starting at turn 2, the three paragraphs become turns 2, 3 and 4, and the call returns
// 4. Only the first file carries the quest keys and journal lines. Each file but the last gets
// @beat, the last gets @end because closing is set, and every one gets @voiced.
TEST_F(SessionFiles, ATextTurnIsOneFilePerParagraph) {
    s().open = true;
    EXPECT_EQ(s().write_text_turn(1, "One paragraph."), 1);
    EXPECT_EQ(turn_text(1), "One paragraph.\n");
    s().closing = true;
    s().voiced = true;
    s().errand_keys = {"accept"};
    s().taken_errand.quest_id = "q1";
    s().turn_journal = {"@heard jan"};
    EXPECT_EQ(s().write_text_turn(2, "First.\n\n  Second.\n \t\nThird."), 4);
    EXPECT_EQ(turn_text(2), "@beat @quest q1 accept @heard jan @voiced First.\n");
    EXPECT_EQ(turn_text(3), "@beat @voiced Second.\n");
    EXPECT_EQ(turn_text(4), "@end @voiced Third.\n");
    EXPECT_EQ(s().last_text, "Third.");
}

// The option's text has its length in front: "Tell me about yourself." is 23 characters. Closing
// and voiced are both set here, yet neither tag appears, and last_text is emptied so no spoken
// text is matched against a menu.
TEST_F(SessionFiles, AMenuNeverCarriesEndOrVoiced) {
    s().open = true;
    s().closing = true;
    s().voiced = true;
    s().offered_rows = {{1, "about", "Tell me about yourself."}};
    ASSERT_TRUE(s().write_rows_turn(true));
    EXPECT_EQ(turn_text(1), "@opt 1 about 23:Tell me about yourself. @rows 1 closed\n");
    s().offered_rows.clear();
    ASSERT_TRUE(s().write_rows_turn(true));
    EXPECT_EQ(turn_text(2), "@rows 0\n");
    EXPECT_EQ(s().last_text, "");
}

// A failed write returns 0, logs the reason, leaves last_turn at 0 and keeps the quest keys and
// journal lines. The next good write carries them, and only then are they cleared. The said line
// has had its newline and trailing space flattened, leaving "Hello there", 11 characters.
TEST_F(SessionFiles, QuestTagsAndJournalLinesLeaveOnlyWithAWrittenFile) {
    GameFolders broken = broken_folders();
    GameFolders* good = s().folders;
    s().folders = &broken;
    s().errand_keys = {"accept"};
    s().taken_errand.quest_id = "q1";
    s().turn_journal = {write_said_line("Hello\nthere ")};
    EXPECT_FALSE(s().write_rows_turn(false));
    EXPECT_TRUE(logged("turn 1 could not be written: Not a directory"));
    EXPECT_EQ(s().write_text_turn(1, "Hi."), 0);
    EXPECT_EQ(s().errand_keys.size(), 1u);
    EXPECT_EQ(s().turn_journal.size(), 1u);
    EXPECT_EQ(s().last_turn, 0);
    s().folders = good;
    ASSERT_TRUE(s().write_rows_turn(false));
    EXPECT_EQ(turn_text(1), "@quest q1 accept @said 11:Hello there @rows 0\n");
    EXPECT_TRUE(s().errand_keys.empty());
    EXPECT_TRUE(s().turn_journal.empty());
}

// The next hook number is one past the larger of the two counters, so 7 and 5 give 8. A failed
// write does not advance last_hook, so the retry reuses 8, and only the success sets last_hook to
// 8.
TEST_F(SessionFiles, HooksAreNumberedPastBothCountersAndAFailedOneKeepsItsNumber) {
    s().hooks_seen = 7;
    s().last_hook = 5;
    GameFolders broken = broken_folders();
    GameFolders* good = s().folders;
    s().folders = &broken;
    EXPECT_FALSE(s().send_hook("Wexhollow.SayDeaf()", "no ear"));
    EXPECT_TRUE(logged("hook 8 could not be written anywhere the mod looks: Not a directory"));
    s().folders = good;
    EXPECT_TRUE(s().send_hook("Wexhollow.SayDeaf()", "no ear"));
    EXPECT_TRUE(logged("hook 8 written, no ear; the game runs it within a second or two"));
    EXPECT_EQ(s().last_hook, 8);
}

TEST_F(SessionFiles, HeardWordsAreThrottled) {
    open_with(plain_persona("Ada", "Good day."));
    // The ear stub reports success for whatever state is asked, so listening turns on.
    s().hooks.ear_listen = [](bool on, std::string_view) { return on; };
    s().listen(true, "test");
    // Counts the hooks already sent while opening and listening, so only the heard hooks are
    // checked below.
    size_t before = hooks().size();
    auto heard = [&](const std::string& words, bool done, int advance_ms) {
        mod.now += std::chrono::milliseconds(advance_ms);
        s().notify_heard(words, done);
        mod.play();
    };
    // Traced in time: "where is" goes out at 10 ms. At 20 ms the same words, differing only in
    // spacing, are skipped. "where is the" at 120 ms comes too soon after the last send and is
    // dropped. At 520 ms "where is the mill" goes out. A finished line at 530 ms goes out at once
    // despite the short gap. An empty finished line is sent with done false.
    heard("", false, 0);          // nothing yet
    heard("where is", false, 10);  // sent
    heard("where  is", false, 10);  // the same words
    heard("where is the", false, 100);  // dropped
    heard("where is the mill", false, 400);  // sent
    heard("where is the mill", true, 10);  // completed: at once
    heard("", true, 500);  // empty words are never done
    auto h = hooks();
    std::vector<std::string> sent(h.begin() + static_cast<long>(before), h.end());
    ASSERT_EQ(sent.size(), 4u) << mod.transcript();
    // Each hook line holds a prefix up to ": ", and the text after that is the Lua call itself.
    EXPECT_EQ(sent[0].substr(sent[0].find(':') + 2), "Wexhollow.SayHeard(\"where is\", false)");
    EXPECT_EQ(sent[1].substr(sent[1].find(':') + 2), "Wexhollow.SayHeard(\"where is the mill\", false)");
    EXPECT_EQ(sent[2].substr(sent[2].find(':') + 2), "Wexhollow.SayHeard(\"where is the mill\", true)");
    EXPECT_EQ(sent[3].substr(sent[3].find(':') + 2), "Wexhollow.SayHeard(\"\", false)");
}

// Whitespace is collapsed before matching, so "Well\tmet.\n" matches both the player's "Well
// met." and the NPC's "Well met.". The player's line is claimed first, so the second identical
// notice is taken as the NPC's. Nothing is sent until voiced is set.
TEST_F(SessionFiles, SpokenLinesMatchAcrossWhiteSpaceAndHenryGoesFirst) {
    open_with(plain_persona("Ada", "Good day."));
    s().last_player_line = "Well  met.";
    s().last_text = "Well met.";
    s().notify_spoken("Well met.");
    mod.play();
    EXPECT_TRUE(hooks().empty());  // no voice
    s().voiced = true;
    s().notify_spoken("Well\tmet.\n");
    mod.play();
    s().notify_spoken("Well met.");
    mod.play();
    auto h = hooks();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].substr(h[0].find(':') + 2), "Wexhollow.Spoken(\"henry\")");
    EXPECT_EQ(h[1].substr(h[1].find(':') + 2), "Wexhollow.Spoken(\"npc\")");
    EXPECT_TRUE(logged("Henry's line has been spoken; the camera may move on"));
    EXPECT_TRUE(logged("the closing line has been spoken to the end; the mod may leave"));
}

// resume_hooks sets hooks_seen, but it does not lower a last_hook that is already higher.
// join_at_turn(12) makes the next turn 13. A zero turn count and a negative hook count are ignored
// and log nothing.
TEST_F(SessionFiles, AGameRunResumesItsCounters) {
    s().resume_hooks(7);
    EXPECT_TRUE(logged("the game has run 7 hooks already; the next is 8"));
    EXPECT_EQ(s().hooks_seen, 7);
    s().last_hook = 9;
    s().resume_hooks(7);
    EXPECT_EQ(s().last_hook, 9);
    s().join_at_turn(12);
    EXPECT_TRUE(logged("joining a game that has played 12 turns already; the next is 13"));
    EXPECT_EQ(s().next_turn_number(), 13);
    size_t lines = mod.lines.size();
    s().join_at_turn(0);
    s().resume_hooks(-1);
    EXPECT_EQ(mod.lines.size(), lines);
}

TEST(JournalLines, SaidAndMemoryLinesAreFlattenedFirst) {
    // Whitespace runs collapse to one space and the ends are trimmed before the length is counted:
    // "Where is the mill?" is 18 characters. An empty line still gives a tag with 0.
    EXPECT_EQ(write_said_line("  Where is\n the  mill? "), "@said 18:Where is the mill?");
    EXPECT_EQ(write_said_line(""), "@said 0:");
    std::string paragraph(311, 'a');
    EXPECT_EQ(write_memory_line("sw_dorota", 7, 12, paragraph), "@memory sw_dorota compact 7 12 311:" + paragraph);
}

// Leading "@" marks and the spaces between them are stripped from a body, so "@ @rows 0" is
// written as "rows 0". An "@" later in the text, as in "@travel" or "@here", is kept. Each case is
// a single paragraph, so the call returns its own turn number.
TEST_F(SessionFiles, ABodyNeverBeginsWithAMark) {
    s().open = true;
    struct Case {
        std::string text;
        std::string file;
    };
    const Case cases[] = {
        {"@rows 0", "rows 0\n"},
        {"@ @rows 0", "rows 0\n"},
        {"@end @travel x", "end @travel x\n"},
        {"Plain @here.", "Plain @here.\n"},
    };
    int n = 0;
    for (const auto& c : cases) {
        ++n;
        ASSERT_EQ(s().write_text_turn(n, c.text), n);
        EXPECT_EQ(turn_text(n), c.file) << c.text;
    }
}

}  // namespace
}  // namespace wexhollow
