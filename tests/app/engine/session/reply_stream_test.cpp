// Asking the model and streaming its reply into turn files.
#include "engine/session/reply_stream.hpp"
#include "session_fixture.hpp"

namespace wexhollow {
namespace {

using test::plain_persona;

class ReplyStreaming : public test::SessionTest {
protected:
    void SetUp() override { s().menu_on = false; }
    // A voice that says each sentence and finishes it `lag` pieces later.
    void add_voice(size_t lag) {
        s().voiced = true;
        // Each sentence is both kept in spoken for the checks and queued as waiting to be
        // finished.
        s().hooks.speak = [this](std::string_view sentence) {
            spoken.emplace_back(sentence);
            queue.emplace_back(sentence);
        };
        // At most one queued sentence is released per call, and only on every (lag + 1)th call.
        // Lag 0 releases on every call, lag 3 on calls 4, 8, 12 and so on, and lag 100 on none
        // within these short replies.
        s().hooks.finished_lines = [this, lag] {
            std::vector<std::string> done;
            if (++calls % (lag + 1) == 0 && !queue.empty()) {
                done.push_back(queue.front());
                queue.pop_front();
            }
            return done;
        };
    }
    std::vector<std::string> spoken;
    std::deque<std::string> queue;
    // Counts finished_lines calls over the whole test, not per reply.
    size_t calls = 0;
    const std::string reply = "I was at the mill all morning, grinding the rye for the bakers. Then I walked home "
                              "by the river, and saw nobody at all.";
};

TEST_F(ReplyStreaming, OnePieceOrByteByByteGivesTheSameSentencesAndText) {
    std::vector<std::string> texts, sentences;
    // The reply arrives first as one 1000-byte piece, which holds it whole, then one byte at a
    // time. Both runs must give the same history text and the same shown lines.
    for (size_t size : {size_t(1000), size_t(1)}) {
        std::vector<std::string> shown;
        s().hooks.show_line = [&](std::string_view line) { shown.emplace_back(line); };
        open_with(plain_persona("Ada", "Good day."));
        // The greeting's lines are dropped, so only the reply's sentences are compared.
        shown.clear();
        llm.say(reply, size);
        mod.send("BRIDGE said Where were you?");
        texts.push_back(s().history.back().content);
        std::string joined;
        // Joining with "|" makes the comparison see where each sentence was cut, not just the
        // text.
        for (const auto& line : shown) joined += line + "|";
        sentences.push_back(joined);
    }
    EXPECT_EQ(texts[0], reply);
    EXPECT_EQ(texts[0], texts[1]);
    EXPECT_EQ(sentences[0], sentences[1]);
}

TEST_F(ReplyStreaming, WithoutAVoiceMoreShowsAllTheCleanedText) {
    open_with(plain_persona("Ada", "Good day."));
    llm.say(reply, 20);
    // Each 20-byte piece arrives 150 ms after the last on the mod's clock, and the test needs this
    // passing time to get the @more updates it checks.
    llm.before_piece = [this] { mod.now += std::chrono::milliseconds(150); };
    mod.send("BRIDGE said Where were you?");
    auto t = turns();
    ASSERT_GE(t.size(), 3u);
    // Every update holds the text received so far, and the last file the whole reply.
    for (size_t i = 1; i + 1 < t.size(); ++i) {
        auto at = t[i].find(": @more ");
        ASSERT_NE(at, std::string::npos) << t[i];
        EXPECT_TRUE(reply.starts_with(t[i].substr(at + 8))) << t[i];
    }
    // The final file's number equals the number of files, for example "turn 3: " when three were
    // written.
    EXPECT_EQ(t.back(), "turn " + std::to_string(t.size()) + ": " + reply);
}

TEST_F(ReplyStreaming, WithAVoiceMoreStopsAtTheSentenceBeingSpoken) {
    // With lag 100 the voice never finishes the first sentence while the reply streams, so no
    // @more update may show text past it. t.size() - at - 6 is the length of the text after "@more
    // ".
    add_voice(100);
    open_with(plain_persona("Ada", "Good day."));
    llm.say(reply, 10);
    mod.send("BRIDGE said Where were you?");
    const std::string first = "I was at the mill all morning, grinding the rye for the bakers.";
    for (const auto& t : turns()) {
        auto at = t.find("@more ");
        if (at == std::string::npos) continue;
        EXPECT_LE(t.size() - at - 6, first.size()) << t;
    }
    ASSERT_FALSE(spoken.empty());
    EXPECT_EQ(spoken[0], first);
    EXPECT_NE(turns().back().find("@voiced"), std::string::npos);
    // The @lip mark carries the sentence's byte length, a colon, then the sentence itself.
    EXPECT_NE(mod.transcript().find("@lip " + std::to_string(first.size()) + ":" + first), std::string::npos);
}

// The model's signs of life from inside a decode carry no text: they write
// nothing of their own, but move the shown text on as the voice finishes the
// sentences it stopped at.
TEST_F(ReplyStreaming, SignsOfLifeMoveTheTextOnOnlyAsTheVoiceGoes) {
    add_voice(3);
    open_with(plain_persona("Ada", "Good day."));
    const std::string one = "I was at the mill all morning, grinding the rye for the bakers.";
    const std::string two = one + " Then I walked home by the river, and saw nobody at all.";
    test::ScriptedReply r;
    r.pieces = {one + " Then I walked", " home by the river, and saw nobody at all. Not a soul, "};
    // resize(12) adds ten empty pieces, which chat hands on as text-less signs of life while the
    // voice, at lag 3, finishes sentences.
    r.pieces.resize(12);  // signs of life while the voice speaks
    r.pieces.push_back("and the geese.");
    llm.replies.push_back(r);
    llm.before_piece = [this] { mod.now += std::chrono::milliseconds(150); };
    mod.send("BRIDGE said Where were you?");
    std::vector<std::string> more;
    for (const auto& t : turns())
        if (auto at = t.find("@more "); at != std::string::npos) more.push_back(t.substr(at + 6));
    // The first update stops at sentence one, which is being spoken. Later updates move on to
    // sentence two, then to the unfinished "Not a soul,", and the last holds the whole text once
    // the final piece arrives.
    const std::vector<std::string> expected = {one, two, two + " Not a soul,", two + " Not a soul, and the geese."};
    EXPECT_EQ(more, expected) << mod.transcript();
}

TEST_F(ReplyStreaming, AGuessedReplyIsWrittenWholeWithoutTheVoice) {
    // The voice here would finish every sentence at once, yet a guessed reply calls neither the
    // model nor speak. It is still written as @voiced.
    add_voice(0);
    open_with(plain_persona("Ada", "Good day."));
    // The guess's first field "about" and its question text match the line the player then sends.
    s().guesses.push_back({"about", "Tell me about yourself.", "Tell me about yourself.", reply, Timing{}, true});
    Timing seen;
    s().hooks.report_timing = [&](const Timing& t) { seen = t; };
    mod.send("BRIDGE said Tell me about yourself.");
    EXPECT_TRUE(llm.calls.empty());
    EXPECT_TRUE(spoken.empty());
    EXPECT_EQ(turns().back(), "turn 2: @voiced " + reply);
    EXPECT_TRUE(seen.guessed);
    EXPECT_TRUE(logged("the reply to \"Tell me about yourself.\" was guessed ahead, and is said at once"));
}

TEST_F(ReplyStreaming, NoSkipCheckBeforeTheFirstFileAndASkipCutsTheReply) {
    open_with(plain_persona("Ada", "Good day."));
    std::vector<int32_t> checked;
    // turn_skipped reports a skip for every turn it is asked about, so the reply is cut at the
    // first check. That first check is turn 2, after the greeting's file.
    s().hooks.turn_skipped = [&](int32_t turn) {
        checked.push_back(turn);
        return true;
    };
    bool timed = false;
    s().hooks.report_timing = [&](const Timing&) { timed = true; };
    llm.say(reply, 20);
    llm.before_piece = [this] { mod.now += std::chrono::milliseconds(150); };
    mod.send("BRIDGE said Where were you?");
    ASSERT_FALSE(checked.empty());
    EXPECT_EQ(checked.front(), 2);  // the reply's first turn
    auto t = turns();
    ASSERT_EQ(t.size(), 3u);  // the greeting, one update, the text last shown
    // substr(8) drops "turn 3: ", so the final file must repeat the last update's text exactly.
    EXPECT_EQ(t[2].substr(8), t[1].substr(t[1].find("@more ") + 6));
    // A skipped reply reports no timing.
    EXPECT_FALSE(timed);
    EXPECT_TRUE(logged("the player skipped the reply; it ends where it was on the screen"));
    EXPECT_EQ(s().history.back().content, t[2].substr(8));
}

TEST_F(ReplyStreaming, AModelErrorAfterUpdatesEndsOnTheTextSoFar) {
    open_with(plain_persona("Ada", "Good day."));
    // The failure comes after two pieces. The greeting is turn 1 and the two updates are turns 2
    // and 3, so the final text so far becomes turn 4.
    llm.fail("connection reset", {"I was at the mill", " all morning, grinding"});
    llm.before_piece = [this] { mod.now += std::chrono::milliseconds(150); };
    mod.send("BRIDGE said Where were you?");
    EXPECT_TRUE(logged("the model could not be reached: connection reset"));
    EXPECT_EQ(turns().back(), "turn 4: I was at the mill all morning, grinding");
    // Before any file, the turn says nothing.
    llm.before_piece = nullptr;
    llm.fail("refused", {"Hm"});
    mod.send("BRIDGE said And then?");
    EXPECT_EQ(turns().size(), 4u);
    EXPECT_NE(mod.transcript().find("!! refused"), std::string::npos);
}

TEST_F(ReplyStreaming, AnOverlongReplyIsNotRewrittenWithEveryPiece) {
    open_with(plain_persona("Ada", "Good day."));
    std::string text;
    while (text.size() < 200'000) text += "The mill grinds the rye, and the river turns the mill. ";
    llm.say(text, 2000);
    llm.before_piece = [this] { mod.now += std::chrono::milliseconds(150); };
    mod.send("BRIDGE said Tell me everything.");
    size_t written = 0, updates = 0;
    for (const auto& t : turns()) {
        if (t.find(": @more ") == std::string::npos) continue;
        written += t.size();
        ++updates;
    }
    // An update for each of the hundred pieces would write 10 MB.
    EXPECT_GT(updates, 3u);
    EXPECT_LT(written, 6 * text.size());
    // The final file must still hold the tail of the text.
    EXPECT_NE(turns().back().find(text.substr(text.size() - 60, 50)), std::string::npos);
}

TEST_F(ReplyStreaming, UpdatesAndTheFinalTextTakeConsecutiveNumbers) {
    open_with(plain_persona("Ada", "Good day."));
    // The 47-byte text in 16-byte pieces gives pieces of 16, 16 and 15 bytes, one update each as
    // turns 2 to 4, then the final text as turn 5.
    llm.say("One two three. Four five six. Seven eight nine.", 16);
    llm.before_piece = [this] { mod.now += std::chrono::milliseconds(150); };
    mod.send("BRIDGE said Count.");
    auto t = turns();
    ASSERT_EQ(t.size(), 5u) << mod.transcript();
    for (int i = 2; i <= 4; ++i) EXPECT_TRUE(t[i - 1].starts_with("turn " + std::to_string(i) + ": @more ")) << t[i - 1];
    EXPECT_EQ(t[4], "turn 5: One two three. Four five six. Seven eight nine.");
}

TEST_F(ReplyStreaming, AFailedTurnFileWritesNothingMoreAndRecordsNothing) {
    open_with(plain_persona("Ada", "Good day."));
    // "blocker" is a plain file, so no folder can be made under it. Writing turn 2 then fails with
    // "Not a directory".
    test::write_file(mod.root() / "blocker", "");
    GameFolders broken;
    broken.root = mod.root() / "blocker" / "r";
    broken.user = mod.root() / "blocker" / "u";
    GameFolders* good = s().folders;
    s().folders = &broken;
    llm.say(reply, 20);
    llm.before_piece = [this] { mod.now += std::chrono::milliseconds(150); };
    size_t history = s().history.size();
    mod.send("BRIDGE said Where were you?");
    // The fixture's folders are put back before the checks.
    s().folders = good;
    EXPECT_EQ(std::count_if(mod.lines.begin(), mod.lines.end(),
                            [](const std::string& l) { return l == "-- turn 2 could not be written: Not a directory"; }),
              1);
    EXPECT_EQ(s().history.size(), history);
    EXPECT_EQ(s().last_turn, 1);
}

TEST_F(ReplyStreaming, AReplyThatBeginsWithAMarkIsShownSaidAndWrittenWithoutIt) {
    add_voice(0);
    open_with(plain_persona("Ada", "Good day."));
    s().closing = false;
    llm.say("@rows 0 Nothing more to say to you, traveller, so be on your way now.");
    mod.send("BRIDGE said Well?");
    // Only the reply's leading "@" is dropped: the file reads "@voiced rows 0 …" with no "@rows"
    // mark, and the voice says "rows 0 …".
    EXPECT_NE(turns().back().find("@voiced rows 0 Nothing more"), std::string::npos) << turns().back();
    EXPECT_EQ(turns().back().find("@rows"), std::string::npos) << turns().back();
    ASSERT_FALSE(spoken.empty());
    EXPECT_TRUE(spoken[0].starts_with("rows 0 Nothing"));
    // Here too only the first "@" goes; the "@travel" inside the text stays as it is.
    llm.say("@end @travel x. Off you go then, and mind the river on the way.");
    mod.send("BRIDGE said Bye.");
    EXPECT_NE(turns().back().find("@voiced end @travel x."), std::string::npos) << turns().back();
}

}  // namespace
}  // namespace wexhollow
