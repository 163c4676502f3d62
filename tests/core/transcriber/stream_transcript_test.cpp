// Lines, flags, speaker spans, C records and their text form.
#include <gtest/gtest.h>

#include "transcriber/stream_transcript.hpp"

namespace wexhollow {
namespace {

// The fourth field is filled with 1.0 for every test word.
TranscriberWord word(const std::string& text, float start, float end) { return {text, start, end, 1.0f}; }

TEST(SpeakerSpanTextRange, BytesOfTheWordsTheSpanOverlaps) {
    const std::string text = "hello world";
    const std::vector<TranscriberWord> words = {word("hello", 0.0f, 0.5f), word("world", 0.6f, 1.0f)};
    struct Case {
        float start, duration;
        uint64_t begin, end;
    };
    // A span from 0.55 to 1.2 overlaps only "world", giving bytes 6 to 11. A span from 0 to 1
    // covers both words. A span from 0.5 to 0.6 falls in the gap between the words, since touching
    // an edge does not overlap, and gives 0 to 0.
    for (const Case& c : {Case{0.55f, 0.65f, 6, 11}, Case{0.0f, 1.0f, 0, 11}, Case{0.5f, 0.1f, 0, 0}}) {
        const auto range = speaker_span_text_range(text, words, c.start, c.duration);
        EXPECT_EQ(range.first, c.begin) << c.start;
        EXPECT_EQ(range.second, c.end) << c.start;
    }
    EXPECT_EQ(speaker_span_text_range(std::nullopt, words, 0.0f, 1.0f), std::make_pair(uint64_t{0}, uint64_t{0}));
    // Absent text and empty text both give the zero range.
    EXPECT_EQ(speaker_span_text_range(std::string(), words, 0.0f, 1.0f), std::make_pair(uint64_t{0}, uint64_t{0}));
}

TEST(WordByteRanges, RepeatedWordsLeftToRightAndAbsentWordsWithoutRange) {
    const std::string text = "the cat saw the dog";
    const auto ranges = word_byte_ranges(
        text, {word("the", 0, 0), word("cat", 0, 0), word("saw", 0, 0), word("the", 0, 0), word("dog", 0, 0)});
    // The second "the" is found at byte 12, after the first one at 0, so repeated words are
    // matched left to right.
    EXPECT_EQ(ranges[3], std::make_pair(uint64_t{12}, uint64_t{15}));
    const auto absent = word_byte_ranges("bravo", {word("b", 0, 1), word("zulu", 0, 1)});
    // "zulu" does not occur in the text, so its range stays 0 to 0.
    EXPECT_EQ(absent[1], std::make_pair(uint64_t{0}, uint64_t{0}));
    EXPECT_EQ(speaker_span_text_range(std::string("B"), {word("bee", 0.0f, 1.0f)}, 0.0f, 1.0f),
              std::make_pair(uint64_t{0}, uint64_t{0}));
}

// Makes id 7 the only line, creating its stored entry through line(7).
void with_line(StreamTranscript& transcript, float start, float duration) {
    transcript.line_ids = {7};
    TranscriberLine& line = transcript.line(7);
    line.start_time = start;
    line.duration = duration;
    line.text = "x";
}

TEST(ApplySpeakerTurns, CutsTurnsToTheLineAndKeepsSmallMoves) {
    StreamTranscript transcript;
    with_line(transcript, 2.5f, 1.0f);
    // A turn from 1.0 to 3.0 is cut to the line's 2.5 to 3.5, leaving 2.5 with duration 0.5.
    EXPECT_TRUE(apply_speaker_turns({{1.0f, 2.0f, 11, 0}}, transcript));
    const auto& spans = transcript.lines[7].speaker_spans;
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_FLOAT_EQ(spans[0].start_time, 2.5f);
    EXPECT_FLOAT_EQ(spans[0].duration, 0.5f);
    EXPECT_EQ(spans[0].speaker_id, 11u);
    transcript.lines[7].have_speakers_changed = false;
    // The cut span would grow from 0.5 to 0.6 s. That counts as unchanged: false is returned and
    // the flag stays down.
    EXPECT_FALSE(apply_speaker_turns({{1.0f, 2.1f, 11, 0}}, transcript));  // 0.1 s longer
    EXPECT_FALSE(transcript.lines[7].have_speakers_changed);
    // Growing by 0.3 s to 0.8 s counts as a change, and so does a new speaker over the same times.
    EXPECT_TRUE(apply_speaker_turns({{1.0f, 2.3f, 11, 0}}, transcript));
    EXPECT_TRUE(apply_speaker_turns({{1.0f, 2.3f, 12, 0}}, transcript));
    // A turn ending at the line's start gives nothing; out-of-order turns all count.
    EXPECT_TRUE(apply_speaker_turns({{0.5f, 2.0f, 12, 0}}, transcript));
    // The turn ends exactly at 2.5, so the line's earlier span is replaced by none.
    EXPECT_TRUE(transcript.lines[7].speaker_spans.empty());
    // The turns are cut to 3.0 to 3.5 and 2.5 to 2.7, and they are kept in the order given rather
    // than sorted by time.
    apply_speaker_turns({{3.0f, 1.0f, 2, 1}, {2.0f, 0.7f, 1, 0}}, transcript);
    ASSERT_EQ(transcript.lines[7].speaker_spans.size(), 2u);
    EXPECT_EQ(transcript.lines[7].speaker_spans[0].speaker_id, 2u);
}

TEST(StoreLine, FlagsAgainstTheStoredLine) {
    StreamTranscript transcript;
    TranscriberLine first;
    first.id = 3;
    first.text = "";
    store_line(transcript, first);
    EXPECT_TRUE(transcript.lines[3].is_new);
    // is_new and has_text_changed are both raised the first time an id is stored.
    EXPECT_TRUE(transcript.lines[3].has_text_changed);  // an empty text is a text
    transcript.lines[3].speaker_spans = {{0.0f, 1.0f, 5, 0}};
    TranscriberLine again = first;
    store_line(transcript, again);
    EXPECT_FALSE(transcript.lines[3].is_new);
    EXPECT_FALSE(transcript.lines[3].has_text_changed);
    EXPECT_EQ(transcript.lines[3].speaker_spans.size(), 1u);  // spans survive a new decoding
    TranscriberLine absent;
    absent.id = 4;
    store_line(transcript, absent);
    // A line stored with no text does not raise has_text_changed.
    EXPECT_FALSE(transcript.lines[4].has_text_changed);
}

TEST(StreamTranscript, IdsWithoutStoredLinesReadAsEmptyLines) {
    // What a pass that failed while decoding leaves behind.
    StreamTranscript transcript;
    transcript.line_ids = {10, 11};
    transcript.line(10).text = "w3";
    // Id 11 stays in line_ids but has no entry in lines.
    transcript.lines.erase(11);
    clear_update_flags(transcript);
    EXPECT_FALSE(apply_speaker_turns({}, transcript));
    // Each step runs over the missing entry, and its C record comes out with a null text but still
    // marked complete.
    complete_all_lines(transcript);
    ASSERT_EQ(transcript.c_transcript.line_count, 2u);
    EXPECT_EQ(transcript.c_transcript.lines[1].id, 11u);
    EXPECT_EQ(transcript.c_transcript.lines[1].text, nullptr);
    EXPECT_TRUE(transcript.c_transcript.lines[1].is_complete);
}

TEST(BuildCTranscript, RecordsPointIntoTheLines) {
    StreamTranscript transcript;
    with_line(transcript, 0.0f, 1.0f);
    TranscriberLine& line = transcript.lines[7];
    line.text = "hello world";
    line.words = {word("hello", 0.0f, 0.5f), word("world", 0.6f, 1.0f)};
    line.speaker_spans = {{0.55f, 0.65f, 9, 2}};
    line.audio_data = {0.1f, 0.2f};
    // The records point into the lines' own storage, as the equal audio pointer shows. They hold
    // only while those lines are unchanged.
    build_c_transcript(transcript);
    const transcript_line_t& record = transcript.c_transcript.lines[0];
    EXPECT_STREQ(record.text, "hello world");
    EXPECT_EQ(record.audio_data, line.audio_data.data());
    ASSERT_EQ(record.word_count, 2u);
    EXPECT_STREQ(record.words[1].text, "world");
    ASSERT_EQ(record.speaker_span_count, 1u);
    // The span's speaker index and its byte range 6 to 11 over "world" are filled in from the
    // words.
    EXPECT_EQ(record.speaker_spans[0].speaker_index, 2u);
    EXPECT_EQ(record.speaker_spans[0].text_start, 6u);
    EXPECT_EQ(record.speaker_spans[0].text_end, 11u);
    clear_update_flags(transcript);
    // Clearing the flags also updates the C records that are already built.
    EXPECT_EQ(transcript.c_transcript.lines[0].is_updated, 0);
}

TEST(TranscriptToString, CountThenOneRowPerLine) {
    // An empty transcript still prints its count line.
    EXPECT_EQ(transcript_to_string({nullptr, 0}), "0 lines\n");
    transcript_line_t lines[2] = {};
    lines[0].text = "w3 w4";
    lines[0].start_time = 1.25f;
    lines[1].text = nullptr;
    lines[1].start_time = 3.0f;
    // Start times are printed with one decimal, so 1.25 shows as 1.2. A null text prints as "(no
    // text)".
    EXPECT_EQ(transcript_to_string({lines, 2}), "2 lines\n1.2s: w3 w4\n3.0s: (no text)\n");
    lines[1].text = "";
    // An empty text prints nothing after the colon, unlike a null one.
    EXPECT_EQ(transcript_to_string({lines, 2}), "2 lines\n1.2s: w3 w4\n3.0s: \n");
}

}  // namespace
}  // namespace wexhollow
