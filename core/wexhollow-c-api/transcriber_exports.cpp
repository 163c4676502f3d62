// The speech-to-text family of the C interface: transcribers loaded from a
// folder, from named assets or from the older four buffers; their streams;
// whole-buffer transcription; key terms; the text form of a transcript.
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "transcriber/transcriber.hpp"
#include "wexhollow-c-api/api_frame.hpp"
#include "wexhollow-c-api/handle_table.hpp"
#include "wexhollow-c-api/object_tables.hpp"
#include "wexhollow-c-api/transcriber_options_parser.hpp"
#include "transcriber/stream_transcript.hpp"

namespace wexhollow {
namespace {

// The process-wide transcriber table; the three functions below expose it to other parts of the
// interface through object_tables.hpp.
HandleTable<Transcriber>& transcribers() { return process_handle_table<Transcriber>(); }

}  // namespace

// make_shared runs the Transcriber constructor before add, so a failed construction throws and
// takes no number; the result is the table's next number, or -1 once numbers run out.
int32_t register_transcriber(const TranscriberOptions& options) {
    return transcribers().add(std::make_shared<Transcriber>(options));
}

std::shared_ptr<Transcriber> find_transcriber(int32_t handle) { return transcribers().find(handle); }

// An unknown handle is ignored, as the table's result is discarded.
void release_transcriber(int32_t handle) { transcribers().release(handle); }

namespace {

// Joins the canonical names with ', ', adding the separator only before each name after the first:
// names A, B and C give 'A, B, C', and no names give an empty string.
std::string canonical_name_list() {
    std::string list;
    for (const std::string& name : canonical_asset_names()) list += (list.empty() ? "" : ", ") + name;
    return list;
}

// Runs work on the transcriber of the handle; -2 with its line when there is
// none, or when it was freed while the work ran: a transcript the work lent
// into *lent goes with the transcriber, so it is taken back.
template <typename Work>
int32_t on_transcriber(int line, const char* function, int32_t handle, const char* failure_format, Work&& work,
                       transcript_t** lent = nullptr) {
    // One lambda serves as both the not-found branch and with_found's gone callback, so an unknown
    // handle and one freed during the work log and return the same way.
    auto invalid = [&] {
        api_log(line, function, "Wexhollow transcriber handle is invalid: handle %d", handle);
        return WEXHOLLOW_ERROR_INVALID_HANDLE;
    };
    // with_found passes the work's code through when the handle still maps to the same transcriber
    // afterwards; that code is whatever the work returns, so the stream handle from create_stream
    // comes back as is.
    const int32_t code = transcribers().with_found(
        handle,
        [&](Transcriber* transcriber) {
            // guarded_call runs the work with this call's line, function and failure text; the
            // transcriber is reached by reference while with_found holds its shared owner.
            return transcriber ? guarded_call(line, function, failure_format, [&] { return work(*transcriber); })
                               : invalid();
        },
        invalid);
    // Nothing is lent on a failure.
    if (lent && code != 0) *lent = nullptr;
    // A caller that passes lent gets either its transcript with code 0, or a non-zero code with
    // *lent set to null.
    return code;
}

// A stream operation without a result of its own: 0 on success.
int32_t on_stream(int line, const char* function, int32_t handle, int32_t stream, const char* failure_format,
                  void (Transcriber::*operation)(int32_t)) {
    // Calls the member pointer on the found transcriber, for example &Transcriber::start_stream
    // with the stream handle; the operation returns nothing, so success is 0 and failures come
    // only from guarded_call or the handle check.
    return on_transcriber(line, function, handle, failure_format, [&](Transcriber& t) {
        (t.*operation)(stream);
        return 0;
    });
}

}  // namespace
}  // namespace wexhollow

using namespace wexhollow;

extern "C" {

int32_t wexhollow_load_transcriber_from_files(const char* path, int32_t model_arch, const option_t* options,
                                              uint64_t options_count, int32_t wexhollow_version) {
    // The options array is checked first; take_call_options then turns it into pairs, and a
    // non-zero result ends the call before the call log is written.
    if (missing_array(options, options_count)) return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
    OptionPairs pairs;
    const int32_t taken =
        take_call_options(__LINE__, __func__, "Failed to load transcriber: %s\n", options, options_count, pairs);
    if (taken != 0) return taken;
    WEXHOLLOW_API_CALL_LOG(
        "wexhollow_load_transcriber_from_files(path=%s, model_arch=%d, options=%p, options_count=%llu, "
        "wexhollow_version=%d)",
        path ? path : "(null)", model_arch, static_cast<const void*>(options),
        static_cast<unsigned long long>(options_count), wexhollow_version);
    if (call_logging()) log_option_lines(__LINE__, __func__, options, options_count);
    return guarded_call(__LINE__, __func__, "Failed to load transcriber: %s\n", [&] {
        TranscriberOptions record;
        record.model_source = MODEL_SOURCE_FILES;
        record.model_path = path;
        record.model_arch = model_arch;
        // Option pairs are applied after the source, path and architecture are set on the record.
        parse_transcriber_options(pairs, record);
        return register_transcriber(record);
    });
}

int32_t wexhollow_load_transcriber_from_memory(const uint8_t* encoder_model_data, size_t encoder_model_data_size,
                                               const uint8_t* decoder_model_data, size_t decoder_model_data_size,
                                               const uint8_t* tokenizer_data, size_t tokenizer_data_size,
                                               const uint8_t* spelling_model_data, size_t spelling_model_data_size,
                                               int32_t model_arch, const option_t* options, uint64_t options_count,
                                               int32_t wexhollow_version) {
    if (missing_array(options, options_count)) return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
    OptionPairs pairs;
    const int32_t taken =
        take_call_options(__LINE__, __func__, "Failed to load transcriber: %s\n", options, options_count, pairs);
    if (taken != 0) return taken;
    WEXHOLLOW_API_CALL_LOG(
        "wexhollow_load_transcriber_from_memory(encoder_model_data=%p, encoder_model_data_size=%zu, "
        "decoder_model_data=%p, decoder_model_data_size=%zu, tokenizer_data=%p, tokenizer_data_size=%zu, "
        "spelling_model_data=%p, spelling_model_data_size=%zu, model_arch=%d, options=%p, options_count=%llu, "
        "wexhollow_version=%d)",
        static_cast<const void*>(encoder_model_data), encoder_model_data_size,
        static_cast<const void*>(decoder_model_data), decoder_model_data_size,
        static_cast<const void*>(tokenizer_data), tokenizer_data_size, static_cast<const void*>(spelling_model_data),
        spelling_model_data_size, model_arch, static_cast<const void*>(options),
        static_cast<unsigned long long>(options_count), wexhollow_version);
    if (call_logging()) log_option_lines(__LINE__, __func__, options, options_count);
    // Callers reporting version 30000 or newer are refused after logging and before any buffer is
    // read: 29999 still loads, 30000 gets invalid argument and a pointer to
    // wexhollow_load_transcriber_from_memory_files.
    if (wexhollow_version >= 30000) {
        WEXHOLLOW_API_LOG(
            "wexhollow_load_transcriber_from_memory() is no longer supported for clients built against Wexhollow %d "
            "or newer (this caller passed %d). Use wexhollow_load_transcriber_from_memory_files() instead.",
            30000, wexhollow_version);
        return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
    }
    // The four buffers and sizes go into the record as given; this function does not check them
    // for null or zero size.
    return guarded_call(__LINE__, __func__, "Failed to load transcriber: %s\n", [&] {
        TranscriberOptions record;
        record.model_source = MODEL_SOURCE_MEMORY;
        record.encoder_model_data = encoder_model_data;
        record.encoder_model_data_size = encoder_model_data_size;
        record.decoder_model_data = decoder_model_data;
        record.decoder_model_data_size = decoder_model_data_size;
        record.tokenizer_data = tokenizer_data;
        record.tokenizer_data_size = tokenizer_data_size;
        record.spelling_model_data = spelling_model_data;
        record.spelling_model_data_size = spelling_model_data_size;
        record.model_arch = model_arch;
        parse_transcriber_options(pairs, record);
        return register_transcriber(record);
    });
}

int32_t wexhollow_load_transcriber_from_memory_files(const char** filenames, const uint8_t** memory,
                                                     const uint64_t* memory_sizes, uint64_t file_count,
                                                     int32_t model_arch, const option_t* options,
                                                     uint64_t options_count, int32_t wexhollow_version) {
    // filenames, memory and memory_sizes share file_count, so each needs that many entries.
    if (missing_array(options, options_count) || missing_array(filenames, file_count) ||
        missing_array(memory, file_count) || missing_array(memory_sizes, file_count))
        return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
    OptionPairs pairs;
    const int32_t taken = take_call_options(__LINE__, __func__, "Failed to load transcriber from memory files: %s\n",
                                            options, options_count, pairs);
    if (taken != 0) return taken;
    WEXHOLLOW_API_CALL_LOG(
        "wexhollow_load_transcriber_from_memory_files(filenames=%p, memory=%p, memory_sizes=%p, file_count=%llu, "
        "model_arch=%d, options=%p, options_count=%llu, wexhollow_version=%d)",
        static_cast<const void*>(filenames), static_cast<const void*>(memory), static_cast<const void*>(memory_sizes),
        static_cast<unsigned long long>(file_count), model_arch, static_cast<const void*>(options),
        static_cast<unsigned long long>(options_count), wexhollow_version);
    // The call log lists each file's name and size rather than the option pairs.
    if (call_logging()) log_file_lines(__LINE__, __func__, filenames, memory_sizes, file_count);
    // The record is filled outside guarded_call, so the name checks below return their codes
    // directly rather than through the failure text.
    TranscriberOptions record;
    record.model_source = MODEL_SOURCE_MEMORY_FILES;
    record.model_arch = model_arch;
    for (uint64_t i = 0; i < file_count; ++i) {
        // A null name anywhere rejects the whole call; nothing has been registered yet.
        if (!filenames[i]) return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
        const std::string name = filenames[i];
        // The first name that is not canonical ends the load, and the log lists every accepted
        // name.
        if (!is_canonical_asset_name(name)) {
            WEXHOLLOW_API_LOG(
                "'%s' is not a model asset this loader recognizes. Check it against the canonical filenames: %s",
                name.c_str(), canonical_name_list().c_str());
            return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
        }
        // Each buffer is added under its checked name with its size from memory_sizes[i].
        add_given_file(record.files, name, memory[i], memory_sizes[i]);
    }
    // Only option parsing and construction run guarded, on the record built above.
    return guarded_call(__LINE__, __func__, "Failed to load transcriber from memory files: %s\n", [&] {
        parse_transcriber_options(pairs, record);
        return register_transcriber(record);
    });
}

void wexhollow_free_transcriber(int32_t transcriber_handle) {
    WEXHOLLOW_API_CALL_LOG("wexhollow_free_transcriber(transcriber_handle=%d)", transcriber_handle);
    // No negative check is needed here: release simply does not find an unknown or negative
    // handle.
    transcribers().release(transcriber_handle);
}

int32_t wexhollow_create_stream(int32_t transcriber_handle, int32_t flags) {
    WEXHOLLOW_API_CALL_LOG("wexhollow_create_stream(transcriber_handle=%d, flags=%d)", transcriber_handle, flags);
    // The new stream's handle is returned as the result code; flags is logged but not passed on.
    return on_transcriber(__LINE__, __func__, transcriber_handle, "Failed to create stream: %s\n",
                          [](Transcriber& t) { return t.create_stream(); });
}

int32_t wexhollow_free_stream(int32_t transcriber_handle, int32_t stream_handle) {
    WEXHOLLOW_API_CALL_LOG("wexhollow_free_stream(transcriber_handle=%d, stream_handle=%d)", transcriber_handle,
                           stream_handle);
    // Stream calls always name the transcriber too, as each stream operation is a member of the
    // Transcriber found by that handle.
    return on_stream(__LINE__, __func__, transcriber_handle, stream_handle, "Failed to free stream: %s\n", &Transcriber::free_stream);
}

int32_t wexhollow_start_stream(int32_t transcriber_handle, int32_t stream_handle) {
    WEXHOLLOW_API_CALL_LOG("wexhollow_start_stream(transcriber_handle=%d, stream_handle=%d)", transcriber_handle,
                           stream_handle);
    return on_stream(__LINE__, __func__, transcriber_handle, stream_handle, "Failed to start stream: %s\n", &Transcriber::start_stream);
}

int32_t wexhollow_stop_stream(int32_t transcriber_handle, int32_t stream_handle) {
    WEXHOLLOW_API_CALL_LOG("wexhollow_stop_stream(transcriber_handle=%d, stream_handle=%d)", transcriber_handle,
                           stream_handle);
    return on_stream(__LINE__, __func__, transcriber_handle, stream_handle, "Failed to stop stream: %s\n", &Transcriber::stop_stream);
}

int32_t wexhollow_transcribe_add_audio_to_stream(int32_t transcriber_handle, int32_t stream_handle,
                                                 const float* new_audio_data, uint64_t audio_length,
                                                 int32_t sample_rate, int32_t flags) {
    // The audio array is checked before logging, as the options arrays are elsewhere.
    if (missing_array(new_audio_data, audio_length)) return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
    WEXHOLLOW_API_CALL_LOG(
        "wexhollow_transcribe_add_audio_to_stream(transcriber_handle=%d, stream_handle=%d, new_audio_data=%p, "
        "audio_length=%llu, sample_rate=%d, flags=%d)",
        transcriber_handle, stream_handle, static_cast<const void*>(new_audio_data),
        static_cast<unsigned long long>(audio_length), sample_rate, flags);
    return on_transcriber(__LINE__, __func__, transcriber_handle, "Failed to add audio to stream: %s\n",
                          [&](Transcriber& t) {
                              // The rate check runs inside the guarded work, after the handle
                              // lookup and before any audio reaches the stream.
                              check_sample_rate(sample_rate);
                              t.add_audio_to_stream(stream_handle, new_audio_data, audio_length, sample_rate);
                              return 0;
                          });
}

int32_t wexhollow_transcribe_stream(int32_t transcriber_handle, int32_t stream_handle, int32_t flags,
                                    transcript_t** out_transcript) {
    WEXHOLLOW_API_CALL_LOG(
        "wexhollow_transcribe_stream(transcriber_handle=%d, stream_handle=%d, flags=%d, out_transcript=%p)",
        transcriber_handle, stream_handle, flags, static_cast<void*>(out_transcript));
    // out_transcript is also passed as the lent pointer, so it is set to null when the work fails
    // or the transcriber is freed while it runs.
    return on_transcriber(__LINE__, __func__, transcriber_handle, "Failed to transcribe stream: %s\n",
                          [&](Transcriber& t) {
                              t.transcribe_stream(stream_handle, flags, out_transcript);
                              return 0;
                          },
                          out_transcript);
}

int32_t wexhollow_transcribe_without_streaming(int32_t transcriber_handle, const float* audio_data,
                                               uint64_t audio_length, int32_t sample_rate, int32_t flags,
                                               transcript_t** out_transcript) {
    if (missing_array(audio_data, audio_length)) return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
    WEXHOLLOW_API_CALL_LOG(
        "wexhollow_transcribe_without_streaming(transcriber_handle=%d, audio_data=%p, audio_length=%llu, "
        "sample_rate=%d, flags=%d, out_transcript=%p)",
        transcriber_handle, static_cast<const void*>(audio_data), static_cast<unsigned long long>(audio_length),
        sample_rate, flags, static_cast<void*>(out_transcript));
    // Same pattern as stream transcription: rate check first, then a whole-buffer transcript lent
    // through out_transcript and taken back on failure or a freed handle.
    return on_transcriber(__LINE__, __func__, transcriber_handle, "Failed to transcribe without streaming: %s\n",
                          [&](Transcriber& t) {
                              check_sample_rate(sample_rate);
                              t.transcribe_without_streaming(audio_data, audio_length, sample_rate, flags,
                                                             out_transcript);
                              return 0;
                          },
                          out_transcript);
}

int32_t wexhollow_transcriber_set_context(int32_t transcriber_handle, const char* context, int32_t max_terms) {
    // Only the length of context is logged, not its text; a null context is passed on as an empty
    // string.
    WEXHOLLOW_API_CALL_LOG("wexhollow_transcriber_set_context(transcriber_handle=%d, context=%zu bytes, max_terms=%d)",
                           transcriber_handle, context ? std::strlen(context) : size_t{0}, max_terms);
    return on_transcriber(__LINE__, __func__, transcriber_handle, "Failed to set context: %s\n", [&](Transcriber& t) {
        t.set_context(context ? context : "", max_terms);
        return 0;
    });
}

int32_t wexhollow_transcriber_set_keyterms(int32_t transcriber_handle, const char* keyterms) {
    WEXHOLLOW_API_CALL_LOG("wexhollow_transcriber_set_keyterms(transcriber_handle=%d, keyterms='%s')",
                           transcriber_handle, keyterms ? keyterms : "");
    return on_transcriber(__LINE__, __func__, transcriber_handle, "Failed to set key terms: %s\n",
                          [&](Transcriber& t) {
                              // A null keyterms string becomes an empty list rather than reaching
                              // parse_keyterms.
                              t.set_keyterms(keyterms ? parse_keyterms(keyterms) : std::vector<std::string>{});
                              return 0;
                          });
}

const char* wexhollow_transcript_to_string(const transcript_t* transcript) {
    WEXHOLLOW_API_CALL_LOG("wexhollow_transcript_to_string(transcript=%p)", static_cast<const void*>(transcript));
    // One text per calling thread, so two threads never share one string.
    thread_local std::string text;
    try {
        // A null transcript gives an empty string, as does any exception from
        // transcript_to_string, so the return is never null.
        text = transcript ? transcript_to_string(*transcript) : std::string();
    } catch (...) {
        text.clear();
    }
    // The pointer stays valid until the same thread calls this again, which overwrites the string.
    return text.c_str();
}

}  // extern "C"
