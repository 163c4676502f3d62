// The voice-clone clip: the export that cuts the stretch of a recording that
// holds the most speech, and the clone recogniser with the refinement that a
// ZipVoice synthesizer's creation runs on an untranscribed recording.
#include "wexhollow-c-api/clone_clip.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <system_error>

#include "catalog/model_catalog.hpp"
#include "vad/resample_linear.hpp"
#include "vad/speech_clip.hpp"
#include "wexhollow-c-api/object_tables.hpp"
#include "wexhollow-c-api/voice_dependencies.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {
namespace {

namespace fs = std::filesystem;
using wexhollow_tts::WexhollowTTSOptions;

// Tolerance in seconds when word times are compared with clip edges, so a boundary that meets a
// word edge up to float rounding does not count as cutting that word.
constexpr float kEps = 1e-6f;
// Every recording the recogniser and the clip cutter see is at this rate; sample counts are
// divided by it to get seconds.
constexpr float kCloneRate = 16000.0f;
// Seconds of silence kept after the clip's last word, passed to choose_word_aligned_clip as its
// padding.
constexpr float kPadding = 0.05f;
// Key of the reference recording in the options' file map; its bytes are read as floats and
// replaced by the cut clip.
constexpr const char* kCloneAudio = "zipvoice/clone_audio";
constexpr const char* kClonePrefix = "clone_asr/";

// Resets every field, so an early return leaves null buffers and zero lengths.
void clear_clip(speech_clip_t* clip) { *clip = speech_clip_t{nullptr, 0, 0.0f, 0.0f, 0, nullptr}; }

// Joins the trimmed text of each line with single spaces and skips lines that are blank after
// trimming; for "  hi ", "" and "there" the result is "hi there".
std::string lines_text(const std::vector<ClipLine>& lines) {
    std::string text;
    for (const ClipLine& line : lines) {
        const std::string trimmed = trim_chars(line.text, " \t");
        if (trimmed.empty()) continue;
        if (!text.empty()) text += ' ';
        text += trimmed;
    }
    return text;
}

// The words of a transcript lent by the recogniser, copied before its next call.
std::vector<ClipLine> lines_of(const transcript_t* transcript) {
    std::vector<ClipLine> lines;
    if (!transcript) return lines;
    for (uint64_t i = 0; i < transcript->line_count; ++i) {
        const transcript_line_t& line = transcript->lines[i];
        // A null line or word text becomes an empty string, and a null words array counts as no
        // words whatever word_count says.
        ClipLine copy{line.text ? line.text : "", {}};
        for (uint64_t w = 0; line.words && w < line.word_count; ++w)
            copy.words.push_back({line.words[w].text ? line.words[w].text : "", line.words[w].start,
                                  line.words[w].end});
        lines.push_back(std::move(copy));
    }
    return lines;
}

// Whether the path names a directory; not being there is no error.
bool is_directory_checked(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // Any status error other than an absent path is thrown; an absent path simply reads as not a
    // directory.
    if (error && error != std::errc::no_such_file_or_directory) throw fs::filesystem_error("clone_asr", path, error);
    return !error && fs::is_directory(status);
}

}  // namespace

// A word qualifies when it has text, a positive length and a start inside [A, A + L). With A 0, L
// 4, X 1.5, P 0.05 and words a [0.2, 0.5], b [0.6, 1.0], c [3.8, 4.6], F is 5.5 and H starts at
// 4.65. No word straddles H, so the result is [0.2, 4.65] with the text "a b c".
WordAlignedClip choose_word_aligned_clip(float A, float L, const std::vector<ClipWord>& words, float X, float P) {
    const WordAlignedClip fallback{A, A + L, {}};
    // A non-positive or NaN length, or a negative extension or padding, gives the plain window.
    if (!(L > 0.0f) || X < 0.0f || P < 0.0f) return fallback;
    const float F = A + L + X;
    std::vector<size_t> kept;
    for (size_t i = 0; i < words.size(); ++i) {
        const ClipWord& w = words[i];
        if (!w.text.empty() && w.start < w.end && w.start >= A && w.start < A + L) kept.push_back(i);
    }
    if (kept.empty()) return fallback;
    while (!kept.empty() && words[kept.back()].end + P > F + kEps) kept.pop_back();
    if (kept.empty()) return fallback;

    // A word running into the first kept word pushes the start past itself.
    float G = words[kept.front()].start;
    const float first_end = words[kept.front()].end;
    // G moves to the end of an earlier word that overlaps the first kept word's start but ends
    // before that word does.
    for (const ClipWord& w : words)
        if (w.start < G && w.end > G && w.end < first_end) G = w.end;

    float H = words[kept.back()].end + P;
    float M = 0.0f;
    // H and M of each pass: H takes its values from a finite set, so a
    // repeated H means the passes cycle; the shortest clip of the cycle is kept.
    std::vector<std::pair<float, float>> passes;
    for (;;) {
        bool changed = false;
        for (const ClipWord& w : words) {
            if (w.start < H - kEps && w.end > H + kEps) {
                // A word that H cuts joins the clip when its end plus padding still fits under F;
                // otherwise H falls back to that word's start.
                H = w.end + P <= F + kEps ? w.end + P : w.start;
                changed = true;
            }
        }
        // Exact equality works because each H is taken directly from a word time plus P, a word
        // start, M or F, never computed anew.
        const auto seen = std::find_if(passes.begin(), passes.end(), [&](const auto& pass) { return pass.first == H; });
        if (seen != passes.end()) {
            // Extending the example with d [4.62, 5.8]: H 4.65 cuts d, and d's padded end 5.85
            // passes F, so H and M become 4.62. The next pass resets H to 4.65, which is cut back
            // to 4.62, a repeat. M is then the smallest M recorded since that H first appeared,
            // 4.62.
            M = std::min_element(seen, passes.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
                    ->second;
            break;
        }
        M = std::min(F, H);
        passes.emplace_back(H, M);
        // Kept words that end after the candidate end no longer fit and are dropped; losing all of
        // them gives the plain window.
        while (!kept.empty() && words[kept.back()].end > M + kEps) {
            kept.pop_back();
            changed = true;
        }
        if (kept.empty()) return fallback;
        // A pass that neither moved H nor dropped a word is stable, so the search stops.
        if (!changed) break;
        // The next pass starts from the last remaining kept word's padded end, but not before M
        // and never past F.
        H = std::min(F, std::max(words[kept.back()].end + P, M));
    }

    const float S = std::max(A, G);
    // An end at or before the start, or a NaN end, gives the plain window.
    if (!(M > S)) return fallback;
    std::vector<const ClipWord*> inside;
    for (const ClipWord& w : words)
        if (!w.text.empty() && w.start + kEps >= S && w.end <= M + kEps) inside.push_back(&w);
    std::stable_sort(inside.begin(), inside.end(), [](const ClipWord* a, const ClipWord* b) { return a->start < b->start; });
    std::string text;
    for (const ClipWord* w : inside) {
        if (!text.empty()) text += ' ';
        text += w->text;
    }
    if (text.empty()) return fallback;
    return {S, M, text};
}

int32_t cut_clip_from_transcript(const std::vector<float>& samples, const std::vector<ClipLine>& lines, float R,
                                 float E, speech_clip_t* out) {
    clear_clip(out);
    const float T = static_cast<float>(samples.size()) / kCloneRate;
    std::vector<ClipWord> words;
    for (const ClipLine& line : lines)
        for (const ClipWord& word : line.words)
            if (!word.text.empty()) words.push_back(word);
    float start = 0.0f, end = std::min(T, R);
    std::string text;
    // Without any word timings, the clip is the first R seconds (at most T) and its text is all
    // the line texts joined.
    if (words.empty()) {
        text = lines_text(lines);
    } else {
        // The search window is [0, R); E lets the clip end as late as R + E.
        WordAlignedClip chosen = choose_word_aligned_clip(0.0f, R, words, E, kPadding);
        start = chosen.start;
        end = chosen.end;
        text = std::move(chosen.text);
    }
    float s = std::max(start, 0.0f), e = std::min(T, end);
    // An empty or inverted span, such as when R is zero or negative, falls back to the whole
    // recording.
    if (!(s < e)) s = 0.0f, e = T;

    const double N = static_cast<double>(samples.size());
    // Times become sample indices by rounding at 16 kHz, with at least one sample and both indices
    // capped at N; s 0.2 and e 4.65 give indices 3200 and 74400, which is 71200 samples.
    const double first = std::min(N, std::round(static_cast<double>(s) * kCloneRate));
    const double last = std::min(N, std::max(std::round(static_cast<double>(e) * kCloneRate), first + 1.0));
    const auto a = static_cast<size_t>(first), b = static_cast<size_t>(last);
    // When the start rounds to the recording's end, a equals b, no block is allocated and the clip
    // has zero samples.
    auto* clip = static_cast<float*>(b > a ? std::malloc((b - a) * sizeof(float)) : nullptr);
    char* transcript = text.empty() ? nullptr : static_cast<char*>(std::malloc(text.size() + 1));
    // If an allocation fails, both blocks are freed and the record stays as cleared.
    if ((b > a && !clip) || (!text.empty() && !transcript)) {
        std::free(clip);
        std::free(transcript);
        return WEXHOLLOW_ERROR_UNKNOWN;
    }
    if (clip) std::memcpy(clip, samples.data() + a, (b - a) * sizeof(float));
    if (transcript) std::memcpy(transcript, text.c_str(), text.size() + 1);
    // From here the record owns both malloc blocks; maybe_autotranscribe_zipvoice_clone frees them
    // with free.
    out->samples = clip;
    out->sample_count = b - a;
    out->start_seconds = s;
    out->speech_seconds = e - s;
    out->found = 1;
    out->transcript = transcript;
    return WEXHOLLOW_ERROR_NONE;
}

int32_t refine_clip_with_asr(const std::vector<float>& samples, int32_t handle, float R, float X,
                             speech_clip_t* out) {
    clear_clip(out);
    if (handle < 0 || samples.empty()) return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
    const float T = static_cast<float>(samples.size()) / kCloneRate;
    // The extension is limited to the audio left after R seconds; with T 5, R 4 and X 1.5, E is 1,
    // so the clip cannot run past the recording's end.
    const float E = std::min(std::max(T - R, 0.0f), X);
    const std::shared_ptr<Transcriber> recogniser = find_transcriber(handle);
    if (!recogniser) return WEXHOLLOW_ERROR_INVALID_HANDLE;
    std::vector<ClipLine> lines;
    try {
        transcript_t* transcript = nullptr;
        // The recogniser only lends the transcript pointer, so lines_of copies it at once and
        // nothing refers to it later.
        recogniser->transcribe_without_streaming(samples.data(), samples.size(), 16000, 0, &transcript);
        lines = lines_of(transcript);
    } catch (const std::exception& e) {
        // Only std::exception is caught; the failure is logged, and out stays cleared.
        WEXHOLLOW_API_LOG("clone ASR transcription failed: %s", e.what());
        return WEXHOLLOW_ERROR_UNKNOWN;
    }
    return cut_clip_from_transcript(samples, lines, R, E, out);
}

int32_t clone_asr_model_arch(const std::string& language) {
    const std::string code = base_language(language);
    // Takes the first catalogue entry whose code equals the base language and that lists at least
    // one model.
    for (const SttLanguageEntry& entry : stt_catalog_table()) {
        if (entry.code != code || entry.models.empty()) continue;
        // The catalogue's first model is the language's default.
        return entry.models.front().model_arch;
    }
    // Architecture 5 is used when no entry matches.
    return 5;
}

int32_t try_create_clone_asr_from_assets(const WexhollowTTSOptions& options, const std::string& language) {
    FileInformationMap assets;
    const size_t prefix = std::strlen(kClonePrefix);
    // Only keys longer than "clone_asr/" that begin with it are taken, each stored under the name
    // after the prefix; an entry held in memory wins over its path.
    for (const auto& [key, entry] : options.files) {
        if (key.size() <= prefix || !starts_with(key, kClonePrefix)) continue;
        const std::string name = key.substr(prefix);
        if (entry.memory_data && entry.memory_size > 0) {
            add_memory_file(assets, name, entry.memory_data, entry.memory_size);
        } else if (!entry.path.empty()) {
            // Paths of assets are relative to the asset root, as the synthesizer reads them.
            add_path_file(assets, name, wexhollow_tts::join_g2p_root(options.g2p_options, entry.path));
        }
    }
    const fs::path& root = options.g2p_options.g2p_root;
    const fs::path folder = root / "clone_asr";
    // The folder counts only when an asset root is set; a status error other than absence is
    // thrown from here, outside the try.
    const bool folder_counts = !root.empty() && is_directory_checked(folder);
    if (assets.empty() && !folder_counts) return -1;
    const int32_t model_arch = clone_asr_model_arch(language);
    // Kept outside the try because model_path points into this string until registration.
    const std::string folder_text = folder.string();
    try {
        TranscriberOptions record;
        // Word timestamps are needed because choose_word_aligned_clip works from each word's start
        // and end.
        record.word_timestamps = true;
        record.model_arch = model_arch;
        // Assets given in the options take precedence over the folder.
        if (!assets.empty()) {
            record.model_source = MODEL_SOURCE_MEMORY_FILES;
            record.files = std::move(assets);
        } else {
            record.model_source = MODEL_SOURCE_FILES;
            record.model_path = folder_text.c_str();
        }
        return register_transcriber(record);
    } catch (const std::exception& e) {
        WEXHOLLOW_API_LOG("Failed to create clone ASR from ZipVoice assets: %s", e.what());
        return -1;
    }
}

bool wants_clone_asr(const WexhollowTTSOptions& options) {
    // Only a ZipVoice creation with no transcript given asks for one.
    if (options.vocoder_engine != "zipvoice" || !options.clone_transcript.empty()) return false;
    const auto clip = options.files.find(kCloneAudio);
    return clip != options.files.end() && clip->second.memory_data && clip->second.memory_size > 3;
}

void maybe_autotranscribe_zipvoice_clone(const OptionPairs& pairs, WexhollowTTSOptions& options,
                                         std::vector<uint8_t>& clip_buffer, int32_t handle) {
    if (handle < 0 || !wants_clone_asr(options)) return;
    // Defaults are 4 s requested and 1.5 s extension. Option names are lowercased with '-' turned
    // into '_', and either duration key sets the requested length.
    float requested = 4.0f, extension = 1.5f;
    for (const auto& [name, value] : pairs) {
        const std::string key = replace_all(to_lower(name), "-", "_");
        if (key == "clip_duration_seconds" || key == "requested_duration_seconds") requested = to_float(value);
        else if (key == "max_extension_seconds") extension = to_float(value);
    }
    const FileInformation& recording = options.files.at(kCloneAudio);
    // Copied bytewise: the caller's buffer need not be aligned for floats.
    std::vector<float> samples(recording.memory_size / sizeof(float));
    std::memcpy(samples.data(), recording.memory_data, samples.size() * sizeof(float));
    // A recording without a positive rate is taken as 24 kHz.
    const int32_t rate = options.clone_sample_rate > 0 ? options.clone_sample_rate : 24000;
    if (rate != 16000) samples = resample_linear(samples, static_cast<float>(rate), kCloneRate);
    if (samples.empty()) return;

    speech_clip_t clip;
    const int32_t result = refine_clip_with_asr(samples, handle, requested, extension, &clip);
    if (result == 0 && clip.samples) {
        // The clip is copied into the caller's buffer because the file entry added next refers to
        // those bytes, and the malloc block is freed below.
        clip_buffer.resize(clip.sample_count * sizeof(float));
        std::memcpy(clip_buffer.data(), clip.samples, clip_buffer.size());
        add_memory_file(options.files, kCloneAudio, clip_buffer.data(), clip_buffer.size());
        options.clone_sample_rate = 16000;
        // An empty transcript leaves options.clone_transcript unchanged.
        if (clip.transcript && *clip.transcript) options.clone_transcript = clip.transcript;
        std::free(clip.samples);
        std::free(clip.transcript);
        return;
    }
    // On failure the recording, rate and transcript stay as given; both pointers are null or owned
    // here, and free accepts null.
    std::free(clip.samples);
    std::free(clip.transcript);
    WEXHOLLOW_API_LOG("ZipVoice clone refine failed: %d", result);
}

}  // namespace wexhollow

using namespace wexhollow;

extern "C" {

int32_t wexhollow_extract_speech_clip(const float* audio, uint64_t audio_length, int32_t sample_rate,
                                      int32_t tts_handle, const option_t* options, uint64_t options_count,
                                      speech_clip_t* out_clip) {
    if (!out_clip) return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
    // Cleared first, so every later failure returns null samples and zero lengths.
    clear_clip(out_clip);
    if (!audio || audio_length == 0 || !supported_sample_rate(sample_rate) || missing_array(options, options_count))
        return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
    // The synthesizer handle is only checked and logged here; the clip does not depend on it.
    if (tts_handle < 0 || !is_tts_synthesizer(tts_handle)) {
        WEXHOLLOW_API_LOG("Wexhollow text to speech synthesizer handle is invalid: handle %d", tts_handle);
        return WEXHOLLOW_ERROR_INVALID_HANDLE;
    }
    // Copied outside the lambda, because inside it __func__ would name the lambda's call operator.
    const char* fn = __func__;
    return guarded_call(__LINE__, fn, "wexhollow_extract_speech_clip failed: %s", [&] {
        const OptionPairs pairs = take_log_api_calls(options_from_c(options, options_count));
        if (call_logging())
            api_log(__LINE__, fn,
                    "wexhollow_extract_speech_clip(audio_length=%llu, sample_rate=%d, tts_handle=%d, "
                    "options_count=%llu)",
                    static_cast<unsigned long long>(audio_length), sample_rate, tts_handle,
                    static_cast<unsigned long long>(options_count));
        SpeechClipOptions parameters;
        // Names are matched exactly here, unlike the lowercasing and dash folding in
        // maybe_autotranscribe_zipvoice_clone; unknown names are ignored.
        for (const auto& [name, value] : pairs) {
            if (name == "clip_duration_seconds") parameters.clip_duration_seconds = to_float(value);
            else if (name == "minimum_speech_seconds") parameters.minimum_speech_seconds = to_float(value);
            else if (name == "vad_threshold") parameters.vad_threshold = to_float(value);
            else if (name == "tail_pad_seconds") parameters.tail_pad_seconds = to_float(value);
        }
        const SpeechClip clip = extract_speech_clip(audio, audio_length, sample_rate, parameters);
        // Start and speech length are reported even when too little speech was found.
        out_clip->start_seconds = clip.start_seconds;
        out_clip->speech_seconds = clip.speech_seconds;
        out_clip->found = clip.enough_speech ? 1 : 0;
        // Samples are handed over only for a clip with enough speech; otherwise they stay null
        // with a count of zero.
        if (clip.enough_speech && !clip.samples.empty()) {
            auto* samples = static_cast<float*>(std::malloc(clip.samples.size() * sizeof(float)));
            if (!samples) return WEXHOLLOW_ERROR_UNKNOWN;
            std::memcpy(samples, clip.samples.data(), clip.samples.size() * sizeof(float));
            out_clip->samples = samples;
            out_clip->sample_count = clip.samples.size();
        }
        return WEXHOLLOW_ERROR_NONE;
    });
}

}  // extern "C"
