// Streams: creation, start, stop, audio, the cadence of transcription passes,
// the one-shot batch stream and the input dump.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>

#include "transcriber/transcriber_impl.hpp"
#include "vad/resample_linear.hpp"
#include "wexhollow-utils/log_line.hpp"
#include "wexhollow-utils/string_utils.hpp"
#include "wexhollow-utils/wav_file.hpp"

namespace wexhollow {

namespace {

// The rate used inside every stream: incoming audio is resampled to it, and the detector and the
// diarizer are fed at it.
constexpr float kRate = 16000.0f;

void require_duration(float value, const char* option) {
    // Rejects NaN, infinities and negatives. Zero is accepted.
    if (!std::isfinite(value) || value < 0.0f)
        throw std::runtime_error(std::string("Transcriber: ") + option + " must be a finite number of seconds, not " +
                                 std::to_string(value));
}

// NaN as 0; values beyond the range become its limit.
template <typename Int>
Int saturate(double value) {
    // For example, 5e9 gives 2147483647 as an int32_t, and -1.0 gives 0 as a uint64_t.
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
    if (value >= static_cast<double>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
    return static_cast<Int>(value);
}

}  // namespace

VoiceActivityDetector make_stream_detector(const TranscriberOptions& options) {
    require_duration(options.vad_window_duration, "vad_window_duration");
    require_duration(options.vad_max_segment_duration, "vad_max_segment_duration");
    // A hop of 0 gives an infinite window, which the detector refuses with its
    // own message about the hop.
    const float window = std::ceil(options.vad_window_duration * kRate / static_cast<float>(options.vad_hop_size));
    // With the default of 15 s this gives 240000 samples.
    const float max_samples = std::round(options.vad_max_segment_duration * kRate);
    return VoiceActivityDetector(options.vad_threshold, saturate<int32_t>(window), options.vad_hop_size,
                                 options.vad_look_behind_sample_count, saturate<uint64_t>(max_samples));
}

std::string wav_dump_file_name(const TranscriberStream& stream) {
    return stream.id == -1 ? std::string("input_batch.wav") : "input_" + std::to_string(stream.id) + ".wav";
}

TranscriberStream::TranscriberStream(VoiceActivityDetector detector, int32_t stream_id, const std::string& dump_path)
    : vad(std::move(detector)), save_input_wav_path(dump_path), id(stream_id) {
    // Dumping is off when the path is empty. create_directory makes only the last path level, and
    // an existing file of the same name is removed.
    if (save_input_wav_path.empty()) return;
    std::filesystem::create_directory(save_input_wav_path);
    std::filesystem::remove(std::filesystem::path(save_input_wav_path) / wav_dump_file_name(*this));
}

void TranscriberStream::reset() {
    vad.reset();
    // The caller already holds the stream's mutex, and the transcript's mutex is taken after it.
    std::lock_guard lock(transcript.mutex);
    transcript.lines.clear();
    transcript.line_ids.clear();
}

std::unique_ptr<TranscriberStream> Transcriber::Impl::make_stream(int32_t id) {
    return std::make_unique<TranscriberStream>(make_stream_detector(options), id, options.save_input_wav_path);
}

std::shared_ptr<TranscriberStream> Transcriber::Impl::find_stream(int32_t id) {
    auto found = streams.find(id);
    if (found != streams.end()) return found->second;
    // Every miss throws. When streams are open, the message lists each one's id and address.
    std::string message = "Stream with ID " + std::to_string(id) + " not found";
    if (streams.empty()) throw std::runtime_error(message + " (no stream is open)");
    message += " in " + std::to_string(streams.size()) + (streams.size() == 1 ? " stream: " : " streams: ");
    for (const auto& [stream_id, stream] : streams) {
        char address[32];
        std::snprintf(address, sizeof address, "%p", static_cast<const void*>(stream.get()));
        message += "ID: " + std::to_string(stream_id) + ", Address: " + address + "\n";
    }
    throw std::runtime_error(message);
}

void Transcriber::Impl::save_audio_data_to_wav(TranscriberStream& stream, const float* samples, size_t count,
                                               int32_t sample_rate) {
    // A null samples pointer means "write now": the audio is appended only when samples are given.
    if (stream.save_input_wav_path.empty()) return;
    const size_t before = stream.wav_dump_audio.size();
    if (samples) {
        stream.wav_dump_audio.insert(stream.wav_dump_audio.end(), samples, samples + count);
        stream.wav_dump_sample_rate = sample_rate;
    }
    // The file is rewritten whenever the dump crosses a multiple of 16000 samples, counted at the
    // input rate. For example, 15000 samples before plus 2000 added gives 17000, and 17000 / 16000
    // = 1 differs from 15000 / 16000 = 0, so the file is written.
    if (samples && stream.wav_dump_audio.size() / 16000 == before / 16000) return;
    const std::string path = join_path(stream.save_input_wav_path, wav_dump_file_name(stream));
    static std::mutex announced_mutex;
    static std::set<std::string>* announced = new std::set<std::string>();
    {
        std::lock_guard lock(announced_mutex);
        // The announcement is logged once per path for the whole process, shared by all
        // transcribers.
        if (announced->insert(path).second) WEXHOLLOW_LOG("Saving audio data to WAV file: '%s'", path.c_str());
    }
    save_wav_file(path.c_str(), stream.wav_dump_audio.data(), stream.wav_dump_audio.size(), stream.wav_dump_sample_rate);
}

int32_t Transcriber::create_stream() {
    Impl& t = *impl_;
    std::lock_guard lock(t.streams_mutex);
    // Ids start at 1 and only increase, so a freed id is never handed out again, which let_go
    // relies on.
    const int32_t id = t.next_stream_id++;
    auto stream = t.make_stream(id);
    if (t.diarizer) stream->diarization_stream_id = t.diarizer->create_stream();
    t.streams.emplace(id, std::move(stream));
    return id;
}

void Transcriber::free_stream(int32_t id) {
    Impl& t = *impl_;
    std::shared_ptr<TranscriberStream> stream;  // the record goes after the unlock, or with the last call holding it
    std::lock_guard lock(t.streams_mutex);
    stream = t.find_stream(id);
    t.streams.erase(id);
    // Calls still in progress on this stream find it missing in let_go and throw there.
    if (t.diarizer && stream->diarization_stream_id >= 0) t.diarizer->remove_stream(stream->diarization_stream_id);
}

void Transcriber::start_stream(int32_t id) {
    Impl& t = *impl_;
    std::lock_guard lock(t.streams_mutex);
    const std::shared_ptr<TranscriberStream> stream = t.find_stream(id);
    {
        std::lock_guard detector(stream->mutex);
        // Resetting clears the detector's segments and the lines. The C transcript is then emptied
        // under its own mutex.
        stream->reset();
    }
    {
        std::lock_guard transcript(stream->transcript.mutex);
        stream->transcript.c_transcript = {nullptr, 0};
    }
    // Audio of the run before belongs to no line of this one.
    stream->pending_audio.clear();
    // The diarizer session is reset as well, so speaker results from the earlier run do not carry
    // over.
    if (t.diarizer && stream->diarization_stream_id >= 0) t.diarizer->reset_stream(stream->diarization_stream_id);
}

void Transcriber::stop_stream(int32_t id) {
    Impl& t = *impl_;
    std::lock_guard lock(t.streams_mutex);
    const std::shared_ptr<TranscriberStream> found = t.find_stream(id);
    TranscriberStream& stream = *found;
    {
        std::lock_guard detector(stream.mutex);
        stream.vad.stop();
    }
    // Writes the dump file even when the last one-second boundary was not reached.
    t.save_audio_data_to_wav(stream, nullptr, 0, 0);
    if (t.diarizer && stream.diarization_stream_id >= 0) {
        // transcribe_stream feeds the diarizer only while the stream is active, so audio still
        // pending at stop is handed over here. It also stays pending for the final transcription
        // pass.
        if (!stream.pending_audio.empty())
            t.diarizer->add_audio_to_stream(stream.diarization_stream_id, stream.pending_audio.data(),
                                            stream.pending_audio.size(), 16000);
        t.diarizer->finish_stream(stream.diarization_stream_id);
    }
}

void Transcriber::add_audio_to_stream(int32_t id, const float* samples, uint64_t count, int32_t sample_rate) {
    Impl& t = *impl_;
    std::lock_guard lock(t.streams_mutex);
    const std::shared_ptr<TranscriberStream> found = t.find_stream(id);
    TranscriberStream& stream = *found;
    bool active;
    {
        std::lock_guard detector(stream.mutex);
        active = stream.vad.active();
    }
    // Audio is refused before start_stream and after stop_stream.
    if (!active)
        throw std::runtime_error("Adding new audio for stream with ID " + std::to_string(id) +
                                 " but VAD is not active. Did you call start_stream()?");
    // Resampled to 16 kHz for transcription, while the dump keeps the samples at their original
    // rate.
    std::vector<float> converted =
        resample_linear({samples, static_cast<size_t>(count)}, static_cast<float>(sample_rate), kRate);
    t.save_audio_data_to_wav(stream, samples, count, sample_rate);
    stream.pending_audio.insert(stream.pending_audio.end(), converted.begin(), converted.end());
}

namespace {

std::vector<SegmentCopy> copy_segments(const VoiceActivityDetector& vad, bool all_audio) {
    std::vector<SegmentCopy> copies;
    copies.reserve(vad.segments().size());
    for (const VoiceActivitySegment& segment : vad.segments()) {
        SegmentCopy copy;
        copy.start_time = segment.start_time;
        copy.end_time = segment.end_time;
        copy.is_complete = segment.is_complete;
        copy.just_updated = segment.just_updated;
        // Audio is copied only for segments that changed, unless all_audio asks for every segment,
        // as the one-shot batch path does.
        if (all_audio || segment.just_updated) copy.audio_data = segment.audio_data;
        copies.push_back(std::move(copy));
    }
    return copies;
}

}  // namespace

// The stream's transcript, lent by the pass just made, lives in the record:
// the map's reference outlives this call only when the stream is still open.
// A stream freed during the pass lends nothing and fails as an unknown one.
void Transcriber::Impl::let_go(int32_t id, std::shared_ptr<TranscriberStream>& held, transcript_t** out) {
    std::lock_guard lock(streams_mutex);
    const auto open = streams.find(id);
    // A new record under the same id cannot appear, because ids are never reused, so a mismatch
    // means the stream was freed.
    if (open == streams.end() || open->second != held) {
        if (out) *out = nullptr;
        find_stream(id);  // ids are never given twice, so this throws the not-found error
    }
    held.reset();  // not the last reference, so the record is not destroyed under the lock
}

void Transcriber::transcribe_stream(int32_t id, int32_t flags, transcript_t** out) {
    Impl& t = *impl_;
    // Held to the end: a free from another thread leaves the record to this call.
    std::shared_ptr<TranscriberStream> held;
    bool active, diarized;
    std::vector<float> audio;
    {
        std::lock_guard lock(t.streams_mutex);
        held = t.find_stream(id);
        {
            std::lock_guard detector(held->mutex);
            active = held->vad.active();
        }
        diarized = t.diarizer && held->diarization_stream_id >= 0;
        std::vector<float>& pending = held->pending_audio;
        const float pending_seconds = static_cast<float>(pending.size()) / kRate;
        // A pass runs once pending audio reaches transcription_interval, on the force flag, or
        // when the stream is stopped. With 0.5 s that threshold is 8000 samples: 4000 pending on
        // an active, unforced call runs no pass and returns the existing transcript.
        if (!pending.empty() &&
            (pending_seconds >= t.options.transcription_interval || (flags & kForceUpdateFlag) || !active))
            audio.swap(pending);
    }
    TranscriberStream& stream = *held;
    StreamTranscript& transcript = stream.transcript;
    if (!audio.empty()) {
        if (diarized && active)
            t.diarizer->add_audio_to_stream(stream.diarization_stream_id, audio.data(), audio.size(), 16000);
        std::vector<SegmentCopy> segments;
        {
            std::lock_guard detector(stream.mutex);
            // A stopped stream's last audio goes through process_final_audio instead.
            if (active) stream.vad.process_audio(audio.data(), audio.size(), 16000);
            else stream.vad.process_final_audio(audio.data(), audio.size(), 16000);
            segments = copy_segments(stream.vad, false);
        }
        // Decoding runs on the copies, with the detector mutex released.
        t.update_transcript_from_segments(segments, stream, flags, out);
        {
            // No later pass reads a completed segment's audio.
            std::lock_guard detector(stream.mutex);
            stream.vad.release_completed_audio();
        }
        // The C transcript is rebuilt only when the speaker turns changed something.
        if (diarized && apply_speaker_turns(t.diarizer->result(stream.diarization_stream_id), transcript))
            build_c_transcript(transcript);
        t.let_go(id, held, out);
        return;
    }
    // Without new audio, the update flags are cleared so that lines are not reported as changed
    // again.
    clear_update_flags(transcript);
    const bool changed =
        diarized && apply_speaker_turns(t.diarizer->result(stream.diarization_stream_id), transcript);
    // A stopped stream with nothing pending is finished, and all of its lines are marked complete.
    if (!active) {
        {
            std::lock_guard detector(stream.mutex);
            stream.vad.finish();
            stream.vad.release_completed_audio();
        }
        complete_all_lines(transcript);
    }
    if (changed) build_c_transcript(transcript);
    // let_go then clears this pointer if the stream was freed during the call.
    if (out) *out = &transcript.c_transcript;
    t.let_go(id, held, out);
}

void Transcriber::transcribe_without_streaming(const float* samples, uint64_t count, int32_t sample_rate,
                                               int32_t flags, transcript_t** out) {
    Impl& t = *impl_;
    // batch_mutex lets only one one-shot call run at a time. The batch stream, id -1, is made
    // lazily and is absent from the streams map, so free_stream cannot reach it.
    std::lock_guard lock(t.batch_mutex);
    if (!t.batch_stream) t.batch_stream = t.make_stream(-1);
    TranscriberStream& stream = *t.batch_stream;
    if (!stream.save_input_wav_path.empty()) {
        // The whole buffer is appended to the dump and then written at once.
        t.save_audio_data_to_wav(stream, samples, count, sample_rate);
        t.save_audio_data_to_wav(stream, nullptr, 0, 0);
    }
    std::vector<SegmentCopy> segments;
    {
        std::lock_guard detector(stream.mutex);
        // Each call starts from an empty detector and empty lines, so nothing carries over from an
        // earlier buffer.
        stream.reset();
        stream.vad.process_audio(samples, static_cast<size_t>(count), sample_rate);
        // Closes a segment that runs to the end, as a stopped stream's last pass does.
        stream.vad.finish();
        segments = copy_segments(stream.vad, true);
    }
    t.update_transcript_from_segments(segments, stream, flags, out);
    if (t.diarizer) {
        // The diarizer runs on the whole buffer at its original rate, and the C transcript is
        // rebuilt every time.
        apply_speaker_turns(t.diarizer->diarize(samples, count, sample_rate), stream.transcript);
        build_c_transcript(stream.transcript);
    }
}

}  // namespace wexhollow
