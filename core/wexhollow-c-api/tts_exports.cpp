// The text-to-speech family of the C interface: synthesizers made from asset
// files or caller buffers, whole texts and IPA to samples, utterance splitting,
// and the streaming calls that push text and pull chunks.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "wexhollow-c-api/api_frame.hpp"
#include "wexhollow-c-api/clone_clip.hpp"
#include "wexhollow-c-api/handle_table.hpp"
#include "wexhollow-c-api/object_tables.hpp"
#include "wexhollow-tts/src/tts_options.hpp"
#include "wexhollow-tts/src/utterance_splitter.hpp"
#include "wexhollow-tts/src/wexhollow-tts/wexhollow_tts.hpp"
#include "wexhollow-utils/json_text.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {
namespace {

using wexhollow_tts::SpeechChunk;
using wexhollow_tts::WexhollowTTS;
using wexhollow_tts::WexhollowTTSOptions;

// Where the streamed chunk a caller holds lives until its next call.
struct TtsChunkSlot {
    // Owns the samples and text of the last chunk pulled; the record's pointers point into it.
    SpeechChunk chunk;
    // The C view handed to the caller, zeroed until a chunk first fills it.
    tts_chunk_t record{};
};

// The synthesizer serialises its own calls; the slot has a guard of its own,
// taken before the synthesizer's lock, so that two next-chunk calls on one
// handle never fill it at once.
struct TtsSynthesizer {
    // Set once at creation and never replaced in this code, so the streaming calls reach it
    // without the slot guard.
    std::unique_ptr<WexhollowTTS> tts;
    std::mutex slot_mutex;
    std::unique_ptr<TtsChunkSlot> slot;  // made on the first next-chunk call
};

// The process-wide table of synthesizers, keyed by the int32 handles handed to callers.
HandleTable<TtsSynthesizer>& synthesizers() { return process_handle_table<TtsSynthesizer>(); }

// Example: "kokoro/model.onnx" matches "kokoro/" and counts as an engine file; a key with none of
// these five prefixes does not.
bool has_engine_prefix(const std::string& key) {
    for (const char* prefix : {"kokoro/", "piper/", "zipvoice/", "kavrel/", "clone_asr/"})
        if (starts_with(key, prefix)) return true;
    return false;
}

// The creation options, the language chosen, the synthesizer built and
// registered.
int32_t create_synthesizer(const char* language_argument, WexhollowTTSOptions& options, const option_t* pairs,
                           uint64_t count) {
    const OptionPairs list = take_log_api_calls(options_from_c(pairs, count));
    std::string language_option;
    bool language_given = false;
    options.parse_options(list, &language_option, &language_given);
    // Example: a null or empty argument with no language option gives "en_us"; a language option,
    // when present, overrides even a non-empty argument.
    std::string language = language_argument && *language_argument ? language_argument : "en_us";
    if (language_given) language = language_option;
    // A cloned voice without its transcript: a recogniser, alive only for the
    // refinement, makes the clip and its words. The clip buffer must outlive
    // the construction, which copies the clip.
    std::vector<uint8_t> clip_buffer;
    {
        // -1 marks that there is no recogniser; the Release guard below frees a real one when the
        // block ends, including when the clip step throws.
        const int32_t recogniser = wants_clone_asr(options) ? try_create_clone_asr_from_assets(options, language) : -1;
        struct Release {
            int32_t handle;
            ~Release() {
                if (handle >= 0) release_transcriber(handle);
            }
        } release{recogniser};
        maybe_autotranscribe_zipvoice_clone(list, options, clip_buffer, recogniser);
    }
    auto tts = std::make_unique<WexhollowTTS>(language, options);
    auto entry = std::make_shared<TtsSynthesizer>();
    entry->tts = std::move(tts);
    // The handle comes from the table; a throw at any earlier step leaves nothing registered.
    return synthesizers().add(std::move(entry));
}

// Per-call pairs exactly as passed; a null text reads as empty.
OptionPairs call_options(const option_t* options, uint64_t count) {
    OptionPairs pairs;
    // A null array reads as no pairs, whatever the count.
    for (uint64_t i = 0; options && i < count; ++i) pairs.emplace_back(or_empty(options[i].name), or_empty(options[i].value));
    return pairs;
}

// The samples handed over in a malloc'ed buffer: the rate and size first, the
// data pointer last (null when there are none).
int32_t hand_out(const std::vector<float>& samples, float** out_data, uint64_t* out_size, int32_t* out_rate) {
    *out_rate = 24000;
    *out_size = samples.size();
    *out_data = nullptr;
    // With no samples the call succeeds with size 0 and a null pointer, so there is nothing to
    // free; otherwise the caller owns the buffer and releases it with free.
    if (samples.empty()) return WEXHOLLOW_ERROR_NONE;
    auto* buffer = static_cast<float*>(std::malloc(samples.size() * sizeof(float)));
    if (!buffer) return WEXHOLLOW_ERROR_UNKNOWN;
    std::memcpy(buffer, samples.data(), samples.size() * sizeof(float));
    *out_data = buffer;
    return WEXHOLLOW_ERROR_NONE;
}

std::shared_ptr<TtsSynthesizer> find_synthesizer(int32_t handle) {
    // Negative handles are refused without touching the table.
    return handle < 0 ? nullptr : synthesizers().find(handle);
}

// The road of both synthesis exports after their call line: the pointers,
// the handle, the per-call pairs, then the synthesis and the samples handed out.
template <typename Synthesis>
int32_t run_synthesis(int line, const char* function, const char* failure_format, int32_t handle, const char* input,
                      const option_t* options, uint64_t count, float** out_data, uint64_t* out_size,
                      int32_t* out_rate, bool refuse_while_streaming, Synthesis&& synthesis) {
    // Options are logged before the pointers are checked, so even a rejected call leaves its
    // option lines.
    if (call_logging()) log_option_lines(line, function, options, count);
    // Only the input and the three out pointers are checked here; a null option array is read as
    // no pairs.
    if (!input || !out_data || !out_size || !out_rate) return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
    const auto entry = find_synthesizer(handle);
    if (!entry) {
        api_log(line, function, "Wexhollow text to speech synthesizer handle is invalid: handle %d", handle);
        return WEXHOLLOW_ERROR_INVALID_HANDLE;
    }
    return guarded_call(line, function, failure_format, [&] {
        const OptionPairs pairs = call_options(options, count);
        // A text synthesis while a stream runs returns WEXHOLLOW_ERROR_STREAMING_IN_PROGRESS
        // before any work, and the out pointers are not written.
        if (refuse_while_streaming && entry->tts->is_streaming()) return WEXHOLLOW_ERROR_STREAMING_IN_PROGRESS;
        // The synthesis runs inside guarded_call, so a throw is logged with failure_format instead
        // of leaving the export.
        return hand_out(synthesis(*entry->tts, pairs), out_data, out_size, out_rate);
    });
}

// Every streaming call: the table's lock only to find the synthesizer, the
// work on a shared reference under the synthesizer's own lock; an unknown
// handle is -2, an exception "<export> failed: <message>" and -1. A handle
// freed during the call is -2 too, with the chunk it lent taken back, since
// the slot goes with the synthesizer when the call returns.
constexpr const char* kWrapper = "with_tts_synthesizer";

void log_invalid_synthesizer(int line, int32_t handle) {
    api_log(line, kWrapper, "Wexhollow text to speech synthesizer handle is invalid: handle %d", handle);
}

template <typename Operation>
int32_t with_tts_synthesizer(int32_t handle, const char* export_name, Operation&& operation,
                             const tts_chunk_t** lent = nullptr) noexcept {
    // with_found takes two callbacks: the first runs with the entry found, the second when the
    // handle is not in the table.
    return synthesizers().with_found(
        handle,
        [&](TtsSynthesizer* entry) -> int32_t {
            // A negative handle or a null entry still answers -2 on the found path.
            if (handle < 0 || !entry) {
                log_invalid_synthesizer(__LINE__, handle);
                return WEXHOLLOW_ERROR_INVALID_HANDLE;
            }
            // The wrapper is noexcept, so every exception stops here: both kinds are logged with
            // the export's name and the call returns -1.
            try {
                return operation(*entry);
            } catch (const std::exception& e) {
                api_log(__LINE__, kWrapper, "%s failed: %s\n", export_name, e.what());
            } catch (...) {
                api_log(__LINE__, kWrapper, "%s failed: %s\n", export_name, "unknown exception");
            }
            return WEXHOLLOW_ERROR_UNKNOWN;
        },
        [&]() -> int32_t {
            if (lent) *lent = nullptr;
            log_invalid_synthesizer(__LINE__, handle);
            return WEXHOLLOW_ERROR_INVALID_HANDLE;
        });
}

}  // namespace

// The same negative-handle test as find_synthesizer, answering false without a table lookup.
bool is_tts_synthesizer(int32_t handle) { return handle >= 0 && synthesizers().find(handle) != nullptr; }

}  // namespace wexhollow

using namespace wexhollow;

extern "C" {

int32_t wexhollow_create_tts_synthesizer_from_files(const char* language, const char** filenames,
                                                    uint64_t filenames_count, const option_t* options,
                                                    uint64_t options_count, int32_t wexhollow_version) {
    WEXHOLLOW_API_CALL_LOG(
        "wexhollow_create_tts_synthesizer_from_files(language=%s, filenames=%p, filenames_count=%llu, options=%p, "
        "options_count=%llu, wexhollow_version=%d)",
        or_empty(language), static_cast<const void*>(filenames), static_cast<unsigned long long>(filenames_count),
        static_cast<const void*>(options), static_cast<unsigned long long>(options_count), wexhollow_version);
    // Logged with the call log as it stands on entry, before create_synthesizer reads the same
    // options.
    if (call_logging()) log_option_lines(__LINE__, __func__, options, options_count);
    return guarded_call(__LINE__, __func__, "Failed to create TTS synthesizer: %s\n", [&] {
        WexhollowTTSOptions record;
        return create_synthesizer(language, record, options, options_count);
    });
}

int32_t wexhollow_create_tts_synthesizer_from_memory(const char* language, const char** filenames,
                                                     uint64_t filenames_count, const uint8_t* const* memory,
                                                     const uint64_t* memory_sizes, const option_t* options,
                                                     uint64_t options_count, int32_t wexhollow_version) {
    // The three arrays are checked against the one count before the call line, so this rejection
    // writes no call line.
    if (missing_array(filenames, filenames_count) || missing_array(memory, filenames_count) ||
        missing_array(memory_sizes, filenames_count))
        return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
    WEXHOLLOW_API_CALL_LOG(
        "wexhollow_create_tts_synthesizer_from_memory(language=%s, filenames=%p, filenames_count=%llu, memory=%p, "
        "memory_sizes=%p, options=%p, options_count=%llu, wexhollow_version=%d)",
        or_empty(language), static_cast<const void*>(filenames), static_cast<unsigned long long>(filenames_count),
        static_cast<const void*>(memory), static_cast<const void*>(memory_sizes), static_cast<const void*>(options),
        static_cast<unsigned long long>(options_count), wexhollow_version);
    if (call_logging()) log_option_lines(__LINE__, __func__, options, options_count);
    // A null entry among the names is refused after logging, before any bytes are registered.
    if (any_null_name(filenames, filenames_count)) return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
    return guarded_call(__LINE__, __func__, "Failed to create TTS synthesizer from memory: %s\n", [&] {
        WexhollowTTSOptions record;
        for (uint64_t i = 0; i < filenames_count; ++i) {
            const std::string key = filenames[i];
            // A key with an engine prefix goes to the synthesizer's files; any other key goes to
            // the converter files.
            auto& map = has_engine_prefix(key) ? record.files : record.g2p_options.files;
            add_given_file(map, key, memory[i], memory_sizes[i]);
        }
        // A model given only under its ONNX name is found under the ORT name too.
        const auto model = record.files.find("kokoro/model.ort");
        // An entry counts as holding bytes only with a non-null pointer and a size above zero.
        const bool model_has_bytes = model != record.files.end() && model->second.memory_data &&
                                     model->second.memory_size > 0;
        const auto onnx = record.files.find("kokoro/model.onnx");
        // Example: "kokoro/model.onnx" given with bytes and no usable "kokoro/model.ort" gets its
        // pointer and size registered under the ORT key as well; an ORT entry that has bytes is
        // left alone.
        if (!model_has_bytes && onnx != record.files.end() && onnx->second.memory_data &&
            onnx->second.memory_size > 0) {
            // A copy of the entry, taken before add_memory_file writes into the same map.
            const FileInformation bytes = onnx->second;
            add_memory_file(record.files, "kokoro/model.ort", bytes.memory_data, bytes.memory_size);
        }
        return create_synthesizer(language, record, options, options_count);
    });
}

void wexhollow_free_tts_synthesizer(int32_t handle) {
    WEXHOLLOW_API_CALL_LOG("wexhollow_free_tts_synthesizer(handle=%d)", handle);
    // Negative handles are ignored without a table lookup.
    if (handle >= 0) synthesizers().release(handle);
}

int32_t wexhollow_text_to_speech(int32_t handle, const char* text, const option_t* options, uint64_t options_count,
                                 float** out_audio_data, uint64_t* out_audio_data_size, int32_t* out_sample_rate) {
    WEXHOLLOW_API_CALL_LOG(
        "wexhollow_text_to_speech(handle=%d, text=%s, options=%p, options_count=%llu, out_audio_data=%p, "
        "out_audio_data_size=%p, out_sample_rate=%p)",
        handle, or_empty(text), static_cast<const void*>(options), static_cast<unsigned long long>(options_count),
        static_cast<void*>(out_audio_data), static_cast<void*>(out_audio_data_size),
        static_cast<void*>(out_sample_rate));
    return run_synthesis(__LINE__, __func__, "Failed to synthesize text to speech: %s", handle, text, options,
                         options_count, out_audio_data, out_audio_data_size, out_sample_rate, true,
                         [&](WexhollowTTS& tts, const OptionPairs& pairs) {
                             // With no per-call pairs the plain synthesize runs; any pair at all
                             // sends the text through synthesize_with_options.
                             return pairs.empty() ? tts.synthesize(text) : tts.synthesize_with_options(text, pairs);
                         });
}

int32_t wexhollow_phonemes_to_speech(int32_t handle, const char* phonemes, const option_t* options,
                                     uint64_t options_count, float** out_audio_data, uint64_t* out_audio_data_size,
                                     int32_t* out_sample_rate) {
    WEXHOLLOW_API_CALL_LOG(
        "wexhollow_phonemes_to_speech(handle=%d, phonemes=%s, options=%p, options_count=%llu, out_audio_data=%p, "
        "out_audio_data_size=%p, out_sample_rate=%p)",
        handle, or_empty(phonemes), static_cast<const void*>(options), static_cast<unsigned long long>(options_count),
        static_cast<void*>(out_audio_data), static_cast<void*>(out_audio_data_size),
        static_cast<void*>(out_sample_rate));
    // No -4 here: the synthesizer itself refuses while a stream is active.
    return run_synthesis(__LINE__, __func__, "Failed to synthesize phonemes to speech: %s", handle, phonemes, options,
                         options_count, out_audio_data, out_audio_data_size, out_sample_rate, false,
                         [&](WexhollowTTS& tts, const OptionPairs& pairs) {
                             // As for text: no pairs takes the plain path, any pair the
                             // with-options one.
                             return pairs.empty() ? tts.synthesize_phonemes(phonemes)
                                                  : tts.synthesize_phonemes_with_options(phonemes, pairs);
                         });
}

int32_t wexhollow_tts_split_utterances(const char* language, const char* text, const option_t* options,
                                       uint64_t options_count, char** out_json) {
    // No handle is needed here, since the language argument chooses the rules; a missing option
    // array is refused before any work.
    if (!out_json || missing_array(options, options_count)) return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
    *out_json = nullptr;
    return guarded_call(__LINE__, __func__, "wexhollow_tts_split_utterances failed: %s\n", [&] {
        wexhollow_tts::UtteranceSplitOptions split{or_empty(language), true, 0};
        for (uint64_t i = 0; i < options_count; ++i) {
            // Names match without case and with dashes read as underscores, so "Split-On-Colon"
            // sets split_on_colon; names other than these two are passed over.
            const std::string name = replace_all(to_lower(or_empty(options[i].name)), "-", "_");
            const std::string value = or_empty(options[i].value);
            if (name == "split_on_colon") {
                split.split_on_colon = to_bool(value);
            } else if (name == "min_codepoints") {
                split.min_codepoints =
                    wexhollow_tts::truncated_int32_option(trim_chars(value, " \t"), "WexhollowTTS", "min_codepoints");
            }
        }
        // A null text splits as empty; the utterances come back as one JSON array of strings.
        const std::string json = json_string_array(wexhollow_tts::split_utterances(or_empty(text), split));
        // One byte more than the text, for its terminator; the caller owns the buffer and releases
        // it with free.
        auto* buffer = static_cast<char*>(std::malloc(json.size() + 1));
        if (!buffer) return WEXHOLLOW_ERROR_UNKNOWN;
        std::memcpy(buffer, json.c_str(), json.size() + 1);
        *out_json = buffer;
        return WEXHOLLOW_ERROR_NONE;
    });
}

int32_t wexhollow_tts_push_text(int32_t handle, const char* text) {
    WEXHOLLOW_API_CALL_LOG("wexhollow_tts_push_text(handle=%d, text=%s)", handle, text ? text : "(null)");
    // A null text is refused before the handle is looked up, so it answers
    // WEXHOLLOW_ERROR_INVALID_ARGUMENT even for an unknown handle.
    if (!text) return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
    return with_tts_synthesizer(handle, "wexhollow_tts_push_text", [&](TtsSynthesizer& entry) {
        entry.tts->push_text(text);
        return WEXHOLLOW_ERROR_NONE;
    });
}

int32_t wexhollow_tts_flush(int32_t handle) {
    WEXHOLLOW_API_CALL_LOG("wexhollow_tts_flush(handle=%d)", handle);
    return with_tts_synthesizer(handle, "wexhollow_tts_flush", [](TtsSynthesizer& entry) {
        entry.tts->flush();
        return WEXHOLLOW_ERROR_NONE;
    });
}

int32_t wexhollow_tts_end_input(int32_t handle) {
    WEXHOLLOW_API_CALL_LOG("wexhollow_tts_end_input(handle=%d)", handle);
    return with_tts_synthesizer(handle, "wexhollow_tts_end_input", [](TtsSynthesizer& entry) {
        entry.tts->end_input();
        return WEXHOLLOW_ERROR_NONE;
    });
}

int32_t wexhollow_tts_next_chunk(int32_t handle, int32_t flags, const tts_chunk_t** out_chunk) {
    // The out pointer is cleared before the flags are checked, so every failure leaves it null.
    if (!out_chunk) return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
    *out_chunk = nullptr;
    // Only flags 0 are accepted.
    if (flags != 0) return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
    return with_tts_synthesizer(handle, "wexhollow_tts_next_chunk", [&](TtsSynthesizer& entry) -> int32_t {
        std::lock_guard slot_guard(entry.slot_mutex);
        // One slot per synthesizer, reused: each successful call overwrites the chunk and record
        // that the previous call lent.
        if (!entry.slot) entry.slot = std::make_unique<TtsChunkSlot>();
        TtsChunkSlot& slot = *entry.slot;
        // The result is passed back as it is; only 0 fills the record and sets out_chunk.
        const int result = entry.tts->next_chunk(slot.chunk);
        if (result == 0) {
            // The record points into the slot's vector and string, so its samples and text stay
            // valid until the next next-chunk call on this handle refills them or the synthesizer
            // goes.
            slot.record.samples = slot.chunk.samples.data();
            slot.record.sample_count = slot.chunk.samples.size();
            slot.record.sample_rate = slot.chunk.sample_rate;
            slot.record.text = slot.chunk.text.c_str();
            slot.record.utterance_index = slot.chunk.utterance_index;
            slot.record.is_final = slot.chunk.is_final;
            *out_chunk = &slot.record;
        }
        return result;
    }, out_chunk);
}

int32_t wexhollow_tts_cancel(int32_t handle) {
    WEXHOLLOW_API_CALL_LOG("wexhollow_tts_cancel(handle=%d)", handle);
    return with_tts_synthesizer(handle, "wexhollow_tts_cancel", [](TtsSynthesizer& entry) {
        entry.tts->cancel_stream();
        return WEXHOLLOW_ERROR_NONE;
    });
}

int32_t wexhollow_tts_is_streaming(int32_t handle) {
    // Only 1 means streaming: 0 means no stream, and a bad handle or a throw gives a negative
    // error instead.
    return with_tts_synthesizer(handle, "wexhollow_tts_is_streaming",
                                [](TtsSynthesizer& entry) { return entry.tts->is_streaming() ? 1 : 0; });
}

}  // extern "C"
