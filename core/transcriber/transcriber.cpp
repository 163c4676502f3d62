// Construction: options, line-id seed, model, diarizer, key terms.
#include "transcriber/transcriber.hpp"

#include <filesystem>
#include <random>
#include <stdexcept>

#include "transcriber/context_keyterms.hpp"
#include "transcriber/transcriber_impl.hpp"
#include "wexhollow-utils/log_line.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {

namespace {

// Thrown by set_keyterms and keyterms_from_context when a non-streaming model is loaded and no
// streaming one is.
constexpr const char* kKeytermNeedsStreaming =
    "Key-term biasing requires one of the streaming model architectures; the loaded model does not decode "
    "through a path that can apply it.";

// Two draws from the random device make one 64-bit seed: the first fills the high 32 bits and the
// second, masked, fills the low 32 bits. For example, draws 0x1 and 0x2 give 0x0000000100000002.
uint64_t random_line_id_seed() {
    std::random_device device;
    const uint64_t high = device();
    const uint64_t low = device();
    return (high << 32) | (low & 0xffffffffu);
}

// The options' own asset when usable, else what the file map or the folder gives.
ModelAsset find_diarization_models(const ModelAsset& given, const std::string& model_dir, const char* name) {
    // A usable asset from the options is returned as it is, so the folder is neither required nor
    // checked.
    if (given.usable()) return given;
    if (model_dir.empty())
        throw std::runtime_error(
            std::string("identify_speakers needs the diarization models, which are downloaded rather than built "
                        "in. Set the diarization_model_dir option to a directory holding segmentation.ort and "
                        "embedding.ort, or supply them in memory. Missing: ") +
            name + ". See docs/diarization-models.md.");
    // Only existence is checked here. The file is not opened, and the returned asset carries just
    // the path, with no data or size.
    const std::string path = (std::filesystem::path(model_dir) / name).string();
    if (!std::filesystem::exists(path))
        throw std::runtime_error("Diarization model not found: " + path +
                                 ". Download it with the manifest from wexhollow_get_diarization_dependencies(); "
                                 "see docs/diarization-models.md.");
    ModelAsset found;
    found.path = path;
    return found;
}

}  // namespace

// Both ends are inclusive: 0 and 5 pass, while -1 (the options' default) and 6 throw.
void check_model_arch(int model_arch) {
    if (model_arch < 0 || model_arch > 5)
        throw std::runtime_error("Invalid model architecture: " + std::to_string(model_arch));
}

const std::vector<std::string>& canonical_asset_names() {
    // Built once, on the first call, as a function-local static, so the returned reference stays
    // valid for the rest of the program.
    static const std::vector<std::string> names = {
        "encoder_model.ort", "decoder_model_merged.ort", "frontend.ort", "frontend.model.ort",
        "frontend.weights.ort", "encoder.ort", "adapter.ort", "cross_kv.ort", "decoder_kv.ort",
        "streaming_config.json", "tokenizer.bin", "decoder_with_attention.ort", "alignment_model.ort",
        "decoder_kv_with_attention.ort", "spelling_cnn.ort", "spelling_cnn_meta.json", "segmentation.ort",
        "embedding.ort"};
    return names;
}

bool is_canonical_asset_name(const std::string& name) {
    // A linear, case-sensitive exact match against the fixed list.
    for (const std::string& known : canonical_asset_names())
        if (known == name) return true;
    return false;
}

Transcriber::Transcriber(const TranscriberOptions& options) : impl_(std::make_unique<Impl>()) {
    Impl& t = *impl_;
    t.options = options;
    // This changes only the stored copy of the options; the caller's options are left as they
    // were.
    if (t.options.identify_speakers) t.options.word_timestamps = true;
    t.next_line_id.store(random_line_id_seed());
    // With MODEL_SOURCE_NONE both model pointers stay null. Later key-term calls then store terms
    // without compiling them, and they neither throw nor decode.
    switch (t.options.model_source) {
        case MODEL_SOURCE_FILES: t.load_from_files(t.options.model_path, t.options.model_arch); break;
        case MODEL_SOURCE_MEMORY: t.load_from_memory(t.options.model_arch); break;
        case MODEL_SOURCE_MEMORY_FILES: t.load_from_memory_files(t.options.model_arch); break;
        case MODEL_SOURCE_NONE: break;
        default: throw std::runtime_error("Invalid model source: " + std::to_string(t.options.model_source));
    }
    // Runs after model loading. A missing diarization model throws here, so the constructor fails
    // and no object is built.
    if (t.options.identify_speakers) t.make_diarizer();
    // Always called. It returns without loading anything when no spelling model is supplied in any
    // form.
    t.load_spelling_model();
    // The explicit key terms come first and the terms drawn from the context are appended, with
    // duplicates kept. The drawing calls the member keyterms_from_context, which throws when only
    // a non-streaming model is loaded.
    if (!t.options.context.empty()) {
        std::vector<std::string> terms = t.options.keyterms;
        for (std::string& term : keyterms_from_context(t.options.context, t.options.context_max_terms))
            terms.push_back(std::move(term));
        t.set_keyterms(terms);
    } else if (!t.options.keyterms.empty()) {
        t.set_keyterms(t.options.keyterms);
    }
}

// Defaulted here, where Impl is a complete type, because std::unique_ptr needs that to destroy it.
Transcriber::~Transcriber() = default;

// Each diarization model is looked up in a fixed order: the asset in the options, then the file
// map, then diarization_model_dir.
void Transcriber::Impl::make_diarizer() {
    // Returns an empty asset when the map has no entry under this name. find_diarization_models
    // then falls through to the folder.
    auto from_map = [&](const char* name) {
        ModelAsset asset;
        if (options.files.count(name)) {
            const uint8_t* data = nullptr;
            uint64_t size = 0;
            options.files.load(name, &data, &size);
            asset.data = data;
            asset.size = size;
        }
        return asset;
    };
    // The file map is read only for a model the options do not carry.
    const auto model = [&](const ModelAsset& given, const char* name) {
        return find_diarization_models(given.usable() ? given : from_map(name), options.diarization_model_dir, name);
    };
    // Segmentation is resolved first, so if both models are missing the error names
    // segmentation.ort.
    const ModelAsset segmentation = model(options.segmentation_model, "segmentation.ort");
    const ModelAsset embedding = model(options.speaker_embedding_model, "embedding.ort");
    SpeakerDiarizerConfig config;
    config.cluster_cadence = options.diarization_cluster_cadence;
    config.analyze_cadence = options.diarization_analyze_cadence;
    config.cluster_window_sec = options.diarization_cluster_window_sec;
    config.segmentation = segmentation;
    config.embedding = embedding;
    diarizer = std::make_unique<SpeakerDiarizer>(config);
}

// The source is chosen in a fixed order: the in-memory buffer from the options, then the file map,
// then spelling_model_path. When none is given, spelling_model stays null.
void Transcriber::Impl::load_spelling_model() {
    const uint8_t* data = options.spelling_model_data;
    uint64_t size = options.spelling_model_data_size;
    // The file map is consulted only when the options' buffer is null or has zero size.
    if ((!data || size == 0) && options.files.count("spelling_cnn.ort"))
        options.files.load("spelling_cnn.ort", &data, &size);
    const bool in_memory = data && size > 0;
    if (!in_memory && options.spelling_model_path.empty()) return;
    auto made = std::make_unique<SpellingModel>(options.log_ort_run, options.ort_providers, options.coreml_cache_dir);
    const int code = in_memory ? made->load_from_memory(data, size) : made->load(options.spelling_model_path.c_str());
    // The model is moved in only after a zero return code, so a failed load never leaves a
    // half-loaded model in spelling_model.
    if (code != 0) throw std::runtime_error("Failed to load spelling model. Error code: " + std::to_string(code));
    spelling_model = std::move(made);
}

bool Transcriber::Impl::apply_spelling(TranscriberLine& line) {
    if (!line.text) return false;
    const SpelledWord parsed = parse_spelled_words(vocabulary, *line.text);
    std::optional<SpellingPrediction> prediction;
    // The acoustic prediction is optional: it needs a loaded model and audio kept on the line.
    // spelling_mutex lets only one stream run predict at a time.
    if (spelling_model && !line.audio_data.empty()) {
        std::lock_guard lock(spelling_mutex);
        SpellingPrediction made;
        // The audio is passed at 16000 Hz, the rate of every stream after resampling. A non-zero
        // return leaves the prediction empty, and resolution then falls back to the text alone.
        if (spelling_model->predict(line.audio_data.data(), line.audio_data.size(), 16000, &made) == 0)
            prediction = std::move(made);
    }
    const SpelledWord result = resolve_spelling(*line.text, parsed, prediction, vocabulary);
    // Only a result of the symbol kind replaces the text; every other kind leaves the line
    // unchanged.
    if (result.kind != SpelledWordKind::symbol) return false;
    line.text = result.text;
    return true;
}

void Transcriber::Impl::set_keyterms(const std::vector<std::string>& keyterms) {
    std::lock_guard lock(keyterm_mutex);
    // The constructor's else branch passes options.keyterms itself, so the copy is skipped when
    // the argument is that same vector.
    if (&keyterms != &options.keyterms) options.keyterms = keyterms;
    // The trie is rebuilt from nothing on every call, and the boost is read again from the options
    // each time.
    keyterm_trie.clear();
    keyterm_trie.boost = options.keyterm_boost;
    {
        std::lock_guard streaming(streaming_mutex);
        streaming_last_tokens.clear();
    }
    const std::vector<std::string>& terms = options.keyterms;
    // An empty list ends here with an empty trie, and it does not throw even when the model is
    // non-streaming.
    if (terms.empty()) return;
    if (streaming_model) {
        for (const std::string& term : terms) {
            const std::string trimmed = trim_chars(term, " \t");
            if (trimmed.empty()) continue;
            std::vector<std::string> forms = {trimmed};
            // Each term is tried in up to two forms: as given, and with a leading space unless it
            // already begins with that byte sequence. For example, "Kubernetes" is tokenized both
            // as "Kubernetes" and as " Kubernetes".
            if (!starts_with(trimmed, "\xE2\x96\x81")) forms.push_back(" " + trimmed);
            for (const std::string& form : forms) {
                const std::vector<int32_t> ids = streaming_model->tokenize(form);
                if (!ids.empty()) keyterm_trie.insert(ids);
            }
        }
        // The count logged is the number of terms given, blanks included, not the number of trie
        // entries.
        if (options.log_output_text)
            WEXHOLLOW_LOG("Compiled %zu key terms for contextual biasing (boost %.2f)", terms.size(),
                          static_cast<double>(keyterm_trie.boost));
    } else if (model) {
        throw std::runtime_error(kKeytermNeedsStreaming);
    }
}

void Transcriber::set_keyterms(const std::vector<std::string>& keyterms) { impl_->set_keyterms(keyterms); }

std::vector<std::string> Transcriber::keyterms_from_context(const std::string& text, int32_t max_terms) const {
    if (impl_->streaming_model) {
        const WexhollowStreamingModel& model = *impl_->streaming_model;
        // The extractor receives a callback that returns the number of tokens a candidate form
        // produces under the streaming tokenizer.
        return extract_keyterms(text, max_terms, [&](const std::string& form) { return model.tokenize(form).size(); });
    }
    if (impl_->model) throw std::runtime_error(kKeytermNeedsStreaming);
    // With no model loaded, no terms are drawn and nothing throws.
    return {};
}

void Transcriber::set_context(const std::string& text, int32_t max_terms) {
    // The drawn terms replace the current list rather than extending it, unlike the constructor,
    // which keeps options.keyterms ahead of them.
    set_keyterms(keyterms_from_context(text, max_terms));
}

const TranscriberOptions& Transcriber::options() const { return impl_->options; }
bool Transcriber::has_model() const { return impl_->model != nullptr; }
bool Transcriber::has_streaming_model() const { return impl_->streaming_model != nullptr; }
bool Transcriber::has_diarizer() const { return impl_->diarizer != nullptr; }
bool Transcriber::has_spelling_model() const { return impl_->spelling_model != nullptr; }
uint64_t Transcriber::keyterm_count() const {
    // term_count is read under keyterm_mutex, so the read never overlaps a rebuild in
    // set_keyterms.
    std::lock_guard lock(impl_->keyterm_mutex);
    return impl_->keyterm_trie.term_count;
}

}  // namespace wexhollow
