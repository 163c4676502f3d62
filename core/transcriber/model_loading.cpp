// The speech-to-text model: from a folder, from the named assets of the file
// map, or from the three buffers of the older in-memory form.
#include <filesystem>
#include <stdexcept>
#include <string>

#include "ort-utils/speech_model_setup.hpp"
#include "transcriber/transcriber_impl.hpp"
#include "wexhollow-utils/log_line.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {

namespace {

// Architectures 2 to 5 use the streaming model and any other accepted value uses the
// encoder/decoder model. decode_segment tests the same range.
bool is_streaming_arch(int model_arch) { return model_arch >= 2 && model_arch <= 5; }

bool exists(const std::string& path) { return std::filesystem::exists(path); }

struct AssetBytes {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
};

// Each missing required asset throws with its own name in the message. The pointer and size are
// whatever files.load reports.
AssetBytes require_asset(FileInformationMap& files, const std::string& name) {
    if (!files.count(name))
        throw std::runtime_error("Required model asset '" + name +
                                 "' was not supplied to the in-memory transcriber loader");
    AssetBytes bytes;
    files.load(name, &bytes.data, &bytes.size);
    return bytes;
}

// The optional word-timing decoder from bytes: made first, so a failure keeps
// the decoder already loaded. Reports failure only as a warning.
template <typename Model, typename Install>
void load_optional_memory_asset(Model& model, const AssetBytes& bytes, const char* name, Install install) {
    // The new session reuses the loaded model's runtime handles, so it shares their environment,
    // options and memory info.
    const SpeechModelHandles handles{model.ort_api, model.env, model.session_options, model.memory_info};
    OrtSession* session = make_model_session(handles, bytes.data, bytes.size, name, "load_optional_memory_asset");
    // A nonzero result from install is treated like a null session: it logs a warning and the load
    // still succeeds.
    if (!session || install(session) != 0) WEXHOLLOW_LOG("Warning: Failed to load %s from memory\n", name);
}

}  // namespace

// Checks the path, the architecture and the tokenizer before building anything. It then builds one
// of the two model kinds and throws when a required file is absent or fails to load. The
// word-timing models are optional and only ever produce warnings.
void Transcriber::Impl::load_from_files(const char* model_path, int model_arch) {
    if (!model_path) throw std::runtime_error("Model path is null");
    check_model_arch(model_arch);
    const std::string folder = model_path;
    if (!exists(folder)) throw std::runtime_error("Model directory does not exist at path '" + folder + "'");
    const std::string tokenizer = join_path(folder, "tokenizer.bin");
    if (!exists(tokenizer))
        throw std::runtime_error("Required tokenizer file does not exist at path '" + tokenizer + "'");
    if (!is_streaming_arch(model_arch)) {
        model = std::make_unique<WexhollowModel>(options.log_ort_run, options.max_tokens_per_second,
                                                 options.ort_providers, options.coreml_cache_dir);
        const std::string encoder = join_path(folder, "encoder_model.ort");
        const std::string decoder = join_path(folder, "decoder_model_merged.ort");
        if (!exists(encoder))
            throw std::runtime_error("Required encoder model file does not exist at path '" + encoder + "'");
        if (!exists(decoder))
            throw std::runtime_error("Required decoder model file does not exist at path '" + decoder + "'");
        const int code = model->load(encoder.c_str(), decoder.c_str(), tokenizer.c_str(), model_arch);
        if (code != 0)
            throw std::runtime_error("Failed to load Wexhollow models from " + encoder + ", " + decoder + ", " +
                                     tokenizer + ". Error code: " + std::to_string(code));
        // With word timestamps off, no timing model is loaded at all.
        if (!options.word_timestamps) return;
        const std::string attention = join_path(folder, "decoder_with_attention.ort");
        const std::string alignment = join_path(folder, "alignment_model.ort");
        // The attention decoder takes precedence, and the alignment model is tried only when it is
        // absent, so at most one of the two is loaded.
        if (exists(attention)) {
            if (model->replace_decoder_from_path(attention.c_str()) != 0)
                WEXHOLLOW_LOG("Warning: Failed to load decoder_with_attention from %s\n", attention.c_str());
        } else if (exists(alignment)) {
            if (model->load_alignment_model(alignment.c_str()) != 0)
                WEXHOLLOW_LOG("Warning: Failed to load alignment model from %s\n", alignment.c_str());
        } else {
            WEXHOLLOW_LOG("Warning: No word timestamp model found, word timestamps disabled\n");
        }
        return;
    }
    streaming_model =
        std::make_unique<WexhollowStreamingModel>(options.log_ort_run, options.ort_providers, options.coreml_cache_dir);
    // The streaming model is handed the folder itself instead of separate encoder and decoder
    // paths.
    const int code = streaming_model->load(folder.c_str(), tokenizer.c_str(), model_arch);
    if (code != 0)
        throw std::runtime_error("Failed to load Wexhollow streaming models from " + folder +
                                 ". Error code: " + std::to_string(code));
    // The state is created and reset from the model's config right after loading. This happens
    // before any segment is decoded, and the segment decoder resets it again when the line id
    // changes.
    streaming_state = streaming_model->create_state();
    streaming_state->reset(streaming_model->config);
    if (!options.word_timestamps) return;
    const std::string attention = join_path(folder, "decoder_kv_with_attention.ort");
    // A missing attention file is skipped with no warning, unlike in the non-streaming branch
    // above.
    if (exists(attention) && streaming_model->replace_decoder_kv_from_path(attention.c_str()) != 0)
        WEXHOLLOW_LOG("Warning: Failed to load decoder_kv_with_attention from %s\n", attention.c_str());
}

// Every required asset is fetched before its model is constructed. A missing asset therefore
// throws before any model pointer is replaced.
void Transcriber::Impl::load_from_memory_files(int model_arch) {
    check_model_arch(model_arch);
    FileInformationMap& files = options.files;
    const AssetBytes tokenizer = require_asset(files, "tokenizer.bin");
    if (!is_streaming_arch(model_arch)) {
        const AssetBytes encoder = require_asset(files, "encoder_model.ort");
        const AssetBytes decoder = require_asset(files, "decoder_model_merged.ort");
        model = std::make_unique<WexhollowModel>(options.log_ort_run, options.max_tokens_per_second,
                                                 options.ort_providers, options.coreml_cache_dir);
        const int code = model->load_from_memory(encoder.data, encoder.size, decoder.data, decoder.size,
                                                 tokenizer.data, tokenizer.size, model_arch);
        if (code != 0)
            throw std::runtime_error("Failed to load Wexhollow models from memory. Error code: " +
                                     std::to_string(code));
        if (!options.word_timestamps) return;
        if (files.count("decoder_with_attention.ort")) {
            load_optional_memory_asset(*model, require_asset(files, "decoder_with_attention.ort"),
                                       "decoder_with_attention.ort",
                                       [&](OrtSession* s) { return model->replace_decoder_session(s); });
        } else if (files.count("alignment_model.ort")) {
            const AssetBytes alignment = require_asset(files, "alignment_model.ort");
            if (model->load_alignment_model_from_memory(alignment.data, alignment.size) != 0)
                WEXHOLLOW_LOG("Warning: Failed to load alignment model from memory\n");
        } else {
            WEXHOLLOW_LOG("Warning: No word timestamp model supplied in memory, word timestamps disabled\n");
        }
        return;
    }
    // weights stays null with size 0 when the single-file frontend is used. That pair is passed
    // through as is below.
    AssetBytes frontend, weights;
    // The split frontend is used only when both of its parts are present. Otherwise "frontend.ort"
    // is required.
    if (files.count("frontend.model.ort") && files.count("frontend.weights.ort")) {
        frontend = require_asset(files, "frontend.model.ort");
        weights = require_asset(files, "frontend.weights.ort");
    } else {
        frontend = require_asset(files, "frontend.ort");
    }
    const AssetBytes encoder = require_asset(files, "encoder.ort");
    const AssetBytes adapter = require_asset(files, "adapter.ort");
    const AssetBytes cross_kv = require_asset(files, "cross_kv.ort");
    const AssetBytes decoder = require_asset(files, "decoder_kv.ort");
    const AssetBytes config = require_asset(files, "streaming_config.json");
    streaming_model =
        std::make_unique<WexhollowStreamingModel>(options.log_ort_run, options.ort_providers, options.coreml_cache_dir);
    // The config is parsed first because load_from_memory takes streaming_model->config as an
    // argument.
    const std::string config_text(reinterpret_cast<const char*>(config.data), config.size);
    int code = streaming_model->load_config_from_string(config_text);
    if (code != 0)
        throw std::runtime_error("Failed to parse streaming_config.json from memory. Error code: " +
                                 std::to_string(code));
    code = streaming_model->load_from_memory(frontend.data, frontend.size, encoder.data, encoder.size, adapter.data,
                                             adapter.size, cross_kv.data, cross_kv.size, decoder.data, decoder.size,
                                             tokenizer.data, tokenizer.size, streaming_model->config, model_arch,
                                             weights.data, weights.size);
    if (code != 0)
        throw std::runtime_error("Failed to load Wexhollow streaming models from memory. Error code: " +
                                 std::to_string(code));
    streaming_state = streaming_model->create_state();
    streaming_state->reset(streaming_model->config);
    if (options.word_timestamps && files.count("decoder_kv_with_attention.ort"))
        load_optional_memory_asset(*streaming_model, require_asset(files, "decoder_kv_with_attention.ort"),
                                   "decoder_kv_with_attention.ort",
                                   [&](OrtSession* s) { return streaming_model->replace_decoder_kv_session(s); });
}

// This is the older form with three buffers from the options. Streaming architectures are
// rejected, and no word-timing model is loaded here.
void Transcriber::Impl::load_from_memory(int model_arch) {
    if (is_streaming_arch(model_arch))
        throw std::runtime_error(
            "Streaming models cannot be loaded from memory with the current API. Use load_from_files instead.");
    model = std::make_unique<WexhollowModel>(options.log_ort_run, options.max_tokens_per_second,
                                             options.ort_providers, options.coreml_cache_dir);
    const int code = model->load_from_memory(options.encoder_model_data, options.encoder_model_data_size,
                                             options.decoder_model_data, options.decoder_model_data_size,
                                             options.tokenizer_data, options.tokenizer_data_size, model_arch);
    if (code != 0)
        throw std::runtime_error("Failed to load Wexhollow models from memory. Error code: " + std::to_string(code));
}

}  // namespace wexhollow
