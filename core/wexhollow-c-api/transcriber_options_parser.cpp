/*
 * Turns name and value pairs into fields of a TranscriberOptions record, using a table that maps
 * each accepted name to a setter. The setters hold references into the caller's record, or reach
 * the process-wide call-log switch, so the table is built anew on each call and writes straight
 * into its target. Pairs are applied in their given order, so when an unknown name throws, the
 * pairs before it have already been written. parse_keyterms serves the keyterms entry.
 */
#include "wexhollow-c-api/transcriber_options_parser.hpp"

#include <functional>
#include <map>
#include <stdexcept>

#include "ort-utils/ort_utils.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {

// Example: "a, ,b" splits into "a", " " and "b"; the middle piece trims to empty and is dropped,
// giving {"a", "b"}.
std::vector<std::string> parse_keyterms(const std::string& text) {
    std::vector<std::string> terms;
    for (const std::string& piece : split(text, ",")) {
        std::string term = trim_chars(piece, " \t");
        if (!term.empty()) terms.push_back(std::move(term));
    }
    return terms;
}

void parse_transcriber_options(const OptionPairs& pairs, TranscriberOptions& o) {
    using Setter = std::function<void(const std::string&)>;
    // Each helper returns a setter bound to one field by reference: floats(o.vad_threshold) writes
    // to_float of the value into that field.
    auto floats = [](float& field) { return Setter([&field](const std::string& v) { field = to_float(v); }); };
    auto bools = [](bool& field) { return Setter([&field](const std::string& v) { field = to_bool(v); }); };
    auto texts = [](std::string& field) { return Setter([&field](const std::string& v) { field = v; }); };
    // One setter serves both the plural and the singular name, so either spelling replaces the
    // whole provider list with what parse_ort_providers reads.
    auto providers = Setter([&o](const std::string& v) { o.ort_providers = parse_ort_providers(v); });
    // skip_transcription ignores its value, so even "false" sets the model source to none;
    // log_api_calls changes the call log, not the record.
    const std::map<std::string, Setter> setters = {
        {"skip_transcription", [&o](const std::string&) { o.model_source = MODEL_SOURCE_NONE; }},
        {"transcription_interval", floats(o.transcription_interval)},
        {"vad_threshold", floats(o.vad_threshold)},
        {"vad_window_duration", floats(o.vad_window_duration)},
        {"vad_max_segment_duration", floats(o.vad_max_segment_duration)},
        {"max_tokens_per_second", floats(o.max_tokens_per_second)},
        {"keyterm_boost", floats(o.keyterm_boost)},
        {"diarization_cluster_cadence", floats(o.diarization_cluster_cadence)},
        {"diarization_analyze_cadence", floats(o.diarization_analyze_cadence)},
        {"diarization_cluster_window_sec", floats(o.diarization_cluster_window_sec)},
        {"vad_hop_size", [&o](const std::string& v) { o.vad_hop_size = to_int32(v); }},
        {"context_max_terms", [&o](const std::string& v) { o.context_max_terms = to_int32(v); }},
        {"vad_look_behind_sample_count", [&o](const std::string& v) { o.vad_look_behind_sample_count = to_size_t(v); }},
        {"use_speculative_decoding", bools(o.use_speculative_decoding)},
        {"decode_incomplete_lines", bools(o.decode_incomplete_lines)},
        {"identify_speakers", bools(o.identify_speakers)},
        {"log_ort_run", bools(o.log_ort_run)},
        {"return_audio_data", bools(o.return_audio_data)},
        {"log_output_text", bools(o.log_output_text)},
        {"word_timestamps", bools(o.word_timestamps)},
        {"log_api_calls", [](const std::string& v) { set_call_logging(to_bool(v)); }},
        {"save_input_wav_path", texts(o.save_input_wav_path)},
        {"context", texts(o.context)},
        {"diarization_model_dir", texts(o.diarization_model_dir)},
        {"spelling_model_path", texts(o.spelling_model_path)},
        {"coreml_cache_dir", texts(o.coreml_cache_dir)},
        {"keyterms", [&o](const std::string& v) { o.keyterms = parse_keyterms(v); }},
        {"ort_providers", providers},
        {"ort_provider", providers},
    };
    for (const auto& [name, value] : pairs) {
        auto found = setters.find(name);
        if (found == setters.end())
            throw std::runtime_error("Unknown transcriber option: '" + name + "', value=" + value);
        // The value reaches the setter unchanged; trimming and case are left to each conversion.
        found->second(value);
    }
}

}  // namespace wexhollow
