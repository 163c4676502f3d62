/*
 * Converts English text to IPA one whitespace-separated token at a time. Each normalised token
 * tries the number reader, then the dictionary (one entry used as is, several through
 * pick_dialect_pronunciation), then the out-of-vocabulary ONNX model when one was loaded, then the
 * letter rules. Impl owns the ONNX environment, the dictionary, the model and a mutex-guarded
 * cache of model readings that every text_to_ipa call shares. Without a model, unknown words go
 * straight to the letter rules. Readings that are not empty are joined by single spaces, and an
 * optional trace gets one entry per token with its key, source and IPA.
 */
#include "wexhollow-tts/src/lang-specific/english_rule_g2p.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "ort-utils/ort_wrappers.hpp"
#include "wexhollow-tts/src/g2p/english_dictionary.hpp"
#include "wexhollow-tts/src/g2p/english_letter_rules.hpp"
#include "wexhollow-tts/src/g2p/english_numbers.hpp"
#include "wexhollow-tts/src/g2p/english_oov_onnx.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-utils/log_line.hpp"

namespace wexhollow_tts {

// Declared in this order so that the model goes first, then the dictionary,
// then the environment its session belongs to.
struct EnglishRuleG2p::Impl {
    Ort::Env env;
    EnglishDictionary dictionary;
    std::unique_ptr<EnglishOovOnnx> model;
    // A failing model is reported once per converter, not once per word.
    std::atomic<bool> model_failure_logged{false};
    // The model's reading of the words it read lately: a name comes back in
    // line after line, and each reading costs a whole run per phoneme.
    static constexpr size_t kOovCacheWords = 4096;
    // Guards only oov_cache; the model itself runs outside the lock, so two threads missing the
    // same key can both run it.
    std::mutex oov_cache_mutex;
    std::unordered_map<std::string, std::string> oov_cache;

    // The environment is built here, before the constructor body calls load_model, so the model's
    // session always has a live environment to attach to.
    Impl() : env(ORT_LOGGING_LEVEL_WARNING, "wexhollow_tts_en") {}

    // The model's phonemes for the key, joined; throws what the model throws.
    std::string oov_ipa(const std::string& key) {
        {
            std::lock_guard lock(oov_cache_mutex);
            // A hit returns a copy of the cached reading and skips the model entirely.
            if (const auto found = oov_cache.find(key); found != oov_cache.end()) return found->second;
        }
        std::string ipa;
        for (const std::string& phoneme : model->predict(key)) ipa += phoneme;
        std::lock_guard lock(oov_cache_mutex);
        // Eviction drops the whole cache rather than one entry: the word that arrives while 4096
        // entries are stored starts a fresh cache of size 1.
        if (oov_cache.size() >= kOovCacheWords) oov_cache.clear();
        // emplace keeps whatever another thread stored first for this key, but this call still
        // returns its own reading; empty readings are cached too.
        oov_cache.emplace(key, ipa);
        return ipa;
    }

    // In-memory buffers win over the path, but only when both the model bytes and the config text
    // are non-empty; a path that is not a regular file leaves model null. A malformed config makes
    // nlohmann::json::parse throw out of the constructor.
    void load_model(std::optional<std::filesystem::path>& path, std::optional<EnglishOovBuffers>& buffers,
                    const std::vector<std::string>& providers, const std::string& coreml) {
        if (buffers && !buffers->model.empty() && !buffers->config.empty()) {
            const nlohmann::json config = nlohmann::json::parse(buffers->config);
            model = std::make_unique<EnglishOovOnnx>(env, buffers->model, config, providers, coreml);
        } else if (path && std::filesystem::is_regular_file(*path)) {
            model = std::make_unique<EnglishOovOnnx>(env, *path, providers, coreml);
        }
    }
};

namespace {

// The primary-stressed FACE vowel and broad A, used to tell an American reading from a British one
// in a dialect-split entry.
const std::string_view kPrimaryFace = "ˈeɪ";
const std::string_view kPrimaryBroadA = "ˈɑ";

bool contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }
// True for a reading stressed on broad A that has no stressed FACE vowel, so a list holding both
// kinds yields one reading of each.
bool broad_a_only(const std::string& s) { return contains(s, kPrimaryBroadA) && !contains(s, kPrimaryFace); }

}  // namespace

// use_cuda is ignored; execution providers come from ort_providers. An empty buffer throws before
// anything is loaded.
EnglishRuleG2p::EnglishRuleG2p(const std::string& dictionary_text, std::optional<std::filesystem::path> oov_model_path,
                               bool /*use_cuda*/, std::optional<EnglishOovBuffers> oov_buffers, bool british,
                               const std::vector<std::string>& ort_providers, const std::string& coreml_cache_dir)
    : impl_(std::make_unique<Impl>()), british_(british) {
    if (dictionary_text.empty()) throw std::runtime_error("English G2P: empty dictionary buffer");
    impl_->dictionary = load_english_dictionary_text(dictionary_text);
    impl_->load_model(oov_model_path, oov_buffers, ort_providers, coreml_cache_dir);
}

EnglishRuleG2p::EnglishRuleG2p(const std::filesystem::path& dictionary_path,
                               std::optional<std::filesystem::path> oov_model_path, bool /*use_cuda*/,
                               std::optional<EnglishOovBuffers> oov_buffers, bool british,
                               const std::vector<std::string>& ort_providers, const std::string& coreml_cache_dir)
    : impl_(std::make_unique<Impl>()), british_(british) {
    // status follows symlinks, so a link to a dictionary file is accepted.
    if (!std::filesystem::is_regular_file(std::filesystem::status(dictionary_path)))
        throw std::runtime_error("English G2P: dictionary not found at " + dictionary_path.string());
    impl_->dictionary = load_english_dictionary(dictionary_path);
    impl_->load_model(oov_model_path, oov_buffers, ort_providers, coreml_cache_dir);
}

EnglishRuleG2p::~EnglishRuleG2p() = default;

bool EnglishRuleG2p::has_oov_model() const { return impl_->model != nullptr; }

std::string EnglishRuleG2p::text_to_ipa(std::string text, std::vector<G2pWordTrace>* trace) {
    std::string out;
    out.reserve(text.size() * 2);
    for (const std::string_view token : split_english_words(text)) {
        // A token that normalises to nothing adds no output but still gets a trace entry marked
        // kEnglishNothing.
        const std::string norm = normalize_english_word(token);
        if (norm.empty()) {
            if (trace) trace->push_back({std::string(token), {}, kEnglishNothing, {}});
            continue;
        }
        // The folded key feeds the dictionary and the model, while the number reader sees the
        // unfolded normalised form.
        std::string key = fold_lexicon_word(norm);
        std::string ipa;
        int32_t source = kEnglishLetterRules;
        if (auto number = english_number_to_ipa(norm)) {
            ipa = std::move(*number);
            source = kEnglishNumber;
        } else if (const auto found = impl_->dictionary.find(key); found != impl_->dictionary.end()) {
            if (found->second.size() == 1) {
                ipa = found->second.front();
                source = kEnglishDictionary;
            } else {
                ipa = pick_dialect_pronunciation(found->second, british_);
                source = kEnglishDictionaryPick;
            }
        } else {
            if (impl_->model) {
                try {
                    ipa = impl_->oov_ipa(key);
                    // An empty model reading leaves the source as kEnglishLetterRules, so the
                    // check below still falls back to the rules.
                    if (!ipa.empty()) source = kEnglishOovModel;
                } catch (const std::exception& e) {
                    // One word the model cannot read still reads by the letter rules.
                    ipa.clear();
                    // exchange makes only the first failing call log, even when several threads
                    // fail at once.
                    if (!impl_->model_failure_logged.exchange(true)) {
                        WEXHOLLOW_LOG("English G2P: the OOV model failed (%s); such words use the letter rules",
                                      e.what());
                    }
                }
            }
            if (source == kEnglishLetterRules) ipa = english_rule_fallback_ipa(key);
        }
        // A word with nothing to say adds no empty word to the output.
        if (!ipa.empty()) {
            if (!out.empty()) out.push_back(' ');
            out += ipa;
        }
        // key and ipa are moved only after their last use above.
        if (trace) trace->push_back({std::string(token), std::move(key), source, std::move(ipa)});
    }
    return out;
}

std::vector<std::string> english_dialect_ids() {
    // Both American and British spellings are listed; which one a converter uses is chosen
    // separately through is_british_english.
    return unique_dialect_ids({"en_us", "en-US", "en-us", "english", "en", "en_gb", "en-GB", "en-gb", "british"});
}

bool dialect_is_english(std::string_view id) {
    const std::string n = normalize_dialect_id(id);
    // A bare "en" counts as English; is_british_english treats it as American.
    return n == "en-us" || n == "en-gb" || n == "english" || n == "british" || n == "en";
}

bool is_british_english(std::string_view id) {
    const std::string n = normalize_dialect_id(id);
    return n == "en-gb" || n == "british";
}

// Views point into text, so the caller's string must outlive the result; in text_to_ipa that is
// the by-value parameter, alive across the loop. Leading, trailing or repeated spaces give no
// empty tokens.
std::vector<std::string_view> split_english_words(std::string_view text) {
    std::vector<std::string_view> words;
    size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && is_ascii_space(static_cast<unsigned char>(text[pos]))) ++pos;
        const size_t begin = pos;
        while (pos < text.size() && !is_ascii_space(static_cast<unsigned char>(text[pos]))) ++pos;
        if (pos > begin) words.push_back(text.substr(begin, pos - begin));
    }
    return words;
}

// The list is sorted (a copy if needed) so the choice does not depend on input order. Example:
// {"təˈmɑtoʊ", "təˈmeɪtoʊ"} has a FACE reading and a broad-A-only reading, so british gives
// "təˈmɑtoʊ" and American "təˈmeɪtoʊ"; a list lacking either kind gives its smallest string.
std::string pick_dialect_pronunciation(const std::vector<std::string>& pronunciations, bool british) {
    if (pronunciations.empty()) return {};
    if (pronunciations.size() == 1) return pronunciations.front();
    std::vector<std::string> sorted_copy;
    const std::vector<std::string>* list = &pronunciations;
    if (!std::is_sorted(pronunciations.begin(), pronunciations.end())) {
        sorted_copy = pronunciations;
        std::sort(sorted_copy.begin(), sorted_copy.end());
        list = &sorted_copy;
    }
    const auto face = std::find_if(list->begin(), list->end(), [](const std::string& s) { return contains(s, kPrimaryFace); });
    const auto broad = std::find_if(list->begin(), list->end(), broad_a_only);
    if (face != list->end() && broad != list->end()) return british ? *broad : *face;
    return list->front();
}

}  // namespace wexhollow_tts
