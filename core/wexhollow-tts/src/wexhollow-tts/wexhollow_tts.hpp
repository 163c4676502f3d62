#pragma once
// wexhollow-tts/: the front and the Kokoro engine.
// It may include anything of wexhollow-tts/src/.
// The speech library's synthesizer: chooses one of four engines for a language
// when it is built and routes every request to it: whole texts, IPA, both with
// per-call overrides, and text streamed in pieces and spoken chunk by chunk.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wexhollow-tts/src/tts_options.hpp"
#include "wexhollow-tts/src/wexhollow-tts/streaming_generation.hpp"

namespace wexhollow_tts {

// Settings that hold for one call; an unset one keeps the engine's own.
struct SynthesisOverrides {
    std::optional<double> speed;
    std::optional<bool> normalize_audio;
    std::optional<float> output_volume;

    bool any() const { return speed || normalize_audio || output_volume; }
};

// "speed", "normalize_audio"/"piper_normalize_audio" and
// "output_volume"/"piper_output_volume" (any case, "-" read as "_", values
// trimmed of blanks and tabs); other names are ignored, a later pair wins.
SynthesisOverrides parse_synthesis_overrides(const TtsOptionPairs& options);

class WexhollowTTS {
public:
    // Throws for an unknown engine name or the engine's own construction error.
    WexhollowTTS(std::string_view language, const WexhollowTTSOptions& options);
    ~WexhollowTTS();
    WexhollowTTS(const WexhollowTTS&) = delete;
    WexhollowTTS& operator=(const WexhollowTTS&) = delete;

    // Refused while a stream is active.
    std::vector<float> synthesize(std::string_view text);
    std::vector<float> synthesize_phonemes(std::string_view phonemes);
    // With at least one override these run between the chunks of a stream;
    // the engine's settings are as before afterwards, failures included.
    std::vector<float> synthesize_with_options(std::string_view text, const TtsOptionPairs& options);
    std::vector<float> synthesize_phonemes_with_options(std::string_view phonemes, const TtsOptionPairs& options);
    // The utterances of the text with the synthesizer's language.
    std::vector<std::string> split_utterances(std::string_view text) const;

    void push_text(std::string_view text);
    void flush();
    void end_input();
    // 0 a chunk was filled, 1 no complete sentence yet, 2 end of stream,
    // 3 cancelled since the last call.
    int next_chunk(SpeechChunk& chunk);
    void cancel_stream();
    bool is_streaming();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace wexhollow_tts
