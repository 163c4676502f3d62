/*
 * Runs an EmbeddingGemma model through llama.cpp with no devices and no GPU layers, and turns each
 * text into one unit-length vector. The text gets the query or document prompt, is tokenised, cut
 * to fit the context, decoded in one batch and mean-pooled. The constructor throws on any failure,
 * so a built embedder always has a model, a vocabulary and a context; Impl owns them. Every call
 * to embed reuses that one context, clearing its memory first.
 */
#include "engine/world/llama_embedder.hpp"

#include <llama.h>

#include <cmath>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "engine/llm/llama_log.hpp"
#include "engine/llm/llama_threads.hpp"

namespace wexhollow {

namespace {

// EmbeddingGemma's published prompts for a search query and for a document.
constexpr std::string_view kQueryPrefix = "task: search result | query: ";
constexpr std::string_view kDocumentPrefix = "title: none | text: ";
// Context, batch and micro-batch all get this size, so a text that fits the context goes through
// in one decode.
constexpr uint32_t kContextTokens = 512;

// Frees the batch on every way out of embed, including the throws after it is made.
struct BatchFree {
    llama_batch batch;
    ~BatchFree() { llama_batch_free(batch); }
};

}  // namespace

struct LlamaEmbedder::Impl {
    std::filesystem::path path;
    llama_model* model = nullptr;
    llama_context* context = nullptr;
    const llama_vocab* vocab = nullptr;
    int32_t embedding_size = 0;
    int32_t context_size = 0;

    // The context is freed before the model it was made from.
    ~Impl() {
        if (context) llama_free(context);
        if (model) llama_model_free(model);
    }
};

LlamaEmbedder::LlamaEmbedder(std::filesystem::path path) : impl_(std::make_unique<Impl>()) {
    init_llama_backend();
    LlamaLogOwner owner("embedder");
    Impl& m = *impl_;
    m.path = std::move(path);
    if (!std::filesystem::exists(m.path)) throw std::runtime_error("no embedding model at " + m.path.string());

    llama_model_params mp = llama_model_default_params();
    // An empty, null-terminated device list keeps the model off every accelerator.
    static ggml_backend_dev_t no_devices[] = {nullptr};
    mp.devices = no_devices;
    mp.n_gpu_layers = 0;
    mp.use_extra_bufts = false;
    m.model = llama_model_load_from_file(m.path.string().c_str(), mp);
    if (!m.model) throw std::runtime_error("llama.cpp could not load " + m.path.string());
    m.vocab = llama_model_get_vocab(m.model);
    m.embedding_size = llama_model_n_embd_out(m.model);  // the pooled vector's width

    llama_context_params cp = llama_context_default_params();
    cp.n_ctx = cp.n_batch = cp.n_ubatch = kContextTokens;
    cp.embeddings = true;
    cp.pooling_type = LLAMA_POOLING_TYPE_MEAN;
    cp.op_offload = false;
    cp.n_threads = cp.n_threads_batch = llama_threads();
    m.context = llama_init_from_model(m.model, cp);
    if (!m.context)
        throw std::runtime_error("llama.cpp could not make an embedding context for " + m.path.string());
    // The size the context really got; long token lists are cut to it.
    m.context_size = static_cast<int32_t>(llama_n_ctx(m.context));
}

LlamaEmbedder::~LlamaEmbedder() = default;

std::vector<float> LlamaEmbedder::embed(std::string_view text, bool is_query) {
    LlamaLogOwner owner("embedder");
    Impl& m = *impl_;
    std::string input(is_query ? kQueryPrefix : kDocumentPrefix);
    input.append(text);
    auto length = static_cast<int32_t>(input.size());
    // A first call with no buffer returns minus the number of tokens needed; the second call fills
    // a buffer of that size.
    int32_t count = -llama_tokenize(m.vocab, input.data(), length, nullptr, 0, true, false);
    std::vector<llama_token> tokens(static_cast<size_t>(std::max(count, 0)));
    if (count <= 0 || llama_tokenize(m.vocab, input.data(), length, tokens.data(), count, true, false) < 0)
        throw std::runtime_error("llama.cpp could not tokenise the text to embed");
    // Too long: the beginning and the last token, rather than a second decode.
    if (tokens.size() > static_cast<size_t>(m.context_size)) {
        // Example: 600 tokens with a 512-token context keep tokens 0 to 510 and the last token,
        // 512 in all.
        llama_token last = tokens.back();
        tokens.resize(static_cast<size_t>(m.context_size - 1));
        tokens.push_back(last);
    }

    // Clears whatever the previous text left in the context, so each text is decoded alone from
    // position 0.
    llama_memory_clear(llama_get_memory(m.context), true);
    auto n = static_cast<int32_t>(tokens.size());
    BatchFree owned{llama_batch_init(n, 0, 1)};
    llama_batch& batch = owned.batch;
    for (int32_t i = 0; i < n; ++i) {
        batch.token[i] = tokens[static_cast<size_t>(i)];
        batch.pos[i] = i;
        batch.n_seq_id[i] = 1;
        batch.seq_id[i][0] = 0;
        // Every token is marked for output, in sequence 0, the sequence whose pooled vector is
        // read back.
        batch.logits[i] = true;
    }
    batch.n_tokens = n;
    if (llama_decode(m.context, batch) != 0) throw std::runtime_error("llama.cpp could not run the embedding model");

    const float* pooled = llama_get_embeddings_seq(m.context, 0);
    if (!pooled) throw std::runtime_error("the embedding model returned no pooled vector");
    // Copies the pooled width, then scales the vector to length 1 so that a dot product is a
    // cosine. An all-zero vector is returned unchanged.
    std::vector<float> out(pooled, pooled + m.embedding_size);
    double norm = 0;
    for (float v : out) norm += static_cast<double>(v) * v;
    norm = std::sqrt(norm);
    if (norm > 0)
        for (float& v : out) v = static_cast<float>(v / norm);
    return out;
}

int32_t LlamaEmbedder::dims() { return impl_->embedding_size; }

std::string LlamaEmbedder::describe() {
    return impl_->path.filename().string() + ", " + std::to_string(impl_->embedding_size) + " dimensions";
}

std::filesystem::path find_embedding_model() {
    // Names in order of preference, each tried in every folder before the next name. The folders
    // are relative to the working directory, and a filesystem error counts as not found.
    for (const char* name :
         {"embeddinggemma-300m-q8_0.gguf", "embeddinggemma-300m-q4_k_s.gguf", "embeddinggemma-300m-f16.gguf"}) {
        for (const char* folder : {"models", ".", "../models", "../../models"}) {
            std::filesystem::path candidate = std::filesystem::path(folder) / name;
            std::error_code ec;
            if (std::filesystem::exists(candidate, ec)) return candidate;
        }
    }
    return {};
}

}  // namespace wexhollow
