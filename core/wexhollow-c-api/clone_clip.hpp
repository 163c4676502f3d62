#pragma once
// The reference clip of a cloned ZipVoice voice. When a synthesizer is made
// from a recording without its transcript, a temporary recogniser (the clone
// recogniser) transcribes it, and the clip is cut from the recording's start
// to a word boundary near the requested length, with the words it holds as
// its transcript.
#include <cstdint>
#include <string>
#include <vector>

#include "wexhollow-c-api/api_frame.hpp"
#include "wexhollow-c-api/wexhollow_c_api.h"
#include "wexhollow-tts/src/tts_options.hpp"

namespace wexhollow {

struct ClipWord {
    std::string text;
    float start = 0.0f;
    float end = 0.0f;
};

// One transcript line as the refinement reads it.
struct ClipLine {
    std::string text;
    std::vector<ClipWord> words;
};

struct WordAlignedClip {
    float start = 0.0f;
    float end = 0.0f;
    std::string text;
};

// Start A, length L, extension X, padding P, in seconds: a clip that starts
// on the first word in [A, A + L) and ends P after a word, at most A + L + X,
// never inside a word when that can be helped; (A, A + L, "") when no word
// fits.
WordAlignedClip choose_word_aligned_clip(float start, float length, const std::vector<ClipWord>& words,
                                         float extension, float padding);

// The clip of 16 kHz samples from their transcript, for the requested length
// R and the extension E already bounded by the recording: always a clip
// (found 1), the whole recording when no shorter one fits. 0, or -1 when an
// allocation fails (the record back at 0 and null).
int32_t cut_clip_from_transcript(const std::vector<float>& samples, const std::vector<ClipLine>& lines,
                                 float requested_seconds, float extension_seconds, speech_clip_t* out);

// Transcribes the 16 kHz samples with the recogniser of the handle and cuts
// the clip: 0, -1 (transcription failed), -2 (unknown handle) or -3
// (negative handle, no samples).
int32_t refine_clip_with_asr(const std::vector<float>& samples, int32_t handle, float requested_seconds,
                             float max_extension_seconds, speech_clip_t* out);

// The architecture of the default model of the tag's base language in the
// catalogue; 5 for a language the catalogue does not serve.
int32_t clone_asr_model_arch(const std::string& language);

// A registered recogniser from the "clone_asr/" assets, or from the folder
// "clone_asr" under the asset root when there are none; -1 without either,
// or when it cannot be built (with its line).
int32_t try_create_clone_asr_from_assets(const wexhollow_tts::WexhollowTTSOptions& options,
                                         const std::string& language);

// Whether a creation with these options asks for the clone recogniser: the
// ZipVoice engine, no transcript, a recording of more than 3 bytes in memory.
bool wants_clone_asr(const wexhollow_tts::WexhollowTTSOptions& options);

// With the recogniser of the handle, puts the refined clip (in clip_buffer,
// which must outlive the synthesizer's construction) and its words in place
// of the recording and the empty transcript; a failure leaves both as given.
void maybe_autotranscribe_zipvoice_clone(const OptionPairs& pairs, wexhollow_tts::WexhollowTTSOptions& options,
                                         std::vector<uint8_t>& clip_buffer, int32_t handle);

}  // namespace wexhollow
