/*
 * Holds a stream's lines and builds the C records lent to callers. store_line merges a new result
 * for a line id, keeping the spans that apply_speaker_turns cuts from diarizer turns.
 * build_c_transcript rebuilds every record, pointing into the lines' text and audio and into
 * per-line vectors it fills. clear_update_flags resets the change flags on both sides. The records
 * stay valid only until the next rebuild or until the data they point into changes.
 */
#include "transcriber/stream_transcript.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace wexhollow {

// Text is compared as optionals, so gaining or losing text counts as a change. Spans and their
// flag come from the stored line, and the incoming line's own spans are discarded.
void store_line(StreamTranscript& transcript, TranscriberLine line) {
    auto found = transcript.lines.find(line.id);
    if (found == transcript.lines.end()) {
        line.is_new = true;
        line.has_text_changed = line.text.has_value();
        transcript.lines.emplace(line.id, std::move(line));
        return;
    }
    TranscriberLine& stored = found->second;
    line.is_new = false;
    line.has_text_changed = stored.text != line.text;
    line.speaker_spans = std::move(stored.speaker_spans);
    line.have_speakers_changed = stored.have_speakers_changed;
    stored = std::move(line);
}

void clear_update_flags(StreamTranscript& transcript) {
    std::lock_guard lock(transcript.mutex);
    // A complete line lent its samples in the call that completed it; from
    // the next call on it keeps none, so a long stream holds only the audio
    // of its open line.
    for (uint64_t id : transcript.line_ids) {
        TranscriberLine& line = transcript.line(id);
        line.just_updated = line.is_new = line.has_text_changed = line.have_speakers_changed = false;
        // Swapping with an empty vector releases the buffer, which clear() need not do; the
        // record's pointer is nulled below to match.
        if (line.is_complete) std::vector<float>().swap(line.audio_data);
    }
    // Records are reset in place so they agree with the lines without a rebuild.
    for (transcript_line_t& record : transcript.c_lines) {
        record.is_updated = record.is_new = record.has_text_changed = record.has_speakers_changed = 0;
        if (record.is_complete) {
            record.audio_data = nullptr;
            record.audio_data_count = 0;
        }
    }
}

void complete_all_lines(StreamTranscript& transcript) {
    {
        std::lock_guard lock(transcript.mutex);
        for (uint64_t id : transcript.line_ids) {
            TranscriberLine& line = transcript.line(id);
            if (!line.is_complete) line.is_complete = line.just_updated = true;
        }
    }
    // Called after the lock is released, because build_c_transcript takes the same non-recursive
    // mutex.
    build_c_transcript(transcript);
}

namespace {

// Equal when speaker ids match in order and each start and duration is within 0.1 s; speaker_index
// is ignored.
bool same_spans(const std::vector<TranscriberSpeakerSpan>& a, const std::vector<TranscriberSpeakerSpan>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].speaker_id != b[i].speaker_id) return false;
        if (std::fabs(a[i].start_time - b[i].start_time) > 0.1f) return false;
        if (std::fabs(a[i].duration - b[i].duration) > 0.1f) return false;
    }
    return true;
}

}  // namespace

// ends[k] is the largest end among turns 0..k, which never decreases even for unsorted turns. That
// lets upper_bound find the first turn that may reach past a line's start: turns (0, 2), (1, 0.5),
// (3, 1) give ends 2, 2, 4, and a line starting at 2.5 s scans from turn 2.
bool apply_speaker_turns(const std::vector<SpeakerSpan>& turns, StreamTranscript& transcript) {
    std::vector<float> ends(turns.size());
    bool sorted = true;
    float running = 0.0f;
    for (size_t k = 0; k < turns.size(); ++k) {
        running = std::max(running, turns[k].start_time + turns[k].duration);
        ends[k] = running;
        if (k > 0 && turns[k].start_time < turns[k - 1].start_time) sorted = false;
    }
    std::lock_guard lock(transcript.mutex);
    bool changed = false;
    for (uint64_t id : transcript.line_ids) {
        TranscriberLine& line = transcript.line(id);
        const float s = line.start_time;
        const float e = s + line.duration;
        std::vector<TranscriberSpeakerSpan> spans;
        for (size_t k = std::upper_bound(ends.begin(), ends.end(), s) - ends.begin(); k < turns.size(); ++k) {
            const SpeakerSpan& turn = turns[k];
            // Only sorted turns let the scan stop at the first turn starting at or after the
            // line's end.
            if (turn.start_time >= e) {
                if (sorted) break;
                continue;
            }
            const float begin = std::max(s, turn.start_time);
            const float overlap = std::min(e, turn.start_time + turn.duration) - begin;
            // A turn that only touches the line gives no positive overlap and is dropped.
            if (overlap > 0.0f) spans.push_back({begin, overlap, turn.speaker_id, turn.speaker_index});
        }
        // Spans within tolerance leave the line and its flag untouched.
        if (same_spans(spans, line.speaker_spans)) continue;
        line.speaker_spans = std::move(spans);
        line.have_speakers_changed = true;
        changed = true;
    }
    return changed;
}

// Searches from the end of the previous match, so repeats map to successive occurrences: "hi there
// hi" with words hi, there, hi gives (0, 2), (3, 8), (9, 11). An empty or unfound word gets (0, 0)
// and leaves the cursor in place.
std::vector<std::pair<uint64_t, uint64_t>> word_byte_ranges(const std::string& text,
                                                            const std::vector<TranscriberWord>& words) {
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    ranges.reserve(words.size());
    size_t cursor = 0;
    for (const TranscriberWord& word : words) {
        size_t at = std::string::npos;
        if (!word.text.empty() && text.size() - cursor >= word.text.size()) at = text.find(word.text, cursor);
        if (at == std::string::npos) {
            ranges.emplace_back(0, 0);
            continue;
        }
        ranges.emplace_back(at, at + word.text.size());
        cursor = at + word.text.size();
    }
    return ranges;
}

// Unions the byte ranges of words whose times strictly overlap the span. In "hi there" with hi at
// 0 to 0.4 s and there at 0.5 to 1.0 s, a span from 0.45 s lasting 1 s gives (3, 8).
std::pair<uint64_t, uint64_t> speaker_span_text_range(const std::optional<std::string>& text,
                                                      const std::vector<TranscriberWord>& words, float start_time,
                                                      float duration) {
    if (!text || text->empty() || words.empty()) return {0, 0};
    const auto ranges = word_byte_ranges(*text, words);
    const float span_end = start_time + duration;
    bool taken = false;
    uint64_t begin = 0, end = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        if (ranges[i].first >= ranges[i].second) continue;
        if (!(words[i].start < span_end && words[i].end > start_time)) continue;
        begin = taken ? std::min(begin, ranges[i].first) : ranges[i].first;
        end = taken ? std::max(end, ranges[i].second) : ranges[i].second;
        taken = true;
    }
    return taken ? std::make_pair(begin, end) : std::make_pair(uint64_t{0}, uint64_t{0});
}

// The outer vectors are sized to n up front and not resized afterwards, so the inner buffers each
// record points into stay in place.
void build_c_transcript(StreamTranscript& transcript) {
    std::lock_guard lock(transcript.mutex);
    const size_t n = transcript.line_ids.size();
    transcript.c_lines.clear();
    transcript.c_words.assign(n, {});
    transcript.c_word_texts.assign(n, {});
    transcript.c_speaker_spans.assign(n, {});
    transcript.c_lines.reserve(n);
    for (size_t k = 0; k < n; ++k) {
        const uint64_t id = transcript.line_ids[k];
        const TranscriberLine& line = transcript.line(id);
        auto& texts = transcript.c_word_texts[k];
        // Every text is stored before any c_str is taken, since a later push_back could move
        // earlier strings.
        for (const TranscriberWord& word : line.words) texts.push_back(word.text);
        auto& words = transcript.c_words[k];
        for (size_t i = 0; i < line.words.size(); ++i)
            words.push_back({texts[i].c_str(), line.words[i].start, line.words[i].end, line.words[i].confidence});
        auto& spans = transcript.c_speaker_spans[k];
        for (const TranscriberSpeakerSpan& span : line.speaker_spans) {
            const auto [text_start, text_end] =
                speaker_span_text_range(line.text, line.words, span.start_time, span.duration);
            spans.push_back({span.start_time, span.duration, span.speaker_id,
                             static_cast<uint32_t>(span.speaker_index), text_start, text_end});
        }
        transcript_line_t record{};
        // Absent text stays a null pointer, distinct from an empty string.
        record.text = line.text ? line.text->c_str() : nullptr;
        record.audio_data = line.audio_data.empty() ? nullptr : line.audio_data.data();
        record.audio_data_count = line.audio_data.size();
        record.start_time = line.start_time;
        record.duration = line.duration;
        record.id = line.id;
        record.is_complete = line.is_complete;
        record.is_updated = line.just_updated;
        record.is_new = line.is_new;
        record.has_text_changed = line.has_text_changed;
        record.has_speakers_changed = line.have_speakers_changed;
        record.speaker_spans = spans.empty() ? nullptr : spans.data();
        record.speaker_span_count = spans.size();
        record.last_transcription_latency_ms = line.last_transcription_latency_ms;
        record.words = words.empty() ? nullptr : words.data();
        record.word_count = words.size();
        transcript.c_lines.push_back(record);
    }
    transcript.c_transcript = {transcript.c_lines.data(), transcript.c_lines.size()};
}

// Gives a count line, then one line per record with its start to one decimal and its text; a line
// starting at 3.5 s with text hello prints as "3.5s: hello".
std::string transcript_to_string(const transcript_t& transcript) {
    std::string text = std::to_string(transcript.line_count) + " lines\n";
    for (uint64_t i = 0; i < transcript.line_count; ++i) {
        const transcript_line_t& line = transcript.lines[i];
        char start[32];
        std::snprintf(start, sizeof start, "%.1fs: ", static_cast<double>(line.start_time));
        text += start;
        // A VAD-only stream's lines have no text at all, unlike an empty one.
        text += line.text ? line.text : "(no text)";
        text += '\n';
    }
    return text;
}

}  // namespace wexhollow
