#pragma once
// The transcriber's state, shared by the files that implement it. Lock order,
// never reversed: batch_mutex, a stream's mutex, its transcript's mutex;
// streams_mutex, then a stream's or transcript's mutex or the diarizer's; a
// transcript's mutex, then model_mutex, or keyterm_mutex then streaming_mutex.
// A call holds its stream by a shared reference taken under streams_mutex, so
// a free from another thread never destroys a record that a call still uses.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "keyterm-trie/keyterm_trie.hpp"
#include "speaker-diarizer/speaker_diarizer.hpp"
#include "spelling-model/spelling_model.hpp"
#include "transcriber/spelling_mode.hpp"
#include "transcriber/stream_transcript.hpp"
#include "transcriber/transcriber.hpp"
#include "vad/voice_activity_detector.hpp"
#include "wexhollow-model/wexhollow_model.hpp"
#include "wexhollow-streaming-model/wexhollow_streaming_model.hpp"

namespace wexhollow {

struct TranscriberStream {
    TranscriberStream(VoiceActivityDetector detector, int32_t stream_id, const std::string& dump_path);
    // Detector active with no segments; lines and line ids emptied. The
    // caller holds `mutex`.
    void reset();

    VoiceActivityDetector vad;
    std::mutex mutex;  // guards vad
    StreamTranscript transcript;
    std::vector<float> pending_audio;  // 16 kHz; guarded by streams_mutex
    std::string save_input_wav_path;
    std::vector<float> wav_dump_audio;  // as received, never emptied
    int32_t wav_dump_sample_rate = 0;
    int32_t id = 0;  // -1 for the batch stream
    int32_t diarization_stream_id = -1;
};

// "input_batch.wav" or "input_<id>.wav".
std::string wav_dump_file_name(const TranscriberStream& stream);

// The detector settings of every stream, converted with saturation; a
// negative or non-finite duration is refused naming the option.
VoiceActivityDetector make_stream_detector(const TranscriberOptions& options);

// One segment as a pass sees it: its audio only when it was just updated.
struct SegmentCopy {
    std::vector<float> audio_data;
    float start_time = 0.0f;
    float end_time = 0.0f;
    bool is_complete = false;
    bool just_updated = false;
};

struct Transcriber::Impl {
    TranscriberOptions options;
    std::unique_ptr<WexhollowModel> model;
    std::mutex model_mutex;
    std::unique_ptr<WexhollowStreamingModel> streaming_model;
    std::unique_ptr<WexhollowStreamingModel::State> streaming_state;
    std::mutex streaming_mutex;
    std::unique_ptr<SpeakerDiarizer> diarizer;
    std::unique_ptr<SpellingModel> spelling_model;
    std::mutex spelling_mutex;
    SpellingVocabulary vocabulary = spelling_vocabulary();
    KeytermTrie keyterm_trie;
    std::mutex keyterm_mutex;
    int64_t streaming_segment_id = -1;
    uint64_t streaming_samples_fed = 0;
    std::vector<int32_t> streaming_last_tokens;
    std::map<int32_t, std::shared_ptr<TranscriberStream>> streams;
    int32_t next_stream_id = 1;
    std::mutex streams_mutex;
    std::atomic<uint64_t> next_line_id{0};
    std::unique_ptr<TranscriberStream> batch_stream;
    std::mutex batch_mutex;

    // Model loading.
    void load_from_files(const char* model_path, int model_arch);
    void load_from_memory_files(int model_arch);
    void load_from_memory(int model_arch);
    void make_diarizer();
    void load_spelling_model();
    // Reads a complete line as a spelled symbol; true when its text was replaced.
    bool apply_spelling(TranscriberLine& line);
    void set_keyterms(const std::vector<std::string>& keyterms);

    // Streams; the caller holds streams_mutex.
    std::shared_ptr<TranscriberStream> find_stream(int32_t id);
    std::unique_ptr<TranscriberStream> make_stream(int32_t id);
    void save_audio_data_to_wav(TranscriberStream& stream, const float* samples, size_t count, int32_t sample_rate);

    // The end of a pass: drops the call's reference under streams_mutex,
    // or, when the stream was freed meanwhile, clears *out and throws.
    void let_go(int32_t id, std::shared_ptr<TranscriberStream>& held, transcript_t** out);
    // One transcription pass over a stream's copied segments.
    void update_transcript_from_segments(const std::vector<SegmentCopy>& segments, TranscriberStream& stream,
                                         int32_t flags, transcript_t** out);
    // Text (absent without a model) and words of one segment.
    void decode_segment(const SegmentCopy& segment, uint64_t line_id, TranscriberLine& line);
    std::string transcribe_segment_with_streaming_model(const float* samples, uint64_t count, uint64_t line_id,
                                                        bool is_complete);
    void time_streaming_words(uint64_t count, float start_time, std::vector<TranscriberWord>& words);
};

}  // namespace wexhollow
