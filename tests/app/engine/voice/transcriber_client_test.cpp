// The client and stream objects over a scripted speech library.
#include "engine/voice/transcriber_client.hpp"

#include <gtest/gtest.h>

#include "scripted_transcriber.hpp"

namespace wexhollow {
namespace {

using test::ScriptedLine;
using test::ScriptedTranscriber;

TEST(TranscriberOptionPairs, PutTheSpellingModelFirstAndPointIntoOwnedTexts) {
    // Two options plus the spelling model make three pairs, with the spelling model first; each
    // pair points into strings the result owns.
    const OptionPairs pairs = transcriber_option_pairs("/m/spell.ort", {{"a", "1"}, {"b", "2"}});
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_STREQ(pairs.data()[0].name, "spelling_model_path");
    EXPECT_STREQ(pairs.data()[0].value, "/m/spell.ort");
    EXPECT_STREQ(pairs.data()[2].name, "b");
    EXPECT_STREQ(pairs.data()[2].value, "2");
    // With no spelling model and no options there is no array at all.
    EXPECT_EQ(transcriber_option_pairs("", {}).data(), nullptr);
}

TEST(TranscriberClient, LoadsWithNoArrayWhenThereAreNoOptionsAndFreesOnce) {
    ScriptedTranscriber lib;
    {
        // With no options the library gets a null options pointer, a count of zero and version
        // 30000.
        TranscriberClient client("/m/tiny-en", 0, "", {}, ScriptedTranscriber::api());
        EXPECT_EQ(client.handle(), ScriptedTranscriber::kHandle);
        EXPECT_TRUE(lib.load_options_null);
        EXPECT_EQ(lib.load_count, 0u);
        EXPECT_EQ(lib.load_version, 30000);
    }
    // Leaving the scope frees the transcriber exactly once, by the handle it loaded.
    const auto frees = lib.calls_named("free_transcriber");
    ASSERT_EQ(frees.size(), 1u);
    EXPECT_EQ(frees[0].handle, ScriptedTranscriber::kHandle);
}

TEST(TranscriberClient, NegativeCodesThrowTheLibrarysTextAndPositiveOnesPass) {
    struct Case {
        int32_t code;
        const char* error;  // null: no error
    };
    for (const Case c : {Case{-1, "Unknown error"}, Case{-2, "Invalid handle"}, Case{-3, "Invalid argument"},
                         Case{1, nullptr}, Case{2, nullptr}}) {
        ScriptedTranscriber lib;
        TranscriberClient client("/m/base", 1, "", {}, ScriptedTranscriber::api());
        // The huge interval keeps the stream from updating by itself, so only explicit update
        // calls reach the library.
        TranscriptStream stream(client, 1e9, 0);
        lib.transcribe_code = c.code;
        if (c.error == nullptr) {
            // Positive codes pass.
            EXPECT_NO_THROW(stream.update(0)) << c.code;
            continue;
        }
        try {
            stream.update(0);
            ADD_FAILURE() << c.code;
        } catch (const WexhollowException& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        // The same negative code from loading makes the constructor throw.
        lib.load_code = c.code;
        EXPECT_THROW(TranscriberClient("/m/base", 1, "", {}, ScriptedTranscriber::api()), WexhollowException);
    }
}

// Records each event as its kind plus the line's text; throw_on_text makes the text-changed event
// throw.
struct Recorder : TranscriptListener {
    std::vector<std::string> seen;
    bool throw_on_text = false;
    void on_line_started(const TranscriptEvent& e) override { seen.push_back("started " + e.line.text); }
    void on_line_updated(const TranscriptEvent& e) override { seen.push_back("updated " + e.line.text); }
    void on_line_text_changed(const TranscriptEvent& e) override {
        if (throw_on_text) throw std::runtime_error("listener broke");
        seen.push_back("text " + e.line.text);
    }
    void on_line_speakers_changed(const TranscriptEvent& e) override { seen.push_back("speakers " + e.line.text); }
    void on_line_completed(const TranscriptEvent& e) override { seen.push_back("completed " + e.line.text); }
    void on_error(const TranscriptEvent& e) override {
        seen.push_back("error " + static_cast<const Error&>(e).message + " [" + e.line.text + "]");
    }
};

TEST(TranscriptStream, EmitsTheEventsEachLinesFlagsCallFor) {
    struct Case {
        ScriptedLine line;
        std::vector<std::string> events;
    };
    // Each scripted line's flags are paired with the events they should raise, in order. update
    // returns the line whatever events it raises.
    const Case cases[] = {
        {{"a", true, true, true}, {"started a", "completed a"}},
        {{"b", false, true, false}, {"updated b"}},
        {{"c", false, true, false, true, true}, {"updated c", "text c", "speakers c"}},
        {{"d", true, false, false}, {}},
        {{"e", false, false, true, true}, {"started e", "text e"}},
    };
    for (const Case& c : cases) {
        ScriptedTranscriber lib;
        // Every transcription returns just this case's line.
        lib.transcript = [&](size_t) { return std::vector<ScriptedLine>{c.line}; };
        TranscriberClient client("/m/base", 1, "", {}, ScriptedTranscriber::api());
        TranscriptStream stream(client, 1e9, 0);
        Recorder recorder;
        stream.add_listener(&recorder);
        const std::vector<TranscriptLine> lines = stream.update(0);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, c.line.text);
        EXPECT_EQ(recorder.seen, c.events) << c.line.text;
    }
}

TEST(TranscriptStream, AThrowingListenerLeavesTheOthersAnErrorWithAnEmptyLine) {
    ScriptedTranscriber lib;
    lib.transcript = [](size_t) { return std::vector<ScriptedLine>{{"hi", false, true, false, true}}; };
    TranscriberClient client("/m/base", 1, "", {}, ScriptedTranscriber::api());
    TranscriptStream stream(client, 1e9, 0);
    Recorder first, broken, last;
    broken.throw_on_text = true;
    std::vector<std::string> callback_seen;
    stream.add_listener(&first);
    stream.add_listener(&broken);
    stream.add_listener(&last);
    stream.add_callback([&](const TranscriptEvent& e) { callback_seen.push_back(std::to_string(e.type)); });
    stream.update(0);
    // When the middle listener throws on text, an error with its message and an empty line goes at
    // once to each other listener. first has already had its text, last gets the error before its
    // text, and broken gets nothing more.
    EXPECT_EQ(first.seen, (std::vector<std::string>{"updated hi", "text hi", "error listener broke []"}));
    EXPECT_EQ(broken.seen, (std::vector<std::string>{"updated hi"}));
    EXPECT_EQ(last.seen, (std::vector<std::string>{"updated hi", "error listener broke []", "text hi"}));
    // The callback, added after all the listeners, records event types in the order they reach it.
    EXPECT_EQ(callback_seen, (std::vector<std::string>{"1", "5", "2"}));
}

// A line with no text, spans and words, lent as the library lends it.
transcript_t* g_lent_transcript = nullptr;

TEST(TranscriptStream, CopiesSpansAndWordsWhole) {
    ScriptedTranscriber lib;
    speaker_span_t span{0.5f, 1.25f, 42, 3, 1, 9};
    // The second word has null text, which must come back as an empty string.
    transcript_word_t words[] = {{"hey", 0.1f, 0.4f, 0.75f}, {nullptr, 0.5f, 0.6f, 0.5f}};
    transcript_line_t line{};
    line.speaker_spans = &span;
    line.speaker_span_count = 1;
    line.words = words;
    line.word_count = 2;
    transcript_t whole{&line, 1};
    g_lent_transcript = &whole;
    TranscriberApi api = ScriptedTranscriber::api();
    // The lambda captures nothing, so it hands back the test's transcript through
    // g_lent_transcript.
    api.transcribe_stream = [](int32_t, int32_t, int32_t, transcript_t** out) {
        *out = g_lent_transcript;
        return 0;
    };
    TranscriberClient client("/m/base", 1, "", {}, api);
    TranscriptStream stream(client, 1e9, 0);
    const std::vector<TranscriptLine> lines = stream.update(0);
    ASSERT_EQ(lines.size(), 1u);
    // A line with no text gives an empty string, while its span and both words are copied field by
    // field.
    EXPECT_EQ(lines[0].text, "");
    ASSERT_EQ(lines[0].speaker_spans.size(), 1u);
    EXPECT_EQ(lines[0].speaker_spans[0].speaker_id, 42u);
    EXPECT_EQ(lines[0].speaker_spans[0].text_end, 9u);
    ASSERT_EQ(lines[0].words.size(), 2u);
    EXPECT_EQ(lines[0].words[0].text, "hey");
    EXPECT_EQ(lines[0].words[0].confidence, 0.75f);
    EXPECT_EQ(lines[0].words[1].text, "");
}

TEST(TranscriptStream, MovingLeavesTheLibraryStreamToTheNewOwnerAndClosingTwiceFreesOnce) {
    ScriptedTranscriber lib;
    TranscriberClient client("/m/base", 1, "", {}, ScriptedTranscriber::api());
    {
        TranscriptStream first(client, 1e9, 0);
        const int32_t handle = first.handle();
        TranscriptStream second(std::move(first));
        // Moving leaves the old stream with handle -1, so closing it frees nothing.
        EXPECT_EQ(first.handle(), -1);
        EXPECT_EQ(second.handle(), handle);
        first.close();
        EXPECT_EQ(lib.count("free_stream"), 0u);
        second.close();
        // A second close of the same stream frees nothing.
        second.close();
        EXPECT_EQ(lib.count("free_stream"), 1u);
        TranscriptStream third(client, 1e9, 0);
        // second was already closed, so taking third's stream frees nothing now. Scope end frees
        // it, making two frees of two different streams.
        second = std::move(third);
        EXPECT_EQ(third.handle(), -1);
    }
    const auto frees = lib.calls_named("free_stream");
    ASSERT_EQ(frees.size(), 2u);
    EXPECT_NE(frees[0].stream, frees[1].stream);
}

TEST(TranscriptStream, AddAudioUpdatesByItselfAfterItsIntervalAndSkipsEmptyBlocks) {
    ScriptedTranscriber lib;
    TranscriberClient client("/m/base", 1, "", {}, ScriptedTranscriber::api());
    // The interval is 0.2 seconds, and each block is 1600 samples at 16000 per second, or 0.1
    // seconds.
    TranscriptStream stream(client, 0.2, 0);
    const std::vector<float> block(1600, 0.1f);
    // The empty block is never passed to the library.
    stream.add_audio({}, 16000);
    stream.add_audio(block, 16000);
    EXPECT_EQ(lib.count("transcribe_stream"), 0u);
    // The second real block brings the total to 0.2 seconds, so one transcription runs on its own.
    stream.add_audio(block, 16000);
    EXPECT_EQ(lib.count("transcribe_stream"), 1u);
    EXPECT_EQ(lib.count("add_audio"), 2u);
}

}  // namespace
}  // namespace wexhollow
