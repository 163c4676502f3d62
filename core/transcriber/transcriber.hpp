#pragma once
// The speech library's speech-to-text engine: any number of audio streams,
// each cut into speech segments by its own voice activity detector, every
// segment decoded by one model (streaming or not) into a transcript line
// with times, change flags and, on request, timed words and speaker spans;
// and a one-shot path for whole buffers. Built complete or not at all.
//
// Every operation may be called from any thread. A call holds its stream
// until it returns, so a free from another thread leaves it to finish (or to
// fail when its speaker session went with the stream). A lent transcript
// stays valid until the next call on its stream that can rebuild it, or until
// the stream is gone.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "transcriber/transcriber_options.hpp"
#include "wexhollow-c-api/wexhollow_c_api.h"

namespace wexhollow {

inline constexpr int32_t kForceUpdateFlag = 1;
inline constexpr int32_t kSpellingFlag = 2;

class Transcriber {
public:
    explicit Transcriber(const TranscriberOptions& options);
    ~Transcriber();
    Transcriber(const Transcriber&) = delete;
    Transcriber& operator=(const Transcriber&) = delete;

    int32_t create_stream();
    void free_stream(int32_t id);
    void start_stream(int32_t id);
    void stop_stream(int32_t id);
    void add_audio_to_stream(int32_t id, const float* samples, uint64_t count, int32_t sample_rate);
    void transcribe_stream(int32_t id, int32_t flags, transcript_t** out);
    void transcribe_without_streaming(const float* samples, uint64_t count, int32_t sample_rate, int32_t flags,
                                      transcript_t** out);

    // Replaces the key terms and recompiles them for the streaming decoder;
    // a non-empty list on a non-streaming model throws.
    void set_keyterms(const std::vector<std::string>& keyterms);
    // Key terms drawn from the text (at most max_terms, 0 meaning 200) replace
    // the current ones.
    void set_context(const std::string& text, int32_t max_terms);
    std::vector<std::string> keyterms_from_context(const std::string& text, int32_t max_terms) const;

    // What the transcriber was built with (tests and diagnostics).
    const TranscriberOptions& options() const;
    bool has_model() const;
    bool has_streaming_model() const;
    bool has_diarizer() const;
    bool has_spelling_model() const;
    uint64_t keyterm_count() const;

    struct Impl;
    // Tests reach the shared decoder state through this; nothing else does.
    friend struct TranscriberTestAccess;

private:
    std::unique_ptr<Impl> impl_;
};

// Raises "Invalid model architecture: <n>" outside 0 to 5.
void check_model_arch(int model_arch);
const std::vector<std::string>& canonical_asset_names();
bool is_canonical_asset_name(const std::string& name);
// Invalid UTF-8 bytes become "?", one per byte.
std::string sanitize_utf8(const char* text);

}  // namespace wexhollow
