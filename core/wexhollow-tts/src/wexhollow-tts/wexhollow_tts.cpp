/*
 * Front of the speech library. Its Impl builds exactly one engine at construction and routes every
 * request to that engine under one mutex. Direct calls go straight to the engine, while per-call
 * overrides change the engine's settings around a single call and restore them. Streaming creates
 * a StreamingGeneration lazily on the first push_text, flush or end_input, with a chunk source
 * chosen by what the engine supports. next_chunk drops the stream once it reports its end, and
 * cancel_stream leaves a flag that the next next_chunk reports once. Plain synthesize calls are
 * refused while a stream exists.
 */
#include "wexhollow-tts/src/wexhollow-tts/wexhollow_tts.hpp"

#include <chrono>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "wexhollow-tts/src/output_level.hpp"
#include "wexhollow-tts/src/wexhollow-tts/engine_options.hpp"
#include "wexhollow-tts/src/wexhollow-tts/kokoro_catalog.hpp"
#include "wexhollow-tts/src/wexhollow-tts/tts_engine_builders.hpp"
#include "wexhollow-utils/log_line.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow_tts {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kOutputRate = 24000;
constexpr const char* kStreamingRefusal =
    "WexhollowTTS: a streaming generation is in progress. Finish it, or call cancel_stream(), before synthesizing "
    "directly.";

// Whole milliseconds, truncated; for example, 1999999 ns gives 1.
long long ms_since(Clock::time_point start) {
    return static_cast<long long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count() / 1000000);
}

// Sorts asset keys between the two file maps: "piper/voice.onnx" goes to the engine files, while a
// key with none of these prefixes goes to the G2P files.
bool has_engine_prefix(const std::string& key) {
    for (const char* prefix : {"kokoro/", "piper/", "zipvoice/", "kavrel/"})
        if (wexhollow::starts_with(key, prefix)) return true;
    return false;
}

// Speed, normalisation and volume for the length of one call: set from the
// overrides (an unset one keeps the engine's value), restored afterwards,
// also when the call fails. Each engine's speed setter refuses before it
// changes anything. Kavrel's speed also sets its duration delta, so it is set
// only when one is given, and the delta is restored after the speed, so a
// delta set on its own comes back exactly.
template <typename Engine, typename Synthesis>
std::vector<float> with_overrides(Engine& engine, const SynthesisOverrides& overrides, Synthesis&& synthesis) {
    // Only Kavrel has a duration delta, so every Kavrel-only step is compiled out for the other
    // engine types.
    constexpr bool kavrel = std::is_same_v<Engine, KavrelTTS>;
    const double speed = engine.speed();
    float delta = 0.0f;
    if constexpr (kavrel) delta = engine.duration_delta();
    const bool normalize = engine.normalize_audio();
    const float volume = engine.output_volume();
    // Captures the values read above by reference, so it puts back the settings as they were
    // before any override was applied.
    const auto restore = [&] {
        engine.set_speed(speed);
        if constexpr (kavrel) engine.set_duration_delta(delta);
        engine.set_normalize_audio(normalize);
        engine.set_output_volume(volume);
    };
    // Left outside the try: if the setter refuses, nothing has changed yet, so the exception
    // leaves without a restore. The other engines get set_speed even with no speed override, using
    // their current value.
    if (!kavrel || overrides.speed) engine.set_speed(overrides.speed.value_or(speed));
    try {
        engine.set_normalize_audio(overrides.normalize_audio.value_or(normalize));
        engine.set_output_volume(overrides.output_volume.value_or(volume));
        std::vector<float> samples = synthesis();
        // Restored before returning, so the next call sees the engine's own settings again.
        restore();
        return samples;
    } catch (...) {
        restore();
        throw;
    }
}

}  // namespace

// Keys are lowercased and have "-" replaced by "_", so "Piper-Output-Volume" matches
// "piper_output_volume". A bad value throws here, before any lock is taken or any engine setting
// is touched.
SynthesisOverrides parse_synthesis_overrides(const TtsOptionPairs& options) {
    SynthesisOverrides overrides;
    for (const auto& [name, value] : options) {
        const std::string key = wexhollow::replace_all(wexhollow::to_lower(name), "-", "_");
        const std::string text = wexhollow::trim_chars(value, " \t");
        if (key == "speed") {
            overrides.speed = static_cast<double>(wexhollow::to_float(text));
        } else if (key == "normalize_audio" || key == "piper_normalize_audio") {
            overrides.normalize_audio = wexhollow::to_bool(text);
        } else if (key == "output_volume" || key == "piper_output_volume") {
            const float volume = wexhollow::to_float(text);
            // A volume that is not finite would turn the speech into a constant.
            if (!std::isfinite(volume))
                throw std::runtime_error("WexhollowTTS: output_volume must be a finite number (got '" + text + "')");
            overrides.output_volume = volume;
        }
    }
    return overrides;
}

// Owns the one built engine; the other three pointers stay null.
struct WexhollowTTS::Impl {
    std::unique_ptr<KokoroTtsEngine> kokoro;
    std::unique_ptr<PiperTTS> piper;
    std::unique_ptr<ZipVoiceTTS> zipvoice;
    std::unique_ptr<KavrelTTS> kavrel;
    // Guards the engines, the stream and cancel_pending; every public entry point except
    // split_utterances takes it.
    std::mutex mutex;
    bool log_profiling = false;
    std::string language;
    ChunkPolicyOptions chunk_policy;
    // Declared last so it goes first: its chunk source refers to the engine.
    std::unique_ptr<StreamingGeneration> stream;
    // Set only by cancel_stream when a stream existed, and cleared by the next next_chunk, which
    // reports 3 for it.
    bool cancel_pending = false;

    Impl(std::string_view language_tag, const WexhollowTTSOptions& caller_options);

    std::vector<float> synthesize_unlocked(std::string_view text);
    std::vector<float> synthesize_phonemes_unlocked(std::string_view phonemes);
    std::vector<float> synthesize_with_overrides(const SynthesisOverrides& overrides, std::string_view text);
    std::vector<float> synthesize_phonemes_with_overrides(const SynthesisOverrides& overrides,
                                                          std::string_view phonemes);
    template <typename Synthesis>
    std::vector<float> overridden(const SynthesisOverrides& overrides, Synthesis&& synthesis);
    std::unique_ptr<ChunkSource> make_chunk_source(const ChunkPolicyOptions& policy);
    void ensure_stream();
    int next_chunk(SpeechChunk& chunk);
};

WexhollowTTS::Impl::Impl(std::string_view language_tag, const WexhollowTTSOptions& caller_options) {
    // A working copy, because the steps below rewrite the file maps, the G2P root and the voice.
    WexhollowTTSOptions options = caller_options;
    log_profiling = options.log_profiling;
    language = std::string(language_tag);
    // The four chunk_policy slots are read in this fixed order: first chunk length, search radius,
    // crossfade, growth.
    chunk_policy.first_chunk_seconds = options.chunk_policy[0];
    chunk_policy.search_radius_seconds = options.chunk_policy[1];
    chunk_policy.crossfade_seconds = options.chunk_policy[2];
    chunk_policy.growth = options.chunk_policy[3];
    const Clock::time_point init_start = Clock::now();

    // Entries with an empty path are skipped. insert_or_assign lets a later entry with the same
    // key replace an earlier one, as well as any entry already in the map.
    for (const wexhollow::FileInformation& entry : options.asset_files) {
        const std::string key = entry.path.string();
        if (key.empty()) continue;
        auto& map = has_engine_prefix(key) ? options.files : options.g2p_options.files;
        map.insert_or_assign(key, entry);
    }
    // A relative G2P lookup falls back to the process's current directory.
    if (options.g2p_options.g2p_root.empty()) options.g2p_options.g2p_root = std::filesystem::current_path();
    if (log_profiling) options.g2p_options.log_profiling = true;
    options.resolve_voice_engine_prefix();
    // The engine is chosen from the normalised vocoder name together with the language and G2P
    // options.
    const TtsEngine engine =
        choose_tts_engine(normalize_vocoder_engine(options.vocoder_engine), language, options.g2p_options);
    if (log_profiling)
        WEXHOLLOW_LOG("WexhollowTTS: language='%.*s', vocoder_engine='%s' (resolved=%s), voice='%s'",
                      static_cast<int>(language.size()), language.data(), caller_options.vocoder_engine.c_str(),
                      tts_engine_name(engine), options.voice.c_str());

    const auto builders = current_tts_engine_builders();
    switch (engine) {
        case TtsEngine::zipvoice:
            zipvoice = builders->zipvoice(make_zipvoice_options(language, options));
            break;
        case TtsEngine::kavrel: {
            const Clock::time_point start = Clock::now();
            kavrel = builders->kavrel(make_kavrel_options(language, options));
            if (log_profiling) WEXHOLLOW_LOG("kavrel_init took %lld milliseconds", ms_since(start));
            break;
        }
        case TtsEngine::kokoro:
            // Kokoro takes the whole options object, which is not read again afterwards.
            kokoro = builders->kokoro(language, std::move(options));
            break;
        case TtsEngine::piper: {
            const Clock::time_point start = Clock::now();
            piper = builders->piper(make_piper_options(language, options));
            if (log_profiling) WEXHOLLOW_LOG("piper_init took %lld milliseconds", ms_since(start));
            break;
        }
    }
    // Catches a builder that returned null for the chosen engine.
    if (!kokoro && !piper && !zipvoice && !kavrel) throw std::runtime_error("WexhollowTTS: no engine was built");
    if (log_profiling) WEXHOLLOW_LOG("tts_init took %lld milliseconds", ms_since(init_start));
}

// The caller holds the mutex. Only one pointer is non-null, so the order of the checks only picks
// that engine. The Piper branch also logs the length: 48000 samples print as 2.00 s.
std::vector<float> WexhollowTTS::Impl::synthesize_unlocked(std::string_view text) {
    if (zipvoice) return zipvoice->synthesize(text);
    if (kavrel) return kavrel->synthesize(text);
    if (kokoro) return kokoro->synthesize(text);
    const Clock::time_point start = Clock::now();
    std::vector<float> samples = piper->synthesize(text);
    if (log_profiling) {
        WEXHOLLOW_LOG("PiperTTS::synthesize: %zu samples (%.2fs at %dHz)", samples.size(),
                      static_cast<double>(samples.size()) / 24000.0, kOutputRate);
        WEXHOLLOW_LOG("piper_synthesize took %lld milliseconds", ms_since(start));
    }
    return samples;
}

std::vector<float> WexhollowTTS::Impl::synthesize_phonemes_unlocked(std::string_view phonemes) {
    if (zipvoice) return zipvoice->synthesize_phonemes(phonemes);
    // Kavrel is the one engine with no phoneme entry point.
    if (kavrel) throw std::runtime_error("WexhollowTTS: the Kavrel engine reads text, not phonemes");
    if (kokoro) return kokoro->synthesize_from_ipa(phonemes);
    return piper->synthesize_phonemes(phonemes);
}

// Takes the lock itself, which is why the lambdas passed in call the _unlocked versions.
// with_overrides is dispatched on the concrete engine type so that the Kavrel-only steps apply.
template <typename Synthesis>
std::vector<float> WexhollowTTS::Impl::overridden(const SynthesisOverrides& overrides, Synthesis&& synthesis) {
    std::lock_guard lock(mutex);
    if (kavrel) return with_overrides(*kavrel, overrides, synthesis);
    if (zipvoice) return with_overrides(*zipvoice, overrides, synthesis);
    if (kokoro) return with_overrides(*kokoro, overrides, synthesis);
    return with_overrides(*piper, overrides, synthesis);
}

std::vector<float> WexhollowTTS::Impl::synthesize_with_overrides(const SynthesisOverrides& overrides,
                                                                 std::string_view text) {
    return overridden(overrides, [&] { return synthesize_unlocked(text); });
}

std::vector<float> WexhollowTTS::Impl::synthesize_phonemes_with_overrides(const SynthesisOverrides& overrides,
                                                                          std::string_view phonemes) {
    return overridden(overrides, [&] { return synthesize_phonemes_unlocked(phonemes); });
}

// Kokoro with stages decodes slices from kept prosody, optionally with ahead threads. Piper with
// split stages synthesises exact frame slices. Kavrel supplies its own source. Anything else
// speaks whole utterances. The lambdas hold this Impl, so the source must not outlive it.
std::unique_ptr<ChunkSource> WexhollowTTS::Impl::make_chunk_source(const ChunkPolicyOptions& policy) {
    Impl* self = this;
    auto whole = [self](std::string_view text) { return self->synthesize_unlocked(text); };
    if (kokoro && kokoro->has_stages()) {
        // One gain for every slice of the stream: slices are never peak-normalised one by one.
        const float gain = kokoro->normalize_audio() ? kokoro_voice_gain(kokoro->voice_id()) * kokoro->output_volume()
                                                     : kokoro->output_volume();
        auto prosody = [self](std::string_view text) {
            const KokoroProsody& kept = self->kokoro->begin_streaming_prosody(text);
            return SlicedDecodeChunkSource::Prosody{kept.frames, kept.f0, kept.n};
        };
        auto decode = [self, gain](int32_t first, int32_t end) {
            std::vector<float> samples = self->kokoro->decode_streaming_slice(first, end);
            apply_output_level(samples, false, gain);
            return samples;
        };
        AheadSliceDecoder ahead;
        if (kokoro->ahead_decoders() > 0) {
            // Off the front's lock: these read only the kept prosody, which
            // the source replaces only after its ahead work has stopped.
            const KokoroTtsEngine* engine = kokoro.get();
            ahead.decode = [engine, gain](int32_t first, int32_t end) {
                std::vector<float> samples = engine->decode_streaming_slice_ahead(first, end);
                apply_output_level(samples, false, gain);
                return samples;
            };
            ahead.threads = kokoro->ahead_decoders();
        }
        return std::make_unique<SlicedDecodeChunkSource>(std::move(prosody), std::move(decode), std::move(whole),
                                                         policy, 600, kOutputRate, std::move(ahead));
    }
    if (piper && piper->has_split_stages()) {
        // The copy zeroes the crossfade for the exact slices, leaving the stored chunk_policy
        // unchanged.
        ChunkPolicyOptions exact = policy;
        exact.crossfade_seconds = 0.0f;
        auto frame_count = [self](std::string_view text) { return self->piper->frame_count(text); };
        auto slice = [self](int32_t first, int32_t last) { return self->piper->synthesize_slice(first, last); };
        return std::make_unique<ExactSliceChunkSource>(std::move(frame_count), std::move(slice), std::move(whole),
                                                       exact, piper->frames_per_second(), kOutputRate);
    }
    if (kavrel) return kavrel->open_chunk_source(policy);
    return std::make_unique<WholeUtteranceChunkSource>(std::move(whole), kOutputRate);
}

// Caller holds the mutex. The split options match split_utterances, so streamed text breaks at the
// same places that split_utterances reports.
void WexhollowTTS::Impl::ensure_stream() {
    if (stream) return;
    auto source = make_chunk_source(chunk_policy);
    stream = std::make_unique<StreamingGeneration>(std::move(source), UtteranceSplitOptions{language, true, 0});
}

int WexhollowTTS::Impl::next_chunk(SpeechChunk& chunk) {
    std::lock_guard lock(mutex);
    // The pending cancel is reported once, even though the stream is already gone; the following
    // call returns 1 until new input starts a stream.
    if (cancel_pending) {
        cancel_pending = false;
        clear_chunk(chunk);
        return 3;
    }
    if (!stream) return 1;
    const int result = stream->next_chunk(chunk);
    // Dropping the finished stream lets plain synthesize calls work again, and lets the next
    // push_text start a fresh stream.
    if (result == 2) stream.reset();
    return result;
}

WexhollowTTS::WexhollowTTS(std::string_view language, const WexhollowTTSOptions& options)
    : impl_(std::make_unique<Impl>(language, options)) {}

WexhollowTTS::~WexhollowTTS() = default;

std::vector<float> WexhollowTTS::synthesize(std::string_view text) {
    std::lock_guard lock(impl_->mutex);
    // While a stream is open, its chunk source is using the engine, so a direct call is refused
    // rather than run between chunks.
    if (impl_->stream) throw std::runtime_error(kStreamingRefusal);
    return impl_->synthesize_unlocked(text);
}

std::vector<float> WexhollowTTS::synthesize_phonemes(std::string_view phonemes) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stream) throw std::runtime_error(kStreamingRefusal);
    return impl_->synthesize_phonemes_unlocked(phonemes);
}

std::vector<float> WexhollowTTS::synthesize_with_options(std::string_view text, const TtsOptionPairs& options) {
    // With no options, or none that parse to an override, these fall back to the refusing plain
    // call. Only a real override goes through overridden, which does not check for a stream.
    if (options.empty()) return synthesize(text);
    const SynthesisOverrides overrides = parse_synthesis_overrides(options);
    if (!overrides.any()) return synthesize(text);
    return impl_->synthesize_with_overrides(overrides, text);
}

std::vector<float> WexhollowTTS::synthesize_phonemes_with_options(std::string_view phonemes,
                                                                  const TtsOptionPairs& options) {
    if (options.empty()) return synthesize_phonemes(phonemes);
    const SynthesisOverrides overrides = parse_synthesis_overrides(options);
    if (!overrides.any()) return synthesize_phonemes(phonemes);
    return impl_->synthesize_phonemes_with_overrides(overrides, phonemes);
}

std::vector<std::string> WexhollowTTS::split_utterances(std::string_view text) const {
    return wexhollow_tts::split_utterances(text, UtteranceSplitOptions{impl_->language, true, 0});
}

void WexhollowTTS::push_text(std::string_view text) {
    std::lock_guard lock(impl_->mutex);
    // Starts a stream if none is open; flush and end_input do the same, so end_input alone opens
    // an empty stream.
    impl_->ensure_stream();
    impl_->stream->push_text(text);
}

void WexhollowTTS::flush() {
    std::lock_guard lock(impl_->mutex);
    impl_->ensure_stream();
    impl_->stream->flush();
}

void WexhollowTTS::end_input() {
    std::lock_guard lock(impl_->mutex);
    impl_->ensure_stream();
    impl_->stream->end_input();
}

int WexhollowTTS::next_chunk(SpeechChunk& chunk) { return impl_->next_chunk(chunk); }

void WexhollowTTS::cancel_stream() {
    std::lock_guard lock(impl_->mutex);
    // Without a stream there is nothing to report, so cancel_pending stays unset.
    if (!impl_->stream) return;
    // The stream is reset before it is destroyed.
    impl_->stream->reset();
    impl_->stream.reset();
    impl_->cancel_pending = true;
}

// True from the first push_text, flush or end_input until next_chunk returns 2 or the stream is
// cancelled.
bool WexhollowTTS::is_streaming() {
    std::lock_guard lock(impl_->mutex);
    return impl_->stream != nullptr;
}

}  // namespace wexhollow_tts
